// The placeholder root screen, until the camera screen takes its place: it lists the commands.

#include <gtest/gtest.h>

#include "Bivista_Pro/app/DeeplinkManager.h"
#include "ProgramFixture.h"

using testing_support::ProgramFixture;

TEST(PlaceholderViewControllerTests, TheCommandsThatArriveAreListedAndDrawn)
{
    ProgramFixture f;
    EXPECT_EQ(f.root()->listText(), "Nothing yet. Try: bivista bivista://record");
    f.host->deliver(*uikit::InstanceRequest::fromArguments({"bivista://record?camera=front"}, std::nullopt, f.manifest));
    testing_support::pumpEvents();
    auto before = f.sceneDelegate()->window()->snapshot();
    bivista::DeeplinkManager::post(bivista::DeeplinkManager::takePhoto);
    testing_support::pumpEvents();
    EXPECT_EQ(f.root()->listText(), "• startVideoRecording\n• takePhoto");
    // The list is drawn: the window's picture changes as entries arrive.
    auto after = f.sceneDelegate()->window()->snapshot();
    EXPECT_NE(before->pixels(), after->pixels());
}
