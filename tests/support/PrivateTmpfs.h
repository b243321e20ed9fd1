#pragma once
// A tmpfs over a folder, mounted in a mount namespace of the calling thread's own (so no mount
// outlives the test, not even a crashed one, and nothing outside the test sees it), and unmounted
// when it goes. The thread, and the programs it starts from then on, see the folder on a file
// system of its own; threads started before do not. Needs the right to mount (root, or
// CAP_SYS_ADMIN); without it nothing is mounted and `problem` says why not.

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testing_support {

class PrivateTmpfs {
public:
    PrivateTmpfs(const std::filesystem::path& folder, int megabytes) : m_folder(folder)
    {
        if (::unshare(CLONE_NEWNS) != 0) {
            m_problem = std::string("no mount namespace of our own: ") + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_problem = std::string("mounts could not be made private: ") + std::strerror(errno);
            return;
        }
        const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0700";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            m_problem = std::string("tmpfs could not be mounted: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~PrivateTmpfs()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& problem() const { return m_problem; }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
    std::string m_problem;
};

} // namespace testing_support
