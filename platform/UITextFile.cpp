#include "platform/UITextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/CSystemFailure.h"
#include "foundation/pathutil.h"

namespace {

// Closes a file descriptor on every return.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) close(fd);
    }
};

// Always returns false, so callers can return its result directly.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// "can't <operation> <path>: <the system's reason>".
bool failErrno(std::string* error, const char* operation, const std::string& path) {
    const CSystemFailure failure = CSystemFailure::fromErrno(path, operation);
    return fail(error, std::string("can't ") + operation + " " + failure.text());
}

// A path that the C calls would cut short at an embedded zero names another file.
bool badPath(const std::string& path, std::string* error) {
    // Returns true when the path is rejected. Negating fail's false result gives that true while
    // still filling in the error text.
    if (path.empty()) return !fail(error, "no file name given");
    if (path.find('\0') != std::string::npos) return !fail(error, "the file name holds a zero byte");
    return false;
}

}  // namespace

bool UIWriteTextFileAtomically(const std::string& path, const std::string& text, std::string* error) {
    if (badPath(path, error)) return false;
    struct stat st;
    // Refuses an existing folder, FIFO or device, because an atomic replace would swap it for a
    // plain file. A path that does not exist goes on to be created.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(error, "can't write " + path + ": not a regular file");
    if (writeFileAtomically(path.c_str(), text.data(), text.size()) != 0) return failErrno(error, "write", path);
    return true;
}

bool UIReadFileBytes(const std::string& path, std::string* bytes, std::string* error) {
    bytes->clear();
    if (badPath(path, error)) return false;
    // O_NONBLOCK keeps the open of a FIFO from blocking before fstat can reject it. FdCloser
    // closes the descriptor on every return below.
    FdCloser in{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0) return failErrno(error, "open", path);
    struct stat st;
    if (fstat(in.fd, &st) != 0) return failErrno(error, "read", path);
    if (!S_ISREG(st.st_mode)) return fail(error, "can't read " + path + ": not a regular file");
    // Rejects an oversized file before reading anything.
    if (static_cast<unsigned long long>(st.st_size) > kUITextFileMaxBytes)
        return fail(error, "can't read " + path + ": larger than " + std::to_string(kUITextFileMaxBytes) + " bytes");
    bytes->reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved so that clearing the buffer cannot change the reason that gets
            // reported.
            int saved = errno;
            bytes->clear();
            errno = saved;
            return failErrno(error, "read", path);
        }
        if (n == 0) break;
        // The file may have grown since fstat.
        if (bytes->size() + static_cast<size_t>(n) > kUITextFileMaxBytes) {
            bytes->clear();
            return fail(error,
                        "can't read " + path + ": larger than " + std::to_string(kUITextFileMaxBytes) + " bytes");
        }
        bytes->append(buffer, static_cast<size_t>(n));
    }
    return true;
}

bool UIReadTextFile(const std::string& path, UICharDecoder decoder, std::string* text, std::string* error) {
    // On any failure, text is left empty; an empty file succeeds with empty text.
    text->clear();
    std::string bytes;
    if (!UIReadFileBytes(path, &bytes, error)) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    text->reserve(left);
    while (left > 0) {
        // The decoder appends the characters it decodes and returns how many bytes it used. A
        // return of 0, or of more than is left, means no character could be decoded there.
        size_t used = decoder(p, left, text);
        if (used == 0 || used > left) {
            // For example, with a 10-byte file and 3 bytes left, the byte reported is 7.
            size_t offset = bytes.size() - left;
            text->clear();
            return fail(error, "can't decode " + path + ": no valid character at byte " + std::to_string(offset));
        }
        p += used;
        left -= used;
    }
    return true;
}
