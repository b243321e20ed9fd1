#pragma once
// Appends JSON objects, one a line, to a file of the state folder: the sink of the analytics
// logger and of the crash reporter. Any thread may append; the writes run in order on the
// writer's own serial queue, so a caller (the tracker's queue, the main thread) never waits on the
// disk. Each line goes out whole: when the disk refuses part of it (full, over quota, over a size
// limit) the file is cut back to where the line began, one error line is logged under the
// writer's category, and the next line is tried afresh. Nothing here stops the program. The file
// is kept to a bounded size: once the next line would take it past the rotation size, it becomes
// "<file>.1" (replacing the one before) and a new file begins.
//
// The folder is made on first write (0700), the file with mode 0600; a link in the file's place is
// refused rather than followed. Texts that are not valid UTF-8 are written with replacement
// characters.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/DispatchQueue.h"

namespace services::detail {

class JSONLinesWriter {
public:
    static constexpr std::uintmax_t kDefaultRotationSize = 8 * 1024 * 1024;

    JSONLinesWriter(std::filesystem::path file, std::string logCategory, std::uintmax_t rotationSize = kDefaultRotationSize);
    JSONLinesWriter(const JSONLinesWriter&) = delete;
    JSONLinesWriter& operator=(const JSONLinesWriter&) = delete;

    // Any thread. The object is written out on the writer's queue, after every earlier append.
    void append(const nlohmann::ordered_json& object);

    const std::filesystem::path& file() const { return *m_file; }
    // The queue the writes run on (tests drain it).
    const std::shared_ptr<foundation::DispatchQueue>& queue() const { return m_queue; }

private:
    const std::uintmax_t m_rotationSize;
    // Shared with the posted writes, which may outlive the writer when someone else keeps the queue.
    const std::shared_ptr<const std::filesystem::path> m_file;
    const std::shared_ptr<const std::string> m_logCategory;
    const std::shared_ptr<foundation::DispatchQueue> m_queue;
};

} // namespace services::detail
