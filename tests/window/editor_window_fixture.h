#pragma once

// What the X11 and the Win32 editor-window tests share: the plug-in instance driven
// through its dispatcher, the host's idle loop, the offscreen render to compare a window
// against, and the automation the editor sent to the host. Nothing here knows the window
// system.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/vst/aeffect.h"
#include "platform/vst/vendor_requests.h"
#include "tests/shell/fake_host.h"

typedef AEffect*(VSTCALLBACK* PluginEntry)(audioMasterCallback);

constexpr int kEditorWidth = 558;   // pixels, the editor's documented size
constexpr int kEditorHeight = 525;

// Pixels in RGBA order, rows top down.
using Image = std::vector<uint8_t>;

class EditorWindowFixture : public ::testing::Test {
protected:
    // Input and painting pass through the window system in their own time (the plug-in's
    // connection to it is not ours to synchronise with): a test waits for an outcome up
    // to this long.
    static constexpr auto kSettleTimeout = std::chrono::seconds(5);
    static constexpr auto kIdleInterval = std::chrono::milliseconds(10);   // a 100 Hz host idle loop

    // One round of the host's loop as the host under test runs it (its messages, the
    // editor's idle).
    virtual void idleOnce() = 0;

    // Rounds of the host's loop, one interval apart; one round delivers the input sent
    // so far (the plug-in keeps its order).
    void idleFor(int rounds)
    {
        for (int i = 0; i < rounds; ++i) {
            idleOnce();
            std::this_thread::sleep_for(kIdleInterval);
        }
    }
    // Runs the host's loop until done() or the timeout; answers done().
    bool idleUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + kSettleTimeout;
        while (!done() && std::chrono::steady_clock::now() < end)
            idleFor(1);
        return done();
    }

    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
    }

    // The editor drawn offscreen at its full size (width x height at a larger scale);
    // empty when the request fails.
    Image render(int width = kEditorWidth, int height = kEditorHeight)
    {
        Image rgba(static_cast<size_t>(width) * height * 4);
        EditorRenderTarget target{width, height, width * 4, rgba.data()};
        if (call(effVendorSpecific, kTractMorphRenderEditorRequest, 0, &target) != 1)
            rgba.clear();
        return rgba;
    }

    // Pixels whose colour differs (alpha ignored); -1 when the images cannot be compared.
    static int differingPixels(const Image& a, const Image& b)
    {
        if (a.size() != b.size() || a.empty())
            return -1;
        int count = 0;
        for (size_t i = 0; i < a.size(); i += 4)
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])
                ++count;
        return count;
    }

    bool automatedWith(VstInt32 index) const
    {
        for (const auto& a : host.automated)
            if (a.index == index)
                return true;
        return false;
    }
    // The last value automated for the parameter, -1 if none was.
    float lastAutomated(VstInt32 index) const
    {
        float v = -1.0f;
        for (const auto& a : host.automated)
            if (a.index == index)
                v = a.value;
        return v;
    }

    FakeHost host;
    AEffect* effect = nullptr;
};
