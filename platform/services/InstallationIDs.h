#pragma once
// The installation-identifier service of the backend services: one random identifier per
// installation (a UUID in upper-case text), made on the first request and kept in a file of the
// services' state folder (mode 0600), so that every later request, in this process or after a
// restart, gets the same one. When two processes make one at once, the first stored wins and both
// answer it.
//
// A stored file that does not hold an identifier (cut short, garbled, a folder in its place) is set
// aside as "<file>.corrupt-<UTC time>" (foundation::setAsideDamagedFile), with one log line (category "Installations"), and a new identifier is
// made. When the identifier can be neither read nor stored, the completion gets an error and no
// identifier, and the next request tries again.
//
// Requests may come from any thread. They are answered in order on the service's own serial queue,
// where the completion runs; a completion still pending when the service goes is dropped. Shared:
// made by `create`, kept as std::shared_ptr.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"

namespace services {

class InstallationIDs : public std::enable_shared_from_this<InstallationIDs> {
public:
    using Completion = std::function<void(std::optional<std::string> identifier, std::optional<foundation::NSError> error)>;

    static std::shared_ptr<InstallationIDs> create(std::filesystem::path file);

    // Any thread; the completion runs on queue().
    void installationID(Completion completion);

    const std::filesystem::path& file() const { return m_file; }
    const std::shared_ptr<foundation::DispatchQueue>& queue() const { return m_queue; }

private:
    explicit InstallationIDs(std::filesystem::path file);

    // On the queue.
    std::expected<std::string, foundation::NSError> loadOrMake();
    std::expected<std::string, foundation::NSError> store(const std::string& identifier);

    const std::filesystem::path m_file;
    std::optional<std::string> m_identifier; // the queue's
    const std::shared_ptr<foundation::DispatchQueue> m_queue;
};

} // namespace services
