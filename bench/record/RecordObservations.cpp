/*
 * Reads finished movies back and turns a run's Observations into the report's movie section. probe
 * copies a movie's video packet count, picture times and track ends from MovieReader. waitsReport
 * rounds a writer's waits to milliseconds. summarizeMovies holds the observations' mutex while it
 * compares three sets of times: the camera's frame times, the times handed to each writer, and the
 * pictures found in each movie. From these it counts expected and dropped frames and locates
 * losses. savesSettled reads only the atomic counters, so it needs no lock.
 */
#include "bench/record/RecordObservations.h"

#include <algorithm>
#include <cmath>

#include "platform/avfoundation/MovieReader.h"

namespace bivista::record {

namespace fs = std::filesystem;

// Fields keep their defaults (no frames, ends at -1) when the movie cannot be opened or a track is
// missing. An end is copied only when its track has packets, so an empty track also reports -1.
Movie probe(const fs::path& path)
{
    Movie movie;
    auto read = avfoundation::MovieReader::open(path);
    if (!read)
        return movie;
    if (const auto* video = read->track(avfoundation::TrackKind::video)) {
        movie.frames = video->packets;
        movie.pictureTimes = video->packetTimes;
        if (!video->packetTimes.empty())
            movie.videoEnd = video->endTime;
    }
    if (const auto* audio = read->track(avfoundation::TrackKind::audio); audio && !audio->packetTimes.empty())
        movie.audioEnd = audio->endTime;
    return movie;
}

nlohmann::json waitsReport(const avfoundation::AVAssetWriterWaits& waits)
{
    // Rounds to the nearest millisecond: 1.23456 becomes 1.235.
    auto rounded = [](double v) { return std::round(v * 1000) / 1000; };
    auto longest = [&](const avfoundation::AVAssetWriterWaits::Longest& l) {
        return nlohmann::json{{"seconds", rounded(l.seconds)}, {"at", rounded(l.movieTime)}};
    };
    return {{"encode", longest(waits.encode)}, {"write", longest(waits.write)}, {"fileWrite", longest(waits.fileWrite)},
        {"job", longest(waits.job)}, {"jobs", waits.jobs}, {"writeSeconds", rounded(waits.writeSeconds)},
        {"backlogPeakBytes", waits.backlogPeakBytes}, {"picturesRefused", waits.picturesRefused},
        {"soundRefused", waits.soundRefused}, {"firstRefusedAt", rounded(waits.firstRefusedAt)},
        {"deepestQueue", {{"pictures", waits.deepestQueue}, {"at", rounded(waits.deepestQueueAt)}}}};
}

bool Observations::savesSettled() const
{
    // A movie's save starts before its writer counts as finished, so once every movie has
    // finished, every save it started is counted.
    if (moviesFinished.load() < moviesStopped.load())
        return false;
    // started is read before answered, so answers arriving between the two reads can only raise
    // the right-hand side.
    const int started = savesStarted.load();
    return savesAnswered.load() >= started;
}

void summarizeMovies(Observations& observations, const std::vector<MediaOutput>& outputs, nlohmann::json& report)
{
    nlohmann::json written = nlohmann::json::object();
    nlohmann::json movies = nlohmann::json::array();
    std::int64_t dropped = 0;
    {
        std::lock_guard lock(observations.mutex);
        // The camera's frame spacing: the median distance between its frames.
        double frameDuration = 1.0 / 30;
        if (observations.backFrames.size() > 2) {
            std::vector<double> sorted = observations.backFrames, gaps;
            std::sort(sorted.begin(), sorted.end());
            for (std::size_t i = 1; i < sorted.size(); ++i)
                gaps.push_back(sorted[i] - sorted[i - 1]);
            std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
            // For an even number of gaps, this is the upper of the two middle ones. Frames at 0,
            // 0.033, 0.067 and 0.2 give gaps 0.033, 0.034 and 0.133; the spacing is 0.034, the
            // longest pause 0.133, and one pause is over 100 ms.
            frameDuration = gaps[gaps.size() / 2];
            // The camera is paced by a thread of its own: a long pause between two of its frames
            // means the whole machine stood still (a virtual machine's host, say), which no
            // buffering of ours can tell from a slow program.
            report["longestCameraPause"] = std::round(*std::max_element(gaps.begin(), gaps.end()) * 1000) / 1000;
            report["cameraPausesOver100ms"] = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 0.1; });
        }
        for (auto& movie : observations.movies) {
            // The back frames the camera offered between this movie's first and last picture.
            const auto& times = observations.writes[movie.output];
            if (!times.empty()) {
                auto [first, last] = std::minmax_element(times.begin(), times.end());
                // The 1e-6 margin keeps frames whose times equal the ends, up to rounding, inside
                // the span.
                movie.expectedFrames = std::count_if(observations.backFrames.begin(), observations.backFrames.end(),
                    [&](double t) { return t >= *first - 1e-6 && t <= *last + 1e-6; });
                // One frame spacing is added for the last picture's own duration: first at 0, last
                // at 1.0 and spacing 1/30 give about 1.033 s.
                movie.recordedSeconds = *last - *first + frameDuration;
            }
            // Clamped at zero, so a movie holding more frames than expected does not lower the
            // total.
            dropped += std::max<std::int64_t>(0, movie.expectedFrames - movie.frames);
            written[outputName(movie.output)] = movie.frames;
            // Where the losses lie, in seconds from the movie's start (the first few of each kind).
            nlohmann::json notHanded = nlohmann::json::array(), refused = nlohmann::json::array();
            if (!times.empty()) {
                const double start = *std::min_element(times.begin(), times.end());
                const double last = *std::max_element(times.begin(), times.end());
                std::vector<double> handed = times, inMovie = movie.pictureTimes;
                std::sort(handed.begin(), handed.end());
                std::sort(inMovie.begin(), inMovie.end());
                // Binary search in a sorted list for any time within 0.1 ms of t.
                auto has = [](const std::vector<double>& sorted, double t) {
                    auto it = std::lower_bound(sorted.begin(), sorted.end(), t - 1e-4);
                    return it != sorted.end() && *it <= t + 1e-4;
                };
                // Camera frames inside the movie's span that never reached the writer, up to 20,
                // as offsets from the first handed picture.
                for (double t : observations.backFrames)
                    if (t >= start - 1e-6 && t <= last + 1e-6 && !has(handed, t) && notHanded.size() < 20)
                        notHanded.push_back(std::round((t - start) * 1000) / 1000);
                // Handed times are shifted by start into the movie's time before being looked up
                // among its pictures. Those missing were refused by the writer; up to 20 are kept.
                for (double t : handed)
                    if (!has(inMovie, t - start) && refused.size() < 20)
                        refused.push_back(std::round((t - start) * 1000) / 1000);
            }
            nlohmann::json entry{{"output", outputName(movie.output)}, {"frames", movie.frames}, {"expectedFrames", movie.expectedFrames},
                {"handedToWriter", static_cast<std::int64_t>(times.size())}, {"notHandedAt", notHanded}, {"refusedAt", refused},
                {"recordedSeconds", movie.recordedSeconds}, {"videoEnd", movie.videoEnd}, {"audioEnd", movie.audioEnd}};
            // Waits are added only when a non-null writer was stored for this output.
            if (auto writer = observations.writers.find(movie.output); writer != observations.writers.end() && writer->second)
                entry["writerWaits"] = waitsReport(writer->second->waits());
            movies.push_back(std::move(entry));
        }
        // A recorded output that produced no movie lost all of its frames.
        for (MediaOutput output : outputs) {
            if (written.contains(outputName(output)))
                continue;
            written[outputName(output)] = 0;
            const auto& times = observations.writes[output];
            dropped += static_cast<std::int64_t>(times.size());
        }
    }
    // The report is filled only after the lock is released, from the local JSON values built under
    // it.
    report["written"] = written;
    report["dropped"] = dropped;
    report["movies"] = movies;
}

} // namespace bivista::record
