// bench-recorder-allocations: how many heap allocations the recorder's path makes per picture once
// warm. One MovieRecorder with the recording's settings (1080×1920 H.264 and AAC sound) is fed in
// real time, as the Composer feeds it: a picture every 1/30 s and the microphone's buffers in
// between, for N seconds (10 by default); the first two seconds warm it up. Counted are the
// allocations of the recorder's calls on the feeding thread and of everything on the writer's
// thread (encoding, muxing, file output) until a second after the last picture; the making of the
// pictures and sound is not, nor the movie's finish. Prints one JSON object: allocations per
// picture (with the sound that goes with it), on the caller's thread and on the writer's, and
// bytes per picture, and how many of them FFmpeg's libraries (libavcodec, libavformat, libavutil,
// libx264...) make themselves: an allocation is theirs when the innermost caller of the allocator
// outside the C and C++ runtimes is code of those libraries, and ours when it is the program's
// own code. The totals count both.
//
// With BIVISTA_ALLOCATION_STACKS=N in the environment it also prints, to stderr, the N call stacks
// that allocated most often while counting (each with its count per picture and its thread), to
// find what still allocates.
//
//   bench-recorder-allocations [seconds]

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Bivista_Pro/engine/MovieRecorder.h"
#include "platform/avfoundation/AVOutputSettings.h"
#include "platform/corevideo/CVPixelBufferPool.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_bytes{0};
std::atomic<std::uint64_t> g_callerAllocations{0};
// The feeding thread counts only inside the recorder's calls.
thread_local bool t_feeder = false;
thread_local bool t_inRecorder = false;

std::atomic<std::uint64_t> g_libraryAllocations{0};

// The address ranges of the loaded libraries, taken before counting: whose code called the
// allocator is a lookup here, with no lock and no allocation.
enum class Owner { program, runtime, ffmpeg };
struct Module {
    std::uintptr_t begin, end;
    Owner owner;
};
Module g_modules[256];
int g_moduleCount = 0;

int addModule(dl_phdr_info* info, std::size_t, void*)
{
    const std::string name = info->dlpi_name ? info->dlpi_name : "";
    const std::string file = std::filesystem::path(name).filename().string();
    Owner owner = Owner::program;
    if (file.rfind("libc.so", 0) == 0 || file.rfind("libstdc++", 0) == 0 || file.rfind("libgcc", 0) == 0 || file.rfind("ld-linux", 0) == 0)
        owner = Owner::runtime;
    else if (file.rfind("libav", 0) == 0 || file.rfind("libsw", 0) == 0 || file.rfind("libx26", 0) == 0 || file.rfind("libpostproc", 0) == 0)
        owner = Owner::ffmpeg;
    for (int i = 0; i < info->dlpi_phnum && g_moduleCount < 256; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        g_modules[g_moduleCount++] = {begin, begin + header.p_memsz, owner};
    }
    return 0;
}

Owner ownerOf(void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (int i = 0; i < g_moduleCount; ++i)
        if (at >= g_modules[i].begin && at < g_modules[i].end)
            return g_modules[i].owner;
    return Owner::program;
}

// The stacks of the counted allocations, when asked for: a fixed table taken before counting
// starts, so that recording a stack allocates nothing itself.
constexpr int kStackDepth = 28;
struct StackRecord {
    void* frames[kStackDepth];
    int depth;
    bool caller;
    std::size_t size;
};
StackRecord* g_stacks = nullptr;
std::size_t g_stackCapacity = 0;
std::atomic<std::size_t> g_stackCount{0};
thread_local bool t_inBacktrace = false;

__attribute__((noinline)) void note(std::size_t size)
{
    if (!g_counting.load(std::memory_order_relaxed) || (t_feeder && !t_inRecorder) || t_inBacktrace)
        return;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(size, std::memory_order_relaxed);
    if (t_feeder)
        g_callerAllocations.fetch_add(1, std::memory_order_relaxed);
    {
        // The first two frames are note() and the allocation function of this file.
        t_inBacktrace = true;
        void* frames[kStackDepth];
        const int depth = ::backtrace(frames, kStackDepth);
        t_inBacktrace = false;
        for (int i = 2; i < depth; ++i) {
            const Owner owner = ownerOf(frames[i]);
            if (owner == Owner::runtime)
                continue;
            if (owner == Owner::ffmpeg)
                g_libraryAllocations.fetch_add(1, std::memory_order_relaxed);
            break;
        }
    }
    if (g_stacks) {
        const std::size_t slot = g_stackCount.fetch_add(1, std::memory_order_relaxed);
        if (slot < g_stackCapacity) {
            t_inBacktrace = true;
            StackRecord& record = g_stacks[slot];
            record.depth = ::backtrace(record.frames, kStackDepth);
            record.caller = t_feeder;
            record.size = size;
            t_inBacktrace = false;
        }
    }
}

