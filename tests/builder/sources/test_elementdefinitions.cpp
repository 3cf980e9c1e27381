// The rules of definitions (DL, DT, DD, DFN;
// builder/sources/ElementDefinitions.cpp) as the markup reader follows
// them: DT entries and records, the DD's line and indent, a DFN's title.
// The page reader's side (ends as events, a DL nested in a DD, the DD on its
// DT's line with singleLine) is checked through the EB Library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/CEPWing.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/MarkupRun.h"
#include "tests/common/PageBook.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::MarkupRun;
using lftest::pageText;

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

// A page's definition lists nest and close as a browser does, with no
// error.
TEST(ElementDefinitions, PageNestingIsNoError) {
    const lftest::PageTextCase cases[] = {
        {"a DL inside a DD, DT after DT",
         "<dl><dt>One</dt><dd><dl><dt>Two</dt><dt>Three</dt><dd>both</dd></dl></dd><dt>Four</dt><dd>four</dd></dl>",
         "One\nTwo\nThree\nboth\nFour\nfour\n"},
        {"DT and DD left open", "<dl><dt>One<dd>one<dt>Two<dt>Three<dd>both</dl><p>after</p>",
         "One\none\nTwo\nThree\nboth\nafter\n"},
        {"a DD holding a paragraph and a list", "<dl><dt>A</dt><dd><p>para</p><ul><li>item</li></ul></dd></dl>",
         "A\npara\n\x81\x45item\n"},
    };
    lftest::expectPageTexts(cases, sizeof cases / sizeof cases[0],
                            lftest::kPageLines | lftest::kNoError | lftest::kNoNote);
}

// With the single-line option a DD goes on on its DT's line, blocks around
// them still start lines of their own.
TEST(ElementDefinitions, SingleLineKeepsDdOnTheLineOfItsDt) {
    lftest::TestDir dir;
    ASSERT_TRUE(lftest::writeFile(dir.file("d.html"), "<html><body><p>before</p><dl><dt>apple</dt>\n<dd>red</dd>"
                                                       "<dt>plum</dt><dd><div>blue</div></dd></dl>after</body></html>"));
    lftest::BookRecipe r;
    r.outDir = dir.path();
    r.indexDef = 0x01;
    r.configure = [](CEPWing& w) { w.setBoolOption("singleLine", true); };
    r.sources.push_back({dir.file("d.html"), "", 7});
    lftest::BookRun run = lftest::buildBook(r);
    ASSERT_TRUE(run.result.succeeded()) << run.log();
    EXPECT_EQ(pageText(dir.path() + "/"), "before\napple red\nplum\nblue\nafter\n") << run.log();
}

}  // namespace
