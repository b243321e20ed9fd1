#pragma once
// The graphics device. This platform draws in software: the one device is the processor, always
// present, and its textures are plain BGRA rasters in memory, so the image context renders into
// them directly and a view paints them without a copy of its own. Any thread; shared by whoever
// holds it.

#include <memory>
#include <string>

namespace metalkit {

class MTLCommandQueue;

// The pixel formats a texture can have; the views draw in the platform's default, 8-bit BGRA.
enum class MTLPixelFormat { invalid, bgra8Unorm };

class MTLDevice : public std::enable_shared_from_this<MTLDevice> {
public:
    std::string name() const { return "Software renderer"; }
    // A new queue of command buffers for this device.
    std::shared_ptr<MTLCommandQueue> makeCommandQueue();

private:
    friend std::shared_ptr<MTLDevice> MTLCreateSystemDefaultDevice();
    MTLDevice() = default;
};

// The system's device: the same one on every call.
std::shared_ptr<MTLDevice> MTLCreateSystemDefaultDevice();

} // namespace metalkit
