#include "foundation/storage/CFolderLock.h"

#include "foundation/CSystemFailure.h"
#include "foundation/pathutil.h"
#include "foundation/storage/CZOutputFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

enum { kShared = 1, kExclusive = 2 };

// Removes the temporary files a run makes in dir itself (symbolic links and
// folders passed over); the number removed.
int removeTemporariesIn(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (CZOutputFile::isTemporaryName(name)) names.push_back(name);
    }
    closedir(d);
    int removed = 0;
    for (const std::string& name : names) {
        const std::string path = pathJoin(dir, name);
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

// The folders above path (a real path), nearest first, "/" last; none for
// "/" itself.
std::vector<std::string> foldersAbove(const std::string& path) {
    std::vector<std::string> above;
    if (path.empty() || path[0] != '/') return above;
    for (std::string at = path; at != "/";) {
        at = pathFolder(at, PathSeparators::kSlashOnly);
        above.push_back(at);
    }
    return above;
}

// path is folder or lies below it (both real paths).
bool isWithin(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

void CFolderLock::addFolder(const std::string& path, bool writes) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return;
    m_folders.push_back({real, writes});
    free(real);
}

bool CFolderLock::acquire(const std::function<void(const std::string&)>& waiting, const std::function<bool()>& stop) {
    release();
    // Each folder with the strongest lock any of the run's folders asks of
    // it: its own kind for a named folder, shared for the folders above.
    std::map<std::string, int> wanted;
    for (const Folder& f : m_folders) {
        for (const std::string& above : foldersAbove(f.path))
            if (wanted[above] < kShared) wanted[above] = kShared;
        int& kind = wanted[f.path];
        if (kind < (f.writes ? kExclusive : kShared)) kind = f.writes ? kExclusive : kShared;
    }
    // Below a folder held exclusively nothing more is needed.
    auto covered = [&wanted](const std::string& path) {
        for (const std::string& above : foldersAbove(path)) {
            auto it = wanted.find(above);
            if (it != wanted.end() && it->second == kExclusive) return true;
        }
        return false;
    };
    bool announced = false;
    m_written.clear();
    m_unlocked.clear();
    for (const auto& w : wanted) {
        if (covered(w.first)) continue;
        // A folder that cannot be opened (no right to read it) is not locked.
        const int fd = open(w.first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        for (;;) {
            if (flock(fd, (w.second == kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
                m_held.push_back(fd);
                // Only a folder really held is cleaned of leftovers.
                if (w.second == kExclusive) m_written.push_back(w.first);
                break;
            }
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                // A file system without locks: the run goes on unlocked
                // there, and a folder it writes into is named.
                if (w.second == kExclusive) m_unlocked.push_back({w.first, errno});
                close(fd);
                break;
            }
            if (!announced && waiting) waiting(w.first);
            announced = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (stop && stop()) {
                close(fd);
                release();
                return false;
            }
        }
    }
    return true;
}

int CFolderLock::removeLeftovers(const std::vector<std::string>& folders) {
    if (m_held.empty()) return 0;
    std::set<std::string> cleaned;
    int removed = 0;
    for (const std::string& folder : folders) {
        char* real = realpath(folder.c_str(), nullptr);
        if (real == nullptr) continue;
        const std::string dir = real;
        free(real);
        if (!cleaned.insert(dir).second) continue;
        for (const std::string& held : m_written)
            if (isWithin(dir, held)) {
                removed += removeTemporariesIn(dir);
                break;
            }
    }
    return removed;
}

std::string CFolderLock::leftoversLine(int removed) {
    return "Removed " + std::to_string(removed) + (removed == 1 ? " temporary file" : " temporary files") +
           " left by an interrupted run";
}

std::string CFolderLock::unlockedLine(const Unlocked& folder) {
    return "can't lock the folder(" + folder.path + "): " + CSystemFailure(folder.path, folder.error, "lock").text() +
           "; a run started beside this one is not kept out, and temporary files a killed run left there are "
           "not removed";
}

bool CFolderLock::covers(const CFolderLock& wanted) const {
    for (const Folder& w : wanted.m_folders) {
        bool found = false;
        for (const Folder& f : m_folders)
            if (f.path == w.path && (f.writes || !w.writes)) found = true;
        if (!found) return false;
    }
    return true;
}

void CFolderLock::release() {
    for (int fd : m_held) close(fd);
    m_held.clear();
    m_written.clear();
}
