/*
 * Runs a multi-camera capture session. Inputs, outputs and connections are changed under the
 * session mutex. Removing an input, adding or removing a connection, and committing the outermost
 * configuration rebuild an immutable Graph of per-device routes, which producers take as a
 * snapshot. Frames come from a pump thread, started when the clock is not manual, that produces
 * for whichever device is due earliest, or from direct pumpVideo/pumpAudio calls. Each device has
 * a SourceState with its counters, per-connection picture pools and any real reader; its mutex
 * serialises production per device. Reader errors are posted only after that mutex is released.
 */
#include "platform/avfoundation/AVCaptureMultiCamSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <pthread.h>

#include "platform/avfoundation/AVAudioSession.h"
#include "platform/avfoundation/AVCapturePreviewReceiver.h"
#include "platform/avfoundation/CaptureTestPattern.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/avfoundation/detail/CaptureLog.h"
#include "platform/avfoundation/detail/MediaReader.h"
#include "platform/coremedia/CMFormatDescription.h"
#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/corevideo/CVPixelBufferPool.h"
#include "platform/foundation/Clock.h"

namespace avfoundation {

namespace {

constexpr const char* kAVFoundationErrorDomain = "AVFoundationErrorDomain";
// Capture-clock times use this timescale, so CMTimeMake(n, kNanosecondScale) is n nanoseconds.
constexpr std::int32_t kNanosecondScale = 1'000'000'000;

std::shared_ptr<AVCaptureDeviceInput> deviceInputOf(const std::shared_ptr<AVCaptureInputPort>& port)
{
    // A null port, an input that is gone, or an input that is not a device input all give null.
    return port ? std::dynamic_pointer_cast<AVCaptureDeviceInput>(port->input()) : nullptr;
}

// The time between two pictures of a camera as its input runs it.
coremedia::CMTime frameDuration(const AVCaptureDeviceInput& input)
{
    // The override wins only if numeric and positive. Otherwise the device's active minimum
    // duration is used, and if that is invalid or zero too, 1/30 s, i.e. 30 frames per second.
    auto override = input.videoMinFrameDurationOverride();
    if (override.isNumeric() && override.value > 0)
        return override;
    auto d = input.device()->activeVideoMinFrameDuration();
    return d.isNumeric() && d.value > 0 ? d : coremedia::CMTimeMake(1, 30);
}

std::int64_t nanos(coremedia::CMTime t)
{
    // Rescales to nanoseconds with the default rounding, e.g. 1/30 s becomes about 33,333,333.
    return coremedia::CMTimeConvertScale(t, kNanosecondScale, coremedia::kCMTimeRoundingMethod_Default).value;
}

float decibels(double amplitude)
{
    // Amplitude to decibels, floored at -160: 0.5 gives about -6.02 and 1 gives 0. Anything at or
    // under 1e-8, silence included, returns -160 directly, so log10 of zero is never taken.
    return amplitude <= 1e-8 ? -160.f : static_cast<float>(std::max(-160.0, 20.0 * std::log10(amplitude)));
}

coremedia::CMTime captureClockNow()
{
    // Reads the same clock pumpStep schedules against, so sample timestamps and the pump's
    // schedule agree.
    return coremedia::CMTimeMake(foundation::Clock::current().monotonicNanos(), kNanosecondScale);
}

// Pictures a data output's pool is filled with when it is made: a recording holds each camera's
// pictures in its movie writers' queues as well, and a pool that grows once a recording has begun
// pays for every new picture's memory (its first writing) on the frame path, just when the movie
// writers start and fall behind the most (bench/record/measure-program: a recording beside another
// busy process lost frames in its first seconds while its pools grew by hundreds of megabytes).
// Seven cover the session's own three and the writers a few pictures behind.
constexpr std::size_t kOutputPoolBuffers = 7;
// Used for connections that feed a preview receiver rather than a data output.
constexpr std::size_t kPreviewPoolBuffers = 3;

std::shared_ptr<corevideo::CVPixelBufferPool> picturePool(int width, int height, std::size_t filled)
{
    auto pool = corevideo::CVPixelBufferPool::create(width, height, 3);
    if (!pool)
        return nullptr;
    // Requests buffers until the pool refuses at this threshold, so `filled` pictures are
    // allocated up front. Keeping each one in `made` until the function returns makes every
    // request take a new buffer instead of reusing the previous one.
    const foundation::Dictionary threshold{{corevideo::kCVPixelBufferPoolAllocationThresholdKey, static_cast<long long>(filled)}};
    std::vector<corevideo::CVPixelBufferRef> made;
    while (auto buffer = pool->createPixelBuffer(threshold))
        made.push_back(std::move(*buffer));
    return pool; // the pictures made go back into it
}

} // namespace

// What the pump reads: the active routes from each device to the outputs it feeds.
struct AVCaptureMultiCamSession::Graph {
    // One route per device; its connections are every published connection fed by that device's
    // input, in session order.
    struct Route {
        std::shared_ptr<AVCaptureDevice> device;
        std::shared_ptr<AVCaptureDeviceInput> input;
        std::vector<std::shared_ptr<AVCaptureConnection>> connections;
    };
    std::vector<Route> video;
    std::vector<Route> audio;

