// TractMorph.clap's editor in a real X11 window (a private Xvfb server), driven as a
// CLAP host on Linux drives it: gui.create "x11", set_parent with the host's Window,
// show / hide / destroy, and nothing but the host's loop to run it (the timer and the
// watched descriptor the plug-in registered). A knob dragged with real pointer events
// reaches the host as a gesture with values through params.flush.

#include <gtest/gtest.h>

#include <poll.h>

#include <vector>

#include "parameters/parameter_table.h"
#include "tests/clap/clap_test_host.h"
#include "tests/window/x11_tree.h"
#include "tests/window/x11_window_fixture.h"

using namespace clap_test;

namespace {

class ClapX11GuiTest : public X11WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_NE(module().entry, nullptr) << "cannot load clap_entry from " << TM_CLAP_PATH;
        ASSERT_TRUE(module().entry->init(TM_CLAP_PATH));
        ASSERT_NO_FATAL_FAILURE(openHostWindow());
        instance = std::make_unique<Instance>(clapHost);
        ASSERT_NE(instance->plugin, nullptr);
        gui = instance->ext<clap::PluginGui>(clap::kExtGui);
        ASSERT_NE(gui, nullptr);
    }
    void TearDown() override
    {
        instance.reset();
        closeHostWindow();
        module().entry->deinit();
        for (const std::string& v : clapHost.violations())
            ADD_FAILURE() << "thread rule: " << v;
        EXPECT_TRUE(clapHost.timers.empty()) << "a timer outlived the instance";
        EXPECT_TRUE(clapHost.fds.empty()) << "a descriptor outlived the instance";
    }

    bool openEditor()
    {
        if (!gui->create(instance->plugin, "x11", false))
            return false;
        clap::Window w{};
        w.api = "x11";
        w.x11 = parent;
        return gui->set_parent(instance->plugin, &w) && gui->show(instance->plugin);
    }

    // One round of the host's loop: the watched descriptors that are readable, the
    // timers, and a parameter flush when the plug-in asked for one (its output events
    // are kept in `fromEditor`).
    void idleOnce() override
    {
        std::vector<pollfd> watched;
        for (const auto& f : clapHost.fds)
            watched.push_back({f.first, POLLIN, 0});
        clapHost.insideLoopCall = true;
        if (!watched.empty() && poll(watched.data(), watched.size(), 0) > 0) {
            const auto* fdSupport = instance->ext<clap::PluginPosixFdSupport>(clap::kExtPosixFdSupport);
            for (const pollfd& p : watched)
                if (p.revents)
                    fdSupport->on_fd(instance->plugin, p.fd, clap::kPosixFdRead);
        }
        const auto timers = clapHost.timers;
        const auto* timerSupport = instance->ext<clap::PluginTimerSupport>(clap::kExtTimerSupport);
        for (const auto& t : timers)
            if (fireTimers)
                timerSupport->on_timer(instance->plugin, t.first);
        if (clapHost.flushRequests.exchange(0) > 0)
            instance->params()->flush(instance->plugin, nullptr, fromEditor.get());
        clapHost.insideLoopCall = false;
        if (clapHost.callbacks.exchange(0) > 0)
            instance->onMainThread();
    }

    std::vector<OutputList::Event> eventsFor(clap::Id id) const
    {
        std::vector<OutputList::Event> e;
        for (const auto& ev : fromEditor.events)
            if (ev.id == id)
                e.push_back(ev);
        return e;
    }

    Host clapHost;
    std::unique_ptr<Instance> instance;
    const clap::PluginGui* gui = nullptr;
    OutputList fromEditor;
    bool fireTimers = true;   // false: the loop answers the watched descriptor only
};

TEST_F(ClapX11GuiTest, EditorLivesInTheHostsWindowOnTheHostsTimerAndDescriptor)
{
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(childWindows(display, parent).size(), 1u);
    ASSERT_EQ(clapHost.timers.size(), 1u);
    EXPECT_LE(clapHost.timers.begin()->second, 20u) << "the meter wants refreshes at least 50 times a second";
    ASSERT_EQ(clapHost.fds.size(), 1u);
    EXPECT_TRUE(clapHost.fds.begin()->second & clap::kPosixFdRead);
    // Drawn by the host's loop alone: the window shows the editor, not black.
    ASSERT_TRUE(idleUntil([&] {
        const Image shown = grab(childWindows(display, parent).at(0));
        for (size_t p = 0; p < shown.size(); p += 4)
            if (shown[p] || shown[p + 1] || shown[p + 2])
                return true;
        return false;
    }));
    gui->destroy(instance->plugin);
    EXPECT_TRUE(childWindows(display, parent).empty());
    EXPECT_TRUE(clapHost.timers.empty());
    EXPECT_TRUE(clapHost.fds.empty());
}

