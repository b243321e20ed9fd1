#pragma once
// Scales BGRA pictures with libswscale's bilinear filter: the reference a preview's scaling is
// measured against (bench-preview), as a player built on FFmpeg would scale. FFmpeg's scaling
// handle stays in this module. A scaler is made for one source and one target size; `scale` may be
// called again and again, on one thread at a time.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>

#include "platform/foundation/NSError.h"

namespace avfoundation {

class PictureScaler {
public:
    static std::expected<std::unique_ptr<PictureScaler>, foundation::NSError> create(int sourceWidth, int sourceHeight,
        int targetWidth, int targetHeight);
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // `source` is sourceWidth × sourceHeight, `target` targetWidth × targetHeight, both BGRA with
    // the given bytes per row.
    void scale(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint8_t* target, std::ptrdiff_t targetStride) const;

private:
    struct State;
    explicit PictureScaler(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace avfoundation
