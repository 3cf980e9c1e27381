// Runs of `packwell shrink --tree --out` that meet in one folder, and runs
// cut short by a signal, on two books lexforge builds from Debian's EDICT
// word list (PDIC one-line text): the whole list and every second entry,
// each in a folder "book" of its own, so that both runs write the same
// output names.
//
// Two runs started together (at several delays) must leave the output folder
// byte for byte as the same two runs one after the other do, with the same
// exit statuses. A run that gets SIGHUP, SIGTERM or SIGKILL at several
// moments must leave every file under its final name whole (the earlier
// run's or the new one's) and no temporary file (SIGKILL: none after the
// next run, which says how many it removed); the EB Library reads the
// compressed book and ebunzip gives back the book text byte for byte.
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

std::string packwell() {
    return lftest::binDir() + "/packwell";
}

// One shrink: the book it takes ("whole" or "half") and whether it may
// replace outputs.
struct Shrink {
    const char* book;
    bool force;
};

std::string shrinkName(const Shrink& s) {
    return std::string("shrink ") + (s.force ? "--force " : "") + s.book;
}

class PackwellMeeting : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TestDir;
        s_refs = new std::map<std::string, Reference>;
        s_words = new std::vector<std::string>;
        s_setupError = new std::string;
        std::vector<lftest::WordRecord> records;
        if (!lftest::readJapaneseWordList(&records)) return;
        s_entries = records.size();
        *s_words = lftest::wordListWords(records, 2);
        const struct {
            const char* name;
            size_t step;
        } books[] = {{"whole", 1}, {"half", 2}};
        for (const auto& b : books) {
            const std::string folder = s_dir->file(b.name);
            lftest::runCommand("mkdir -p " + shellQuote(folder));
            lftest::writeFile(folder + "/words.txt", lftest::wordListPdicText(records, b.step));
            lftest::writeFile(folder + "/words.lfx",
                              lftest::wordListProject(std::string("EDICT ") + b.name, "words.txt"));
            std::string log;
            if (lftest::runCommand(shellQuote(lftest::binDir() + "/lexforge") + " build --output " +
                                       shellQuote(folder + "/book") + " " + shellQuote(folder + "/words.lfx") + " 2>&1",
                                   &log) != 0)
                *s_setupError += std::string("the book ") + b.name + " does not build:\n" + log;
        }
    }
    static void TearDownTestSuite() {
        delete s_setupError;
        delete s_words;
        delete s_refs;
        delete s_dir;
    }
    void SetUp() override {
        ASSERT_EQ(*s_setupError, "");
        if (s_entries > 0) return;
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << lftest::kJapaneseWordList << " is missing";
        GTEST_SKIP() << lftest::kJapaneseWordList << " is missing (scripts/setup.sh installs edict)";
    }

    static std::vector<std::string> args(const Shrink& s, const std::string& out) {
        std::vector<std::string> a = {packwell(), "shrink", "--tree", "--out", out};
        if (s.force) a.push_back("--force");
        a.push_back(s_dir->file(std::string(s.book) + "/book"));
        return a;
    }

    struct Reference {
        std::string folder;
        std::vector<int> statuses;
    };
    // The shrinks one after the other into a fresh folder, once per process.
    static const Reference& reference(const std::vector<Shrink>& runs) {
        std::string key;
        for (const Shrink& s : runs) key += shrinkName(s) + "; ";
        auto it = s_refs->find(key);
        if (it != s_refs->end()) return it->second;
        Reference ref;
        ref.folder = s_dir->file("ref" + std::to_string(s_refs->size()));
        lftest::runCommand("mkdir -p " + shellQuote(ref.folder));
        for (const Shrink& s : runs)
            ref.statuses.push_back(
                lftest::waitProgram(lftest::startProgram(args(s, ref.folder), ref.folder + ".log")).status);
        return (*s_refs)[key] = ref;
    }

    // The EB Library reads the compressed book in out and finds the words,
    // and ebunzip gives back the text of the book the shrink took.
    static void expectReadable(const std::string& out, const char* book) {
        {
            lftest::EbProbe probe(out);
            ASSERT_TRUE(probe.ok()) << probe.error();
            ASSERT_EQ(probe.subbooks().size(), 1u);
            EXPECT_EQ(s_words->size(), 3u);
            for (const std::string& w : *s_words)
                EXPECT_FALSE(probe.search(0, lftest::EbSearchKind::Word, {w}).empty()) << probe.error();
        }
        TestDir unzipped;
        std::string said;
        ASSERT_TRUE(lftest::ebunzipBook(out, unzipped.path(), &said, 120)) << said;
        EXPECT_TRUE(lftest::sameBytes(unzipped.file("EDICT/DATA/HONMON"),
                                      s_dir->file(std::string(book) + "/book/EDICT/DATA/HONMON")));
    }

    static TestDir* s_dir;
    static std::map<std::string, Reference>* s_refs;
    static std::vector<std::string>* s_words;
    static std::string* s_setupError;
    static size_t s_entries;
};

