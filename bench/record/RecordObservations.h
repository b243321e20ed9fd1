#pragma once
// What bivista-record watches during a run, and the movie part of its summary. The observations
// are filled from the Composer queue (frames offered, pictures handed to the writers), the
// writers' threads (finished movies, read back before they are saved) and the photo library's
// queue (answers), so the lists are guarded by the mutex and the counts are atomic.
//
// The saves are counted so that the program can wait for every one it started, each counted
// once: a movie whose writer started is "stopped" when the recording ends, "finished" once the
// Composer has handled its writer's answer (a save started, or the failure posted), and each save
// started is "answered" once the library's completion has run.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Bivista_Pro/engine/MediaOutput.h"
#include "platform/avfoundation/AVAssetWriter.h"

namespace bivista::record {

// What the read-back (avfoundation::MovieReader) says of one finished movie.
struct Movie {
    MediaOutput output = MediaOutput::composite;
    std::int64_t frames = 0;
    double videoEnd = -1;
    double audioEnd = -1;
    std::int64_t expectedFrames = 0;
    double recordedSeconds = 0; // from the first picture handed to its writer to the end of the last
    std::vector<double> pictureTimes; // in the movie's time
};

// Reads a movie back; one that cannot be read has no frames.
Movie probe(const std::filesystem::path& path);

struct Observations {
    std::mutex mutex;
    std::vector<double> backFrames;                    // presentation times, delivered or discarded late
    std::map<MediaOutput, std::vector<double>> writes; // presentation times handed to each writer
    std::map<std::string, MediaOutput> files;          // temporary movie → output
    std::map<MediaOutput, std::shared_ptr<avfoundation::AVAssetWriter>> writers; // of the recording, for their waits
    std::vector<Movie> movies;                         // finished movies, read back
    std::vector<std::filesystem::path> saved;          // the library files this process's saves made

    std::atomic<int> moviesStopped{0};
    std::atomic<int> moviesFinished{0};
    std::atomic<int> savesStarted{0};
    std::atomic<int> savesAnswered{0};

    // Every movie stopped has finished and every save started has been answered. Any thread.
    bool savesSettled() const;
};

// Adds "written", "dropped", "movies", "longestCameraPause" and "cameraPausesOver100ms" (see
// RecordMain.cpp) for a run that recorded `outputs`.
// What a writer waited on, as the report gives it (see RecordMain.cpp).
nlohmann::json waitsReport(const avfoundation::AVAssetWriterWaits& waits);
void summarizeMovies(Observations& observations, const std::vector<MediaOutput>& outputs, nlohmann::json& report);

} // namespace bivista::record
