#include "foundation/storage/CZOutputFile.h"

#include "foundation/pathutil.h"
#include "foundation/storage/CZComp.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

const char CZOutputFile::kTempPrefix[] = ".packwell-";
const char CZOutputFile::kBookTempPrefix[] = ".lexforge-";

namespace {

// The temporary files being written, for removeTemporaries: a slot is free
// (0), being filled (1), names a file being made (3) or a file made (2).
// A name is registered before its file is made, and once removeTemporaries
// has begun no file is made: whatever thread takes a signal, no temporary
// exists that it does not know.
const int kTempSlots = 64;
const size_t kTempPathSize = kPathSize + 64;
char g_tempPaths[kTempSlots][kTempPathSize];
std::atomic<int> g_tempState[kTempSlots];
std::atomic<bool> g_removing(false);

// A slot holding path in state 3, or -1 when every slot is taken.
int registerTemp(const std::string& path) {
    if (path.size() >= kTempPathSize) return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        int expected = 0;
        if (!g_tempState[i].compare_exchange_strong(expected, 1)) continue;
        memcpy(g_tempPaths[i], path.c_str(), path.size() + 1);
        g_tempState[i].store(3);
        return i;
    }
    return -1;
}

void releaseTemp(int slot) {
    if (slot >= 0 && slot < kTempSlots) g_tempState[slot].store(0);
}

// The part of input that keepTree keeps below the output folder (see
// buildName); false when input does not lie below treeRoot.
bool keptPath(const std::string& input, const std::string& treeRoot, std::string* rel) {
    if (input.size() >= 2 && isalpha(static_cast<unsigned char>(input[0])) && input[1] == ':') {
        size_t slash = input.find('/');
        *rel = slash == std::string::npos ? input.substr(2) : input.substr(slash + 1);
        return true;
    }
    if (treeRoot.empty()) {
        *rel = input;
        return true;
    }
    if (input.compare(0, treeRoot.size(), treeRoot) != 0) return false;
    if (treeRoot.back() != '/' && (input.size() == treeRoot.size() || input[treeRoot.size()] != '/')) return false;
    *rel = input.substr(treeRoot.size());
    return true;
}

// The parts of a temporary name after its prefix.
const size_t kRandomDigits = 12;
const size_t kCheckDigits = 8;

// The check digits of a temporary name: FNV-1a of the prefix and the random
// digits, under a tag of their own.
std::string checkDigits(const std::string& prefix, const std::string& random) {
    uint32_t h = 2166136261u;
    for (const std::string& part : {std::string("temporary file of a run:"), prefix, random})
        for (unsigned char c : part) {
            h ^= c;
            h *= 16777619u;
        }
    char out[kCheckDigits + 1];
    snprintf(out, sizeof out, "%08x", static_cast<unsigned>(h));
    return out;
}

bool isLowerHex(const std::string& text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

int CZOutputFile::buildName(const std::string& input, const char* outputDir, bool keepTree, const std::string& treeRoot,
                            bool ssed, const char* suffix, std::string* out) {
    std::string path;
    if (outputDir && *outputDir) {
        path = outputDir;
        if (path.back() != '/') path += '/';
        if (keepTree) {
            std::string rel;
            if (!keptPath(input, treeRoot, &rel)) return ZCOMP_ERR_ARGUMENT;
            // The kept path must stay below the output folder.
            std::string clean;
            size_t pos = 0;
            while (pos <= rel.size()) {
                size_t next = rel.find('/', pos);
                if (next == std::string::npos) next = rel.size();
                std::string part = rel.substr(pos, next - pos);
                pos = next + 1;
                if (part.empty() || part == ".") continue;
                if (part == "..") return ZCOMP_ERR_ARGUMENT;
                if (!clean.empty()) clean += '/';
                clean += part;
            }
            if (clean.empty()) return ZCOMP_ERR_ARGUMENT;
            path += clean;
        } else {
            std::string name = pathFileName(input);
            if (name.empty()) return ZCOMP_ERR_ARGUMENT;
            path += name;
        }
    } else {
        path = input;
    }
    // Only "/" separates here: a "\\" kept from the input is part of a name.
    if (ssed) path = path.substr(0, pathFileNameStart(path, PathSeparators::kSlashOnly)) + "HONMON";
    if (suffix) {
        // The suffix takes the place of the extension, even one that is the
        // whole name (".ebz" expands to ".org").
        path.erase(pathExtensionDot(path, PathSeparators::kSlashOnly, true));
        path += suffix;
    }
    if (path.size() > kPathLimit) return ZCOMP_ERR_ARGUMENT;
    *out = path;
    return 0;
}

int CZOutputFile::makeFolders(const std::string& output) {
    std::string dir = pathDirName(output);
    if (!dir.empty() && makeDirectories(dir.c_str()) != 0) return ZCOMP_ERR_OUTPUT;
    return 0;
}

bool CZOutputFile::inMovieFolder(const std::string& path) {
    return strcasecmp(pathFileName(pathDirName(path)).c_str(), "MOVIE") == 0;
}

bool CZOutputFile::isTemporaryName(const std::string& name) {
    return isTemporaryName(name, kTempPrefix) || isTemporaryName(name, kBookTempPrefix);
}

bool CZOutputFile::isTemporaryName(const std::string& name, const char* p) {
    const size_t prefix = strlen(p);
    if (name.size() != prefix + kRandomDigits + 1 + kCheckDigits || name.compare(0, prefix, p) != 0 ||
        name[prefix + kRandomDigits] != '-')
        return false;
    const std::string random = name.substr(prefix, kRandomDigits);
    const std::string check = name.substr(prefix + kRandomDigits + 1);
    return isLowerHex(random) && check == checkDigits(p, random);
}

std::string CZOutputFile::temporaryName(const char* prefix) {
    unsigned char bytes[kRandomDigits / 2];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No random source yet: the time, the process and a count.
        static std::atomic<unsigned> count{0};
        uint64_t seed = static_cast<uint64_t>(time(nullptr)) * 1000003u ^ static_cast<uint64_t>(getpid()) << 20 ^
                        count.fetch_add(1) ^ static_cast<uint64_t>(clock());
        for (unsigned char& b : bytes) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string random;
    for (unsigned char b : bytes) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", b);
        random += hex;
    }
    return std::string(prefix) + random + "-" + checkDigits(prefix, random);
}

