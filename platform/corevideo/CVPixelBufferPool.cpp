/*
 * Hands out pooled pixel buffers whose shared_ptr deleter returns them to a Storage shared by the
 * pool and every buffer, so a buffer outliving its pool still finds a live mutex and count.
 * `create` checks the attribute dictionaries and fixes the size. `createPixelBuffer` reuses an
 * idle buffer or reserves a slot in `allocated` under the lock, allocates pixels outside it, then
 * resets attachments and derived bytes. The shared counts of returned buffers are recycled through
 * takeCount and giveCount, so a warm pool allocates neither pixels nor control blocks. The
 * destructor marks the storage dead, after which returned buffers are freed instead of kept.
 */
#include "platform/corevideo/CVPixelBufferPool.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace corevideo {

struct CVPixelBufferPool::Storage {
    std::mutex mutex;
    std::vector<std::unique_ptr<CVPixelBuffer>> idle;
    std::size_t allocated = 0;
    // Cleared only by the pool's destructor; the buffers' deleter reads it under `mutex` to choose
    // between keeping and freeing.
    bool poolAlive = true;
    // The shared counts of the buffers handed out, kept for reuse, so that a warm pool allocates
    // nothing per buffer; all of one size.
    std::vector<void*> counts;
    // Size of the recycled blocks, fixed by the first block given back; it stays 0 until then, so
    // takeCount allocates fresh until some buffer has come back.
    std::size_t countBytes = 0;

    ~Storage()
    {
        for (void* block : counts)
            ::operator delete(block);
    }
    void* takeCount(std::size_t bytes)
    {
        {
            std::lock_guard lock(mutex);
            // An empty stock or a block of another size falls through to a fresh allocation made
            // outside the lock.
            if (bytes == countBytes && !counts.empty()) {
                void* block = counts.back();
                counts.pop_back();
                return block;
            }
        }
        return ::operator new(bytes);
    }
    void giveCount(void* block, std::size_t bytes)
    {
        {
            std::lock_guard lock(mutex);
            if (countBytes == 0)
                countBytes = bytes;
            // The capacity test keeps push_back from reallocating while the lock is held, because
            // createPixelBuffer reserves that room ahead; a block of another size, or one beyond
            // the room, is deleted instead.
            if (bytes == countBytes && counts.size() < counts.capacity()) {
                counts.push_back(block);
                return;
            }
        }
        ::operator delete(block);
    }
};

