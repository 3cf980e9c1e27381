// The rules of tables (TABLE, TR, TH, TD; builder/sources/ElementTables.cpp)
// as the markup reader follows them: one line a row, cells a tab apart or
// padded to their width, header cells bold. The page reader's side (gaps
// that wait for text, blocks in cells) is checked against a browser in
// test_saxparser and test_pagelayout.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/common/MarkupRun.h"

namespace {

TEST(ElementTables, MarkupText) {
    const lftest::MarkupTextCase cases[] = {
        {"table columns padded to their width",
         "<TABLE><TR><TD width=32>a</TD><TD>b</TD></TR><TR><TD>cc</TD><TD>d</TD></TR></TABLE>",
         "<09:0001>a   b<0A>cc  d<0A>", 1, 1},
        {"a cell past its width gets one space", "<TABLE><TR><TD width=8>abc</TD><TD>d</TD></TR></TABLE>",
         "<09:0001>abc d<0A>", 1, 1},
        {"cells without a width are a tab apart (to the next stop of eight)",
         "<TABLE><TR><TD>a</TD><TD>bc</TD><TD>d</TD></TABLE>", "<09:0001>a       bc      d<0A>", 1, 1},
        {"a width in percent of the table's", "<TABLE width=128><TR><TD width=\"50%\">a</TD><TD>b</TD></TABLE>",
         "<09:0001>a       b<0A>", 1, 1},
        {"header cells are bold in an EPWING book", "<TABLE><TR><TH>h</TH><TD>d</TD></TR></TABLE>",
         "<09:0001><E0:0003>h<E1>       d<0A>", 1, 1},
        {"header cells are plain in an EB book", "<TABLE><TR><TH>h</TH><TD>d</TD></TR></TABLE>",
         "<09:0001>h       d<0A>", 1, 0},
        {"empty cells of markup still write their gaps", "<TABLE><TR><TD></TD><TD></TD><TD>c</TD></TABLE>",
         "<09:0001>                c<0A>", 1, 1},
    };
    lftest::expectMarkupText(cases, sizeof cases / sizeof cases[0]);
}

// Cells and rows that markup leaves open: a new cell closes the open one, a
// new row the open row, the table's end both, as in HTML.
TEST(ElementTables, MarkupClosesWhatItLeavesOpen) {
    const lftest::MarkupTextCase cases[] = {
        {"cells left open stay apart", "<TABLE><TR><TD>a<TD>b<TD>c</TABLE>", "<09:0001>a       b       c<0A>", 1, 1},
        {"a new row closes the open cell", "<TABLE><TR><TD>a<TD>b<TR><TD>c<TD>d</TABLE>x",
         "<09:0001>a       b<0A>c       d<0A>x", 1, 1},
        {"a header cell left open ends its bold at the next cell", "<TABLE><TR><TH>h<TD>d</TABLE>",
         "<09:0001><E0:0003>h<E1>       d<0A>", 1, 1},
        {"at the next row", "<TABLE><TR><TH>h<TR><TD>d</TABLE>", "<09:0001><E0:0003>h<E1><0A>d<0A>", 1, 1},
        {"and at the table's end", "<TABLE><TR><TH>h</TABLE>after", "<09:0001><E0:0003>h<E1><0A>after", 1, 1},
        {"an open cell keeps its width", "<TABLE><TR><TD width=32>a<TD>b</TABLE>", "<09:0001>a   b<0A>", 1, 1},
        {"a table in an open cell leaves the outer cell open",
         "<TABLE><TR><TD>a<TABLE><TR><TD>x<TD>y</TABLE><TD>b</TABLE>",
         "<09:0001>a<0A><09:0001>x       y<0A>        b<0A>", 1, 1},
    };
    lftest::expectMarkupText(cases, sizeof cases / sizeof cases[0]);
}

// The same table with its ends written and left out reads the same, in an
// EPWING and an EB book.
TEST(ElementTables, MarkupOpenAndClosedCellsAlike) {
    const struct {
        const char* open;
        const char* closed;
    } cases[] = {
        {"<TABLE><TR><TD>a<TD>bc<TD>d</TABLE>", "<TABLE><TR><TD>a</TD><TD>bc</TD><TD>d</TD></TR></TABLE>"},
        {"<TABLE><TR><TH>h<TH>i<TR><TD>a<TD>b</TABLE>",
         "<TABLE><TR><TH>h</TH><TH>i</TH></TR><TR><TD>a</TD><TD>b</TD></TR></TABLE>"},
        {"<TABLE><TR><TD width=24>a<TD></TABLE>", "<TABLE><TR><TD width=24>a</TD><TD></TD></TR></TABLE>"},
    };
    for (int ebType = 0; ebType < 2; ++ebType)
        for (const auto& c : cases) {
            lftest::MarkupRun open(ebType), closed(ebType);
            EXPECT_EQ(open.parse(c.open), closed.parse(c.closed)) << c.open;
        }
}

// The cells of markup left open stand apart where a browser shows them
// apart: each row's cells (a tab apart in the browser, blanks apart in the
// book) and rows alike.
TEST(ElementTables, MarkupCellsAsABrowserShowsThem) {
    const std::vector<std::string> markups = {
        "<TABLE><TR><TD>a<TD>b<TD>c</TABLE>",
        "<TABLE><TR><TD>a<TD>b<TR><TD>c<TD>d</TABLE>",
        "<TABLE><TR><TH>h<TH>i<TR><TD>a</TD><TD>b<TD>c</TR><TR><TD>d<TD>e</TABLE>",
    };
    const std::vector<lftest::BrowserPage> shown = lftest::browserShows(markups);
    if (shown.empty()) GTEST_SKIP() << "no browser (run scripts/setup.sh)";
    // The words of each line, without the escape codes.
    auto rows = [](const std::string& text, char gap) {
        std::vector<std::vector<std::string>> out;
        std::string line, plain;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 4, "<0A>") == 0) {
                plain += '\n';
                i += 3;
            } else if (text[i] == '<') {
                i = text.find('>', i);
            } else {
                plain += text[i];
            }
        }
        std::istringstream lines(plain);
        while (std::getline(lines, line)) {
            std::vector<std::string> cells;
            std::istringstream in(line);
            for (std::string cell; std::getline(in, cell, gap);)
                if (!cell.empty()) cells.push_back(cell);
            if (!cells.empty()) out.push_back(cells);
        }
        return out;
    };
    for (size_t i = 0; i < markups.size(); ++i) {
        ASSERT_EQ(shown[i].error, "") << markups[i];
        std::string browser;
        for (const std::string& line : shown[i].lines) browser += line + "<0A>";
        for (int ebType = 0; ebType < 2; ++ebType) {
            lftest::MarkupRun run(ebType);
            EXPECT_EQ(rows(run.parse(markups[i]), ' '), rows(browser, '\t')) << markups[i];
        }
    }
}

}  // namespace