mode_t CZOutputFile::newFileMode() {
    // The mask is read, not set and restored: umask() would change it for
    // every thread for a moment.
    mode_t mask = 022;
    if (FILE* f = fopen("/proc/self/status", "r")) {
        char line[128];
        while (fgets(line, sizeof line, f) != nullptr) {
            unsigned value = 0;
            if (sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        fclose(f);
    }
    return 0666 & ~mask;
}

void CZOutputFile::removeTemporaries() {
    // No file is made from here on; one being made is waited for (its open
    // ends in the thread that makes it, never in this one, which blocks the
    // signals while it makes a file).
    g_removing.store(true);
    for (int i = 0; i < kTempSlots; ++i) {
        int state;
        while ((state = g_tempState[i].load()) == 3) sched_yield();
        if (state == 2) unlink(g_tempPaths[i]);
    }
}

bool CZOutputFile::create(const std::string& output, mode_t mode, const char* prefix) {
    discard();
    m_error = 0;
    const std::string folder = pathFolder(output) + "/";
    // SIGINT, SIGTERM and SIGHUP wait until the new file is registered, so
    // that removeTemporaries never misses it.
    sigset_t stopping, before;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopping, &before);
    int fd = -1;
    int made = 0;
    std::string name;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        name = folder + temporaryName(prefix ? prefix : kTempPrefix);
        const int slot = registerTemp(name);
        if (slot < 0) {
            made = name.size() >= kTempPathSize ? ENAMETOOLONG : ENFILE;
            break;
        }
        if (g_removing.load()) {
            releaseTemp(slot);
            made = EINTR;
            break;
        }
        fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        made = errno;
        if (fd >= 0) {
            m_temp = name;
            m_slot = slot;
            g_tempState[slot].store(2);
            break;
        }
        releaseTemp(slot);
        if (made != EEXIST) break;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        m_error = made;
        return false;
    }
    fchmod(fd, mode & 0777);
    m_file.reset(fdopen(fd, "w+b"));
    if (!m_file) {
        m_error = errno;
        ::close(fd);
        discard();
        return false;
    }
    setvbuf(m_file.get(), nullptr, _IOFBF, 1 << 20);
    m_output = output;
    return true;
}

bool CZOutputFile::commit() {
    if (!m_file) return false;
    FILE* f = m_file.release();
    // The first call that fails gives the reason; an earlier write that
    // failed (the stream's error flag) keeps the one its writer noted.
    auto failed = [this](int err) {
        noteError(err != 0 ? err : EIO);
        return false;
    };
    errno = 0;
    bool ok = (fflush(f) == 0 && !ferror(f)) || failed(errno);
    // The data reaches the disk before the new name does, and the name
    // after the rename: a power cut leaves the earlier file or the new one
    // whole, never an empty or torn one under the output's name.
    if (ok) ok = fsync(fileno(f)) == 0 || failed(errno);
    if (fclose(f) != 0 && ok) ok = failed(errno);
    if (ok && rename(m_temp.c_str(), m_output.c_str()) != 0) ok = failed(errno);
    if (ok) {
        m_temp.clear();
        releaseTemp(m_slot);
        m_slot = -1;
    } else {
        discard();
    }
    if (ok) syncFolderOf(m_output);
    return ok;
}

bool CZOutputFile::writeWhole(const std::string& output, const void* data, size_t size, CSystemFailure* failure) {
    CZOutputFile out;
    bool ok = out.create(output, newFileMode(), kBookTempPrefix);
    if (ok && size > 0 && fwrite(data, 1, size, out.file()) != size) {
        out.noteError(errno);
        ok = false;
    }
    if (ok) ok = out.commit();
    if (!ok && failure != nullptr) *failure = CSystemFailure::known(output, out.error(), "write");
    return ok;
}

void CZOutputFile::discard() {
    m_file.reset();
    if (!m_temp.empty()) unlink(m_temp.c_str());
    m_temp.clear();
    releaseTemp(m_slot);
    m_slot = -1;
}
