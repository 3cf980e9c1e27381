// The tagged dictionary markup reader: the book text it writes for each
// element, the headings, keys and anchors it registers, and how it reports
// malformed markup. The rules of each element have tests of their own
// (test_elementlists, test_elementtables, test_elementdefinitions,
// test_elementlinks, test_elementlinebreaks, test_elementheadings,
// test_elementdecorations, test_elementblocks, test_elementmedia).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builder/CEBBook.h"
#include "builder/gaiji/CGaiji.h"
#include "builder/sources/CHTMLParser.h"
#include "foundation/book/CBlockStream.h"
#include "foundation/codes/jclib.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/BookTextRender.h"
#include "tests/common/MarkupRun.h"
#include "tests/common/OpenBook.h"

namespace {

// Returns the shared list of captured messages by reference, so each check below reads what the
// last parse reported.
std::vector<std::string>& errors() {
    return lftest::capturedMessages();
}

using lftest::MarkupRun;

// Each case gives a name, the markup, the expected book text and two further numbers that
// expectMarkupText checks along with the text.
TEST(MarkupReader, ElementText) {
    const lftest::MarkupTextCase cases[] = {
        {"comment runs to -->", "a<!-- <B> > -->b", "ab", 1, 1},
        {"numbers past any sane size are kept in range",
         "<OL start=99999999999><LI>a</OL><INDENT val=2147483647>b<TABLE width=2147483647%><TR><TD "
         "width=16>c</TD><TD>d</TABLE>",
         "<09:0002>100000[2125]a<0A><09:0001><09:003C>b<0A><09:0001>c d<0A>", 1, 1},
        {"unknown elements are passed over", "<FOO bar=1>a</FOO>", "a", 1, 1},
        {"a reference with no Shift_JIS form gets a gaiji code", "&#x2422;&#66;", "[B121]B", 1, 1},
    };
    // The array size divided by one element's size gives the case count, 4 here.
    lftest::expectMarkupText(cases, sizeof cases / sizeof cases[0]);
}

TEST(MarkupReader, Utf8Declarations) {
    const std::string nihon = "\xe6\x97\xa5\xe6\x9c\xac";  // two kanji in UTF-8
    struct Case {
        const char* what;
        std::string markup;
        bool utf8;
    };
    // The last two cases carry Shift_JIS bytes: a later charset overrides an earlier UTF-8 one,
    // and with no declaration the source is read as Shift_JIS.
    const Case cases[] = {
        {"meta charset", "<META charset=\"UTF-8\">" + nihon, true},
        {"meta content", "<META http-equiv=x content=\"text/html; charset=utf-8\">" + nihon, true},
        {"xml declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + nihon, true},
        {"another charset switches it off", "<META charset=utf-8><META charset=Shift_JIS>\x93\xfa\x96\x7b", false},
        {"Shift_JIS by default", "\x93\xfa\x96\x7b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarkupRun run;
        std::string out = run.parse(c.markup);
        // All five cases expect the same text, so the same two characters must come out whether
        // they arrive as UTF-8 or as Shift_JIS.
        EXPECT_EQ(out, "<02>[467C][4B5C]<03>");
    }
}

TEST(MarkupReader, LongTextRunsAreConvertedWhole) {
    // 30,000 three-byte characters: a run of 90,000 bytes read as two
    // tokens and converted in chunks, nothing lost.
    std::string text;
    // Each character is three bytes, so the text totals 90,000 bytes.
    for (int i = 0; i < 30000; ++i) text += "\xe3\x81\x82";  // hiragana a
    MarkupRun run;
    std::string out = run.parse("<META charset=utf-8>" + text);
    size_t count = 0;
    // Each search resumes one byte past the last hit; the marker cannot overlap itself, so each
    // hit is one converted character and the count must be exactly 30,000.
    for (size_t p = out.find("[2422]"); p != std::string::npos; p = out.find("[2422]", p + 1)) ++count;
    EXPECT_EQ(count, 30000u);
}

TEST(MarkupReader, MalformedMarkupReportsTheFirstErrorAndGoesOn) {
    struct Case {
        const char* what;
        std::string markup;
        const char* message;
        int line;
    };
    std::string deep;
    // Fifty-one open lists in a row, deep enough to trip the nesting limit.
    for (int i = 0; i < 51; ++i) deep += "<UL>";
    const Case cases[] = {
        {"heading end without its start", "<P>a</H2>", "<H2></H2> Miss Match!!", 1},
        {"stray list end on line 3", "a\n\n</UL>", "<UL></UL> Miss Match!!", 3},
        {"list item outside a list", "<LI>x", "<UL></UL><OL></OL> Miss Match!!", 1},
        {"nested key", "<KEY type=kana>a<KEY>", "<KEY> Miss Match!!", 1},
        {"key end without key", "</KEY>", "<KEY> Miss Match!!", 1},
        {"lists nested past the limit", deep + "x", "List nesting too deep", 1},
        {"unclosed elements and a NUL byte", std::string("<H1>a<B>b\0c", 11) + "</P>", "<P></P> Miss Match!!", 1},
        {"DD end without DD", "</DD>", "<DD></DD> Miss Match!!", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarkupRun run;
        // The trailing paragraph shows that parsing goes on after the error and that its text
        // still reaches the output.
        std::string out = run.parse(c.markup + "<P>after</P>");
        // A case with several faults, such as unclosed elements plus a stray end tag, must still
        // log a single message.
        ASSERT_EQ(errors().size(), 1u);  // only the first error
        char head[128];
        // For the stray list end this builds "(Line=3) : <UL></UL> Miss Match!!" plus a blank
        // line; the message must contain it.
        std::snprintf(head, sizeof head, "(Line=%d) : %s\n\n", c.line, c.message);
        EXPECT_NE(errors()[0].find(head), std::string::npos) << errors()[0];
        EXPECT_NE(errors()[0].find(" Error in "), std::string::npos);
        EXPECT_NE(out.find("after"), std::string::npos) << out;
        // Output ends with the same closing code as clean text, so the book text is closed despite
        // the error.
        EXPECT_EQ(out.substr(out.size() - 4), "<03>");
    }
}

TEST(MarkupReader, ErrorContextIsUtf8) {
    struct Case {
        const char* what;
        std::string markup;
        const char* expectedContext;
    };
    const Case cases[] = {
        {"Shift_JIS source", "</H1 title=\"\x93\xfa\">", "</H1 title=\"\xe6\x97\xa5\">"},
        {"invalid UTF-8 in a UTF-8 source", "<META charset=utf-8></H1 x=\"\xff\xfe\">", nullptr},
        {"long context cut at 128 bytes", "</H1 " + std::string(200, 'x') + ">", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarkupRun run;
        run.parse(c.markup);
        // The error report, then (for the bytes that are no UTF-8) the
        // line naming them.
        ASSERT_GE(errors().size(), 1u);
        // A second message is expected only in the case whose markup holds byte 0xFF, the invalid
        // UTF-8 one, where a line naming those bytes follows the report.
        EXPECT_EQ(errors().size(),
                  c.expectedContext == nullptr && c.markup.find('\xff') != std::string::npos ? 2u : 1u);
        const std::string& e = errors()[0];
        EXPECT_TRUE(isUtf8Text(e.data(), static_cast<int>(e.size()))) << e;
        // The quoted context starts after the first blank line of the report and must be no longer
        // than 128 bytes, even for the 200-byte attribute.
        size_t context = e.find("\n\n") + 2;
        EXPECT_LE(e.size() - context, 128u);
        if (c.expectedContext) {
            EXPECT_EQ(e.substr(context), c.expectedContext);
        }
    }
}

TEST(MarkupReader, StripTagsAndAbsolutePaths) {
    const struct {
        const char* in;
        const char* out;
    } strips[] = {{"a<b>c</b>d", "acd"}, {"x\r\ny", "xy"}, {"a < b", "a < b"}, {"<unclosed", "<unclosed"}};
    // Tags are dropped and CR LF removed, while a '<' followed by a space, or with no closing '>',
    // is kept as text.
    for (const auto& s : strips) {
        char out[64];
        // stripTags returns the length it wrote into out; every input here is shorter than the
        // 64-byte buffer.
        int n = stripTags(out, s.in, static_cast<int>(std::strlen(s.in)));
        EXPECT_EQ(std::string(out, n), s.out);
    }
    const struct {
        const char* path;
        bool absolute;
    } paths[] = {{"/usr/x.png", true}, {"\\\\host\\x", true}, {"C:/x", true}, {"c:\\x", true},
                 {"x.png", false},     {"dir/x.png", false},  {"C:x", false}, {"", false}};
    // A leading slash, a leading double backslash, or a drive letter followed by a slash or
    // backslash counts as absolute; "C:x" with no separator and the empty string do not.
    for (const auto& p : paths) EXPECT_EQ(isAbsolutePath(p.path), p.absolute) << p.path;
}

TEST(MarkupReader, NumericReferencesWithoutShiftJisGetGaiji) {
    MarkupRun run;
    CGaiji* g = run.book.getGaiji();
    ASSERT_NE(g, nullptr);
    // U+00E9 has no Shift_JIS form; hiragana a has one; malformed
    // references are passed over.
    CHTMLParser::reserveGaiji(g, "&#xE9;&#233;&#x3042;&#;&#xZZ;", 30);
    // The code is reset before each lookup so a zero result cannot be left over from the call
    // before it.
    uint32_t code = 0;
    const char* alt = nullptr;
    g->lookupUnicode(0xE9, &code, &alt, 0);
    EXPECT_NE(code, 0u);
    code = 0;
    g->lookupUnicode(0x3042, &code, &alt, 0);
    // Hiragana a has a Shift_JIS form, so reserveGaiji gives it no gaiji and its code stays zero.
    EXPECT_EQ(code, 0u);
}

}  // namespace
