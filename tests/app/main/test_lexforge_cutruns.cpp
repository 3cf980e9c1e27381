// Rebuilds of `lexforge` cut short at exact moments, on books of Debian's
// EDICT word list (PDIC one-line text): the rebuild changes the family
// (EPWING to EB and back) or the text file (separate media files and back),
// and adds a second book to the earlier one.
//
// The moments come from a preload library (tests/common/fileopshim.c) that
// acts at one exact file operation of the run below its output folder: a
// first run lists the operations, then one run per kind of operation and
// file is cut at the first of them. After a SIGKILL there, and after a run
// on a tmpfs too small for it (sized in 4 KiB steps from the earlier output
// to what the rebuild needs), every catalog in the folder is read through
// the EB Library on its own: each book it lists must open and read its text
// and find its words, the earlier book or the new one. A run that gets
// SIGINT, SIGTERM or SIGHUP at those moments (right after the book's text
// file is in place among them) must not end "Done." with exit status 0. A
// killed build with complex search leaves no scratch file in /tmp, and an
// earlier file that cannot be removed is named with the system's reason and
// fails the run.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/pathutil.h"
#include "tests/common/EbProbe.h"
#include "tests/common/FileOpShim.h"
#include "tests/common/MeetingRuns.h"
#include "tests/common/Mount.h"
#include "tests/common/RunControl.h"
#include "tests/common/TestDir.h"

namespace {

// Under the sanitizers a subset: the kills after each operation only, every
// fourth disk size, one signal.
#if defined(__SANITIZE_ADDRESS__)
const std::vector<const char*> kWhen = {"after"};
const size_t kDiskStep = 4;
const std::vector<int> kSignals = {SIGTERM};
#else
const std::vector<const char*> kWhen = {"after", "before"};
const size_t kDiskStep = 1;
const std::vector<int> kSignals = {SIGINT, SIGTERM, SIGHUP};
#endif

using lftest::shellQuote;
using lftest::TestDir;
using lftest::linesOf;

// A kind of output: the family, and the text file HONMON2 (separate media
// files) or HONMON.
struct Form {
    const char* name;
    int ebType;
    bool separate;
};
const Form kEpwing{"EPWING", 1, false};
const Form kEb{"EB", 0, false};
const Form kSeparate{"EPWING with separate media files", 1, true};

struct Transition {
    const char* name;
    Form from, to;
};
const Transition kTransitions[] = {
    {"epwing_eb", kEpwing, kEb},
    {"eb_epwing", kEb, kEpwing},
    {"epwing_separate", kEpwing, kSeparate},
    {"separate_epwing", kSeparate, kEpwing},
};

// One file operation of a run, as the shim names it.
struct FileOp {
    std::string op, kind;
    bool operator<(const FileOp& o) const { return op != o.op ? op < o.op : kind < o.kind; }
};

std::string lexforge() {
    return lftest::binDir() + "/lexforge";
}

// A project of books of one source in form f: EDICT, and with two books
// EDICT2 too (what the first leaves on the disk the second may take).
std::string projectXml(const Form& f, const std::string& extra = "", int indexDef = 1, int bookCount = 2) {
    std::string books;
    for (const char* dir : {"EDICT", "EDICT2"}) {
        if (bookCount-- <= 0) break;
        books += std::string("<BookInfo><source><SourceInfo><inFile>$(BASE)/words.txt</inFile>") +
                 "<sourceTypeID>5</sourceTypeID></SourceInfo></source><bookTitle>" + dir + "</bookTitle><dirName>" +
                 dir + "</dirName><separateMMData>" + (f.separate ? "true" : "false") + "</separateMMData>" + extra +
                 "</BookInfo>\n";
    }
    return "<?xml version=\"1.0\"?>\n<BookSet>\n<booklist>\n" + books +
           "</booklist>\n<outputPath>out</outputPath>\n<ebType>" + std::to_string(f.ebType) + "</ebType>\n<indexDef>" +
           std::to_string(indexDef) + "</indexDef>\n</BookSet>\n";
}

// The environment that loads the shim into a run.
std::vector<std::string> shimEnv(const std::string& under, const std::string& extra) {
    return lftest::fileOpShimEnv(LF_FILEOPSHIM, under,
                                 extra.empty() ? std::vector<std::string>() : std::vector<std::string>{extra});
}

bool isCatalogName(const std::string& name) {
    std::string upper;
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return upper == "CATALOG" || upper == "CATALOGS" || upper == "CATALOG.EBZ" || upper == "CATALOGS.EBZ";
}

std::string lastLine(const std::string& log) {
    std::vector<std::string> lines = linesOf(log);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines.empty() ? "" : lines.back();
}

std::string readText(const std::string& path) {
    lftest::Bytes b = lftest::readFile(path);
    return std::string(b.begin(), b.end());
}

class CutRebuilds : public ::testing::TestWithParam<Transition> {
protected:
    static void SetUpTestSuite() {
        s_dir = new TestDir;
        s_words = new std::vector<std::string>;
        std::vector<lftest::WordRecord> records;
        if (!lftest::readJapaneseWordList(&records)) return;
        // About 400 entries: a book of some blocks, quick to build.
        const size_t step = records.size() / 400 + 1;
        lftest::writeFile(s_dir->file("words.txt"), lftest::wordListPdicText(records, step));
        *s_words = lftest::wordListWords(records, step);
        s_ready = true;
    }
    static void TearDownTestSuite() {
        delete s_words;
        delete s_dir;
    }
    void SetUp() override {
        if (s_ready) return;
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << lftest::kJapaneseWordList << " is missing";
        GTEST_SKIP() << lftest::kJapaneseWordList << " is missing (scripts/setup.sh installs edict)";
    }