TEST_F(ClapX11GuiTest, AKnobDragReachesTheHostAsAGestureWithValues)
{
    // Active but not processing: the events come through flush, and the delay the drag
    // changes asks for a restart outside the loop's calls (checked by the host).
    ASSERT_TRUE(instance->activate(44100.0));
    instance->stopProcessing();
    ASSERT_TRUE(openEditor());
    idleFor(3);
    // Shift Pitch's knob (184,86 - 234,136): 40 pixels up of a 200-pixel travel is a
    // fifth of -24..+24, about +10 semitones.
    dragVertically(209, 120, 80);
    ASSERT_TRUE(idleUntil([&] {
        const auto e = eventsFor(kShiftPitch);
        return !e.empty() && e.back().type == clap::kEventParamGestureEnd;
    })) << "the drag never reached the host";
    const auto e = eventsFor(kShiftPitch);
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e.front().type, clap::kEventParamGestureBegin);
    EXPECT_EQ(e.back().type, clap::kEventParamGestureEnd);
    double last = 0.0;
    for (size_t k = 1; k + 1 < e.size(); ++k) {
        EXPECT_EQ(e[k].type, clap::kEventParamValue);
        last = e[k].value;
    }
    EXPECT_NEAR(last, 9.6, 1.01);
    EXPECT_EQ(last, instance->value(kShiftPitch)) << "the host hears the value the effect holds";
    for (const auto& ev : fromEditor.events)
        EXPECT_EQ(ev.id, clap::Id(kShiftPitch)) << "nothing else moved";
    idleFor(2);
    EXPECT_EQ(clapHost.restarts.load(), 1) << "the new delay needs a restart, asked for once";
}

TEST_F(ClapX11GuiTest, TheWatchedDescriptorAloneDeliversThePointer)
{
    // The X connection registered with the host is the one the window's input arrives
    // on: with no timer firing, a drag still reaches the effect and the host.
    ASSERT_TRUE(openEditor());
    fireTimers = false;
    idleFor(2);
    dragVertically(480, 120, 90);   // Throat Width's knob (455,86 - 505,136)
    ASSERT_TRUE(idleUntil([&] {
        const auto e = eventsFor(kThroatWidth);
        return !e.empty() && e.back().type == clap::kEventParamGestureEnd;
    })) << "the drag never reached the host through the descriptor";
    EXPECT_GT(instance->value(kThroatWidth), 1.0);
}

TEST_F(ClapX11GuiTest, AHostChangeShowsInTheOpenEditor)
{
    ASSERT_TRUE(openEditor());
    const Window child = childWindows(display, parent).at(0);
    idleFor(5);
    const Image before = grab(child);
    instance->set(kShiftPitch, -20.0);
    int differing = 0;
    EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(grab(child), before)) > 20; }))
        << differing << " pixels changed";
    EXPECT_TRUE(fromEditor.events.empty()) << "the host's own change is not sent back";
}

TEST_F(ClapX11GuiTest, TheHostsScaleSizesTheWindowAndANewOneAsksTheHostToResize)
{
    ASSERT_TRUE(gui->create(instance->plugin, "x11", false));
    ASSERT_TRUE(gui->set_scale(instance->plugin, 1.5));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(instance->plugin, &w, &h));
    EXPECT_EQ(w, 837u);
    EXPECT_EQ(h, 788u);
    clap::Window window{};
    window.api = "x11";
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(instance->plugin, &window));
    ASSERT_TRUE(gui->show(instance->plugin));
    idleFor(2);
    auto childSize = [&](int& width, int& height) {
        XWindowAttributes a{};
        const auto children = childWindows(display, parent);
        width = height = 0;
        if (children.size() == 1 && XGetWindowAttributes(display, children[0], &a)) {
            width = a.width;
            height = a.height;
        }
    };
    int cw = 0, ch = 0;
    childSize(cw, ch);
    EXPECT_EQ(cw, 837);
    EXPECT_EQ(ch, 788);
    EXPECT_TRUE(clapHost.resizeRequests.empty()) << "the size the host asked for needs no request";

    // A new scale while open: the window follows and the host is asked for the room.
    ASSERT_TRUE(gui->set_scale(instance->plugin, 2.0));
    ASSERT_TRUE(gui->get_size(instance->plugin, &w, &h));
    EXPECT_EQ(w, 1116u);
    EXPECT_EQ(h, 1050u);
    ASSERT_FALSE(clapHost.resizeRequests.empty());
    EXPECT_EQ(clapHost.resizeRequests.back(), std::make_pair(1116u, 1050u));
    EXPECT_TRUE(idleUntil([&] {
        childSize(cw, ch);
        return cw == 1116 && ch == 1050;
    })) << cw << " x " << ch;
    gui->destroy(instance->plugin);
}

TEST_F(ClapX11GuiTest, CreatedShownHiddenAndDestroyedAnyNumberOfTimes)
{
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(openEditor());
        idleFor(1);
        ASSERT_EQ(childWindows(display, parent).size(), 1u);
        ASSERT_TRUE(gui->hide(instance->plugin));
        EXPECT_TRUE(childWindows(display, parent).empty());
        EXPECT_TRUE(clapHost.timers.empty() && clapHost.fds.empty()) << "nothing runs while hidden";
        idleFor(1);
        ASSERT_TRUE(gui->show(instance->plugin));
        ASSERT_TRUE(gui->show(instance->plugin));   // shown twice: still one window
        EXPECT_EQ(childWindows(display, parent).size(), 1u);
        EXPECT_EQ(clapHost.timers.size(), 1u);
        idleFor(1);
        if (round % 2)
            gui->hide(instance->plugin);
        gui->destroy(instance->plugin);
        EXPECT_TRUE(childWindows(display, parent).empty());
        EXPECT_TRUE(clapHost.timers.empty() && clapHost.fds.empty());
    }
    // Destroying the instance with its editor open closes the editor too.
    ASSERT_TRUE(openEditor());
    instance.reset();
    EXPECT_TRUE(childWindows(display, parent).empty());
}

}  // namespace
