// Our side of bench/compare-compose: reads two raw 1080 × 1920 BGRA files frame by frame (the back
// and the front camera), composes each pair as pipCircle (camera order ab, window top right, screen
// scale 3) and renders it into a pixel buffer from a pool. Prints the number of frames rendered.
// With a fourth argument, the last composed frame is also written there as a PNG, to look at.
//
//   compose_frames BACK.raw FRONT.raw FRAMES [LAST.png]

#include <sys/uio.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/LayoutComposition.h"
#include "platform/coreimage/CIContext.h"
#include "platform/corevideo/CVPixelBufferPool.h"
#include "platform/foundation/UserDefaults.h"

using namespace bivista;

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;

// Reads one packed frame straight into the buffer's padded rows.
bool readFrame(int fd, corevideo::CVPixelBuffer& buffer)
{
    std::vector<iovec> rows(static_cast<std::size_t>(buffer.height()));
    for (int y = 0; y < buffer.height(); ++y)
        rows[static_cast<std::size_t>(y)] = {buffer.row(y), static_cast<std::size_t>(buffer.width()) * 4};
    std::size_t done = 0;
    while (done < rows.size()) {
        int count = static_cast<int>(std::min<std::size_t>(IOV_MAX, rows.size() - done));
        std::size_t expected = 0;
        for (int i = 0; i < count; ++i)
            expected += rows[done + static_cast<std::size_t>(i)].iov_len;
        ssize_t got = readv(fd, rows.data() + done, count);
        if (got != static_cast<ssize_t>(expected))
            return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s BACK.raw FRONT.raw FRAMES [LAST.png]\n", argv[0]);
        return 2;
    }
    if (!std::getenv("BIVISTA_HOME")) {
        auto home = std::filesystem::temp_directory_path() / "bivista-bench-home";
        std::filesystem::create_directories(home);
        setenv("BIVISTA_HOME", home.c_str(), 1);
    }
    setenv("BIVISTA_SCREENSCALE", "3", 1);
    int frames = std::atoi(argv[3]);
    int backFd = open(argv[1], O_RDONLY);
    int frontFd = open(argv[2], O_RDONLY);
    if (backFd < 0 || frontFd < 0) {
        std::perror("open");
        return 1;
    }

    auto defaults = foundation::UserDefaults::openForTesting("compose-frames");
    LayoutManager manager(defaults);
    manager.setLayout(LayoutMode::pipCircle);
    manager.setLayoutSwitch(LayoutSwitch::ab);
    manager.setPipPosition(PipPosition::topRight);
    LayoutComposition composition(manager);
    coreimage::CIContext context;
    // The camera's buffers and the composer's output come from pools, as in the application.
    auto inputPool = corevideo::CVPixelBufferPool::create(kWidth, kHeight, 2);
    auto outputPool = corevideo::CVPixelBufferPool::create(kWidth, kHeight, 3);

    int rendered = 0;
    CIImage last;
    for (int i = 0; i < frames; ++i) {
        auto back = *inputPool->createPixelBuffer();
        auto front = *inputPool->createPixelBuffer();
        if (!readFrame(backFd, *back) || !readFrame(frontFd, *front))
            break;
        CIImage composed = composition.composePictureInPicture(CIImage(back), CIImage(front));
        auto out = outputPool->createPixelBuffer();
        if (!out)
            break;
        context.render(composed, **out);
        last = composed;
        ++rendered;
    }
    close(backFd);
    close(frontFd);
    if (argc == 5 && !last.isEmpty()) {
        auto png = context.pngRepresentation(last, coreimage::CIFormat::kCIFormatRGBA8, coreimage::CGColorSpace::sRGB());
        FILE* file = png ? std::fopen(argv[4], "wb") : nullptr;
        if (!file || std::fwrite(png->data(), 1, png->size(), file) != png->size()) {
            std::perror(argv[4]);
            return 1;
        }
        std::fclose(file);
    }
    std::printf("%d\n", rendered);
    return rendered == frames ? 0 : 1;
}
