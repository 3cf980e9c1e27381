// Small pages, one for each way a page's layout went wrong, made into one
// book (one page a type-7 source), read back through the EB Library and
// compared with what a real browser shows of the same page: every line the
// browser shows is on a line of the book, the book shows nothing the browser
// hides, no line is made of blanks alone or begins with two list marks, and
// every heading is found by exact search as the browser shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/CEBBook.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/BrowserPages.h"
#include "tests/common/EbProbe.h"
#include "tests/common/HtmlLinkCheck.h"
#include "tests/common/PageCompare.h"
#include "tests/common/TestDir.h"

namespace {

struct Case {
    const char* name;
    const char* body;
    // Lines that follow each other in the book with no empty line between
    // ("first\nsecond"), where the browser shows no line of the element
    // between them (a PRE's dropped line feed).
    std::vector<const char*> adjacent = {};
    // The browser's list marks are compared (its accessibility tree leaves
    // out the marks of items that are empty or open with a nested list).
    bool marks = false;
};

const Case kCases[] = {
    {"list items that are empty or open with a nested list",
     "<h1>Lists</h1><ul><li><img src=\"logo.svg\" alt=\"\"></li><li><div class=\"switcher\"></div></li>"
     "<li><a href=\"index.html\">Docs home</a> &#187;</li></ul>"
     "<ol><li></li><li>second item</li></ol>"
     "<ol><li>Introduction</li><li><ol><li><strong>1.1.</strong> Installation</li>"
     "<li><strong>1.2.</strong> Usage</li></ol></li><li>Reference</li></ol><p>after the lists</p>"},
    {"table cells holding blocks",
     "<h1>Functions</h1><table><tr><td class=\"function_name\"><p><a href=\"#g\">g_open</a> <span>()</span></p></td>"
     "<td><p>opens a file</p></td></tr><tr><td><p>g_close</p><p>()</p></td><td><p>closes it</p></td></tr>"
     "<tr><td></td><td> </td></tr><tr><td>plain</td><td>cells</td><td></td></tr></table><p>after the table</p>"},
    {"image text apart from its neighbours and out of the heading",
     "<p><a href=\"a.html\"><img src=\"a.png\" alt=\"Gnome2 Logo\"></a><a href=\"b.html\"><img src=\"b.png\" "
     "alt=\"W3C Logo\"></a></p><h1 id=\"f\">Function <a href=\"#f\">dealloc</a><button><img src=\"copy.svg\" "
     "alt=\"Copy item path\"></button></h1><p>text <img src=\"i.png\" alt=\"icon\"> after</p>"},
    {"the line feed after the start of preformatted text",
     "<h1>Code</h1><pre>\nfirst line\n  second line\n</pre><p>between</p><pre>\r\nno empty line</pre>"
     "<listing>\nlisted</listing>",
     {"Code\nfirst line", "between\nno empty line", "no empty line\nlisted"}},
    {"tab stops every eight columns",
     "<h1>Tabs</h1><pre>a\tb\tc\nabcdefgh\tx\nabcdefghi\ty\n\tz\nab\tcd\tef\tgh\nx&amp;y\tz\n</pre>"},
    {"permalinks, title attributes and line breaks in headings",
     "<h1 id=\"top\" title=\"Tooltip of the page\">Page heading</h1>"
     "<h2>Assert<span><a class=\"mark\" href=\"#assert\" id=\"assert\">#</a></span></h2><p>a</p>"
     "<h2 id=\"impl\"><a href=\"#impl\" class=\"anchor\">&#167;</a>Trait Implementations</h2><p>b</p>"
     "<h3 id=\"hugo\">Hugo heading <a class=\"anchor\" aria-hidden=\"true\" href=\"#hugo\">#</a></h3><p>c</p>"
     "<section id=\"sec\"><h3>Section heading<a href=\"#sec\">&#182;</a></h3><p>d</p></section>"
     "<h3 id=\"own\">Linked <a href=\"#own\">words</a> stay</h3><p>e</p>"
     "<h3>Broken<br>heading line</h3><p>f</p>"},
    {"hidden content",
     "<h1>Hidden</h1><p hidden>gone paragraph</p><div>shown <span hidden>secret words</span> text</div>"
     "<svg width=\"10\" height=\"10\"><title>Drawing title</title><desc>Drawing description</desc>"
     "<circle cx=\"5\" cy=\"5\" r=\"4\"></circle></svg><title>Body title</title><p>after the drawing</p>"},
    {"SVG and MathML elements",
     "<h1>Formula</h1><p>The sum <math><semantics><mrow><mn>12</mn></mrow>"
     "<annotation encoding=\"application/x-tex\">x+1</annotation></semantics></math> grows.</p>"
     "<p>Take the <math><mrow><mi>sin</mi><mo>&#x2061;</mo></mrow></math> of it</p>"
     "<p><svg width=\"10\" height=\"10\"><g><path d=\"M0 0L5 5\"></path><circle r=\"2\"></circle>"
     "<rect width=\"1\" height=\"1\"></rect></g></svg>drawn</p>"},
    {"an empty last cell before a paragraph, a heading, a list and a row",
     "<h1>Empty cells</h1><table><tr><td>a</td><td></td></tr></table><p>after</p>"
     "<table><tr><td>b</td><td></td><td> </td></tr></table><h2>Heading after</h2>"
     "<table><tr><td>c</td><td></td></tr></table><ul><li>item after</li></ul>"
     "<table><tr><td>d</td><td></td></tr><tr><td>next row</td></tr><tr><td></td><td>second cell</td></tr></table>"
     "text after"},
    {"lists, paragraphs and preformatted blocks in a cell",
     "<h1>Blocks in cells</h1><table><tr><td><ul><li>alpha</li><li>beta</li></ul></td>"
     "<td><ol><li>first</li><li>second</li></ol></td></tr>"
     "<tr><td><p>like:</p><pre>CODE1\n  indented code\n\tafter a tab</pre><pre>CODE2</pre><p>after code</p></td>"
     "<td><div>first div</div><pre>code</pre></td></tr>"
     "<tr><td>plain</td><td>text</td><td>cells</td></tr>"
     "<tr><td><p>one paragraph</p><p>two paragraph</p></td><td>beside</td></tr></table><p>after the table</p>"},
    {"a link first in a cell",
     "<h1 id=\"x\">Links in cells</h1><table><tr><td>Left</td><td><a href=\"#x\">Up</a></td>"
     "<td><a href=\"#x\">Next</a> page</td></tr><tr><td></td><td><a href=\"#x\">Home</a></td>"
     "<td><span><a href=\"#x\">Inner</a></span></td></tr></table>"
     "<p>text <a href=\"#x\">link <code>code</code></a> after</p>"},
    {"a zero-width space before a line break",
     "<h1>Zero width</h1><p>word&#x200B;<br>next&#x200B;\n<br>more &#x200B;<br><code>code</code>&#8203;\n<br>end</p>"
     "<p>alpha&#8203; beta&#x200B;</p><p>space after&#x200B; <br>then</p><p><a href=\"#z\">link</a>&#8203;\n<br>y</p>"
     "<pre>in pre&#x200B;\nnext</pre><table><tr><td>cell&#x200B;</td><td>z</td></tr></table>"
     "<p><code>a&#8203;</code>\n<br>b</p><p>before &#8203;\n<br>after</p><p>ends&#8203;<br>\n</p><p id=\"z\">z</p>"
     "<p>first&#x200B;\nsecond</p><p>third\n&#x200B;fourth</p><p>fifth&#x200B; \n sixth</p><p>seventh&#x200B; eighth</p>"},
    {"list item values and reversed lists",
     "<h1>Numbers</h1><ol><li>one</li><li value=\"9\">nine</li><li>ten</li></ol>"
     "<ol reversed><li>three</li><li>two</li><li>one</li></ol>"
     "<ol reversed start=\"10\"><li>ten</li><li>nine</li></ol><ol start=\"4\"><li value=\"2\">two</li><li>three</li></ol>",
     {},
     true},
};

// The ASCII words of a text, one space apart (two-byte characters of
// Shift_JIS left out).
std::string asciiWords(const std::string& text) {
    std::string out;
    bool space = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            ++i;
        } else if (c == ' ' || c == '\t') {
            space = !out.empty();
        } else if (c > 0x20 && c < 0x7F) {
            if (space) out += ' ';
            space = false;
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string pageOf(const Case& c) {
    return std::string("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") + c.name +
           "</title></head><body>" + c.body + "</body></html>\n";
}

TEST(PageLayout, EachPageReadsAsTheBrowserShowsIt) {
    lftest::TestDir dir;
    std::vector<std::string> pages;
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        pages.push_back(dir.file("case" + std::to_string(i) + ".html"));
        ASSERT_TRUE(lftest::writeFile(pages.back(), pageOf(kCases[i])));
    }
    std::string error;
    const auto shown = lftest::browserPages(pages, &error, true);
    if (shown.size() != pages.size()) {
        if (lftest::realFilesRequired()) FAIL() << "no browser: " << error;
        GTEST_SKIP() << "no browser (run scripts/setup.sh): " << error;
    }
    lftest::BookRun run = lftest::buildBook(lftest::pageBookRecipe(pages, dir.file("book")));
    ASSERT_TRUE(run.result.succeeded()) << run.log();
    const std::string log = run.log();
    EXPECT_EQ(log.find("Error in"), std::string::npos) << log;
    EXPECT_EQ(log.find("unknown"), std::string::npos) << log;
    lftest::EbProbe probe(dir.file("book"));
    ASSERT_TRUE(probe.ok()) << probe.error();
    auto starts = lftest::pageStarts(probe, pages.size());
    ASSERT_EQ(starts.size(), pages.size());
    starts.push_back({1 << 30, 0});
    for (size_t i = 0; i < pages.size(); ++i) {
        const Case& c = kCases[i];
        lftest::BrowserPage page = shown.at(pages[i]);
        if (!c.marks) page.marks.clear();
        ASSERT_EQ(page.error, "") << c.name;
        const std::string text = probe.readWholeText(0, starts[i].first, starts[i].second);
        const std::vector<lftest::EbReference> refs = probe.references(0, starts[i].first, starts[i].second);
        const lftest::PageComparison r = lftest::comparePage(pages[i], text, page, &refs);
        EXPECT_EQ(r.missing + r.extra + r.blankLines + r.stackedMarks + r.indented + r.trailing + r.joined + r.characters + r.marks +
                      r.referenceBlanks + r.referenceTexts,
                  0u)
            << c.name << ": " << r.summary() << "\nbook:\n"
            << text;
        for (const char* pair : c.adjacent) EXPECT_NE(text.find(pair), std::string::npos) << c.name << ":\n" << text;
        // Every heading is found by exact search as the browser shows it, on
        // its own page.
        for (const lftest::BrowserHeading& h : page.headings) {
            const lftest::TypedHeading typed = lftest::typedHeading(h.text);
            ASSERT_TRUE(typed.whole && typed.characters <= CEBBook::kMaxKeyLen / 2) << h.text;
            bool own = false;
            for (const lftest::EbHit& hit : probe.searchText(0, lftest::EbSearchKind::ExactWord, {typed.sjis})) {
                const std::pair<int, int> at{hit.textBlock, hit.textOffset};
                if (at < starts[i] || at >= starts[i + 1]) continue;
                own = true;
                // The hit is listed with the heading as it reads.
                EXPECT_EQ(asciiWords(hit.heading), asciiWords(typed.text)) << c.name;
            }
            EXPECT_TRUE(own) << c.name << ": heading \"" << typed.text << "\" not found by exact search";
        }
        // Text after a tab stands at the column where the browser shows it.
        std::vector<std::string> bookLines;
        std::string line;
        for (char ch : text + "\n") {
            if (ch != '\n') {
                line += ch;
                continue;
            }
            bookLines.push_back(line);
            line.clear();
        }
        // Each line of a PRE holding a tab: its characters at the columns
        // where the browser draws them.
        if (std::string(c.name).find("tab stops") == std::string::npos) continue;
        EXPECT_FALSE(page.columns.empty()) << c.name;
        for (const std::string& want : page.columns) {
            bool same = false;
            for (std::string b : bookLines) {
                while (!b.empty() && b.back() == ' ') b.pop_back();
                same = same || b == want;
            }
            EXPECT_TRUE(same) << c.name << ": \"" << want << "\" is on no line of the book:\n" << text;
        }
    }
}

}  // namespace
