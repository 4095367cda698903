// The VST 3 bundle's editor in a real X11 window (the test program's private Xvfb
// server), driven as a Linux VST 3 host drives it: the view gets an IPlugFrame whose run
// loop the test turns by hand (timers, and the handlers of descriptors with input
// waiting), is attached to the host's window, gets pointer input from the X server
// (XTest), and is removed and attached again.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "tests/vst3/vst3_test_host.h"
#include "tests/window/x11_tree.h"
#include "tests/window/x11_window_fixture.h"

namespace {

using namespace vst3test;

Module& module()
{
    static Module m(TM_VST3_MODULE_PATH);
    return m;
}

class Vst3EditorTest : public X11WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openHostWindow());
        IPluginFactory* f = module().factory();
        ASSERT_NE(f, nullptr) << TM_VST3_MODULE_PATH;
        PClassInfo info{};
        f->getClassInfo(0, &info);
        void* obj = nullptr;
        ASSERT_EQ(f->createInstance(info.cid, IEditController::iid.data(), &obj), kResultOk);
        f->release();
        controller = static_cast<IEditController*>(obj);
        controller->initialize(nullptr);
        controller->setComponentHandler(&handler);
        // Active at 44.1 kHz, so the delay follows Shift Pitch.
        IAudioProcessor* processor = query<IAudioProcessor>(controller);
        IComponent* component = query<IComponent>(controller);
        ASSERT_TRUE(processor && component);
        ProcessSetup setup{kRealtime, kSample32, 512, 44100.0};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(component->setActive(1), kResultOk);
        processor->release();
        component->release();
    }
    void TearDown() override
    {
        if (controller) {
            controller->setComponentHandler(nullptr);
            controller->terminate();
            EXPECT_EQ(controller->release(), 0u);
        }
        EXPECT_EQ(handler.refs.references(), 1u);
        closeHostWindow();
    }
    void idleOnce() override { frame.runLoop.runOnce(); }
    // The host's loop with no timer firing: only descriptors with input waiting are
    // served, until done() or the timeout.
    bool descriptorsOnlyUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + kSettleTimeout;
        while (!done() && std::chrono::steady_clock::now() < end) {
            frame.runLoop.runReadyDescriptors();
            std::this_thread::sleep_for(kIdleInterval);
        }
        return done();
    }

    IPlugView* makeView()
    {
        IPlugView* view = controller->createView("editor");
        if (view)
            view->setFrame(&frame);
        return view;
    }
    tresult attach(IPlugView* view)
    {
        return view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), "X11EmbedWindowID");
    }
    bool hasCall(ComponentHandler::Kind kind, ParamID id)
    {
        for (const auto& c : calls)
            if (c.kind == kind && c.id == id)
                return true;
        return false;
    }
    void collect()
    {
        for (const auto& c : handler.taken())
            calls.push_back(c);
    }

    IEditController* controller = nullptr;
    ComponentHandler handler;
    PlugFrame frame;
    std::vector<ComponentHandler::Call> calls;
};