// "function (file:line)" for each address, by module, through addr2line (run once the count is over).
std::map<void*, std::string> symbolize(const std::vector<void*>& addresses)
{
    std::map<std::string, std::vector<std::pair<void*, std::uintptr_t>>> byModule;
    std::map<void*, std::string> names;
    for (void* address : addresses) {
        if (names.count(address))
            continue;
        Dl_info info {};
        // A return address: the call is the byte before it.
        if (::dladdr(static_cast<char*>(address) - 1, &info) && info.dli_fname) {
            byModule[info.dli_fname].emplace_back(address,
                reinterpret_cast<std::uintptr_t>(address) - 1 - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
            names[address] = std::filesystem::path(info.dli_fname).filename().string();
        } else {
            names[address] = "?";
        }
    }
    for (const auto& [module, entries] : byModule) {
        std::string command = "addr2line -C -f -e '" + module + "'";
        for (const auto& entry : entries) {
            char offset[32];
            std::snprintf(offset, sizeof offset, " 0x%zx", static_cast<std::size_t>(entry.second));
            command += offset;
        }
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            continue;
        char line[4096];
        for (const auto& entry : entries) {
            std::string function, place;
            if (std::fgets(line, sizeof line, pipe))
                function = std::string(line, std::strcspn(line, "\n"));
            if (std::fgets(line, sizeof line, pipe))
                place = std::string(line, std::strcspn(line, "\n"));
            if (auto slash = place.rfind('/'); slash != std::string::npos)
                place = place.substr(slash + 1);
            std::string& name = names[entry.first];
            name += "  " + function + (place.rfind("??", 0) == 0 ? "" : "  (" + place + ")");
        }
        ::pclose(pipe);
    }
    return names;
}

void printStacks(std::size_t top, double pictures)
{
    const std::size_t count = std::min(g_stackCount.load(), g_stackCapacity);
    // The first two frames are note() and the allocation function itself.
    std::map<std::vector<void*>, std::pair<std::size_t, std::size_t>> groups; // stack → count, bytes
    std::map<std::vector<void*>, bool> callers;
    for (std::size_t i = 0; i < count; ++i) {
        const StackRecord& record = g_stacks[i];
        std::vector<void*> stack(record.frames + std::min(2, record.depth), record.frames + record.depth);
        auto& group = groups[stack];
        group.first += 1;
        group.second += record.size;
        callers[stack] = record.caller;
    }
    std::vector<std::pair<std::size_t, const std::vector<void*>*>> order;
    for (const auto& [stack, group] : groups)
        order.emplace_back(group.first, &stack);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (order.size() > top)
        order.resize(top);
    std::vector<void*> addresses;
    for (const auto& entry : order)
        addresses.insert(addresses.end(), entry.second->begin(), entry.second->end());
    const auto names = symbolize(addresses);
    std::fprintf(stderr, "%zu allocations recorded in %zu distinct stacks%s\n", count, groups.size(),
        g_stackCount.load() > g_stackCapacity ? " (the table was full)" : "");
    for (const auto& [n, stack] : order) {
        std::fprintf(stderr, "\n%.2f per picture, %.0f bytes per picture, %s thread:\n", double(n) / pictures,
            double(groups[*stack].second) / pictures, callers[*stack] ? "caller's" : "writer's");
        for (void* frame : *stack)
            std::fprintf(stderr, "    %s\n", names.at(frame).c_str());
    }
}

} // namespace

