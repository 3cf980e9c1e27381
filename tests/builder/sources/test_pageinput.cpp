// What a type-7 page is read as, against what a real browser shows of the
// same page: the charset it declares, character references (numeric ones
// of 128-159, every HTML name, the legacy names without ";"), XML (CDATA,
// entities of the internal subset), a DOCTYPE that is not closed and text
// after </html>. Each page is built into a book of its own and read back
// through the EB Library only; its lines are compared with the browser's.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builder/sources/HtmlInput.h"
#include "foundation/codes/jclib.h"
#include "foundation/pathutil.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/BrowserPages.h"
#include "tests/common/EbProbe.h"
#include "tests/common/HtmlLinkCheck.h"
#include "tests/common/PageCompare.h"
#include "tests/common/TestDir.h"

namespace {

// Text from one charset to another through iconv; characters the target
// lacks become "<?>" (as the EB Library shows a gaiji).
std::string convert(const std::string& text, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv " + std::string(from) + ">";
    std::string out;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char buf[256];
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, sizeof buf - oLeft);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // One character the target lacks: skip it whole.
            out += "<?>";
            const unsigned char c = static_cast<unsigned char>(*in);
            size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (std::string(from) != "UTF-8") n = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 2 : 1;
            n = std::min(n, inLeft);
            in += n;
            inLeft -= n;
        }
    }
    iconv_close(cd);
    return out;
}

// A line as the comparison sees it: code points, runs of white space one
// space, none at the ends, characters that show nothing left out. (A no-break space is a character: the book
// holds it as a gaiji.)
std::u32string normalised(const std::string& utf8) {
    std::u32string out;
    std::string u32 = convert(utf8, "UTF-8", "UTF-32LE");
    bool space = false;
    for (size_t i = 0; i + 3 < u32.size(); i += 4) {
        char32_t c = static_cast<unsigned char>(u32[i]) | (static_cast<unsigned char>(u32[i + 1]) << 8) |
                     (static_cast<unsigned char>(u32[i + 2]) << 16);
        if (c == ' ' || c == '\t' || c == 0x3000) {
            space = !out.empty();
            continue;
        }
        // Characters that show nothing: C1 controls, the soft hyphen, the
        // zero-width ones and variation selectors (the book drops them).
        if ((c >= 0x80 && c < 0xA0) || c == 0xAD || (c >= 0x200B && c <= 0x200F) || c == 0x2060 ||
            (c >= 0xFE00 && c <= 0xFE0F))
            continue;
        // The few characters JIS X 0208 and Unicode pair two ways.
        if (c == 0x2015) c = 0x2014;
        if (c == 0xFF5E) c = 0x301C;
        if (c == 0x2225) c = 0x2016;
        if (c == 0xFF0D) c = 0x2212;
        if (c == 0xFFE0) c = 0xA2;
        if (c == 0xFFE1) c = 0xA3;
        if (c == 0xFFE2) c = 0xAC;
        if (space) out += U' ';
        space = false;
        out += c;
    }
    return out;
}

using lftest::GaijiChars;
using lftest::gaijiOfLog;

std::string bookUtf8(const std::string& sjis, const GaijiChars& gaiji) {
    return lftest::bookTextUtf8(sjis, gaiji);
}

// A line of the book against the browser's.
bool sameLine(const std::string& bookSjis, const std::string& browser, const GaijiChars& gaiji) {
    const std::u32string a = normalised(bookUtf8(bookSjis, gaiji)), b = normalised(browser);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The lines of the book's first page through the EB Library, empty ones
// left out.
std::vector<std::string> bookLines(const std::string& bookDir) {
    lftest::EbProbe probe(bookDir);
    if (!probe.ok()) return {"<no book: " + probe.error() + ">"};
    const auto starts = lftest::pageStarts(probe, 1);
    if (starts.empty()) return {"<no text>"};
    const std::string raw = probe.readGaijiText(0, starts[0].first, starts[0].second);
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i <= raw.size(); ++i) {
        if (i == raw.size() || raw[i] == '\n') {
            if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
            line.clear();
        } else {
            line += raw[i];
        }
    }
    return lines;
}

std::vector<std::string> nonEmpty(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (!normalised(l).empty()) out.push_back(l);
    return out;
}

struct PageCase {
    const char* name;
    const char* file;     // the page's file name (.xhtml: the browser reads it as XML)
    std::string content;  // bytes of the page
    const char* found;    // a word (UTF-8) that a prefix search must find
    const char* logged;   // a part of the build log, or null
    std::string oracle;   // what the browser reads in place of the page ("": the page)
};

std::string page(const std::string& head, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head>" + head + "</head><body>\n" + body + "\n</body></html>\n";
}

// A page whose snippets each straddle a boundary of the 64 KiB pieces the
// reader reads at a time (the piece boundary lands after the snippet's
// first `split` bytes), filler words between them in paragraphs.
std::string straddling(const std::string& start, const std::vector<std::string>& snippets, size_t split,
                       const std::string& end) {
    std::string out = start;
    for (size_t k = 0; k < snippets.size(); ++k) {
        const size_t boundary = (k + 1) * 65536;
        std::string filler = "<p>";
        while (out.size() + filler.size() + 10 < boundary - split) filler += "word ";
        filler += "</p><p>";
        while (out.size() + filler.size() < boundary - split) filler += 'x';
        out += filler + snippets[k] + "</p>\n";
    }
    return out + end;
}

