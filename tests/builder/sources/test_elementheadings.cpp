// The rules of headings and search keys (HEAD, TITLE, H1 to H6, HEADWORD,
// NOTE, KEY; builder/sources/ElementHeadings.cpp): the menu items, entries
// and keys the markup reader registers, and what a page's headings show
// and are keyed by, read back through the EB Library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builder/CEBBook.h"
#include "builder/CEPWing.h"
#include "builder/sources/CHTMLParser.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/EbProbe.h"
#include "tests/common/MarkupRun.h"
#include "tests/common/PageBook.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::buildPageBook;
using lftest::EbSearchKind;
using lftest::MarkupRun;
using lftest::PageBook;
using lftest::pageText;

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

std::vector<std::string>& errors() {
    return lftest::capturedMessages();
}

TEST(ElementHeadings, MarkupText) {
    const lftest::MarkupTextCase cases[] = {
        {"key contents are no body text", "<KEY type=kana>x</KEY>y", "y", 1, 1},
        {"a heading starts a line and is a keyword", "a<H2>h</H2><P>b</P>",
         "a<0A><09:0001><41:0160>h<61><0A><09:0001>b", 1, 1},
        {"a headword is no keyword", "<HEADWORD>w</HEADWORD>b", "<09:0001>wb", 1, 1},
        {"a TITLE is a line of its own", "a<TITLE>t</TITLE>b", "a<0A>t<0A>b", 1, 1},
    };
    lftest::expectMarkupText(cases, sizeof cases / sizeof cases[0]);
}

TEST(ElementHeadings, HeadingsBecomeMenuItemsAndEntries) {
    MarkupRun run;
    run.opt.topMenu = 1;
    std::string out = run.parse(
        "<H1>Fruit</H1><P>about</P><H2 id=ap>Apple</H2><P>red</P>"
        "<H2 noindex=1>Hidden</H2><H1 title=\"<B>Veg</B>\">ignored</H1>",
        1, "food.html");
    EXPECT_NE(out.find("<09:0001><41:0160>Fruit<61>"), std::string::npos) << out;
    const auto& menu = run.book.menuEntries();
    ASSERT_EQ(menu.size(), 4u);
    const char* texts[] = {"food", "Fruit", "Apple", "Veg"};
    const int levels[] = {0, 1, 2, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::string(menu[i].text, menu[i].textLen), texts[i]);
        EXPECT_EQ(menu[i].level, levels[i]);
    }
    EXPECT_EQ(menu[0].firstChild, 1u);
    EXPECT_EQ(menu[1].firstChild, 2u);
    EXPECT_EQ(menu[1].nextSibling, 3u);
    // The anchor of the H2 lies at the heading's text, as its entry does.
    ASSERT_EQ(run.book.anchors().size(), 1u);
    bool found = false;
    for (const SEARCH_KEY_ENTRY& e : run.book.entries())
        if (std::string(e.heading, e.headingLen) == "Apple") {
            found = true;
            EXPECT_EQ(e.bodyPos, CEBBook::positionValue(menu[2].target));
        }
    EXPECT_TRUE(found);
    for (const SEARCH_KEY_ENTRY& e : run.book.entries()) EXPECT_NE(std::string(e.heading, e.headingLen), "Hidden");
}