    // The project of form f with bookCount books (written once) in the
    // fixture's folder.
    static std::string project(const Form& f, int bookCount) {
        const std::string path = s_dir->file(std::string(f.ebType ? "epwing" : "eb") + (f.separate ? "2" : "") + "-" +
                                             std::to_string(bookCount) + ".lfx");
        if (!fileExists(path.c_str())) lftest::writeFile(path, projectXml(f, "", 1, bookCount));
        return path;
    }

    // A build of form f into out; its log into *log. The earlier output has
    // the first book alone, the rebuild both.
    static lftest::ProgramEnd build(const Form& f, const std::string& out, std::string* log,
                                    const std::vector<std::string>& env = {}, int bookCount = 2) {
        const std::string logPath = out + ".log";
        const lftest::ProgramEnd end = lftest::waitProgram(
            lftest::startProgram({lexforge(), "build", "--output", out, project(f, bookCount)}, logPath, env));
        *log = readText(logPath);
        return end;
    }

    // The output of a build of form f, made once per process; copied into
    // to for each run.
    static void earlierOutput(const Form& f, const std::string& to) {
        const std::string base =
            s_dir->file(std::string("base-") + (f.ebType ? "epwing" : "eb") + (f.separate ? "2" : ""));
        if (!fileExists(base.c_str())) {
            std::string log;
            const lftest::ProgramEnd end = build(f, base, &log, {}, 1);
            ASSERT_EQ(end.status, 0) << log;
        }
        ASSERT_EQ(lftest::runCommand("cp -a " + shellQuote(base) + " " + shellQuote(to)), 0);
    }

    // What is wrong with the catalogs in out, each read through the EB
    // Library on its own ("" when nothing): there must be one, and every
    // book each lists must open, read its text and find the words.
    static std::string catalogProblems(const std::string& out) {
        std::vector<std::string> catalogs, others;
        for (const std::string& name : lftest::listDir(out)) (isCatalogName(name) ? catalogs : others).push_back(name);
        if (catalogs.empty()) return "no catalog in " + out;
        std::string problems;
        for (const std::string& catalog : catalogs) {
            // A folder that shows this catalog and the books, not the others.
            TestDir view;
            for (const std::string& name : others)
                if (symlink((out + "/" + name).c_str(), view.file(name).c_str()) != 0) return "symlink failed";
            if (symlink((out + "/" + catalog).c_str(), view.file(catalog).c_str()) != 0) return "symlink failed";
            lftest::EbProbe probe(view.path());
            if (!probe.ok()) {
                problems += catalog + ": the EB Library cannot open it: " + probe.error() + "\n";
                continue;
            }
            const std::vector<lftest::EbSubbook> books = probe.subbooks();
            if (books.empty()) problems += catalog + ": lists no book\n";
            for (size_t i = 0; i < books.size(); ++i) {
                const int sb = static_cast<int>(i);
                int block = 0, offset = 0;
                if (!probe.textStart(sb, &block, &offset)) {
                    problems += catalog + ": " + books[i].directory + ": no text: " + probe.error() + "\n";
                    continue;
                }
                if (probe.readRenderedText(sb, block, offset, 256).empty())
                    problems +=
                        catalog + ": " + books[i].directory + ": the text does not read: " + probe.error() + "\n";
                for (const std::string& w : *s_words)
                    if (probe.searchText(sb, lftest::EbSearchKind::Word, {w}).empty())
                        problems +=
                            catalog + ": " + books[i].directory + ": a word is not found: " + probe.error() + "\n";
            }
        }
        return problems;
    }

