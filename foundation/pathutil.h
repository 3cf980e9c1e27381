// Path and file helpers: parts of a path, file tests, copying, directory
// creation and the case-insensitive file search.
//
// Paths are at most kPathSize - 1 bytes. The part helpers write a
// zero-terminated result into out, whose capacity is outSize (default
// kPathSize); a result that does not fit is not cut short: out becomes empty
// and the helper returns -1. "/" and "\\" both separate components.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

constexpr size_t kPathSize = 256;

// The path up to, not including, its last separator; empty when it has none
// or only a leading one. Returns the output length.
int pathDirName(const char* path, char* out, size_t outSize = kPathSize);
// The part after the last separator; the whole path when it has none.
int pathFileName(const char* path, char* out, size_t outSize = kPathSize);
// The file name with its last extension (from its last ".") removed; a name
// whose only "." is its first character keeps it (".profile").
int pathStem(const char* path, char* out, size_t outSize = kPathSize);
// The text after the last "." of the file name; empty when the file name has
// no "." or its only "." is its first character. A "." in a directory part
// never counts.
int pathExtension(const char* path, char* out, size_t outSize = kPathSize);
// The same parts as strings (empty when the path is longer than kPathSize - 1).
std::string pathDirName(const std::string& path);
std::string pathFileName(const std::string& path);
std::string pathStem(const std::string& path);
// The folder to open for the entries beside path: its pathDirName, or "/"
// when that is empty and path begins with "/", or "." when it is empty
// otherwise (a bare name, or a path longer than kPathSize - 1).
std::string pathFolder(const std::string& path);
// Flushes the entries of the folder that holds path (a file just renamed
// into it) to the disk, as far as the file system allows.
void syncFolderOf(const std::string& path);
// dir, a "/" unless dir already ends with one, and name. An empty dir gives
// "/" + name: the name in the root.
std::string pathJoin(const std::string& dir, const std::string& name);

// The separators of the part helpers below, which take paths of any length:
// "/" and "\\" as in the helpers above, or "/" alone, for a path of this
// system, where "\\" is a character of a name.
enum class PathSeparators { kSlashOrBackslash, kSlashOnly };
// Offset of the file name: just after the last separator, 0 when none.
size_t pathFileNameStart(const std::string& path, PathSeparators seps);
// pathDirName, pathFileName and pathFolder of a path of any length.
std::string pathDirName(const std::string& path, PathSeparators seps);
std::string pathFileName(const std::string& path, PathSeparators seps);
std::string pathFolder(const std::string& path, PathSeparators seps);
// Offset of the "." that begins the file name's extension (its last "."),
// path.size() when it has none. With leadingDot a name's first character
// may begin one (".ebz" is all extension), else not (".profile" has none,
// as for pathStem).
size_t pathExtensionDot(const std::string& path, PathSeparators seps, bool leadingDot);

// Bytes of the line end at p: 2 for CR LF, 1 for LF or CR alone, else 0.
int lineEndLength(const char* p);

// 1 when the path can be examined with stat, else 0.
int fileExists(const char* path);

// Looks in dir (a trailing "/" is ignored) for an entry whose name equals
// name without regard to ASCII case, passing over names that begin with ".".
// depth 1 (or less) looks only directly in dir; a larger depth also searches
// subdirectories that many levels down, after the entries of dir itself
// (symbolic links to directories are not descended into).
// Returns dir + "/" + the entry's own name in a static buffer that the next
// call overwrites, or null when there is none, dir cannot be opened or the
// result would not fit in kPathSize.
const char* findFile(const char* dir, const char* name, int depth);
// The same with a null-terminated list of names: the first entry, in
// directory order, equal to any name of the list matches. Its own static
// buffer.
const char* findAnyFile(const char* dir, const char* const* names, int depth);

// Copies the bytes of src, a regular file (anything else, such as a FIFO, is
// refused at once), to dst (created or replaced; permissions taken from
// src). The copy is written beside dst under a temporary name and renamed at
// the end, so a failure leaves no partial output and an existing dst intact.
// Returns 0, or -1 with errno saying why.
int copyFile(const char* src, const char* dst);
// Writes size bytes of data as the file path, through a temporary file in
// the same folder that is synced and renamed over path, so that a failure
// leaves the old file whole and no partial one. An existing file keeps its
// mode (a new one gets 0644); a path that is not a regular file is refused.
// Returns 0, or -1.
int writeFileAtomically(const char* path, const char* data, size_t size);
// Every temporary file the programs write is made here or by CZOutputFile,
// and named by one rule (CZOutputFile::temporaryName): a prefix, twelve
// random hexadecimal digits, "-" and eight check digits, so that a clean-up
// (CZOutputFile::isTemporaryName) tells a run's leftovers from a user's
// files.
//
// A new file (mode 0600) in folder named prefix with the random and check
// digits, held under an exclusive flock while its writer lives (so that no
// clean-up takes it). The descriptor (tmp its path), or -1 with errno.
int createTemporaryIn(const std::string& folder, const std::string& prefix, std::string* tmp);
// A new file (mode 0600) beside path to be renamed over it when complete:
// createTemporaryIn with the prefix "NAME." (path's file name; path is split
// at its last "/", a "\\" being part of the name, at any length). The
// temporaries of path that a writer which ended before its rename left (held
// by no one) are removed first, so that a killed writer's leftover goes with
// the next write of the file, and writers of one file at once never take
// each other's.
int createTemporaryBeside(const std::string& path, std::string* tmp);
// Finishes the temporary file out of createTemporaryIn or
// createTemporaryBeside (tmp its path), written completely when ok: gives it
// mode, syncs its data to the disk, puts it at dst and closes it (its lock
// held until it is in place), then syncs dst's folder, so that a power cut
// leaves the earlier file or the new one whole under dst, never an empty or
// torn one. With replace a rename puts it over whatever is at dst; without,
// it is put there only when nothing is (else the call fails with EEXIST).
// A temporary not put in place is removed. Returns 0, or -1 with errno the
// reason of the first call that failed (the write's, when ok came in false).
int commitTemporary(int out, const std::string& tmp, const std::string& dst, mode_t mode, bool ok, bool replace = true);
// The same for the file tmp that another writer wrote and closed (such as
// the database engine): synced, renamed over dst with its mode kept, and
// dst's folder synced; removed when that fails. 0, or -1 with errno.
int commitWrittenFile(const std::string& tmp, const std::string& dst);
// Creates every missing directory of path (like mkdir -p); a trailing
// separator is allowed. Returns 0 when path is then a directory, else -1
// with errno saying why (ENOTDIR when a component exists as a file).
int makeDirectories(const char* path);
// Creates the directory path (its parent must exist) unless it is there.
// 0 when path is then a directory that is not a symbolic link, 1 when it is
// a symbolic link (left as it is, whatever it points to), else -1.
int makeOwnDirectory(const char* path);
