#pragma once
// The saving choices the frame path reads while it works: which outputs a recording or a photo
// saves, and whether the saved composite keeps the front camera mirrored as the preview shows it.
// Every recorded frame and every photo needs them, so they are held here in lock-free atomics: the
// Composer queue reads them without ever touching the preferences, whose writes wait for the disk.
//
// The App keeps its snapshot current from the preferences' publishers (each value after every
// write of its entry, on the writer's thread); a snapshot nobody publishes into keeps what it was
// made with and what its setters give it (tests make their own). A read gives the whole old or the
// whole new value of each choice; two choices changed together may be seen one before the other.
// Shared: the App and every Composer that reads it hold it by std::shared_ptr.

#include <atomic>
#include <cstdint>
#include <vector>

#include "Bivista_Pro/engine/MediaOutput.h"

namespace bivista {

class SavingSettings {
public:
    // Saves the composite alone and mirrors the front camera in it, as the application starts.
    SavingSettings() = default;
    SavingSettings(const SavingSettings&) = delete;
    SavingSettings& operator=(const SavingSettings&) = delete;

    // composite, back, front: the ones switched on, in that order.
    std::vector<MediaOutput> enabledOutputs() const;
    bool isEnabled(MediaOutput output) const { return (m_enabled.load(std::memory_order_acquire) & bit(output)) != 0; }
    void setEnabledOutputs(const std::vector<MediaOutput>& outputs);
    void enable(MediaOutput output) { m_enabled.fetch_or(bit(output), std::memory_order_acq_rel); }
    void disable(MediaOutput output) { m_enabled.fetch_and(static_cast<std::uint8_t>(~bit(output)), std::memory_order_acq_rel); }

    bool mirrorFrontCameraInCompositeSaved() const { return m_mirrorFrontCameraInCompositeSaved.load(std::memory_order_acquire); }
    void setMirrorFrontCameraInCompositeSaved(bool on) { m_mirrorFrontCameraInCompositeSaved.store(on, std::memory_order_release); }

private:
    static constexpr std::uint8_t bit(MediaOutput output) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(output)); }

    std::atomic<std::uint8_t> m_enabled{bit(MediaOutput::composite)};
    std::atomic<bool> m_mirrorFrontCameraInCompositeSaved{true};
    static_assert(std::atomic<std::uint8_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
};

} // namespace bivista
