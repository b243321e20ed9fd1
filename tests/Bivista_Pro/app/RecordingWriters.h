#pragma once
// The writer queues of the recordings a screen test has made. A movie finishes on its writer's
// queue, after the Composer has let go of the recording, so the fixtures note the queues while the
// camera records and settle them with the camera's own: a stopped movie is then in the library
// without any wait for time.

#include <algorithm>
#include <memory>
#include <vector>

#include "Bivista_Pro/engine/Composer.h"
#include "Bivista_Pro/engine/MultiMovieRecorder.h"
#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/foundation/DispatchQueue.h"

namespace testing_support {

struct RecordingWriters {
    std::vector<std::shared_ptr<foundation::DispatchQueue>> queues;

    // Notes the writers of the recording in progress, if any (read on the Composer queue; a queue
    // closed as the program ends tells nothing).
    void note(bivista::Composer& composer)
    {
        std::vector<std::shared_ptr<foundation::DispatchQueue>> current;
        composer.queue()->sync([&] {
            if (const auto& recording = composer.movieRecorder())
                for (const auto& [output, movie] : recording->recorders())
                    if (auto writer = movie->assetWriter())
                        current.push_back(writer->queue());
        });
        for (auto& queue : current)
            if (std::ranges::find(queues, queue) == queues.end())
                queues.push_back(std::move(queue));
    }
};

} // namespace testing_support
