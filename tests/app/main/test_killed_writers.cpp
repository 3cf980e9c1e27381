// Writers other than the build killed with their temporary file written and
// not yet renamed: a project edit of `lexforge` (killed at its project
// file's rename by the preload library tests/common/fileopshim.c) and a
// full-text index build (killed in a child process while it gathers keys).
// The killed writer leaves its temporary; the next writer of the same file
// removes it and leaves nothing but its output, which reads. Two index
// builds of one book at once do not take each other's files: both end well
// and the index they leave answers a search.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bookreader/fts/CEBFTS.h"
#include "foundation/codes/jclib.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/FileOpShim.h"
#include "tests/common/RunControl.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::shellQuote;
using lftest::TestDir;

std::string lexforge() {
    return lftest::binDir() + "/lexforge";
}

std::string readText(const std::string& path) {
    lftest::Bytes b = lftest::readFile(path);
    return std::string(b.begin(), b.end());
}

// The names in dir other than those given.
std::vector<std::string> othersIn(const std::string& dir, const std::vector<std::string>& known) {
    std::vector<std::string> others;
    for (const std::string& name : lftest::listDir(dir)) {
        bool isKnown = false;
        for (const std::string& k : known) isKnown = isKnown || name == k;
        if (!isKnown) others.push_back(name);
    }
    return others;
}

std::vector<std::string> shimEnv(const std::string& under, const std::vector<std::string>& extra) {
    return lftest::fileOpShimEnv(LF_FILEOPSHIM, under, extra);
}

lftest::ProgramEnd runLexforge(const std::vector<std::string>& args, const std::string& logPath,
                               const std::vector<std::string>& env, std::string* log) {
    std::vector<std::string> argv = {lexforge()};
    argv.insert(argv.end(), args.begin(), args.end());
    const lftest::ProgramEnd end = lftest::waitProgram(lftest::startProgram(argv, logPath, env));
    *log = readText(logPath);
    return end;
}

// Each editing command killed right before its project file's rename, then
// an edit that runs whole: only the project is left, with the second edit.
TEST(KilledWriters, AKilledProjectEditLeavesNothingTheNextEditKeeps) {
    const struct {
        const char* name;
        std::vector<std::string> args;  // after the command, the project last or second
    } kEdits[] = {
        {"set", {"set", "PROJECT", "outputPath=elsewhere"}},
        {"book add", {"book", "add", "PROJECT", "--title", "Two", "--dir", "TWO"}},
        {"book remove", {"book", "remove", "PROJECT", "1"}},
        {"source add", {"source", "add", "PROJECT", "--book", "1", "--type", "4", "words.txt"}},
    };
    for (const auto& e : kEdits) {
        SCOPED_TRACE(e.name);
        TestDir dir;
        const std::string project = dir.file("p.lfx");
        std::string log;
        ASSERT_EQ(runLexforge({"new", "--output", "out", project}, dir.file("new.log"), {}, &log).status, 0) << log;
        ASSERT_EQ(
            runLexforge({"book", "add", project, "--title", "One", "--dir", "ONE"}, dir.file("add.log"), {}, &log)
                .status,
            0)
            << log;
        ASSERT_TRUE(lftest::writeFile(dir.file("words.txt"), std::string("apple\nfruit\n\n")));
        std::vector<std::string> args = e.args;
        for (std::string& a : args) {
            if (a == "PROJECT") a = project;
            if (a == "words.txt") a = dir.file(a);
        }
        const std::vector<std::string> known = {"p.lfx", "words.txt", "new.log", "add.log", "edit.log", "next.log"};
        // Killed before the rename of the project file.
        const lftest::ProgramEnd killed = runLexforge(
            args, dir.file("edit.log"), shimEnv(dir.path(), {"LF_SHIM_AT=rename:p.lfx:1", "LF_SHIM_WHEN=before"}), &log);
        ASSERT_EQ(killed.signal, SIGKILL) << log;
        EXPECT_EQ(othersIn(dir.path(), known).size(), 1u) << "the killed edit left no temporary file";
        // The next edit.
        const lftest::ProgramEnd next =
            runLexforge({"set", project, "outputPath=final"}, dir.file("next.log"), {}, &log);
        EXPECT_EQ(next.status, 0) << log;
        EXPECT_EQ(othersIn(dir.path(), known), std::vector<std::string>()) << log;
        std::string shown;
        EXPECT_EQ(runLexforge({"get", project, "outputPath"}, dir.file("next.log"), {}, &shown).status, 0) << shown;
        EXPECT_NE(shown.find("final"), std::string::npos) << shown;
    }
}

