// Path parts, file search, copying and directory creation.
#include "foundation/pathutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cstring>
#include <string>

#include "tests/common/FifoOpen.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::TestDir;

// True only when stat succeeds and the mode is a directory; stat follows symbolic links, so a link
// to a directory also counts.
bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names in a directory (dot entries excluded).
int entryCount(const std::string& dir) {
    // A directory that cannot be opened counts as 0, the same as an empty one. The checks on "q"
    // and "adir" below rely on that reading.
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

// Each case lists its expected parts in the same order as helpers. Every helper must return the
// length of what it wrote. A leading dot belongs to the stem, so ".profile" has no extension.
// "..x" splits at its last dot, giving stem "." and extension "x". A bare "/HONMON" has an empty
// dir part, while "//x" keeps "/" as its dir.
TEST(PathParts, Table) {
    // The four part helpers, in the order of each case's parts.
    int (*const helpers[])(const char*, char*, size_t) = {pathDirName, pathFileName, pathStem, pathExtension};
    const char* const helperNames[] = {"dir", "name", "stem", "extension"};
    const struct {
        const char* path;
        const char* parts[4];
    } cases[] = {
        {"/book/HONMON.ebz", {"/book", "HONMON.ebz", "HONMON", "ebz"}},
        {"book/data/a.tar.gz", {"book/data", "a.tar.gz", "a.tar", "gz"}},
        {"HONMON", {"", "HONMON", "HONMON", ""}},
        {"/HONMON", {"", "HONMON", "HONMON", ""}},
        {"C:\\dic\\src.txt", {"C:\\dic", "src.txt", "src", "txt"}},
        {"mixed/sep\\file.csv", {"mixed/sep", "file.csv", "file", "csv"}},
        {"dir.d/noext", {"dir.d", "noext", "noext", ""}},
        {"dir/.profile", {"dir", ".profile", ".profile", ""}},
        {"dir/name.", {"dir", "name.", "name", ""}},
        {"dir/..x", {"dir", "..x", ".", "x"}},
        {"dir/", {"dir", "", "", ""}},
        {"//x", {"/", "x", "x", ""}},
        {"", {"", "", "", ""}},
    };
    for (const auto& c : cases)
        for (size_t i = 0; i < 4; ++i) {
            // The trace names both the path and the helper, so a failure shows which of the 52
            // checks broke.
            SCOPED_TRACE(std::string(c.path) + ": " + helperNames[i]);
            char out[kPathSize];
            // The expected return is computed from the expected text, for example 3 for "ebz".
            // That keeps the length and the written string in step.
            EXPECT_EQ(helpers[i](c.path, out, sizeof out), static_cast<int>(std::strlen(c.parts[i])));
            EXPECT_STREQ(out, c.parts[i]);
        }
}

// A buffer of 4 holds three characters and the terminator. So "txt" fits, while "text" and
// "name.txt" are refused with -1.
TEST(PathParts, ResultThatDoesNotFitIsRefused) {
    char small[4];
    // Filling with 'X' first shows that a refusal writes an empty string rather than leaving the
    // old bytes.
    std::memset(small, 'X', sizeof small);
    EXPECT_EQ(pathFileName("/a/name.txt", small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(pathExtension("/a/name.text", small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(pathExtension("/a/name.txt", small, sizeof small), 3);  // exactly fits
    EXPECT_STREQ(small, "txt");
    EXPECT_EQ(pathDirName("/abcd/x", small, sizeof small), -1);
    EXPECT_EQ(pathStem("abcd.e", small, 0), -1);  // nothing written at all

    // A path longer than the default buffer.
    std::string longPath = "/" + std::string(300, 'd') + "/f";
    char out[kPathSize];
    // Without a size argument, the buffer is taken as kPathSize long. The dir part, "/" plus 300
    // 'd', does not fit it, so the result is -1 and an empty string. The one-character name still
    // fits, so that call returns 1.
    EXPECT_EQ(pathDirName(longPath.c_str(), out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(pathFileName(longPath.c_str(), out), 1);
}

// The folder to open beside a path, and a name joined to a folder.
TEST(PathParts, FolderAndJoin) {
    // A relative path with no folder gives ".", and a path directly under the root gives "/". Here
    // a backslash also separates, so "dir\\file" gives "dir" and "\\file" gives ".".
    const std::string longPath = "/" + std::string(300, 'd') + "/f";
    const struct {
        std::string path;
        const char* folder;
    } folders[] = {
        {"/book/DATA/HONMON", "/book/DATA"}, {"out/CATALOGS", "out"}, {"HONMON", "."},
        {"/HONMON", "/"},                    {"//x", "/"},            {"", "."},
        {"dir\\file", "dir"},                {"\\file", "."},        {longPath, "/"},
        {longPath.substr(1), "."},
    };
    for (const auto& c : folders) EXPECT_EQ(pathFolder(c.path), c.folder) << c.path;

    const struct {
        const char* dir;
        const char* name;
        const char* joined;
    } joins[] = {
        {"out", "CATALOGS", "out/CATALOGS"}, {"out/", "CATALOGS", "out/CATALOGS"},
        {"/", "BOOK", "/BOOK"},              {"", "CATALOG", "/CATALOG"},
        {"out//", "B", "out//B"},            {"a\\", "B", "a\\/B"},
    };
    // A "/" is added only when dir does not already end in one, so "out//" stays as it is. An
    // empty dir gives "/CATALOG". A trailing backslash is not taken as a separator, so "a\\"
    // becomes "a\\/B".
    for (const auto& c : joins) EXPECT_EQ(pathJoin(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
}

// The parts of a path of any length, by either separator rule: "/" alone
// (the folder of a project file, a command-line path of packwell, the name
// of an .ebz file, the folder of the running program) or "/" and "\\".
TEST(PathParts, AnyLengthBySeparatorRule) {
    // start is the index where the file name begins. For example, "/d/a\\b.txt" by "/" alone
    // splits after its last "/" at index 2, so start is 3. With "\\" also a separator, the last
    // separator is at index 4, so start is 5.
    const std::string longFolder = "/" + std::string(300, 'd');
    struct Parts {
        size_t start;
        std::string dir, name, folder;
    };
    const struct {
        std::string path;
        Parts slashOnly, both;
    } cases[] = {
        {"/book/DATA/HONMON", {11, "/book/DATA", "HONMON", "/book/DATA"}, {11, "/book/DATA", "HONMON", "/book/DATA"}},
        {"HONMON", {0, "", "HONMON", "."}, {0, "", "HONMON", "."}},
        {"/HONMON", {1, "", "HONMON", "/"}, {1, "", "HONMON", "/"}},
        {"/", {1, "", "", "/"}, {1, "", "", "/"}},
        {"", {0, "", "", "."}, {0, "", "", "."}},
        {"out/", {4, "out", "", "out"}, {4, "out", "", "out"}},
        {"//x", {2, "/", "x", "/"}, {2, "/", "x", "/"}},
        {"a\\b", {0, "", "a\\b", "."}, {2, "a", "b", "a"}},
        {"/d/a\\b.txt", {3, "/d", "a\\b.txt", "/d"}, {5, "/d/a", "b.txt", "/d/a"}},
        {"\\file", {0, "", "\\file", "."}, {1, "", "file", "."}},
        // Longer than kPathSize - 1: nothing is cut or refused.
        {longFolder + "/f", {302, longFolder, "f", longFolder}, {302, longFolder, "f", longFolder}},
        {longFolder.substr(1) + "\\f",
         {0, "", longFolder.substr(1) + "\\f", "."},
         {301, longFolder.substr(1), "f", longFolder.substr(1)}},
    };
    for (const auto& c : cases) {
        // Each path is checked under both rules, and each rule is paired with the expected parts
        // for it.
        for (const auto& rule : {std::make_pair(PathSeparators::kSlashOnly, &c.slashOnly),
                                 std::make_pair(PathSeparators::kSlashOrBackslash, &c.both)}) {
            SCOPED_TRACE(c.path + (rule.first == PathSeparators::kSlashOnly ? " by /" : " by / and \\"));
            const Parts& want = *rule.second;
            EXPECT_EQ(pathFileNameStart(c.path, rule.first), want.start);
            EXPECT_EQ(pathDirName(c.path, rule.first), want.dir);
            EXPECT_EQ(pathFileName(c.path, rule.first), want.name);
            EXPECT_EQ(pathFolder(c.path, rule.first), want.folder);
        }
    }
}

// Where the extension begins: what is left when it is cut off, with and
// without a leading "." counting as one.
TEST(PathParts, ExtensionDot) {
    // pathExtensionDot gives the index of the dot that starts the extension, or the path's length
    // when there is none, so the substr keeps the whole path. With true, a name that starts with a
    // dot is all extension: "/b/.hidden" is cut to "/b/". With false, a leading dot is part of the
    // name.
    const std::string longFolder = "/" + std::string(300, 'd');
    const struct {
        std::string path;
        PathSeparators seps;
        std::string withLeadingDot, withoutLeadingDot;
    } cases[] = {
        {"/b/HONMON", PathSeparators::kSlashOnly, "/b/HONMON", "/b/HONMON"},
        {"/b/a.tar.gz", PathSeparators::kSlashOnly, "/b/a.tar", "/b/a.tar"},
        {"/b/.hidden", PathSeparators::kSlashOnly, "/b/", "/b/.hidden"},
        {".ebz", PathSeparators::kSlashOnly, "", ".ebz"},
        {"/b/..x", PathSeparators::kSlashOnly, "/b/.", "/b/."},
        {"/b/name.", PathSeparators::kSlashOnly, "/b/name", "/b/name"},
        {"x.d/HONMON", PathSeparators::kSlashOnly, "x.d/HONMON", "x.d/HONMON"},
        {"/b/x.d\\HONMON", PathSeparators::kSlashOnly, "/b/x", "/b/x"},
        {"/b/x.d\\HONMON", PathSeparators::kSlashOrBackslash, "/b/x.d\\HONMON", "/b/x.d\\HONMON"},
        {"/b/x\\.d", PathSeparators::kSlashOrBackslash, "/b/x\\", "/b/x\\.d"},
        {"", PathSeparators::kSlashOnly, "", ""},
        {longFolder + "/a.b", PathSeparators::kSlashOnly, longFolder + "/a", longFolder + "/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.path.substr(0, pathExtensionDot(c.path, c.seps, true)), c.withLeadingDot);
        EXPECT_EQ(c.path.substr(0, pathExtensionDot(c.path, c.seps, false)), c.withoutLeadingDot);
    }
}

// Only the start of the string is looked at. "\r\n" counts as 2, a lone "\r" or "\n" counts as 1,
// and anything else counts as 0.
TEST(PathParts, LineEndLength) {
    EXPECT_EQ(lineEndLength("\r\nx"), 2);
    EXPECT_EQ(lineEndLength("\nx"), 1);
    EXPECT_EQ(lineEndLength("\rx"), 1);
    EXPECT_EQ(lineEndLength("\r"), 1);
    EXPECT_EQ(lineEndLength("x"), 0);
    EXPECT_EQ(lineEndLength(""), 0);
}

// A directory counts as existing, and a null path gives 0 rather than failing.
TEST(Files, FileExists) {
    TestDir t;
    ASSERT_TRUE(lftest::writeFile(t.file("a"), std::string("x")));
    EXPECT_EQ(fileExists(t.file("a").c_str()), 1);
    EXPECT_EQ(fileExists(t.path().c_str()), 1);
    EXPECT_EQ(fileExists(t.file("missing").c_str()), 0);
    EXPECT_EQ(fileExists(nullptr), 0);
}

// A book-like tree: CATALOGS, a subbook directory and a hidden file.
class FindFileTest : public ::testing::Test {
protected:
    // An ASSERT failing in SetUp ends the test before its body runs. The member t is constructed
    // before SetUp, so its directory already exists here.
    void SetUp() override {
        ASSERT_EQ(mkdir(t.file("Sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(t.file("Sub/DATA").c_str(), 0755), 0);
        ASSERT_TRUE(lftest::writeFile(t.file("CATALOGS"), std::string("c")));
        ASSERT_TRUE(lftest::writeFile(t.file(".hidden"), std::string("h")));
        ASSERT_TRUE(lftest::writeFile(t.file("Sub/DATA/HONMON"), std::string("h")));
    }
    TestDir t;
};

// The match ignores case, but the returned path carries the name as stored on disk. A trailing "/"
// on the directory does not double the separator. Each result is copied into a std::string
// straight away.
TEST_F(FindFileTest, MatchesWithoutCaseAndReturnsOwnName) {
    const char* p = findFile(t.path().c_str(), "catalogs", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), t.file("CATALOGS"));
    std::string withSlash = t.path() + "/";
    p = findFile(withSlash.c_str(), "SUB", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), t.file("Sub"));
}

// A depth of 1 covers entries directly in the directory. HONMON sits at Sub/DATA/HONMON, the third
// level, so only a depth of 3 reaches it.
TEST_F(FindFileTest, MissesAndDepth) {
    EXPECT_EQ(findFile(t.path().c_str(), "CATALOG", 1), nullptr);  // no prefix match
    EXPECT_EQ(findFile(t.path().c_str(), ".hidden", 1), nullptr);  // dot names passed over
    EXPECT_EQ(findFile(t.file("nodir").c_str(), "x", 1), nullptr);
    EXPECT_EQ(findFile(t.path().c_str(), "honmon", 1), nullptr);  // only directly in the directory
    EXPECT_EQ(findFile(t.path().c_str(), "honmon", 2), nullptr);  // two levels down
    const char* p = findFile(t.path().c_str(), "honmon", 3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), t.file("Sub/DATA/HONMON"));
}

TEST_F(FindFileTest, LinkLoopsAreNotFollowed) {
    // "Sub/up" points back to its parent. Descending through it would revisit the tree up to 100
    // times, so a search that ends with nullptr shows the link is not entered.
    ASSERT_EQ(symlink("..", t.file("Sub/up").c_str()), 0);
    EXPECT_EQ(findFile(t.path().c_str(), "nothing", 100), nullptr);
    const char* p = findFile(t.file("Sub").c_str(), "UP", 1);  // the link itself still matches
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), t.file("Sub/up"));
}

// The list ends with nullptr and is tried in order. "CATALOGS.ebz" is absent, so the second name
// finds "CATALOGS". A list holding only the terminator finds nothing.
TEST_F(FindFileTest, AnyOfSeveralNames) {
    const char* names[] = {"CATALOGS.ebz", "catalogs", nullptr};
    const char* p = findAnyFile(t.path().c_str(), names, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), t.file("CATALOGS"));
    const char* none[] = {"CATALOG", "CATALOG.ebz", nullptr};
    EXPECT_EQ(findAnyFile(t.path().c_str(), none, 1), nullptr);
    const char* empty[] = {nullptr};
    EXPECT_EQ(findAnyFile(t.path().c_str(), empty, 1), nullptr);

    // The two searches keep separate buffers.
    const char* a = findFile(t.path().c_str(), "sub", 1);
    const char* b = findAnyFile(t.path().c_str(), names, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // a is checked only after the findAnyFile call, so that call must not have overwritten what a
    // points to.
    EXPECT_EQ(std::string(a), t.file("Sub"));
}

// The temporary file of a write lies beside the file written, named after
// it: the path is split at its last "/" (a "\\" is part of the name),
// however long the path.
TEST(WriteFile, TemporaryBesideTheFileWritten) {
    TestDir t;
    // Each component of this path is 200 characters long, so deep together with a file name is
    // longer than kPathSize.
    const std::string deep = t.file(std::string(200, 'a') + "/" + std::string(200, 'b'));
    ASSERT_EQ(makeDirectories(deep.c_str()), 0);
    // Where a "\\" taken for a separator would put the temporary.
    ASSERT_EQ(mkdir(t.file("q").c_str(), 0755), 0);
    // In "q\\p.lfx" the backslash is part of the name, so the temporary must go in t.path(), not
    // in "q". The check on "q" at the end confirms this.
    const struct { std::string folder, name; } cases[] = {{t.path(), "q\\p.lfx"}, {deep, "p.lfx"}};
    for (const auto& c : cases) {
        const std::string path = c.folder + "/" + c.name;
        SCOPED_TRACE(path);
        std::string tmp;
        // The temporary's name is the full target path, then ".", 12 random digits, "-" and 8
        // check digits. For "p.lfx", that is 21 characters after "p.lfx.".
        const int fd = createTemporaryBeside(path, &tmp);
        ASSERT_GE(fd, 0);
        close(fd);
        const std::string prefix = c.folder + "/" + c.name + ".";
        EXPECT_EQ(tmp.substr(0, prefix.size()), prefix);
        EXPECT_EQ(tmp.size(), prefix.size() + 12 + 1 + 8);  // random digits, "-", check digits
        // The probe temporary is removed by hand. After that, any entry left beside the file must
        // come from writeFileAtomically.
        unlink(tmp.c_str());
        ASSERT_EQ(writeFileAtomically(path.c_str(), "data", 4), 0);
        const lftest::Bytes got = lftest::readFile(path);
        EXPECT_EQ(std::string(got.begin(), got.end()), "data");
    }
    EXPECT_EQ(entryCount(t.file("q")), 0);
    // deep holds only p.lfx, so the atomic write left no temporary of its own.
    EXPECT_EQ(entryCount(deep), 1);
}

TEST(CopyFile, CopiesBytesAndMode) {
    TestDir t;
    std::string data;
    // The byte pattern is i * 7 wrapped to char, so the copy must match byte for byte across
    // 200000 bytes.
    for (int i = 0; i < 200000; ++i) data += static_cast<char>(i * 7);
    ASSERT_TRUE(lftest::writeFile(t.file("src"), data));
    // dst already exists with other contents, so the copy must replace both its bytes and its
    // permission bits with those of src.
    chmod(t.file("src").c_str(), 0640);
    ASSERT_TRUE(lftest::writeFile(t.file("dst"), std::string("old contents")));
    EXPECT_EQ(copyFile(t.file("src").c_str(), t.file("dst").c_str()), 0);
    std::vector<unsigned char> got = lftest::readFile(t.file("dst"));
    EXPECT_EQ(std::string(got.begin(), got.end()), data);
    struct stat st;
    ASSERT_EQ(stat(t.file("dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entryCount(t.path()), 2);  // no temporary left behind

    ASSERT_TRUE(lftest::writeFile(t.file("empty"), std::string()));
    EXPECT_EQ(copyFile(t.file("empty").c_str(), t.file("empty2").c_str()), 0);
    EXPECT_TRUE(lftest::readFile(t.file("empty2")).empty());
    // Copying a file onto itself succeeds and must not truncate it: the size stays 200000.
    EXPECT_EQ(copyFile(t.file("src").c_str(), t.file("src").c_str()), 0);  // onto itself
    got = lftest::readFile(t.file("src"));
    EXPECT_EQ(got.size(), data.size());
}

TEST(CopyFile, FailuresLeaveNoOutput) {
    TestDir t;
    ASSERT_TRUE(lftest::writeFile(t.file("src"), std::string("abc")));
    ASSERT_TRUE(lftest::writeFile(t.file("dst"), std::string("keep")));
    ASSERT_EQ(mkdir(t.file("adir").c_str(), 0755), 0);
    // In every failing case, dst must still hold "keep". The folder must still hold exactly src,
    // dst and adir, with no temporary left in it or inside adir.
    struct Case {
        const char* what;
        std::string src, dst;
    } cases[] = {
        {"missing source", t.file("missing"), t.file("dst")},
        {"source is a directory", t.file("adir"), t.file("dst")},
        {"missing output directory", t.file("src"), t.file("nodir/out")},
        {"output is a directory", t.file("src"), t.file("adir")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(copyFile(c.src.c_str(), c.dst.c_str()), -1) << c.what;
        std::vector<unsigned char> kept = lftest::readFile(t.file("dst"));
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep") << c.what;
        EXPECT_EQ(entryCount(t.path()), 3) << c.what;  // src, dst, adir: nothing new
        EXPECT_EQ(entryCount(t.file("adir")), 0) << c.what;
    }
    // A null source and an empty destination path are both refused with -1.
    EXPECT_EQ(copyFile(nullptr, t.file("x").c_str()), -1);
    EXPECT_EQ(copyFile(t.file("src").c_str(), ""), -1);
    // A FIFO is refused at once, not waited on for a writer.
    int result = 0;
    const std::string out = t.file("fromfifo");
    // The lambda's return value from copyFile is stored in result, which must be -1. No output
    // file may appear.
    EXPECT_TRUE(lftest::opensFifoWithoutWaiting(
        t.file("fifo"), [&](const char* path) { return copyFile(path, out.c_str()); }, &result));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(access(out.c_str(), F_OK), -1) << "no output";
}

// An existing directory, a trailing "/" and a doubled "/" all succeed. A regular file in the way
// fails with -1, whether it is the target itself or a parent of it.
TEST(MakeDirectories, LikeMkdirP) {
    TestDir t;
    std::string deep = t.file("a/b/c");
    EXPECT_EQ(makeDirectories(deep.c_str()), 0);
    EXPECT_TRUE(isDirectory(deep));
    EXPECT_EQ(makeDirectories(deep.c_str()), 0);  // already there
    std::string trailing = t.file("x/y/");
    EXPECT_EQ(makeDirectories(trailing.c_str()), 0);
    EXPECT_TRUE(isDirectory(t.file("x/y")));
    std::string doubled = t.file("p//q");
    EXPECT_EQ(makeDirectories(doubled.c_str()), 0);
    EXPECT_TRUE(isDirectory(t.file("p/q")));

    ASSERT_TRUE(lftest::writeFile(t.file("file"), std::string("x")));
    EXPECT_EQ(makeDirectories(t.file("file").c_str()), -1);
    EXPECT_EQ(makeDirectories(t.file("file/sub").c_str()), -1);
    // An empty path and a null path are both refused with -1.
    EXPECT_EQ(makeDirectories(""), -1);
    EXPECT_EQ(makeDirectories(nullptr), -1);
}