std::vector<PageCase> pageCases() {
    // windows-1252 bytes: 0xB0 degree, 0x93 / 0x94 curly quotes, 0xB1 plus-minus,
    // 0xD7 times, 0x85 ellipsis, 0x86 dagger, 0xE9 e acute, 0xA7 section.
    const std::string latin = "<p>90\xB0 \x93quoted\x94 \xB1" "5 \xD7 2\x85 \x86 caf\xE9 \xA7" "3</p>";
    // KOI8-R: "Привет, мир" and "Ёлка" (the book holds them as gaiji).
    const std::string koi8 = "<h1>Privet \xF0\xD2\xC9\xD7\xC5\xD4</h1><p>\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2. \xB3\xCC\xCB\xC1</p>";
    // UTF-8 of "90°, “quoted”, Привет, café".
    const std::string utf8 =
        "<h1>Umlaut</h1><p>90\xC2\xB0, \xE2\x80\x9Cquoted\xE2\x80\x9D, "
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, caf\xC3\xA9</p>";
    return {
        {"windows-1252 in meta charset", "cp1252.html",
         page("<meta charset=\"windows-1252\">", "<h1>Degrees</h1>" + latin), "Degrees", nullptr, ""},
        {"ISO-8859-1 in http-equiv (read as windows-1252)", "latin1.html",
         page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">", "<h1>Latin</h1>" + latin),
         "Latin", nullptr, ""},
        {"KOI8-R in http-equiv", "koi8.html",
         page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=KOI8-R\">", koi8), "Privet", nullptr, ""},
        // East Asian multi-byte charsets: the characters JIS X 0208 lacks
        // (Hangul, simplified hanzi) become gaiji, named in the log.
        {"EUC-KR", "euckr.html",
         page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-KR\">",
              "<h1>Hangul \xC7\xD1\xB1\xB9\xBE\xEE \xB9\xAE\xBC\xAD</h1><p>\xBE\xC6\xC6\xC4\xC4\xA1 \xC0\xA5 "
              "\xBC\xAD\xB9\xF6 \xF9\xD3\xED\xAE \xBC\xB3\xB8\xED\xBC\xAD, \x8C"
              "c\xB9\xE6\xB0\xA2\xC7\xCF</p>"),
         "Hangul", nullptr, ""},
        {"ks_c_5601-1987 (EUC-KR)", "ksc.html",
         page("<meta charset=\"ks_c_5601-1987\">", "<h1>Korean \xC7\xD1\xB1\xB9\xBE\xEE</h1>"), "Korean", nullptr, ""},
        {"GBK", "gbk.html",
         page("<meta charset=\"gbk\">",
              "<h1>Zhongwen \xD6\xD0\xCE\xC4\xCE\xC4\xB5\xB5</h1><p>\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6\xBC\xF2\xCC\xE5"
              "\xD6\xD0\xCE\xC4\xD2\xB3\xC3\xE6\xA1\xA3\xB7\xFE\xCE\xF1\xC6\xF7\xC5\xE4\xD6\xC3 \x80"
              "5</p>"),
         "Zhongwen", nullptr, ""},
        {"GB2312 (read as GBK)", "gb2312.html",
         page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
              "<h1>Jianti \xD6\xD0\xCE\xC4</h1><p>\xB7\xFE\xCE\xF1\xC6\xF7</p>"),
         "Jianti", nullptr, ""},
        {"GB18030 with four-byte codes", "gb18030.html",
         page("<meta charset=\"GB18030\">",
              "<h1>Sibyte \xCB\xC4\xD7\xD6\xBD\xDA</h1><p>\xC5\xB7\xD4\xAA \x81"
              "5\xF4"
              "7 \x95"
              "2\x82"
              "6 \x98"
              "5\xEE"
              "7 \xA2\xE5</p>"),
         "Sibyte", nullptr, ""},
        {"Big5", "big5.html",
         page("<meta charset=\"big5\">",
              "<h1>Fanti \xC1"
              "c\xC5\xE9\xA4\xA4\xA4\xE5</h1><p>\xB3o\xACO\xA4@\xAD\xD3\xBA\xF4\xAD\xB6\xA6\xF8\xAA"
              "A\xBE\xB9\xBB\xA1\xA9\xFA\xA1"
              "A\xAB\xED</p>"),
         "Fanti", nullptr, ""},
        {"ISO-2022-JP", "iso2022jp.html",
         page("<meta charset=\"ISO-2022-JP\">",
              "<h1>Nihongo \x1B$BF|K\\8l\x1B(B</h1><p>\x1B$B$3$l$O%Z!<%8$G$9\x1B(B \x1B$B-!-6\x1B(B "
              "\x1B(J\\~\x1B(B</p>"),
         "Nihongo", nullptr, ""},
        {"declared ISO-8859-1, bytes UTF-8", "utf8latin1.html",
         page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">", utf8), "Umlaut",
         "declares charset iso-8859-1 but its bytes are UTF-8: read as UTF-8",
         // Read as UTF-8 on purpose, the text mattering more than the label:
         // the browser reads the page declared UTF-8.
         page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">", utf8)},
        // Undeclared, all UTF-8 but あ in Shift_JIS as the last bytes: the
        // page was read whole, so its end is no cut character.
        {"undeclared, Shift_JIS at the very end", "sjisend.html",
         "<!DOCTYPE html>\n<html><head></head><body>\n<h1>Kana</h1><p>\x82\xA0", "Kana", nullptr, ""},
        {"numeric references 128-159", "numeric.html",
         page("", "<h1>Dash &#151; here</h1><p>&#147;q&#148; a&#133; &#128;5 &#153; &#x97;x &#0;z</p>"), "Dash",
         nullptr, ""},
        {"HTML5 names and legacy names without ;", "names.html",
         page("",
              "<h1>Arrow &RightArrow; here</h1><p>&quest; &lbrace;a&rbrace; &lsqb;1&rsqb; &times 4 &copy 2020 "
              "a&nbspb &notit; &ampx &frac12; &bogus; &amp;lt; &#x41 &#65x</p><p title=\"&copy=1\">&fjlig;</p>"),
         "Arrow", nullptr, ""},
        {"XML: CDATA and entities of entities", "entities.xhtml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html [\n<!ENTITY a \"alpha\">\n"
         "<!ENTITY b \"&a; beta\">\n<!ENTITY c \"[&b;]\">\n]>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head></head><body>\n"
         "<h1>Entities &c;</h1>\n<p><![CDATA[x < y & z]]></p>\n<p>kept: <![CDATA[&a;]]></p>\n"
         "<p>&b; and &c;</p>\n</body></html>\n",
         "Entities", nullptr, ""},
        {"DOCTYPE with an unterminated SystemLiteral", "systemliteral.html",
         "<!DOCTYPE html SYSTEM \"unterminated>\n<html><head></head><body>\n"
         "<h1 class=\"x\">Kept page</h1><p>first \"quoted\" line</p>\n</body></html>\n",
         "Kept", "(Line=1) : DOCTYPE not closed", ""},
        {"DOCTYPE whose internal subset is not closed", "subset.html",
         "<!DOCTYPE html [ <!ENTITY a \"x\">\n<html><head></head><body>\n"
         "<h1>Whole page</h1><p>text [1] and more</p>\n</body></html>\n",
         "Whole", "(Line=1) : DOCTYPE not closed", ""},
        {"references and markup across the pieces read at a time", "pieces.html",
         straddling("<!DOCTYPE html>\n<html><head><meta charset=\"windows-1252\"></head><body><h1>Pieces</h1>\n",
                    {"&RightArrow;", "&#151;", "&times 4", "<!-- gone -->", "\x93q\x94", "</body></html>tail"}, 4,
                    "\n"),
         "Pieces", nullptr, ""},
        {"XML entities and CDATA across the pieces read at a time", "pieces.xhtml",
         straddling("<?xml version=\"1.0\"?>\n<!DOCTYPE html [\n<!ENTITY a \"alpha\">\n<!ENTITY b \"&a; beta\">\n]>\n"
                    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><h1>Pieces</h1>\n",
                    {"<![CDATA[x < &a;]]>", "&b;", "&#x2192;"}, 5, "</body></html>\n"),
         "Pieces", nullptr, ""},
        {"text after </html>", "after.html",
         "<html><head></head><body><h1>Footer</h1><p>inside</p></body></html>\n"
         "<p>after the end</p>\ntail text\n",
         "Footer", nullptr, ""},
    };
}

