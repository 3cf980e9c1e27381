// What guards a run's output when the machine or the file system does not
// help, seen through the file-operation shim (tests/common/fileopshim.c):
// - a power cut: every output of `lexforge build`, of its project edits and
//   of `packwell` shrink and expand runs (kept inputs, --out, in place,
//   --delete-input, over an earlier output) is renamed into place only after
//   its data was synced, and its folder is synced after the rename, so that
//   the new name never stands for an empty or torn file;
// - a file system without flock: the run says that its folder is not locked
//   (another run is not kept out) and leaves a killed run's temporary files
//   there, which a run beside it may still be writing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/pathutil.h"
#include "foundation/storage/CZOutputFile.h"
#include "tests/common/FileOpShim.h"
#include "tests/common/MediaFixtures.h"
#include "tests/common/RunControl.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::realPath;
using lftest::TestDir;
using lftest::unsyncedRenames;

std::string readText(const std::string& path) {
    const lftest::Bytes b = lftest::readFile(path);
    return std::string(b.begin(), b.end());
}

// The environment that loads the shim, watching below under.
std::vector<std::string> shimEnv(const std::string& under, const std::vector<std::string>& extra) {
    return lftest::fileOpShimEnv(LF_FILEOPSHIM, under, extra);
}

// Runs program (in the build's bin folder) with args under the shim; the
// exit status, the log in *log.
int runShimmed(const std::string& program, const std::vector<std::string>& args, const std::string& under,
               const std::vector<std::string>& env, const std::string& logPath, std::string* log) {
    std::vector<std::string> argv = {lftest::binDir() + "/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    const lftest::ProgramEnd end = lftest::waitProgram(lftest::startProgram(argv, logPath, shimEnv(under, env)));
    *log = readText(logPath);
    return end.status;
}

const char kPdicWords[] = "apple /// fruit\r\npear /// fruit\r\n";

// A project of a book with a movie (MEDIA, from m.html) and a book of PDIC
// text (WORDS), both in dir.
std::string mediaProject(const TestDir& dir) {
    EXPECT_TRUE(lftest::writeFile(dir.file("clip.mpg"), lftest::makeMpeg(160, 120)));
    EXPECT_TRUE(
        lftest::writeFile(dir.file("m.html"), std::string("<H1>media</H1>\n<P>v <A href=\"clip.mpg\">V</A></P>\n")));
    EXPECT_TRUE(lftest::writeFile(dir.file("w.txt"), std::string(kPdicWords)));
    std::string books;
    for (const auto& b : {std::make_pair("MEDIA", "<inFile>$(BASE)/m.html</inFile><sourceTypeID>0</sourceTypeID>"),
                          std::make_pair("WORDS", "<inFile>$(BASE)/w.txt</inFile><sourceTypeID>5</sourceTypeID>")})
        books += std::string("<BookInfo><source><SourceInfo>") + b.second + "</SourceInfo></source><bookTitle>" +
                 b.first + "</bookTitle><dirName>" + b.first + "</dirName></BookInfo>\n";
    const std::string project = dir.file("media.lfx");
    EXPECT_TRUE(lftest::writeFile(project, "<?xml version=\"1.0\"?>\n<BookSet>\n<booklist>\n" + books +
                                               "</booklist>\n<outputPath>out</outputPath>\n<ebType>1</ebType>\n"
                                               "<indexDef>1</indexDef>\n</BookSet>\n"));
    return project;
}

std::string sample() {
    return std::string(LF_SOURCE_DIR) + "/examples/sample/sample.lfx";
}

// Builds and rebuilds, and Packwell's runs over their output, each traced:
// every rename of an output comes after its data was synced, and its folder
// is synced after the rename.
TEST(RunSafeguards, EveryOutputIsSyncedBeforeAndAfterItsRename) {
    TestDir t;
    const std::string root = realPath(t.path());
    const std::string book = root + "/book", z = root + "/z", e = root + "/e";
    const std::string media = mediaProject(t);
    ASSERT_EQ(0, makeDirectories(z.c_str()));
    ASSERT_EQ(0, makeDirectories(e.c_str()));
    ASSERT_EQ(0, makeDirectories((root + "/p").c_str()));
    const struct {
        const char* name;
        const char* program;
        std::vector<std::string> args;
        std::vector<std::string> files;  // names some rename of the run must give
    } runs[] = {
        {"build", "lexforge", {"build", "--output", book, sample()}, {"CATALOGS", "HONMON", "GAI16H00", "SAMPLE.map"}},
        {"rebuild", "lexforge", {"build", "--output", book, sample()}, {"CATALOGS", "HONMON", "SAMPLE.plist"}},
        {"build with a movie", "lexforge", {"build", "--output", root + "/m", media}, {"CLIP", "HONMON", "CATALOGS"}},
        {"project saved elsewhere", "lexforge", {"save-as", sample(), root + "/p/new.lfx"}, {"new.lfx"}},
        {"project edited", "lexforge", {"set", root + "/p/new.lfx", "ebType=EB"}, {"new.lfx"}},
        {"shrink --keep --tree --out",
         "packwell",
         {"shrink", "--keep", "--tree", "--out", z, book},
         {"HONMON.ebz", "CATALOGS", "SAMPLE.map"}},
        {"shrink over an earlier output",
         "packwell",
         {"shrink", "--keep", "--tree", "--force", "--out", z, book},
         {"HONMON.ebz", "GAI16H00.ebz"}},
        {"shrink in place", "packwell", {"shrink", book + "/SAMPLE/DATA/HONMON"}, {"HONMON.ebz"}},
        {"expand --tree --out", "packwell", {"expand", "--tree", "--out", e, z}, {"HONMON.org"}},
        {"expand --delete-input",
         "packwell",
         {"expand", "--force", "--delete-input", z + "/SAMPLE/DATA/HONMON.ebz"},
         {"HONMON.org"}},
    };
    int n = 0;
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        const std::string trace = t.file("trace" + std::to_string(n));
        std::string log;
        ASSERT_EQ(
            runShimmed(r.program, r.args, root, {"LF_SHIM_TRACE=" + trace}, t.file("log" + std::to_string(n++)), &log),
            0)
            << log;
        std::vector<std::string> renamed;
        EXPECT_EQ(unsyncedRenames(readText(trace), &renamed), "");
        for (const std::string& f : r.files) {
            bool found = false;
            for (const std::string& name : renamed) found = found || name == f;
            EXPECT_TRUE(found) << f << " was not written by a rename";
        }
    }
}

