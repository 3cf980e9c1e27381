// The rules of headings and search keys (HEAD, TITLE, H1 to H6, HEADWORD,
// SUBHEADWORD, NOTE, KEY) for both readers of CHTMLParser.
//
// A heading opens an entry: its text is the title of a menu item (with
// HTagMenu) and a search key, and its ids name the entry's position. H1 to
// H6 set the section level that HEAD, HEADWORD and a DT heading go one
// step under. HEAD and NOTE are headings of a dictionary only; a HEADWORD
// is an entry's title but writes no keyword codes. A TITLE is a line of its
// own, or part of the heading it is in. A KEY is a search key only, never
// text: it refers to the current entry and is shown with its "title", else
// the entry's heading, else the key; a KEY inside a KEY is an error.
// Markup (types 0 and 1, parse): a heading's "title" attribute, tags left
// out, is its title in place of its text; a title longer than 255 bytes is
// reported as an error.
// Pages (type 7, the events of CSAXParser): a heading is titled by what it
// shows (its "title" is a tooltip), a title too long ends at its last whole
// word, and the heading is named in the log by the line it starts on;
// CSAXParser keeps a heading's permalink sign and an image's text out of
// its title (setKeyless, cutTitle).
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/CEBBook.h"
#include "builder/sources/CHTMLParser.h"
#include "builder/sources/MarkupContext.h"
#include "foundation/book/escapecodes.h"

using namespace markup;

namespace {

// The KEY type its "type" attribute names (KEY_NONE for any other).
int keyTypeOf(const std::string& t) {
    static const struct {
        const char* name;
        int type;
    } kTypes[] = {
        {"kana", KEY_KANA},
        {"\x82\xa9\x82\xc8", KEY_KANA},
        {"hyoki", KEY_WORD},
        {"headword", KEY_WORD},
        {"\x95\x5c\x8b\x4c", KEY_WORD},
        {"\x8c\xa9\x8f\x6f\x82\xb5", KEY_WORD},
        {"keyword", KEY_KEYWORD},
        {"\x83\x4c\x81\x5b\x83\x8f\x81\x5b\x83\x68", KEY_KEYWORD},
        {"cross", KEY_CROSS},
        {"\x83\x4e\x83\x8d\x83\x58", KEY_CROSS},
        {"complex", KEY_COMPLEX},
        {"\x95\xa1\x8d\x87", KEY_COMPLEX},
    };
    for (const auto& k : kTypes)
        if (strcasecmp(t.c_str(), k.name) == 0) return k.type;
    return KEY_NONE;
}

}  // namespace

bool CHTMLParser::headingTag(const TAG_ITEM& tag) {
    std::string v;
    switch (tag.code) {
        case TAG_HEAD:
            if (!m_full) return true;
            breakLine();
            m_tok->push(CTX_HEADING);
            beginHeading(tag, m_sectionLevel + 1, true);
            return true;
        case TAG_HEAD_END:
            if (!m_full) return true;
            if (popIf(CTX_HEADING, "<HEAD></HEAD> Miss Match!!")) {
                endHeading(true);
                joinNextLine();
            }
            return true;
        case TAG_TITLE:
            if (m_tok->top() == CTX_HEADING) return true;  // part of the heading
            breakLine();
            m_tok->push(m_full ? CTX_LINK : CTX_PAGE_TITLE);
            return true;
        case TAG_TITLE_END:
            if (m_tok->top() == CTX_LINK || m_tok->top() == CTX_PAGE_TITLE) {
                m_tok->pop();
                breakLine();
            } else if (m_tok->top() != CTX_HEADING) {
                error("<TITLE></TITLE> Miss Match!!");
            }
            return true;
        case TAG_H1:
        case TAG_H2:
        case TAG_H3:
        case TAG_H4:
        case TAG_H5:
        case TAG_H6: {
            breakLine();
            const int level = headingLevel(tag.code);
            for (int i = level; i < 10; ++i) m_headingLevels[i] = 0;
            ++m_headingLevels[level - 1];
            m_sectionLevel = level;
            m_tok->push(CTX_HEADING);
            beginHeading(tag, level, true);
            return true;
        }
        case TAG_H1_END:
        case TAG_H2_END:
        case TAG_H3_END:
        case TAG_H4_END:
        case TAG_H5_END:
        case TAG_H6_END: {
            char msg[64];
            std::snprintf(msg, sizeof msg, "<H%d></H%d> Miss Match!!", (tag.code - TAG_H1_END) / 2 + 1,
                          (tag.code - TAG_H1_END) / 2 + 1);
            if (popIf(CTX_HEADING, msg)) endHeading(true);
            return true;
        }
        case TAG_NOTE:
            if (!m_full) return true;
            breakLine();
            indent(1);
            registerIds(m_book, &tag, m_writer, m_sourceNumber);
            m_writer->writeCode(EB_BEGIN_KEYWORD);
            m_writer->writeWord16(EB_KEYWORD_OPERAND);
            m_keywordOpen = true;
            m_tok->push(CTX_NOTE);
            return true;
        case TAG_NOTE_END:
            if (!m_full) return true;
            if (popIf(CTX_NOTE, "<NOTE></NOTE> Miss Match!!")) {
                if (m_keywordOpen) m_writer->writeCode(EB_END_KEYWORD);
                m_keywordOpen = false;
                if (m_o.newlineAfterHeading) m_writer->writeCode(EB_NEWLINE);
                joinNextLine();
            }
            return true;
        case TAG_HEADWORD:
        case TAG_SUBHEADWORD:
            breakLine();
            m_tok->push(CTX_HEADWORD);
            beginHeading(tag, m_sectionLevel + 1, false);
            return true;
        case TAG_HEADWORD_END:
        case TAG_SUBHEADWORD_END:
            if (popIf(CTX_HEADWORD, "<headword></headword> Miss Match!!")) registerHeading();
            return true;
        case TAG_KEY: {
            if (m_keyType != KEY_NONE) {
                error("<KEY> Miss Match!!");
                return true;
            }
            attribute(tag, "type", &v);
            m_keyType = keyTypeOf(v);
            if (m_keyType == KEY_NONE) m_keyType = KEY_OTHER;  // read, not indexed
            m_keyText.clear();
            m_keyTitle.clear();
            m_keyName.clear();
            attribute(tag, "name", &m_keyName);
            attribute(tag, "title", &m_keyTitle);
            if (m_keyTitle.size() > static_cast<size_t>(kMaxTitle))
                m_keyTitle.resize(
                    static_cast<size_t>(sjisCut(m_keyTitle.data(), static_cast<int>(m_keyTitle.size()), kMaxTitle)));
            m_tok->push(m_keyType == KEY_WORD || m_keyType == KEY_KANA ? CTX_KEY_WORD : CTX_KEY_OTHER);
            return true;
        }
        case TAG_KEY_END:
            if (m_keyType == KEY_NONE || (m_tok->top() != CTX_KEY_WORD && m_tok->top() != CTX_KEY_OTHER)) {
                error("<KEY> Miss Match!!");
                return true;
            }
            m_tok->pop();
            endKey();
            return true;
        default:
            return false;
    }
}

