#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/corevideo/StreamingCopy.h"

TEST(StreamingCopyTests, CopiesEveryAlignmentAndLengthExactlyAndNothingElse)
{
    std::vector<std::uint8_t> source(512);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 130u, 300u}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << length);
            std::vector<std::uint8_t> destination(400, 0xEE);
            corevideo::streamingCopy(destination.data() + offset, source.data() + 5, length);
            corevideo::streamingFence();
            for (std::size_t i = 0; i < destination.size(); ++i) {
                bool inside = i >= offset && i < offset + length;
                ASSERT_EQ(destination[i], inside ? source[5 + i - offset] : 0xEE) << "byte " << i;
            }
        }
    }
}
