// Builds of two and three books signalled at exact moments: a first signal at
// every file operation from the first book's text file put in place to the
// end of the run (the first book's end, the next book's start, the catalog),
// and a second signal at every operation after a first one.
//
// The moments come from the preload library tests/common/fileopshim.c, which
// sends the signal from the operation itself. What the run says and leaves
// is compared with what docs/runs.md promises, the books through the EB
// Library: one signal cuts exactly one book short, the one under way or (when
// it came as a book was put in place or between books) the next one, never
// none while a book is left; the run closes "Aborted." with status 1, after
// "Interrupted too late to cut a book short..." when no book was left; the
// catalog lists every other book, which reads its new words, and the book
// cut short keeps its earlier files whole. A second signal ends the program
// with 128 + the signal's number, no temporary file left, every catalog
// still reading.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/pathutil.h"
#include "tests/common/EbProbe.h"
#include "tests/common/FileOpShim.h"
#include "tests/common/RunControl.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::shellQuote;
using lftest::TestDir;
using lftest::linesOf;

#if defined(__SANITIZE_ADDRESS__)
// Under the sanitizers every third moment of the second signal.
const size_t kSecondStep = 3;
#else
const size_t kSecondStep = 1;
#endif
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Op {
    std::string op, kind;
};

std::string lexforge() {
    return lftest::binDir() + "/lexforge";
}

std::string readText(const std::string& path) {
    lftest::Bytes b = lftest::readFile(path);
    return std::string(b.begin(), b.end());
}

std::string bookDir(int k) {
    return "B" + std::to_string(k);
}

// A PDIC one-line source of words "<stem>0" ... "<stem>79".
std::string wordsText(const std::string& stem) {
    std::string text;
    for (int i = 0; i < 80; ++i) text += stem + std::to_string(i) + " /// the meaning of " + stem + "\r\n";
    return text;
}

// An EPWING project of books B1 ... Bn, each of the source words.
std::string projectXml(int books, const std::string& words) {
    std::string list;
    for (int k = 1; k <= books; ++k)
        list += "<BookInfo><source><SourceInfo><inFile>$(BASE)/" + words +
                "</inFile><sourceTypeID>5</sourceTypeID></SourceInfo></source><bookTitle>" + bookDir(k) +
                "</bookTitle><dirName>" + bookDir(k) + "</dirName></BookInfo>\n";
    return "<?xml version=\"1.0\"?>\n<BookSet>\n<booklist>\n" + list +
           "</booklist>\n<outputPath>out</outputPath>\n<ebType>1</ebType>\n<indexDef>1</indexDef>\n</BookSet>\n";
}

std::vector<std::string> shimEnv(const std::string& under, const std::vector<std::string>& extra) {
    return lftest::fileOpShimEnv(LF_FILEOPSHIM, under, extra);
}

// The temporary files of either program below dir.
std::string temporariesIn(const std::string& dir) {
    std::string found;
    lftest::runCommand("find " + shellQuote(dir) + " -name '.lexforge-*' -o -name '.packwell-*'", &found);
    return found;
}

