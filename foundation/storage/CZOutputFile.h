// The output file of a compression or expansion: where it goes (the naming
// rules) and how it is written (under a temporary name in the output's folder,
// renamed over the output only when complete, so that a failed run leaves
// nothing behind). The book writer writes every file of a book the same way,
// under its own prefix: the rename replaces a symbolic link at the output's
// name instead of writing through it, and an existing file stays whole until
// its replacement is complete.
#pragma once

#include "foundation/CSystemFailure.h"
#include "foundation/FileHandle.h"

#include <sys/types.h>
#include <cstddef>
#include <string>

class CZOutputFile {
public:
    // Longest input, output folder and output path, in bytes.
    static const size_t kPathLimit = 255;
    // Temporary files are named kTempPrefix (compression) or kBookTempPrefix
    // (the book writer), twelve random lowercase hexadecimal digits, '-' and
    // eight more that check the prefix and the random digits
    // (".packwell-3f9a0c12b4e5-0d1e2f3a"): a form that a name a user gives
    // does not take by chance, so that a clean-up can tell a run's own
    // leftovers from the user's files.
    static const char kTempPrefix[];
    static const char kBookTempPrefix[];

    CZOutputFile() = default;
    ~CZOutputFile() { discard(); }
    CZOutputFile(const CZOutputFile&) = delete;
    CZOutputFile& operator=(const CZOutputFile&) = delete;

    // The output path for input: in outputDir, else beside the input; an
    // SSED input is named HONMON; suffix (when not null) replaces the name's
    // extension. With keepTree the input's path is kept below outputDir: for
    // an input that begins with a drive letter and a colon, all after its
    // first '/'; else its path below treeRoot (the folder it was found
    // under), or, when treeRoot is empty, its whole path. The kept path must
    // not leave outputDir through "..". 0, or a ZCOMP_ERR_* code.
    static int buildName(const std::string& input, const char* outputDir, bool keepTree, const std::string& treeRoot,
                         bool ssed, const char* suffix, std::string* out);
    // Makes the folders of an output built with keepTree. 0, or a ZCOMP_ERR_* code.
    static int makeFolders(const std::string& output);
    // The file lies in a folder named MOVIE (such files are copied).
    static bool inMovieFolder(const std::string& path);

    // The file name (without its folder) is a temporary name of either
    // prefix, its check digits right.
    static bool isTemporaryName(const std::string& name);
    // The file name is prefix with right random and check digits (a
    // temporary that createTemporaryBeside names, prefix "NAME.").
    static bool isTemporaryName(const std::string& name, const char* prefix);
    // A new temporary name with prefix (random digits, right check digits).
    static std::string temporaryName(const char* prefix);
    // Permission bits of a new file as the process would create it
    // (0666 less the file-mode creation mask).
    static mode_t newFileMode();
    // Removes every temporary file that is still being written, in any
    // object. Async-signal-safe: meant for a SIGINT, SIGTERM or SIGHUP handler, so
    // that an interrupted run leaves nothing behind.
    static void removeTemporaries();

    // Creates the temporary file for output with the permission bits mode,
    // named with prefix.
    bool create(const std::string& output, mode_t mode, const char* prefix = kTempPrefix);
    // The final path of the file being written (empty when none).
    const std::string& output() const { return m_output; }
    FILE* file() const { return m_file.get(); }
    // Flushes, syncs, closes and renames over the output, then syncs the
    // output's folder. On failure the temporary file is removed.
    bool commit();
    // Writes size bytes of data as the whole file output (a temporary file
    // with the book writer's prefix, synced and renamed). false on failure,
    // which leaves an existing output as it was; *failure (when not null) then
    // says why (the reason EIO when the system gave none).
    static bool writeWhole(const std::string& output, const void* data, size_t size, CSystemFailure* failure = nullptr);
    // The reason (an errno value) that create or commit failed, or the one
    // noteError was given first by a writer of file(); 0 when none is known.
    // Kept until the next create.
    int error() const { return m_error; }
    void noteError(int error) {
        if (m_error == 0) m_error = error;
    }
    // Closes and removes the temporary file (done by the destructor too).
    void discard();

private:
    FilePtr m_file;
    std::string m_temp;
    int m_slot = -1;  // registry slot of the temporary name, -1 none
    std::string m_output;
    int m_error = 0;
};
