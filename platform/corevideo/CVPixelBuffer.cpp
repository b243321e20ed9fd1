#include "platform/corevideo/CVPixelBuffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace corevideo {

namespace {

// Pictures this large take pages of their own, which the system hands out zeroed as each is
// first written: clearing them here too would touch every page twice. They are asked for in huge
// pages where the system gives them: a picture's first writing costs a fault per page, and on a
// virtual machine a 1080×1920 picture in small pages took 59 ms to write the first time against
// 15 ms in huge ones (and 0.5 ms any later time), so a pool that grows while a recording starts
// held up the frame path for a frame period and more per new picture.
constexpr std::size_t kOwnPagesFrom = 256 * 1024;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

} // namespace

// Zeroed memory of its own pages, starting on a huge page boundary when it spans a huge page
// (the span's unused ends are never touched, so they take no memory).
std::optional<CVPixelBuffer::PixelMemory> CVPixelBuffer::ownPages(std::size_t size)
{
    const std::size_t span = size >= kHugePage ? size + kHugePage : size;
    void* pages = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return std::nullopt;
    auto* start = static_cast<std::uint8_t*>(pages);
    if (span != size) {
        const auto address = reinterpret_cast<std::uintptr_t>(start);
        start += (kHugePage - address % kHugePage) % kHugePage;
        // Whole huge pages only: a huge page the picture fills in part would take its whole size.
        // A hint: without huge pages the memory is as good.
        ::madvise(start, size / kHugePage * kHugePage, MADV_HUGEPAGE);
    }
    // Faulted in here at once, cheaper than page by page as the first picture is written; a
    // system that cannot leaves them to the first writer.
    ::madvise(start, size, MADV_POPULATE_WRITE);
    return PixelMemory{start, [pages, span](std::uint8_t*) { ::munmap(pages, span); }};
}

std::optional<CVPixelBuffer::PixelMemory> CVPixelBuffer::allocatePixels(std::size_t size)
{
    if (size >= kOwnPagesFrom)
        return ownPages(size);
    // aligned_alloc takes whole multiples of the alignment only (derived bytes need not be one).
    const std::size_t rounded = (size + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(kRowAlignment, rounded));
    if (!memory)
        return std::nullopt;
    std::memset(memory, 0, rounded);
    return PixelMemory{memory, [](std::uint8_t* p) { std::free(p); }};
}

std::size_t CVPixelBuffer::alignedBytesPerRow(int width)
{
    std::size_t raw = static_cast<std::size_t>(width) * 4;
    return (raw + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

std::shared_ptr<CVPixelBuffer> CVPixelBuffer::create(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    std::size_t size = alignedBytesPerRow(width) * static_cast<std::size_t>(height);
    auto memory = allocatePixels(size);
    if (!memory)
        return nullptr;
    return std::shared_ptr<CVPixelBuffer>(new CVPixelBuffer(width, height, memory->data, std::move(memory->release)));
}

CVPixelBuffer::CVPixelBuffer(int width, int height, std::uint8_t* memory, std::function<void(std::uint8_t*)> release)
    : m_width(width), m_height(height), m_bytesPerRow(alignedBytesPerRow(width)), m_data(memory), m_release(std::move(release))
{
}

CVPixelBuffer::~CVPixelBuffer()
{
    if (m_release)
        m_release(m_data);
}

void CVPixelBuffer::setAttachments(foundation::Dictionary attachments)
{
    std::lock_guard lock(m_attachmentMutex);
    m_attachments.swap(attachments);
}

foundation::Dictionary CVPixelBuffer::attachments() const
{
    std::lock_guard lock(m_attachmentMutex);
    return m_attachments;
}

void CVPixelBuffer::pixelsChanged()
{
    std::lock_guard lock(m_derivedMutex);
    // Bytes being made from the old pixels are a caller's error; they are forgotten once made.
    if (m_derivedState == Derived::made)
        m_derivedState = Derived::none;
}

std::uint8_t* CVPixelBuffer::beginDerived(std::size_t size)
{
    std::unique_lock lock(m_derivedMutex);
    m_derivedMade.wait(lock, [this] { return m_derivedState != Derived::making; });
    if (m_derivedState == Derived::made && m_derivedSize == size)
        return nullptr;
    m_derivedState = Derived::making;
    // Memory like the pixels' own (see allocatePixels): the maker writes every byte.
    if (m_derivedSize != size) {
        auto memory = allocatePixels(size);
        if (!memory) {
            m_derivedState = Derived::none;
            m_derivedMade.notify_all();
            throw std::bad_alloc();
        }
        m_derived = DerivedStorage(memory->data, std::move(memory->release));
        m_derivedSize = size;
    }
    return m_derived.get();
}

void CVPixelBuffer::endDerived()
{
    {
        std::lock_guard lock(m_derivedMutex);
        m_derivedState = Derived::made;
    }
    m_derivedMade.notify_all();
}

} // namespace corevideo