namespace {

// Allocates the shared counts of handed-out buffers from their pool's storage.
template<class T>
struct CountAllocator {
    using value_type = T;
    std::shared_ptr<CVPixelBufferPool::Storage> storage;
    explicit CountAllocator(std::shared_ptr<CVPixelBufferPool::Storage> s) : storage(std::move(s)) { }
    // Rebinding constructor: shared_ptr turns this allocator into one for its control-block type,
    // and the rebound copy keeps the same storage.
    template<class U>
    CountAllocator(const CountAllocator<U>& other) : storage(other.storage) { }
    T* allocate(std::size_t n) { return static_cast<T*>(storage->takeCount(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { storage->giveCount(p, n * sizeof(T)); }
    template<class U>
    bool operator==(const CountAllocator<U>& other) const { return storage == other.storage; }
};

// A non-negative whole number under `key`; none when absent, an error when of another kind.
std::expected<std::optional<std::int64_t>, CVReturn> wholeNumber(const foundation::Dictionary& dict, const char* key)
{
    auto it = dict.find(key);
    if (it == dict.end())
        return std::nullopt;
    auto number = it->second.number();
    // Rejects a value that is not a number, is negative, exceeds the 32-bit maximum or has a
    // fraction: 2.5 fails because it converts to 2, while 3.0 passes as 3.
    if (!number || *number < 0 || *number > std::numeric_limits<std::int32_t>::max() || *number != static_cast<double>(static_cast<std::int64_t>(*number)))
        return std::unexpected(kCVReturnInvalidArgument);
    return static_cast<std::int64_t>(*number);
}

} // namespace

std::expected<std::shared_ptr<CVPixelBufferPool>, CVReturn> CVPixelBufferPool::create(
    const foundation::Dictionary& poolAttributes, const foundation::Dictionary& pixelBufferAttributes)
{
    auto format = wholeNumber(pixelBufferAttributes, kCVPixelBufferPixelFormatTypeKey);
    // A format of the wrong kind reports an invalid format rather than an invalid argument.
    if (!format)
        return std::unexpected(kCVReturnInvalidPixelFormat);
    if (!*format || **format != kCVPixelFormatType_32BGRA)
        return std::unexpected(kCVReturnInvalidPixelFormat);

    auto width = wholeNumber(pixelBufferAttributes, kCVPixelBufferWidthKey);
    auto height = wholeNumber(pixelBufferAttributes, kCVPixelBufferHeightKey);
    // A wrong kind, an absent key and zero all give kCVReturnInvalidSize; negatives are already
    // refused by wholeNumber.
    if (!width || !height || !*width || !*height || **width <= 0 || **height <= 0)
        return std::unexpected(kCVReturnInvalidSize);

    foundation::Dictionary propagated;
    if (auto it = pixelBufferAttributes.find(kCVBufferPropagatedAttachmentsKey); it != pixelBufferAttributes.end()) {
        // Propagated attachments must themselves be a dictionary; they are copied once here and
        // stamped on every buffer handed out.
        if (!it->second.dictionary())
            return std::unexpected(kCVReturnInvalidArgument);
        propagated = *it->second.dictionary();
    }

    // An absent minimum count means 0; the value is only stored and reported.
    auto minimum = wholeNumber(poolAttributes, kCVPixelBufferPoolMinimumBufferCountKey);
    if (!minimum)
        return std::unexpected(minimum.error());

    return std::shared_ptr<CVPixelBufferPool>(new CVPixelBufferPool(static_cast<int>(**width), static_cast<int>(**height),
        static_cast<std::size_t>(minimum->value_or(0)), std::move(propagated), poolAttributes, pixelBufferAttributes));
}

std::shared_ptr<CVPixelBufferPool> CVPixelBufferPool::create(int width, int height, std::size_t minimumBufferCount)
{
    foundation::Dictionary bufferAttributes {
        {kCVPixelBufferPixelFormatTypeKey, static_cast<long long>(kCVPixelFormatType_32BGRA)},
        {kCVPixelBufferWidthKey, width},
        {kCVPixelBufferHeightKey, height},
    };
    foundation::Dictionary poolAttributes {{kCVPixelBufferPoolMinimumBufferCountKey, static_cast<long long>(minimumBufferCount)}};
    // Every error collapses to nullptr here; a negative width or height fails wholeNumber and so
    // gives kCVReturnInvalidSize.
    auto pool = create(poolAttributes, bufferAttributes);
    return pool ? *pool : nullptr;
}

CVPixelBufferPool::CVPixelBufferPool(int width, int height, std::size_t minimumBufferCount, foundation::Dictionary propagated,
    foundation::Dictionary poolAttributes, foundation::Dictionary pixelBufferAttributes)
    : m_width(width)
    , m_height(height)
    , m_minimumBufferCount(minimumBufferCount)
    , m_propagatedAttachments(std::move(propagated))
    , m_poolAttributes(std::move(poolAttributes))
    , m_pixelBufferAttributes(std::move(pixelBufferAttributes))
    , m_storage(std::make_shared<Storage>())
{
}

CVPixelBufferPool::~CVPixelBufferPool()
{
    // Idle buffers are moved out under the lock and freed when `idle` goes out of scope after the
    // lock is released; buffers still held later see poolAlive false in their deleter and free
    // themselves, lowering `allocated`.
    std::vector<std::unique_ptr<CVPixelBuffer>> idle;
    {
        std::lock_guard lock(m_storage->mutex);
        m_storage->poolAlive = false;
        idle.swap(m_storage->idle);
        m_storage->allocated -= idle.size();
    }
}

std::expected<CVPixelBufferRef, CVReturn> CVPixelBufferPool::createPixelBuffer(const foundation::Dictionary& auxiliaryAttributes)
{
    // No attributes (every frame of the engine): no look-up, which would make a key string.
    auto threshold = auxiliaryAttributes.empty() ? std::expected<std::optional<std::int64_t>, CVReturn>(std::nullopt)
                                                 : wholeNumber(auxiliaryAttributes, kCVPixelBufferPoolAllocationThresholdKey);
    if (!threshold)
        return std::unexpected(threshold.error());

    std::unique_ptr<CVPixelBuffer> buffer;
    {
        std::lock_guard lock(m_storage->mutex);
        // An idle buffer is reused even once the threshold is reached, since it costs no
        // allocation: with a threshold of 3 and three buffers allocated, a call succeeds only
        // while one of them is idle.
        if (!m_storage->idle.empty()) {
            buffer = std::move(m_storage->idle.back());
            m_storage->idle.pop_back();
        } else if (*threshold && m_storage->allocated >= static_cast<std::size_t>(**threshold)) {
            return std::unexpected(kCVReturnWouldExceedAllocationThreshold);
        } else {
            // The recycle stock grows to twice the buffer count: `allocated` becoming 3 against a
            // capacity of 2 reserves room for 6.
            ++m_storage->allocated; // reserved now, so that concurrent takers respect the threshold
            // Room for every buffer's shared count, so that giving one back never allocates.
            if (m_storage->counts.capacity() < m_storage->allocated)
                m_storage->counts.reserve(m_storage->allocated * 2);
        }
    }

    if (!buffer) {
        // Pixel memory is allocated outside the lock so other takers and returning buffers are not
        // held up; on failure the reserved slot is given back.
        std::size_t size = CVPixelBuffer::alignedBytesPerRow(m_width) * static_cast<std::size_t>(m_height);
        auto memory = CVPixelBuffer::allocatePixels(size);
        if (!memory) {
            std::lock_guard lock(m_storage->mutex);
            --m_storage->allocated;
            return std::unexpected(kCVReturnAllocationFailed);
        }
        buffer.reset(new CVPixelBuffer(m_width, m_height, memory->data, std::move(memory->release)));
    }

    // Replacing the attachments drops whatever a previous holder stamped, and pixelsChanged makes
    // the next derivedBytes call remake its bytes from the new pixels.
    buffer->setAttachments(m_propagatedAttachments.empty() ? foundation::Dictionary {} : m_propagatedAttachments);
    buffer->pixelsChanged();

    auto storage = m_storage;
    // The deleter and the allocator each hold a copy of `storage`, keeping its mutex and stock
    // alive for buffers released after the pool is gone; the control block comes from, and returns
    // to, the recycle stock.
    return CVPixelBufferRef(buffer.release(), [storage](CVPixelBuffer* released) {
        std::unique_ptr<CVPixelBuffer> owned(released);
        std::lock_guard lock(storage->mutex);
        if (storage->poolAlive) {
            storage->idle.push_back(std::move(owned));
            return;
        }
        --storage->allocated;
        // `owned` frees the buffer when it goes out of scope; the lock only guards the count.
    }, CountAllocator<CVPixelBuffer>(m_storage));
}

std::size_t CVPixelBufferPool::allocatedBufferCount() const
{
    std::lock_guard lock(m_storage->mutex);
    return m_storage->allocated;
}

std::size_t CVPixelBufferPool::idleBufferCount() const
{
    std::lock_guard lock(m_storage->mutex);
    return m_storage->idle.size();
}

} // namespace corevideo
