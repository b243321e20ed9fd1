/*
 * Checks the streaming copy for each store width this machine runs. Every destination offset
 * across a 64-byte line, with lengths around one and two lines, must copy exactly the requested
 * bytes and leave the surrounding 0xEE guard untouched. A fence comes before each read-back. A
 * final copy uses the machine's own choice of width.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/corevideo/StreamingCopy.h"

TEST(StreamingCopyTests, EveryStoreWidthCopiesEveryAlignmentAndLengthExactlyAndNothingElse)
{
    // Offsets across a whole 64-byte line from a line's start, so every width meets every head,
    // and lengths around one and two lines.
    std::vector<std::uint8_t> source(512);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (corevideo::StreamingStores stores : corevideo::streamingStoresThisMachineRuns()) {
        for (std::size_t offset = 0; offset < 64; ++offset) {
            for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 300u}) {
                SCOPED_TRACE(testing::Message() << "stores " << static_cast<int>(stores) << " offset " << offset << " length " << length);
                alignas(64) std::uint8_t destination[448];
                std::fill(std::begin(destination), std::end(destination), std::uint8_t {0xEE});
                // The source starts 5 bytes in, so source and destination alignments differ.
                corevideo::streamingCopyWith(stores, destination + offset, source.data() + 5, length);
                corevideo::streamingFence();
                for (std::size_t i = 0; i < sizeof destination; ++i) {
                    // Byte i inside the range came from source index 5 + i − offset, and every
                    // byte outside it must keep the guard value.
                    bool inside = i >= offset && i < offset + length;
                    ASSERT_EQ(destination[i], inside ? source[5 + i - offset] : 0xEE) << "byte " << i;
                }
            }
        }
    }
    std::vector<std::uint8_t> destination(100);
    corevideo::streamingCopy(destination.data(), source.data(), destination.size());
    EXPECT_TRUE(std::equal(destination.begin(), destination.end(), source.begin())) << "the machine's own choice";
}