TEST_F(Vst3EditorTest, ViewDescribesItselfAndRegistersWithTheRunLoop)
{
    IPlugView* view = makeView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(controller->createView("other"), nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right - size.left, kEditorWidth);
    EXPECT_EQ(size.bottom - size.top, kEditorHeight);
    EXPECT_EQ(view->canResize(), kResultFalse);
    ViewRect asked{10, 20, 900, 900};
    view->checkSizeConstraint(&asked);
    EXPECT_EQ(asked.right - asked.left, kEditorWidth);
    EXPECT_EQ(asked.bottom - asked.top, kEditorHeight);

    ASSERT_EQ(attach(view), kResultOk);
    EXPECT_EQ(attach(view), kResultFalse) << "attached twice";
    // One timer and one descriptor, a socket (the editor's X connection).
    ASSERT_EQ(frame.runLoop.timers.size(), 1u);
    EXPECT_GT(frame.runLoop.timers[0].ms, 0u);
    EXPECT_LE(frame.runLoop.timers[0].ms, 50u);
    ASSERT_EQ(frame.runLoop.fds.size(), 1u);
    struct stat st {};
    ASSERT_EQ(fstat(frame.runLoop.fds[0].fd, &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The window inside the host's, at the editor's size.
    const std::vector<Window> windows = childWindows(display, parent);
    ASSERT_EQ(windows.size(), 1u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, windows[0], &attributes));
    EXPECT_EQ(attributes.width, kEditorWidth);
    EXPECT_EQ(attributes.height, kEditorHeight);

    // Removed: gone from the run loop and from the host's window, every reference given
    // back; attached and removed again, as often as a host likes.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(view->removed(), kResultOk);
        EXPECT_TRUE(frame.runLoop.timers.empty());
        EXPECT_TRUE(frame.runLoop.fds.empty());
        EXPECT_EQ(frame.runLoop.refs.references(), 1u);
        XSync(display, False);
        EXPECT_TRUE(childWindows(display, parent).empty());
        ASSERT_EQ(attach(view), kResultOk) << "round " << round;
        idleFor(2);
        EXPECT_EQ(childWindows(display, parent).size(), 1u);
    }
    // A second view of the same effect while the first shows the editor: refused.
    IPlugView* second = makeView();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(attach(second), kResultFalse);
    EXPECT_EQ(second->release(), 0u);
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->removed(), kResultFalse) << "removed twice";
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(frame.refs.references(), 1u) << "the view kept the frame";
}

// The host's content scale: the size before attaching, and an attached window redrawn at
// the new scale that asks the host's frame for its new size.
TEST_F(Vst3EditorTest, ContentScaleSetsTheSizeAndAsksTheFrame)
{
    IPlugView* view = makeView();
    ASSERT_NE(view, nullptr);
    auto* scale = query<IPlugViewContentScaleSupport>(view);
    ASSERT_NE(scale, nullptr);
    ASSERT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right - size.left, 1116);
    EXPECT_EQ(size.bottom - size.top, 1050);
    ASSERT_EQ(attach(view), kResultOk);
    idleFor(2);
    XWindowAttributes attributes;
    std::vector<Window> windows = childWindows(display, parent);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(XGetWindowAttributes(display, windows[0], &attributes));
    EXPECT_EQ(attributes.width, 1116);

    const int before = frame.resizeRequests;
    ASSERT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
    EXPECT_EQ(frame.resizeRequests, before + 1);
    EXPECT_EQ(frame.lastSize.right - frame.lastSize.left, 837);
    EXPECT_EQ(frame.lastSize.bottom - frame.lastSize.top, 788);
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right - size.left, 837);
    idleFor(2);
    ASSERT_TRUE(XGetWindowAttributes(display, windows[0], &attributes));
    EXPECT_EQ(attributes.width, 837);
    EXPECT_EQ(attributes.height, 788);
    EXPECT_NE(scale->setContentScaleFactor(0.0f), kResultOk);
    scale->release();
    view->removed();
    EXPECT_EQ(view->release(), 0u);
}

TEST_F(Vst3EditorTest, WithoutARunLoopTheViewIsNotAttached)
{
    frame.offerRunLoop = false;
    IPlugView* view = makeView();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(attach(view), kResultOk);
    XSync(display, False);
    EXPECT_TRUE(childWindows(display, parent).empty());
    // With one it is.
    frame.offerRunLoop = true;
    EXPECT_EQ(attach(view), kResultOk);
    view->removed();
    EXPECT_EQ(view->release(), 0u);
}