TEST(PageInput, EachPageReadsAsTheBrowserShowsIt) {
    lftest::TestDir dir;
    const std::vector<PageCase> cases = pageCases();
    std::vector<std::string> paths, oracles;
    for (const PageCase& c : cases) {
        paths.push_back(dir.file(c.file));
        ASSERT_TRUE(lftest::writeFile(paths.back(), c.content));
        oracles.push_back(c.oracle.empty() ? paths.back() : dir.file(std::string("oracle-") + c.file));
        ASSERT_TRUE(lftest::writeFile(oracles.back(), c.oracle.empty() ? c.content : c.oracle));
    }
    std::string error;
    const std::map<std::string, lftest::BrowserPage> shown = lftest::browserPages(oracles, &error);
    ASSERT_EQ(error, "") << "the browser oracle cannot run: scripts/setup.sh";
    for (size_t i = 0; i < cases.size(); ++i) {
        const PageCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto it = shown.find(oracles[i]);
        ASSERT_NE(it, shown.end());
        ASSERT_EQ(it->second.error, "");
        lftest::TestDir out;
        const lftest::BookRun run = lftest::buildBook(lftest::pageBookRecipe({paths[i]}, out.path()));
        ASSERT_TRUE(run.result.succeeded()) << run.log();
        if (c.logged != nullptr) {
            EXPECT_NE(run.log().find(c.logged), std::string::npos) << run.log();
        }
        const std::vector<std::string> book = bookLines(out.path() + "/");
        const GaijiChars gaiji = gaijiOfLog(run.log());
        const std::vector<std::string> browser = nonEmpty(it->second.lines);
        std::string report;
        bool same = book.size() == browser.size();
        for (size_t k = 0; k < std::max(book.size(), browser.size()); ++k) {
            const std::string b = k < book.size() ? bookUtf8(book[k], gaiji) : "<none>";
            const std::string w = k < browser.size() ? browser[k] : "<none>";
            const bool ok = k < book.size() && k < browser.size() && sameLine(book[k], browser[k], gaiji);
            same = same && ok;
            report += std::string(ok ? "  " : "! ") + "book: " + b + "\n  browser: " + w + "\n";
        }
        EXPECT_TRUE(same) << report << run.log();
        // Searched through the EB Library by a word of the page.
        lftest::EbProbe probe(out.path() + "/");
        ASSERT_TRUE(probe.ok()) << probe.error();
        const std::string word = convert(c.found, "UTF-8", "SHIFT_JIS");
        const auto hits = probe.searchText(0, lftest::EbSearchKind::Word, {word});
        EXPECT_EQ(hits.size(), 1u) << c.found << "\n" << run.log();
    }
}

}  // namespace

