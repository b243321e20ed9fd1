/*
 * Wraps one libswscale context that is fixed to bilinear BGRA-to-BGRA scaling between the two
 * sizes given to create. The context and the source height, which every scale call passes on, live
 * in a State defined only here.
 */
#include "platform/avfoundation/PictureScaler.h"

#include "platform/avfoundation/detail/FfmpegHandles.h"
#include "platform/avfoundation/detail/FfmpegLog.h"

namespace avfoundation {

struct PictureScaler::State {
    detail::SwsContextPtr context;
    int sourceHeight = 0;
};

std::expected<std::unique_ptr<PictureScaler>, foundation::NSError> PictureScaler::create(int sourceWidth, int sourceHeight,
    int targetWidth, int targetHeight)
{
    // The callback is installed before sws_getContext, so any message it logs reaches the capture
    // log.
    detail::routeFfmpegLog();
    auto state = std::make_unique<State>();
    state->context.reset(sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_BGRA, targetWidth, targetHeight, AV_PIX_FMT_BGRA,
        SWS_BILINEAR, nullptr, nullptr, nullptr));
    // A null context becomes an EINVAL NSError that names both sizes.
    if (!state->context)
        return std::unexpected(detail::ffmpegError("Cannot scale " + std::to_string(sourceWidth) + " × " + std::to_string(sourceHeight)
            + " to " + std::to_string(targetWidth) + " × " + std::to_string(targetHeight), AVERROR(EINVAL)));
    state->sourceHeight = sourceHeight;
    // Uses `new` rather than make_unique because the constructor is private.
    return std::unique_ptr<PictureScaler>(new PictureScaler(std::move(state)));
}

PictureScaler::PictureScaler(std::unique_ptr<State> state) : m_state(std::move(state)) {}

PictureScaler::~PictureScaler() = default;

void PictureScaler::scale(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint8_t* target, std::ptrdiff_t targetStride) const
{
    const std::uint8_t* sources[4] = {source, nullptr, nullptr, nullptr};
    // Packed BGRA is one plane; the other three slots stay null with stride 0. sws_scale takes int
    // strides.
    const int sourceStrides[4] = {static_cast<int>(sourceStride), 0, 0, 0};
    std::uint8_t* targets[4] = {target, nullptr, nullptr, nullptr};
    const int targetStrides[4] = {static_cast<int>(targetStride), 0, 0, 0};
    // The whole source goes through as one slice, from row 0 to the stored height.
    sws_scale(m_state->context.get(), sources, sourceStrides, 0, m_state->sourceHeight, targets, targetStrides);
}

} // namespace avfoundation
