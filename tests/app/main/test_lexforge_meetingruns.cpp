// Runs of `lexforge` that meet in one output folder, and runs cut short by a
// signal, on books of Debian's EDICT word list written as PDIC one-line
// text: large enough that two runs overlap and that a signal comes while
// a book file is being written.
//
// Two runs started together (at several delays) must leave the output byte
// for byte as the same two runs one after the other do. A build that gets
// SIGHUP, SIGTERM or SIGKILL at several moments must leave every file under
// its final name whole (the earlier build's or the new one's), readable by
// the EB Library, and no temporary file (SIGKILL: none after the next run,
// which says how many it removed).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/EbProbe.h"
#include "tests/common/MeetingRuns.h"
#include "tests/common/RunControl.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::shellQuote;
using lftest::TestDir;

std::string lexforge() {
    return lftest::binDir() + "/lexforge";
}

// One run: its command and its project ("a" or "b").
struct RunStep {
    const char* command;
    const char* project;
};

std::string runName(const RunStep& r) {
    return std::string(r.command) + " " + r.project;
}

class MeetingRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TestDir;
        s_refs = new std::map<std::string, std::string>;
        s_words = new std::vector<std::string>;
        std::vector<lftest::WordRecord> records;
        if (!lftest::readJapaneseWordList(&records)) return;
        s_entries = records.size();
        // Two books of one folder: the whole list and every second entry,
        // under other titles, so that the order of two runs shows.
        lftest::writeFile(s_dir->file("a.txt"), lftest::wordListPdicText(records, 1));
        lftest::writeFile(s_dir->file("b.txt"), lftest::wordListPdicText(records, 2));
        lftest::writeFile(s_dir->file("a.lfx"), lftest::wordListProject("EDICT whole", "a.txt"));
        lftest::writeFile(s_dir->file("b.lfx"), lftest::wordListProject("EDICT half", "b.txt"));
        // Words both books hold, as the EB Library is asked for them.
        *s_words = lftest::wordListWords(records, 2);
    }
    static void TearDownTestSuite() {
        delete s_words;
        delete s_refs;
        delete s_dir;
    }
    void SetUp() override {
        if (s_entries > 0) return;
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << lftest::kJapaneseWordList << " is missing";
        GTEST_SKIP() << lftest::kJapaneseWordList << " is missing (scripts/setup.sh installs edict)";
    }

    static std::vector<std::string> args(const RunStep& r, const std::string& out) {
        return {lexforge(), r.command, "--output", out, s_dir->file(std::string(r.project) + ".lfx")};
    }

    // The runs one after the other into a fresh folder, once per process.
    static std::string reference(const std::vector<RunStep>& runs) {
        std::string key;
        for (const RunStep& r : runs) key += runName(r) + "; ";
        auto it = s_refs->find(key);
        if (it != s_refs->end()) return it->second;
        const std::string out = s_dir->file("ref" + std::to_string(s_refs->size()));
        for (const RunStep& r : runs) {
            const lftest::ProgramEnd end = lftest::waitProgram(lftest::startProgram(args(r, out), out + ".log"));
            EXPECT_EQ(end.status, 0) << key;
        }
        (*s_refs)[key] = out;
        return out;
    }

    // The EB Library reads the book in out and finds the words.
    static void expectReadable(const std::string& out) {
        lftest::EbProbe probe(out);
        ASSERT_TRUE(probe.ok()) << probe.error();
        ASSERT_EQ(probe.subbooks().size(), 1u);
        EXPECT_EQ(probe.subbooks()[0].directory, "edict");
        EXPECT_EQ(s_words->size(), 3u);
        for (const std::string& w : *s_words)
            EXPECT_FALSE(probe.search(0, lftest::EbSearchKind::Word, {w}).empty()) << probe.error();
    }

    static TestDir* s_dir;
    static std::map<std::string, std::string>* s_refs;
    static std::vector<std::string>* s_words;
    static size_t s_entries;
};