    // Linear search by device pointer. Null means the device has no route, which the producers
    // treat as nothing to do.
    const Route* find(const std::vector<Route>& routes, const AVCaptureDevice* device) const
    {
        for (const auto& r : routes)
            if (r.device.get() == device)
                return &r;
        return nullptr;
    }
};

// The pump's state of one device: frame counter, buffer pools, its real source, its schedule.
struct AVCaptureMultiCamSession::SourceState {
    std::mutex mutex; // one production at a time per device
    // `frames` numbers the pictures a camera produces; `samples` counts audio frames produced and
    // is the base of the tone phase.
    std::uint32_t frames = 0;
    std::uint64_t samples = 0;
    // Keyed by connection pointer; removeConnectionLocked erases a removed connection's entry,
    // dropping its pool.
    std::map<const AVCaptureConnection*, std::shared_ptr<corevideo::CVPixelBufferPool>> pools;
    coremedia::CMFormatDescriptionRef audioFormat;
    std::unique_ptr<detail::VideoReader> videoReader;
    std::unique_ptr<detail::AudioReader> audioReader;
    // The picture a real camera's reader fills, before it is transformed for each connection;
    // remade when the active format's size changes.
    corevideo::CVPixelBufferRef sensor;
    // Set once opening a reader fails, so later frames do not retry and the open error is reported
    // only once.
    bool readerFailed = false;
    bool stopReported = false; // a source that stopped delivering is reported once
    // Zero means unscheduled: pumpStep then makes the source due at the current time, and
    // startRunning resets every source to zero.
    std::int64_t nextDue = 0;  // real-time pump: capture-clock nanoseconds
};

namespace {
// The runtime error of a real source that delivered and then stopped (a camera unplugged, a sound
// server gone); the device log has the reader's own reason.
foundation::NSError sourceStopped(const std::string& device, const std::string& source, const char* what)
{
    return foundation::NSError::withDescription(kAVFoundationErrorDomain, AVErrorDeviceWasDisconnected,
        "\u201c" + device + "\u201d stopped delivering " + what + ": its source \"" + source + "\" cannot be read any more.");
}

// Posts a runtime error once the source's lock is released: observers may call back into the
// session (remove a connection, stop it), which takes that lock.
struct ReportAfterUnlock {
    AVCaptureMultiCamSession& session;
    std::optional<foundation::NSError> error;
    // In the producers this object is declared before the source lock_guard, so it is destroyed
    // after the guard and posts with the source mutex already released.
    ~ReportAfterUnlock()
    {
        if (error)
            session.reportRuntimeError(*error);
    }
};
} // namespace

// The real-time pump's wake-up, shared with its thread so that the thread never waits on a session
// that may be destroyed meanwhile.
struct AVCaptureMultiCamSession::PumpControl {
    // `stop` and `graphChanged` are read and written only under this mutex, so the pump's wait
    // predicate sees them consistently.
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool graphChanged = false;
};

// The constructor is reachable only through create. It returns a shared_ptr so that
// shared_from_this in post and weak_from_this in startRunning work. The graph starts empty, so
// graph() never returns null.
std::shared_ptr<AVCaptureMultiCamSession> AVCaptureMultiCamSession::create()
{
    std::shared_ptr<AVCaptureMultiCamSession> session(new AVCaptureMultiCamSession());
    session->m_graph = std::make_shared<Graph>();
    return session;
}

AVCaptureMultiCamSession::~AVCaptureMultiCamSession()
{
    stopPump();
}

void AVCaptureMultiCamSession::stopPump()
{
    std::shared_ptr<PumpControl> control;
    {
        std::lock_guard lock(m_mutex);
        // Taking the control out under the session mutex means a later stopPump or
        // publishGraphLocked finds null and leaves this control alone.
        control = std::move(m_control);
    }
    if (control) {
        {
            std::lock_guard lock(control->mutex);
            // The flag is set under the control mutex before notifying, so the pump either sees it
            // before it waits or is woken from wait_for.
            control->stop = true;
        }
        control->wake.notify_all();
    }
    // There is no thread when the clock is manual or the pump was already joined.
    if (!m_pump.joinable())
        return;
    // Stopped from the pump's own thread (an observer of a notification it posted): the thread
    // sees the stop flag and ends by itself.
    if (m_pump.get_id() == std::this_thread::get_id())
        m_pump.detach();
    else
        m_pump.join();
}

bool AVCaptureMultiCamSession::isMultiCamSupported()
{
    // Read from the current profile on each call, so installing a new profile changes the answer.
    return DeviceProfile::current()->multiCamSupported;
}

// Configuration

void AVCaptureMultiCamSession::beginConfiguration()
{
    std::lock_guard lock(m_mutex);
    // Calls nest; only the commit that brings the depth back to zero publishes.
    ++m_configurationDepth;
}

void AVCaptureMultiCamSession::commitConfiguration()
{
    std::lock_guard lock(m_mutex);
    if (m_configurationDepth == 0) {
        detail::captureLog(foundation::OSLogType::error, "commitConfiguration without beginConfiguration; ignored.");
        return;
    }
    if (--m_configurationDepth == 0)
        publishGraphLocked();
}

void AVCaptureMultiCamSession::publishGraphLocked()
{
    // While a configuration is open the old graph stays in place; commitConfiguration republishes
    // once the depth returns to zero.
    if (m_configurationDepth > 0)
        return;
    auto graph = std::make_shared<Graph>();
    for (const auto& c : m_connections) {
        // A connection is routed only if it has an output or a preview receiver and at least one
        // port. Only the first port's input decides the route.
        if ((!c->output() && !c->previewReceiver()) || c->inputPorts().empty())
            continue;
        auto input = deviceInputOf(c->inputPorts().front());
        if (!input)
            continue;
        auto& routes = c->mediaType() == AVMediaType::video ? graph->video : graph->audio;
        // Connections from the same device share one route; a camera feeding a data output and a
        // preview gets one route with two connections.
        auto it = std::find_if(routes.begin(), routes.end(), [&](const Graph::Route& r) { return r.device == input->device(); });
        if (it == routes.end()) {
            routes.push_back({input->device(), input, {}});
            it = routes.end() - 1;
        }
        it->connections.push_back(c);
    }
    // A new Graph replaces the old one rather than changing it, so a producer still holding the
    // old pointer keeps a consistent snapshot.
    m_graph = std::move(graph);
    if (auto control = m_control) {
        {
            std::lock_guard pumpLock(control->mutex);
            // Waking the pump makes it reschedule at once instead of sleeping out a wait computed
            // from the old graph.
            control->graphChanged = true;
        }
        control->wake.notify_all();
    }
}

std::shared_ptr<const AVCaptureMultiCamSession::Graph> AVCaptureMultiCamSession::graph() const
{
    std::lock_guard lock(m_mutex);
    return m_graph;
}

std::vector<std::shared_ptr<AVCaptureInput>> AVCaptureMultiCamSession::inputs() const
{
    std::lock_guard lock(m_mutex);
    // The accessors return copies, so callers can iterate without holding the mutex.
    return m_inputs;
}

std::vector<std::shared_ptr<AVCaptureOutput>> AVCaptureMultiCamSession::outputs() const
{
    std::lock_guard lock(m_mutex);
    return m_outputs;
}

std::vector<std::shared_ptr<AVCaptureConnection>> AVCaptureMultiCamSession::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

bool AVCaptureMultiCamSession::canAddInput(const std::shared_ptr<AVCaptureInput>& input) const
{
    if (!input)
        return false;
    std::lock_guard lock(m_mutex);
    // The same input cannot be added twice.
    if (std::find(m_inputs.begin(), m_inputs.end(), input) != m_inputs.end())
        return false;
    auto deviceInput = std::dynamic_pointer_cast<AVCaptureDeviceInput>(input);
    // Inputs that are not device inputs have no device to conflict with.
    if (!deviceInput)
        return true;
    bool isCamera = deviceInput->device()->hasMediaType(AVMediaType::video);
    for (const auto& other : m_inputs) {
        auto o = std::dynamic_pointer_cast<AVCaptureDeviceInput>(other);
        if (!o)
            continue;
        // A device can sit behind only one input of the session.
        if (o->device() == deviceInput->device())
            return false;
        // Two cameras at once need multi-camera support.
        if (isCamera && o->device()->hasMediaType(AVMediaType::video) && !DeviceProfile::current()->multiCamSupported)
            return false;
    }
    return true;
}

void AVCaptureMultiCamSession::addInputWithNoConnections(const std::shared_ptr<AVCaptureInput>& input)
{
    if (!canAddInput(input)) {
        detail::captureLog(foundation::OSLogType::error, "An input that cannot be added to the session was not added.");
        return;
    }
    std::lock_guard lock(m_mutex);
    m_inputs.push_back(input);
}

void AVCaptureMultiCamSession::removeConnectionLocked(const std::shared_ptr<AVCaptureConnection>& connection)
{
    // A connection not in the session is ignored, so a second removal does nothing.
    auto it = std::find(m_connections.begin(), m_connections.end(), connection);
    if (it == m_connections.end())
        return;
    m_connections.erase(it);
    connection->setInSession(false);
    if (auto output = connection->output())
        output->removeConnection(connection);
    // Each source's mutex is taken, so a frame in production never has its pool erased under it.
    // The entry is erased from every source because the connection's device is not looked up here.
    for (auto& [device, source] : m_sources) {
        std::lock_guard sourceLock(source->mutex);
        source->pools.erase(connection.get());
    }
}

void AVCaptureMultiCamSession::removeInput(const std::shared_ptr<AVCaptureInput>& input)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_inputs.begin(), m_inputs.end(), input);
    if (it == m_inputs.end())
        return;
    m_inputs.erase(it);
    // Iterates over a copy because removeConnectionLocked erases from m_connections. Every
    // connection built on one of the input's ports goes with it.
    for (const auto& c : std::vector(m_connections)) {
        bool uses = std::any_of(c->inputPorts().begin(), c->inputPorts().end(),
            [&](const std::shared_ptr<AVCaptureInputPort>& p) { return p->input() == input; });
        if (uses)
            removeConnectionLocked(c);
    }
    publishGraphLocked();
}

