// CFolderLock: which runs keep each other out of a folder, that a killed
// run's lock is gone with it, and which leftovers a run holding a folder
// removes.
#include "foundation/storage/CFolderLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Temporary files of either program below a folder written into are removed
// at every depth; files of other names, the folders a run only reads and
// what lies behind a symbolic link are left alone.
TEST(FolderLock, LeftoversBelowTheFoldersWrittenAreRemoved) {
    TestDir t;
    for (const char* dir : {"out", "out/BOOK", "out/BOOK/DATA", "in", "elsewhere"})
        ASSERT_EQ(0, mkdir(t.file(dir).c_str(), 0755));
    ASSERT_EQ(0, symlink(t.file("elsewhere").c_str(), t.file("out/linked").c_str()));
    const char* const removed[] = {"out/.lexforge-Ab12Cd", "out/BOOK/DATA/.lexforge-x9Y8z7",
                                   "out/BOOK/DATA/.packwell-Qw34Er"};
    const char* const kept[] = {"out/.lexforge-short", "out/BOOK/DATA/HONMON", "out/BOOK/.packwell-Ab12Cd.ebz",
                                "in/.packwell-Ab12Cd", "elsewhere/.lexforge-Ab12Cd"};
    for (const char* f : removed) ASSERT_TRUE(lftest::writeFile(t.file(f), std::string("partial")));
    for (const char* f : kept) ASSERT_TRUE(lftest::writeFile(t.file(f), std::string("kept")));
    CFolderLock lock;
    lock.addFolder(t.file("out"), true);
    lock.addFolder(t.file("in"), false);
    ASSERT_TRUE(lock.acquire());
    EXPECT_EQ(3, lock.removeLeftovers());
    for (const char* f : removed) EXPECT_NE(0, access(t.file(f).c_str(), F_OK)) << f;
    for (const char* f : kept) EXPECT_EQ(0, access(t.file(f).c_str(), F_OK)) << f;
    EXPECT_EQ(CFolderLock::leftoversLine(1), "Removed 1 temporary file left by an interrupted run");
    EXPECT_EQ(CFolderLock::leftoversLine(3), "Removed 3 temporary files left by an interrupted run");
}
