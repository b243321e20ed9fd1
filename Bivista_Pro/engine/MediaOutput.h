#pragma once
// One recorded or saved output: the composed picture, the back camera alone, the front camera
// alone. It has no stored form; it keys the movie writers of a recording, and output lists are
// always in the order composite, back, front (the declaration order, so sorting keeps it).

#include <array>

namespace bivista {

enum class MediaOutput { composite, back, front };

inline constexpr std::array<MediaOutput, 3> kAllMediaOutputs{MediaOutput::composite, MediaOutput::back, MediaOutput::front};

// The output's name in logs and reports: "composite", "back", "front".
constexpr const char* outputName(MediaOutput output)
{
    switch (output) {
    case MediaOutput::composite:
        return "composite";
    case MediaOutput::back:
        return "back";
    case MediaOutput::front:
        return "front";
    }
    return "?";
}

} // namespace bivista