    // The file operations of a rebuild from t.from to t.to, in order, the
    // first of each kind once.
    static std::vector<FileOp> operations(const Transition& t, const std::string& work) {
        const std::string out = work + "/list";
        earlierOutput(t.from, out);
        const std::string opLog = work + "/ops.txt";
        std::string log;
        const lftest::ProgramEnd end = build(t.to, out, &log, shimEnv(out, "LF_SHIM_LOG=" + opLog));
        EXPECT_EQ(end.status, 0) << log;
        EXPECT_EQ(catalogProblems(out), "");
        std::vector<FileOp> ops;
        std::set<FileOp> seen;
        for (const std::string& line : linesOf(readText(opLog))) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            FileOp op{line.substr(0, tab), line.substr(tab + 1)};
            if (seen.insert(op).second) ops.push_back(op);
        }
        return ops;
    }

    static TestDir* s_dir;
    static std::vector<std::string>* s_words;
    static bool s_ready;
};

TestDir* CutRebuilds::s_dir = nullptr;
std::vector<std::string>* CutRebuilds::s_words = nullptr;
bool CutRebuilds::s_ready = false;

// SIGKILL at the first open, removal and rename of each kind of file: every
// catalog left reads, with every book it lists.
TEST_P(CutRebuilds, KilledAtEachFirstOperation) {
    const Transition& t = GetParam();
    TestDir work;
    const std::vector<FileOp> ops = operations(t, work.path());
    ASSERT_FALSE(ops.empty());
    size_t killed = 0, n = 0;
    std::set<std::string> opsSeen;
    for (const FileOp& op : ops) {
        for (const char* when : kWhen) {
            SCOPED_TRACE(std::string(when) + " the first " + op.op + " of " + op.kind);
            const std::string out = work.file("cut" + std::to_string(n++));
            earlierOutput(t.from, out);
            std::vector<std::string> env = shimEnv(out, "LF_SHIM_AT=" + op.op + ":" + op.kind + ":1");
            env.push_back(std::string("LF_SHIM_WHEN=") + when);
            std::string log;
            const lftest::ProgramEnd end = build(t.to, out, &log, env);
            EXPECT_EQ(end.signal, SIGKILL) << log;
            if (end.signal == SIGKILL) ++killed;
            opsSeen.insert(op.op);
            EXPECT_EQ(catalogProblems(out), "") << log;
        }
    }
    // A rebuild in another form removes and renames files.
    EXPECT_EQ(opsSeen, (std::set<std::string>{"open", "rename", "unlink"}));
    std::string kinds;
    for (const FileOp& op : ops) kinds += " " + op.op + ":" + op.kind;
    std::printf("%s: %zu runs killed (%s) at %zu kinds of file operation:%s\n", t.name, killed,
                kWhen.size() > 1 ? "before and after each" : "after each", ops.size(), kinds.c_str());
}

// The 4 KiB blocks the regular files below dir take.
size_t blocksOf(const std::string& dir) {
    size_t blocks = 0;
    for (const auto& f : lftest::readTree(dir)) blocks += (f.second.size() + 4095) / 4096;
    return blocks;
}

// The rebuild on a disk that fills: from room for the earlier output alone
// up to room for the rebuild, in 4 KiB steps. Every catalog left reads; a
// run that says "Done." left the new book.
TEST_P(CutRebuilds, OnADiskThatFills) {
    const Transition& t = GetParam();
    TestDir work;
    const std::string sample = work.file("sample");
    earlierOutput(t.from, sample);
    {
        std::string log;
        ASSERT_EQ(build(t.to, sample, &log).status, 0) << log;
    }
    const size_t earlier =
        blocksOf(s_dir->file(std::string("base-") + (t.from.ebType ? "epwing" : "eb") + (t.from.separate ? "2" : "")));
    // The earlier output and the new one side by side, and a little more.
    const size_t most = earlier + blocksOf(sample) + 4;
    size_t runs = 0, done = 0;
    for (size_t blocks = earlier; blocks <= most; blocks += kDiskStep) {
        SCOPED_TRACE(std::to_string(blocks) + " blocks of 4 KiB");
        const std::string mountPoint = work.file("disk" + std::to_string(blocks));
        lftest::Mount disk(mountPoint, blocks * 4096);
        if (!disk.error().empty())
            GTEST_SKIP() << "tmpfs not mounted (" << disk.error() << "): the full disk is not tried";
        const std::string out = mountPoint + "/out";
        // The earlier output may not fit the smallest disks whole: those
        // sizes are passed over.
        if (lftest::runCommand("cp -a " +
                               shellQuote(s_dir->file(std::string("base-") + (t.from.ebType ? "epwing" : "eb") +
                                                      (t.from.separate ? "2" : ""))) +
                               " " + shellQuote(out) + " 2>/dev/null") != 0)
            continue;
        std::string log;
        const lftest::ProgramEnd end = build(t.to, out, &log);
        ++runs;
        EXPECT_EQ(catalogProblems(out), "") << log;
        if (end.status == 0) {
            ++done;
            EXPECT_EQ(lastLine(log), "Done.") << log;
            EXPECT_TRUE(fileExists((out + (t.to.ebType ? "/CATALOGS" : "/CATALOG")).c_str())) << log;
        } else {
            EXPECT_EQ(end.status, 1) << log;
        }
    }
    EXPECT_GT(runs, 0u);
    EXPECT_GT(done, 0u) << "no disk was large enough";
    std::printf("%s: %zu runs on tmpfs of %zu to %zu blocks, %zu ended Done.\n", t.name, runs, earlier, most, done);
}