bool AVCaptureMultiCamSession::canAddOutput(const std::shared_ptr<AVCaptureOutput>& output) const
{
    if (!output)
        return false;
    std::lock_guard lock(m_mutex);
    // Only duplicates are refused here; media type and ports are checked per connection in
    // canAddConnection.
    return std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end();
}

void AVCaptureMultiCamSession::addOutputWithNoConnections(const std::shared_ptr<AVCaptureOutput>& output)
{
    if (!canAddOutput(output)) {
        detail::captureLog(foundation::OSLogType::error, "An output that cannot be added to the session was not added.");
        return;
    }
    std::lock_guard lock(m_mutex);
    m_outputs.push_back(output);
}

bool AVCaptureMultiCamSession::canAddConnection(const std::shared_ptr<AVCaptureConnection>& connection) const
{
    if (!connection || connection->inputPorts().empty())
        return false;
    auto output = connection->output();
    // A preview connection needs its layer alive and able to take pictures.
    auto layer = output ? nullptr : connection->videoPreviewLayer();
    // Without an output, the connection must be a video connection with a live preview layer and a
    // receiver.
    if (!output && (!layer || !connection->previewReceiver() || connection->mediaType() != AVMediaType::video))
        return false;
    std::lock_guard lock(m_mutex);
    if (std::find(m_connections.begin(), m_connections.end(), connection) != m_connections.end())
        return false;
    // The output must already be in the session, and so must every port's input; a connection from
    // an input not yet added is refused.
    if (output && std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end())
        return false;
    if (output && output->mediaType() != connection->mediaType())
        return false;
    for (const auto& p : connection->inputPorts())
        if (std::find(m_inputs.begin(), m_inputs.end(), p->input()) == m_inputs.end())
            return false;
    // A data output, and a preview layer, takes one connection.
    return std::none_of(m_connections.begin(), m_connections.end(), [&](const std::shared_ptr<AVCaptureConnection>& c) {
        return output ? c->output() == output : c->videoPreviewLayer() == layer;
    });
}

