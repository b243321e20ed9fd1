/*
 * Gives the installation one identifier, cached in memory and kept in a file. installationID posts
 * loadOrMake to the service's serial queue. loadOrMake answers the cached value if there is one.
 * Otherwise it reads the file, sets aside a stored file it cannot use, and calls store to write a
 * fresh UUID. store places its file only where none exists, so a concurrent writer's identifier is
 * read back instead. m_identifier is touched only on that queue.
 */
#include "platform/services/InstallationIDs.h"

#include <cerrno>
#include <span>
#include <system_error>

#include "platform/foundation/AsideFile.h"
#include "platform/foundation/FileMoves.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/NoDestructor.h"

namespace services {

namespace fs = std::filesystem;

namespace {

// Room for an identifier, a line end and some stray bytes; a longer file is no identifier.
constexpr std::uintmax_t kMaximumFileSize = 256;
constexpr long kMissingFileCode = 260; // readSettingsFile's code for a file that is not there
constexpr long kNotPermittedCode = 257;

// A function-local static, so it is built once, on the first call, even when first calls race.
const foundation::OSLog& log()
{
    static const foundation::NoDestructor<foundation::OSLog> log("", "Installations");
    return *log;
}

// Turns an errno value into a sentence for a person. For example, ENOENT while making the folder
// /x gives "Could not make the folder /x: No such file or directory.".
foundation::NSError posixError(int code, const fs::path& file, std::string_view doing)
{
    return foundation::NSError::withDescription("NSPOSIXErrorDomain", code,
        "Could not " + std::string(doing) + " " + file.string() + ": " + std::generic_category().message(code) + ".");
}

// Strips only trailing blanks and line ends, so "ID\r\n" becomes "ID". Leading blanks stay. Text
// that is empty or all blanks becomes the empty text.
std::string trimmed(const std::string& text)
{
    auto end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

} // namespace

// The constructor is private, so make_shared cannot reach it. A shared_ptr is required because
// installationID takes weak_from_this.
std::shared_ptr<InstallationIDs> InstallationIDs::create(fs::path file)
{
    return std::shared_ptr<InstallationIDs>(new InstallationIDs(std::move(file)));
}

InstallationIDs::InstallationIDs(fs::path file)
    : m_file(std::move(file))
    , m_queue(foundation::DispatchQueue::create("Installations", foundation::QualityOfService::utility))
{
}

void InstallationIDs::installationID(Completion completion)
{
    m_queue->async([weak = weak_from_this(), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self)
            return;
        auto identifier = self->loadOrMake();
        // The identifier is still loaded or made and cached even when nobody wants the answer.
        if (!completion)
            return;
        if (identifier)
            completion(*identifier, std::nullopt);
        else
            completion(std::nullopt, identifier.error());
    });
}

std::expected<std::string, foundation::NSError> InstallationIDs::loadOrMake()
{
    m_queue->assertCurrent();
    // Once cached, the file is never read again by this object, so a later change to the file goes
    // unseen.
    if (m_identifier)
        return *m_identifier;
    auto stored = foundation::readSettingsFile(m_file, kMaximumFileSize);
    if (stored && foundation::isUUIDString(trimmed(*stored))) {
        m_identifier = trimmed(*stored);
        return *m_identifier;
    }
    // This error is answered as it is: the file is neither set aside nor replaced. m_identifier
    // stays empty, so the next request tries again.
    if (!stored && stored.error().code() == kNotPermittedCode)
        return std::unexpected(stored.error());
    // Reached for a readable file that holds no UUID, or for a read error other than a missing
    // file. A missing file skips straight to making a new identifier.
    if (stored || stored.error().code() != kMissingFileCode) {
        // Garbled, cut short, too large or not a regular file: useless, but kept for a person to see.
        auto aside = foundation::setAsideDamagedFile(m_file);
        // When setting aside fails, nothing new is made. The error code is taken from errno.
        if (!aside)
            return std::unexpected(foundation::NSError::withDescription("NSPOSIXErrorDomain", errno,
                "Could not set aside " + m_file.string() + ": " + aside.error() + "."));
        std::string why = stored ? "does not hold an identifier" : stored.error().localizedDescription();
        foundation::writeLog(log(), foundation::OSLogType::error,
            "The stored installation identifier is unusable (" + why + "); set aside as " + aside->filename().string()
                + ", making a new one.");
    }
    // A failed store leaves the cache empty, so the next request starts over.
    auto made = store(foundation::newUUIDString());
    if (made)
        m_identifier = *made;
    return made;
}

// Writes the identifier aside and places it only where no file is: of two processes making one at
// once the first to place wins, and the other reads its identifier.
std::expected<std::string, foundation::NSError> InstallationIDs::store(const std::string& identifier)
{
    if (!foundation::Paths::ensureDirectory(m_file.parent_path()))
        return std::unexpected(posixError(errno, m_file.parent_path(), "make the folder"));
    auto file = foundation::AsideFile::create(m_file.parent_path(), m_file.filename().string() + ".new-");
    if (!file)
        return std::unexpected(posixError(file.error(), m_file.parent_path(), "create a file in"));
    const std::string text = identifier + "\n";
    auto written = file->write(std::as_bytes(std::span(text)));
    // A failed write skips placing, and its error code flows on as placed's error.
    auto placed = written ? file->place(m_file.filename().string(), foundation::Placement::ifAbsent)
                          : std::unexpected(written.error());
    if (placed)
        return identifier;
    if (placed.error() != EEXIST)
        return std::unexpected(posixError(placed.error(), m_file, "store the installation identifier in"));
    // EEXIST means another writer placed first. Its identifier is answered only if it reads as a
    // UUID; otherwise the EEXIST error is.
    auto theirs = foundation::readSettingsFile(m_file, kMaximumFileSize);
    if (theirs && foundation::isUUIDString(trimmed(*theirs)))
        return trimmed(*theirs);
    return std::unexpected(posixError(EEXIST, m_file, "store the installation identifier in"));
}

} // namespace services
