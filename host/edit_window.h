#pragma once

// The top-level window tractmorph-host --edit gives a plug-in's editor as its parent:
// an X11 window on Linux, a Win32 window on Windows. Created, pumped and destroyed on
// the host's user-interface thread (the main thread).

#include <memory>
#include <string>

namespace tmhost {

class EditWindow {
public:
    // A window whose client area is width x height pixels, mapped and titled. Null with
    // an error text when there is no display or the window cannot be made.
    static std::unique_ptr<EditWindow> create(const std::string& title, int width, int height, std::string& error);
    virtual ~EditWindow() = default;

    // The title bar's text, UTF-8.
    virtual void setTitle(const std::string& title) = 0;
    // What effEditOpen gets: the X11 Window id in the pointer, or the HWND.
    virtual void* parentHandle() const = 0;
    // Handles the window's pending events without waiting; false once the user has
    // closed the window (the window itself stays until destruction, after effEditClose).
    virtual bool pump() = 0;
    // Gives the client area a new size (the editor asked for it); false if it cannot.
    virtual bool resize(int width, int height) = 0;
};

}  // namespace tmhost