namespace {

// The text of a book's pages through the EB Library, one string a page.
std::vector<std::string> bookPages(const std::string& bookDir, size_t count) {
    lftest::EbProbe probe(bookDir);
    std::vector<std::string> pages;
    if (!probe.ok()) return pages;
    for (const auto& start : lftest::pageStarts(probe, count))
        pages.push_back(probe.readWholeText(0, start.first, start.second, 1 << 16));
    return pages;
}

bool has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// Entities of the internal subset that a browser would not read (it stops
// at the first fault of an XML page), so the book and the log are checked
// themselves: refused entities stay as written and are named; the expansion
// limit counts for the whole book and reaching it names the file.
TEST(PageInput, EntitiesAreRefusedAndBoundedPerBook) {
    lftest::TestDir dir;
    // s6 is 10^7 spaces, four of them 40 MB: the first page's four pass,
    // the second page's third goes past the book's 64 MiB.
    std::string ladder = "<!ENTITY s0 \"          \">\n";
    for (int k = 1; k <= 6; ++k) {
        ladder += "<!ENTITY s" + std::to_string(k) + " \"";
        for (int r = 0; r < 10; ++r) ladder += "&s" + std::to_string(k - 1) + ";";
        ladder += "\">\n";
    }
    auto xml = [&](const std::string& body) {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE html [\n" + ladder +
               "<!ENTITY c \"<!--\">\n<!ENTITY t \"<b title='x>\">\n<!ENTITY s \"a&s;\">\n<!ENTITY w \"word\">\n]>\n"
               "<html><body>\n" +
               body + "\n</body></html>\n";
    };
    const std::string first = dir.file("first.xhtml"), second = dir.file("second.xhtml");
    ASSERT_TRUE(lftest::writeFile(first, xml("<h1>First</h1><p>A&s6;&s6;&s6;&s6;B &w; [&c;] [&t;] [&s;]</p>")));
    ASSERT_TRUE(lftest::writeFile(second, xml("<h1>Second</h1><p>C&s6;&s6;&s6;&s6;D &w;</p>")));
    lftest::TestDir out;
    const lftest::BookRun run = lftest::buildBook(lftest::pageBookRecipe({first, second}, out.path()));
    ASSERT_TRUE(run.result.succeeded()) << run.log();
    const std::string log = run.log();
    EXPECT_TRUE(has(log, "first.xhtml (Line=16) : entity c refused")) << log;
    EXPECT_TRUE(has(log, "first.xhtml (Line=16) : entity t refused")) << log;
    EXPECT_TRUE(has(log, "first.xhtml (Line=16) : entity s refused")) << log;
    EXPECT_FALSE(has(log, "first.xhtml (Line=16) : entity expansion limit")) << log;
    EXPECT_TRUE(has(log, "second.xhtml (Line=16) : entity expansion limit reached")) << log;
    const std::vector<std::string> pages = bookPages(out.path() + "/", 2);
    ASSERT_EQ(pages.size(), 2u) << log;
    // Spaces fold to one; refused references stay as written.
    EXPECT_TRUE(has(pages[0], "A B word [&c;] [&t;] [&s;]")) << pages[0];
    // The second page's first two pass (60 MB in all), then the limit.
    EXPECT_TRUE(has(pages[1], "C &s6;&s6;D &w;")) << pages[1];
}

}  // namespace

namespace {

// The characters outside ASCII of a UTF-8 text, in order (\x01, a gaiji
// the log does not name, too).
std::u32string outsideAscii(const std::string& utf8) {
    std::u32string out;
    for (char32_t c : normalised(utf8))
        if (c >= 0x80 || c == 1) out += c;
    return out;
}

// The characters to add and to drop that turn a into b.
size_t charDistance(const std::u32string& book, const std::u32string& browser) {
    const size_t n = book.size(), m = browser.size();
    std::vector<size_t> prev(m + 1), cur(m + 1);
    for (size_t j = 0; j <= m; ++j) prev[j] = 0;
    for (size_t i = 1; i <= n; ++i) {
        cur[0] = 0;
        for (size_t j = 1; j <= m; ++j) {
            const bool same = book[i - 1] == browser[j - 1];
            cur[j] = same ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        }
        std::swap(prev, cur);
    }
    return n + m - 2 * prev[m];
}

// Whether bytes are UTF-8 (iconv takes them whole) holding characters
// beyond ASCII.
bool isUtf8Beyond(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    bool ok = true;
    while (inLeft > 0 && ok) {
        char buf[4096];
        char* o = buf;
        size_t oLeft = sizeof buf;
        ok = iconv(cd, &in, &inLeft, &o, &oLeft) != static_cast<size_t>(-1) || errno == E2BIG;
    }
    iconv_close(cd);
    return ok && std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
}

// vim's help pages, every one whole: each declares ISO-8859-1 but for
// four; 24 of those hold UTF-8, which is read as UTF-8 and named in the
// log (the browser, reading by the label, is given those pages declared
// UTF-8); one holds other bytes and is windows-1252 to both. Every
// character outside ASCII the browser shows is compared, in order, with
// the book's.
TEST(PageInput, VimHelpPagesReadInTheirCharset) {
    const std::string folder = "/usr/share/doc/vim/html";
    std::vector<std::string> pages = lftest::htmlPages(folder);
    if (pages.empty()) {
        if (lftest::realFilesRequired()) FAIL() << "no vim help pages in " << folder << ": run scripts/setup.sh";
        GTEST_SKIP() << "no vim help pages in " << folder << ": run scripts/setup.sh";
    }
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers every fourth page.
    std::vector<std::string> some;
    for (size_t i = 0; i < pages.size(); i += 4) some.push_back(pages[i]);
    pages.swap(some);
    const bool whole = false;
#else
    const bool whole = true;
#endif
    lftest::TestDir dir;
    std::vector<std::string> oracles;
    std::set<std::string> utf8Pages;
    for (const std::string& p : pages) {
        const lftest::Bytes raw = lftest::readFile(p);
        std::string bytes(raw.begin(), raw.end());
        ASSERT_FALSE(bytes.empty()) << p;
        const std::string label = "charset=ISO-8859-1";
        const size_t at = bytes.find(label);
        const std::string name = pathFileName(p);
        if (at != std::string::npos && isUtf8Beyond(bytes)) {
            utf8Pages.insert(name);
            bytes.replace(at, label.size(), "charset=UTF-8");
        }
        oracles.push_back(dir.file(name));
        ASSERT_TRUE(lftest::writeFile(oracles.back(), bytes));
    }
    std::string error;
    const std::map<std::string, lftest::BrowserPage> shown = lftest::browserPages(oracles, &error);
    ASSERT_EQ(error, "");
    lftest::TestDir out;
    const lftest::BookRun run = lftest::buildBook(lftest::pageBookRecipe(pages, out.path()));
    ASSERT_TRUE(run.result.succeeded()) << run.log();
    const std::string log = run.log();
    const GaijiChars gaiji = gaijiOfLog(log);
    lftest::EbProbe probe(out.path() + "/");
    ASSERT_TRUE(probe.ok()) << probe.error();
    const auto starts = lftest::pageStarts(probe, pages.size());
    ASSERT_EQ(starts.size(), pages.size());
    size_t characters = 0, differing = 0, noted = 0, pagesDiffering = 0, wildcards = 0;
    std::string report;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string name = pathFileName(pages[i]);
        const auto it = shown.find(oracles[i]);
        ASSERT_NE(it, shown.end());
        ASSERT_EQ(it->second.error, "") << name;
        std::string browserText;
        for (const std::string& line : it->second.lines) browserText += line + "\n";
        const std::u32string browser = outsideAscii(browserText);
        const std::u32string book =
            outsideAscii(bookUtf8(probe.readGaijiText(0, starts[i].first, starts[i].second, 1 << 24), gaiji));
        const size_t d = charDistance(book, browser);
        if (d > 0 && std::getenv("DUMP")) {
            FILE* f = std::fopen(("/tmp/dump-" + name).c_str(), "w");
            for (char32_t c : book) std::fprintf(f, "%u\n", (unsigned)c);
            std::fprintf(f, "----\n");
            for (char32_t c : browser) std::fprintf(f, "%u\n", (unsigned)c);
            std::fclose(f);
        }
        characters += browser.size();
        wildcards += static_cast<size_t>(std::count(book.begin(), book.end(), U'\x01'));
        differing += d;
        if (d > 0) {
            ++pagesDiffering;
            report += name + ": " + std::to_string(d) + " of " + std::to_string(browser.size()) + ":";
            for (size_t k = 0; k < book.size() && k < 12; ++k) report += " " + std::to_string(book[k]);
            report += " /";
            for (size_t k = 0; k < browser.size() && k < 12; ++k) report += " " + std::to_string(browser[k]);
            report += "\n";
        }
        const std::string line = "/" + name + " (Line=";
        size_t at = log.find(line);
        bool named = false;
        while (at != std::string::npos) {
            const size_t end = log.find('\n', at);
            if (has(log.substr(at, end - at), "declares charset iso-8859-1 but its bytes are UTF-8")) named = true;
            at = log.find(line, at + 1);
        }
        if (named) ++noted;
        EXPECT_EQ(named, utf8Pages.count(name) != 0) << name;
    }
    std::printf("vim help: %zu pages, %zu declared ISO-8859-1 holding UTF-8 (%zu named in the log), %zu characters "
                "outside ASCII shown by the browser, %zu differing in %zu pages (%zu gaiji of the book the log "
                "does not name)\n",
                pages.size(), utf8Pages.size(), noted, characters, differing, pagesDiffering, wildcards);
    if (whole) {
        EXPECT_EQ(utf8Pages.size(), 24u);
        EXPECT_GT(characters, 3000u);
    }
    EXPECT_EQ(differing, 0u) << report;
    EXPECT_EQ(wildcards, 0u);
}

}  // namespace