TestDir* PackwellMeeting::s_dir = nullptr;
std::map<std::string, PackwellMeeting::Reference>* PackwellMeeting::s_refs = nullptr;
std::vector<std::string>* PackwellMeeting::s_words = nullptr;
std::string* PackwellMeeting::s_setupError = nullptr;
size_t PackwellMeeting::s_entries = 0;

std::string logOf(const std::string& path) {
    const lftest::Bytes b = lftest::readFile(path);
    return std::string(b.begin(), b.end());
}

// ---- two shrinks into one folder ----

struct Meeting {
    const char* name;
    Shrink first, second;
    int delayMs;
};

const Meeting kMeetings[] = {
    {"force_0ms", {"whole", true}, {"half", true}, 0},       {"force_100ms", {"half", true}, {"whole", true}, 100},
    {"force_300ms", {"whole", true}, {"half", true}, 300},   {"force_900ms", {"whole", true}, {"half", true}, 900},
    {"noforce_50ms", {"whole", false}, {"half", false}, 50},
};

class TwoShrinks : public PackwellMeeting, public ::testing::WithParamInterface<Meeting> {};

TEST_P(TwoShrinks, EndStateIsThatOfOneAfterTheOther) {
    const Meeting& m = GetParam();
    TestDir t;
    const std::string out = t.file("z");
    lftest::runCommand("mkdir -p " + shellQuote(out));
    const int first = lftest::startProgram(args(m.first, out), t.file("first.log"));
    std::this_thread::sleep_for(std::chrono::milliseconds(m.delayMs));
    const int second = lftest::startProgram(args(m.second, out), t.file("second.log"));
    const lftest::ProgramEnd firstEnd = lftest::waitProgram(first), secondEnd = lftest::waitProgram(second);
    const std::string firstLog = logOf(t.file("first.log")), secondLog = logOf(t.file("second.log"));
    // The run that found the other one under way waited for it and names
    // the folder; the one that did not wait went first.
    const std::string waiting = "waiting for the run using ";
    const bool firstWaited = firstLog.find(waiting) != std::string::npos;
    const bool secondWaited = secondLog.find(waiting) != std::string::npos;
    EXPECT_FALSE(firstWaited && secondWaited);
    if (m.delayMs < 100) {
        EXPECT_TRUE(firstWaited || secondWaited) << "the runs did not meet";
    }
    std::vector<Shrink> order = {m.first, m.second};
    std::vector<int> statuses = {firstEnd.status, secondEnd.status};
    if (firstWaited) {
        std::swap(order[0], order[1]);
        std::swap(statuses[0], statuses[1]);
    }
    SCOPED_TRACE(shrinkName(order[0]) + ", then " + shrinkName(order[1]));
    const Reference& ref = reference(order);
    EXPECT_EQ(statuses, ref.statuses) << firstLog << secondLog;
    EXPECT_EQ(lftest::treeDifference(ref.folder, out), "");
    EXPECT_EQ(lftest::temporaryFiles(out), std::vector<std::string>());
    expectReadable(out, m.first.force ? order[1].book : order[0].book);
}

