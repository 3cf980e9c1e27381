// A book, its viewer gaiji map or the catalog that cannot be written: the
// log line keeps its text, names the file and the reason the system gave,
// and ends its line, so the next message starts a line of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/pathutil.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/RunControl.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::TestDir;

// A plain-text source of more than a megabyte of text, so that the body
// reaches the file while the source is read.
std::string largeSource() {
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "word" + std::to_string(i) + "\nthe meaning of word " + std::to_string(i) + ", and some more text\n\n";
    return text;
}

// The one message that holds needle; "" when none or more than one does.
std::string messageWith(const lftest::BookRun& run, const std::string& needle) {
    std::string found;
    for (const std::string& m : run.messages) {
        if (m.find(needle) == std::string::npos) continue;
        if (!found.empty()) return std::string();
        found = m;
    }
    return found;
}

}  // namespace

TEST(WriteFailures, TheMessageNamesTheFileAndTheReasonAndEndsItsLine) {
    TestDir src;
    ASSERT_TRUE(lftest::writeFile(src.file("large.txt"), largeSource()));
    ASSERT_TRUE(lftest::writeFile(src.file("small.txt"), std::string("apple\nfruit\n\n")));
    // U+00E9, which Shift_JIS has not, and its glyph.
    ASSERT_TRUE(lftest::writeFile(src.file("gaiji.txt"), std::string("caf\xC3\xA9\nfruit\n\n")));
    ASSERT_TRUE(lftest::writeFile(src.file("8x16.hex"), std::string("8 16\n00E9:00000000183C66667E6060663C000000\n")));
    const struct {
        const char* name;
        int ebType;
        const char* source;
        size_t limit;          // largest file the run may write (0: none)
        const char* inTheWay;  // a folder at this name of the output ("" none)
        const char* text;      // the message as it always read
        const char* file;      // the file it names, below the output
        const char* reason;
        bool bookWritten;
        bool gaiji;  // the source uses a character the book draws from its narrow font
    } kCases[] = {
        {"EPWING text file past the size limit", 1, "large.txt", 65536, "", "can't write output file(HONMON)",
         "TEST/DATA/HONMON", "File too large", false, false},
        {"EB text file past the size limit", 0, "large.txt", 65536, "", "can't write output file(START)", "TEST/START",
         "File too large", false, false},
        {"a folder at the text file's name", 1, "small.txt", 0, "TEST/DATA/HONMON", "can't create output file(HONMON)",
         "TEST/DATA/HONMON", "Is a directory", false, false},
        {"a folder at the viewer gaiji map's name", 1, "small.txt", 0, "TEST.map", "can't write output file(TEST.map)",
         "TEST.map", "Is a directory", false, false},
        {"a folder at the catalog's name", 1, "small.txt", 0, "CATALOGS", "can't create output file(CATALOGS)",
         "CATALOGS", "Is a directory", true, false},
        // The font file fails, not the text file: the line names the font.
        {"a folder at a font file's name", 1, "gaiji.txt", 0, "TEST/GAIJI/GAI16H00",
         "can't write output file(GAI16H00)", "TEST/GAIJI/GAI16H00", "Is a directory", false, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TestDir out;
        if (c.inTheWay[0]) {
            const std::string folder = out.file(c.inTheWay);
            ASSERT_EQ(0, lftest::runCommand("mkdir -p " + lftest::shellQuote(folder)));
        }
        lftest::BookRecipe recipe;
        recipe.outDir = out.path();
        recipe.ebType = c.ebType;
        recipe.sources.push_back({src.file(c.source), "", 4});
        if (c.gaiji) recipe.hexFonts = {src.file("8x16.hex")};
        lftest::BookRun run;
        if (c.limit > 0)
            lftest::withFileSizeLimit(c.limit, [&] { run = lftest::buildBook(recipe); });
        else
            run = lftest::buildBook(recipe);
        EXPECT_EQ(run.result.written, c.bookWritten) << run.log();
        const std::string expected = std::string(c.text) + ": " + out.file(c.file) + ": " + c.reason + "\r\n";
        EXPECT_EQ(messageWith(run, c.text), expected) << run.log();
        // A book that failed on its first build leaves no folder it made
        // (those of the user's stay).
        if (!c.bookWritten) {
            const std::string inTheWay = c.inTheWay;
            const std::string made = inTheWay.empty()                           ? out.file("TEST")
                                     : inTheWay.rfind("TEST/GAIJI/", 0) == 0 ? out.file("TEST/DATA")
                                                                              : std::string();
            if (!made.empty()) {
                EXPECT_EQ(access(made.c_str(), F_OK), -1) << made << "\n" << run.log();
            }
            if (!inTheWay.empty()) {
                EXPECT_EQ(access(pathDirName(out.file(inTheWay)).c_str(), F_OK), 0);
            }
        }
        // Nothing of the failed file is left under a temporary name.
        std::string left;
        lftest::runCommand("find " + lftest::shellQuote(out.path()) + " -name '.lexforge-*'", &left);
        EXPECT_EQ(left, "");
    }
}
