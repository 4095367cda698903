/*
 * Runs an effect with an editor attached against a fake host and checks what passes between them.
 * Calls made by the editor or its frame reach the host callback, which appends opcode and index to
 * a log that the fixture reaches through a global pointer. The fixture sets that pointer before
 * creating the editor and clears it after the test body, so log checks hold only in between. The
 * last test stands apart and checks the PNG writer by reading back the head of its output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/gui/png_writer.h"
#include "platform/vst/audioeffect.h"
#include "tests/platform/gui_test_support.h"

using namespace VSTGUI;
using namespace guitest;

namespace {

std::vector<std::pair<VstInt32, VstInt32>>* hostCalls = nullptr;  // (opcode, index)

VstIntPtr VSTCALLBACK recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float)
{
    // The effect is constructed before SetUp sets the pointer and destroyed after TearDown clears
    // it, so host calls from those two phases are dropped here.
    if (hostCalls)
        hostCalls->push_back({opcode, index});
    return opcode == audioMasterVersion ? 2400 : 0;
}

class SilentEffect : public AudioEffect {
public:
    // One program and 12 parameters, so the index 6 used by the knob below is a valid parameter.
    SilentEffect() : AudioEffect(recordingHost, 1, 12) {}
    void processReplacing(float**, float**, VstInt32) override {}
};

class WindowEditor : public AEffGUIEditor {
public:
    explicit WindowEditor(AudioEffect* effect) : AEffGUIEditor(effect)
    {
        // Filled in the constructor because the rectangle is asked for before the editor is
        // opened.
        rect.top = 0;
        rect.left = 0;
        rect.bottom = 525;
        rect.right = 558;
    }
    bool open(void* ptr) override
    {
        AEffGUIEditor::open(ptr);
        frame = new CFrame(CRect(0, 0, 558, 525), ptr, this);
        return true;
    }
    void close() override
    {
        delete frame;
        // Cleared so that later idle calls see no frame and the editor's destruction does not
        // delete it again.
        frame = nullptr;
        AEffGUIEditor::close();
    }
};

struct EditorFixture : ::testing::Test {
    std::vector<std::pair<VstInt32, VstInt32>> calls;
    SilentEffect effect;
    WindowEditor* editor = nullptr;
    void SetUp() override
    {
        hostCalls = &calls;
        editor = new WindowEditor(&effect);  // owned by the effect from here on
    }
    void TearDown() override { hostCalls = nullptr; }
    // Looks through the whole log, whatever the order or number of calls, so clear the log first
    // when a call must come from one particular step.
    bool hostSaw(VstInt32 opcode, VstInt32 index) const
    {
        for (const auto& c : calls)
            if (c.first == opcode && c.second == index)
                return true;
        return false;
    }
};

TEST_F(EditorFixture, AttachesToItsEffectAndReportsItsRectangle)
{
    EXPECT_EQ(effect.getEditor(), editor);
    EXPECT_TRUE(effect.getAeffect()->flags & effFlagsHasEditor);
    ERect* r = nullptr;
    ASSERT_TRUE(editor->getRect(&r));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->right, 558);
    EXPECT_EQ(r->bottom, 525);
    EXPECT_FALSE(editor->getRect(nullptr));
}

TEST_F(EditorFixture, ControlGesturesAndIdleReachTheHost)
{
    ASSERT_TRUE(editor->open(nullptr));
    EXPECT_TRUE(editor->setKnobMode(VSTGUI::kLinearMode));
    EXPECT_EQ(editor->getFrame()->getKnobMode(), VSTGUI::kLinearMode);
    CAnimKnob* knob = new CAnimKnob(CRect(0, 0, 50, 50), nullptr, 6, nullptr);
    editor->getFrame()->addView(knob);
    CPoint p(25, 25);
    editor->getFrame()->onMouseDown(p, kLButton);
    EXPECT_TRUE(hostSaw(audioMasterBeginEdit, 6));
    // Checked between press and release: the gesture has to stay open while the button is down.
    EXPECT_FALSE(hostSaw(audioMasterEndEdit, 6));
    editor->getFrame()->onMouseUp(p, 0);
    EXPECT_TRUE(hostSaw(audioMasterEndEdit, 6));

    // doIdleStuff: the frame redraws what is dirty, and the host gets its idle call.
    knob->setDirty();
    calls.clear();
    editor->doIdleStuff();
    EXPECT_FALSE(knob->isDirty());
    EXPECT_TRUE(hostSaw(audioMasterIdle, 0));
    editor->close();
    EXPECT_EQ(editor->getFrame(), nullptr);
    editor->idle();  // no frame: nothing happens
    editor->doIdleStuff();
}

TEST_F(EditorFixture, TicksComeFromTheInjectedSourceOrASteadyClock)
{
    uint32_t a = editor->getTicks();
    uint32_t b = editor->getTicks();
    // Unsigned subtraction survives a wrap: from 0xfffffff0 to 5 gives 21.
    EXPECT_LT(static_cast<uint32_t>(b - a), 1000u);  // modulo 2^32: two calls in a row are close
    uint32_t fake = 0xfffffffeu;
    // Captured by reference, so the change below is seen without installing the source again.
    editor->setTickSource([&] { return fake; });
    EXPECT_EQ(editor->getTicks(), 0xfffffffeu);
    fake += 7;  // wraps
    EXPECT_EQ(editor->getTicks(), 5u);
}

TEST_F(EditorFixture, AFrameLeftOpenIsDeletedWithTheEditor)
{
    ASSERT_TRUE(editor->open(nullptr));
    editor->getFrame()->addView(new CView(CRect(0, 0, 10, 10)));
    // The effect's destructor deletes the editor, which deletes the frame and its view
    // (the sanitizer build reports a leak otherwise).
}

TEST(PngWriter, WritesAFileWithTheImageSize)
{
    std::vector<uint8_t> rgba(7 * 3 * 4, 200);
    std::string path = ::testing::TempDir() + "tm_png_writer_test.png";
    ASSERT_TRUE(writePng(path.c_str(), rgba.data(), 7, 3, 7 * 4));
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> head(24);
    in.read(reinterpret_cast<char*>(head.data()), 24);
    // A file shorter than 24 bytes sets the fail bit and stops the test here.
    ASSERT_TRUE(in.good());
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_EQ(std::memcmp(head.data(), signature, 8), 0);
    // IHDR: big-endian width and height at bytes 16 and 20.
    EXPECT_EQ(head[19], 7);
    // Only the lowest byte of each size is compared, enough for sizes below 256.
    EXPECT_EQ(head[23], 3);
    std::remove(path.c_str());
    EXPECT_FALSE(writePng(path.c_str(), rgba.data(), 7, 3, 4));  // stride shorter than a row
    EXPECT_FALSE(writePng(nullptr, rgba.data(), 7, 3, 28));
}

}  // namespace