namespace {

// Every one-byte charset the reader knows, by one or more of its labels:
// the characters of bytes 0x80-0xFF as the reader takes them against what
// the browser shows of a page declaring that label.
TEST(PageInput, OneByteCharsetsAreTheBrowsers) {
    const char* labels[] = {"windows-1252", "ISO-8859-1", "us-ascii", "latin1", "x-user-defined", "ibm866",
                            "iso-8859-2",   "iso-8859-3", "iso-8859-4", "iso-8859-5", "iso-8859-6", "iso-8859-7",
                            "iso-8859-8",   "iso-8859-8-i", "iso-8859-10", "iso-8859-13", "iso-8859-14",
                            "iso-8859-15",  "iso-8859-16", "koi8-r", "koi8", "koi8-u", "macintosh", "x-mac-cyrillic",
                            "windows-874",  "tis-620", "windows-1250", "windows-1251", "windows-1253",
                            "windows-1254", "iso-8859-9", "windows-1255", "windows-1256", "windows-1257",
                            "windows-1258"};
    lftest::TestDir dir;
    std::vector<std::string> paths;
    for (const char* label : labels) {
        std::string bytes = std::string("<html><head><meta charset=\"") + label + "\"></head><body><p>";
        for (int b = 0x80; b < 0x100; ++b) {
            bytes += static_cast<char>(b);
            bytes += ' ';
        }
        bytes += "</p></body></html>";
        paths.push_back(dir.file(std::string(label) + ".html"));
        ASSERT_TRUE(lftest::writeFile(paths.back(), bytes));
    }
    std::string error;
    const std::map<std::string, lftest::BrowserPage> shown = lftest::browserPages(paths, &error);
    ASSERT_EQ(error, "");
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        const htmlinput::CharsetName charset = htmlinput::charsetOfLabel(labels[i]);
        ASSERT_EQ(charset.charset, htmlinput::Charset::kSingleByte);
        uint32_t table[256];
        ASSERT_TRUE(htmlinput::singleByteTable(charset.name, table));
        const auto it = shown.find(paths[i]);
        ASSERT_NE(it, shown.end());
        std::string browser;
        for (const std::string& line : it->second.lines) browser += line;
        // One character and a space a byte.
        const std::string u32 = convert(browser, "UTF-8", "UTF-32LE");
        std::vector<uint32_t> shownChars;
        for (size_t k = 0; k + 3 < u32.size(); k += 4) {
            const uint32_t c = static_cast<unsigned char>(u32[k]) | (static_cast<unsigned char>(u32[k + 1]) << 8) |
                               (static_cast<unsigned char>(u32[k + 2]) << 16);
            if (c != ' ') shownChars.push_back(c);
        }
        ASSERT_EQ(shownChars.size(), 128u) << browser;
        std::string differ;
        char text[64];
        for (int b = 0x80; b < 0x100; ++b) {
            const uint32_t a = table[b], w = shownChars[static_cast<size_t>(b - 0x80)];
            if (a == w) continue;
            std::snprintf(text, sizeof text, " %02X:U+%04X/U+%04X", b, static_cast<unsigned>(a),
                          static_cast<unsigned>(w));
            differ += text;
        }
        EXPECT_EQ(differ, "") << charset.name;
    }
}

}  // namespace

