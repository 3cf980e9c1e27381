// The HTML / XHTML / XML reader: books built from documents in each
// encoding, read back through the EB Library (headwords, kana and keyword
// searches, anchors reached by links of other sources), documents that are
// broken or hostile, DTDs, and the layout that is the reader's own (white
// space, the line of every block, HTML5 and MathML, scripts). What each
// element becomes on a page is checked with the element's rules, in
// test_elementlists, test_elementdefinitions, test_elementlinks,
// test_elementlinebreaks, test_elementheadings, test_elementblocks and
// test_elementmedia.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/EbProbe.h"
#include "tests/common/PageBook.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::buildPageBook;
using lftest::EbSearchKind;
using lftest::PageBook;
using lftest::pageText;

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// 林檎 / りんご in UTF-8 and in Shift_JIS.
const std::string kRingoUtf8 = "\xE6\x9E\x97\xE6\xAA\x8E";
const std::string kRingoKanaUtf8 = "\xE3\x82\x8A\xE3\x82\x93\xE3\x81\x94";
const std::string kRingoSjis = "\x97\xd1\x8c\xe7";
const std::string kRingoKanaSjis = "\x82\xe8\x82\xf1\x82\xb2";

std::string document(const std::string& head, const std::string& ringo, const std::string& kana) {
    return head +
           "<body>\n<h1 id=\"top\">Fruit</h1>\n<dl>\n"
           "<dt id=\"apple\">apple</dt><key type=\"kana\">" +
           kana +
           "</key><key type=\"keyword\">pome</key>\n"
           "<dd>A red &amp; round fruit, " +
           ringo +
           ". See <a href=\"#banana\">banana</a>.</dd>\n"
           "<dt id=\"banana\">banana</dt>\n<dd>A <b>yellow</b>\n   fruit.</dd>\n</dl>\n</body></html>\n";
}

TEST(SaxBook, EveryEncodingGivesTheSameEntries) {
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"xhtml, utf-8 declared",
         document("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">",
                  kRingoUtf8, kRingoKanaUtf8)},
        {"html, shift_jis in meta",
         document("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\"></head>",
                  kRingoSjis, kRingoKanaSjis)},
        {"html, undeclared utf-8", document("<html>", kRingoUtf8, kRingoKanaUtf8)},
        {"html, undeclared shift_jis", document("<html>", kRingoSjis, kRingoKanaSjis)},
        {"utf-8 with a byte-order mark", "\xEF\xBB\xBF" + document("<html>", kRingoUtf8, kRingoKanaUtf8)},
    };
    for (const Case& c : cases) {
        lftest::TestDir dir;
        PageBook b = buildPageBook(dir, {{"d.html", c.content}}, {7});
        lftest::EbProbe probe(b.dir);
        ASSERT_TRUE(probe.ok()) << c.name << probe.error();
        auto apple = probe.searchText(0, EbSearchKind::Word, {"apple"});
        ASSERT_EQ(apple.size(), 1u) << c.name << "\n" << b.log;
        EXPECT_TRUE(contains(apple[0].text, "round fruit")) << c.name << apple[0].text;
        EXPECT_TRUE(contains(apple[0].text, "&")) << c.name;  // the entity came through as the character
        EXPECT_TRUE(contains(apple[0].text, kRingoSjis)) << c.name << apple[0].text;
        EXPECT_EQ(probe.search(0, EbSearchKind::Word, {kRingoKanaSjis}).size(), 1u) << c.name;
        EXPECT_EQ(probe.search(0, EbSearchKind::Keyword, {"pome"}).size(), 1u) << c.name;
        auto banana = probe.searchText(0, EbSearchKind::Word, {"banana"});
        ASSERT_EQ(banana.size(), 1u) << c.name;
        // White space between words is one space, not a line of the file.
        EXPECT_TRUE(contains(banana[0].text, "yellow fruit")) << c.name << banana[0].text;
    }
}

