#pragma once
// The multi-camera capture session: the graph of inputs, outputs and the connections between
// them, and the pump that moves pictures and sound through it while it runs.
//
// Configuration: `beginConfiguration`/`commitConfiguration` nest. The lists of inputs, outputs
// and connections change at once; the graph the pump follows is rebuilt when the outermost block
// is committed (or at once outside any block), so a connection added inside a block starts to
// carry at that commit. A removed connection stops carrying at once. Inputs and outputs are added without connections; connections are added one by
// one. Removing an input removes its connections.
//
// Running: `startRunning` and `stopRunning` are synchronous and may be called from any thread
// (usually the session queue). While running, the pump produces, for every active connection, the
// pictures of its camera at the camera's frame rate (the input's override, else the device's
// active minimum frame duration) and the sound of its microphone port in buffers of
// kAudioBufferFrames frames. Everything is stamped by one capture clock: the installed
// foundation::Clock's monotonic reading, in nanoseconds (a picture with the instant it was due, a
// sound buffer with the time of its first sample). A pump that falls behind catches up in a burst
// of pictures stamped one frame apart; more than a second behind, it starts a new schedule.
//
// Pumps: under a manual clock (tests) the session never pumps by itself; tests call `pumpVideo` or
// `pumpAudio`, which deliver on the calling thread at the clock's current reading.
// Otherwise a real-time pump thread per running session paces itself by the capture clock.
//
// Costs (`hardwareCost`, `systemPressureCost`): the sum over the session's active camera
// connections (one per camera) of width × height × frames per second, divided by the profile's
// budgets, unless the profile scripts a value.
//
// Notifications (default centre, object = the session): the runtime error (with the NSError under
// AVCaptureSessionErrorKey), interruption (the reason as std::int64_t under
// AVCaptureSessionInterruptionReasonKey) and its end, and did start / did stop running.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/avfoundation/AVCaptureConnection.h"
#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/AVCaptureInput.h"
#include "platform/avfoundation/AVCaptureOutput.h"
#include "platform/avfoundation/NSKeyValueObservation.h"
#include "platform/coremedia/CMTime.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NotificationCenter.h"

namespace avfoundation {

inline constexpr const char* AVCaptureSessionRuntimeErrorNotification = "AVCaptureSessionRuntimeErrorNotification";
inline constexpr const char* AVCaptureSessionWasInterruptedNotification = "AVCaptureSessionWasInterruptedNotification";
inline constexpr const char* AVCaptureSessionInterruptionEndedNotification = "AVCaptureSessionInterruptionEndedNotification";
inline constexpr const char* AVCaptureSessionDidStartRunningNotification = "AVCaptureSessionDidStartRunningNotification";
inline constexpr const char* AVCaptureSessionDidStopRunningNotification = "AVCaptureSessionDidStopRunningNotification";
inline constexpr const char* AVCaptureSessionErrorKey = "AVCaptureSessionErrorKey";
inline constexpr const char* AVCaptureSessionInterruptionReasonKey = "AVCaptureSessionInterruptionReasonKey";
inline constexpr long AVErrorMediaServicesWereReset = -11819;
// A real source (camera, sound server) that delivered stopped: its pictures or sound end there.
inline constexpr long AVErrorDeviceWasDisconnected = -11808;

enum class AVCaptureSessionInterruptionReason : std::int64_t {
    videoDeviceNotAvailableInBackground = 1,
    audioDeviceInUseByAnotherClient = 2,
    videoDeviceInUseByAnotherClient = 3,
    videoDeviceNotAvailableWithMultipleForegroundApps = 4,
    videoDeviceNotAvailableDueToSystemPressure = 5,
};

inline constexpr int kAudioBufferFrames = 1024;

class AVCaptureMultiCamSession : public std::enable_shared_from_this<AVCaptureMultiCamSession> {
public:
    static std::shared_ptr<AVCaptureMultiCamSession> create();
    ~AVCaptureMultiCamSession();
    AVCaptureMultiCamSession(const AVCaptureMultiCamSession&) = delete;
    AVCaptureMultiCamSession& operator=(const AVCaptureMultiCamSession&) = delete;

    static bool isMultiCamSupported();

    void beginConfiguration();
    void commitConfiguration();