INSTANTIATE_TEST_SUITE_P(Delays, TwoShrinks, ::testing::ValuesIn(kMeetings),
                         [](const ::testing::TestParamInfo<Meeting>& p) { return std::string(p.param.name); });

// ---- runs of other kinds on one folder ----

// Two runs on the books of one folder (the half book as built, or as
// compressed), the first taking it, the second started while the first
// holds it: the second's line says it waits, and only then does the first
// go on (it is stopped meanwhile), so the runs certainly meet.
struct FolderRuns {
    const char* name;
    std::vector<std::string> first, second;  // arguments before the folder
    bool compressed;                         // the folder holds the compressed book
};

const FolderRuns kFolderRuns[] = {
    {"expand_meets_shrink", {"shrink", "--delete-input"}, {"expand", "--delete-input"}, false},
    {"check_meets_shrink", {"shrink", "--delete-input"}, {"check"}, false},
    {"check_meets_expand", {"expand", "--keep"}, {"check"}, true},
};

void PrintTo(const FolderRuns& r, std::ostream* os) {
    *os << r.name;
}

class RunsOnOneFolder : public PackwellMeeting, public ::testing::WithParamInterface<FolderRuns> {
protected:
    // A fresh copy of the folder the runs take, as a real path.
    std::string books(const TestDir& t, bool compressed) {
        const std::string from = compressed ? reference({{"half", false}}).folder : s_dir->file("half/book");
        const std::string folder = t.file("books");
        EXPECT_EQ(lftest::runCommand("cp -a " + shellQuote(from) + " " + shellQuote(folder)), 0);
        char* real = realpath(folder.c_str(), nullptr);
        const std::string path = real ? real : folder;
        free(real);
        return path;
    }
    static std::vector<std::string> command(const std::vector<std::string>& args, const std::string& folder) {
        std::vector<std::string> a = {packwell()};
        a.insert(a.end(), args.begin(), args.end());
        a.push_back(folder);
        return a;
    }
    // A log as it reads for any folder: the folder's path as "DIR", the
    // line that says the run waited left out.
    static std::string asRead(const std::string& log, const std::string& folder) {
        std::string out;
        size_t from = 0;
        while (from < log.size()) {
            size_t end = log.find('\n', from);
            end = end == std::string::npos ? log.size() : end + 1;
            std::string line = log.substr(from, end - from);
            from = end;
            if (line.compare(0, 26, "waiting for the run using ") == 0) continue;
            for (size_t at; (at = line.find(folder)) != std::string::npos;) line.replace(at, folder.size(), "DIR");
            out += line;
        }
        return out;
    }
};

TEST_P(RunsOnOneFolder, EndAsTheRunsOneAfterTheOther) {
    const FolderRuns& r = GetParam();
    TestDir t;
    const std::string folder = books(t, r.compressed);
    const int first = lftest::startProgram(command(r.first, folder), t.file("first.log"));
    // The first run holds the folder once it names the book text.
    const bool firstWorks = lftest::waitForLog(t.file("first.log"), "/DATA/HONMON", first);
    kill(first, SIGSTOP);
    const int second = lftest::startProgram(command(r.second, folder), t.file("second.log"));
    const bool secondWaited = lftest::waitForLog(t.file("second.log"), "waiting for the run using ", second);
    kill(first, SIGCONT);
    const lftest::ProgramEnd firstEnd = lftest::waitProgram(first), secondEnd = lftest::waitProgram(second);
    const std::string firstLog = logOf(t.file("first.log")), secondLog = logOf(t.file("second.log"));
    ASSERT_TRUE(firstWorks) << firstLog;
    EXPECT_TRUE(secondWaited) << "the second run did not wait for the first:\n" << secondLog;

    TestDir ref;
    const std::string refFolder = books(ref, r.compressed);
    const lftest::ProgramEnd refFirst =
        lftest::waitProgram(lftest::startProgram(command(r.first, refFolder), ref.file("first.log")));
    const lftest::ProgramEnd refSecond =
        lftest::waitProgram(lftest::startProgram(command(r.second, refFolder), ref.file("second.log")));
    EXPECT_EQ(firstEnd.status, refFirst.status) << firstLog;
    EXPECT_EQ(secondEnd.status, refSecond.status) << secondLog;
    EXPECT_EQ(asRead(secondLog, folder), asRead(logOf(ref.file("second.log")), refFolder));
    EXPECT_EQ(lftest::treeDifference(refFolder, folder), "");
}