TEST(SaxBook, IdsAreAnchorsThatOtherSourcesReach) {
    lftest::TestDir dir;
    const std::string target = document("<html>", kRingoUtf8, kRingoKanaUtf8);
    const std::string linker =
        "<html><body><dl><dt>cherry</dt><dd>Like <a href=\"d.html#apple\">apple</a>.</dd></dl></body></html>";
    PageBook b = buildPageBook(dir, {{"d.html", target}, {"e.html", linker}}, {7, 7});
    EXPECT_TRUE(contains(b.log, "# of Links(")) << b.log;
    EXPECT_FALSE(contains(b.log, "no anchor")) << b.log;
    lftest::EbProbe probe(b.dir);
    ASSERT_TRUE(probe.ok()) << probe.error();
    auto apple = probe.search(0, EbSearchKind::Word, {"apple"});
    auto cherry = probe.search(0, EbSearchKind::Word, {"cherry"});
    ASSERT_EQ(apple.size(), 1u);
    ASSERT_EQ(cherry.size(), 1u);
    // The reference in cherry's text leads to apple's entry.
    lftest::Bytes raw = probe.readText(0, cherry[0].textBlock, cherry[0].textOffset, 512);
    bool found = false;
    for (size_t i = 0; i + 7 < raw.size(); i += 2) {
        if (raw[i] == 0x1F && raw[i + 1] == 0x62) {
            auto bcd = [&](size_t at, int n) {
                int v = 0;
                for (int k = 0; k < n; ++k) v = v * 100 + (raw[at + k] >> 4) * 10 + (raw[at + k] & 15);
                return v;
            };
            EXPECT_EQ(bcd(i + 2, 4), apple[0].textBlock);
            EXPECT_EQ(bcd(i + 6, 2), apple[0].textOffset);
            found = true;
            break;
        }
    }
    EXPECT_TRUE(found);
}

