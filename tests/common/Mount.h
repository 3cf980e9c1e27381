// A filesystem mounted over a folder for the life of the object: a tmpfs of
// a given size (a disk that fills), or the folder itself bound read-only.
// Mounting needs root; where it is refused, error() says why and the test
// skips with that line.
#pragma once

#include <cstddef>
#include <string>

namespace lftest {

class Mount {
public:
    // A tmpfs of the given size over folder (made when missing).
    Mount(const std::string& folder, size_t bytes);
    // The folder bound over itself, read-only.
    explicit Mount(const std::string& folder);
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    // Why the folder could not be mounted as asked; "" when it was.
    const std::string& error() const { return m_error; }

private:
    std::string m_folder;
    std::string m_error;
    bool m_mounted = false;
};

}  // namespace lftest
