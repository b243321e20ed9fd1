#include "Kykit2/services/FileExtensions.h"

namespace kykit {

bool directoryExists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace kykit