class SignalledBuilds : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        books = GetParam();
        ASSERT_TRUE(lftest::writeFile(dir.file("old.txt"), wordsText("oldword")));
        ASSERT_TRUE(lftest::writeFile(dir.file("new.txt"), wordsText("newword")));
        ASSERT_TRUE(lftest::writeFile(dir.file("old.lfx"), projectXml(books, "old.txt")));
        ASSERT_TRUE(lftest::writeFile(dir.file("new.lfx"), projectXml(books, "new.txt")));
        // The earlier output: every book with the old words.
        std::string log;
        ASSERT_EQ(build("old.lfx", dir.file("earlier"), {}, &log).status, 0) << log;
        // The operations of a rebuild, in order.
        const std::string out = dir.file("list");
        copyEarlier(out);
        const std::string opLog = dir.file("ops.txt");
        ASSERT_EQ(build("new.lfx", out, shimEnv(out, {"LF_SHIM_LOG=" + opLog}), &log).status, 0) << log;
        for (const std::string& line : linesOf(readText(opLog))) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos) ops.push_back({line.substr(0, tab), line.substr(tab + 1)});
        }
        // Book k is done with its viewer map's property list; the first
        // book's text file is put in place before it.
        for (size_t i = 0; i < ops.size(); ++i) {
            if (ops[i].op != "rename") continue;
            if (ops[i].kind == "HONMON" && firstText == 0) firstText = i + 1;
            for (int k = 1; k <= books; ++k)
                if (ops[i].kind == bookDir(k) + ".plist") bookEnd[k] = i + 1;
        }
        ASSERT_GT(firstText, 0u) << "the first book's text file was never renamed into place";
        ASSERT_EQ(bookEnd.size(), static_cast<size_t>(books));
    }

    lftest::ProgramEnd build(const std::string& project, const std::string& out, const std::vector<std::string>& env,
                             std::string* log) {
        const std::string logPath = out + ".log";
        const lftest::ProgramEnd end = lftest::waitProgram(
            lftest::startProgram({lexforge(), "build", "--output", out, dir.file(project)}, logPath, env));
        *log = readText(logPath);
        return end;
    }

    void copyEarlier(const std::string& to) {
        ASSERT_EQ(lftest::runCommand("cp -a " + shellQuote(dir.file("earlier")) + " " + shellQuote(to)), 0);
    }

    // The book whose operations hold the n-th operation (from 1); books + 1
    // for the operations after the last book's.
    int bookOf(size_t n) const {
        for (int k = 1; k <= books; ++k)
            if (n <= bookEnd.at(k)) return k;
        return books + 1;
    }

    // What is wrong with the books that out's catalog lists ("" when
    // nothing): they must be listed, exactly, and read their new words.
    std::string catalogProblems(const std::string& out, const std::vector<std::string>& listed) {
        lftest::EbProbe probe(out);
        if (!probe.ok()) return "the EB Library cannot open " + out + ": " + probe.error();
        std::string problems;
        std::vector<std::string> dirs;
        const std::vector<lftest::EbSubbook> subbooks = probe.subbooks();
        for (size_t i = 0; i < subbooks.size(); ++i) {
            dirs.push_back(subbooks[i].directory);
            for (const char* word : {"newword0", "newword79"})
                if (probe.search(static_cast<int>(i), lftest::EbSearchKind::Word, {word}).empty())
                    problems += subbooks[i].directory + ": " + word + " is not found: " + probe.error() + "\n";
        }
        std::vector<std::string> want;
        for (std::string d : listed) {
            for (char& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            want.push_back(d);
        }
        if (dirs != want) {
            problems += "the catalog lists";
            for (const std::string& d : dirs) problems += " " + d;
            problems += ", not";
            for (const std::string& d : want) problems += " " + d;
            problems += "\n";
        }
        return problems;
    }

    // The files of book k in out differ from the earlier output's.
    bool earlierFilesWhole(const std::string& out, int k) {
        return lftest::readTree(out + "/" + bookDir(k)) == lftest::readTree(dir.file("earlier") + "/" + bookDir(k));
    }

    int books = 0;
    TestDir dir;
    std::vector<Op> ops;
    size_t firstText = 0;
    std::map<int, size_t> bookEnd;
};

