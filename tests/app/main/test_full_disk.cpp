// Runs that meet a full disk or a read-only folder, with the whole EDICT
// word list (Debian's edict, as PDIC one-line text): `lexforge build`,
// `packwell shrink` and `packwell expand` into an output that already holds
// a good run of a smaller part of the list. The failure keeps its text and
// names the file and the reason the system gave on a line of its own, the
// run exits 1, no temporary file is left and the earlier output is whole,
// byte for byte, and read back by the EB Library (every headword of it).
//
// The full disk is a small tmpfs mounted by the test, the read-only folder a
// read-only bind mount (permissions do not stop root). Where mounting is not
// permitted the tests skip, saying why.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pathutil.h"
#include "tests/common/EbProbe.h"
#include "tests/common/JapaneseWordList.h"
#include "tests/common/Mount.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::shellQuote;
using lftest::TestDir;
using Tree = std::map<std::string, lftest::Bytes>;

int run(const std::string& program, const std::string& args, std::string* log) {
    return lftest::runCommand(shellQuote(lftest::binDir() + "/" + program) + " " + args + " 2>&1", log);
}

using lftest::Mount;

size_t treeBytes(const Tree& tree) {
    size_t n = 0;
    for (const auto& f : tree) n += f.second.size();
    return n;
}

// The lines of a log, each without its line end; a last line without a
// line end gets the mark "(no line end)".
std::vector<std::string> linesOf(const std::string& log) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < log.size()) {
        size_t end = log.find('\n', from);
        if (end == std::string::npos) {
            lines.push_back(log.substr(from) + "(no line end)");
            break;
        }
        std::string line = log.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

// The index of the line that is exactly line, -1 when none is.
int lineIndex(const std::vector<std::string>& lines, const std::string& line) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return static_cast<int>(i);
    return -1;
}

// The files under folder with a temporary name of either program.
std::string temporaries(const std::string& folder) {
    std::string found;
    lftest::runCommand("find " + shellQuote(folder) + " -name '.lexforge-*' -o -name '.packwell-*'", &found);
    return found;
}

std::string projectXml(const std::string& sourceFile) {
    return "<?xml version=\"1.0\"?>\n<BookSet>\n<booklist>\n<BookInfo><source><SourceInfo><inFile>$(BASE)/" +
           sourceFile +
           "</inFile><sourceTypeID>5</sourceTypeID></SourceInfo></source><bookTitle>Edict</bookTitle>"
           "<dirName>EDICT</dirName></BookInfo>\n</booklist>\n<outputPath>out</outputPath>\n<ebType>1</ebType>\n"
           "<indexDef>1</indexDef>\n</BookSet>\n";
}

class FullDisk : public ::testing::Test {
protected:
    // Built once: the whole list and its first tenth, as books (outside any
    // small disk), compressed and expanded back, for the sizes of the disks
    // and as the inputs of the Packwell runs.
    static void SetUpTestSuite() {
        s = new Shared;
        const std::string folder = s->dir.path();
        s->entries = lftest::writePdicWordList(folder + "/edict.txt", &s->words);
        if (s->entries == 0) {
            s->setupError = std::string(lftest::kJapaneseWordList) + " is missing (scripts/setup.sh installs edict)";
            return;
        }
        // The first tenth of the list, cut at a line end, and its headwords.
        const lftest::Bytes all = lftest::readFile(folder + "/edict.txt");
        const std::string text(all.begin(), all.end());
        size_t cut = text.find("\r\n", text.size() / 10) + 2;
        const std::string small = text.substr(0, cut);
        for (size_t from = 0; from < small.size();) {
            const size_t end = small.find("\r\n", from);
            s->smallWords.push_back(small.substr(from, small.find(' ', from) - from));
            from = end + 2;
        }
        lftest::writeFile(folder + "/small.txt", small);
        lftest::writeFile(folder + "/edict.lfx", projectXml("edict.txt"));
        lftest::writeFile(folder + "/small.lfx", projectXml("small.txt"));
        std::string log;
        for (const char* name : {"edict", "small"}) {
            const std::string out = folder + "/" + name + "-book";
            for (const char* kind : {"-ebz", "-org"}) makeDirectories((folder + "/" + name + kind).c_str());
            if (run("lexforge", "build --output " + shellQuote(out) + " " + shellQuote(folder + "/" + name + ".lfx"),
                    &log) != 0 ||
                run("packwell", "shrink --tree --out " + shellQuote(folder) + "/" + name + "-ebz " + shellQuote(out),
                    &log) != 0 ||
                run("packwell",
                    "expand --tree --out " + shellQuote(folder) + "/" + name + "-org " +
                        shellQuote(folder + "/" + name + "-ebz"),
                    &log) != 0) {
                s->setupError = std::string(name) + " could not be built, compressed and expanded:\n" + log;
                return;
            }
        }
    }
    static void TearDownTestSuite() { delete s; }
    void SetUp() override {
        ASSERT_EQ(s->setupError, "");
#if !defined(__SANITIZE_ADDRESS__)
        ASSERT_GE(s->entries, 100000u);
#endif
    }

