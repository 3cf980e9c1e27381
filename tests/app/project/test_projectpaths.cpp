// Path forms of a project ("$(BASE)", "$(APPPATH)", "\\" read as "/") and the
// choice of reader by the file's extension.

#include <gtest/gtest.h>

#include "app/project/BookSet.h"
#include "app/project/openproject.h"
#include "app/project/projectpaths.h"
#include "tests/app/project/ProjectTestUtil.h"
#include "tests/common/TestDir.h"

namespace {

// A path with the base folder it is turned against, and the result.
struct BaseCase {
    const char* what;
    const char* base;
    const char* path;
    const char* result;
};

}  // namespace

// The prefix is replaced only at a folder boundary, so "/a/bc" stays absolute. Each case is also
// fed back through toRelPath to show that storing a stored path changes nothing.
TEST(ProjectPaths, ToRelPath) {
    // result: the form stored.
    const BaseCase kCases[] = {
        {"file in the base folder", "/a/b", "/a/b/x.txt", "$(BASE)/x.txt"},
        {"the base folder itself", "/a/b", "/a/b", "$(BASE)"},
        {"a sibling whose name starts like the base", "/a/b", "/a/bc/x.txt", "/a/bc/x.txt"},
        {"the base only in the middle", "/a/b", "/z/a/b/x.txt", "/z/a/b/x.txt"},
        {"base with a final slash", "/a/b/", "/a/b/x.txt", "$(BASE)x.txt"},
        {"backslashes read as slashes", "/a/b", "/a/b\\sub\\x.txt", "$(BASE)/sub/x.txt"},
        {"a base written with backslashes", "C:\\dic", "C:\\dic\\x.txt", "$(BASE)/x.txt"},
        {"empty base keeps backslashes", "", "C:\\dic\\x.txt", "C:\\dic\\x.txt"},
        {"already stored", "/a/b", "$(BASE)/x.txt", "$(BASE)/x.txt"},
        {"application resource path kept", "/a/b", "$(APPPATH)\\hex\\8x16.hex", "$(APPPATH)/hex/8x16.hex"},
        {"a case difference is another folder", "/a/b", "/A/B/x.txt", "/A/B/x.txt"},
        {"dot-dot is stored as written", "/a/b", "/a/b/../c.txt", "$(BASE)/../c.txt"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // once is the first result; it is passed in again below as the input of a second call.
        std::string once = toRelPath(c.path, c.base);
        EXPECT_EQ(c.result, once);
        // Storing a stored path changes nothing.
        EXPECT_EQ(once, toRelPath(once, c.base));
    }
    // The member form uses the base given by setBasePath and must agree with the free function for
    // the same base.
    BookSet* set = lftest::freshBookSet();
    set->setBasePath("/a/b");
    EXPECT_EQ("$(BASE)/x.txt", set->toRelPath("/a/b/x.txt"));
}

// The third argument is what "$(APPPATH)" expands to. With an empty base neither form is expanded,
// not even the application one.
TEST(ProjectPaths, ToAbsPath) {
    // result: the real path.
    const BaseCase kCases[] = {
        {"empty base expands nothing", "", "$(BASE)\\x.txt", "$(BASE)\\x.txt"},
        {"empty base leaves the application path too", "", "$(APPPATH)/hex/8x16.hex", "$(APPPATH)/hex/8x16.hex"},
        {"base form with backslashes", "/p/q", "$(BASE)\\sub\\x.txt", "/p/q/sub/x.txt"},
        {"base inserted as it is", "C:\\p", "$(BASE)/x.txt", "C:\\p/x.txt"},
        {"application resource path", "/p", "$(APPPATH)/hex/8x16.hex", "/app/Resources/hex/8x16.hex"},
        {"every occurrence", "/p", "$(BASE)/$(BASE)", "/p//p"},
        {"plain path", "/p", "/abs/x.txt", "/abs/x.txt"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Every case passes the same resource folder, so only the application-path case shows it
        // in its result.
        EXPECT_EQ(c.result, toAbsPath(c.path, c.base, "/app/Resources"));
    }
    // What toRelPath stores, toAbsPath gives back.
    EXPECT_EQ("/a/b/sub/x.txt", toAbsPath(toRelPath("/a/b/sub/x.txt", "/a/b"), "/a/b", "/app"));
}

// Only a last path component ending in ".lfs", in any case, picks the key=value reader. A folder
// named "*.lfs" or a suffix after ".lfs" does not, and a backslash counts as a separator.
TEST(ProjectPaths, ReaderByExtension) {
    const struct {
        const char* path;
        bool legacy;
    } kCases[] = {
        {"/p/old.lfs", true},      {"/p/old.LFS", true},  {"/p/old.Lfs", true},      {"/p/new.lfx", false},
        {"/p/new.LFX", false},     {"/p/new.xml", false}, {"/p/lfs", false},         {"/p/old.lfs/x", false},
        {"/p/old.lfs.bak", false}, {"/p.lfs/old", false}, {"C:\\p.lfs\\old", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.legacy, isLegacyProjectPath(c.path));
    }
}

TEST(ProjectPaths, OpeningSetsWhereSaveWrites) {
    lftest::TestDir dir;
    BookSet* set = lftest::freshBookSet();
    lftest::LogCatcher log;
    std::string saved = dir.file("p.lfx");
    // One empty book, so that the count after each open shows whether the set was replaced.
    set->getBookArray().push_back(BookInfo());
    ASSERT_TRUE(set->saveXMLFile(saved));
    // XML cut off inside booklist, so the read cannot finish.
    ASSERT_TRUE(lftest::writeFile(dir.file("cut.lfx"), std::string("<?xml version=\"1.0\"?>\n<BookSet>\n<booklist>")));
    // One Book line with directory name DIR, so a legacy read yields exactly one book.
    ASSERT_TRUE(lftest::writeFile(dir.file("OLD.LFS"), std::string("Book=T;DIR;x;_;_;_;_;_;_;_;_;_;_\n")));

    // The sentinel shows that openProjectFile overwrites the path rather than leaving it.
    std::string definitionPath = "before";
    EXPECT_TRUE(openProjectFile(set, saved, &definitionPath, nullptr));
    EXPECT_EQ(saved, definitionPath);
    EXPECT_EQ(1u, set->getBookArray().size());

    // A key=value file is read (whatever the case of its extension) and never
    // written back.
    EXPECT_TRUE(openProjectFile(set, dir.file("OLD.LFS"), &definitionPath, nullptr));
    EXPECT_EQ("", definitionPath);
    // Still one book, now DIR: the legacy read replaced the saved book instead of adding to it.
    ASSERT_EQ(1u, set->getBookArray().size());
    EXPECT_EQ("DIR", set->getBookArray()[0].dirName());

    // A file that did not read whole does not become the project's file.
    definitionPath = saved;
    std::string error;
    EXPECT_FALSE(openProjectFile(set, dir.file("cut.lfx"), &definitionPath, &error));
    EXPECT_EQ("", definitionPath);
    EXPECT_FALSE(error.empty());
    // The failed read writes the error string and exactly one log line.
    EXPECT_EQ(1u, log.lines.size());
}
