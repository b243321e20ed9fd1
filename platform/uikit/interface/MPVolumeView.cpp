#include "platform/uikit/interface/MPVolumeView.h"

namespace uikit {

std::shared_ptr<MPVolumeView> MPVolumeView::make(CGRect frame)
{
    auto view = std::make_shared<MPVolumeView>(Private{}, frame);
    // Out of the way of touches wherever it is put.
    view->setUserInteractionEnabled(false);
    return view;
}

} // namespace uikit