// SIGINT, SIGTERM or SIGHUP at the first operation of each kind, and each
// of them right after the book's text file is renamed into place: no run
// ends "Done." with exit status 0, and the folder's catalogs read.
TEST_P(CutRebuilds, InterruptedAtEachFirstOperation) {
    const Transition& t = GetParam();
    TestDir work;
    const std::vector<FileOp> ops = operations(t, work.path());
    ASSERT_FALSE(ops.empty());
    const std::string text = t.to.ebType == 0 ? "START" : t.to.separate ? "HONMON2" : "HONMON";
    bool textFileMoment = false;
    size_t runs = 0, n = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
        const FileOp& op = ops[i];
        const bool textFile = op.op == "rename" && op.kind == text;
        if (textFile) textFileMoment = true;
        // Each moment gets one of the signals in turn; the moment the text
        // file is in place gets each.
        std::vector<int> signals = kSignals;
        if (!textFile) signals = {kSignals[i % kSignals.size()]};
        for (int sig : signals) {
            SCOPED_TRACE(std::string(strsignal(sig)) + " after the first " + op.op + " of " + op.kind);
            const std::string out = work.file("cut" + std::to_string(n++));
            earlierOutput(t.from, out);
            std::vector<std::string> env = shimEnv(out, "LF_SHIM_AT=" + op.op + ":" + op.kind + ":1");
            env.push_back("LF_SHIM_SIGNAL=" + std::to_string(sig));
            std::string log;
            const lftest::ProgramEnd end = build(t.to, out, &log, env);
            ++runs;
            EXPECT_EQ(end.signal, 0) << log;
            EXPECT_EQ(end.status, 1) << log;
            const std::string last = lastLine(log);
            EXPECT_TRUE(last == "Aborted." || last.rfind("Interrupted after the run ended", 0) == 0) << log;
            EXPECT_EQ(catalogProblems(out), "") << log;
        }
    }
    EXPECT_TRUE(textFileMoment) << "the text file " << text << " was never renamed into place";
    std::printf("%s: %zu runs interrupted\n", t.name, runs);
}

INSTANTIATE_TEST_SUITE_P(Rebuilds, CutRebuilds, ::testing::ValuesIn(kTransitions),
                         [](const ::testing::TestParamInfo<Transition>& info) { return info.param.name; });

// The named scratch files a run with pid would have in /tmp.
std::vector<std::string> scratchFilesOf(int pid) {
    std::vector<std::string> names;
    const std::string prefix = "cplx" + std::to_string(pid);
    for (const std::string& name : lftest::listDir("/tmp"))
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    return names;
}

// A build with complex search killed after its text file, its gaiji map and
// its catalog are in place: no scratch file is left in /tmp.
TEST(CutRuns, AKilledComplexSearchBuildLeavesNoScratchFile) {
    TestDir dir;
    ASSERT_TRUE(lftest::writeFile(dir.file("words.txt"), std::string("apple /// fruit\r\npear /// fruit\r\n")));
    ASSERT_TRUE(lftest::writeFile(dir.file("complex.def"), std::string("<COMPLEX><GROUP name=a></GROUP></COMPLEX>\n")));
    // Prefix headword search and complex search.
    ASSERT_TRUE(lftest::writeFile(dir.file("p.lfx"),
                                  projectXml(kEpwing, "<complexDef>$(BASE)/complex.def</complexDef>", 1 | 32)));
    for (const char* at : {"rename:HONMON:1", "rename:EDICT.map:1", "rename:CATALOGS:1"}) {
        SCOPED_TRACE(at);
        const std::string out = dir.file(std::string("out-") + at);
        const int pid = lftest::startProgram({lexforge(), "build", "--output", out, dir.file("p.lfx")}, out + ".log",
                                             shimEnv(out, std::string("LF_SHIM_AT=") + at));
        ASSERT_GT(pid, 0);
        const lftest::ProgramEnd end = lftest::waitProgram(pid);
        EXPECT_EQ(end.signal, SIGKILL) << readText(out + ".log");
        EXPECT_EQ(scratchFilesOf(pid), std::vector<std::string>());
        for (const std::string& name : scratchFilesOf(pid)) unlink(("/tmp/" + name).c_str());
    }
}

