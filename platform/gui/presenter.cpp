#include "platform/gui/presenter.h"

namespace VSTGUI {

std::unique_ptr<Presenter> createPresenter(CFrame* frame, void* /*parentWindow*/)
{
    return std::unique_ptr<Presenter>(new OffscreenPresenter(frame));
}

}  // namespace VSTGUI