namespace {

// The words of a text split at blanks and line ends.
std::vector<std::string> blankSeparated(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ' || c == '\n' || c == '\t') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// A page of a multi-byte charset: its codes, each followed by a blank,
// the code named for the report.
struct CodePage {
    std::string label;
    std::string body;
    std::vector<std::string> codes;
};

void addCode(CodePage* p, const std::string& bytes, const std::string& name) {
    p->body += bytes + " ";
    p->codes.push_back(name);
}

std::string hexOf(const std::string& bytes) {
    std::string out;
    char h[4];
    for (unsigned char c : bytes) {
        std::snprintf(h, sizeof h, "%02X", c);
        out += h;
    }
    return out;
}

// Every two-byte code of a charset whose lead bytes are 0x81-0xFE, trail
// bytes those of `trails`.
CodePage twoByteCodes(const std::string& label, const std::vector<std::pair<int, int>>& trails) {
    CodePage p{label, "", {}};
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (const auto& range : trails)
            for (int trail = range.first; trail <= range.second; ++trail) {
                const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
                addCode(&p, code, hexOf(code));
            }
    return p;
}

const std::map<std::string, std::string> kBig5Pairs = {{"8862", "\xC3\x8A\xCC\x84"},
                                                       {"8864", "\xC3\x8A\xCC\x8C"},
                                                       {"88A3", "\xC3\xAA\xCC\x84"},
                                                       {"88A5", "\xC3\xAA\xCC\x8C"}};

// Every multi-byte charset the reader knows, by one or more of its labels:
// each two-byte code (GB18030's four-byte codes of the BMP and a few
// beyond, each JIS X 0208 code of ISO-2022-JP), and bytes that make no
// character, as the reader decodes them against what the browser shows of
// a page declaring that label.
TEST(PageInput, MultiByteCharsetsAreTheBrowsers) {
    std::vector<CodePage> pages;
    for (const char* label : {"euc-kr", "windows-949"}) pages.push_back(twoByteCodes(label, {{0x41, 0xFE}}));
    for (const char* label : {"gbk", "gb18030"}) pages.push_back(twoByteCodes(label, {{0x40, 0x7E}, {0x80, 0xFE}}));
    pages.push_back(twoByteCodes("big5", {{0x40, 0x7E}, {0xA1, 0xFE}}));
    {
        CodePage four{"gb18030", "", {}};
        auto add = [&](uint32_t pointer) {
            const std::string code{
                static_cast<char>(0x81 + pointer / 12600), static_cast<char>(0x30 + pointer / 1260 % 10),
                static_cast<char>(0x81 + pointer / 10 % 126), static_cast<char>(0x30 + pointer % 10)};
            addCode(&four, code, hexOf(code));
        };
        for (uint32_t pointer = 0; pointer < 39420 + 10; ++pointer) add(pointer);
        for (uint32_t pointer : {189000u - 1, 189000u, 189000u + 0x2A6A5, 1237575u, 1237576u}) add(pointer);
        pages.push_back(four);
    }
    for (const char* label : {"iso-2022-jp", "csiso2022jp"}) {
        CodePage jis{label, "", {}};
        for (int row = 0x21; row <= 0x7E; ++row)
            for (int cell = 0x21; cell <= 0x7E; ++cell)
                addCode(&jis, std::string("\x1B$B") + static_cast<char>(row) + static_cast<char>(cell) + "\x1B(B",
                        hexOf(std::string{static_cast<char>(row), static_cast<char>(cell)}));
        pages.push_back(jis);
    }
    // Bytes that make no character, and what follows them.
    const struct {
        const char* label;
        std::vector<std::string> bytes;
    } faults[] = {
        {"euc-kr",
         {"\x80", "\xFF",
          "\xB0"
          "A",
          "\xB0\xFF", "\xC9\xA1", "\xA1\x40"}},
        {"gbk",
         {"\x80", "\xFF", "\x81\x7F",
          "\x81\x30\x81"
          "A",
          "\x81\x30"
          "A",
          "\x81\x30\xFF\x30",
          "\xA1"
          "A"}},
        {"gb18030",
         {"\x84\x31\xA4\x39", "\x84\x31\xA5\x30", "\xFE\x39\xFE\x39", "\x81\x35\xF4\x37", "\xA6\xD9", "\xFE\x51",
          "\xA8\xBC"}},
        {"big5",
         {"\x80", "\xFF", "\xA1\x7F",
          "\xA4"
          "A",
          "\xC8\x7E", "\x87\x40"}},
        {"iso-2022-jp",
         {"\x1B$B$\"\x1B(B", "\x1B(J\\~\x1B(B", "\x1B(I16_`\x1B(B", "\x1B(B\x1B$B\x1B(B", "\x1B$B$\x1B(B",
          "\x1B$B$\x0A\x1B(B", "\x1B(X", "\x1B$", "\x0E", "\x80", "\x1B$@$\"\x1B(B", "\x1B$B-!y!\x1B(B"}},
    };
    for (const auto& f : faults) {
        CodePage p{f.label, "", {}};
        for (const std::string& b : f.bytes) addCode(&p, "(" + b + ")", hexOf(b));
        pages.push_back(p);
    }
    // The replacement charsets: the whole page is one U+FFFD.
    for (const char* label : {"iso-2022-kr", "hz-gb-2312"}) pages.push_back(CodePage{label, "abc \xB0\xA1", {"page"}});

    lftest::TestDir dir;
    std::vector<std::string> paths, files;
    for (size_t i = 0; i < pages.size(); ++i) {
        files.push_back(std::string("<html><head><meta charset=\"") + pages[i].label + "\"></head><body><p>" +
                        pages[i].body + "</p></body></html>");
        paths.push_back(dir.file(std::to_string(i) + ".html"));
        ASSERT_TRUE(lftest::writeFile(paths.back(), files.back()));
    }
    std::string error;
    const std::map<std::string, lftest::BrowserPage> shown = lftest::browserPages(paths, &error);
    ASSERT_EQ(error, "");
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i].label);
        const auto it = shown.find(paths[i]);
        ASSERT_NE(it, shown.end());
        std::string browser;
        for (const std::string& line : it->second.lines) browser += line + "\n";
        // The page through the reader's own choice of decoder.
        FILE* f = std::fopen(paths[i].c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<char> head(files[i].begin(), files[i].end());
        ASSERT_EQ(std::fread(head.data(), 1, head.size(), f), head.size());
        const htmlinput::DocumentCharset charset = htmlinput::documentCharset(head, f);
        std::fclose(f);
        htmlinput::ToUtf8 decoder(charset.kind);
        std::string text, rest;
        // In pieces, so that characters straddle them.
        for (size_t at = 0; at < files[i].size(); at += 4093) {
            decoder.convert(files[i].data() + at, std::min<size_t>(4093, files[i].size() - at), false, &rest);
            text += rest;
        }
        decoder.convert("", 0, true, &rest);
        text += rest;
        const size_t from = text.find("<body><p>");
        const size_t to = text.rfind("</p></body>");
        if (from != std::string::npos && to != std::string::npos && to > from)
            text = text.substr(from + 9, to - from - 9);
        const std::vector<std::string> ours = blankSeparated(text), theirs = blankSeparated(browser);
        EXPECT_EQ(ours.size(), theirs.size()) << "codes on the page: " << pages[i].codes.size();
        std::string differ;
        size_t count = 0;
        for (size_t k = 0; k < std::min(ours.size(), theirs.size()); ++k) {
            if (ours[k] == theirs[k]) continue;
            // The four Big5 codes of two characters each, which the browser
            // shows as a C1 control and a lone surrogate (its own fault):
            // the Encoding Standard's pairs.
            const auto fault = kBig5Pairs.find(k < pages[i].codes.size() ? pages[i].codes[k] : "");
            if (pages[i].label == "big5" && fault != kBig5Pairs.end() && ours[k] == fault->second) continue;
            if (++count <= 40)
                differ += " " + (k < pages[i].codes.size() ? pages[i].codes[k] : "?") + ":" +
                          hexOf(convert(ours[k], "UTF-8", "UTF-16BE")) + "/" +
                          hexOf(convert(theirs[k], "UTF-8", "UTF-16BE"));
        }
        EXPECT_EQ(count, 0u) << "code:reader/browser (UTF-16)" << differ;
    }
}

}  // namespace

