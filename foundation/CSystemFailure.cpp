// A failed system call and the text the logs print for it.
#include "foundation/CSystemFailure.h"

#include <cerrno>
#include <cstring>

CSystemFailure CSystemFailure::fromErrno(const std::string& path, const char* operation) {
    // Copied before anything else runs: building the failure copies the path, which can allocate
    // and change errno.
    const int error = errno;
    return CSystemFailure(path, error, operation);
}

CSystemFailure CSystemFailure::known(std::string path, int error, const char* operation) {
    // With an empty path, a reason of 0 would make failed() false, so EIO keeps the failure
    // visible.
    return CSystemFailure(std::move(path), error != 0 ? error : EIO, operation);
}

bool CSystemFailure::keepFirst(const CSystemFailure& failure) {
    if (failed()) return false;
    *this = failure;
    return true;
}

std::string CSystemFailure::text() const {
    return m_path + ": " + (m_error != 0 ? std::strerror(m_error) : "the reason is not known");
}
