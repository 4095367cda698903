/*
 * Connects a real effect and its editor to a simulated host, so tests can play both the host and
 * the user. The effect's host calls arrive in one static callback, which finds the live TestHost
 * through a file-level pointer and records edits or answers with the tempo. EditorHarness feeds
 * audio, mouse events and a hand-set clock in, and gets the window back as RGBA pixels through the
 * effect's render request. Those pixels then go to matchesSnapshot, which compares them with a
 * stored PNG or replaces it.
 */
#include <gtest/gtest.h>

#include "tests/editor/editor_test_host.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/gui/png_writer.h"
#include "platform/vst/vendor_requests.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_WARNINGS
#include "stb_image.h"

using namespace VSTGUI;

namespace {
// The static callback has no object of its own, so it reaches the host through this pointer; the
// host constructed last receives the calls.
TestHost* currentHost = nullptr;
}

TestHost::TestHost()
{
    currentHost = this;
}

TestHost::~TestHost()
{
    // A host that has since been replaced must not clear the pointer of its successor.
    if (currentHost == this)
        currentHost = nullptr;
}

VstIntPtr VSTCALLBACK TestHost::callback(AEffect* /*effect*/, VstInt32 opcode, VstInt32 index, VstIntPtr /*value*/,
                                         void* /*ptr*/, float opt)
{
    TestHost* host = currentHost;
    if (!host)
        return 0;
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetTime: {
        // Read once, so the flag, the tempo and the test below agree even if setTempo runs
        // meanwhile.
        double bpm = host->tempo.load();
        std::memset(&host->timeInfo, 0, sizeof(host->timeInfo));
        host->timeInfo.sampleRate = 44100.0;
        host->timeInfo.tempo = bpm;
        host->timeInfo.flags = bpm > 0.0 ? kVstTempoValid : 0;
        if (bpm <= 0.0)
            return 0;  // no time information: the effect's tempo becomes 0
        // Points into the host itself: the next time query overwrites it.
        return reinterpret_cast<VstIntPtr>(&host->timeInfo);
    }
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit: {
        std::lock_guard<std::mutex> lock(host->callsMutex);
        host->calls.push_back({opcode, index, opt});
        return 1;
    }
    default:
        return 0;
    }
}

std::vector<HostCall> TestHost::editCalls()
{
    // Returns a copy made under the lock, so later callbacks cannot change the list a test is
    // examining.
    std::lock_guard<std::mutex> lock(callsMutex);
    return calls;
}

void TestHost::clearCalls()
{
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.clear();
}

EditorHarness::EditorHarness()
    : effectObject(new app_effect(&TestHost::callback, &createPluginEditor))
{
    editorObject = static_cast<app_editor*>(effectObject->getEditor());
    // The lambda reads clockMs through this at each call, so setClock takes effect at once.
    editorObject->setTickSource([this] { return clockMs; });
    effectObject->setSampleRate(44100.0f);
    effectObject->setBlockSize(512);
    effectObject->resume();
}

EditorHarness::~EditorHarness() = default;

void EditorHarness::idleWithRefresh()
{
    // Unsigned arithmetic survives the wrap: last ticks 4294967000 give clock 704, still 1000 ms
    // later.
    clockMs = editorObject->getLastMeterTicks() + 1000;
    editorObject->idle();
}

void EditorHarness::idleWithoutRefresh()
{
    // No time has elapsed since the last refresh, so only the recorded requests are applied.
    clockMs = editorObject->getLastMeterTicks();
    editorObject->idle();
}

void EditorHarness::press(int x, int y, CButtonState buttons)
{
    CPoint where(x, y);
    // frame() is null until the editor is open, so a test must open it before sending mouse
    // events.
    frame()->onMouseDown(where, buttons);
}

void EditorHarness::moveTo(int x, int y, CButtonState buttons)
{
    CPoint where(x, y);
    frame()->onMouseMoved(where, buttons);
}

void EditorHarness::release(int x, int y, CButtonState buttons)
{
    CPoint where(x, y);
    frame()->onMouseUp(where, buttons);
}

void EditorHarness::processBlock(int frames)
{
    std::vector<float> in(static_cast<size_t>(frames)), out0(in.size()), out1(in.size());
    // The sine restarts at phase zero in each block; 0.05 radians per sample is about 351 Hz at
    // 44100.
    for (int i = 0; i < frames; ++i)
        in[static_cast<size_t>(i)] = 0.1f * static_cast<float>(std::sin(0.05 * i));
    std::vector<float> in1 = in;
    float* inputs[2] = {in.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    effectObject->processReplacing(inputs, outputs, frames);
}

std::vector<uint8_t> EditorHarness::render()
{
    int32_t width = 0, height = 0;
    app_editor::sizeAtScale(editorObject->getScale(), width, height);
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4), 0);
    EditorRenderTarget target{width, height, width * 4, pixels.data()};
    VstIntPtr answer =
        effectObject->dispatcher(effVendorSpecific, kTractMorphRenderEditorRequest, 0, &target, 0.0f);
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the test goes on
    // with whatever the buffer holds.
    EXPECT_EQ(answer, 1);
    return pixels;
}

CColor pixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y)
{
    // Four bytes per pixel in unpadded rows: width 100, x 2, y 1 gives (100 + 2) * 4 = 408.
    // Coordinates are not range-checked.
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return CColor{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

::testing::AssertionResult matchesSnapshot(const std::string& name, const std::vector<uint8_t>& rgba, int width,
                                           int height)
{
    const std::string reference = std::string(TM_EDITOR_REFERENCE_DIR) + "/" + name + ".png";
    const char* update = std::getenv("TM_UPDATE_SNAPSHOTS");
    // Only the exact value "1" updates; the comparison is then skipped.
    if (update && std::strcmp(update, "1") == 0) {
        if (!writePng(reference.c_str(), rgba.data(), width, height, width * 4))
            return ::testing::AssertionFailure() << "cannot write " << reference;
        return ::testing::AssertionSuccess();
    }
    int refWidth = 0, refHeight = 0, channels = 0;
    // The final 4 forces RGBA whatever the PNG holds, matching the layout of rgba.
    unsigned char* ref = stbi_load(reference.c_str(), &refWidth, &refHeight, &channels, 4);
    std::string mismatch;
    if (!ref) {
        mismatch = "no reference picture " + reference;
    } else if (refWidth != width || refHeight != height) {
        // Sizes must agree before the loop, which indexes both pictures with the same offset.
        mismatch = "reference size " + std::to_string(refWidth) + " x " + std::to_string(refHeight);
    } else {
        size_t differing = 0;
        int firstX = -1, firstY = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
                // Exact match, alpha included, with no tolerance.
                if (std::memcmp(ref + i, rgba.data() + i, 4) != 0) {
                    if (differing++ == 0) {
                        firstX = x;
                        firstY = y;
                    }
                }
            }
        if (differing)
            mismatch = std::to_string(differing) + " pixels differ, the first at (" + std::to_string(firstX) + ", " +
                       std::to_string(firstY) + ")";
    }
    // Failures are collected in mismatch instead of returned early, so the decoded picture is
    // freed on every path.
    if (ref)
        stbi_image_free(ref);
    if (mismatch.empty())
        return ::testing::AssertionSuccess();
    const std::string actual = std::string(TM_EDITOR_SNAPSHOT_OUT_DIR) + "/" + name + ".png";
    writePng(actual.c_str(), rgba.data(), width, height, width * 4);
    return ::testing::AssertionFailure() << name << ": " << mismatch << "; actual picture written to " << actual;
}