void AVCaptureMultiCamSession::addConnection(const std::shared_ptr<AVCaptureConnection>& connection)
{
    if (!canAddConnection(connection)) {
        detail::captureLog(foundation::OSLogType::error, "A connection that cannot be added to the session was not added.");
        return;
    }
    std::lock_guard lock(m_mutex);
    m_connections.push_back(connection);
    // The connection is marked in-session and registered with its output before the graph is
    // published, all under the mutex.
    connection->setInSession(true);
    if (auto output = connection->output())
        output->addConnection(connection);
    publishGraphLocked();
}

void AVCaptureMultiCamSession::removeConnection(const std::shared_ptr<AVCaptureConnection>& connection)
{
    std::lock_guard lock(m_mutex);
    removeConnectionLocked(connection);
    publishGraphLocked();
}

// Running

void AVCaptureMultiCamSession::post(const char* name, foundation::Notification::UserInfo info)
{
    // The session itself is the sender, which requires that it be owned by a shared_ptr, as create
    // ensures.
    foundation::NotificationCenter::defaultCenter().post(name, shared_from_this(), std::move(info));
}

void AVCaptureMultiCamSession::startRunning()
{
    // Held across the whole start or stop, including the join in stopPump. m_mutex is taken only
    // briefly inside.
    std::lock_guard runLock(m_runMutex);
    if (m_running.load())
        return;
    // A profile may set a start error. It is posted as a runtime error, and the session stays not
    // running with no observers notified.
    if (auto code = DeviceProfile::current()->runtimeErrorOnStart) {
        reportRuntimeError(foundation::NSError::withDescription(kAVFoundationErrorDomain, *code,
            "The capture session could not start (error " + std::to_string(*code) + ")."));
        return;
    }
    // With a manual clock no thread is started, and frames come only from pumpVideo and pumpAudio
    // calls.
    if (!foundation::Clock::current().isManual()) {
        auto control = std::make_shared<PumpControl>();
        {
            std::lock_guard lock(m_mutex);
            m_control = control;
            for (auto& [device, source] : m_sources)
                source->nextDue = 0; // a new schedule from now
        }
        // The thread gets a weak pointer, so it never keeps the session alive, plus its own shared
        // PumpControl.
        m_pump = std::thread(&AVCaptureMultiCamSession::pumpThread, weak_from_this(), control);
    }
    m_running.store(true);
    // Observers and the notification come after the flag is set, so a callback reading isRunning
    // sees true.
    m_runningObservers.notify(true);
    post(AVCaptureSessionDidStartRunningNotification);
}

