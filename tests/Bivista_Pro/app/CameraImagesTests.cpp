/*
 * Checks that every image on the camera screen loads from the main bundle at scales 2 and 3 and
 * draws something: the fixed button names, plus the button image of each of the seven layout
 * modes.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "Bivista_Pro/engine/LayoutMode.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/UIImage.h"

namespace {

// A missing picture would leave a blank button that passes every other check.
TEST(CameraImagesTests, EveryImageOfTheCameraScreenLoadsAtTwoAndThreeTimes)
{
    std::vector<std::string_view> names{"video-start-record", "video-stop-record", "photo-snap", "switch-layout",
        "settings", "torch-on", "torch-off", "zoom-0.5x", "zoom-1x", "zoom-2x", "microphone", "text-scroll",
        "pip-move", "info"};
    for (auto mode : {bivista::LayoutMode::pipSquare, bivista::LayoutMode::pipRect, bivista::LayoutMode::pipCircle,
             bivista::LayoutMode::pipNone, bivista::LayoutMode::sbs1_1, bivista::LayoutMode::sbs2_1,
             bivista::LayoutMode::sbs1_2})
        names.push_back(bivista::buttonImageName(mode));
    for (auto name : names) {
        for (double scale : {2.0, 3.0}) {
            SCOPED_TRACE(std::string(name) + " @" + std::to_string(scale));
            auto image = uikit::UIImage::named(name, *foundation::Bundle::main(), scale);
            // ASSERT stops this scale's iteration when the image is missing, so the pixel loop
            // never dereferences a null image.
            ASSERT_TRUE(image);
            EXPECT_EQ(image->scale(), scale);
            // Something is drawn: not every pixel is clear.
            bool drawn = false;
            // Pixels are four bytes, and the loop reads the fourth byte of each (index 3, 7, …) as
            // its alpha. It stops at the first nonzero one.
            for (std::size_t i = 3; i < image->pixels().size() && !drawn; i += 4)
                drawn = image->pixels()[i] > 0;
            EXPECT_TRUE(drawn);
        }
    }
}

} // namespace
