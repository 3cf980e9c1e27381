// The rules of decorations (B, STRONG, I, EM, SUP, SUB, NOBR, RT, SPAN;
// builder/sources/ElementDecorations.cpp) as the markup reader follows
// them: the codes written, ends with nothing open, nesting, and what is
// closed at the text's end.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/MarkupRun.h"

namespace {

using lftest::MarkupRun;

TEST(ElementDecorations, MarkupText) {
    const lftest::MarkupTextCase cases[] = {
        {"bold, italic and emphasis in a dictionary", "<B>b</B><I>i</I><EM>e</EM><STRONG>s</STRONG>",
         "<E0:0003>b<E1><E0:0001>i<E1><E0:0003>e<E1><E0:0003>s<E1>", 1, 1},
        {"emphasis is italic on a page", "<EM>e</EM>", "<E0:0001>e<E1>", 0, 1},
        {"no decoration in EB books", "<B>b</B><I>i</I>", "bi", 1, 0},
        {"superscript, subscript, no break", "<SUP>2</SUP><SUB>3</SUB><NOBR>n</NOBR>", "<0E>2<0F><06>3<07><10>n<11>", 1,
         1},
        {"ruby reading as subscript", "<RUBY>a<RT>b</RT></RUBY>", "a<06>b<07>", 1, 1},
        {"stray end tags write nothing", "a</B></SUP></SUB></NOBR>b", "ab", 1, 1},
        {"open spans are closed at the end", "<B><SUP>x", "<E0:0003><0E>x<E1><0F>", 1, 1},
        {"an end with none open closes nothing that is open", "<SUP>x</B></SUB>y</SUP>z", "<0E>xy<0F>z", 1, 1},
        {"a subscript inside a superscript", "<SUP>a<SUB>b</SUB>c</SUP>d", "<0E>a<06>b<07>c<0F>d", 1, 1},
        {"a superscript in a superscript, each end closing one", "<SUP>1<SUP>2</SUP>3</SUP>4", "<0E>1<0E>2<0F>3<0F>4",
         1, 1},
        {"nested subscripts left open are each closed", "<SUB><SUB>x", "<06><06>x<07><07>", 1, 1},
        {"no break and ruby reading closed at the end", "<NOBR>a<RT>b", "<10>a<06>b<07><11>", 1, 1},
    };
    lftest::expectMarkupText(cases, sizeof cases / sizeof cases[0]);
}

// Without the ruby option a ruby reading is plain text after its base.
TEST(ElementDecorations, RubyOffWritesTheReadingAsText) {
    MarkupRun run;
    run.opt.ruby = 0;
    EXPECT_EQ(run.parse("<RUBY>a<RT>b</RT></RUBY>c"), "<02>abc<03>");
    EXPECT_TRUE(lftest::capturedMessages().empty()) << lftest::capturedMessages()[0];
}

}  // namespace
