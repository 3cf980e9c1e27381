// Files of the user's in and below an output, of any name (some named like a
// run's temporary files, symbolic links with a temporary file's very name):
// `lexforge build` and `packwell shrink` runs over the output leave every one
// of them as it was, in the run's folders and beyond them, while a temporary
// file a killed run left where the run writes is still removed and counted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/pathutil.h"
#include "foundation/storage/CZOutputFile.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::shellQuote;
using lftest::TestDir;

int run(const std::string& program, const std::string& args, std::string* log) {
    return lftest::runCommand(shellQuote(lftest::binDir() + "/" + program) + " " + args + " 2>&1", log);
}

std::string sample() {
    return std::string(LF_SOURCE_DIR) + "/examples/sample/sample.lfx";
}

// 12 folders below folder (within the reach of a fixed-depth clean-up).
std::string deepBelow(const std::string& folder) {
    std::string deep = folder;
    for (int i = 0; i < 12; ++i) deep += "/u" + std::to_string(i);
    return deep;
}

// User files planted below out (paths relative to it), each holding its own
// name; then, after the run, every one of them must be there as it was.
class UserFiles {
public:
    UserFiles(const std::string& out, const std::vector<std::string>& files) : m_out(out), m_files(files) {
        for (const std::string& f : files) {
            makeDirectories(pathDirName(out + "/" + f).c_str());
            EXPECT_TRUE(lftest::writeFile(out + "/" + f, "the user's " + f));
        }
    }
    void expectKept() const {
        for (const std::string& f : m_files) {
            const lftest::Bytes b = lftest::readFile(m_out + "/" + f);
            EXPECT_EQ(std::string(b.begin(), b.end()), "the user's " + f) << f << " was removed or changed";
        }
    }

private:
    std::string m_out;
    std::vector<std::string> m_files;
};

// A temporary file as a killed run leaves it, at path.
std::string leftover(const std::string& folder, const char* prefix) {
    const std::string path = folder + "/" + CZOutputFile::temporaryName(prefix);
    EXPECT_TRUE(lftest::writeFile(path, std::string(3000, 'x')));
    return path;
}

const char kRemovedOne[] = "Removed 1 temporary file left by an interrupted run\n";

TEST(UserFiles, ABuildKeepsTheUsersFiles) {
    TestDir t;
    const std::string out = t.file("out");
    std::string log;
    ASSERT_EQ(run("lexforge", "build --output " + shellQuote(out) + " " + shellQuote(sample()), &log), 0) << log;
    const std::string ownName = CZOutputFile::temporaryName(CZOutputFile::kBookTempPrefix);
    // Names like a run's own beside its files, and even of its very form in
    // folders no build writes (a folder of the user's, one far below).
    // Files of any other name in every folder the build writes (the root,
    // the book's folder, DATA and GAIJI, whose every font it rewrites, and
    // MOVIE, where a movie's name and a dot begin a copy's name).
    const UserFiles user(out, {".lexforge-backup", "SAMPLE/DATA/.lexforge-backup", "SAMPLE/.packwell-notes1",
                               "SAMPLE/DATA/.lexforge-Ab12Cd", "notes/2024/.lexforge-abc123", "notes/2024/" + ownName,
                               deepBelow("SAMPLE/DATA") + "/" + ownName, "notes.txt", "SAMPLE/notes.txt",
                               "SAMPLE/DATA/notes.txt", "SAMPLE/GAIJI/notes.txt", "SAMPLE/GAIJI/.packwell-notes1",
                               "SAMPLE/GAIJI/.lexforge-backup", "SAMPLE/GAIJI/GAI16H00.txt",
                               "SAMPLE/MOVIE/INTRO.backup", "SAMPLE/MOVIE/notes.txt"});
    // Symbolic links of the user's that have a temporary file's very name,
    // in the same folders: a run removes only regular files it made.
    std::vector<std::string> links;
    for (const char* folder : {"", "/SAMPLE", "/SAMPLE/DATA", "/SAMPLE/GAIJI"}) {
        for (const char* prefix : {CZOutputFile::kBookTempPrefix, CZOutputFile::kTempPrefix}) {
            links.push_back(out + folder + "/" + CZOutputFile::temporaryName(prefix));
            ASSERT_EQ(0, symlink((out + "/notes.txt").c_str(), links.back().c_str())) << links.back();
        }
    }
    const std::string left = leftover(out + "/SAMPLE/DATA", CZOutputFile::kBookTempPrefix);
    ASSERT_EQ(run("lexforge", "build --output " + shellQuote(out) + " " + shellQuote(sample()), &log), 0) << log;
    user.expectKept();
    for (const std::string& link : links) {
        struct stat st;
        EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << link << " was removed";
    }
    EXPECT_NE(0, access(left.c_str(), F_OK)) << "a killed run's temporary file stayed";
    EXPECT_NE(log.find(kRemovedOne), std::string::npos) << log;
    EXPECT_EQ(log.find("not a file of this build"), std::string::npos) << log;
}

TEST(UserFiles, PackwellRunsKeepTheUsersFiles) {
    TestDir t;
    const std::string book = t.file("book");
    std::string log;
    ASSERT_EQ(run("lexforge", "build --output " + shellQuote(book) + " " + shellQuote(sample()), &log), 0) << log;
    const std::string packName = CZOutputFile::temporaryName(CZOutputFile::kTempPrefix);
    const std::vector<std::string> named = {".lexforge-backup", "SAMPLE/DATA/.lexforge-backup",
                                            "SAMPLE/.packwell-notes1", "SAMPLE/DATA/.packwell-Ab12Cd"};
    {
        SCOPED_TRACE("shrink --tree --out");
        const std::string out = t.file("z");
        ASSERT_EQ(0, makeDirectories(out.c_str()));
        std::vector<std::string> files = named;
        files.push_back("notes/2024/.lexforge-abc123");
        files.push_back("notes/2024/" + packName);
        files.push_back(deepBelow("SAMPLE/DATA") + "/" + packName);
        const UserFiles user(out, files);
        const std::string left = leftover(out + "/SAMPLE/DATA", CZOutputFile::kTempPrefix);
        ASSERT_EQ(run("packwell", "shrink --tree --force --out " + shellQuote(out) + " " + shellQuote(book), &log), 0)
            << log;
        user.expectKept();
        EXPECT_NE(0, access(left.c_str(), F_OK)) << "a killed run's temporary file stayed";
        EXPECT_NE(log.find(kRemovedOne), std::string::npos) << log;
    }
    {
        SCOPED_TRACE("shrink of one file in place");
        // The folder of the file is the only one the run writes; 12 folders
        // below it are the user's.
        const UserFiles user(
            book, {".lexforge-backup", "SAMPLE/DATA/.lexforge-backup", deepBelow("SAMPLE/DATA") + "/.lexforge-abc123",
                   deepBelow("SAMPLE/DATA") + "/" + packName});
        const std::string left = leftover(book + "/SAMPLE/DATA", CZOutputFile::kTempPrefix);
        ASSERT_EQ(run("packwell", "shrink --force " + shellQuote(book + "/SAMPLE/DATA/HONMON"), &log), 0) << log;
        user.expectKept();
        EXPECT_NE(0, access(left.c_str(), F_OK)) << "a killed run's temporary file stayed";
        EXPECT_NE(log.find(kRemovedOne), std::string::npos) << log;
    }
}

}  // namespace