namespace {

// A page with more characters beyond JIS X 0208 than a book has gaiji codes
// (the Hangul syllables of EUC-KR's Windows additions, 11,172, besides its
// symbols): each character with a gaiji is the browser's, each other one is
// 〓, and the log says how many were left so and which.
TEST(PageInput, CharactersBeyondTheGaijiCodesAreNamedInTheLog) {
    std::string body;
    for (int lead = 0x81; lead <= 0xC8; ++lead) {
        body += "<p>";
        for (int trail = 0x41; trail <= 0xFE; ++trail) {
            if ((trail > 0x5A && trail < 0x61) || (trail > 0x7A && trail < 0x81)) continue;
            body += static_cast<char>(lead);
            body += static_cast<char>(trail);
        }
        body += "</p>\n";
    }
    lftest::TestDir dir;
    const std::string path = dir.file("hangul.html");
    ASSERT_TRUE(lftest::writeFile(path, page("<meta charset=\"euc-kr\">", "<h1>Hangul</h1>\n" + body)));
    std::string error;
    const lftest::BrowserPage shown = lftest::browserPage(path, &error);
    ASSERT_EQ(error, "");
    lftest::TestDir out;
    const lftest::BookRun run = lftest::buildBook(lftest::pageBookRecipe({path}, out.path()));
    ASSERT_TRUE(run.result.succeeded()) << run.log().substr(0, 4000);
    const std::string log = run.log();
    const std::vector<std::string> book = bookLines(out.path() + "/");
    const std::vector<std::string> browser = nonEmpty(shown.lines);
    ASSERT_EQ(book.size(), browser.size());
    const GaijiChars gaiji = gaijiOfLog(log);
    size_t differ = 0, geta = 0;
    std::set<uint32_t> getaChars;
    for (size_t k = 0; k < book.size(); ++k) {
        const std::u32string a = normalised(bookUtf8(book[k], gaiji)), b = normalised(browser[k]);
        ASSERT_EQ(a.size(), b.size()) << "line " << k;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i]) continue;
            if (a[i] == 0x3013) {
                ++geta;
                getaChars.insert(b[i]);
            } else if (++differ < 10) {
                ADD_FAILURE() << "line " << k << ": U+" << std::hex << static_cast<uint32_t>(a[i]) << " for U+"
                              << static_cast<uint32_t>(b[i]);
            }
        }
    }
    // The log's lines on the characters left as 〓.
    const std::string named = "Character without a JIS X 0208 code or gaiji shown as \xE3\x80\x93: ";
    std::set<uint32_t> inLog;
    size_t timesNamed = 0, more = 0, moreTimes = 0;
    for (size_t at = log.find(named); at != std::string::npos; at = log.find(named, at + 1)) {
        unsigned cp = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + at + named.size(), "U+%X", &cp), 1);
        inLog.insert(cp);
        const size_t quote = log.find("\" ", at + named.size());
        timesNamed += std::strtoul(log.c_str() + quote + 2, nullptr, 10);
    }
    const size_t last = log.find("... and ");
    ASSERT_NE(last, std::string::npos) << log.substr(0, 2000);
    ASSERT_EQ(std::sscanf(log.c_str() + last, "... and %zu more characters shown as \xE3\x80\x93 (%zu times)", &more,
                          &moreTimes),
              2);
    std::printf("%zu gaiji, %zu characters left as U+3013 (%zu times), %zu named in the log\n", gaiji.size(),
                getaChars.size(), geta, inLog.size());
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(gaiji.size(), 7000u);
    EXPECT_GT(geta, 0u);
    for (uint32_t cp : inLog) EXPECT_EQ(getaChars.count(cp), 1u) << std::hex << cp;
    EXPECT_EQ(inLog.size() + more, getaChars.size());
    EXPECT_EQ(timesNamed + moreTimes, geta);
}

}  // namespace