void AVCaptureMultiCamSession::stopRunning()
{
    std::lock_guard runLock(m_runMutex);
    if (!m_running.load())
        return;
    // When called from a thread other than the pump's, the join means no pump frame is produced
    // after the stop notification.
    stopPump();
    m_running.store(false);
    m_runningObservers.notify(false);
    post(AVCaptureSessionDidStopRunningNotification);
}

NSKeyValueObservation AVCaptureMultiCamSession::observeIsRunning(std::function<void(const bool&)> observer)
{
    return m_runningObservers.observe(std::move(observer));
}

void AVCaptureMultiCamSession::reportRuntimeError(const foundation::NSError& error)
{
    post(AVCaptureSessionRuntimeErrorNotification, {{AVCaptureSessionErrorKey, error}});
}

void AVCaptureMultiCamSession::interrupt(AVCaptureSessionInterruptionReason reason)
{
    // Only posts the notification; the running state and the pump are left as they are.
    post(AVCaptureSessionWasInterruptedNotification,
        {{AVCaptureSessionInterruptionReasonKey, static_cast<std::int64_t>(reason)}});
}

void AVCaptureMultiCamSession::endInterruption()
{
    post(AVCaptureSessionInterruptionEndedNotification);
}

// Costs

namespace {
// Sums width × height × frames per second over the distinct devices of enabled video connections,
// counting each device once however many connections it feeds. For example, one 1920×1080 camera
// at 30 fps gives 62,208,000.
double pixelRate(const std::vector<std::shared_ptr<AVCaptureConnection>>& connections)
{
    double sum = 0;
    std::vector<const AVCaptureDevice*> counted;
    for (const auto& c : connections) {
        if (c->mediaType() != AVMediaType::video || c->inputPorts().empty() || !c->isEnabled())
            continue;
        auto input = deviceInputOf(c->inputPorts().front());
        if (!input || std::find(counted.begin(), counted.end(), input->device().get()) != counted.end())
            continue;
        counted.push_back(input->device().get());
        auto format = input->device()->activeFormat();
        if (!format)
            continue;
        double fps = 1.0 / frameDuration(*input).seconds();
        sum += double(format->dimensions.width) * format->dimensions.height * fps;
    }
    return sum;
}
} // namespace

float AVCaptureMultiCamSession::hardwareCost() const
{
    auto profile = DeviceProfile::current();
    if (profile->cost.hardwareCost)
        return static_cast<float>(*profile->cost.hardwareCost);
    // The profile may pin the cost. Otherwise the cost is the pixel rate divided by the profile's
    // budget, so 1.0 means exactly the budget.
    return static_cast<float>(pixelRate(connections()) / profile->cost.hardwareBudget);
}

float AVCaptureMultiCamSession::systemPressureCost() const
{
    auto profile = DeviceProfile::current();
    if (profile->cost.systemPressureCost)
        return static_cast<float>(*profile->cost.systemPressureCost);
    return static_cast<float>(pixelRate(connections()) / profile->cost.systemPressureBudget);
}

// Pump

std::shared_ptr<AVCaptureMultiCamSession::SourceState> AVCaptureMultiCamSession::sourceFor(
    const std::shared_ptr<AVCaptureDevice>& device)
{
    std::lock_guard lock(m_mutex);
    // operator[] creates an empty slot on first use; the state then stays for the session, keyed
    // by raw device pointer.
    auto& slot = m_sources[device.get()];
    if (!slot)
        slot = std::make_shared<SourceState>();
    return slot;
}

