#pragma once
// Where a 4:2:0 Y'CbCr picture lies in memory: three planes with their row strides, or with
// `interleaved` a luma plane and one plane of Cb Cr pairs (NV12). Points into storage someone
// else owns.

#include <cstddef>
#include <cstdint>

namespace avfoundation {

struct YCbCrPlanes {
    std::uint8_t* y = nullptr;
    std::ptrdiff_t yStride = 0;
    std::uint8_t* cb = nullptr; // with `interleaved`: Cb Cr pairs (NV12), `cr` unused
    std::ptrdiff_t cbStride = 0;
    std::uint8_t* cr = nullptr;
    std::ptrdiff_t crStride = 0;
    bool interleaved = false;
};

} // namespace avfoundation