// A small book for the index: a plain-text source of words.
std::string buildBook(const TestDir& dir) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "word" + std::to_string(i) + "\nthe meaning of entry " + std::to_string(i) + "\n\n";
    EXPECT_TRUE(lftest::writeFile(dir.file("words.txt"), text));
    lftest::BookRecipe recipe;
    recipe.outDir = dir.file("out");
    recipe.sources.push_back({dir.file("words.txt"), "", 4});
    const lftest::BookRun run = lftest::buildBook(recipe);
    EXPECT_TRUE(run.result.written) << run.log();
    return dir.file("out/TEST/DATA/HONMON");
}

// Runs an index build of text in a child process that raises sig on itself
// the first time the build polls for a cancel; its pid.
pid_t indexInChild(const std::string& text, int sig) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    CEBFTS fts;
    static int signalToRaise;
    signalToRaise = sig;
    fts.setCancelSource(
        [](void*) {
            if (signalToRaise != 0) {
                const int s = signalToRaise;
                signalToRaise = 0;
                raise(s);
            }
            return false;
        },
        nullptr);
    _exit(fts.build(text.c_str(), nullptr, 0) == 0 ? 0 : 1);
}

// The number of entries a full-text search of word finds in the index of
// the folder.
int entriesFound(const std::string& folder, const char* word) {
    CEBFTS fts;
    if (fts.open((folder + "/fts.db").c_str()) != 0) return -1;
    uint32_t wide[32] = {};
    sjisToWide(wide, word, static_cast<int>(std::strlen(word)));
    return fts.searchEntries(wide, 100);
}

// What is wrong with the folder of the book's files book after an index
// build ("" when nothing): it holds the book and the two index files, and
// the index is complete and finds the last entry.
std::string indexProblems(const std::string& folder, const std::vector<std::string>& book) {
    std::vector<std::string> want = book;
    want.push_back("fts.db");
    want.push_back("fts.dat");
    std::string problems;
    for (const std::string& name : othersIn(folder, want)) problems += "left: " + name + "\n";
    if (!CEBFTS::isComplete(folder.c_str())) problems += "the index is not complete\n";
    if (entriesFound(folder, "word2999") != 1) problems += "word2999 is not found once\n";
    return problems;
}

TEST(KilledWriters, AKilledIndexBuildLeavesNothingTheNextBuildKeeps) {
    TestDir dir;
    const std::string text = buildBook(dir);
    const std::string folder = dir.file("out/TEST/DATA");
    const std::vector<std::string> book = lftest::listDir(folder);
    const pid_t pid = indexInChild(text, SIGKILL);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_FALSE(othersIn(folder, book).empty()) << "the killed build left no temporary file";
    CEBFTS fts;
    ASSERT_EQ(fts.build(text.c_str(), nullptr, 0), 0);
    EXPECT_EQ(indexProblems(folder, book), "");
}

// One build stopped while it gathers keys, a second build of the same
// index run whole meanwhile, then the first let go on: both end well, the
// index is complete and nothing else is left.
TEST(KilledWriters, TwoIndexBuildsOfOneBookDoNotCollide) {
    TestDir dir;
    const std::string text = buildBook(dir);
    const std::string folder = dir.file("out/TEST/DATA");
    const std::vector<std::string> book = lftest::listDir(folder);
    const pid_t pid = indexInChild(text, SIGSTOP);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    CEBFTS fts;
    EXPECT_EQ(fts.build(text.c_str(), nullptr, 0), 0);
    EXPECT_EQ(entriesFound(folder, "word17"), 1);
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first build failed: " << status;
    EXPECT_EQ(indexProblems(folder, book), "");
}

}  // namespace