void CHTMLParser::beginHeading(const TAG_ITEM& tag, int menuLevel, bool keyword) {
    // A heading left open ends where the next one starts.
    while (m_inHeading > 0) {
        if (m_keywordOpen) {
            m_writer->writeCode(EB_END_KEYWORD);
            m_keywordOpen = false;
        }
        registerHeading();
    }
    // The ids of a heading name the entry's position, where its search
    // entries point too.
    m_writer->tell(&m_entryPos);
    m_haveEntry = true;
    registerIds(m_book, &tag, m_writer, m_sourceNumber);
    indent(1);
    if (keyword) {
        m_writer->writeCode(EB_BEGIN_KEYWORD);
        m_writer->writeWord16(EB_KEYWORD_OPERAND);
        m_keywordOpen = true;
    }
    m_title.clear();
    m_titleTooLong = false;
    m_titleAttr.clear();
    std::string v;
    // A page's heading is what it shows; its "title" attribute is a tooltip.
    if (!m_balanced && attribute(tag, "title", &v)) {
        std::vector<char> stripped(v.size() + 1);
        int n = stripTags(stripped.data(), v.data(), static_cast<int>(v.size()));
        m_titleAttr.assign(stripped.data(), static_cast<size_t>(sjisCut(stripped.data(), n, kMaxTitle)));
    }
    m_noindex = attribute(tag, "noindex", &v) && (v == "1" || strcasecmp(v.c_str(), "true") == 0);
    m_headingMenuLevel = menuLevel;
    m_headingLine = m_eventLine;
    ++m_inHeading;
}

void CHTMLParser::endHeading(bool keyword) {
    if (keyword && m_keywordOpen) {
        m_writer->writeCode(EB_END_KEYWORD);
        m_keywordOpen = false;
    }
    if (m_o.newlineAfterHeading) m_writer->writeCode(EB_NEWLINE);
    registerHeading();
}

void CHTMLParser::registerHeading() {
    if (m_inHeading == 0) return;
    --m_inHeading;
    if (m_titleTooLong && m_balanced) {
        // A page's heading is shown whole in the text; its title (menu item,
        // headword) ends at the last word that fits.
        const size_t space = m_title.rfind(' ');
        if (space != std::string::npos && space > 0) m_title.resize(space);
    } else if (m_titleTooLong) {
        error("title too long");
    }
    const std::string& t = m_titleAttr.empty() ? m_title : m_titleAttr;
    // Leading and trailing blanks are no part of a title.
    size_t a = 0, b = t.size();
    while (a < b && t[a] == ' ') ++a;
    while (b > a && t[b - 1] == ' ') --b;
    if (b == a) return;
    const int len = static_cast<int>(b - a);
    const char* stored = m_book->addStringT(t.data() + a, static_cast<size_t>(len));
    m_entryHeading = stored;
    m_entryHeadingLen = len;
    if (!m_full) return;
    if (!m_noindex && m_o.menu) m_book->addMenuItem(m_headingMenuLevel, m_entryPos, stored, len, nullptr, 0);
    // A page's heading is named by the line it starts on.
    m_book->noteSourceLine(m_balanced ? m_headingLine : m_tok ? m_tok->line() : 0);
    if (!m_noindex) m_book->addHeadingTagTitle(stored, len, stored, len, m_sourceNumber, m_entryPos);
}