TEST(SaxBook, BrokenAndHostileDocumentsStillMakeABook) {
    struct Case {
        const char* name;
        std::string content;
        const char* logged;  // part of the first error report, or null
    } cases[] = {
        {"unclosed elements and a stray end tag",
         "<html><body><dl><dt>alpha</dt><dd>one <b>two</dd></i>\n<dt>beta</dt><dd>three</dd>", nullptr},
        {"a NUL byte and invalid UTF-8",
         std::string("<html><body><dl><dt>alpha</dt><dd>x\0y \xff\xfe z</dd><dt>beta</dt><dd>b</dd>", 64), nullptr},
        {"an external entity is not read",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE html [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
         "<html><body><dl><dt>alpha</dt><dd>&x;</dd><dt>beta</dt><dd>b</dd></dl></body></html>",
         nullptr},
        {"a very long line",
         "<html><body><dl><dt>alpha</dt><dd>" + std::string(1 << 20, 'q') +
             "</dd><dt>beta</dt><dd>b</dd></dl></body></html>",
         nullptr},
        {"a table opened inside a cell while the row's separators wait",
         "<html><body><table><tr><td>a</td><td></td><td><table><tz><td>n</td></table></td></tr></table>"
         "<dl><dt>alpha</dt><dd>a</dd><dt>beta</dt><dd>b</dd></dl></body></html>",
         nullptr},
        {"an error is reported with its line",
         "<html><body>\n\n<dl><dt>alpha</dt><dd>a</dd>\n<dt>beta</dt><dd>b</dd>\n<p>x</q></p></dl>",
         "(Line=5) : Unexpected end tag : q"},
    };
    for (const Case& c : cases) {
        lftest::TestDir dir;
        PageBook b = buildPageBook(dir, {{"d.html", c.content}}, {7});
        if (c.logged) {
            EXPECT_TRUE(contains(b.log, c.logged)) << c.name << "\n" << b.log;
        }
        EXPECT_FALSE(contains(b.log, "root:")) << c.name;
        lftest::EbProbe probe(b.dir);
        ASSERT_TRUE(probe.ok()) << c.name << probe.error();
        EXPECT_EQ(probe.search(0, EbSearchKind::Word, {"alpha"}).size(), 1u) << c.name << "\n" << b.log;
        EXPECT_EQ(probe.search(0, EbSearchKind::Word, {"beta"}).size(), 1u) << c.name;
        auto alpha = probe.searchText(0, EbSearchKind::Word, {"alpha"});
        if (!alpha.empty()) {
            EXPECT_FALSE(contains(alpha[0].text, "root:")) << c.name;
        }
    }
}

// Text between elements is laid out as a browser shows it: white space
// between inline content is one space, none at the start and end of a block
// or between blocks, and every block starts a line of its own.
TEST(SaxBook, TextIsLaidOutAsABrowserShowsIt) {
    const lftest::PageTextCase cases[] = {
        {"space between inline elements", "<p>Run <code>diff</code> <code>-u</code> now</p>", "Run diff -u now\n"},
        {"a line of the file between inline elements", "<p><b>one</b>\n   <i>two</i></p>", "one two\n"},
        {"space inside an element at its end", "<p><b>bold </b>text <span> </span> more</p>", "bold text more\n"},
        {"blanks at the start and end of blocks", "<div>\n  <p>\n  first  \n</p>\n\n  <p>  second</p>\n</div>\n",
         "first\nsecond\n"},
        {"blocks of HTML5", "<section>a</section><article>b</article><nav>c</nav><aside>d</aside><header>e</header>"
                            "<footer>f</footer><main>g</main><figure>h<figcaption>i</figcaption></figure>",
         "a\nb\nc\nd\ne\nf\ng\nh\ni\n"},
        {"list items, rows and quotes",
         "<ul><li>x</li><li>y</li></ul>z<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>"
         "<blockquote>q</blockquote>w<pre>p  re</pre>v",
         "\x81\x45x\n\x81\x45y\nz\n1       2\n3\nq\nw\np  re\nv\n"},
        {"inline elements of HTML5", "<p>a <mark>marked</mark> <time>noon</time> word</p>",
         "a marked noon word\n"},
    };
    lftest::expectPageTexts(cases, sizeof cases / sizeof cases[0], lftest::kPageLines);
}

// Valid nesting and the elements of HTML5 are no error; an element nobody
// knows is a note that leaves the page's first real error to be reported.
TEST(SaxBook, ValidNestingIsNoError) {
    const struct {
        const char* name;
        const char* body;
        const char* text;    // the page's lines
        const char* logged;  // part of the log, or null: no error and no note
    } cases[] = {
        {"elements of HTML5",
         "<main><article><header>h</header><section><p>s <mark>m</mark> <time>t</time></p></section>"
         "<aside>a</aside><nav>n</nav><figure>f<figcaption>c</figcaption></figure><footer>e</footer>"
         "</article></main>",
         "h\ns m t\na\nn\nf\nc\ne\n", nullptr},
        {"an unknown element before a real error", "<p><blink>x</blink></p>\n<p>y</q></p>", "x\ny\n",
         "Note in"},
    };
    for (const auto& c : cases) {
        lftest::TestDir dir;
        PageBook b = buildPageBook(dir, {{"d.html", std::string("<html><body>") + c.body + "</body></html>\n"}}, {7});
        EXPECT_EQ(pageText(b.dir), c.text) << c.name << "\n" << b.log;
        if (c.logged == nullptr) {
            EXPECT_FALSE(contains(b.log, "Error in")) << c.name << "\n" << b.log;
            EXPECT_FALSE(contains(b.log, "Note in")) << c.name << "\n" << b.log;
        } else {
            EXPECT_TRUE(contains(b.log, c.logged)) << c.name << "\n" << b.log;
            // The note is no error report: the first real error still is.
            EXPECT_TRUE(contains(b.log, "(Line=2) : Unexpected end tag : q")) << c.name << "\n" << b.log;
        }
    }
}

// Elements of the dictionary markup in an XML source are the element
// rules', no error (its root element, unknown, is at most a note).
TEST(SaxBook, MarkupElementsOfXmlSourcesAreNoError) {
    lftest::TestDir dir;
    PageBook b = buildPageBook(dir,
                    {{"d.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dic><dic-item><headword>alpha</headword>"
                               "<key type=\"keyword\">first</key><meaning>the first letter</meaning></dic-item>"
                               "</dic>\n"}},
                    {7});
    EXPECT_FALSE(contains(b.log, "Error in")) << b.log;
    EXPECT_FALSE(contains(b.log, "element headword")) << b.log;
    lftest::EbProbe probe(b.dir);
    ASSERT_TRUE(probe.ok()) << probe.error();
    EXPECT_EQ(probe.search(0, EbSearchKind::Keyword, {"first"}).size(), 1u) << b.log;
}

// MathML, scripts and style sheets as a browser lays them out.
TEST(SaxBook, LayoutCases) {
    const lftest::PageTextCase cases[] = {
        {"mathml annotation",
         "<p>x <math><semantics><mrow><msup><mi>a</mi><mn>2</mn></msup><mo>+</mo><mi>b</mi></mrow>"
         "<annotation encoding=\"application/x-tex\">a^2 + b</annotation>"
         "<annotation-xml encoding=\"MathML-Content\"><apply>c</apply></annotation-xml></semantics></math> y</p>",
         "{1}x a2+b y\n"},
        {"script and style", "<p>a<script>var s = \"</a>\";</script> b<style>p { x: \"</p>\" }</style></p>", "{1}a b\n"},
    };
    lftest::expectPageTexts(cases, sizeof cases / sizeof cases[0], lftest::kPageIndents | lftest::kNoError);
}

// A DTD in or named by an XML source: its declarations are no text and no
// error, its literal entities are replaced, nothing outside the file is
// read. Such a file's elements are none the reader indexes: the book is
// named in the log as one with nothing to search, with its source.
TEST(SaxBook, XmlWithADtd) {
    const struct {
        const char* name;
        const char* content;
        const char* text;   // the page's lines
        const char* error;  // part of the log's error line, or null: none
    } cases[] = {
        {"internal subset",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE kanjidic2 [\n"
         "<!-- the subset's ] and ' in a comment -->\n<!ELEMENT kanjidic2 (character*)>\n"
         "<!ELEMENT character (literal, reading*)>\n<!ATTLIST reading r_type CDATA #REQUIRED>\n"
         "<!ENTITY n \"noun\">\n<!ENTITY n \"second declaration\">\n<!ENTITY % p \"parameter\">\n"
         "<!ENTITY ext SYSTEM \"secret.txt\">\n<!ENTITY q 'a \"quoted] value'>\n]>\n"
         "<kanjidic2>\n<character><literal>x</literal>\n<reading r_type=\"en\">&n; &q; &amp;n; &ext;</reading>"
         "</character>\n</kanjidic2>\n",
         "x noun a \"quoted] value &n; &ext;\n", nullptr},
        {"external DTD", "<?xml version=\"1.0\"?>\n<!DOCTYPE d SYSTEM \"ext.dtd\">\n<d><e>one &e; two</e></d>\n",
         "one &e; two\n", nullptr},
        {"an error's line after the subset",
         "<!DOCTYPE d [\n<!ENTITY a \"b\">\n]>\n<html><body>\n<p>&a;</q></p></body></html>\n", "b\n",
         "(Line=5) : Unexpected end tag : q"},
        {"external DTD and an internal subset",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE d PUBLIC \"-//x//y\" \"ext.dtd\" [<!ENTITY f \"eff\">]>\n"
         "<d><e>&f; &e;</e></d>\n",
         "eff &e;\n", nullptr},
    };
    for (const auto& c : cases) {
        lftest::TestDir dir;
        ASSERT_TRUE(lftest::writeFile(dir.file("ext.dtd"), "<!ENTITY e \"LEAKED\">\nLEAKED\n"));
        ASSERT_TRUE(lftest::writeFile(dir.file("secret.txt"), "LEAKED"));
        PageBook b = buildPageBook(dir, {{"d.xml", c.content}}, {7});
        EXPECT_EQ(pageText(b.dir), c.text) << c.name << "\n" << b.log;
        EXPECT_EQ(contains(b.log, "Error in"), c.error != nullptr) << c.name << "\n" << b.log;
        if (c.error) {
            EXPECT_TRUE(contains(b.log, c.error)) << c.name << "\n" << b.log;
        }
        // The book is written, and the run counts it as built.
        EXPECT_TRUE(b.succeeded) << c.name << "\n" << b.log;
        EXPECT_TRUE(contains(b.log, "The book TEST has nothing to search: no headword, keyword or menu entry came from "
                                    "its sources (" +
                                        dir.file("d.xml") + ")"))
            << c.name << "\n"
            << b.log;
    }
}

}  // namespace
