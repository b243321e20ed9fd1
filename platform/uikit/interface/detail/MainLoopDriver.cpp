#include "platform/uikit/interface/detail/MainLoopDriver.h"

#include <atomic>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/RunLoop.h"

namespace uikit::detail {

namespace {

const QEvent::Type kRunPendingEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Lives on the main thread; the driver posts to it from any thread.
class Pump : public QObject {
public:
    std::atomic<bool> posted{false};

    bool event(QEvent* event) override
    {
        if (event->type() != kRunPendingEvent)
            return QObject::event(event);
        // Cleared first, so that a block handed over while these run brings another event.
        posted.store(false);
        foundation::RunLoop::main().runPending();
        return true;
    }
};

class QtDriver : public foundation::RunLoopDriver {
public:
    void wakeUp() override
    {
        std::lock_guard lock(m_mutex);
        if (m_pump && !m_pump->posted.exchange(true))
            QCoreApplication::postEvent(m_pump.get(), new QEvent(kRunPendingEvent));
    }

    // Main thread: after this, no wake-up touches the pump.
    std::unique_ptr<Pump> takePump()
    {
        std::lock_guard lock(m_mutex);
        return std::move(m_pump);
    }

    explicit QtDriver(std::unique_ptr<Pump> pump) : m_pump(std::move(pump)) {}

private:
    std::mutex m_mutex;
    std::unique_ptr<Pump> m_pump;
};

// Never destroyed, like the main run loop that holds the driver too: only uninstall() lets the
// driver go, on the main thread, never the destructors of the process's exit.
std::shared_ptr<QtDriver>& installed()
{
    static foundation::NoDestructor<std::shared_ptr<QtDriver>> driver;
    return *driver;
}

} // namespace

void MainLoopDriver::install()
{
    foundation::DispatchQueue::main()->assertCurrent();
    if (installed())
        return;
    installed() = std::make_shared<QtDriver>(std::make_unique<Pump>());
    foundation::RunLoop::main().setDriver(installed());
}

void MainLoopDriver::uninstall()
{
    foundation::DispatchQueue::main()->assertCurrent();
    if (!installed())
        return;
    foundation::RunLoop::main().setDriver(nullptr);
    auto pump = installed()->takePump();
    installed().reset();
    // Its pending event goes with it (Qt drops the events of a deleted receiver).
}

} // namespace uikit::detail