void CHTMLParser::endKey() {
    const int type = m_keyType;
    m_keyType = KEY_NONE;
    size_t a = 0, b = m_keyText.size();
    while (a < b && m_keyText[a] == ' ') ++a;
    while (b > a && m_keyText[b - 1] == ' ') --b;
    if (b == a || type == KEY_NONE || type == KEY_OTHER) return;
    const int len = static_cast<int>(std::min<size_t>(b - a, 1024));
    const char* key = m_book->addStringT(m_keyText.data() + a, static_cast<size_t>(len));
    const char* heading = key;
    int headingLen = len;
    if (!m_keyTitle.empty()) {
        heading = m_book->addStringT(m_keyTitle.data(), m_keyTitle.size());
        headingLen = static_cast<int>(m_keyTitle.size());
    } else if (m_entryHeading != nullptr) {
        heading = m_entryHeading;
        headingLen = m_entryHeadingLen;
    }
    const BLOCK_POS& pos = entryPos();
    m_book->noteSourceLine(m_tok ? m_tok->line() : 0);
    switch (type) {
        case KEY_WORD:
            m_book->addWordEntry(heading, headingLen, key, len, pos, m_sourceNumber, 1, ENTRY_PREFIX | ENTRY_SUFFIX);
            m_book->addKanaOfKanaWord(heading, headingLen, key, len, pos, m_sourceNumber);
            break;
        case KEY_KANA:
            m_book->addKanaEntry(heading, headingLen, key, len, pos, m_sourceNumber, ENTRY_PREFIX | ENTRY_SUFFIX);
            break;
        case KEY_KEYWORD:
            m_book->addKeywordEntry(heading, headingLen, key, len, pos, m_sourceNumber, ENTRY_KEYWORD);
            break;
        case KEY_CROSS:
            m_book->addKeywordEntry(heading, headingLen, key, len, pos, m_sourceNumber, ENTRY_CROSS);
            break;
        case KEY_COMPLEX:
            m_book->addComplexEntry(m_keyName.data(), static_cast<int>(m_keyName.size()), key, len, heading, headingLen,
                                    pos);
            break;
        default:
            break;
    }
}

int headingLevel(int code) {
    if (code < TAG_H2 || code > TAG_H6) return 1;
    if ((code - TAG_H1) % 2 != 0) return 1;
    return (code - TAG_H1) / 2 + 1;
}

int headingWordLevel(const char* word, int length) {
    if (word == nullptr || length <= 0) return -1;
    static const struct {
        const char* text;
        int level;
    } kWords[] = {
        {"\x91\xe5\x8c\xa9\x8f\x6f\x82\xb5", 1},  // large heading
        {"\x95\x94", 1},                          // part
        {"\x92\x86\x8c\xa9\x8f\x6f\x82\xb5", 2},  // middle heading
        {"\x8f\xcd", 2},                          // chapter
        {"\x90\xdf", 2},                          // section
        {"\x8f\xac\x8c\xa9\x8f\x6f\x82\xb5", 3},  // small heading
    };
    const size_t n = static_cast<size_t>(length);
    for (const auto& w : kWords)
        if (std::strlen(w.text) == n && std::memcmp(w.text, word, n) == 0) return w.level;
    static const char kHeading[] = "\x8c\xa9\x8f\x6f\x82\xb5";  // heading
    static const int kNumbered[6] = {4, 5, 6, 6, 6, 6};
    const size_t h = sizeof kHeading - 1;
    if (n > h && std::memcmp(word, kHeading, h) == 0) {
        const unsigned char* d = reinterpret_cast<const unsigned char*>(word + h);
        int digit = -1;
        if (n == h + 1 && d[0] >= '1' && d[0] <= '6') digit = d[0] - '1';
        if (n == h + 2 && d[0] == 0x82 && d[1] >= 0x50 && d[1] <= 0x55) digit = d[1] - 0x50;
        if (digit >= 0) return kNumbered[digit];
    }
    return -1;
}

int stripTags(char* out, const char* in, int length) {
    int o = 0;
    int i = 0;
    while (i < length) {
        char c = in[i];
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c == '<') {
            int k = i + 1;
            while (k < length && k - i <= 256 && in[k] != '>') ++k;
            if (k < length && in[k] == '>') {
                i = k + 1;
                continue;
            }
        }
        out[o++] = c;
        ++i;
    }
    return o;
}
