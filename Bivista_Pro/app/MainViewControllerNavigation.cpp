#include "Bivista_Pro/app/MainViewController.h"

// The screen's ways out: the application's settings and the photo library.

namespace bivista {

void MainViewController::attachNavigationActions()
{
}

void MainViewController::tapSettings()
{
}

void MainViewController::openLastSavedMedia()
{
}

} // namespace bivista
