// The bundle in a real LV2 host with a graphical window: jalv.gtk3 (Debian's jalv) on a
// JACK server of the test's own in dummy mode (jackd, Debian's jackd2), under the test
// program's private Xvfb server. What a musician checks by hand, checked here:
//   - the host embeds our X11 UI in its GTK window, at the editor's size, drawn as the
//     VST2 module's offscreen render draws the values the host set (-c shift_pitch=7);
//   - a drag on Shift Pitch reaches the DSP instance through the host: the picture shows
//     the new value and the latency the host hands to JACK is the DSP's latency for it;
//   - closing the window ends the host cleanly (exit status 0, no X error).
// The scope's plot is left out of the comparison: the host's DSP instance runs on, so its
// traces (silence and the anti-denormal dither) are not the reference's.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/lv2/lv2_test_host.h"
#include "tests/window/x11_tree.h"
#include "tests/window/x11_window_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;

// jalv and jackd start in a second or two; a loaded CI machine gets more.
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kExitTimeout = std::chrono::seconds(10);
constexpr int kServerNames = 4;
// The host's JACK client, named after the test program.
const std::string kClientName = "tm-jalv-" + std::to_string(getpid());

// The scope's plot in editor coordinates, one pixel wider all round.
constexpr int kScopeLeft = 121, kScopeTop = 200, kScopeRight = 447, kScopeBottom = 363;

