// A page's text in a book, read through the EB Library, against what a real
// browser shows of the page (BrowserPages): the lines and headings come from
// the browser; both sides are only normalised where the book shows more by
// design (an image's text, a list item's mark, the page's title at the top).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/common/BrowserPages.h"
#include "tests/common/EbProbe.h"

namespace lftest {

struct PageComparison {
    size_t browserLines = 0;  // lines of the browser with words
    size_t missing = 0;       // of them, lines whose words are on no line of the book
    size_t extra = 0;         // lines of the book with words the browser does not show
    size_t blankLines = 0;    // lines of the book made of blanks alone
    size_t stackedMarks = 0;  // lines of the book that begin with the marks of two list items
    // Of the browser's lines found in the book: those whose leading blanks
    // (in columns, a tab to the next multiple of 8) differ from the book
    // line's they open, and those the book puts after words of another line.
    size_t indented = 0;
    size_t joined = 0;
    // Of the browser's lines that end a line of the book: those after which
    // the book has more blanks than the browser shows.
    size_t trailing = 0;
    // With the browser's list marks (BrowserPage::marks): the numbers that
    // open the book's lines ("9."), in order, against the browser's numbers.
    size_t marks = 0;
    // Of the browser's lines that are a whole line of the book: those whose
    // characters differ (blanks, and the characters either side cannot show,
    // left out; a list item's mark too).
    size_t characters = 0;
    // The widest line in columns, of the book and of the browser (a tab to
    // the next multiple of 8, a full-width character two columns).
    size_t longestBook = 0, longestShown = 0;
    // The book's references: those whose text begins or ends with a blank,
    // and those whose words are those of no link the browser shows there.
    size_t references = 0;
    size_t referenceBlanks = 0;
    size_t referenceTexts = 0;
    std::vector<std::string> samples;  // the first differences, for messages

    void add(const PageComparison& other);
    std::string summary() const;
};

// page: the HTML file (its image texts and title are read from it);
// bookText: the page's text through the EB Library (Shift_JIS, lines split
// by "\n"); shown: the browser's reading of the page. Words are compared by
// their ASCII characters (other characters the EB Library shows as its own
// codes are left out on both sides alike).
// With LF_DUMP_PAGE set to a part of a page's path, that page's book text and
// browser lines are written to standard error, to look into a difference.
// references: the page's references through the EB Library, each compared
// with the text of the browser's links in order (none: not compared).
PageComparison comparePage(const std::string& page, const std::string& bookText, const BrowserPage& shown,
                           const std::vector<EbReference>* references = nullptr);

// A heading as the browser shows it, typed into a search: white space
// runs as one space, and a permalink sign ("#", "§", "¶", "🔗") at either
// end left out.
struct TypedHeading {
    std::string text;  // UTF-8, as typed
    std::string sjis;  // Shift_JIS: the whole heading, or the part before a character Shift_JIS lacks
    bool whole = true;
    size_t characters = 0;  // of sjis
};
TypedHeading typedHeading(const std::string& shown);

// The character each gaiji code of a book stands for, as its build log
// names them ("Gaiji without a glyph(N): U+00B0 (A121) ..."; books without
// fonts name every gaiji there).
typedef std::map<unsigned, uint32_t> GaijiChars;
GaijiChars gaijiOfLog(const std::string& log);

// Book text through the EB Library (Shift_JIS, gaiji as "<gXXXX>" or "<?>")
// as UTF-8 through iconv, each gaiji the character the log names for it;
// one it does not name is \x01, which matches nothing.
std::string bookTextUtf8(const std::string& sjis, const GaijiChars& gaiji);

// Lines of a text rendered by the EB Library (Shift_JIS) as their columns
// show them: a two-byte character takes two columns.
size_t sjisColumns(const std::string& sjis);

}  // namespace lftest
