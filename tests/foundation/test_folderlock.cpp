// CFolderLock: which runs keep each other out of a folder, that a killed
// run's lock is gone with it, and which leftovers a run holding a folder
// removes.
#include "foundation/storage/CFolderLock.h"

#include "foundation/pathutil.h"
#include "foundation/storage/CZOutputFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/common/TestDir.h"

using lftest::TestDir;

namespace {

struct Want {
    const char* folder;  // below the test folder ("" the test folder itself)
    bool writes;
};

// Takes the locks of wants without waiting: false when another holder keeps
// them out, and *busy the folder it had to wait for.
bool tryLock(CFolderLock* lock, const TestDir& t, const std::vector<Want>& wants, std::string* busy = nullptr) {
    for (const Want& w : wants) lock->addFolder(*w.folder ? t.file(w.folder) : t.path(), w.writes);
    std::string waited;
    const bool got = lock->acquire([&waited](const std::string& dir) { waited = dir; }, [] { return true; });
    if (busy) *busy = waited;
    return got;
}

}  // namespace

TEST(FolderLock, WhichRunsKeepEachOtherOut) {
    const struct {
        const char* name;
        std::vector<Want> first, second;
        bool secondWaits;
        const char* busyFolder;  // the folder the second run names when it waits
    } cases[] = {
        {"two runs writing into one folder", {{"out", true}}, {{"out", true}}, true, "out"},
        {"a run reading what another writes", {{"out", true}}, {{"out", false}}, true, "out"},
        {"a run writing below a folder another writes", {{"out", true}}, {{"out/BOOK/DATA", true}}, true, "out"},
        {"a run writing above a folder another writes", {{"out/BOOK/DATA", true}}, {{"out", true}}, true, "out"},
        {"two runs reading one folder", {{"out", false}}, {{"out", false}}, false, ""},
        {"runs writing into two folders side by side", {{"out/A", true}}, {{"out/B", true}}, false, ""},
        {"a run reading one folder and writing another", {{"books", false}, {"z", true}}, {{"z", false}}, true, "z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir t;
        for (const char* dir : {"out", "out/BOOK", "out/BOOK/DATA", "out/A", "out/B", "books", "z"})
            ASSERT_EQ(0, mkdir(t.file(dir).c_str(), 0755));
        CFolderLock first, second;
        ASSERT_TRUE(tryLock(&first, t, c.first));
        std::string busy;
        EXPECT_EQ(!c.secondWaits, tryLock(&second, t, c.second, &busy));
        if (c.secondWaits) {
            char* real = realpath(t.file(c.busyFolder).c_str(), nullptr);
            ASSERT_NE(real, nullptr);
            EXPECT_EQ(busy, real);
            free(real);
            // Once the first run is over the second one starts.
            first.release();
            EXPECT_TRUE(second.acquire(nullptr, [] { return true; }));
        }
    }
}

// The kernel drops the lock of a run that is killed: nothing stale blocks
// the next run.
TEST(FolderLock, AKilledRunHoldsNothing) {
    TestDir t;
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        CFolderLock lock;
        lock.addFolder(t.path(), true);
        lock.acquire();
        if (write(ready[1], "x", 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    close(ready[0]);
    CFolderLock held;
    EXPECT_FALSE(tryLock(&held, t, {{"", true}}));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    CFolderLock next;
    EXPECT_TRUE(tryLock(&next, t, {{"", true}}));
}

// Temporary files of either program in the folders a run writes into are
// removed, at any depth below the folder it holds; names only a run makes
// are taken (a user's ".lexforge-backup", a name of the form with wrong
// check digits, an older six-letter form are not), and only in the folders
// named: not in a folder of the user's below them, not in the folders a run
// only reads, not behind a symbolic link, and not at all without the lock.
TEST(FolderLock, OnlyTheRunsOwnLeftoversInTheFoldersItWritesAreRemoved) {
    TestDir t;
    std::string deep = "out/T";
    for (int i = 0; i < 20; ++i) deep += "/d" + std::to_string(i);
    ASSERT_EQ(0, makeDirectories(t.file(deep).c_str()));
    for (const char* dir : {"out/BOOK", "out/BOOK/DATA", "out/notes", "out/notes/2024", "in", "elsewhere"})
        ASSERT_EQ(0, mkdir(t.file(dir).c_str(), 0755));
    ASSERT_EQ(0, symlink(t.file("elsewhere").c_str(), t.file("out/linked").c_str()));
    const std::string book = CZOutputFile::temporaryName(CZOutputFile::kBookTempPrefix);
    const std::string pack = CZOutputFile::temporaryName(CZOutputFile::kTempPrefix);
    std::string wrongCheck = pack;
    wrongCheck.back() = wrongCheck.back() == '0' ? '1' : '0';
    const std::vector<std::string> removed = {"out/" + book, "out/BOOK/DATA/" + book, "out/BOOK/DATA/" + pack,
                                              deep + "/" + pack};
    const std::vector<std::string> kept = {"out/.lexforge-backup",
                                           "out/BOOK/DATA/.lexforge-backup",
                                           "out/BOOK/.packwell-notes1",
                                           "out/BOOK/.lexforge-Ab12Cd",
                                           "out/BOOK/DATA/" + wrongCheck,
                                           "out/BOOK/DATA/" + pack + ".ebz",
                                           "out/BOOK/DATA/HONMON",
                                           "out/notes/2024/" + book,
                                           "in/" + pack,
                                           "elsewhere/" + book,
                                           "out/linked/" + pack};
    const std::vector<std::string> written = {t.file("out"), t.file("out/BOOK/DATA"), t.file(deep),
                                              t.file("out/linked"), t.file("in")};
    for (const std::string& f : removed) ASSERT_TRUE(lftest::writeFile(t.file(f), std::string("partial")));
    for (const std::string& f : kept) ASSERT_TRUE(lftest::writeFile(t.file(f), std::string("kept")));
    {
        // Another run holds the folder: nothing is removed.
        CFolderLock other, waiting;
        other.addFolder(t.file("out"), true);
        ASSERT_TRUE(other.acquire());
        waiting.addFolder(t.file("out"), true);
        EXPECT_FALSE(waiting.acquire(nullptr, [] { return true; }));
        EXPECT_EQ(0, waiting.removeLeftovers(written));
        CFolderLock never;
        never.addFolder(t.file("out"), true);
        EXPECT_EQ(0, never.removeLeftovers(written));
    }
    for (const std::string& f : removed) EXPECT_EQ(0, access(t.file(f).c_str(), F_OK)) << f;
    CFolderLock lock;
    lock.addFolder(t.file("out"), true);
    lock.addFolder(t.file("in"), false);
    ASSERT_TRUE(lock.acquire());
    EXPECT_EQ(static_cast<int>(removed.size()), lock.removeLeftovers(written));
    for (const std::string& f : removed) EXPECT_NE(0, access(t.file(f).c_str(), F_OK)) << f;
    for (const std::string& f : kept) EXPECT_EQ(0, access(t.file(f).c_str(), F_OK)) << f;
    EXPECT_EQ(CFolderLock::leftoversLine(1), "Removed 1 temporary file left by an interrupted run");
    EXPECT_EQ(CFolderLock::leftoversLine(3), "Removed 3 temporary files left by an interrupted run");
}

// The names a run makes are of one form, checked exactly; names a user
// could give are not taken for them.
TEST(FolderLock, TemporaryNamesAreTheRunsOwn) {
    for (const char* prefix : {CZOutputFile::kTempPrefix, CZOutputFile::kBookTempPrefix}) {
        const std::string a = CZOutputFile::temporaryName(prefix), b = CZOutputFile::temporaryName(prefix);
        EXPECT_NE(a, b);
        EXPECT_TRUE(CZOutputFile::isTemporaryName(a)) << a;
        EXPECT_EQ(a.compare(0, strlen(prefix), prefix), 0) << a;
        // Any one character changed makes it another name.
        for (size_t i = strlen(prefix); i < a.size(); ++i) {
            std::string changed = a;
            changed[i] = changed[i] == 'a' ? 'b' : 'a';
            EXPECT_FALSE(CZOutputFile::isTemporaryName(changed)) << changed;
        }
    }
    for (const char* name : {".lexforge-backup", ".packwell-notes1", ".lexforge-abc123", ".packwell-Ab12Cd",
                             ".lexforge-", ".packwell-000000000000-00000000", "HONMON"})
        EXPECT_FALSE(CZOutputFile::isTemporaryName(name)) << name;
}
