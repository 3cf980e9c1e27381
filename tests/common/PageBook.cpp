/*
 * Writes source files, builds one book from them with buildBook, and reads its first page back
 * through EbProbe. firstPageText serves both readers. pageText trims each line and drops empty
 * ones, while indentedPageText returns the probe's indented text as it is. On failure both give
 * the bracketed note of what was missing, so a failing comparison shows why. expectPageTexts
 * builds one page book per case and checks its text and log.
 */
#include "tests/common/PageBook.h"

#include <gtest/gtest.h>

#include "tests/common/BookBuilder.h"
#include "tests/common/EbProbe.h"
#include "tests/common/HtmlLinkCheck.h"

namespace lftest {

namespace {

// The text of the book's first page, with its indents or whole; false with
// what is missing ("<no book: ...>", "<no text>") in *text.
bool firstPageText(const std::string& bookDir, bool indents, std::string* text) {
    EbProbe probe(bookDir);
    if (!probe.ok()) {
        *text = "<no book: " + probe.error() + ">";
        return false;
    }
    // Only the first start found is read.
    const auto starts = pageStarts(probe, 1);
    if (starts.empty()) {
        *text = "<no text>";
        return false;
    }
    *text = indents ? probe.readIndentedText(0, starts[0].first, starts[0].second)
                    : probe.readWholeText(0, starts[0].first, starts[0].second);
    return true;
}

}  // namespace

PageBook buildPageBook(const TestDir& dir, const std::vector<std::pair<std::string, std::string>>& files,
                       const std::vector<int>& types) {
    BookRecipe r;
    r.outDir = dir.path();
    r.indexDef = 0x01 | 0x02 | 0x10;  // prefix word, prefix kana, keyword
    // types is indexed alongside files, so it needs at least as many entries.
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(writeFile(dir.file(files[i].first), files[i].second));
        r.sources.push_back({dir.file(files[i].first), "", types[i]});
    }
    PageBook b;
    const BookRun run = buildBook(r);
    b.log = run.log();
    b.succeeded = run.result.succeeded();
    b.dir = dir.path() + "/";
    return b;
}

std::string pageText(const std::string& bookDir) {
    std::string raw;
    if (!firstPageText(bookDir, false, &raw)) return raw;
    std::string out, line;
    auto flush = [&]() {
        // Only spaces are trimmed. A line with nothing else gives npos and is dropped, so "  a b
        // " becomes "a b\n". The flush after the loop catches a last line that has no newline.
        const size_t a = line.find_first_not_of(' '), b = line.find_last_not_of(' ');
        if (a != std::string::npos) out += line.substr(a, b - a + 1) + "\n";
        line.clear();
    };
    for (char c : raw) {
        if (c == '\n')
            flush();
        else
            line += c;
    }
    flush();
    return out;
}

std::string indentedPageText(const std::string& bookDir) {
    std::string text;
    firstPageText(bookDir, true, &text);
    return text;
}

void expectPageTexts(const PageTextCase* cases, size_t count, int checks) {
    for (size_t i = 0; i < count; ++i) {
        const PageTextCase& c = cases[i];
        TestDir dir;
        const PageBook b =
            buildPageBook(dir, {{"d.html", std::string("<html><body>") + c.body + "</body></html>\n"}}, {7});
        // The build log goes with each failure so that a case shows what the builder reported.
        EXPECT_EQ((checks & kPageIndents) ? indentedPageText(b.dir) : pageText(b.dir), c.text)
            << c.name << "\n" << b.log;
        if (checks & kNoError) {
            EXPECT_EQ(b.log.find("Error in"), std::string::npos) << c.name << "\n" << b.log;
        }
        if (checks & kNoNote) {
            EXPECT_EQ(b.log.find("Note in"), std::string::npos) << c.name << "\n" << b.log;
        }
    }
}

}  // namespace lftest
