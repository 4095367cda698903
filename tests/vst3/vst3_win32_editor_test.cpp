// The VST 3 bundle's editor in a real Win32 window (the DLL under Wine, with an X display
// from tests/window/run-in-xvfb.sh), driven as a Windows VST 3 host drives it: the view
// attached to the host's HWND, the host's message loop (which also runs the view's timer),
// mouse input through SendInput, removed and attached again.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "tests/vst3/vst3_test_host.h"

namespace {

using namespace vst3test;

constexpr int kEditorWidth = 558;
constexpr int kEditorHeight = 525;
const wchar_t kEditorClass[] = L"TractMorphEditorFrame";
const wchar_t kHostClass[] = L"TractMorphVst3TestHost";

Module& module()
{
    static Module m(TM_VST3_MODULE_PATH);
    return m;
}

class Vst3Win32EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kHostClass;
        RegisterClassExW(&wc);
        // Borderless at the screen origin: client and screen coordinates agree.
        parent = CreateWindowExW(0, kHostClass, L"host", WS_POPUP | WS_VISIBLE, 0, 0, kEditorWidth, kEditorHeight,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent, nullptr);
        SetForegroundWindow(parent);
        pump();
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
    }
    void TearDown() override
    {
        if (controller) {
            controller->setComponentHandler(nullptr);
            controller->terminate();
            EXPECT_EQ(controller->release(), 0u);
        }
        if (parent)
            DestroyWindow(parent);
        pump();
    }

    static void pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The host's message loop, for up to five seconds or until done().
    bool loopUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    void mouse(DWORD flags, int x, int y, DWORD data = 0)
    {
        SetCursorPos(x, y);
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        input.mi.mouseData = data;
        if (flags == MOUSEEVENTF_MOVE) {
            input.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
            input.mi.dx = static_cast<LONG>((x * 65536 + 32768) / GetSystemMetrics(SM_CXSCREEN));
            input.mi.dy = static_cast<LONG>((y * 65536 + 32768) / GetSystemMetrics(SM_CYSCREEN));
        }
        SendInput(1, &input, sizeof input);
        pump();
    }
    HWND editorWindow() const { return FindWindowExW(parent, nullptr, kEditorClass, nullptr); }
    bool called(ComponentHandler::Kind kind, ParamID id)
    {
        for (const auto& c : handler.taken())
            calls.push_back(c);
        for (const auto& c : calls)
            if (c.kind == kind && c.id == id)
                return true;
        return false;
    }

    HWND parent = nullptr;
    IEditController* controller = nullptr;
    ComponentHandler handler;
    std::vector<ComponentHandler::Call> calls;
};

TEST_F(Vst3Win32EditorTest, AttachedToTheHostWindowAgainAndAgainAndDraggedByTheMouse)
{
    IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultFalse);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right - size.left, kEditorWidth);
    EXPECT_EQ(size.bottom - size.top, kEditorHeight);

    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(view->attached(parent, "HWND"), kResultOk) << "round " << round;
        HWND editor = editorWindow();
        ASSERT_NE(editor, nullptr);
        RECT client{};
        GetClientRect(editor, &client);
        EXPECT_EQ(client.right - client.left, kEditorWidth);
        EXPECT_EQ(client.bottom - client.top, kEditorHeight);
        pump();
        ASSERT_EQ(view->removed(), kResultOk);
        pump();
        EXPECT_EQ(editorWindow(), nullptr);
    }

    ASSERT_EQ(view->attached(parent, "HWND"), kResultOk);
    // A moment of the host's loop: the first paint and timer ticks.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    loopUntil([&] { return std::chrono::steady_clock::now() >= settle; });
    handler.taken();
    const double before = controller->getParamNormalized(0);
    // Shift Pitch's knob (184,86 - 234,136): 40 pixels up of a 200-pixel linear travel.
    mouse(MOUSEEVENTF_MOVE, 209, 120);
    mouse(MOUSEEVENTF_LEFTDOWN, 209, 120);
    for (int y = 118; y >= 80; y -= 2)
        mouse(MOUSEEVENTF_MOVE, 209, y);
    mouse(MOUSEEVENTF_LEFTUP, 209, 80);
    ASSERT_TRUE(loopUntil([&] { return called(ComponentHandler::End, 0); })) << "the drag never ended";
    EXPECT_TRUE(called(ComponentHandler::Begin, 0));
    EXPECT_TRUE(called(ComponentHandler::Perform, 0));
    EXPECT_NEAR(controller->getParamNormalized(0) - before, 0.2, 1.0 / 48.0);

    // The view's timer runs in the host's loop: a delay change that came with a block
    // (Shift Pitch automated to +12) reaches the host with no call of the host's own.
    IAudioProcessor* processor = query<IAudioProcessor>(controller);
    IComponent* component = query<IComponent>(controller);
    ASSERT_TRUE(processor && component);
    ProcessSetup setup{kRealtime, kSample32, 64, 44100.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(1), kResultOk);
    ParamChanges changes;
    changes.add(0, 0, 0.75);
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.inputParameterChanges = &changes;
    ASSERT_EQ(processor->process(data), kResultOk);
    calls.clear();
    EXPECT_TRUE(loopUntil([&] { return called(ComponentHandler::Restart, 0); })) << "no timer tick told the host";
    component->setActive(0);
    processor->release();
    component->release();
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->release(), 0u);
}

}  // namespace