int AVCaptureMultiCamSession::produceVideo(const Graph& graph, const std::shared_ptr<AVCaptureDevice>& camera,
    coremedia::CMTime now)
{
    // No route means no connection uses this camera: nothing is produced and the frame counter
    // does not move.
    const auto* route = graph.find(graph.video, camera.get());
    if (!route)
        return 0;
    auto source = sourceFor(camera);
    // Declared before the lock so that it is destroyed after it; any error set below is posted
    // once the source mutex is free.
    ReportAfterUnlock report{*this, std::nullopt};
    std::lock_guard sourceLock(source->mutex);
    auto format = camera->activeFormat();
    if (!format)
        return 0;
    int w = format->dimensions.width, h = format->dimensions.height;
    const auto* profile = camera->profileCamera();
    bool synthetic = !profile || profile->source.kind == DeviceProfileSource::Kind::synthetic;
    if (!synthetic) {
        // A real reader is opened lazily on the first frame, at the active format's size and the
        // input's current frame rate. A failed open is logged and reported once and is not
        // retried.
        if (!source->videoReader && !source->readerFailed) {
            auto reader = detail::VideoReader::open(profile->source, w, h, 1.0 / frameDuration(*route->input).seconds());
            if (!reader) {
                detail::captureLog(foundation::OSLogType::error, reader.error().localizedDescription());
                source->readerFailed = true;
                report.error = reader.error();
            } else {
                source->videoReader = std::move(*reader);
            }
        }
        if (!source->videoReader)
            return 0;
        // The sensor picture is reused from frame to frame and remade only when the active
        // format's size differs from it.
        if (!source->sensor || source->sensor->width() != w || source->sensor->height() != h)
            source->sensor = corevideo::CVPixelBuffer::create(w, h);
        if (!source->videoReader->readFrame(*source->sensor)) {
            // std::exchange lets only the first failed read report; later failures just return 0.
            if (!std::exchange(source->stopReported, true))
                report.error = sourceStopped(camera->localizedName(), profile->source.path, "pictures");
            return 0;
        }
    }
    // The zoom ramp is advanced once per produced frame, at the frame's timestamp, before the zoom
    // is read for rendering.
    camera->advanceZoomRamp(now.seconds());
    // The counter advances even for frames that no connection takes, so skipped connections still
    // use up a number.
    std::uint32_t frameNumber = source->frames++;
    auto duration = frameDuration(*route->input);
    int delivered = 0;
    for (const auto& c : route->connections) {
        auto output = c->output();
        auto receiver = output ? nullptr : c->previewReceiver();
        // Skipped here: connections with neither output nor receiver, inactive connections, and
        // connections whose first port is disabled.
        if ((!output && !receiver) || !c->isActive() || c->inputPorts().empty() || !c->inputPorts().front()->isEnabled())
            continue;
        PictureTransform t{w, h, c->videoOrientation(), c->isVideoMirrored()};
        auto& pool = source->pools[c.get()];
        // A new pool is made when the transformed size differs from the pool's, e.g. after a
        // format change; the old pool is dropped.
        if (!pool || pool->width() != t.outputWidth() || pool->height() != t.outputHeight())
            pool = picturePool(t.outputWidth(), t.outputHeight(), receiver ? kPreviewPoolBuffers : kOutputPoolBuffers);
        auto buffer = pool->createPixelBuffer();
        // A pool with no buffer to give skips this connection for this frame only.
        if (!buffer)
            continue;
        if (synthetic)
            renderSyntheticFrame(**buffer, t,
                {frameNumber, camera->profileIndex(), camera->videoZoomFactor(),
                    c->activeVideoStabilizationMode() != AVCaptureVideoStabilizationMode::off,
                    camera->torchMode() == AVCaptureTorchMode::on});
        else
            transformPicture(*source->sensor, **buffer, t);
        // Preview pictures go straight to the receiver, without a format description or timing.
        if (receiver) {
            receiver->enqueuePreviewPicture(std::move(*buffer));
            ++delivered;
            continue;
        }
        auto description = coremedia::CMFormatDescription::createForImageBuffer(**buffer);
        if (!description)
            continue;
        // The sample's duration is the input's frame duration and its presentation time is `now`;
        // there is no decode time.
        auto sample = coremedia::CMSampleBuffer::createReadyWithImageBuffer(*buffer, *description,
            {duration, now, coremedia::kCMTimeInvalid});
        if (!sample)
            continue;
        output->deliver(*sample, c);
        ++delivered;
    }
    // Counted even when no connection received the frame.
    m_producedVideo.fetch_add(1);
    return delivered;
}