// Sets or clears the immutable flag of path; the errno when it cannot.
int setImmutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0;
    int rc = ioctl(fd, FS_IOC_GETFLAGS, &flags);
    if (rc == 0) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        rc = ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    const int error = rc == 0 ? 0 : errno;
    close(fd);
    return error;
}

// An earlier file that a rebuild cannot remove (immutable, in a read-only
// folder, or the earlier catalog itself) is named with the system's reason
// and the run exits 1; the catalogs in the folder still read.
TEST(CutRuns, AnEarlierFileThatStaysIsNamedWithItsReason) {
    const struct {
        const char* name;
        const char* path;  // below the output
        bool readOnlyFolder;
        const char* reason;
    } cases[] = {
        {"immutable text file", "EDICT/DATA/HONMON", false, "Operation not permitted"},
        {"read-only folder", "EDICT/DATA/HONMON", true, "Read-only file system"},
        {"immutable earlier catalog", "CATALOGS", false, "Operation not permitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        ASSERT_TRUE(lftest::writeFile(dir.file("words.txt"), std::string("apple /// fruit\r\n")));
        ASSERT_TRUE(lftest::writeFile(dir.file("epwing.lfx"), projectXml(kEpwing)));
        ASSERT_TRUE(lftest::writeFile(dir.file("eb.lfx"), projectXml(kEb)));
        const std::string out = dir.file("out");
        std::string log;
        ASSERT_EQ(lftest::runCommand(shellQuote(lexforge()) + " build --output " + shellQuote(out) + " " +
                                         shellQuote(dir.file("epwing.lfx")) + " 2>&1",
                                     &log),
                  0)
            << log;
        const std::string path = out + "/" + c.path;
        const std::string folder = pathDirName(path);
        bool held = false;
        std::unique_ptr<lftest::Mount> readOnly;
        if (c.readOnlyFolder) {
            readOnly.reset(new lftest::Mount(folder));
            held = readOnly->error().empty();
            if (!held) std::printf("skipped %s: %s\n", c.name, readOnly->error().c_str());
        } else {
            const int error = setImmutable(path, true);
            held = error == 0;
            if (!held) std::printf("skipped %s: chattr +i: %s\n", c.name, strerror(error));
        }
        if (!held) continue;
        const int status = lftest::runCommand(shellQuote(lexforge()) + " build --output " + shellQuote(out) + " " +
                                                  shellQuote(dir.file("eb.lfx")) + " 2>&1",
                                              &log);
        const std::string problems = [&] {
            // Read before the file is released, as the run left it.
            std::string p;
            std::vector<std::string> catalogs;
            for (const std::string& name : lftest::listDir(out))
                if (isCatalogName(name)) catalogs.push_back(name);
            for (const std::string& catalog : catalogs) {
                TestDir view;
                for (const std::string& name : lftest::listDir(out))
                    if (!isCatalogName(name) || name == catalog)
                        symlink((out + "/" + name).c_str(), view.file(name).c_str());
                lftest::EbProbe probe(view.path());
                if (!probe.ok()) {
                    p += catalog + ": " + probe.error() + "\n";
                    continue;
                }
                for (size_t i = 0; i < probe.subbooks().size(); ++i)
                    if (probe.search(static_cast<int>(i), lftest::EbSearchKind::Word, {"apple"}).empty())
                        p += catalog + ": apple is not found: " + probe.error() + "\n";
            }
            return catalogs.empty() ? std::string("no catalog") : p;
        }();
        if (c.readOnlyFolder)
            readOnly.reset();
        else
            setImmutable(path, false);
        EXPECT_EQ(status, 1) << log;
        EXPECT_NE(log.find("can't remove the earlier file(" + path + "): " + path + ": " + c.reason + "\r\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(problems, "") << log;
        EXPECT_EQ(lastLine(log), "Done.") << log;
    }
}

}  // namespace
