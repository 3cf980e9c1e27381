// The rules of links (A, EA, REF; builder/sources/ElementLinks.cpp) as the
// markup reader follows them: which links become references, their kinds
// and targets, the placeholder until they are resolved, and the mark before
// a REF; and the blank before a page's link. Where the links of pages go is
// checked by URL resolution in test_htmlpages and test_manuallinks.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/MarkupRun.h"
#include "tests/common/PageBook.h"

namespace {

using lftest::MarkupRun;

TEST(ElementLinks, LinksAreWrittenAsReferences) {
    struct Case {
        const char* what;
        const char* markup;
        int kind;            // expected link kind, -1 for no link
        const char* target;  // anchor part
        bool reference;      // 1F42 written
    };
    const Case cases[] = {
        {"anchor link", "<A HREF=\"#x\">t</A>", LINK_ANCHOR, "x", true},
        {"unquoted name and href both kept", "<A NAME=n HREF=y>t</A>", LINK_ANCHOR, "y", true},
        {"a file that is no source of the book is text", "<A HREF=\"b.html#x\">t</A>", -1, "", false},
        {"record number", "<EA refid=\"4\">t</EA>", LINK_RECORD, "4", true},
        {"REF by idref", "<REF idref=\"k\">t</REF>", LINK_ANCHOR, "k", true},
        {"web link is text", "<A HREF=\"http://x.org/\">t</A>", -1, "", false},
        {"mail link is text", "<A HREF=\"MAILTO:a@b\">t</A>", -1, "", false},
        {"media link is text until media areas exist", "<A HREF=\"s.WAV\">t</A>", -1, "", false},
        {"anchor only", "<A NAME=n>t</A>", -1, "", false},
        {"link inside a link is text", "<A HREF=\"#a\"><A HREF=\"#b\">t</A></A>", LINK_ANCHOR, "a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarkupRun run;
        std::string out = run.parse(c.markup);
        EXPECT_EQ(out.find("<42>") != std::string::npos, c.reference) << out;
        if (c.kind < 0) {
            EXPECT_EQ(run.book.links().size(), 0u);
            continue;
        }
        ASSERT_EQ(run.book.links().size(), 1u);
        const LINK_ENTRY& l = run.book.links()[0];
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(std::string(l.target, l.targetLen), c.target);
        // Until resolved the placeholder names the start of the source.
        EXPECT_NE(out.find("<42>t<62:00000002:0000>"), std::string::npos) << out;
        EXPECT_EQ(l.site.block, 2u);
    }
}

TEST(ElementLinks, MarkBeforeAReference) {
    struct Case {
        const char* what;
        int linkChar;
        const char* arrowCode;
        int full;
        const char* expected;
    };
    const Case cases[] = {
        {"no mark", 0, nullptr, 1, "<02><42>t<62:00000002:0000><03>"},
        {"the arrow", 1, nullptr, 1, "<02>[222A]<42>t<62:00000002:0000><03>"},
        {"the character arrowCode names", 2, "2122", 1, "<02>[2122]<42>t<62:00000002:0000><03>"},
        {"an arrowCode that names no character gives the arrow", 2, "zz", 1,
         "<02>[222A]<42>t<62:00000002:0000><03>"},
        {"no mark in page mode", 1, nullptr, 0, "<02><42>t<62:00000002:0000><03>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarkupRun run;
        run.opt.linkChar = c.linkChar;
        run.opt.arrowCode = const_cast<char*>(c.arrowCode);
        std::string out = run.parse("<REF idref=k>t</REF>", c.full);
        EXPECT_EQ(out, c.expected);
    }
}

// The blank before a page's link stays outside it.
TEST(ElementLinks, PageText) {
    const lftest::PageTextCase cases[] = {
        {"space before a link stays outside it", "<p>see <a href=\"#x\">there</a> <em id=\"x\">now</em></p>",
         "see there now\n"},
    };
    lftest::expectPageTexts(cases, sizeof cases / sizeof cases[0], lftest::kPageLines);
}

}  // namespace