    // The folder of the shared outputs.
    static std::string shared(const std::string& name) {
        return s->dir.file(name);
    }

    // The size of a disk that holds the smaller run's output with room to
    // spare, but not the whole list's beside it.
    static size_t diskFor(const std::string& kind) {
        const size_t small = treeBytes(lftest::readTree(shared("small-" + kind)));
        const size_t whole = treeBytes(lftest::readTree(shared("edict-" + kind)));
        return (small + whole / 2 + (1 << 20)) & ~size_t(0xFFF);
    }

    // The earlier book (out holds it, as the tree was) is still there byte
    // for byte, and the EB Library lists it and finds every headword of it.
    static void expectEarlierBook(const std::string& out, const Tree& before) {
        EXPECT_TRUE(lftest::readTree(out) == before) << "the earlier output changed";
        std::string info;
        EXPECT_EQ(lftest::runCommand("LC_ALL=C.UTF-8 ebinfo " + shellQuote(out) + " 2>&1", &info), 0) << info;
        lftest::EbProbe probe(out);
        ASSERT_TRUE(probe.ok()) << probe.error();
        ASSERT_EQ(probe.subbooks().size(), 1u);
        size_t missing = 0;
        std::string first;
        for (const std::string& w : s->smallWords) {
            if (!probe.search(0, lftest::EbSearchKind::Word, {w}, 1).empty()) continue;
            if (missing++ == 0) first = w;
        }
        EXPECT_EQ(missing, 0u) << "first headword not found: " << first;
        RecordProperty("headwords_found", std::to_string(s->smallWords.size() - missing));
    }

    struct Shared {
        TestDir dir;
        size_t entries = 0;
        std::vector<std::string> words, smallWords;
        std::string setupError;
    };
    static Shared* s;
};

FullDisk::Shared* FullDisk::s = nullptr;

#define SKIP_UNLESS_MOUNTED(m) \
    if (!(m).error().empty()) GTEST_SKIP() << "cannot mount a test filesystem here: " << (m).error()

// lexforge build of the whole list into an output on a small disk that
// holds the build of its first tenth.
TEST_F(FullDisk, LexforgeBuildNamesTheFileAndTheReason) {
    TestDir work;
    const std::string disk = work.file("disk");
    Mount m(disk, diskFor("book"));
    SKIP_UNLESS_MOUNTED(m);
    const std::string out = disk + "/out";
    std::string log;
    ASSERT_EQ(run("lexforge", "build --output " + shellQuote(out) + " " + shellQuote(shared("small.lfx")), &log), 0)
        << log;
    const Tree before = lftest::readTree(out);
    EXPECT_EQ(run("lexforge", "build --output " + shellQuote(out) + " " + shellQuote(shared("edict.lfx")), &log), 1)
        << log;
    const std::vector<std::string> lines = linesOf(log);
    const int at =
        lineIndex(lines, "can't write output file(HONMON): " + out + "/EDICT/DATA/HONMON: No space left on device");
    ASSERT_GE(at, 0) << log;
    ASSERT_LT(at + 1, static_cast<int>(lines.size())) << log;
    EXPECT_EQ(lines[at + 1], "book \"Edict\" failed: not in the catalog") << log;
    EXPECT_GE(lineIndex(lines, "No book completed: the catalog CATALOGS is left as it was"), 0) << log;
    EXPECT_TRUE(!log.empty() && log.back() == '\n') << log;
    EXPECT_EQ(temporaries(disk), "");
    expectEarlierBook(out, before);
}