TestDir* MeetingRuns::s_dir = nullptr;
std::map<std::string, std::string>* MeetingRuns::s_refs = nullptr;
std::vector<std::string>* MeetingRuns::s_words = nullptr;
size_t MeetingRuns::s_entries = 0;

std::string logOf(const std::string& path) {
    const lftest::Bytes b = lftest::readFile(path);
    return std::string(b.begin(), b.end());
}

// ---- two runs into one output ----

struct Meeting {
    const char* name;
    RunStep first, second;
    int delayMs;  // between the starts
};

const Meeting kMeetings[] = {
    {"build_build_0ms", {"build", "a"}, {"build", "b"}, 0},
    {"build_build_50ms", {"build", "a"}, {"build", "b"}, 50},
    {"build_build_200ms", {"build", "a"}, {"build", "b"}, 200},
    {"build_build_600ms", {"build", "b"}, {"build", "a"}, 600},
    {"build_build_1200ms", {"build", "a"}, {"build", "b"}, 1200},
    {"build_catalog_100ms", {"build", "a"}, {"catalog", "b"}, 100},
    {"catalog_build_0ms", {"catalog", "b"}, {"build", "a"}, 0},
};

class TwoRuns : public MeetingRuns, public ::testing::WithParamInterface<Meeting> {};

TEST_P(TwoRuns, EndStateIsThatOfOneAfterTheOther) {
    const Meeting& m = GetParam();
    TestDir t;
    const std::string out = t.file("out");
    const int first = lftest::startProgram(args(m.first, out), t.file("first.log"));
    std::this_thread::sleep_for(std::chrono::milliseconds(m.delayMs));
    const int second = lftest::startProgram(args(m.second, out), t.file("second.log"));
    const lftest::ProgramEnd firstEnd = lftest::waitProgram(first), secondEnd = lftest::waitProgram(second);
    const std::string firstLog = logOf(t.file("first.log")), secondLog = logOf(t.file("second.log"));
    EXPECT_EQ(firstEnd.status, 0) << firstLog;
    EXPECT_EQ(secondEnd.status, 0) << secondLog;
    for (const std::string* log : {&firstLog, &secondLog}) {
        EXPECT_NE(log->find("Done.\n"), std::string::npos) << *log;
        EXPECT_EQ(log->find("can't"), std::string::npos) << *log;
        EXPECT_EQ(log->find("Removed"), std::string::npos) << *log;
    }
    // The run that found the other one under way waited for it and names
    // the folder; the one that did not wait went first.
    const std::string waiting = "Waiting for the run using ";
    const bool firstWaited = firstLog.find(waiting) != std::string::npos;
    const bool secondWaited = secondLog.find(waiting) != std::string::npos;
    EXPECT_FALSE(firstWaited && secondWaited);
    if (m.delayMs < 100 && std::string(m.first.command) == "build") {
        EXPECT_TRUE(firstWaited || secondWaited) << "the runs did not meet";
    }
    std::vector<RunStep> order = {m.first, m.second};
    if (firstWaited) std::swap(order[0], order[1]);
    SCOPED_TRACE(runName(order[0]) + ", then " + runName(order[1]));
    EXPECT_EQ(lftest::treeDifference(reference(order), out), "");
    EXPECT_EQ(lftest::temporaryFiles(out), std::vector<std::string>());
    expectReadable(out);
}

INSTANTIATE_TEST_SUITE_P(Delays, TwoRuns, ::testing::ValuesIn(kMeetings),
                         [](const ::testing::TestParamInfo<Meeting>& p) { return std::string(p.param.name); });

// ---- a build cut short by a signal ----

struct Moment {
    const char* name;
    const char* after;  // the log text after which the signal comes
};

