// CSystemFailure: a system call that failed, as the logs report it: the file
// it was about, what was being done to it ("create", "write", ...) and the
// reason the system gave (an errno value; 0 when it gave none).
#pragma once

#include <string>
#include <utility>

class CSystemFailure {
public:
    // No failure.
    CSystemFailure() = default;
    // operation is a literal, kept as it is.
    CSystemFailure(std::string path, int error, const char* operation = "")
        : m_path(std::move(path)), m_error(error), m_operation(operation) {}
    // The failure errno holds now, for path: errno is read before anything
    // else can change it.
    static CSystemFailure fromErrno(const std::string& path, const char* operation);
    // A call known to have failed: a reason of 0 becomes EIO.
    static CSystemFailure known(std::string path, int error, const char* operation = "");

    // True once a failure is held (a path, a reason or both).
    bool failed() const { return m_error != 0 || !m_path.empty(); }
    const std::string& path() const { return m_path; }
    int error() const { return m_error; }
    const char* operation() const { return m_operation; }

    // Takes failure unless one is already held: the first failure is the one
    // reported. Returns true when it was taken.
    bool keepFirst(const CSystemFailure& failure);
    void clear() { *this = CSystemFailure(); }
    // The same failure about path (for a writer that does not know its file).
    CSystemFailure about(std::string path) const { return CSystemFailure(std::move(path), m_error, m_operation); }

    // "path: reason", the reason as the system words it, or "the reason is
    // not known" for 0: the text the failure lines print.
    std::string text() const;

private:
    std::string m_path;
    int m_error = 0;
    const char* m_operation = "";
};
