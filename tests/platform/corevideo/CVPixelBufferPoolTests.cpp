/*
 * Checks pixel buffers and their pool. Rows are padded to 64-byte alignment, and memory comes out
 * zeroed and fully writable at every size. Pooled buffers go back for reuse when their last
 * reference drops. Pool creation checks its attributes and returns a specific error code, a
 * per-request allocation threshold limits growth, and buffers come out with only the pool's
 * propagated attachments. A buffer may outlive its pool. Bytes derived from a buffer are made once
 * for concurrent callers and made again after pixelsChanged.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/corevideo/CVPixelBufferPool.h"

using namespace corevideo;
using foundation::Dictionary;

namespace {

Dictionary bgraAttributes(int width, int height)
{
    // The format is given as a long long, the integer form the format check accepts; the same
    // format as text is refused below.
    return {{kCVPixelBufferPixelFormatTypeKey, static_cast<long long>(kCVPixelFormatType_32BGRA)},
        {kCVPixelBufferWidthKey, width}, {kCVPixelBufferHeightKey, height},
        {kCVPixelBufferIOSurfacePropertiesKey, Dictionary {}}};
}

} // namespace

TEST(CVPixelBufferTests, RowsAreAlignedTo64Bytes)
{
    auto buffer = CVPixelBuffer::create(1080, 3);
    ASSERT_TRUE(buffer);
    // 1080 pixels at 4 bytes make 4320 bytes, and the next multiple of 64 is 68 × 64 = 4352.
    EXPECT_EQ(buffer->bytesPerRow(), 4352u); // 4320 rounded up
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->baseAddress()) % 64, 0u);
    // Rows lie bytesPerRow apart, so each row's padding sits before the next row.
    EXPECT_EQ(buffer->row(2) - buffer->row(0), 2 * 4352);
    // A zero width yields no buffer.
    EXPECT_EQ(CVPixelBuffer::create(0, 10), nullptr);
}

TEST(CVPixelBufferTests, PicturesOfEverySizeComeOutZeroedAlignedAndWholeFromThePoolAndAlone)
{
    // Small pictures share the heap; large ones take pages of their own, in huge pages where
    // they span them: a picture of whole huge pages, one that ends inside a huge page and one
    // that spans none must each be all there, zeroed, and let go of cleanly.
    struct Case {
        int width, height;
    } cases[] = {{64, 48}, {1080, 1920}, {512, 1024}, {300, 300}, {200, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto pool = CVPixelBufferPool::create(c.width, c.height);
        // A buffer made alone and one taken from the pool go through the same checks.
        std::vector<CVPixelBufferRef> buffers {CVPixelBuffer::create(c.width, c.height), *pool->createPixelBuffer()};
        for (auto& buffer : buffers) {
            ASSERT_TRUE(buffer);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->baseAddress()) % CVPixelBuffer::kRowAlignment, 0u);
            const std::size_t bytes = buffer->bytesPerRow() * std::size_t(c.height);
            const std::uint8_t* pixels = buffer->baseAddress();
            std::size_t nonZero = 0;
            // bytes covers bytesPerRow times the height, so the padding after each row must be
            // zero as well.
            for (std::size_t i = 0; i < bytes; ++i)
                nonZero += pixels[i] != 0;
            EXPECT_EQ(nonZero, 0u);
            std::memset(buffer->baseAddress(), 0xCD, bytes); // every byte is the picture's to write
            // The last byte of the last row's padding belongs to the buffer too.
            EXPECT_EQ(buffer->row(c.height - 1)[buffer->bytesPerRow() - 1], 0xCD);
            // Bytes derived from a large picture are as large, and all the maker's to fill.
            const auto* derived = buffer->derivedBytes(bytes / 2, [&](std::uint8_t* out) { std::memset(out, 7, bytes / 2); });
            EXPECT_EQ(derived[0], 7);
            EXPECT_EQ(derived[bytes / 2 - 1], 7);
        }
        buffers.clear(); // back to the pool, and the lone picture freed
        auto again = pool->createPixelBuffer();
        ASSERT_TRUE(again);
        // Both buffers were let go, yet the request is met by the returned buffer and not by a new
        // allocation.
        EXPECT_EQ(pool->allocatedBufferCount(), 1u);
        EXPECT_EQ((*again)->row(0)[0], 0xCD) << "a pool's picture is reused as it was, not made anew";
    }
}

TEST(CVPixelBufferPoolTests, BufferGoesBackToThePoolWhenTheLastHolderLetsGo)
{
    auto pool = CVPixelBufferPool::create(64, 32, 3);
    ASSERT_TRUE(pool);
    auto first = pool->createPixelBuffer();
    ASSERT_TRUE(first);
    const std::uint8_t* memory = (*first)->baseAddress();
    // Copying the reference keeps the buffer out of the pool until both copies are reset.
    auto secondHolder = *first;
    first->reset();
    EXPECT_EQ(pool->idleBufferCount(), 0u) << "still held by the second holder";
    secondHolder.reset();
    EXPECT_EQ(pool->idleBufferCount(), 1u);

    auto again = pool->createPixelBuffer();
    ASSERT_TRUE(again);
    // The same memory comes back, which shows the buffer was reused rather than made anew.
    EXPECT_EQ((*again)->baseAddress(), memory);
    EXPECT_EQ(pool->allocatedBufferCount(), 1u);
    EXPECT_EQ((*again)->width(), 64);
    EXPECT_EQ((*again)->height(), 32);
}

TEST(CVPixelBufferPoolTests, AllocationThresholdFillsThePoolAheadOfTime)
{
    auto created = CVPixelBufferPool::create({{kCVPixelBufferPoolMinimumBufferCountKey, 3}}, bgraAttributes(16, 16));
    ASSERT_TRUE(created);
    auto pool = *created;
    Dictionary threshold {{kCVPixelBufferPoolAllocationThresholdKey, 3}};

    std::vector<CVPixelBufferRef> kept;
    CVReturn refusal = kCVReturnSuccess;
    while (true) {
        auto buffer = pool->createPixelBuffer(threshold);
        if (!buffer) {
            refusal = buffer.error();
            break;
        }
        kept.push_back(*buffer);
        // Guards against an endless loop if the threshold never refuses.
        ASSERT_LE(kept.size(), 3u);
    }
    EXPECT_EQ(refusal, kCVReturnWouldExceedAllocationThreshold);
    EXPECT_EQ(kept.size(), 3u);
    kept.clear();
    // All three buffers are idle once the last references drop.
    EXPECT_EQ(pool->idleBufferCount(), 3u);

    // Idle buffers are handed out whatever the threshold; without one the pool grows.
    for (int i = 0; i < 3; ++i)
        kept.push_back(*pool->createPixelBuffer(threshold));
    // Threshold requests draw on idle buffers without allocating.
    EXPECT_EQ(pool->allocatedBufferCount(), 3u);
    EXPECT_TRUE(pool->createPixelBuffer());
    // With no idle buffer left, a request without a threshold grows the pool to four.
    EXPECT_EQ(pool->allocatedBufferCount(), 4u);
}

TEST(CVPixelBufferPoolTests, BuffersComeOutWithThePropagatedAttachmentsOnly)
{
    auto attributes = bgraAttributes(8, 8);
    attributes[kCVBufferPropagatedAttachmentsKey] = Dictionary {{kCVImageBufferColorPrimariesKey, "ITU_R_709_2"}};
    auto pool = *CVPixelBufferPool::create({}, attributes);

    auto buffer = *pool->createPixelBuffer();
    EXPECT_EQ(buffer->attachments(), (Dictionary {{kCVImageBufferColorPrimariesKey, "ITU_R_709_2"}}));
    // The changed propagated key and the extra key are both dropped when the buffer returns, so
    // reuse starts again from the pool's propagated set.
    buffer->setAttachments({{"left over", 1}, {kCVImageBufferColorPrimariesKey, "changed"}});
    buffer.reset();

    auto reused = *pool->createPixelBuffer();
    EXPECT_EQ(reused->attachments(), (Dictionary {{kCVImageBufferColorPrimariesKey, "ITU_R_709_2"}}));
}

TEST(CVPixelBufferPoolTests, RejectsUnusableAttributes)
{
    struct Case {
        const char* name;
        Dictionary poolAttributes;
        Dictionary bufferAttributes;
        CVReturn expected;
    };
    auto withFormat = [](foundation::PropertyList format) {
        auto a = bgraAttributes(8, 8);
        a[kCVPixelBufferPixelFormatTypeKey] = std::move(format);
        return a;
    };
    auto without = [](const char* key) {
        auto a = bgraAttributes(8, 8);
        a.erase(key);
        return a;
    };
    // Each case breaks one thing in an otherwise valid set, so the error code shows which check
    // caught it.
    const Case cases[] = {
        {"420v format", {}, withFormat(static_cast<long long>(0x34323076)), kCVReturnInvalidPixelFormat},
        {"format as text", {}, withFormat("BGRA"), kCVReturnInvalidPixelFormat},
        {"no format", {}, without(kCVPixelBufferPixelFormatTypeKey), kCVReturnInvalidPixelFormat},
        {"no width", {}, without(kCVPixelBufferWidthKey), kCVReturnInvalidSize},
        {"zero height", {}, [&] { auto a = bgraAttributes(8, 0); return a; }(), kCVReturnInvalidSize},
        {"negative minimum", {{kCVPixelBufferPoolMinimumBufferCountKey, -1}}, bgraAttributes(8, 8), kCVReturnInvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = CVPixelBufferPool::create(c.poolAttributes, c.bufferAttributes);
        ASSERT_FALSE(pool);
        EXPECT_EQ(pool.error(), c.expected);
    }
}

TEST(CVPixelBufferPoolTests, BufferOutlivingItsPoolFreesItself)
{
    auto pool = CVPixelBufferPool::create(8, 8);
    auto buffer = *pool->createPixelBuffer();
    buffer->row(7)[31] = 0xAB;
    pool.reset();
    // Dropping the pool while a buffer lives leaves the buffer's memory valid and intact.
    EXPECT_EQ(buffer->row(7)[31], 0xAB);
    buffer.reset(); // returns to storage that no pool serves any more: freed, not kept
}

TEST(CVPixelBufferTests, DerivedBytesAreMadeOnceForCallersAtOnceAndAnewAfterAChange)
{
    auto buffer = corevideo::CVPixelBuffer::create(4, 4);
    std::atomic<int> made {0};
    std::atomic<bool> release {false};
    auto make = [&](std::uint8_t* bytes) {
        ++made;
        // The first maker holds on until every thread has asked: they must wait, not make again.
        while (!release.load())
            std::this_thread::yield();
        // Only the one maker writes 42, so any caller that returns before the maker finishes would
        // see another value and count as wrong.
        bytes[0] = 42;
    };
    std::vector<std::thread> threads;
    std::atomic<int> asked {0}, wrong {0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            ++asked;
            if (buffer->derivedBytes(8, make)[0] != 42)
                ++wrong;
        });
    // Releasing only after all four threads have counted themselves gives the others time to reach
    // derivedBytes while the first maker still blocks.
    while (asked.load() < 4)
        std::this_thread::yield();
    release = true;
    for (auto& t : threads)
        t.join();
    // One make serves four callers, and every caller read its result.
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(wrong.load(), 0);
    // Marking the pixels changed voids the derived bytes, so the next request makes them again.
    buffer->pixelsChanged();
    buffer->derivedBytes(8, make);
    EXPECT_EQ(made.load(), 2);
}