TEST(ElementHeadings, KeysFeedTheirIndexes) {
    MarkupRun run;
    run.parse(
        "<H1>Apple</H1><KEY type=hyoki>ringo</KEY><KEY type=kana>\x82\xe8\x82\xf1\x82\xb2</KEY>"
        "<KEY type=keyword>fruit</KEY><KEY type=cross>pome</KEY><KEY type=complex>zzz</KEY>"
        "<KEY type=\"\x8c\xa9\x8f\x6f\x82\xb5\" title=T>word</KEY>");
    int words = 0, keywords = 0, cross = 0;
    for (const SEARCH_KEY_ENTRY& e : run.book.entries()) {
        std::string h(e.heading, e.headingLen);
        if (e.flags & ENTRY_KEYWORD) {
            ++keywords;
            EXPECT_EQ(h, "Apple");
        } else if (e.flags & ENTRY_CROSS) {
            if (std::string(e.key ? e.key : "", e.keyLen).find("POME") != std::string::npos || h == "Apple") ++cross;
        } else {
            ++words;
        }
    }
    EXPECT_GE(words, 3);  // Apple, ringo, word
    EXPECT_EQ(keywords, 1);
    EXPECT_GE(cross, 1);
    ASSERT_FALSE(run.book.kanaEntries().empty());
    EXPECT_EQ(std::string(run.book.kanaEntries()[0].heading, run.book.kanaEntries()[0].headingLen), "Apple");
    bool titled = false;
    for (const SEARCH_KEY_ENTRY& e : run.book.entries()) titled |= std::string(e.heading, e.headingLen) == "T";
    EXPECT_TRUE(titled);
}

TEST(ElementHeadings, LongHeadingIsReportedAndStillIndexed) {
    MarkupRun run;
    std::string title(300, 'a');
    run.parse("<H1>" + title + "</H1>");
    ASSERT_FALSE(errors().empty());
    EXPECT_NE(errors()[0].find("title too long"), std::string::npos);
    ASSERT_FALSE(run.book.entries().empty());
    EXPECT_EQ(run.book.entries()[0].headingLen, 255);
    EXPECT_EQ(run.book.menuEntries().size(), 1u);
}

TEST(ElementHeadings, HeadingLevelsAndWords) {
    const int codes[][2] = {{TAG_H1, 1}, {TAG_H2, 2}, {TAG_H4, 4}, {TAG_H6, 6}, {TAG_P, 1}, {TAG_H2_END, 1}};
    for (const auto& c : codes) EXPECT_EQ(headingLevel(c[0]), c[1]) << c[0];
    const struct {
        const char* word;
        int level;
    } words[] = {
        {"\x91\xe5\x8c\xa9\x8f\x6f\x82\xb5", 1},
        {"\x95\x94", 1},
        {"\x92\x86\x8c\xa9\x8f\x6f\x82\xb5", 2},
        {"\x8f\xcd", 2},
        {"\x90\xdf", 2},
        {"\x8f\xac\x8c\xa9\x8f\x6f\x82\xb5", 3},
        {"\x8c\xa9\x8f\x6f\x82\xb5"
         "1",
         4},
        {"\x8c\xa9\x8f\x6f\x82\xb5\x82\x52", 6},
        {"\x8c\xa9\x8f\x6f\x82\xb5"
         "7",
         -1},
        {"other", -1},
    };
    for (const auto& w : words) EXPECT_EQ(headingWordLevel(w.word, static_cast<int>(std::strlen(w.word))), w.level);
}

// A KEY inside a KEY is an error; the outer key is still a key, and
// neither is text.
TEST(ElementHeadings, AKeyInsideAKeyIsAnError) {
    MarkupRun run;
    const std::string out = run.parse("<H1>Apple</H1><KEY type=keyword>a<KEY type=keyword>b</KEY></KEY>c");
    ASSERT_FALSE(errors().empty());
    EXPECT_NE(errors()[0].find("<KEY> Miss Match!!"), std::string::npos) << errors()[0];
    EXPECT_EQ(out, "<02><09:0001><41:0160>Apple<61>c<03>");
    int keywords = 0;
    for (const SEARCH_KEY_ENTRY& e : run.book.entries())
        if (e.flags & ENTRY_KEYWORD) ++keywords;
    EXPECT_EQ(keywords, 1);
}

// A page's heading is a line of its own.
TEST(ElementHeadings, PageText) {
    const lftest::PageTextCase cases[] = {
        {"a heading before inline text", "<h2>Next</h2><a href=\"#n\" id=\"n\">after heading</a>",
         "Next\nafter heading\n"},
    };
    lftest::expectPageTexts(cases, sizeof cases / sizeof cases[0], lftest::kPageLines);
}