extern "C" {
void* malloc(std::size_t size)
{
    note(size);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    note(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size)
{
    note(size);
    return __libc_realloc(pointer, size);
}
void free(void* pointer)
{
    __libc_free(pointer);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    note(size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    note(size);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    note(size);
    void* pointer = __libc_memalign(alignment, size);
    if (!pointer)
        return ENOMEM;
    *out = pointer;
    return 0;
}
}

int main(int argc, char** argv)
{
    using namespace bivista;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!(seconds > 2.5)) {
        std::fprintf(stderr, "usage: bench-recorder-allocations [seconds above 2.5]\n");
        return 2;
    }
    t_feeder = true;
    {
        void* warm[4];
        ::backtrace(warm, 4); // loads the unwinder now, not while counting
        ::dl_iterate_phdr(&addModule, nullptr);
    }
    std::size_t stacksToPrint = 0;
    if (const char* stacks = std::getenv("BIVISTA_ALLOCATION_STACKS")) {
        stacksToPrint = static_cast<std::size_t>(std::max(1, std::atoi(stacks)));
        g_stackCapacity = 1'000'000;
        g_stacks = static_cast<StackRecord*>(__libc_calloc(g_stackCapacity, sizeof(StackRecord)));
    }
    auto folder = std::filesystem::temp_directory_path() / ("bench-recorder-allocations-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto path = folder / "movie.mov";

    auto videoSettings = avfoundation::recommendedVideoSettings(1080, 1920);
    MovieRecorder recorder(avfoundation::recommendedAudioSettings(48000, 1), videoSettings, {}, Sound::recorded);
    auto movie = verorere::TemporaryMovie::create(path);
    if (!movie) {
        std::fprintf(stderr, "bench-recorder-allocations: %s\n", movie.error().localizedDescription().c_str());
        return 1;
    }
    if (auto started = recorder.startRecording(std::move(*movie), std::nullopt); !started) {
        std::fprintf(stderr, "bench-recorder-allocations: %s\n", started.error().localizedDescription().c_str());
        return 1;
    }

    // A camera's pool of pictures, each with a pattern, and a microphone's 1024-frame buffers.
    auto pool = corevideo::CVPixelBufferPool::create(1080, 1920, 3);
    auto format = coremedia::CMFormatDescription::createAudio(coremedia::AudioStreamBasicDescription::linearPCM16(48000, 1)).value();
    constexpr int kSoundFrames = 1024;
    const auto start = std::chrono::steady_clock::now();
    const auto nanosSince = [&](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t - start).count();
    };
    std::int64_t pictures = 0, soundBuffers = 0, countedPictures = 0;
    const std::int64_t totalPictures = static_cast<std::int64_t>(seconds * 30);
    const std::int64_t warmPictures = 60;
    for (std::int64_t i = 0; i < totalPictures; ++i) {
        const auto due = start + std::chrono::nanoseconds(i * 1'000'000'000 / 30);
        std::this_thread::sleep_until(due);
        auto pixels = pool->createPixelBuffer().value();
        std::memset(pixels->row(0), static_cast<int>(i), 1080 * 4);
        auto description = coremedia::CMFormatDescription::createForImageBuffer(*pixels).value();
        auto picture = coremedia::CMSampleBuffer::createReadyWithImageBuffer(pixels, description,
            {coremedia::CMTimeMake(1, 30), coremedia::CMTimeMake(nanosSince(due), 1'000'000'000), coremedia::kCMTimeInvalid}).value();
        // The sound up to this picture.
        std::vector<coremedia::CMSampleBufferRef> sound;
        while ((soundBuffers + 1) * kSoundFrames * 1'000'000'000LL / 48000 <= nanosSince(due)) {
            std::vector<std::uint8_t> bytes(kSoundFrames * 2);
            for (int s = 0; s < kSoundFrames; ++s) {
                auto v = static_cast<std::int16_t>(((soundBuffers * kSoundFrames + s) % 100) * 200 - 10000);
                std::memcpy(&bytes[std::size_t(s) * 2], &v, 2);
            }
            sound.push_back(coremedia::CMSampleBuffer::createAudio(format, kSoundFrames,
                coremedia::CMTimeMake(soundBuffers * kSoundFrames, 48000), std::move(bytes)).value());
            ++soundBuffers;
        }
        if (i == warmPictures)
            g_counting = true;
        t_inRecorder = true;
        recorder.appendVideo(picture);
        for (const auto& buffer : sound)
            recorder.appendAudio(buffer);
        t_inRecorder = false;
        countedPictures += g_counting ? 1 : 0;
        ++pictures;
    }
    // What is still queued is encoded within the count; the finish (the encoder's flush, the
    // movie's end) is not part of it.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    g_counting = false;
    std::promise<MovieResult> finished;
    t_inRecorder = true;
    recorder.finish([&](MovieResult result) { finished.set_value(std::move(result)); });
    t_inRecorder = false;
    auto result = finished.get_future().get();
    const std::uint64_t allocations = g_allocations.load(), bytes = g_bytes.load();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!result) {
        std::fprintf(stderr, "bench-recorder-allocations: %s\n", result.error().localizedDescription().c_str());
        return 1;
    }
    if (stacksToPrint)
        printStacks(stacksToPrint, double(countedPictures));
    std::printf("{\"pictures\": %lld, \"countedPictures\": %lld, \"allocationsPerPicture\": %.2f, \"onTheCallersThread\": %.2f,"
                " \"onTheWritersThread\": %.2f, \"insideFfmpegsLibraries\": %.2f, \"inOurCode\": %.2f, \"bytesPerPicture\": %.0f}\n",
        static_cast<long long>(pictures), static_cast<long long>(countedPictures), double(allocations) / double(countedPictures),
        double(g_callerAllocations.load()) / double(countedPictures),
        double(allocations - g_callerAllocations.load()) / double(countedPictures),
        double(g_libraryAllocations.load()) / double(countedPictures),
        double(allocations - g_libraryAllocations.load()) / double(countedPictures), double(bytes) / double(countedPictures));
    return 0;
}
