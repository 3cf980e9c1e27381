// The rules of blocks (P, DIV, PRE, BLOCKQUOTE, DIC-ITEM and the like;
// builder/sources/ElementBlocks.cpp): the lines and indents the markup
// reader writes, and the lines of a page's blocks read back through the EB
// Library.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/MarkupRun.h"
#include "tests/common/PageBook.h"

namespace {

TEST(ElementBlocks, MarkupText) {
    const lftest::MarkupTextCase cases[] = {
        {"preformatted text keeps its lines", "<PRE>a\n  b</PRE>", "<09:0001>a<0A>  b<0A>", 1, 1},
        {"a quote is a step in, the text after it back", "a<BLOCKQUOTE>q</BLOCKQUOTE>b",
         "a<0A><09:0002>q<0A><09:0001>b", 1, 1},
        {"a quote in a quote a step further, each end a step back",
         "<BLOCKQUOTE>a<BLOCKQUOTE>b</BLOCKQUOTE>c</BLOCKQUOTE>d",
         "<09:0002>a<0A><09:0003>b<0A><09:0002>c<0A><09:0001>d", 1, 1},
        {"a paragraph in a dictionary's DIV a step in", "<DIV><P>a</P></DIV><P>b</P>", "<09:0002>a<0A><09:0001>b", 1,
         1},
        {"a paragraph in a DIC-ITEM a step in", "<DIC-ITEM><P>a</P></DIC-ITEM><P>b</P>", "<09:0002>a<0A><09:0001>b", 1,
         1},
        {"a DIV in page mode starts a line", "a<DIV>b</DIV>", "a<0A>b", 0, 1},
        {"NO and X4081 write their text only", "<NO>1</NO><X4081>x</X4081>", "1x", 1, 1},
    };
    lftest::expectMarkupText(cases, sizeof cases / sizeof cases[0]);
}

// Each of a page's blocks starts a line of its own.
TEST(ElementBlocks, PageText) {
    const lftest::PageTextCase cases[] = {
        {"divisions", "<div>Default: 0</div><div>Description: text</div>", "Default: 0\nDescription: text\n"},
        {"text after a paragraph", "<p>one</p>two", "one\ntwo\n"},
    };
    lftest::expectPageTexts(cases, sizeof cases / sizeof cases[0], lftest::kPageLines);
}

}  // namespace
