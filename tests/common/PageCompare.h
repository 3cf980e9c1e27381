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

namespace lftest {

struct PageComparison {
    size_t browserLines = 0;  // lines of the browser with words
    size_t missing = 0;       // of them, lines whose words are on no line of the book
    size_t extra = 0;         // lines of the book with words the browser does not show
    size_t blankLines = 0;    // lines of the book made of blanks alone
    size_t stackedMarks = 0;  // lines of the book that begin with the marks of two list items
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
PageComparison comparePage(const std::string& page, const std::string& bookText, const BrowserPage& shown);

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