// A knob dragged with the pointer: the X events arrive through the registered descriptor,
// and the gesture reaches the host as beginEdit, performEdit (the value the controller
// then reports) and endEdit; a button click likewise.
TEST_F(Vst3EditorTest, KnobGesturesBecomeBeginPerformEndEdit)
{
    IPlugView* view = makeView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(attach(view), kResultOk);
    idleFor(3);
    handler.taken();
    const double before = controller->getParamNormalized(0);

    // Shift Pitch's knob (184,86 - 234,136): a press, then 40 pixels up.
    pointerTo(209, 120);
    idleFor(1);
    button(1, true);
    // The press alone wakes the descriptor's handler, which starts the gesture.
    EXPECT_TRUE(descriptorsOnlyUntil([&] {
        collect();
        return hasCall(ComponentHandler::Begin, 0);
    })) << "the press never reached the editor through its descriptor";
    for (int y = 118; y >= 80; y -= 2)
        pointerTo(209, y);
    button(1, false);
    ASSERT_TRUE(idleUntil([&] {
        collect();
        return hasCall(ComponentHandler::End, 0);
    })) << "the drag never ended";
    ASSERT_TRUE(hasCall(ComponentHandler::Perform, 0));
    // The edits in order: begin, the performs, end (the delay reports may come between).
    std::vector<ComponentHandler::Call> edits;
    for (const auto& c : calls)
        if (c.kind != ComponentHandler::Restart)
            edits.push_back(c);
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().kind, ComponentHandler::Begin);
    EXPECT_EQ(edits.back().kind, ComponentHandler::End);
    for (size_t i = 1; i + 1 < edits.size(); ++i)
        EXPECT_EQ(edits[i].kind, ComponentHandler::Perform);
    const double after = controller->getParamNormalized(0);
    EXPECT_NEAR(after - before, 0.2, 1.0 / 48.0) << "40 pixels of a 200-pixel linear travel";
    EXPECT_DOUBLE_EQ(edits[edits.size() - 2].value, after);
    // A higher Shift Pitch reads further back: the host hears of it on the UI thread.
    bool restarted = false;
    for (const auto& c : calls)
        restarted = restarted || (c.kind == ComponentHandler::Restart && c.flags == kLatencyChanged);
    EXPECT_TRUE(restarted);

    // The view's timer: a delay change that came with a block (Shift Pitch automated
    // back to 0) reaches the host with no call of the host's own but its run loop.
    {
        IAudioProcessor* processor = query<IAudioProcessor>(controller);
        ASSERT_NE(processor, nullptr);
        ParamChanges changes;
        changes.add(0, 0, 0.5);
        ProcessData data{};
        data.symbolicSampleSize = kSample32;
        data.inputParameterChanges = &changes;
        ASSERT_EQ(processor->process(data), kResultOk);
        processor->release();
        calls.clear();
        handler.taken();
        frame.runLoop.runTimers();
        collect();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, ComponentHandler::Restart);
        EXPECT_EQ(calls[0].flags, kLatencyChanged);
    }

    // The Alienize button (310,456 - 332,478) toggles on release.
    calls.clear();
    pointerTo(321, 467);
    button(1, true);
    button(1, false);
    ASSERT_TRUE(idleUntil([&] {
        collect();
        return hasCall(ComponentHandler::Perform, 9);
    }));
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(9), 1.0);

    // Closed and opened again: the editor shows the values as they are.
    ASSERT_EQ(view->removed(), kResultOk);
    ASSERT_EQ(controller->setParamNormalized(0, 0.25), kResultOk);
    ASSERT_EQ(attach(view), kResultOk);
    idleFor(2);
    calls.clear();
    handler.taken();
    // A wheel notch up over Shift Pitch: one semitone above the -12 set meanwhile.
    pointerTo(209, 111);
    idleFor(1);
    button(4, true);
    button(4, false);
    ASSERT_TRUE(idleUntil([&] {
        collect();
        return hasCall(ComponentHandler::Perform, 0);
    }));
    EXPECT_NEAR(controller->getParamNormalized(0), 0.25 + 1.0 / 48.0, 1e-9);
    view->removed();
    EXPECT_EQ(view->release(), 0u);
}

}  // namespace
