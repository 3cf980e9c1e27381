// The rules of definitions (DL, DT, DD, DFN;
// builder/sources/ElementDefinitions.cpp) as the markup reader follows
// them: DT entries and records, the DD's line and indent, a DFN's title.
// The page reader's side (ends as events, a DL nested in a DD) is checked in
// test_saxparser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/MarkupRun.h"

namespace {

using lftest::MarkupRun;

TEST(ElementDefinitions, DefinitionTermsAreEntriesAndRecords) {
    MarkupRun run;
    run.parse("<DL><DT id=a>alpha</DT><DD>first</DD><DT>beta<DD>second</DL>");
    EXPECT_EQ(run.book.recordNumberCount(), 2u);
    std::vector<std::string> headings;
    for (const SEARCH_KEY_ENTRY& e : run.book.entries())
        if (!(e.flags & (ENTRY_KEYWORD | ENTRY_CROSS))) headings.push_back(std::string(e.heading, e.headingLen));
    EXPECT_EQ(headings, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_TRUE(lftest::capturedMessages().empty()) << lftest::capturedMessages()[0];
}

TEST(ElementDefinitions, MarkupText) {
    const lftest::MarkupTextCase cases[] = {
        {"a DD on a line of its own", "<DL><DT>t</DT><DD>d</DD></DL>", "<09:0001><41:0160>t<61><0A><09:0001>d<0A>", 1,
         1},
        {"open DT and DD are closed by the next", "<DL><DT>t<DD>d<DT>u<DD>e</DL>",
         "<09:0001><41:0160>t<61><0A><09:0001>d<0A><09:0001><41:0160>u<61><0A><09:0001>e<0A>", 1, 1},
        {"terms that are headings (DTTagIndex) indent a nested DL no more",
         "<DL><DT>t<DD>d<DL><DT>u<DD>e</DL></DL>",
         "<09:0001><41:0160>t<61><0A><09:0001>d<0A><09:0001><41:0160>u<61><0A><09:0001>e<0A>", 1, 1},
        {"a DFN without dfnStyle shows its text only", "<DFN title=T>word</DFN>", "word", 1, 1},
    };
    lftest::expectMarkupText(cases, sizeof cases / sizeof cases[0]);
}

TEST(ElementDefinitions, OptionsChangeWhatATermBecomes) {
    struct Case {
        const char* what;
        int dtHeadings;  // DTTagIndex
        int dfnStyle;
        int singleLine;
        const char* expected;
    };
    const Case cases[] = {
        {"DTTagIndex: a DT is a heading, its DD not indented more", 1, 0, 0,
         "<02><09:0001><41:0160>term<61><0A><09:0001>word<0A><03>"},
        {"dfnStyle: a DFN's title comes first, the DD a step in", 0, 1, 0, "<02>term<0A><09:0002>Tword<0A><03>"},
        {"singleLine: the DD goes on on the DT's line", 0, 0, 1, "<02>term <09:0002>word<0A><03>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarkupRun run;
        run.opt.DTTagIndex = c.dtHeadings;
        run.opt.dfnStyle = c.dfnStyle;
        run.opt.singleLine = c.singleLine;
        std::string out = run.parse("<DL><DT>term</DT><DD><DFN title=T>word</DFN></DD></DL>");
        EXPECT_EQ(out, c.expected);
        EXPECT_TRUE(lftest::capturedMessages().empty()) << lftest::capturedMessages()[0];
    }
}

}  // namespace
