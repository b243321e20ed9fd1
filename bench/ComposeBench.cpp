// Rendering each layout at 1080 × 1920 into a pixel buffer from a pool, as the composer does for
// every frame it saves: the recipe is built anew each iteration (the camera pictures change every
// frame), the masks and frames come from the application's assets, the context is warmed up.
//
// Run with BIVISTA_HOME pointing at a scratch folder (the layout model writes its preferences).
//
// Every allocation of the process is counted (malloc and its kin, which operator new and the C
// libraries call), so the counters show what a warmed-up frame still allocates: "recipeAllocations"
// building the recipe, "renderAllocations" rendering it (the pixel work), per frame.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <vector>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Bivista_Pro/engine/LayoutComposition.h"
#include "platform/avfoundation/PictureConversion.h"
#include "platform/coreimage/CIContext.h"
#include "platform/corevideo/CVPixelBufferPool.h"
#include "platform/foundation/UserDefaults.h"

using namespace bivista;

namespace {
std::atomic<std::uint64_t> allocations {0};
}

// glibc's own entry points, under the names it exports for wrappers like these.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** pointer, std::size_t alignment, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    *pointer = __libc_memalign(alignment, size);
    return *pointer ? 0 : ENOMEM;
}
}

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;

corevideo::CVPixelBufferRef cameraPicture(std::uint8_t seed)
{
    auto buffer = corevideo::CVPixelBuffer::create(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = buffer->row(y);
        for (int x = 0; x < kWidth; ++x) {
            row[4 * x + 0] = std::uint8_t(x + seed);
            row[4 * x + 1] = std::uint8_t(y * 3 + seed);
            row[4 * x + 2] = std::uint8_t((x ^ y) + seed);
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

void renderLayout(benchmark::State& state, LayoutMode layout)
{
    static auto defaults = foundation::UserDefaults::openForTesting("compose-bench");
    static LayoutManager manager(defaults);
    manager.setLayout(layout);
    manager.setLayoutSwitch(LayoutSwitch::ab);
    manager.setPipPosition(PipPosition::topRight);
    LayoutComposition composition(manager);
    coreimage::CIContext context;
    auto pool = corevideo::CVPixelBufferPool::create(kWidth, kHeight, 3);
    auto back = cameraPicture(0);
    auto front = cameraPicture(77);
    std::uint64_t recipe = 0, render = 0, frames = 0;
    for (auto _ : state) {
        const std::uint64_t start = allocations.load(std::memory_order_relaxed);
        std::uint64_t built;
        {
            CIImage backImage(back), frontImage(front);
            CIImage composed = isSideBySide(manager.layout()) ? composition.composeSideBySide(backImage, frontImage)
                                                               : composition.composePictureInPicture(backImage, frontImage);
            built = allocations.load(std::memory_order_relaxed);
            auto out = pool->createPixelBuffer();
            context.render(composed, **out);
            benchmark::DoNotOptimize((*out)->baseAddress());
        }
        const std::uint64_t end = allocations.load(std::memory_order_relaxed);
        // The first frames warm the pool, the caches and the taps up.
        if (++frames > 3) {
            recipe += built - start;
            render += end - built;
        }
    }
    // BIVISTA_COMPOSE_DUMP=folder writes the last frame's pixels there, one file a layout, to
    // compare two builds' pictures byte for byte.
    if (const char* folder = std::getenv("BIVISTA_COMPOSE_DUMP")) {
        CIImage backImage(back), frontImage(front);
        CIImage composed = isSideBySide(manager.layout()) ? composition.composeSideBySide(backImage, frontImage)
                                                           : composition.composePictureInPicture(backImage, frontImage);
        auto out = pool->createPixelBuffer();
        context.render(composed, **out);
        std::ofstream file(std::filesystem::path(folder) / ("layout" + std::to_string(int(layout)) + ".bgra"), std::ios::binary);
        for (int y = 0; y < kHeight; ++y)
            file.write(reinterpret_cast<const char*>((*out)->row(y)), kWidth * 4);
    }
    const double counted = frames > 3 ? double(frames - 3) : 1;
    state.counters["scratchAllocations"] = double(context.scratchAllocationCount());
    state.counters["recipeAllocations"] = double(recipe) / counted;
    state.counters["renderAllocations"] = double(render) / counted;
}

} // namespace

// The pixel work of one frame of a three-movie recording of a picture in picture (back picture
// main, portrait), on one thread: the composite rendered into a pool buffer, then each movie's
// picture converted to 4:2:0 as the writers do. "copies" is the way of rendering an unmirrored copy
// of the front picture and converting every picture on its own; "shared" flips the front picture
// while converting it and converts the back picture once for the back and composite movies.
enum class Route { copies, shared };

void recordingPixels(benchmark::State& state, Route route)
{
    static auto defaults = foundation::UserDefaults::openForTesting("compose-bench");
    static LayoutManager manager(defaults);
    manager.setLayout(LayoutMode::pipSquare);
    manager.setLayoutSwitch(LayoutSwitch::ab);
    manager.setPipPosition(PipPosition::topRight);
    LayoutComposition composition(manager);
    coreimage::CIContext context;
    auto pool = corevideo::CVPixelBufferPool::create(kWidth, kHeight, 3);
    auto back = cameraPicture(0);
    auto front = cameraPicture(77);
    const int cw = (kWidth + 1) / 2, ch = (kHeight + 1) / 2;
    std::vector<std::uint8_t> planes(3 * std::size_t(kWidth * kHeight + 2 * cw * ch));
    auto movie = [&](int i) {
        std::uint8_t* p = planes.data() + std::size_t(i) * std::size_t(kWidth * kHeight + 2 * cw * ch);
        return avfoundation::YCbCrPlanes {p, kWidth, p + kWidth * kHeight, cw, p + kWidth * kHeight + cw * ch, cw, false};
    };
    std::vector<std::uint8_t> scratch;
    auto convert = [&](const corevideo::CVPixelBuffer& picture, const coremedia::CMPictureEncoding& encoding, int i) {
        avfoundation::convertPicture(picture.baseAddress(), std::ptrdiff_t(picture.bytesPerRow()), kWidth, kHeight, encoding, movie(i),
            scratch);
    };
    std::uint64_t counted = 0, frames = 0;
    for (auto _ : state) {
        const std::uint64_t start = allocations.load(std::memory_order_relaxed);
        {
            back->pixelsChanged(); // a new camera picture, as its pool hands it out
            std::optional<coreimage::CGRect> window;
            CIImage composed = composition.composePictureInPicture(CIImage(back), CIImage(front), &window);
            auto out = *pool->createPixelBuffer();
            context.render(composed, *out);
            if (route == Route::copies) {
                auto unmirrored = *pool->createPixelBuffer();
                context.render(CIImage(front).oriented(coreimage::CGImagePropertyOrientation::upMirrored), *unmirrored);
                convert(*out, {}, 0);
                convert(*back, {}, 1);
                convert(*unmirrored, {}, 2);
            } else {
                coremedia::CMPictureEncoding composite {false, false, back, int(std::floor(window->minX())),
                    kHeight - int(std::ceil(window->maxY())), int(std::ceil(window->width)), int(std::ceil(window->height))};
                coremedia::CMPictureEncoding shared {false, false, back, 0, 0, 0, 0};
                coremedia::CMPictureEncoding unmirrored {true, false, nullptr, 0, 0, 0, 0};
                convert(*out, composite, 0);
                convert(*back, shared, 1);
                convert(*front, unmirrored, 2);
            }
            benchmark::DoNotOptimize(planes.data());
        }
        if (++frames > 3)
            counted += allocations.load(std::memory_order_relaxed) - start;
    }
    state.counters["allocationsPerFrame"] = frames > 3 ? double(counted) / double(frames - 3) : 0;
}

BENCHMARK_CAPTURE(recordingPixels, copies, Route::copies)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(recordingPixels, shared, Route::shared)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(renderLayout, pipSquare, LayoutMode::pipSquare)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderLayout, pipRect, LayoutMode::pipRect)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderLayout, pipCircle, LayoutMode::pipCircle)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderLayout, pipNone, LayoutMode::pipNone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderLayout, sbs1_1, LayoutMode::sbs1_1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderLayout, sbs2_1, LayoutMode::sbs2_1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderLayout, sbs1_2, LayoutMode::sbs1_2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!std::getenv("BIVISTA_HOME")) {
        auto home = std::filesystem::temp_directory_path() / "bivista-bench-home";
        std::filesystem::create_directories(home);
        setenv("BIVISTA_HOME", home.c_str(), 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
