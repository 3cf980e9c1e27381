// What the element units of CHTMLParser share: the context codes kept on
// the tokenizer's stack, the KEY types, how a number attribute is read, how
// a Shift_JIS text is cut, and which targets name media files. Internal to
// builder/sources (CHTMLParser.cpp and the Element*.cpp units, whose rules
// both readers follow: the markup of types 0 and 1 through
// CHTMLParser::parse, the pages of type 7 through CSAXParser's events).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

namespace markup {

// Context codes kept on the tokenizer's stack.
enum {
    CTX_PAGE_TITLE = 1,
    CTX_HEADING = 2,
    CTX_NO = 3,
    CTX_PARAGRAPH = 4,
    CTX_PRE = 5,
    CTX_LINK = 6,
    CTX_DFN = 7,
    CTX_OL = 8,
    CTX_UL = 9,
    CTX_DT = 10,
    CTX_DD = 11,
    CTX_NOTE = 12,
    CTX_RT = 13,
    CTX_DIV = 14,
    CTX_TABLE = 16,
    CTX_X4081 = 18,
    CTX_SPAN = 19,
    CTX_KEY_WORD = 23,
    CTX_KEY_OTHER = 24,
    CTX_HEADWORD = 26,
    CTX_BOTTOM = 28
};

// KEY types (ElementHeadings.cpp): a KEY_OTHER key is read, not indexed.
enum { KEY_NONE = 0, KEY_WORD, KEY_KANA, KEY_KEYWORD, KEY_CROSS, KEY_COMPLEX, KEY_OTHER };

const int kMaxIndent = 60;

// Bytes of a Shift_JIS text that fit in limit without splitting a character.
int sjisCut(const char* s, int len, int limit);

// Media names (ElementMedia.cpp; the links of ElementLinks.cpp read them
// too). A media file name as a markup attribute value means it: character
// references of ASCII characters ("&quot;", "&amp;", "&#39;") become the
// characters (CHTMLParser::mediaPath; a page's values come decoded).
std::string mediaFileName(const std::string& value);
// A target naming a media file by its extension (before any "#"): .wav
// .mid .avi .mpg .mpeg .bmp .dib .jpg .jpeg .png .gif, case ignored.
bool isMediaName(const std::string& target);

// A number attribute ("12", "50%"), kept within +-100,000 so that the
// arithmetic on widths, indents and list numbers never overflows.
inline int numberOf(const std::string& v) {
    long n = std::strtol(v.c_str(), nullptr, 10);
    return static_cast<int>(std::max(-100000L, std::min(n, 100000L)));
}

// A number as an attribute of a list gives it: digits, a sign before them
// and blanks around them allowed; anything else leaves the number as it was.
inline bool isInteger(const std::string& v) {
    size_t i = v.find_first_not_of(" \t\n\r\f");
    if (i != std::string::npos && (v[i] == '-' || v[i] == '+')) ++i;
    return i < v.size() && v[i] >= '0' && v[i] <= '9';
}

}  // namespace markup
