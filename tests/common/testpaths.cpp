/*
 * Implements the helpers declared for tests: a temporary directory made with mkdtemp and removed
 * recursively, whole-file reads and writes, folder listing and walking, text encodings built
 * either by the project's jclib converters or by iconv, and shell commands run through popen.
 * Several helpers return an empty result rather than an error when a call fails, so a caller
 * cannot tell an empty file or folder from one that could not be read.
 */
#include "tests/common/TestDir.h"

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/codes/jclib.h"
#include "foundation/pathutil.h"

namespace lftest {

namespace {

// lstat keeps symbolic links from being followed, so a link is unlinked and its target is left
// alone. Children go first because rmdir needs an empty folder, and failures are ignored.
void removeTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
                removeTree(pathJoin(path, e->d_name));
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

}  // namespace

// mkdtemp writes into its template, hence the writable copy. If it fails, m_path stays empty,
// path() returns "", and the destructor removes nothing.
TestDir::TestDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = pathJoin(base && *base ? base : "/tmp", "lftest.XXXXXX");
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) m_path = buf.data();
}

TestDir::~TestDir() {
    // LF_KEEP_TEST_DIRS keeps the folder when set to any value, even an empty one.
    if (!m_path.empty() && !getenv("LF_KEEP_TEST_DIRS")) removeTree(m_path);
}

std::string TestDir::file(const std::string& name) const {
    return pathJoin(m_path, name);
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    // readdir returns names in no fixed order, so they are sorted.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, Bytes> readTree(const std::string& dir) {
    std::map<std::string, Bytes> files;
    // An explicit stack of paths relative to dir, with "" standing for dir itself. Keys come out
    // like "a/b.txt", and links and special files are skipped because lstat does not follow them.
    std::vector<std::string> folders = {""};
    while (!folders.empty()) {
        std::string rel = folders.back();
        folders.pop_back();
        for (const std::string& name : listDir(rel.empty() ? dir : pathJoin(dir, rel))) {
            std::string path = rel.empty() ? name : rel + "/" + name;
            struct stat st;
            if (lstat(pathJoin(dir, path).c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode))
                folders.push_back(path);
            else if (S_ISREG(st.st_mode))
                files[path] = readFile(pathJoin(dir, path));
        }
    }
    return files;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // Empty bytes skip fwrite and leave a zero-length file; fclose is checked because buffered
    // data is only written then.
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    return writeFile(path, Bytes(bytes.begin(), bytes.end()));
}

std::string utf16(const std::string& ascii) {
    // Each byte is followed by a zero byte, so "Hi" gives FF FE 48 00 69 00.
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string utf16Text(const std::string& utf8) {
    // One unit per input byte plus one is enough room, since a four-byte UTF-8 sequence needs only
    // two UTF-16 units. Each unit is written low byte first, so U+3042 gives 42 30.
    std::vector<uint16_t> units(utf8.size() + 1);
    const int n = jclib::utf8ToUtf16(utf8.data(), static_cast<int>(utf8.size()), units.data());
    std::string out = "\xFF\xFE";
    out.reserve(2 + 2 * static_cast<size_t>(n < 0 ? 0 : n));
    for (int i = 0; i < n; ++i) {
        out += static_cast<char>(units[static_cast<size_t>(i)] & 0xFF);
        out += static_cast<char>(units[static_cast<size_t>(i)] >> 8);
    }
    return out;
}

std::string utf16TextByIconv(const std::string& utf8, bool bigEndian) {
    iconv_t cd = iconv_open(bigEndian ? "UTF-16BE" : "UTF-16LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    std::string in = utf8;
    // Two output bytes per input byte always fit UTF-16 (1→2, 3→2, 4→4); writing starts at offset
    // 2, leaving room for the mark.
    std::string out(2 * utf8.size() + 2, '\0');
    char* ip = &in[0];
    size_t il = in.size();
    char* op = &out[2];
    size_t ol = out.size() - 2;
    const bool done = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!done) return std::string();
    // ol is the unused room at the end of out, which is cut off here.
    out.resize(out.size() - ol);
    out[0] = bigEndian ? '\xFE' : '\xFF';
    out[1] = bigEndian ? '\xFF' : '\xFE';
    return out;
}

std::string sjisText(const std::string& utf8) {
    std::vector<unsigned char> out(utf8.size() * 2 + 4);
    const int n = utf8ToSjis(utf8.data(), static_cast<int>(utf8.size()), out.data(), out.size());
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n < 0 ? 0 : n));
}

std::u32string wideText(const std::string& utf8) {
    std::vector<uint32_t> w(utf8.size() + 1);
    const int n = utf8ToWide(utf8.data(), static_cast<int>(utf8.size()), w.data());
    return std::u32string(w.begin(), w.begin() + (n < 0 ? 0 : n));
}

std::string utf8Text(const std::u32string& wide) {
    const std::vector<uint32_t> units(wide.begin(), wide.end());
    const int count = static_cast<int>(units.size());
    // The first call, with no output buffer, gives the byte count that sizes out; the second call
    // fills it.
    std::string out(static_cast<size_t>(wideToUtf8(units.data(), count, nullptr)), '\0');
    wideToUtf8(units.data(), count, &out[0]);
    return out;
}

Bytes readFile(const std::string& path) {
    Bytes out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

int runCommand(const std::string& command, std::string* out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    std::string text;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (out) *out = text;
    // Output is read fully before pclose. A command killed by a signal, or a failed pclose, gives
    // -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string binDir() {
    const char* d = getenv("LF_BIN_DIR");
    if (d && *d) return d;
    return std::string(LF_BINARY_DIR) + "/bin";
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // Each quote ends the quoted run, adds an escaped quote and starts a new run, so it's
        // becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string sampleDir() {
    return std::string(LF_SOURCE_DIR) + "/examples/sample";
}

}  // namespace lftest