int AVCaptureMultiCamSession::produceAudio(const Graph& graph, const std::shared_ptr<AVCaptureDevice>& microphone,
    coremedia::CMTime firstSampleTime)
{
    const auto* route = graph.find(graph.audio, microphone.get());
    const auto* mic = microphone->profileMicrophone();
    if (!route || !mic)
        return 0;
    auto source = sourceFor(microphone);
    ReportAfterUnlock report{*this, std::nullopt};
    std::lock_guard sourceLock(source->mutex);
    const int channels = mic->channels;
    const double rate = mic->sampleRate;
    // Made once per source as 16-bit linear PCM at the profile's rate and channel count, then
    // reused.
    if (!source->audioFormat) {
        auto format = coremedia::CMFormatDescription::createAudio(
            coremedia::AudioStreamBasicDescription::linearPCM16(rate, static_cast<std::uint32_t>(channels)));
        if (!format)
            return 0;
        source->audioFormat = *format;
    }

    // The sound comes from whichever microphone the audio session routes; the built-in microphone
    // gives each port its own tone, any other input one tone on every port.
    auto routed = AVAudioSession::sharedInstance().routedInputID();
    const DeviceProfileMicrophone* routedMic = nullptr;
    std::shared_ptr<AVCaptureDevice> routedDevice = routed ? AVCaptureDevice::device(*routed) : nullptr;
    if (routedDevice)
        routedMic = routedDevice->profileMicrophone();

    std::vector<std::int16_t> live;
    // Only a routed pulse source is read live. Otherwise the samples are synthesised tones, or
    // silence when nothing is routed.
    if (routedMic && routedMic->source.kind == DeviceProfileSource::Kind::pulse) {
        if (!source->audioReader && !source->readerFailed) {
            auto reader = detail::AudioReader::open(routedMic->source, rate, channels);
            if (!reader) {
                detail::captureLog(foundation::OSLogType::error, reader.error().localizedDescription());
                source->readerFailed = true;
                report.error = reader.error();
            } else {
                source->audioReader = std::move(*reader);
            }
        }
        if (!source->audioReader)
            return 0;
        if (!source->audioReader->read(live, kAudioBufferFrames)) {
            // The sound ends here (a server that went away); the pictures go on.
            if (!std::exchange(source->stopReported, true))
                report.error = sourceStopped(routedDevice->localizedName(), routedMic->source.path, "sound");
            return 0;
        }
    }

    // The counter advances per buffer even if no connection takes it, so tone phases stay
    // continuous: the second buffer starts at sample kAudioBufferFrames.
    std::uint64_t start = source->samples;
    source->samples += kAudioBufferFrames;
    int delivered = 0;
    for (const auto& c : route->connections) {
        auto output = c->output();
        auto receiver = output ? nullptr : c->previewReceiver();
        if ((!output && !receiver) || !c->isActive() || c->inputPorts().empty() || !c->inputPorts().front()->isEnabled())
            continue;
        const auto& port = c->inputPorts().front();
        // Starts silent; it stays silent when no microphone is routed.
        std::vector<std::int16_t> pcm(static_cast<std::size_t>(kAudioBufferFrames * channels), 0);
        if (!live.empty()) {
            pcm = live;
        } else if (routedMic) {
            // If this microphone is the routed one, each port plays its own profile tone, with the
            // index clamped to the port list. If another microphone is routed, every port plays
            // that microphone's first tone.
            double tone = routedMic == mic || routedDevice == microphone
                ? mic->ports[static_cast<std::size_t>(std::clamp(port->sourceIndex(), 0, int(mic->ports.size()) - 1))].toneHz
                : routedMic->ports.front().toneHz;
            for (int i = 0; i < kAudioBufferFrames; ++i) {
                // The phase is taken from the absolute sample number; a 1000 Hz tone at 48000 Hz
                // advances 2π/48 per sample. The amplitude is a quarter of full scale, about 8192.
                double phase = 2 * std::numbers::pi * tone * static_cast<double>(start + static_cast<std::uint64_t>(i)) / rate;
                auto v = static_cast<std::int16_t>(std::lround(0.25 * 32767 * std::sin(phase)));
                for (int ch = 0; ch < channels; ++ch)
                    pcm[static_cast<std::size_t>(i * channels + ch)] = v;
            }
        }
        // Levels are set only for channels the connection exposes, at most the microphone's count.
        // A quarter-scale sine gives an average of about -15 dB and a peak of about -12 dB.
        for (int ch = 0; ch < channels && ch < static_cast<int>(c->audioChannels().size()); ++ch) {
            double sum = 0, peak = 0;
            for (int i = 0; i < kAudioBufferFrames; ++i) {
                double v = pcm[static_cast<std::size_t>(i * channels + ch)] / 32768.0;
                sum += v * v;
                peak = std::max(peak, std::abs(v));
            }
            c->audioChannels()[static_cast<std::size_t>(ch)]->updateLevels(decibels(std::sqrt(sum / kAudioBufferFrames)), decibels(peak));
        }
        // The interleaved samples are copied as raw bytes in host byte order.
        std::vector<std::uint8_t> bytes(pcm.size() * sizeof(std::int16_t));
        std::memcpy(bytes.data(), pcm.data(), bytes.size());
        auto sample = coremedia::CMSampleBuffer::createAudio(source->audioFormat, kAudioBufferFrames, firstSampleTime, std::move(bytes));
        if (!sample)
            continue;
        output->deliver(*sample, c);
        ++delivered;
    }
    m_producedAudio.fetch_add(1);
    return delivered;
}

