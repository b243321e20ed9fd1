#pragma once
// A movie file in the private temporary folder (see FileIndexManager), held by whoever records or
// saves it. Holding means owning an open-file-description write lock (fcntl F_OFD_SETLK) over the
// whole file, on a descriptor of this object's own opened with O_CLOEXEC. Such a lock belongs to
// the open file description, not to the process: other descriptors of the file may be opened and
// closed meanwhile (the movie writer's, the photo library's) without letting go, a second holder
// in the same process is refused like one in another process, no program started by this one
// inherits it (the URL opener, say, which would keep the lock after we dropped it), and it ends
// with the object, or with the process at a crash or a kill. It follows the file through renames,
// into the library too.
//
// A recording holds its movie from the moment the file is made until the photo library holds the
// movie and the temporary path is gone, or until the movie is left for the next start (a failed
// writer or save). Its writer writes through the held descriptor, and its save reads through it
// where the name is gone (removed by a cleaner, say), so the movie is not lost with its name; a
// file with no name left ends with its last holder. The leftover recovery never takes a file that
// somebody holds, whatever its age, and holds each file it takes while it saves it, so that two
// starts never save one movie twice.
//
// The object is immutable; it is moved, or shared by shared_ptr along the queues a movie passes
// (the composer's, its writer's, the photo library's), and the last owner lets go.

#include <expected>
#include <filesystem>
#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

namespace verorere {

class TemporaryMovie {
public:
    // Makes the file, empty and exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600), and holds it.
    // EEXIST (NSPOSIXErrorDomain) when the name is taken: by a file, or, in the moment between
    // making the file and locking it, by a recovery that took it.
    static std::expected<TemporaryMovie, foundation::NSError> create(const std::filesystem::path& path);
    // Holds a regular file that already exists; none when somebody holds it, when it is not a
    // regular file of this user, or when it was replaced while being opened.
    static std::optional<TemporaryMovie> claim(const std::filesystem::path& path);
    // Whether somebody holds the file (F_OFD_GETLK): a holder in this process counts, the caller
    // holds no lock through this test. False for a file that cannot be opened.
    static bool isHeld(const std::filesystem::path& path);

    TemporaryMovie(TemporaryMovie&& other) noexcept;
    TemporaryMovie& operator=(TemporaryMovie&& other) noexcept;
    TemporaryMovie(const TemporaryMovie&) = delete;
    TemporaryMovie& operator=(const TemporaryMovie&) = delete;
    ~TemporaryMovie();

    const foundation::URL& url() const { return m_url; }
    const std::filesystem::path& path() const { return m_path; }
    // The descriptor that holds the file (open for writing; for reading too when claimed), open
    // while this object lives: the file itself, whatever has become of its name. A user may write
    // through it or take a duplicate, never close it.
    int descriptor() const { return m_fd; }
    // Removes the file while still holding it, then lets go (a movie that never got a picture):
    // nobody can take the file in between.
    void discard();

private:
    TemporaryMovie(std::filesystem::path path, int fd);
    void release();

    std::filesystem::path m_path;
    foundation::URL m_url;
    int m_fd = -1;
};

} // namespace verorere
