/*
 * Directory checks that turn any file-system error into false; the URL form looks only at file
 * URLs.
 */
#include "Kykit2/services/FileExtensions.h"

namespace kykit {

bool directoryExists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool directoryExists(const foundation::URL& url)
{
    return url.isFileURL() && directoryExists(std::filesystem::path(url.path()));
}

} // namespace kykit
