#include "platform/corevideo/CVPixelBuffer.h"

#include <cstdlib>
#include <cstring>

namespace corevideo {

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
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(kRowAlignment, size));
    if (!memory)
        return nullptr;
    std::memset(memory, 0, size);
    return std::shared_ptr<CVPixelBuffer>(new CVPixelBuffer(width, height, memory, [](std::uint8_t* p) { std::free(p); }));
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

void CVPixelBuffer::setAttachment(const std::string& key, foundation::PropertyList value)
{
    std::lock_guard lock(m_attachmentMutex);
    m_attachments[key] = std::move(value);
}

std::optional<foundation::PropertyList> CVPixelBuffer::attachment(const std::string& key) const
{
    std::lock_guard lock(m_attachmentMutex);
    if (auto it = m_attachments.find(key); it != m_attachments.end())
        return it->second;
    return std::nullopt;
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
    if (m_derivedState == Derived::made && m_derived.size() == size)
        return nullptr;
    m_derivedState = Derived::making;
    m_derived.resize(size);
    return m_derived.data();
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