// One signal at every operation from the first book's text file on.
TEST_P(SignalledBuilds, ASignalCutsShortTheBookUnderWayOrTheNext) {
    size_t runs = 0, tooLate = 0, nextBook = 0;
    for (size_t n = firstText; n <= ops.size(); ++n) {
        const int sig = kSignals[n % 3];
        const int at = bookOf(n);
        SCOPED_TRACE(std::string(strsignal(sig)) + " at operation " + std::to_string(n) + " (" + ops[n - 1].op + " " +
                     ops[n - 1].kind + ", of book " + std::to_string(at) + ")");
        const std::string out = dir.file("cut" + std::to_string(n));
        copyEarlier(out);
        std::string log;
        const lftest::ProgramEnd end = build(
            "new.lfx", out, shimEnv(out, {"LF_SHIM_AT=" + std::to_string(n), "LF_SHIM_SIGNAL=" + std::to_string(sig)}),
            &log);
        ++runs;
        EXPECT_EQ(end.signal, 0) << log;
        EXPECT_EQ(end.status, 1) << log;
        const std::vector<std::string> lines = linesOf(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Aborted.") << log;
        // The books cut short.
        std::vector<int> cut;
        for (int k = 1; k <= books; ++k)
            if (log.find("book \"" + bookDir(k) + "\" aborted: not in the catalog") != std::string::npos)
                cut.push_back(k);
        const bool late = log.find("Interrupted too late to cut a book short: the run went on to its end.\n"
                                   "Aborted.\n") != std::string::npos;
        if (late) ++tooLate;
        if (at > books) {
            // No book was left.
            EXPECT_TRUE(cut.empty() && late) << log;
        } else if (at == books) {
            EXPECT_TRUE((cut == std::vector<int>{at} && !late) || (cut.empty() && late)) << log;
        } else {
            EXPECT_TRUE(cut == std::vector<int>{at} || cut == std::vector<int>{at + 1}) << log;
            EXPECT_FALSE(late) << log;
            if (cut == std::vector<int>{at + 1}) ++nextBook;
        }
        std::vector<std::string> listed;
        for (int k = 1; k <= books; ++k)
            if (cut.empty() || cut[0] != k) listed.push_back(bookDir(k));
        EXPECT_EQ(catalogProblems(out, listed), "") << log;
        for (int k : cut) EXPECT_TRUE(earlierFilesWhole(out, k)) << "book " << k << "\n" << log;
        EXPECT_EQ(temporariesIn(out), "") << log;
    }
    std::printf("%d books: %zu runs signalled once, %zu cut the next book short, %zu too late\n", books, runs,
                nextBook, tooLate);
}

// A first signal at the first book's text file put in place (or at the next
// book's first operation), and a second at every later operation of the run
// that first signal leaves: the program ends at once with 128 + the number
// of a signal it got and leaves no temporary file. The operation that sent it waits a
// moment before it returns, so that the program's end comes while it is
// between its call and its return (a temporary file made, not yet known to
// the program).
TEST_P(SignalledBuilds, ASecondSignalLeavesNoTemporaryFile) {
    size_t runs = 0;
    for (size_t first : {firstText, bookEnd.at(1) + 1}) {
        // The operations of the run the first signal leaves.
        std::vector<std::string> firstOps;
        {
            const std::string out = dir.file("first" + std::to_string(first));
            copyEarlier(out);
            const std::string opLog = dir.file("ops" + std::to_string(first) + ".txt");
            std::string log;
            const lftest::ProgramEnd end =
                build("new.lfx", out,
                      shimEnv(out, {"LF_SHIM_AT=" + std::to_string(first), "LF_SHIM_SIGNAL=" + std::to_string(SIGINT),
                                    "LF_SHIM_LOG=" + opLog}),
                      &log);
            ASSERT_EQ(end.status, 1) << log;
            ASSERT_NE(log.find("book \"B2\" aborted: not in the catalog"), std::string::npos) << log;
            firstOps = linesOf(readText(opLog));
        }
        for (size_t n = first + 1; n <= firstOps.size(); n += kSecondStep) {
            // The first SIGINT, the second another signal.
            const int sig = kSignals[1 + n % 2];
            SCOPED_TRACE(std::string("SIGINT and ") + strsignal(sig) + " at operations " + std::to_string(first) + " and " +
                         std::to_string(n) + " (" + firstOps[n - 1] + ")");
            const std::string out = dir.file("second" + std::to_string(first) + "-" + std::to_string(n));
            copyEarlier(out);
            std::string log;
            const lftest::ProgramEnd end =
                build("new.lfx", out,
                      shimEnv(out, {"LF_SHIM_AT=" + std::to_string(first) + "," + std::to_string(n),
                                    "LF_SHIM_SIGNAL=" + std::to_string(SIGINT) + "," + std::to_string(sig), "LF_SHIM_HOLD=300"}),
                      &log);
            ++runs;
            EXPECT_EQ(end.signal, 0) << log;
            // Two signals pending at once are taken lowest number first.
            EXPECT_TRUE(end.status == 128 + sig || end.status == 128 + SIGINT) << end.status << "\n" << log;
            EXPECT_EQ(temporariesIn(out), "") << log;
            lftest::EbProbe probe(out);
            EXPECT_TRUE(probe.ok()) << probe.error() << "\n" << log;
            const std::vector<lftest::EbSubbook> subbooks = probe.subbooks();
            for (size_t i = 0; i < subbooks.size(); ++i) {
                const bool found =
                    !probe.search(static_cast<int>(i), lftest::EbSearchKind::Word, {"newword0"}).empty() ||
                    !probe.search(static_cast<int>(i), lftest::EbSearchKind::Word, {"oldword0"}).empty();
                EXPECT_TRUE(found) << subbooks[i].directory << " reads neither its old nor its new words\n" << log;
            }
        }
    }
    std::printf("%d books: %zu runs ended by a second signal\n", books, runs);
}

INSTANTIATE_TEST_SUITE_P(Books, SignalledBuilds, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
