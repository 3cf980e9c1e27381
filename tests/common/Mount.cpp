/*
 * Mounts a size-limited tmpfs, or a read-only bind of a folder onto itself, through mount(2).
 * Failures are recorded as text in m_error rather than thrown. The destructor unmounts only when
 * m_mounted is set.
 */
#include "tests/common/Mount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/pathutil.h"

namespace lftest {

Mount::Mount(const std::string& folder, size_t bytes) : m_folder(folder) {
    makeDirectories(folder.c_str());
    const std::string options = "size=" + std::to_string(bytes);
    if (geteuid() != 0)
        m_error = "not run as root";
    else if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        m_error = std::string("mount -t tmpfs: ") + strerror(errno);
    else
        m_mounted = true;
}

Mount::Mount(const std::string& folder) : m_folder(folder) {
    if (geteuid() != 0) {
        m_error = "not run as root";
    } else if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        m_error = std::string("mount --bind: ") + strerror(errno);
    } else {
        m_mounted = true;
        // On Linux a new bind mount ignores MS_RDONLY, so read-only takes a second remount. If
        // that fails, m_mounted stays true so the destructor still removes the bind, while error()
        // reports the failure.
        if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            m_error = std::string("mount -o remount,ro,bind: ") + strerror(errno);
    }
}

Mount::~Mount() {
    // When a plain unmount fails, for example because the folder is busy, a lazy detach lets the
    // mount go once it is no longer in use.
    if (m_mounted && umount(m_folder.c_str()) != 0) umount2(m_folder.c_str(), MNT_DETACH);
}

}  // namespace lftest
