// The rules of line breaks (BR, where a line ends, indents, the single-line
// option; builder/sources/ElementLineBreaks.cpp) as the markup reader
// follows them, and a page's BR as its lines show it through the EB
// Library. The page reader's line breaks are also checked against a browser
// in test_pagelayout.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/MarkupRun.h"
#include "tests/common/PageBook.h"

namespace {

using lftest::MarkupRun;

TEST(ElementLineBreaks, MarkupText) {
    const lftest::MarkupTextCase cases[] = {
        {"line break after a paragraph start is dropped", "<P><BR>a<BR>b", "<09:0001>a<0A>b", 1, 1},
        {"each break is a line of its own", "a<BR><BR>b", "a<0A><0A>b", 1, 1},
        {"a block ends the line before it once", "a<P>b</P><P>c</P>", "a<0A><09:0001>b<0A><09:0001>c", 1, 1},
        {"an indent is kept within its range", "<INDENT val=0>a<INDENT val=99>b", "<09:0001>a<09:003C>b", 1,
         1},
    };
    lftest::expectMarkupText(cases, sizeof cases / sizeof cases[0]);
}

TEST(ElementLineBreaks, SingleLineJoinsTheBodyToItsHeading) {
    struct Case {
        const char* what;
        const char* markup;
        int singleLine;
        const char* expected;
    };
    const Case cases[] = {
        {"a HEAD's body on a line of its own", "<HEAD>h</HEAD><P>b</P>", 0, "<02><09:0001><41:0160>h<61><0A><09:0001>b<03>"},
        {"singleLine: a HEAD's body on its line", "<HEAD>h</HEAD><P>b</P>", 1, "<02><09:0001><41:0160>h<61> <09:0001>b<03>"},
        {"singleLine: a NOTE's body on its line", "<NOTE>n</NOTE><P>b</P>", 1, "<02><09:0001><41:0160>n<61> <09:0001>b<03>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarkupRun run;
        run.opt.singleLine = c.singleLine;
        EXPECT_EQ(run.parse(c.markup), c.expected);
        EXPECT_TRUE(lftest::capturedMessages().empty()) << lftest::capturedMessages()[0];
    }
}

TEST(ElementLineBreaks, ABreakInAHeadingKeepsItsWordsApart) {
    MarkupRun run;
    run.parse("<H1>two<BR>words</H1>");
    bool found = false;
    for (const SEARCH_KEY_ENTRY& e : run.book.entries()) found |= std::string(e.heading, e.headingLen) == "two words";
    EXPECT_TRUE(found);
}

// A page's BR ends its line once.
TEST(ElementLineBreaks, PageIndents) {
    const lftest::PageTextCase cases[] = {
        {"br", "<p>one<br>two</p>", "{1}one\ntwo\n"},
        {"br and a line end", "<p>one<br>\ntwo</p>", "{1}one\ntwo\n"},
        {"br self-closed", "<p>one<br/>two<br />three</p>", "{1}one\ntwo\nthree\n"},
        {"two br", "<p>one<br><br>two</p>", "{1}one\n\ntwo\n"},
        {"br at a paragraph's end", "<p>one<br></p><p>two</p>", "{1}one\n{1}two\n"},
    };
    lftest::expectPageTexts(cases, sizeof cases / sizeof cases[0], lftest::kPageIndents | lftest::kNoError);
}

}  // namespace
