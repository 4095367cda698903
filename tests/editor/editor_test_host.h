#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "editor/app_editor.h"
#include "platform/gui/vstgui.h"
#include "shell/app_effect.h"
#include "shell/plugin_editor.h"

// A host for editor tests: records the automation and edit-gesture callbacks, hands
// out time information with a tempo the test sets (0 = no tempo flag), and drives the
// editor's clock by hand so no test sleeps.
struct HostCall {
    VstInt32 opcode;
    VstInt32 index;
    float value;
};

class TestHost {
public:
    TestHost();
    ~TestHost();

    static VstIntPtr VSTCALLBACK callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* ptr, float opt);

    // Host calls of the edit kind (automate, begin edit, end edit), in order.
    std::vector<HostCall> editCalls();
    void clearCalls();
    // Tempo reported with kVstTempoValid; 0 reports time information without a tempo.
    void setTempo(double bpm) { tempo.store(bpm); }

private:
    std::mutex callsMutex;  // the threads test calls back from two threads
    std::vector<HostCall> calls;
    std::atomic<double> tempo{0.0};
    VstTimeInfo timeInfo{};
};

// A running effect with its editor, the host above and a hand-driven millisecond clock.
class EditorHarness {
public:
    EditorHarness();
    ~EditorHarness();

    app_effect& effect() { return *effectObject; }
    app_editor& editor() { return *editorObject; }
    VSTGUI::CFrame* frame() { return editorObject->getFrame(); }
    TestHost& host() { return testHost; }

    void setClock(uint32_t ms) { clockMs = ms; }
    uint32_t clock() const { return clockMs; }
    // Runs one editor idle with the clock advanced so that meter and scope refresh.
    void idleWithRefresh();
    // Runs one editor idle at the clock of the last refresh (no meter/scope refresh).
    void idleWithoutRefresh();

    // Mouse events in window pixels.
    void press(int x, int y, VSTGUI::CButtonState buttons = VSTGUI::kLButton);
    void moveTo(int x, int y, VSTGUI::CButtonState buttons = VSTGUI::kLButton);
    void release(int x, int y, VSTGUI::CButtonState buttons = 0);

    // Processes one block of a quiet sine so the effect sees the host's tempo.
    void processBlock(int frames = 256);

    // The whole window through the effect's render request, at the editor's scale.
    std::vector<uint8_t> render();

private:
    TestHost testHost;
    std::unique_ptr<app_effect> effectObject;
    app_editor* editorObject = nullptr;
    uint32_t clockMs = 100000;
};

// Compares RGBA pixels of the window with the reference PNG tests/editor/reference/<name>.png.
// TM_UPDATE_SNAPSHOTS=1 rewrites the reference instead. On a mismatch the actual picture
// is written next to the build (editor_snapshots/<name>.png) and the answer says where.
::testing::AssertionResult matchesSnapshot(const std::string& name, const std::vector<uint8_t>& rgba, int width,
                                           int height);

VSTGUI::CColor pixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y);
