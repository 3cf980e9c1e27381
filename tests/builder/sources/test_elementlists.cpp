// The rules of lists (UL, OL, LI; builder/sources/ElementLists.cpp) as the
// markup reader follows them: marks, numbers and indents. The page reader's
// side (a space after a number, reversed lists, lone marks) is checked
// against a browser in test_saxparser and test_pagelayout.
#include <gtest/gtest.h>

#include "tests/common/MarkupRun.h"

namespace {

TEST(ElementLists, MarkupText) {
    const lftest::MarkupTextCase cases[] = {
        {"ordered list from start, bullet list", "<OL start=3><LI>a<LI>b</OL><UL><LI>c</UL>",
         "<09:0002>3[2125]a<0A>4[2125]b<0A><09:0001><09:0002>[2126]c<0A><09:0001>", 1, 1},
        {"an item's value sets its number, the next count on from it", "<OL><LI>a<LI value=7>b<LI>c</OL>",
         "<09:0002>1[2125]a<0A>7[2125]b<0A>8[2125]c<0A><09:0001>", 1, 1},
        {"a value or start that is no number leaves the count", "<OL start=x><LI value=\"v\">a<LI>b</OL>",
         "<09:0002>1[2125]a<0A>2[2125]b<0A><09:0001>", 1, 1},
        {"reversed is a page's rule: markup counts up from the start", "<OL start=3 reversed><LI>a<LI>b</OL>",
         "<09:0002>3[2125]a<0A>4[2125]b<0A><09:0001>", 1, 1},
        {"a nested list is indented a step deeper", "<UL><LI>a<UL><LI>b</UL><LI>c</UL>",
         "<09:0002>[2126]a<0A><09:0003>[2126]b<0A><09:0002>[2126]c<0A><09:0001>", 1, 1},
        {"a list in a definition list's DD", "<DL><DT>t<DD><UL><LI>a</UL></DL>",
         "<09:0001><41:0160>t<61><0A><09:0001><09:0002>[2126]a<0A><09:0001>", 1, 1},
        {"page mode of markup: no space after the number", "<OL><LI>a<LI>b</OL>",
         "<09:0002>1[2125]a<0A>2[2125]b<0A><09:0001>", 0, 1},
    };
    lftest::expectMarkupText(cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