// The moments: while the source is read into the book text, after the text
// (areas and index being made), while the index is written, and after the
// book's files were put in place (the catalog still to come).
const Moment kMoments[] = {{"source being read", "b.txt\n"},
                           {"text read", "b.txt\n done"},
                           {"index being written", "Prefix Index"},
                           {"book files in place", "# of Anchors"}};

class CutRuns : public MeetingRuns, public ::testing::WithParamInterface<int> {};

// Each part takes one signal at every moment: a rebuild of the half book
// over the whole one is cut, then run again.
TEST_P(CutRuns, EveryFileIsWholeAndNoTemporaryStays) {
    const int sig = GetParam();
    const std::string before = reference({{"build", "a"}});
    const std::string after = reference({{"build", "a"}, {"build", "b"}});
    int cutWhileWriting = 0;
    for (const Moment& moment : kMoments) {
        SCOPED_TRACE(moment.name);
        TestDir t;
        const std::string out = t.file("out");
        ASSERT_EQ(lftest::runCommand("cp -R " + shellQuote(before) + " " + shellQuote(out)), 0);
        std::string log;
        bool sent = false;
        size_t leftAtCut = 0;
        const lftest::ProgramEnd end = lftest::runAndSignal(
            args({"build", "b"}, out),
            [&](const std::string& text) { return text.find(moment.after) != std::string::npos; }, sig, &log, &sent,
            [&] { leftAtCut = lftest::temporaryFiles(out).size(); });
        ASSERT_TRUE(sent) << log;
        if (leftAtCut > 0) ++cutWhileWriting;
        // What each case met, for the record of the run.
        std::printf("[ moment   ] %s at \"%s\": %zu temporary file(s) at the signal, %s\n", strsignal(sig), moment.name,
                    leftAtCut,
                    end.signal
                        ? "ended by the signal"
                        : (end.status == 1 ? "exit 1, Aborted." : ("exit " + std::to_string(end.status)).c_str()));
        if (end.signal == 0 && end.status == 0) {
            // The program had ended before the signal was sent (its last
            // lines were read after its end).
            EXPECT_NE(log.find("Done.\n"), std::string::npos) << log;
        } else if (sig == SIGKILL) {
            EXPECT_EQ(end.signal, SIGKILL);
        } else {
            // Aborted, or, when the signal came as the run ended, said so
            // after its closing line.
            EXPECT_EQ(end.status, 1) << log;
            EXPECT_TRUE(log.find("Aborted.\n") != std::string::npos ||
                        log.find("\nInterrupted after the run ended: ") != std::string::npos)
                << log;
        }
        if (sig != SIGKILL) {
            EXPECT_EQ(lftest::temporaryFiles(out), std::vector<std::string>());
        }
        // Every file under a final name is the earlier build's or the new
        // one's, whole; the EB Library reads the book.
        const std::vector<std::string> left = lftest::temporaryFiles(out);
        EXPECT_EQ(lftest::filesNeitherOf(out, before, after), std::vector<std::string>());
        expectReadable(out);

        // The next run clears what a killed run left and says how many.
        std::string next;
        ASSERT_EQ(lftest::runCommand(shellQuote(lexforge()) + " build --output " + shellQuote(out) + " " +
                                         shellQuote(s_dir->file("b.lfx")) + " 2>&1",
                                     &next),
                  0)
            << next;
        EXPECT_EQ(lftest::leftoversReportProblem(next, left.size()), "");
        EXPECT_EQ(lftest::temporaryFiles(out), std::vector<std::string>());
        EXPECT_EQ(lftest::treeDifference(after, out), "");
        expectReadable(out);
    }
    // Most moments fall while a book file is being written.
    EXPECT_GE(cutWhileWriting, 2) << "the signal never came while a file was being written";
}

INSTANTIATE_TEST_SUITE_P(Signals, CutRuns, ::testing::Values(SIGHUP, SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGHUP ? "hup" : p.param == SIGTERM ? "term" : "kill");
                         });

}  // namespace