INSTANTIATE_TEST_SUITE_P(Pairs, RunsOnOneFolder, ::testing::ValuesIn(kFolderRuns),
                         [](const ::testing::TestParamInfo<FolderRuns>& p) { return std::string(p.param.name); });

// ---- a shrink cut short by a signal ----

// The moments: the book's catalog named in the log (the first file); the
// book text named and its temporary output there; the same output grown
// past 1 MB (partly written); the book text's output line (the small files
// still to come).
struct Moment {
    const char* name;
    const char* after;      // the log text after which the signal comes
    long long tempAtLeast;  // and, when not -1, once a temporary file has at least this many bytes
};
const Moment kMoments[] = {{"catalog named", "CATALOGS\n", -1},
                           {"text being written", "HONMON\n", 0},
                           {"text partly written", "HONMON\n", 1 << 20},
                           {"text written", "HONMON.ebz ", -1}};

// Waits (up to ten seconds) until a temporary file below dir holds at least
// bytes bytes.
void waitForTemporary(const std::string& dir, long long bytes) {
    for (int i = 0; i < 10000; ++i) {
        for (const std::string& f : lftest::temporaryFiles(dir)) {
            struct stat st;
            if (stat((dir + "/" + f).c_str(), &st) == 0 && st.st_size >= bytes) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class CutShrinks : public PackwellMeeting, public ::testing::WithParamInterface<int> {};

// Each part takes one signal at every moment: a shrink of the half book
// over the output of the whole one is cut, then run again.
TEST_P(CutShrinks, EveryFileIsWholeAndNoTemporaryStays) {
    const int sig = GetParam();
    const Reference& before = reference({{"whole", true}});
    const Reference& after = reference({{"whole", true}, {"half", true}});
    int cutWhileWriting = 0;
    for (const Moment& moment : kMoments) {
        SCOPED_TRACE(moment.name);
        // A moment inside the writing of the text is tried again (up to three
        // times) when the run had got past it before the signal came, as a
        // loaded machine can make it; every try is checked whole.
        for (int attempt = 0; attempt < 3; ++attempt) {
            TestDir t;
            const std::string out = t.file("z");
            ASSERT_EQ(lftest::runCommand("cp -R " + shellQuote(before.folder) + " " + shellQuote(out)), 0);
            std::string log;
            bool sent = false;
            size_t leftAtCut = 0;
            const lftest::ProgramEnd end = lftest::runAndSignal(
                args({"half", true}, out),
                [&](const std::string& text) {
                    if (text.find(moment.after) == std::string::npos) return false;
                    if (moment.tempAtLeast >= 0) waitForTemporary(out, moment.tempAtLeast);
                    return true;
                },
                sig, &log, &sent, [&] { leftAtCut = lftest::temporaryFiles(out).size(); });
            ASSERT_TRUE(sent) << log;
            if (leftAtCut > 0) ++cutWhileWriting;
            std::printf("[ moment   ] %s at \"%s\": %zu temporary file(s) at the signal, %s\n", strsignal(sig),
                        moment.name, leftAtCut, end.signal ? "ended by the signal" : "not ended by it");
            // The run ends by the signal, as it would without a handler, unless
            // it had ended before the signal came.
            if (end.signal != sig) {
                EXPECT_EQ(end.status, 0) << log;
            }
            const std::vector<std::string> left = lftest::temporaryFiles(out);
            if (sig != SIGKILL) {
                EXPECT_EQ(left, std::vector<std::string>());
            }
            // Every file under a final name is the earlier run's or the new
            // one's, whole.
            EXPECT_EQ(lftest::filesNeitherOf(out, before.folder, after.folder), std::vector<std::string>());
            {
                lftest::EbProbe probe(out);
                EXPECT_TRUE(probe.ok()) << probe.error();
            }

            // The next run clears what a killed run left and says how many.
            std::string next;
            ASSERT_EQ(lftest::runCommand(shellQuote(packwell()) + " shrink --tree --force --out " + shellQuote(out) +
                                             " " + shellQuote(s_dir->file("half/book")) + " 2>&1",
                                         &next),
                      0)
                << next;
            EXPECT_EQ(lftest::leftoversReportProblem(next, left.size()), "");
            EXPECT_EQ(lftest::temporaryFiles(out), std::vector<std::string>());
            EXPECT_EQ(lftest::treeDifference(after.folder, out), "");
            expectReadable(out, "half");
            if (moment.tempAtLeast < 0 || leftAtCut > 0) break;
        }
    }
    // The signal came while the book text's output was being written.
    EXPECT_GE(cutWhileWriting, 2);
}

INSTANTIATE_TEST_SUITE_P(Signals, CutShrinks, ::testing::Values(SIGHUP, SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGHUP ? "hup" : p.param == SIGTERM ? "term" : "kill");
                         });

// A killed shrink of a tree deeper than any fixed limit: the next run
// finds its temporary file in the folder it writes, removes it and says so.
TEST_F(PackwellMeeting, AKilledDeepTreeShrinkLeavesNothingAfterTheNextRun) {
    TestDir t;
    std::string deep = t.file("in");
    for (int i = 0; i < 20; ++i) deep += "/d" + std::to_string(i);
    ASSERT_EQ(lftest::runCommand("mkdir -p " + shellQuote(deep) + " && cp -a " + shellQuote(s_dir->file("half/book")) +
                                 " " + shellQuote(deep + "/book")),
              0);
    const std::string out = t.file("z"), clean = t.file("clean");
    lftest::runCommand("mkdir -p " + shellQuote(out) + " " + shellQuote(clean));
    auto shrink = [&](const std::string& into) {
        return std::vector<std::string>{packwell(), "shrink", "--tree", "--force", "--out", into, t.file("in")};
    };
    std::string log;
    bool sent = false;
    lftest::runAndSignal(
        shrink(out),
        [&](const std::string& text) {
            if (text.find("HONMON\n") == std::string::npos) return false;
            waitForTemporary(out, 0);
            return true;
        },
        SIGKILL, &log, &sent);
    ASSERT_TRUE(sent) << log;
    const std::vector<std::string> left = lftest::temporaryFiles(out);
    ASSERT_EQ(left.size(), 1u) << log;
    EXPECT_GT(std::count(left[0].begin(), left[0].end(), '/'), 20) << left[0];

    EXPECT_EQ(lftest::waitProgram(lftest::startProgram(shrink(clean), t.file("clean.log"))).status, 0);
    EXPECT_EQ(lftest::waitProgram(lftest::startProgram(shrink(out), t.file("next.log"))).status, 0);
    const std::string next = logOf(t.file("next.log"));
    EXPECT_EQ(lftest::leftoversReportProblem(next, 1), "");
    EXPECT_EQ(lftest::temporaryFiles(out), std::vector<std::string>());
    EXPECT_EQ(lftest::treeDifference(clean, out), "");
}

}  // namespace