    std::vector<std::shared_ptr<AVCaptureInput>> inputs() const;
    std::vector<std::shared_ptr<AVCaptureOutput>> outputs() const;
    std::vector<std::shared_ptr<AVCaptureConnection>> connections() const;

    bool canAddInput(const std::shared_ptr<AVCaptureInput>& input) const;
    void addInputWithNoConnections(const std::shared_ptr<AVCaptureInput>& input);
    void removeInput(const std::shared_ptr<AVCaptureInput>& input);
    bool canAddOutput(const std::shared_ptr<AVCaptureOutput>& output) const;
    void addOutputWithNoConnections(const std::shared_ptr<AVCaptureOutput>& output);
    // A connection may be added when its ports' inputs and its output are in the session, it is
    // not in yet, and its output is not fed by another connection already.
    bool canAddConnection(const std::shared_ptr<AVCaptureConnection>& connection) const;
    void addConnection(const std::shared_ptr<AVCaptureConnection>& connection);
    void removeConnection(const std::shared_ptr<AVCaptureConnection>& connection);

    void startRunning();
    void stopRunning();
    bool isRunning() const { return m_running.load(); }
    [[nodiscard]] NSKeyValueObservation observeIsRunning(std::function<void(const bool&)> observer);

    float hardwareCost() const;
    float systemPressureCost() const;

    bool usesApplicationAudioSession() const { return m_usesAppAudioSession.load(); }
    void setUsesApplicationAudioSession(bool uses) { m_usesAppAudioSession.store(uses); }
    bool automaticallyConfiguresApplicationAudioSession() const { return m_autoConfiguresAudioSession.load(); }
    void setAutomaticallyConfiguresApplicationAudioSession(bool automatic) { m_autoConfiguresAudioSession.store(automatic); }

    // Manual pump (see the top of the file). Each returns how many buffers it delivered.
    int pumpVideo(const std::shared_ptr<AVCaptureDevice>& camera);
    int pumpAudio(const std::shared_ptr<AVCaptureDevice>& microphone);

    // Platform events, which tests inject.
    void reportRuntimeError(const foundation::NSError& error);
    void interrupt(AVCaptureSessionInterruptionReason reason);
    void endInterruption();

private:
    AVCaptureMultiCamSession() = default;
    struct Graph;
    struct SourceState;
    void publishGraphLocked();
    std::shared_ptr<const Graph> graph() const;
    std::shared_ptr<SourceState> sourceFor(const std::shared_ptr<AVCaptureDevice>& device);
    int produceVideo(const Graph& graph, const std::shared_ptr<AVCaptureDevice>& camera, coremedia::CMTime now);
    int produceAudio(const Graph& graph, const std::shared_ptr<AVCaptureDevice>& microphone, coremedia::CMTime now);
    struct PumpControl;
    static void pumpThread(std::weak_ptr<AVCaptureMultiCamSession> weak, std::shared_ptr<PumpControl> control);
    // One step of the real-time pump: produces what is due, or says how long to wait (nanoseconds).
    std::int64_t pumpStep();
    void stopPump();
    void post(const char* name, foundation::Notification::UserInfo info = {});
    void removeConnectionLocked(const std::shared_ptr<AVCaptureConnection>& connection);

    mutable std::mutex m_mutex; // guards the graph lists, the configuration depth and the sources
    int m_configurationDepth = 0;
    std::vector<std::shared_ptr<AVCaptureInput>> m_inputs;
    std::vector<std::shared_ptr<AVCaptureOutput>> m_outputs;
    std::vector<std::shared_ptr<AVCaptureConnection>> m_connections;
    std::shared_ptr<const Graph> m_graph;
    std::map<const AVCaptureDevice*, std::shared_ptr<SourceState>> m_sources;

    std::mutex m_runMutex; // serialises start and stop
    std::atomic<bool> m_running{false};
    ObservableProperty<bool> m_runningObservers;
    std::atomic<bool> m_usesAppAudioSession{true};
    std::atomic<bool> m_autoConfiguresAudioSession{true};
    std::atomic<std::uint64_t> m_producedVideo{0};
    std::atomic<std::uint64_t> m_producedAudio{0};

    std::shared_ptr<PumpControl> m_control; // the running pump's, shared with its thread
    std::thread m_pump;
};

} // namespace avfoundation
