// CComplexTemp: the temporary file that holds the complex entries of a book
// while its sources are read, in "/tmp/". It has no name (O_TMPFILE; where
// the file system has none, a temporary named "cplx<pid>." and the random
// and check digits (createTemporaryIn), unlinked at once): no file or link already there is written through, and
// nothing is left behind however the run ends, SIGKILL included. remove()
// and the destructor close it.
//
// One line per entry: name, key text, heading, body block, body offset,
// separated by tabs (control characters inside the texts become spaces).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "foundation/CSystemFailure.h"

class CComplexTemp {
public:
    // Longest name, key or heading kept in a line.
    static const int kMaxText = 255;

    CComplexTemp() = default;
    ~CComplexTemp() { remove(); }
    CComplexTemp(const CComplexTemp&) = delete;
    CComplexTemp& operator=(const CComplexTemp&) = delete;

    // Creates the file; false when it cannot be made.
    bool create();
    // Appends one entry; false when the file is not open or a write failed.
    bool add(const char* name, int nameLen, const char* key, int keyLen, const char* heading, int headingLen,
             uint32_t block, uint16_t offset);
    // Ends writing; false when any write failed. The entries can then be
    // read back (load) until remove.
    bool close();
    // Closes the file, which is then gone.
    void remove();

    // Reads every entry back (after close), in the order written. Returns
    // false for a line that is not an entry; entry's texts are valid during
    // the call only.
    struct Entry {
        const char* name;
        int nameLen;
        const char* key;
        int keyLen;
        const char* heading;
        int headingLen;
        uint32_t block;
        uint16_t offset;
    };
    bool load(const std::function<void(const Entry&)>& each) const;

    // The folder the file lies in while it exists; empty when none.
    const std::string& path() const { return m_path; }
    static constexpr const char* kFolder = "/tmp";
    // Why the first failing create, add or close failed (the folder, with a
    // trailing slash when the file could not be made, and the system's
    // reason); none while none did.
    const CSystemFailure& failure() const { return m_failure; }
    bool isOpen() const { return m_file != nullptr; }
    // The file's descriptor while it exists, else -1.
    int descriptor() const { return m_fd; }
    int count() const { return m_count; }

private:
    std::string m_path;
    FILE* m_file = nullptr;  // the writer, until close
    int m_fd = -1;           // the file, until remove
    bool m_failed = false;
    CSystemFailure m_failure;
    int m_count = 0;
};
