// The camera screen in real time: with its preview shown (offscreen) a recording of the three
// movies loses no more frames than bivista-record loses, recording beside it on the same machine
// at the same time without any interface.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Bivista_Pro/app/MainViewController.h"
#include "Bivista_Pro/app/MetalImageView.h"
#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Bivista_Pro/engine/OrientationManager.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/MovieReader.h"
#include "support/interface/QtTestSupport.h"
#include "Bivista_Pro/engine/RecordProgramRun.h"

// Qt last: its keyword macros would clash with the engine's names.
#include <QApplication>

namespace fs = std::filesystem;
using namespace bivista;
using Clock = std::chrono::steady_clock;

namespace {

using testing_support::runFor;

constexpr double kFrameDuration = 1.0 / 30;

// Frames the movie lacks between its first and its last picture.
struct Loss {
    long expected = 0;
    long lost = 0;
    std::vector<std::string> gaps;
    void add(const fs::path& movie)
    {
        auto reader = testing_support::MovieReader::open(movie);
        ASSERT_TRUE(reader) << movie;
        const auto* video = reader->track(testing_support::TrackKind::video);
        ASSERT_TRUE(video && !video->packetTimes.empty()) << movie;
        auto [first, last] = std::minmax_element(video->packetTimes.begin(), video->packetTimes.end());
        const long span = std::lround((*last - *first) / kFrameDuration) + 1;
        expected += span;
        lost += std::max(0L, span - static_cast<long>(video->packetTimes.size()));
        // Where they were missed, for whoever reads a failure.
        std::vector<double> times = video->packetTimes;
        std::sort(times.begin(), times.end());
        for (std::size_t i = 1; i < times.size(); ++i)
            if (times[i] - times[i - 1] > 1.5 * kFrameDuration)
                gaps.push_back(movie.filename().string() + "@" + std::to_string(times[i - 1] - times.front()));
    }
    double fraction() const { return expected ? double(lost) / double(expected) : 1; }
};

std::vector<fs::path> moviesIn(const fs::path& folder)
{
    std::vector<fs::path> movies;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".mov" || entry.path().extension() == ".mp4")
            movies.push_back(entry.path());
    return movies;
}

} // namespace

TEST(MainViewControllerE2ETests, WithThePreviewShownARecordingLosesAtMostOnePercentMoreThanTheRecorder)
{
    testing_support::ensureQtApplication();
    App& app = App::shared();
    app.setEnableSaveComposite(true);
    app.setEnableSaveBackCamera(true);
    app.setEnableSaveFrontCamera(true);
    auto screen = std::make_shared<MainViewController>();
    auto scene = uikit::UIWindowScene::make({}, nullptr);
    auto window = uikit::UIWindow::make(scene);
    window->setFrame({0, 0, 390, 844});
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    runFor(10, [&] { return screen->camera()->isRunning(); });
    ASSERT_TRUE(screen->camera()->isRunning());

    // Beside it, at the same time, the recorder without an interface: both record once the
    // other's start, which costs more than recording, is behind them.
    testing_support::RecordProgram recorder({"--seconds", "10", "--outputs", "composite,back,front"});
    ASSERT_TRUE(recorder.waitForError("startTime:", 30));
    screen->camera()->startRecording();
    const auto rendered = screen->metalCompositeView()->renderedImageCount();
    runFor(10);
    screen->camera()->stopRecording();
    const auto shown = screen->metalCompositeView()->renderedImageCount() - rendered;
    const fs::path library = foundation::Paths::videosDir() / "Bivista";
    runFor(30, [&] { return !screen->camera()->isRecording() && moviesIn(library).size() >= 3; });
    auto result = recorder.wait(60);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;

    Loss withPreview, recorderLoss;
    const auto ours = moviesIn(library);
    ASSERT_EQ(ours.size(), 3u);
    for (const auto& movie : ours)
        withPreview.add(movie);
    const auto theirs = moviesIn(recorder.home() / fs::relative(library, foundation::Paths::home()));
    ASSERT_EQ(theirs.size(), 3u) << result.output;
    for (const auto& movie : theirs)
        recorderLoss.add(movie);

    RecordProperty("previewFramesDrawn", static_cast<int>(shown));
    RecordProperty("lostWithPreview", static_cast<int>(withPreview.lost));
    RecordProperty("lostByRecorder", static_cast<int>(recorderLoss.lost));
    std::printf("preview drew %llu pictures; lost %ld of %ld with the preview, %ld of %ld by the recorder\n",
        static_cast<unsigned long long>(shown), withPreview.lost, withPreview.expected, recorderLoss.lost, recorderLoss.expected);
    EXPECT_GT(shown, 10u * 5) << "the preview was drawn all along";
    EXPECT_GT(withPreview.expected, 3L * 30 * 8);
    // A machine so busy that the recorder alone loses frames gives no baseline: which of two
    // processes the scheduler starves more then decides, not the preview.
    if (recorderLoss.fraction() > 0.02) {
        screen->camera()->stopRunning();
        runFor(1);
        GTEST_SKIP() << "the machine is too busy to compare: the recorder alone lost " << recorderLoss.lost << " of "
                     << recorderLoss.expected << " frames";
    }
    auto describe = [](const Loss& loss) {
        std::string text;
        for (const auto& gap : loss.gaps)
            text += gap + " ";
        return text;
    };
    EXPECT_LE(withPreview.fraction(), recorderLoss.fraction() + 0.01)
        << "gaps with the preview: " << describe(withPreview) << "; by the recorder: " << describe(recorderLoss);
    screen->camera()->stopRunning();
    runFor(1);
}