// A heading's text, and so its headword, keeps the spaces between its
// inline elements.
TEST(ElementHeadings, HeadwordsKeepTheSpacesBetweenInlineElements) {
    const struct {
        const char* heading;
        const char* search;
        const char* headword;
    } cases[] = {
        {"<h1><span>Daniel</span> <span>Burrows</span></h1>", "Daniel", "Daniel Burrows"},
        {"<h2><code>apt-get</code>\n<code>install</code></h2>", "apt-get", "apt-get install"},
        {"<dl><dt><b>one</b> <i>two</i></dt><dd>x</dd></dl>", "one", "one two"},
    };
    for (const auto& c : cases) {
        lftest::TestDir dir;
        PageBook b = buildPageBook(
            dir, {{"d.html", std::string("<html><body>") + c.heading + "<p>text</p></body></html>"}}, {7});
        lftest::EbProbe probe(b.dir);
        ASSERT_TRUE(probe.ok()) << probe.error();
        EXPECT_EQ(probe.headings(0, EbSearchKind::Word, {c.search}), std::vector<std::string>{c.headword})
            << c.heading << "\n"
            << b.log;
    }
}

// A heading longer than a title holds (an API signature in a DT) is shown
// whole in the text; its title, the menu item, ends at the last whole word
// that fits, and that is no error.
TEST(ElementHeadings, ALongHeadingsTitleEndsAtAWord) {
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += (i ? " " : "") + std::string("word") + static_cast<char>('a' + i % 26) + "xyz";
    lftest::TestDir dir;
    ASSERT_TRUE(lftest::writeFile(dir.file("d.html"),
                                  "<html><body><dl><dt><code>" + words + "</code></dt><dd>x</dd></dl></body></html>"));
    lftest::BookRecipe r;
    r.outDir = dir.path();
    r.indexDef = 0x01 | 0x40;  // prefix word search, menu
    r.configure = [](CEPWing& w) { w.setBoolOption("HTagMenu", true); };
    r.sources.push_back({dir.file("d.html"), "", 7});
    lftest::BookRun run = lftest::buildBook(r);
    ASSERT_TRUE(run.result.succeeded()) << run.log();
    EXPECT_FALSE(contains(run.log(), "Error in")) << run.log();
    lftest::EbProbe probe(dir.path() + "/");
    ASSERT_TRUE(probe.ok()) << probe.error();
    int block = 0, offset = 0;
    ASSERT_TRUE(probe.menu(0, &block, &offset));
    // 28 words of 8 letters and their spaces fit in 255 bytes, the 29th is
    // left out whole.
    EXPECT_EQ(probe.readRenderedText(0, block, offset), words.substr(0, 28 * 9 - 1) + "\n");
    EXPECT_TRUE(contains(pageText(dir.path() + "/"), words)) << pageText(dir.path() + "/");
}

// A heading's permalink sign of class "headerlink" is left out of the page.
TEST(ElementHeadings, APermalinkIsNoPartOfTheHeading) {
    const lftest::PageTextCase cases[] = {
        {"sphinx permalink",
         "<h1>8.1. Syntax Errors<a class=\"headerlink\" href=\"#s\" title=\"t\">\xC2\xB6</a></h1>"
         "<p>text</p>",
         "{1}8.1. Syntax Errors\n{1}text\n"},
    };
    lftest::expectPageTexts(cases, sizeof cases / sizeof cases[0], lftest::kPageIndents | lftest::kNoError);
    // The heading without its permalink sign is its key.
    lftest::TestDir dir;
    PageBook b = buildPageBook(dir,
                               {{"d.html",
                                 "<html><body><h1>Syntax Errors<a class=\"reference headerlink\" href=\"#s\">"
                                 "\xC2\xB6</a></h1><p>text</p></body></html>"}},
                               {7});
    lftest::EbProbe probe(b.dir);
    ASSERT_TRUE(probe.ok()) << probe.error();
    EXPECT_EQ(probe.headings(0, EbSearchKind::ExactWord, {"Syntax Errors"}), std::vector<std::string>{"Syntax Errors"})
        << b.log;
}

}  // namespace
