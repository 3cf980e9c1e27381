// The markup reader (CHTMLParser::parse, source types 0 and 1) run on a
// small file into a memory stream of an open book: what the tests of the
// reader and of its element rules (lists, tables, definitions, links) read
// back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "builder/CEBBook.h"
#include "builder/sources/CHTMLParser.h"
#include "foundation/book/CBlockStream.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/BookTextRender.h"
#include "tests/common/BrowserPages.h"
#include "tests/common/HtmlLinkCheck.h"
#include "tests/common/OpenBook.h"

namespace lftest {

// An open book and a memory stream to parse into.
struct MarkupRun : OpenBook {
    CBlockStream body{2, 0};
    SOURCE_INFO source;

    explicit MarkupRun(int ebType = 1) : OpenBook(ebType) { std::memset(&source, 0, sizeof source); }
    // Parses markup written to name; the rendered text.
    std::string parse(const std::string& markup, int full = 1, const std::string& name = "src.html",
                      int sourceNumber = 0) {
        std::string path = dir.file(name);
        writeFile(path, markup);
        std::snprintf(source.path, sizeof source.path, "%s", path.c_str());
        source.fileSize = static_cast<int64_t>(markup.size());
        CHTMLParser parser;
        parser.setMessageCallback(captureMessage);
        parser.parse(&book, &opt, &source, &body, full, sourceNumber);
        return renderBookText(body);
    }
};

// Markup and the rendered text it gives between the text's start and end
// codes (1F02, 1F03).
struct MarkupTextCase {
    const char* what;
    const char* markup;
    const char* expected;
    int full;    // dictionary (1) or page (0) mode
    int ebType;  // 1 EPWING, 0 EB
};

// Each case parsed into a book of its own: the text as expected, and no
// error reported.
inline void expectMarkupText(const MarkupTextCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const MarkupTextCase& c = cases[i];
        SCOPED_TRACE(c.what);
        MarkupRun run(c.ebType);
        std::string out = run.parse(c.markup, c.full);
        ASSERT_GE(out.size(), 8u);
        EXPECT_EQ(out.substr(0, 4), "<02>");
        EXPECT_EQ(out.substr(out.size() - 4), "<03>");
        EXPECT_EQ(out.substr(4, out.size() - 8), c.expected);
        EXPECT_TRUE(capturedMessages().empty()) << capturedMessages()[0];
    }
}

// What a browser shows of each markup as a page of its own (list marks
// included): the oracle of markup with an HTML meaning. Empty, the test
// skipped (failed where real files are required), when no browser runs.
inline std::vector<BrowserPage> browserShows(const std::vector<std::string>& markups) {
    TestDir dir;
    std::vector<std::string> pages;
    for (size_t i = 0; i < markups.size(); ++i) {
        pages.push_back(dir.file("shown" + std::to_string(i) + ".html"));
        EXPECT_TRUE(writeFile(pages.back(), "<!DOCTYPE html>\n<html><body>" + markups[i] + "</body></html>\n"));
    }
    std::string error;
    const std::map<std::string, BrowserPage> shown = browserPages(pages, &error, true);
    std::vector<BrowserPage> out;
    if (shown.size() != pages.size()) {
        if (realFilesRequired()) ADD_FAILURE() << "no browser: " << error;
        return out;
    }
    for (const std::string& page : pages) out.push_back(shown.at(page));
    return out;
}

}  // namespace lftest