// On a file system that takes no locks (flock fails there), a build and a
// shrink name the folder they cannot lock and what that means, still do
// their work, and leave a temporary file a killed run left there.
TEST(RunSafeguards, AFolderThatCannotBeLockedIsNamed) {
    const struct {
        const char* name;
        int error;
    } systems[] = {{"no locks (ENOLCK)", ENOLCK}, {"locks not supported (EOPNOTSUPP)", EOPNOTSUPP}};
    for (const auto& s : systems) {
        SCOPED_TRACE(s.name);
        TestDir t;
        const std::string root = realPath(t.path());
        const std::string out = root + "/out", z = root + "/z";
        std::string log;
        ASSERT_EQ(lftest::runCommand(
                      "'" + lftest::binDir() + "/lexforge' build --output '" + out + "' '" + sample() + "' 2>&1", &log),
                  0)
            << log;
        ASSERT_EQ(0, makeDirectories(z.c_str()));
        const std::string reason = std::string(": ") + std::strerror(s.error) +
                                   "; a run started beside this one is "
                                   "not kept out, and temporary files a killed run left there are not removed\n";
        const std::vector<std::string> env = {"LF_SHIM_NOFLOCK=" + std::to_string(s.error)};
        {
            SCOPED_TRACE("lexforge build");
            const std::string left = out + "/SAMPLE/DATA/" + CZOutputFile::temporaryName(CZOutputFile::kBookTempPrefix);
            ASSERT_TRUE(lftest::writeFile(left, std::string(100, 'x')));
            EXPECT_EQ(runShimmed("lexforge", {"build", "--output", out, sample()}, out, env, t.file("b.log"), &log), 0)
                << log;
            EXPECT_NE(log.find("can't lock the folder(" + out + "): " + out + reason), std::string::npos) << log;
            EXPECT_NE(log.find("Done.\n"), std::string::npos) << log;
            EXPECT_EQ(access(left.c_str(), F_OK), 0) << "a temporary file was removed from an unlocked folder";
        }
        {
            SCOPED_TRACE("packwell shrink");
            const std::string left = z + "/" + CZOutputFile::temporaryName(CZOutputFile::kTempPrefix);
            ASSERT_TRUE(lftest::writeFile(left, std::string(100, 'x')));
            EXPECT_EQ(runShimmed("packwell", {"shrink", "--out", z, out + "/SAMPLE/DATA/HONMON"}, z, env,
                                 t.file("p.log"), &log),
                      0)
                << log;
            EXPECT_NE(log.find("can't lock the folder(" + z + "): " + z + reason), std::string::npos) << log;
            EXPECT_EQ(access((z + "/HONMON.ebz").c_str(), F_OK), 0) << log;
            EXPECT_EQ(access(left.c_str(), F_OK), 0) << "a temporary file was removed from an unlocked folder";
        }
        // Where locks work, no such line.
        EXPECT_EQ(runShimmed("lexforge", {"build", "--output", out, sample()}, out, {}, t.file("c.log"), &log), 0);
        EXPECT_EQ(log.find("can't lock"), std::string::npos) << log;
    }
}

}  // namespace