// packwell shrink and expand of the whole list's files into a folder on a
// small disk that holds those of its first tenth.
TEST_F(FullDisk, PackwellNamesTheFileAndTheReason) {
    const struct {
        const char* command;
        const char* work;    // as the failure line says it
        const char* kind;    // of the shared folder the run reads and writes
        const char* input;   // below the shared folder
        const char* output;  // the text file's output, below the disk's output
    } kRuns[] = {
        {"shrink", "compression", "ebz", "-book", "EDICT/DATA/HONMON.ebz"},
        {"expand", "expansion", "org", "-ebz", "EDICT/DATA/HONMON.org"},
    };
    for (const auto& r : kRuns) {
        SCOPED_TRACE(r.command);
        TestDir work;
        const std::string disk = work.file("disk");
        Mount m(disk, diskFor(r.kind));
        SKIP_UNLESS_MOUNTED(m);
        const std::string out = disk + "/out";
        ASSERT_EQ(0, makeDirectories(out.c_str()));
        std::string log;
        const std::string args = std::string(r.command) + " --force --tree --out " + shellQuote(out) + " ";
        ASSERT_EQ(run("packwell", args + shellQuote(shared(std::string("small") + r.input)), &log), 0) << log;
        const Tree before = lftest::readTree(out);
        EXPECT_EQ(run("packwell", args + shellQuote(shared(std::string("edict") + r.input)), &log), 1) << log;
        const std::vector<std::string> lines = linesOf(log);
        EXPECT_GE(lineIndex(lines, std::string("failed in the ") + r.work + "!\t(system error) " + out + "/" +
                                       r.output + ": No space left on device"),
                  0)
            << log;
        EXPECT_TRUE(!lines.empty() && lines.back() == "done!") << log;
        EXPECT_EQ(temporaries(disk), "");
        // The other files of the book are small: they are written again as
        // they were.
        EXPECT_TRUE(lftest::readTree(out) == before) << "the earlier output changed";
        if (std::string(r.command) == "shrink") {
            expectEarlierBook(out, before);
            EXPECT_EQ(run("packwell", "check " + shellQuote(out), &log), 0) << log;
        } else {
            // The earlier expansion is the smaller book's text file, byte for byte.
            ASSERT_TRUE(before.count("EDICT/DATA/HONMON.org"));
            EXPECT_TRUE(before.at("EDICT/DATA/HONMON.org") == lftest::readFile(shared("small-book/EDICT/DATA/HONMON")));
        }
    }
}

// A read-only folder: the build and both Packwell runs name the file they
// could not make and the reason; the output is as it was.
TEST_F(FullDisk, AReadOnlyFolderIsNamedWithTheReason) {
    TestDir work;
    const std::string out = work.file("out");
    std::string log;
    ASSERT_EQ(run("lexforge", "build --output " + shellQuote(out) + " " + shellQuote(shared("small.lfx")), &log), 0)
        << log;
    ASSERT_EQ(run("packwell", "shrink --force --tree --out " + shellQuote(out) + " " + shellQuote(shared("small-book")),
                  &log),
              0)
        << log;
    const Tree before = lftest::readTree(out);
    Mount m(out);
    SKIP_UNLESS_MOUNTED(m);
    const struct {
        const char* name;
        const char* program;
        std::string args;
        std::string line;
    } kRuns[] = {
        {"build", "lexforge", "build --output " + shellQuote(out) + " " + shellQuote(shared("edict.lfx")),
         "can't create output file(HONMON): " + out + "/EDICT/DATA/HONMON: Read-only file system"},
        {"shrink", "packwell",
         "shrink --force --tree --out " + shellQuote(out) + " " + shellQuote(shared("edict-book")),
         "failed in the compression!\t(output device can't be used.) " + out +
             "/EDICT/DATA/HONMON.ebz: Read-only file system"},
        {"expand", "packwell", "expand --force --tree --out " + shellQuote(out) + " " + shellQuote(shared("edict-ebz")),
         "failed in the expansion!\t(output device can't be used.) " + out +
             "/EDICT/DATA/HONMON.org: Read-only file system"},
    };
    for (const auto& r : kRuns) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(run(r.program, r.args, &log), 1) << log;
        EXPECT_GE(lineIndex(linesOf(log), r.line), 0) << log;
        EXPECT_TRUE(!log.empty() && log.back() == '\n') << log;
    }
    EXPECT_EQ(temporaries(out), "");
    expectEarlierBook(out, before);
}

}  // namespace

