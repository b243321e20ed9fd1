#include "platform/services/detail/JSONLinesWriter.h"

#include <cerrno>
#include <expected>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/foundation/NSError.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace services::detail {

namespace fs = std::filesystem;

namespace {

foundation::NSError posixError(int code, const fs::path& file, std::string_view doing)
{
    return foundation::NSError::withDescription("NSPOSIXErrorDomain", code,
        "Could not " + std::string(doing) + " " + file.string() + ": " + std::generic_category().message(code) + ".");
}

struct OpenFile {
    int fd;
    off_t size;
};

std::expected<OpenFile, foundation::NSError> openForAppending(const fs::path& file)
{
    // No link is followed and no pipe waited on: the file is ours, in our own folder.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return std::unexpected(posixError(errno, file, "open"));
    struct stat info {};
    int failure = ::fstat(fd, &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EINVAL);
    if (failure != 0) {
        ::close(fd);
        return std::unexpected(posixError(failure, file, "append to"));
    }
    return OpenFile{fd, info.st_size};
}

// One whole line at the end of the file, or none of it. A file that the line would take past
// `rotationSize` is first moved to "<file>.1" (replacing the one before), so the sink never holds
// more than about twice that.
std::expected<void, foundation::NSError> appendLine(const fs::path& file, std::string_view line, std::uintmax_t rotationSize)
{
    if (!foundation::Paths::ensureDirectory(file.parent_path()))
        return std::unexpected(posixError(errno, file.parent_path(), "make the folder"));
    auto opened = openForAppending(file);
    if (!opened)
        return std::unexpected(opened.error());
    if (opened->size > 0 && static_cast<std::uintmax_t>(opened->size) + line.size() > rotationSize) {
        ::close(opened->fd);
        fs::path older = file;
        older += ".1";
        if (::rename(file.c_str(), older.c_str()) != 0)
            return std::unexpected(posixError(errno, file, "move aside"));
        opened = openForAppending(file);
        if (!opened)
            return std::unexpected(opened.error());
    }
    const int fd = opened->fd;
    std::size_t written = 0;
    while (written < line.size()) {
        ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int failure = n < 0 ? errno : ENOSPC;
            // A torn line would spoil the one after it for any reader; take the piece back.
            // Should that fail too, a reader skips the one line it cannot parse.
            if (written > 0) {
                int cut = ::ftruncate(fd, opened->size);
                (void)cut;
            }
            ::close(fd);
            return std::unexpected(posixError(failure, file, "write to"));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return std::unexpected(posixError(errno, file, "close"));
    return {};
}

} // namespace

JSONLinesWriter::JSONLinesWriter(fs::path file, std::string logCategory, std::uintmax_t rotationSize)
    : m_rotationSize(rotationSize)
    , m_file(std::make_shared<const fs::path>(std::move(file)))
    , m_logCategory(std::make_shared<const std::string>(std::move(logCategory)))
    , m_queue(foundation::DispatchQueue::create(*m_logCategory + " writer", foundation::QualityOfService::utility))
{
}

void JSONLinesWriter::append(const nlohmann::ordered_json& object)
{
    std::string line = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    line += '\n';
    m_queue->async([file = m_file, category = m_logCategory, rotationSize = m_rotationSize, line = std::move(line)] {
        if (auto result = appendLine(*file, line, rotationSize); !result)
            foundation::writeLog(foundation::OSLog("", *category), foundation::OSLogType::error, result.error().localizedDescription());
    });
}

} // namespace services::detail
