#pragma once

// A real window manager on the test program's X server for the time of one test: Debian's
// openbox with its packaged configuration (click to focus: a press into a window focuses
// its top-level window, then reaches the window), as a desktop user has it. Started by the
// constructor, which waits until openbox frames new windows; stopped by the destructor,
// which gives the windows back to the root as they were. DISPLAY names the server openbox
// runs on; the manager watches it through a connection of its own.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <X11/Xlib.h>

class WindowManager {
public:
    explicit WindowManager(const std::string& displayName) : display(XOpenDisplay(displayName.c_str()))
    {
        if (!display)
            return;
        pid = fork();
        if (pid == 0) {
            setenv("DISPLAY", displayName.c_str(), 1);
            const int quiet = open("/dev/null", O_WRONLY);   // its notices are no test output
            if (quiet >= 0) {
                dup2(quiet, 1);
                dup2(quiet, 2);
            }
            // The packaged configuration, never a user's own.
            execlp("openbox", "openbox", "--sm-disable", "--config-file", kConfig, static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0)
            return;
        // Managing once it has taken a window of ours into a frame of its own. openbox owns
        // the screen before it is ready and drops what is asked of it meanwhile, so the
        // probe window asks again until it is framed.
        const Window root = DefaultRootWindow(display);
        const Window probe = XCreateSimpleWindow(display, root, 0, 0, 16, 16, 0, 0, 0);
        const auto end = std::chrono::steady_clock::now() + kStartTimeout;
        while (std::chrono::steady_clock::now() < end) {
            XMapWindow(display, probe);
            XSync(display, False);
            if (parentOf(probe) != root) {
                managing = true;
                break;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;   // ended: not found, or another manager holds the screen
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        XDestroyWindow(display, probe);
        XSync(display, False);
    }
    ~WindowManager()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        if (display)
            XCloseDisplay(display);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return managing; }

private:
    Window parentOf(Window window)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        return parent;
    }

    static constexpr const char* kConfig = "/etc/xdg/openbox/rc.xml";
    // openbox starts in well under a second; a loaded CI machine gets ten.
    static constexpr auto kStartTimeout = std::chrono::seconds(10);

    Display* display;
    pid_t pid = -1;
    bool managing = false;
};
