#include "Bivista_Pro/app/MainViewController.h"

// The teleprompter: the script over the preview, stored as it is edited, and its page scroll.

namespace bivista {

void MainViewController::attachTeleprompterActions()
{
}

void MainViewController::tapTextPromptScroll()
{
}

void MainViewController::setTeleprompterShown(bool)
{
}

} // namespace bivista