int AVCaptureMultiCamSession::pumpVideo(const std::shared_ptr<AVCaptureDevice>& camera)
{
    // Does nothing unless running, and uses the currently published graph and the capture clock's
    // current time.
    if (!m_running.load() || !camera)
        return 0;
    return produceVideo(*graph(), camera, captureClockNow());
}

int AVCaptureMultiCamSession::pumpAudio(const std::shared_ptr<AVCaptureDevice>& microphone)
{
    if (!m_running.load() || !microphone || !microphone->profileMicrophone())
        return 0;
    // The buffer ends now, so it is stamped one buffer length earlier, rounding the profile's
    // sample rate to an integer timescale.
    auto duration = coremedia::CMTimeMake(kAudioBufferFrames,
        static_cast<coremedia::CMTimeScale>(std::lround(microphone->profileMicrophone()->sampleRate)));
    return produceAudio(*graph(), microphone, captureClockNow() - duration);
}

void AVCaptureMultiCamSession::pumpThread(std::weak_ptr<AVCaptureMultiCamSession> weak, std::shared_ptr<PumpControl> control)
{
    // Unnamed, it would carry the name of the queue that started the session, and its time would
    // count as the session queue's.
    pthread_setname_np(pthread_self(), "Capture pump");
    while (true) {
        std::int64_t wait;
        {
            // The session is held only for one step and released before waiting, so a sleeping
            // pump never keeps it alive; a destroyed session ends the thread.
            auto self = weak.lock();
            if (!self)
                return;
            {
                std::lock_guard lock(control->mutex);
                if (control->stop)
                    return;
                // Cleared before the step, so a graph change published during the step still cuts
                // short the wait that follows.
                control->graphChanged = false;
            }
            wait = self->pumpStep();
        }
        // Zero means something was produced; the thread loops at once to see whether more is due.
        if (wait == 0)
            continue;
        std::unique_lock lock(control->mutex);
        // Sleeps until the next due time, or wakes earlier on stop or on a new graph.
        control->wake.wait_for(lock, std::chrono::nanoseconds(wait), [&] { return control->stop || control->graphChanged; });
        if (control->stop)
            return;
    }
}

std::int64_t AVCaptureMultiCamSession::pumpStep()
{
    auto& clock = foundation::Clock::current();
    auto g = graph();
    std::int64_t now = clock.monotonicNanos();
    std::int64_t earliest = INT64_MAX;
    const Graph::Route* next = nullptr;
    bool nextIsVideo = false;
    auto consider = [&](const Graph::Route& r, bool video) {
        auto s = sourceFor(r.device);
        // A source that was never scheduled, or was reset by startRunning, becomes due now.
        if (s->nextDue == 0)
            s->nextDue = now;
        // Strict less-than: ties go to the first route considered, so video routes come before
        // audio.
        if (s->nextDue < earliest) {
            earliest = s->nextDue;
            next = &r;
            nextIsVideo = video;
        }
    };
    for (const auto& r : g->video)
        consider(r, true);
    for (const auto& r : g->audio)
        if (r.device->profileMicrophone())
            consider(r, false);
    if (!next)
        return 1'000'000'000; // nothing to pump: wait for a graph change
    // Nothing is due yet, so the caller sleeps for the difference.
    if (earliest > now)
        return earliest - now;

    auto source = sourceFor(next->device);
    if (nextIsVideo) {
        // Stamped with the instant the picture was due, as a sensor stamps its exposure: a pump
        // that the machine leaves waiting delivers late, but its pictures stay one frame apart
        // instead of showing the wait as a gap in the movie and a burst after it.
        auto duration = nanos(frameDuration(*next->input));
        produceVideo(*g, next->device, coremedia::CMTimeMake(source->nextDue, kNanosecondScale));
        // Advancing from the due time rather than from now keeps frames evenly spaced even when
        // this step ran late.
        source->nextDue += duration;
    } else {
        const auto* mic = next->device->profileMicrophone();
        // The buffer length in nanoseconds; at, say, 480 frames and 48000 Hz this would be
        // 10,000,000.
        auto duration = static_cast<std::int64_t>(std::llround(kAudioBufferFrames * 1e9 / mic->sampleRate));
        // The buffer that ends now began one buffer earlier.
        produceAudio(*g, next->device, coremedia::CMTimeMake(source->nextDue - duration, kNanosecondScale));
        source->nextDue += duration;
    }
    // After a long stall (a suspended machine) start afresh instead of catching up in a burst.
    if (clock.monotonicNanos() - source->nextDue > 1'000'000'000)
        source->nextDue = clock.monotonicNanos();
    // Returning 0 makes the thread loop immediately, so a backlog of due frames is produced
    // without sleeping.
    return 0;
}

} // namespace avfoundation
