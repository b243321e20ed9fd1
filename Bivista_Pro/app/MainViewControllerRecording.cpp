#include "Bivista_Pro/app/MainViewController.h"

// Recording, photos, the duration ticker, the last-taken thumbnail and the volume keys as a shutter.

namespace bivista {

void MainViewController::attachRecordingActions()
{
}

void MainViewController::toggleRecord()
{
}

void MainViewController::startCameraRecordingWithRetries()
{
}

void MainViewController::startCameraRecording()
{
}

void MainViewController::stopCameraRecording()
{
}

void MainViewController::takePhoto()
{
}

void MainViewController::observeVolumeButton()
{
}

} // namespace bivista
