#pragma once
// The crash reporter of the backend services: non-fatal errors, kept as JSON lines in a file of
// the services' state folder, oldest first:
//     {"type":"nonFatal","domain":"NSCocoaErrorDomain","code":4,"description":"The file is gone.","time":1797120000.25}
// "description" is the error's localised description and "time" the wall-clock time of the call
// in seconds since 1970.
//
// Callable from any thread: a call only hands the line to the writer's serial queue, in call order,
// and never waits on the disk. A failed write is logged (category "CrashReporter") and dropped;
// with collection switched off nothing is written.
// The file is kept under 8 MiB: past that, its lines move to "<file>.1" (replacing the older ones).

#include <filesystem>
#include <memory>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"

namespace services {

namespace detail {
class JSONLinesWriter;
}

enum class CrashCollection { enabled, disabled };

class CrashReporter {
public:
    CrashReporter(std::filesystem::path file, CrashCollection collection);
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    void recordError(const foundation::NSError& error);

    bool isCollectionEnabled() const { return m_writer != nullptr; }
    const std::filesystem::path& file() const { return m_file; }
    // The queue the lines are written on, once collection is enabled (tests drain it); else null.
    std::shared_ptr<foundation::DispatchQueue> queue() const;

private:
    const std::filesystem::path m_file;
    const std::unique_ptr<detail::JSONLinesWriter> m_writer;
};

} // namespace services
