// A failed system call: what it holds, which failure is kept, and the text
// the failure lines print.
#include "foundation/CSystemFailure.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// The text is what the logs print after "can't write output file(...): "
// and the like; the reasons are the system's own wording.
TEST(SystemFailure, TextIsThePathAndTheSystemsReason) {
    struct Case {
        const char* path;
        int error;
        const char* text;
    } cases[] = {
        {"/out/book/DATA/HONMON", ENOSPC, "/out/book/DATA/HONMON: No space left on device"},
        {"/out/CATALOGS", EACCES, "/out/CATALOGS: Permission denied"},
        {"/tmp/", 0, "/tmp/: the reason is not known"},
        {"", ENAMETOOLONG, ": File name too long"},
    };
    for (const Case& c : cases) EXPECT_EQ(CSystemFailure(c.path, c.error, "write").text(), c.text) << c.path;
}

TEST(SystemFailure, HoldsPathOperationAndReason) {
    const CSystemFailure none;
    EXPECT_FALSE(none.failed());
    EXPECT_EQ(none.path(), "");
    EXPECT_EQ(none.error(), 0);

    const CSystemFailure full("/out/START", ENOSPC, "create");
    EXPECT_TRUE(full.failed());
    EXPECT_EQ(full.path(), "/out/START");
    EXPECT_EQ(full.error(), ENOSPC);
    EXPECT_STREQ(full.operation(), "create");

    // Either half alone is a failure: a writer that knows no path, a call
    // that gave no reason.
    EXPECT_TRUE(CSystemFailure("", EIO).failed());
    EXPECT_TRUE(CSystemFailure("/tmp", 0).failed());

    // The same failure about the file the writer was writing.
    const CSystemFailure about = CSystemFailure("", ENOSPC, "write").about("/out/START");
    EXPECT_EQ(about.text(), "/out/START: No space left on device");
    EXPECT_STREQ(about.operation(), "write");
}

// The reason of the call that just failed, whatever the path.
TEST(SystemFailure, FromErrnoTakesTheReasonOfTheCallThatFailed) {
    const std::string missing = "/nonexistent-folder-of-this-test/" + std::string(200, 'x');
    ASSERT_NE(::unlink(missing.c_str()), 0);
    const CSystemFailure failure = CSystemFailure::fromErrno(missing, "remove");
    EXPECT_EQ(failure.error(), ENOENT);
    EXPECT_EQ(failure.text(), missing + ": No such file or directory");
    EXPECT_STREQ(failure.operation(), "remove");

    errno = EACCES;
    EXPECT_EQ(CSystemFailure::fromErrno("/out/START", "create").text(), "/out/START: Permission denied");
}

// A call known to have failed always has a reason, and keeps the one the
// system gave (a full disk stays a full disk).
TEST(SystemFailure, KnownFailureKeepsTheReasonOrSaysEio) {
    EXPECT_EQ(CSystemFailure::known("/a", ENOSPC).error(), ENOSPC);
    EXPECT_EQ(CSystemFailure::known("/a", EFBIG).error(), EFBIG);
    EXPECT_EQ(CSystemFailure::known("/a", 0).error(), EIO);
    EXPECT_EQ(CSystemFailure::known("/a", 0).text(), "/a: Input/output error");
}

// The first failure is the one reported: later ones (often the consequence
// of the first) do not replace it, until cleared.
TEST(SystemFailure, FirstFailureIsKept) {
    CSystemFailure kept;
    EXPECT_TRUE(kept.keepFirst(CSystemFailure("/out/HONMON", ENOSPC, "write")));
    EXPECT_FALSE(kept.keepFirst(CSystemFailure("/out/GAIJI/FONT", EBADF, "write")));
    EXPECT_FALSE(kept.keepFirst(CSystemFailure("/out/other", 0)));
    EXPECT_EQ(kept.text(), "/out/HONMON: No space left on device");

    // A reason without a path is held too.
    CSystemFailure stream;
    EXPECT_TRUE(stream.keepFirst(CSystemFailure("", ENOSPC, "write")));
    EXPECT_FALSE(stream.keepFirst(CSystemFailure("", EIO, "write")));
    EXPECT_EQ(stream.error(), ENOSPC);

    kept.clear();
    EXPECT_FALSE(kept.failed());
    EXPECT_TRUE(kept.keepFirst(CSystemFailure("/out/CATALOGS", EACCES, "create")));
    EXPECT_EQ(kept.text(), "/out/CATALOGS: Permission denied");
}

}  // namespace