namespace {

// The failure lines of a run's log: Lexforge's "can't ..." and Packwell's
// "failed in the ..." lines.
std::vector<std::string> failureLines(const std::string& log) {
    std::vector<std::string> found;
    for (const std::string& line : linesOf(log))
        if (line.find("can't ") != std::string::npos || line.compare(0, 14, "failed in the ") == 0)
            found.push_back(line);
    return found;
}

// A build of a small book, its shrink and its expansion, each into a disk of
// every size from 4 KiB up to one it fits in, in 4 KiB steps: every
// failure line ends with the reason the system gave, "No space left on
// device", however far the run got.
TEST(FullDiskSizes, EveryFailureLineGivesTheSystemsReason) {
    TestDir t;
    std::vector<std::string> words;
    if (lftest::writePdicWordList(t.file("all.txt"), &words) == 0)
        GTEST_SKIP() << lftest::kJapaneseWordList << " is missing";
    // The first 3000 entries: a book that fills the disk in each of its
    // parts (text, indexes, catalog) at one size or another.
    const lftest::Bytes all = lftest::readFile(t.file("all.txt"));
    std::string text(all.begin(), all.end());
    size_t cut = 0;
    for (int i = 0; i < 3000 && cut != std::string::npos; ++i) cut = text.find("\r\n", cut == 0 ? 0 : cut + 2);
    if (cut != std::string::npos) text.resize(cut + 2);
    const std::string book = t.file("book"), ebz = t.file("ebz");
    ASSERT_TRUE(lftest::writeFile(t.file("words.txt"), text));
    ASSERT_TRUE(lftest::writeFile(t.file("words.lfx"), projectXml("words.txt")));
    std::string log;
    ASSERT_EQ(run("lexforge", "build --output " + shellQuote(book) + " " + shellQuote(t.file("words.lfx")), &log), 0)
        << log;
    ASSERT_EQ(0, makeDirectories(ebz.c_str()));
    ASSERT_EQ(run("packwell", "shrink --tree --out " + shellQuote(ebz) + " " + shellQuote(book), &log), 0) << log;
    const std::string disk = t.file("disk"), out = disk + "/out";
    const struct {
        const char* name;
        std::string program, args;
        size_t needs;  // bytes of what the run writes
    } kRuns[] = {
        {"build", "lexforge", "build --output " + shellQuote(out) + " " + shellQuote(t.file("words.lfx")),
         treeBytes(lftest::readTree(book))},
        {"shrink", "packwell", "shrink --tree --out " + shellQuote(out) + " " + shellQuote(book),
         treeBytes(lftest::readTree(ebz))},
        {"expand", "packwell", "expand --tree --out " + shellQuote(out) + " " + shellQuote(ebz),
         treeBytes(lftest::readTree(book))},
    };
    // Under the sanitizers every fourth size.
#if defined(__SANITIZE_ADDRESS__)
    const size_t step = 16384;
#else
    const size_t step = 4096;
#endif
    for (const auto& r : kRuns) {
        SCOPED_TRACE(r.name);
        int sizes = 0, failed = 0, lines = 0;
        bool done = false;
        for (size_t size = 4096; !done && size <= 2 * r.needs + (1 << 20); size += step) {
            Mount m(disk, size);
            SKIP_UNLESS_MOUNTED(m);
            if (r.program == "packwell") {
                ASSERT_EQ(0, makeDirectories(out.c_str()));
            }
            const int status = run(r.program, r.args, &log);
            ++sizes;
            done = status == 0;
            const std::vector<std::string> failures = failureLines(log);
            if (!done) ++failed;
            EXPECT_EQ(!done, !failures.empty()) << size << " bytes:\n" << log;
            for (const std::string& line : failures) {
                ++lines;
                const std::string reason = ": No space left on device";
                EXPECT_TRUE(line.size() > reason.size() &&
                            line.compare(line.size() - reason.size(), reason.size(), reason) == 0)
                    << size << " bytes: " << line;
            }
        }
        EXPECT_TRUE(done) << "no disk was large enough";
        EXPECT_GT(failed, 0);
        std::printf("[ sizes    ] %s: %d disk sizes, %d runs failed, %d failure lines\n", r.name, sizes, failed, lines);
    }
}

}  // namespace