bool waitFor(std::chrono::steady_clock::duration timeout, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A program started by the test, its output in a file; ended when the object goes.
class Child {
public:
    Child(const std::vector<std::string>& args, const fs::path& log)
    {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            // Ended with the test program, should it die first: a host or server left
            // running would hold the test's output open.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            if (out < 0 || in < 0)
                _exit(127);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child()
    {
        if (running()) {
            kill(pid, SIGTERM);
            if (!exitsWithin(kExitTimeout)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // False when the program could not be run at all.
    bool started()
    {
        return pid > 0 && !(exitsWithin(std::chrono::milliseconds(100)) && WIFEXITED(status) && WEXITSTATUS(status) == 127);
    }
    bool running()
    {
        if (pid <= 0 || done)
            return false;
        if (waitpid(pid, &status, WNOHANG) == pid)
            done = true;
        return !done;
    }
    bool exitsWithin(std::chrono::steady_clock::duration timeout)
    {
        return waitFor(timeout, [&] { return !running(); });
    }
    // The wait status once the program ended.
    int exitStatus() const { return status; }

private:
    pid_t pid = -1;
    bool done = false;
    int status = 0;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a command printed to its standard output; empty when it failed.
std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    return pclose(p) == 0 ? out : std::string();
}

// The smaller playback latency JACK holds for a port (the latency the client reports
// for it when nothing is connected), -1 when the port is not listed.
long playbackLatency(const std::string& port)
{
    std::istringstream lines(commandOutput("jack_lsp -l"));
    std::string line;
    bool inPort = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '\t' && line[0] != ' ') {
            inPort = line == port;
            continue;
        }
        long low = -1, high = -1;
        if (inPort && std::sscanf(line.c_str(), " port playback latency = [ %ld %ld ]", &low, &high) == 2)
            return low;
    }
    return -1;
}

Lv2Module& dspModule()
{
    static Lv2Module m(TM_LV2_DSP_PATH);
    return m;
}

// The latency the DSP module reports at 44.1 kHz for a Shift Pitch, defaults otherwise.
long dspLatency(float shiftPitch)
{
    Lv2TestInstance dsp(dspModule().descriptor, 44100.0, 1024);
    if (!dsp.handle)
        return -1;
    std::vector<float> in(1024, 0.0f), outL(1024), outR(1024);
    dsp.connectAudio(in.data(), in.data(), outL.data(), outR.data());
    dsp.controls[0] = shiftPitch;
    dsp.activate();
    dsp.run(1024);
    return static_cast<long>(dsp.latency);
}

class JalvTest : public X11WindowFixture {
protected:
    void SetUp() override
    {
        XvfbServer* server = XvfbEnvironment::server();
        ASSERT_TRUE(server && server->running()) << "Xvfb did not start";
        display = XOpenDisplay(server->display().c_str());
        ASSERT_NE(display, nullptr);
        // The host makes and destroys windows while the test walks the tree: a window
        // gone between two requests is no fault of the test's.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        ASSERT_NE(dspModule().descriptor, nullptr);
        vst = dlopen(TM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(vst, nullptr) << dlerror();
        auto entry = reinterpret_cast<PluginEntry>(dlsym(vst, "VSTPluginMain"));
        effect = entry(FakeHost::callback);
        ASSERT_NE(effect, nullptr);
        call(effOpen);

        // A home and a plug-in path of the test's own; JACK clients find the private
        // server by name and never start one themselves.
        char pattern[] = "/tmp/tm-jalv-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        fs::create_directories(scratch / "lv2");
        fs::create_directories(scratch / "home");
        fs::create_symlink(TM_LV2_BUNDLE_DIR, scratch / "lv2" / "TractMorph.lv2");
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        setenv("LV2_PATH", (scratch / "lv2").c_str(), 1);
        setenv("HOME", (scratch / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch / "home").c_str(), 1);
        setenv("XDG_CACHE_HOME", (scratch / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (scratch / "home").c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);   // GTK: no accessibility bus to look for
        ASSERT_NO_FATAL_FAILURE(startJackServer());
    }

    // JACK keeps its servers in a machine-wide table of eight, and frees the entry of a
    // server that died without stopping only when a server of the same name starts: the
    // test takes the first free name of a few fixed ones (runs of it at the same time,
    // from other build folders, hold the others), so an entry left behind is taken back.
    void startJackServer()
    {
        std::string log;
        for (int n = 0; n < kServerNames; ++n) {
            const std::string name = "tm-jalv-test-" + std::to_string(n);
            setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
            const fs::path logPath = scratch / ("jackd-" + std::to_string(n) + ".log");
            jackd.reset(new Child({"jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "44100", "-p", "1024"},
                                  logPath));
            ASSERT_TRUE(jackd->started()) << "jackd not found (Debian package jackd2)";
            // Up, and ours: a server of that name run by someone else answers as well, but
            // ours then ends at once with "already active".
            const bool up = waitFor(kStartTimeout, [&] { return !jackd->running() || !commandOutput("jack_lsp").empty(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (up && jackd->running())
                return;
            log += readFile(logPath);
        }
        FAIL() << "the JACK server did not start:\n" << log;
    }
    void TearDown() override
    {
        jalv.reset();
        jackd.reset();
        if (effect)
            call(effClose);
        if (display)
            XCloseDisplay(display);
        if (!scratch.empty()) {
            std::error_code ignored;
            fs::remove_all(scratch, ignored);
        }
    }
    void idleOnce() override {}   // the host idles the UI itself

    void startJalv(const std::vector<std::string>& controls)
    {
        std::vector<std::string> args{"jalv.gtk3", "-x", "--jack-name", kClientName};
        for (const auto& c : controls) {
            args.push_back("-c");
            args.push_back(c);
        }
        args.push_back("urn:halvard:tractmorph");
        jalv.reset(new Child(args, scratch / "jalv.log"));
        ASSERT_TRUE(jalv->started()) << "jalv.gtk3 not found (Debian package jalv)";
    }
    std::string jalvLog() { return readFile(scratch / "jalv.log"); }

    // Our editor's window: the one viewable, childless window of the editor's size.
    Window findEditorWindow()
    {
        std::vector<Window> found;
        std::function<void(Window)> visit = [&](Window w) {
            const std::vector<Window> children = childWindows(display, w);
            XWindowAttributes a;
            if (children.empty() && XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable &&
                a.width == kEditorWidth && a.height == kEditorHeight)
                found.push_back(w);
            for (Window c : children)
                visit(c);
        };
        visit(DefaultRootWindow(display));
        return found.size() == 1 ? found[0] : 0;
    }
    // The top-level window that holds `window` (its ancestor whose parent is the root).
    Window topLevelOf(Window window)
    {
        for (;;) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, window, &root, &parent, &children, &count))
                return 0;
            if (children)
                XFree(children);
            if (parent == root)
                return window;
            window = parent;
        }
    }

    static void maskScope(Image& image)
    {
        for (int y = kScopeTop; y < kScopeBottom; ++y)
            for (int x = kScopeLeft; x < kScopeRight; ++x)
                for (int c = 0; c < 3; ++c)
                    image[(static_cast<size_t>(y) * kEditorWidth + x) * 4 + c] = 0;
    }
    // The offscreen render for a Shift Pitch typed into the VST2 module, defaults otherwise.
    Image renderWithShift(int semitones)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%d", semitones);
        call(effString2Parameter, 0, 0, text);
        Image image = render();
        if (!image.empty())
            maskScope(image);
        return image;
    }
    Image shown(Window window)
    {
        Image image = grab(window);
        if (!image.empty())
            maskScope(image);
        return image;
    }

    void* vst = nullptr;
    fs::path scratch;
    std::unique_ptr<Child> jackd, jalv;
};

TEST_F(JalvTest, EmbedsTheEditorWhoseDragReachesTheDspAndClosesCleanly)
{
    ASSERT_NO_FATAL_FAILURE(startJalv({"shift_pitch=7"}));
    Window editor = 0;
    ASSERT_TRUE(waitFor(kStartTimeout, [&] { return !jalv->running() || (editor = findEditorWindow()) != 0; }) && editor)
        << "no editor window in the host:\n" << jalvLog();

    // Drawn, with the value the host set.
    const Image atSeven = renderWithShift(7);
    ASSERT_FALSE(atSeven.empty());
    int differing = -1;
    EXPECT_TRUE(waitFor(std::chrono::seconds(5), [&] { return (differing = differingPixels(shown(editor), atSeven)) == 0; }))
        << differing << " pixels differ from the render at Shift Pitch 7";
    const std::string port = kClientName + ":out_left";
    const long latencySeven = dspLatency(7.0f);
    long reported = -1;
    EXPECT_TRUE(waitFor(std::chrono::seconds(5), [&] { return (reported = playbackLatency(port)) == latencySeven; }))
        << "JACK holds " << reported << " for " << port << ", the DSP's latency at Shift Pitch 7 is " << latencySeven;

    // A drag of 40 pixels up on Shift Pitch's knob (184,86 - 234,136; 200 pixels of travel
    // cover -24..+24) raises it by about ten semitones.
    int originX = 0, originY = 0;
    Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(display, editor, DefaultRootWindow(display), 0, 0, &originX, &originY, &child));
    pointerTo(originX + 209, originY + 120);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    button(1, true);
    for (int y = 118; y >= 80; y -= 2) {
        pointerTo(originX + 209, originY + y);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    button(1, false);

    std::vector<std::pair<int, Image>> candidates;
    for (int s = 13; s <= 21; ++s)
        candidates.emplace_back(s, renderWithShift(s));
    int shift = 0;
    ASSERT_TRUE(waitFor(std::chrono::seconds(5), [&] {
        const Image now = shown(editor);
        for (const auto& c : candidates)
            if (differingPixels(now, c.second) == 0)
                shift = c.first;
        return shift != 0;
    })) << "the window shows no Shift Pitch of 13..21 after the drag";
    const long expected = dspLatency(static_cast<float>(shift));
    EXPECT_NE(expected, latencySeven);
    EXPECT_TRUE(waitFor(std::chrono::seconds(5), [&] { return (reported = playbackLatency(port)) == expected; }))
        << "JACK holds " << reported << ", the DSP's latency at Shift Pitch " << shift << " is " << expected;

    // Closed as a window manager closes it: the host ends, and nothing went wrong on the way.
    const Window top = topLevelOf(editor);
    ASSERT_NE(top, 0u);
    requestWindowClose(display, top);
    ASSERT_TRUE(jalv->exitsWithin(kExitTimeout)) << "the host did not end after its window was closed";
    EXPECT_TRUE(WIFEXITED(jalv->exitStatus()) && WEXITSTATUS(jalv->exitStatus()) == 0)
        << "wait status " << jalv->exitStatus() << ":\n" << jalvLog();
    const std::string log = jalvLog();
    for (const char* fault : {"X Error", "Gdk-ERROR", "suil error", "BadWindow", "BadDrawable"})
        EXPECT_EQ(log.find(fault), std::string::npos) << fault << " in the host's output:\n" << log;
}

}  // namespace
