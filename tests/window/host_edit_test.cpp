// tractmorph-host --edit as a person uses it: the editor appears in a top-level window,
// the looping input moves the meter and the scope, closing the window ends the program
// and writes what was played, at real-time pace. Runs in the test program's Xvfb.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_file.h"
#include "host/host_options.h"

#include "tests/window/x11_tree.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr double kRate = 44100.0;   // Hz
constexpr int kEditorWidth = 558;   // pixels, the editor's documented size
constexpr int kEditorHeight = 525;
const char kHostClass[] = "tractmorph-host";   // the WM_CLASS name of the host's window

class Process {
public:
    explicit Process(const std::vector<std::string>& args)
    {
        pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Process()
    {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The exit status, or -1 if it has not ended within the time.
    int waitFor(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t pid = -1;
    bool exited = false;
};

class HostEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* name = std::getenv("DISPLAY");
        ASSERT_NE(name, nullptr) << "no X server";
        display = XOpenDisplay(name);
        ASSERT_NE(display, nullptr);
        char pattern[] = "/tmp/tm-host-edit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
        if (!dir.empty())
            std::system(("rm -rf '" + dir + "'").c_str());
    }

    // The host's top-level window, found by its class.
    Window findHostWindow()
    {
        for (Window window : childWindows(display, DefaultRootWindow(display))) {
            XClassHint hint{};
            if (XGetClassHint(display, window, &hint)) {
                const bool ours = hint.res_name && std::strcmp(hint.res_name, kHostClass) == 0;
                XFree(hint.res_name);
                XFree(hint.res_class);
                if (ours)
                    return window;
            }
        }
        return 0;
    }
    std::string title(Window window)
    {
        char* text = nullptr;
        std::string result;
        if (XFetchName(display, window, &text) && text) {
            result = text;
            XFree(text);
        }
        return result;
    }
    // The pixels of an area of a window, as raw pixel values.
    std::vector<unsigned long> area(Window window, int left, int top, int right, int bottom)
    {
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage(display, window, left, top, static_cast<unsigned>(right - left),
                                  static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        for (int y = 0; y < bottom - top; ++y)
            for (int x = 0; x < right - left; ++x)
                pixels.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return pixels;
    }
    // What a window manager sends when the user clicks the close box.
    Display* display = nullptr;
    std::string dir;
};

TEST_F(HostEditTest, EditorPlaysTheLoopingInputUntilTheWindowIsClosed)
{
    // Input: 0.4 s of a 150 Hz pulse-rich voice, then 0.4 s of silence; looping, it
    // makes the level meter rise and fall and the scope change.
    tmhost::AudioData input;
    input.channels = 1;
    input.sampleRate = kRate;
    const int half = static_cast<int>(0.4 * kRate);
    for (int i = 0; i < 2 * half; ++i) {
        const double phase = std::fmod(i * 150.0 / kRate, 1.0);
        input.samples.push_back(i < half ? static_cast<float>(0.5 * (phase < 0.1 ? 1.0 : -0.1)) : 0.0f);
    }
    std::string error;
    const std::string inPath = dir + "/in.wav", outPath = dir + "/out.wav";
    ASSERT_TRUE(tmhost::writeAudioFile(inPath, input, tmhost::SampleFormat::Float32, error)) << error;

    const auto start = std::chrono::steady_clock::now();
    Process host({TM_HOST_PATH, TM_PLUGIN_PATH, "--edit", "--input", inPath, "--output", outPath, "--quiet"});
    Window window = 0;
    for (int i = 0; i < 500 && !(window = findHostWindow()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(window, 0u) << "no editor window appeared";
    const auto shown = std::chrono::steady_clock::now();
    std::vector<Window> editor;
    for (int i = 0; i < 250 && (editor = childWindows(display, window)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(editor.size(), 1u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, editor[0], &attributes));
    EXPECT_EQ(attributes.width, kEditorWidth);
    EXPECT_EQ(attributes.height, kEditorHeight);

    // Over two loops of the input (1.6 s) the meter (465,217 - 493,377) and the scope
    // (122,201 - 446,362) each show more than one picture.
    std::set<std::vector<unsigned long>> meterPictures, scopePictures;
    for (int i = 0; i < 16; ++i) {
        meterPictures.insert(area(editor[0], 465, 217, 493, 377));
        scopePictures.insert(area(editor[0], 122, 201, 446, 362));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(meterPictures.size(), 1u) << "the meter did not move";
    EXPECT_GT(scopePictures.size(), 1u) << "the scope did not move";
    // The window stays open well beyond the 1.6 s the checks below need: playing starts a
    // moment after the window appears, and on a loaded machine the host drops the time of
    // a stall longer than 200 ms rather than catching up with a burst.
    while (std::chrono::steady_clock::now() - shown < std::chrono::milliseconds(2600))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    requestWindowClose(display, window);
    ASSERT_EQ(host.waitFor(std::chrono::seconds(10)), 0);
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    tmhost::AudioData output;
    ASSERT_TRUE(tmhost::readAudioFile(outPath, output, error)) << error;
    EXPECT_EQ(output.channels, 1) << "a mono input must give a mono recording";
    const double playedSeconds = static_cast<double>(output.frames()) / output.sampleRate;
    // Real-time pace: what was played fits in the time the program ran (plus one block of
    // 512 frames), and the 1.6 s the test watched were played (a faster-than-real-time
    // loop would have produced many times the wall time).
    EXPECT_LE(playedSeconds, wallSeconds + 512.0 / kRate);
    EXPECT_GE(playedSeconds, 1.6);
    float peak = 0.0f;
    for (float s : output.samples)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.05f) << "the input did not come through the plug-in";
}

TEST_F(HostEditTest, TheTitleNamesTheEffectAndTheParameterBeingChanged)
{
    // The effect's name from its file name, not the plug-in's path; a click on the
    // Alienize button (parameter 9, at 310,456 - 332,478 of the editor) shows it and its
    // new value.
    Process host({TM_HOST_PATH, TM_PLUGIN_PATH, "--edit", "--quiet"});
    Window window = 0;
    for (int i = 0; i < 500 && !(window = findHostWindow()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(window, 0u) << "no editor window appeared";
    EXPECT_EQ(title(window), "TractMorph");
    std::vector<Window> editor;
    for (int i = 0; i < 250 && (editor = childWindows(display, window)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(editor.size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // drawn and taking input

    int x = 0, y = 0;
    Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(display, editor[0], DefaultRootWindow(display), 321, 467, &x, &y, &child));
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    std::string now;
    for (int i = 0; i < 250 && (now = title(window)) == "TractMorph"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(now, "TractMorph - Alienize Btn: On");

    requestWindowClose(display, window);
    EXPECT_EQ(host.waitFor(std::chrono::seconds(10)), 0);
}

// --editor-scale 1.5 opens the editor at 837 x 788 in a window of that size; the editor's
// own size menu (a right click on the background, "Size 200 %", the third 17-pixel row of
// the list under the pointer, in window pixels times 1.5) makes the host's window follow.
TEST_F(HostEditTest, EditorScaleAndTheSizeMenuSizeTheHostsWindow)
{
    Process host({TM_HOST_PATH, TM_PLUGIN_PATH, "--edit", "--editor-scale", "1.5", "--quiet"});
    Window window = 0;
    for (int i = 0; i < 500 && !(window = findHostWindow()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(window, 0u) << "no editor window appeared";
    std::vector<Window> editor;
    for (int i = 0; i < 250 && (editor = childWindows(display, window)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(editor.size(), 1u);
    const auto size = [this](Window w) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, w, &attributes);
        return std::make_pair(attributes.width, attributes.height);
    };
    EXPECT_EQ(size(window), std::make_pair(837, 788));
    EXPECT_EQ(size(editor[0]), std::make_pair(837, 788));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // drawn and taking input

    const auto click = [&](unsigned int button, int windowX, int windowY) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, editor[0], DefaultRootWindow(display), windowX * 3 / 2, windowY * 3 / 2, &x, &y,
                              &child);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    click(3, 3, 300);
    click(1, 13, 301 + 1 + 2 * 17 + 8);
    for (int i = 0; i < 250 && size(window) != std::make_pair(1116, 1050); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(size(window), std::make_pair(1116, 1050));
    EXPECT_EQ(size(editor[0]), std::make_pair(1116, 1050));

    requestWindowClose(display, window);
    EXPECT_EQ(host.waitFor(std::chrono::seconds(10)), 0);
}

TEST(HostEditOptions, EditTakesOneOptionalInputAndAnOptionalOutput)
{
    const struct {
        std::vector<std::string> args;
        bool ok;
        size_t inputs;
    } cases[] = {
        {{"p.so", "--edit"}, true, 0},                                   // silence, nothing written
        {{"p.so", "--edit", "--input", "a.wav"}, true, 1},               // no -o needed
        {{"p.so", "--edit", "a.wav", "-o", "b.wav"}, true, 1},           // positional input
        {{"p.so", "--edit", "--input", "a.wav", "b.wav"}, false, 0},     // two inputs
        {{"p.so", "--edit", "a.wav", "--output-dir", "d"}, false, 0},    // one output at most
        {{"p.so", "--input", "a.wav"}, false, 0},                        // batch mode still needs -o
    };
    for (const auto& c : cases) {
        const tmhost::ParseResult r = tmhost::parseHostOptions(c.args);
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        EXPECT_EQ(r.ok, c.ok) << joined << r.error;
        if (r.ok && c.ok) {
            EXPECT_TRUE(r.options.edit) << joined;
            EXPECT_EQ(r.options.inputs.size(), c.inputs) << joined;
        }
    }
}

}  // namespace
