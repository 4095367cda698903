/*
 * Chooses at compile time which platform's window presenter and screen scale query are used, and
 * at run time, by the parent window, between that presenter and the offscreen one.
 */
#include "platform/gui/presenter.h"

#if defined(_WIN32)
#include "platform/gui/win32_presenter.h"
#elif defined(__linux__)
#include "platform/gui/x11_presenter.h"
#endif

namespace VSTGUI {

std::unique_ptr<Presenter> createPresenter(CFrame* frame, void* parentWindow)
{
    // A host window: the platform's window presenter. Without one: offscreen.
#if defined(_WIN32)
    if (parentWindow)
        return std::unique_ptr<Presenter>(new Win32Presenter(frame));
#elif defined(__linux__)
    if (parentWindow)
        return std::unique_ptr<Presenter>(new X11Presenter(frame));
#endif
    (void)parentWindow;
    // Reached with a non-null parent as well on a platform that has neither branch above.
    return std::unique_ptr<Presenter>(new OffscreenPresenter(frame));
}

double screenScaleFactor(void* parentWindow)
{
#if defined(_WIN32)
    return win32ScreenScale(parentWindow);
#elif defined(__linux__)
    return x11ScreenScale(parentWindow);
#else
    (void)parentWindow;
    return 1.0;
#endif
}

}  // namespace VSTGUI
