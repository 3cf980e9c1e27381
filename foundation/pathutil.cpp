// Path and file helpers.
#include "foundation/pathutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/storage/CZOutputFile.h"

namespace {

inline bool isSeparator(char c, PathSeparators seps = PathSeparators::kSlashOrBackslash) {
    return c == '/' || (c == '\\' && seps == PathSeparators::kSlashOrBackslash);
}

// Copies n bytes of src into out as a zero-terminated string when it fits.
int putPart(const char* src, size_t n, char* out, size_t outSize) {
    if (!out || outSize == 0) return -1;
    if (n >= outSize) {
        out[0] = 0;
        return -1;
    }
    if (n) std::memmove(out, src, n);
    out[n] = 0;
    return static_cast<int>(n);
}

// Offset of the file-name part: after the last separator.
size_t fileNameStart(const char* path, size_t len, PathSeparators seps = PathSeparators::kSlashOrBackslash) {
    size_t start = 0;
    for (size_t i = 0; i < len; ++i)
        if (isSeparator(path[i], seps)) start = i + 1;
    return start;
}

// Length of the directory part of a path whose file name begins at start:
// up to the last separator, none when that is the first character.
size_t dirNameLength(size_t start) {
    return start > 1 ? start - 1 : 0;
}

// Offset of the extension's "." inside name[0..len), or len when there is
// none; the first character counts only with leadingDot.
size_t extensionDot(const char* name, size_t len, bool leadingDot = false) {
    for (size_t i = len; i > (leadingDot ? 0u : 1u); --i)
        if (name[i - 1] == '.') return i - 1;
    return len;
}

// pathFolder's rule, given the path's directory part dir.
std::string folderFrom(const std::string& dir, const std::string& path) {
    if (!dir.empty()) return dir;
    return !path.empty() && path[0] == '/' ? "/" : ".";
}

bool equalsNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// Closes a DIR* on every way out.
class DirHandle {
public:
    explicit DirHandle(const char* path) : m_dir(opendir(path)) {}
    ~DirHandle() {
        if (m_dir) closedir(m_dir);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
};

// Deepest recursion of the search, whatever depth a caller passes.
constexpr int kMaxDepth = 32;

// Searches dir (no trailing "/") for one of names; fills result on a match.
bool searchDir(const std::string& dir, const char* const* names, int depth, std::string& result) {
    std::string subdirs;  // kept as a list of names to visit after this level
    std::string found;
    {
        DirHandle d(dir.empty() ? "/" : dir.c_str());
        if (!d.get()) return false;
        while (struct dirent* e = readdir(d.get())) {
            if (e->d_name[0] == '.') continue;
            for (const char* const* n = names; *n; ++n) {
                if (equalsNoCase(e->d_name, *n)) {
                    std::string full = dir + "/" + e->d_name;
                    if (full.size() < kPathSize) {
                        result = full;
                        return true;
                    }
                }
            }
            if (depth > 1) {
                subdirs += e->d_name;
                subdirs += '\0';
            }
        }
    }
    for (size_t pos = 0; pos < subdirs.size();) {
        std::string name(subdirs.c_str() + pos);
        pos += name.size() + 1;
        std::string sub = dir + "/" + name;
        struct stat st;
        // lstat: a link to a directory is matched by name but never descended
        // into, so link loops cannot make the search run away.
        if (sub.size() >= kPathSize || lstat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (searchDir(sub, names, depth - 1, result)) return true;
    }
    return false;
}

const char* findInto(char* buffer, const char* dir, const char* const* names, int depth) {
    buffer[0] = 0;
    if (!dir || !names) return nullptr;
    std::string d(dir);
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (d == "/") d.clear();
    if (depth < 1) depth = 1;
    if (depth > kMaxDepth) depth = kMaxDepth;
    std::string result;
    if (!searchDir(d, names, depth, result)) return nullptr;
    std::memcpy(buffer, result.c_str(), result.size() + 1);
    return buffer;
}

char findFileBuffer[kPathSize];
char findAnyFileBuffer[kPathSize];

}  // namespace

int pathDirName(const char* path, char* out, size_t outSize) {
    size_t len = path ? std::strlen(path) : 0;
    size_t start = fileNameStart(path ? path : "", len);
    return putPart(path, dirNameLength(start), out, outSize);
}

int pathFileName(const char* path, char* out, size_t outSize) {
    size_t len = path ? std::strlen(path) : 0;
    size_t start = fileNameStart(path ? path : "", len);
    return putPart(path ? path + start : "", len - start, out, outSize);
}

int pathStem(const char* path, char* out, size_t outSize) {
    size_t len = path ? std::strlen(path) : 0;
    size_t start = fileNameStart(path ? path : "", len);
    const char* name = path ? path + start : "";
    return putPart(name, extensionDot(name, len - start), out, outSize);
}

std::string pathDirName(const std::string& path) {
    char buf[kPathSize];
    return pathDirName(path.c_str(), buf, sizeof buf) < 0 ? std::string() : std::string(buf);
}

std::string pathFileName(const std::string& path) {
    char buf[kPathSize];
    return pathFileName(path.c_str(), buf, sizeof buf) < 0 ? std::string() : std::string(buf);
}

std::string pathStem(const std::string& path) {
    char buf[kPathSize];
    return pathStem(path.c_str(), buf, sizeof buf) < 0 ? std::string() : std::string(buf);
}

std::string pathFolder(const std::string& path) {
    return folderFrom(pathDirName(path), path);
}

size_t pathFileNameStart(const std::string& path, PathSeparators seps) {
    return fileNameStart(path.data(), path.size(), seps);
}

std::string pathDirName(const std::string& path, PathSeparators seps) {
    return path.substr(0, dirNameLength(pathFileNameStart(path, seps)));
}

std::string pathFileName(const std::string& path, PathSeparators seps) {
    return path.substr(pathFileNameStart(path, seps));
}

std::string pathFolder(const std::string& path, PathSeparators seps) {
    return folderFrom(pathDirName(path, seps), path);
}

size_t pathExtensionDot(const std::string& path, PathSeparators seps, bool leadingDot) {
    const size_t start = pathFileNameStart(path, seps);
    return start + extensionDot(path.data() + start, path.size() - start, leadingDot);
}

void syncFolderOf(const std::string& path) {
    const int fd = open(pathFolder(path, PathSeparators::kSlashOnly).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

std::string pathJoin(const std::string& dir, const std::string& name) {
    return dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + name;
}

int pathExtension(const char* path, char* out, size_t outSize) {
    size_t len = path ? std::strlen(path) : 0;
    size_t start = fileNameStart(path ? path : "", len);
    const char* name = path ? path + start : "";
    size_t nameLen = len - start;
    size_t dot = extensionDot(name, nameLen);
    if (dot == nameLen) return putPart("", 0, out, outSize);
    return putPart(name + dot + 1, nameLen - dot - 1, out, outSize);
}

int lineEndLength(const char* p) {
    if (!p) return 0;
    if (p[0] == '\r') return p[1] == '\n' ? 2 : 1;
    return p[0] == '\n' ? 1 : 0;
}

int fileExists(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 ? 1 : 0;
}

const char* findFile(const char* dir, const char* name, int depth) {
    const char* names[2] = {name, nullptr};
    return name ? findInto(findFileBuffer, dir, names, depth) : nullptr;
}

const char* findAnyFile(const char* dir, const char* const* names, int depth) {
    return findInto(findAnyFileBuffer, dir, names, depth);
}

namespace {

bool writeAllTo(int fd, const char* data, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t w = write(fd, data + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = EIO;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// Puts the file tmp at dst unless something stands there: by a hard link,
// which never replaces what appeared at the name meanwhile, or on a file
// system without hard links by a rename while the name is free. false with
// errno (EEXIST: the name was taken).
bool placeWithoutReplacing(const std::string& tmp, const std::string& dst) {
    if (link(tmp.c_str(), dst.c_str()) == 0) return true;
    const int err = errno;
    struct stat st;
    if (err != EEXIST && lstat(dst.c_str(), &st) != 0 && rename(tmp.c_str(), dst.c_str()) == 0) return true;
    errno = err;
    return false;
}

// Removes the temporaries named prefix + the checked digits in folder that
// no writer holds (left by one that ended before its rename).
void removeLeftTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return;
    while (const dirent* e = readdir(d)) {
        if (!CZOutputFile::isTemporaryName(e->d_name, prefix.c_str())) continue;
        const std::string path = pathJoin(folder, e->d_name);
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
        close(fd);
    }
    closedir(d);
}

}  // namespace

int commitTemporary(int out, const std::string& tmp, const std::string& dst, mode_t mode, bool ok, bool replace) {
    int err = ok ? 0 : errno;
    auto failed = [&err]() {
        if (err == 0) err = errno;
        return false;
    };
    if (ok && fchmod(out, mode) != 0) ok = failed();
    if (ok && fsync(out) != 0) ok = failed();
    if (ok && replace && rename(tmp.c_str(), dst.c_str()) != 0) ok = failed();
    if (ok && !replace && !placeWithoutReplacing(tmp, dst)) ok = failed();
    // A linked temporary goes as well: its data stays under dst.
    if (!ok || !replace) unlink(tmp.c_str());
    if (close(out) != 0 && ok) ok = failed();
    if (ok) {
        // The new name, too, survives a power cut.
        syncFolderOf(dst);
        return 0;
    }
    errno = err != 0 ? err : EIO;
    return -1;
}

int commitWrittenFile(const std::string& tmp, const std::string& dst) {
    const int fd = open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    const bool ok = fstat(fd, &st) == 0;
    return commitTemporary(fd, tmp, dst, ok ? st.st_mode & 07777 : 0, ok);
}

int copyFile(const char* src, const char* dst) {
    if (!src || !dst || !*src || !*dst) return -1;
    // Opened without waiting, so that a FIFO (which would wait for a writer)
    // is refused at once like anything else that is not a regular file.
    int in = open(src, O_RDONLY | O_NONBLOCK);
    if (in < 0) return -1;
    struct stat st;
    const bool statted = fstat(in, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        const int err = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(in);
        errno = err;
        return -1;
    }
    int flags = fcntl(in, F_GETFL);
    if (flags < 0 || fcntl(in, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(in);
        return -1;
    }
    std::string tmp;
    int out = createTemporaryBeside(dst, &tmp);
    if (out < 0) {
        const int err = errno;
        close(in);
        errno = err;
        return -1;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0 || !(ok = writeAllTo(out, buf, static_cast<size_t>(n)))) break;
    }
    const int err = errno;
    close(in);
    errno = err;
    return commitTemporary(out, tmp, dst, st.st_mode & 0777, ok);
}

int writeFileAtomically(const char* path, const char* data, size_t size) {
    if (!path || !*path || (!data && size > 0)) return -1;
    mode_t mode = 0644;
    struct stat st;
    if (stat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode)) return -1;
        mode = st.st_mode & 07777;
    }
    std::string tmp;
    int out = createTemporaryBeside(path, &tmp);
    if (out < 0) return -1;
    return commitTemporary(out, tmp, path, mode, writeAllTo(out, data, size));
}

int createTemporaryIn(const std::string& folder, const std::string& prefix, std::string* tmp) {
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = pathJoin(folder, CZOutputFile::temporaryName(prefix.c_str()));
        const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        // Locked at once; one that another writer's clean-up took for a
        // leftover in that moment is given up for a new name. Where the
        // file system takes no locks, no clean-up can take it either.
        struct stat held, named;
        if (flock(fd, LOCK_EX) != 0 && errno == EINTR) flock(fd, LOCK_EX);
        if (fstat(fd, &held) == 0 && stat(name.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            *tmp = name;
            return fd;
        }
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

int createTemporaryBeside(const std::string& path, std::string* tmp) {
    // The folder the system opens for path: split at "/" alone, at any length.
    const std::string folder = pathFolder(path, PathSeparators::kSlashOnly);
    const std::string prefix = pathFileName(path, PathSeparators::kSlashOnly) + ".";
    removeLeftTemporaries(folder, prefix);
    return createTemporaryIn(folder, prefix, tmp);
}

int makeDirectories(const char* path) {
    if (!path || !*path) return -1;
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        std::string part = p.substr(0, i);
        struct stat st;
        if (stat(part.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            errno = ENOTDIR;
            return -1;
        }
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    }
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) return 0;
    errno = ENOTDIR;
    return -1;
}

int makeOwnDirectory(const char* path) {
    if (!path || !*path) return -1;
    // A trailing "/" would make lstat follow a link.
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) {
        if (errno != ENOENT || (mkdir(p.c_str(), 0777) != 0 && errno != EEXIST)) return -1;
        if (lstat(p.c_str(), &st) != 0) return -1;
    }
    if (S_ISLNK(st.st_mode)) return 1;
    return S_ISDIR(st.st_mode) ? 0 : -1;
}
