/*
 * Builds URLs from fixed texts, extends query lists, and reads a file URL whole through POSIX
 * calls. dataContentsOf opens the path, rejects folders, reads in 64 KiB chunks until end of file
 * and closes the descriptor on each exit path. Every failure becomes an NSError that readError
 * builds from a code, the path and a reason.
 */
#include "Kykit2/services/URLExtensions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kykit {

namespace {

foundation::NSError readError(long code, const std::string& file, const std::string& reason)
{
    // The reason goes before the final full stop: path "/tmp/a" with " because it is a folder"
    // reads "The file “/tmp/a” couldn’t be opened because it is a folder."
    return foundation::NSError("NSCocoaErrorDomain", code,
        foundation::Dictionary{
            {foundation::NSLocalizedDescriptionKey,
                foundation::PropertyList("The file \u201c" + file + "\u201d couldn\u2019t be opened" + reason + ".")},
            {"NSFilePath", foundation::PropertyList(file)},
        });
}

} // namespace

foundation::URL makeURL(std::string_view text)
{
    auto url = foundation::URL::parse(text);
    if (!url)
        foundation::fatalError("ill-formed URL: " + std::string(text));
    return *url;
}

void appendQueryItem(foundation::URLComponents& components, std::string name, std::optional<std::string> value)
{
    // setQueryItems replaces the whole list, so the list is copied, extended and written back; a
    // name already present is added again, not replaced.
    auto items = components.queryItems().value_or(std::vector<foundation::URLQueryItem>{});
    items.push_back({std::move(name), std::move(value)});
    components.setQueryItems(items);
}

std::expected<foundation::Data, foundation::NSError> dataContentsOf(const foundation::URL& url, ReadingOptions)
{
    if (!url.isFileURL())
        return std::unexpected(readError(262, url.absoluteString(), " because it is not a file URL"));
    const std::string path = url.path();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return std::unexpected(readError(260, path, " because there is no such file"));
        if (error == EACCES || error == EPERM)
            return std::unexpected(readError(257, path, " because you don\u2019t have permission to view it"));
        return std::unexpected(readError(256, path, std::string(": ") + std::strerror(error)));
    }
    foundation::Data bytes;
    struct stat info {};
    // If fstat fails, info stays zeroed: the folder test is false, nothing is reserved, and
    // reading goes ahead.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return std::unexpected(readError(256, path, " because it is a folder"));
    }
    if (info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried, not reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(readError(256, path, std::string(": ") + std::strerror(error)));
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

} // namespace kykit
