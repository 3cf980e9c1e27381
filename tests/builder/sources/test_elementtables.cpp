// The rules of tables (TABLE, TR, TH, TD; builder/sources/ElementTables.cpp)
// as the markup reader follows them: one line a row, cells a tab apart or
// padded to their width, header cells bold. The page reader's side (gaps
// that wait for text, blocks in cells) is checked against a browser in
// test_saxparser and test_pagelayout.
#include <gtest/gtest.h>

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

}  // namespace
