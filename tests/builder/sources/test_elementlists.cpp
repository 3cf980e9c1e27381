// The rules of lists (UL, OL, LI; builder/sources/ElementLists.cpp) as the
// markup reader follows them (marks, numbers and indents) and as a page's
// lines show them through the EB Library (a space after a number, the mark
// of an item that starts with a block). The page reader's side is also
// checked against a browser in test_pagelayout.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/MarkupRun.h"
#include "tests/common/PageBook.h"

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

// A list's start or an item's value after an attribute without a value
// ("compact") numbers the items as a browser numbers them.
TEST(ElementLists, MarkupNumbersAfterAValuelessAttribute) {
    const std::vector<std::string> markups = {
        "<OL compact start=3><LI>a<LI>b</OL>",
        "<OL compact start =\"7\"><LI>a<LI>b</OL>",
        "<OL><LI>a<LI data-x value=5>b<LI>c</OL>",
    };
    const std::vector<lftest::BrowserPage> shown = lftest::browserShows(markups);
    if (shown.empty()) GTEST_SKIP() << "no browser (run scripts/setup.sh)";
    for (size_t i = 0; i < markups.size(); ++i) {
        ASSERT_EQ(shown[i].error, "") << markups[i];
        std::vector<int> browser;
        for (const std::string& mark : shown[i].marks) browser.push_back(std::atoi(mark.c_str()));
        // The numbers of the book's items: the digits before each full stop.
        lftest::MarkupRun run;
        const std::string text = run.parse(markups[i]);
        std::vector<int> book;
        for (size_t at = text.find("[2125]"); at != std::string::npos; at = text.find("[2125]", at + 1)) {
            size_t from = at;
            while (from > 0 && std::isdigit(static_cast<unsigned char>(text[from - 1]))) --from;
            book.push_back(std::atoi(text.substr(from, at - from).c_str()));
        }
        EXPECT_EQ(book, browser) << markups[i] << "\n" << text;
    }
}

// A page's list items, their marks and numbers.
TEST(ElementLists, PageText) {
    const lftest::PageTextCase cases[] = {
        {"an ordered list's number and its item", "<ol><li>first</li><li> second</li></ol>", "1. first\n2. second\n"},
    };
    lftest::expectPageTexts(cases, sizeof cases / sizeof cases[0], lftest::kPageLines);
}

// List items that start with a block, nested and ordered lists, with
// their indents.
TEST(ElementLists, PageIndents) {
    const lftest::PageTextCase cases[] = {
        {"item starting with a paragraph", "<ul><li><p>Loose item</p></li><li><p>two</p><p>more</p></li></ul>",
         "{2}\x81\x45Loose item\n\x81\x45two\n{2}more\n{1}"},
        {"item starting with a section", "<ul><li><section><h2>Head</h2><p>body</p></section></li></ul>",
         "{2}\x81\x45Head\n{2}body\n{1}"},
        {"ordered items of paragraphs", "<ol><li><p>first</p></li><li>second</li></ol>", "{2}1. first\n2. second\n{1}"},
        {"nested lists", "<ul><li>a<ul><li>b</li><li><p>c</p></li></ul></li><li>d</li></ul>",
         "{2}\x81\x45" "a\n{3}\x81\x45" "b\n\x81\x45" "c\n{2}\x81\x45" "d\n{1}"},
    };
    lftest::expectPageTexts(cases, sizeof cases / sizeof cases[0], lftest::kPageIndents | lftest::kNoError);
}

}  // namespace
