// Character references and markup of type-7 pages as a browser reads them.
#include "builder/sources/HtmlInput.h"

#include <algorithm>
#include <cstring>

#include "builder/sources/HtmlChars.h"
#include "foundation/charref.h"
#include "foundation/codes/jclib.h"

namespace htmlinput {

namespace {

// One row of the included table: a reference name (with its ";" when the row is for that form),
// its character, and a second character or 0 when the name gives one. namedReference's lower_bound
// with strcmp takes the rows as sorted in strcmp order.
struct Html5Entity {
    const char* name;
    uint32_t first;
    uint32_t second;
};

#include "builder/sources/html5_entities.inc"

// windows-1252's characters of 0x80..0x9F.
const uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Appends as many bytes of utf as wideToUtf8 reports for the single code point cp.
void appendUtf8(uint32_t cp, std::string* out) {
    char utf[8];
    out->append(utf, static_cast<size_t>(::wideToUtf8(&cp, 1, utf)));
}

// A character of a reference as the parser gets it: the characters of
// markup as the references it knows, line breaks and tabs as references
// (so that the parser counts lines as in the file), other control
// characters, which show nothing, left out.
void appendReferenced(uint32_t cp, std::string* out) {
    switch (cp) {
        case '&':
            out->append("&amp;");
            return;
        case '<':
            out->append("&lt;");
            return;
        case '>':
            out->append("&gt;");
            return;
        case '"':
            out->append("&quot;");
            return;
        case '\'':
            out->append("&#39;");
            return;
        case '\t':
            out->append("&#9;");
            return;
        case '\n':
            out->append("&#10;");
            return;
        case '\r':
            out->append("&#13;");
            return;
        default:
            break;
    }
    // Other C0 controls, DEL and 0x80-0x9F are dropped: "&#1;" adds nothing, and so does "&#129;",
    // which numericReference leaves as 0x81 because the table holds 0x0081 at index 1.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return;
    appendUtf8(cp, out);
}

}  // namespace

// 0, values past 0x10FFFF and surrogates give U+FFFD; 128-159 index the table by value - 0x80, so
// "&#150;" (0x96) takes entry 0x16; any other value is its own character.
uint32_t numericReference(uint32_t value) {
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F) return kWindows1252High[value - 0x80];
    return value;
}

// lower_bound finds only the first row not below name, so an exact compare follows. A name with
// ";" and the same name without it are different keys.
bool namedReference(const std::string& name, uint32_t* first, uint32_t* second) {
    const Html5Entity* end = kHtml5Entities + sizeof kHtml5Entities / sizeof kHtml5Entities[0];
    const Html5Entity* at = std::lower_bound(kHtml5Entities, end, name, [](const Html5Entity& e, const std::string& n) {
        return std::strcmp(e.name, n.c_str()) < 0;
    });
    if (at == end || name != at->name) return false;
    *first = at->first;
    *second = at->second;
    return true;
}

// out holds only this call's output. The piece joins what earlier calls kept back; steps consume
// from index 0 until the buffer ends or a step needs more input, and the bytes taken are erased,
// so an unfinished reference or tag waits at the front of m_buf.
void ReferenceFilter::filter(const std::string& in, bool last, std::string* out) {
    out->clear();
    m_buf.append(in);
    size_t i = 0;
    while (i < m_buf.size()) {
        const size_t used = step(i, last, out);
        if (used == 0) break;
        i += used;
    }
    m_scanned += i;
    m_buf.erase(0, i);
    // At the last piece an open numeric reference gives its character: a piece ending "&#65" and
    // then filter("", true) yield "A". What remains is passed on as it stands.
    if (last) {
        if (m_state == kNumber) endNumber(out);
        out->append(m_buf);
        m_buf.clear();
    }
}

// The loop stops at the first byte charRefDigit answers below 0 for. Since m_number and m_hex live
// in the object, digits split across pieces resume where they stopped, each looked at once.
size_t ReferenceFilter::digits(size_t j) {
    const std::string& b = m_buf;
    const size_t from = j;
    for (int d; j < b.size() && (d = charRefDigit(static_cast<unsigned char>(b[j]), m_hex)) >= 0; ++j)
        m_number = addCharRefDigit(m_number, d, m_hex);
    m_scanned += j - from;
    return j;
}

void ReferenceFilter::endNumber(std::string* out) {
    appendReferenced(numericReference(m_number), out);
    m_state = m_numberIn;
}

size_t ReferenceFilter::step(size_t i, bool last, std::string* out) {
    const std::string& b = m_buf;
    const char c = b[i];
    switch (m_state) {
        case kData: {
            if (c == '&') return reference(i, last, false, out);
            if (c == '<') return markupStart(i, last, out);
            size_t j = b.find_first_of("&<", i);
            if (j == std::string::npos) j = b.size();
            out->append(b, i, j - i);
            return j - i;
        }
        case kTag: {
            // Inside a quoted value only the closing quote and "&" matter; a ">" is value text, so
            // in title="a>b" the tag goes on.
            if (m_quote != 0) {
                if (c == m_quote) {
                    m_quote = 0;
                    *out += c;
                    return 1;
                }
                if (c == '&') return reference(i, last, true, out);
                size_t j = b.find_first_of(m_quote == '"' ? "\"&" : "'&", i);
                if (j == std::string::npos) j = b.size();
                out->append(b, i, j - i);
                return j - i;
            }
            if (c == '&') {
                m_afterEqual = false;
                return reference(i, last, true, out);
            }
            *out += c;
            // A quote opens a value only after "=", blanks allowed between since they leave
            // m_afterEqual set: in a = 'x' the quote opens a value, in a'x it is copied as text.
            if (m_afterEqual && (c == '"' || c == '\'')) {
                m_quote = c;
                m_afterEqual = false;
            } else if (c == '=') {
                m_afterEqual = true;
            } else if (!isSpace(c)) {
                m_afterEqual = false;
            }
            if (c == '>') {
                m_afterEqual = false;
                m_state = kData;
                if (!m_endTag && (m_tagName == "script" || m_tagName == "style" || m_tagName == "xmp" ||
                                  m_tagName == "iframe" || m_tagName == "noembed" || m_tagName == "noframes")) {
                    m_state = kRaw;
                    m_rawName = m_tagName;
                }
            }
            return 1;
        }
        case kComment:
        case kCdata: {
            const char* close = m_state == kComment ? "-->" : "]]>";
            const size_t j = b.find(close, i);
            // Without the close, everything goes out at the last piece; otherwise the last two
            // bytes wait, as they may begin a close the next piece completes: of "ab--" only "ab"
            // goes out. With at most two bytes left upTo is i and the step waits, unless the close
            // starts at i.
            size_t upTo = j == std::string::npos ? (last ? b.size() : (b.size() > i + 2 ? b.size() - 2 : i)) : j;
            if (upTo == i && j != i) return 0;
            if (m_state == kComment) {
                out->append(b, i, upTo - i);
            } else {
                for (size_t k = i; k < upTo; ++k) {
                    const char d = b[k];
                    if (d == '&')
                        out->append("&amp;");
                    else if (d == '<')
                        out->append("&lt;");
                    else if (d == '>')
                        out->append("&gt;");
                    else
                        *out += d;
                }
            }
            if (j == upTo && j != std::string::npos) {
                if (m_state == kComment) out->append(close);
                m_state = kData;
                return upTo - i + 3;
            }
            return upTo - i;
        }
        case kDecl: {
            size_t j = b.find('>', i);
            if (j == std::string::npos) {
                out->append(b, i, std::string::npos);
                return b.size() - i;
            }
            out->append(b, i, j + 1 - i);
            m_state = kData;
            return j + 1 - i;
        }
        case kDropTag: {
            // Nothing of the end tag but its line breaks.
            size_t j = i;
            while (j < b.size() && b[j] != '>') {
                if (b[j] == '\n') *out += '\n';
                ++j;
            }
            if (j < b.size()) {
                m_state = kData;
                return j + 1 - i;
            }
            return j - i;
        }
        case kRaw:
            return raw(i, last, out);
        case kNumber: {
            size_t j = digits(i);
            if (j >= b.size() && !last) return j - i;
            if (j < b.size() && b[j] == ';') ++j;
            endNumber(out);
            // Nothing taken: what follows is read in the state it is in.
            return j > i ? j - i : step(i, last, out);
        }
    }
    return 1;
}

size_t ReferenceFilter::markupStart(size_t i, bool last, std::string* out) {
    const std::string& b = m_buf;
    const size_t n = b.size() - i;
    if (n < 2) {
        if (!last) return 0;
        out->append("&lt;");
        return 1;
    }
    const char d = b[i + 1];
    if (d == '!') {
        static const char kCommentOpen[] = "<!--";
        static const char kCdataOpen[] = "<![CDATA[";
        // A comment is copied with its opener; a CDATA opener is taken without output, so only its
        // escaped text reaches the parser. A buffer ending in "<!-" or "<![CD" waits to tell
        // which.
        if (b.compare(i, 4, kCommentOpen) == 0) {
            out->append(kCommentOpen);
            m_state = kComment;
            return 4;
        }
        if (b.compare(i, 9, kCdataOpen) == 0) {
            m_state = kCdata;
            return 9;
        }
        // Too little to tell yet.
        if (!last && ((n < 4 && b.compare(i, n, kCommentOpen, n) == 0) || (n < 9 && b.compare(i, n, kCdataOpen, n) == 0)))
            return 0;
        out->append("<!");
        m_state = kDecl;
        return 2;
    }
    if (d == '?') {
        out->append("<?");
        m_state = kDecl;
        return 2;
    }
    const bool end = d == '/';
    const size_t s = i + (end ? 2 : 1);
    // The buffer ends right after "</": wait for the next byte, or at the last piece copy it
    // unchanged.
    if (s >= b.size()) {
        if (!last) return 0;
        out->append(b, i, std::string::npos);
        return n;
    }
    if (!isAlpha(b[s])) {
        // "</" before a non-letter, as in "</ >" or "</3>", is copied to its ">" like a
        // declaration.
        if (end) {
            out->append("</");
            m_state = kDecl;
            return 2;
        }
        // A "<" that starts no tag is text.
        out->append("&lt;");
        return 1;
    }
    // At most 64 name characters are read; the rest of a longer name is then copied in kTag as
    // ordinary tag text.
    size_t e = s;
    while (e < b.size() && isNameChar(b[e]) && e - s < 64) ++e;
    if (e >= b.size() && !last) return 0;
    m_tagName = lower(b.substr(s, e - s));
    m_endTag = end;
    // The end tags of HTML and BODY write nothing; kDropTag skips the rest of the tag to its ">",
    // keeping line breaks.
    if (end && (m_tagName == "html" || m_tagName == "body")) {
        m_state = kDropTag;
        return e - i;
    }
    out->append(b, i, e - i);
    m_state = kTag;
    m_quote = 0;
    m_afterEqual = false;
    return e - i;
}

// In raw text only "</", m_rawName in any case, and a byte that cannot continue a name end the
// element. need is that length: 9 for "script", so "</script" waits for its next byte, "</scripts"
// stays text and "</SCRIPT>" ends it; at the last piece a buffer ending "</script" ends it too.
size_t ReferenceFilter::raw(size_t i, bool last, std::string* out) {
    const std::string& b = m_buf;
    if (b[i] == '<') {
        const size_t need = m_rawName.size() + 3;
        if (b.size() - i < need && !last) return 0;
        if (b.compare(i, 2, "</") == 0 && b.size() - i >= need - 1 &&
            lower(b.substr(i + 2, m_rawName.size())) == m_rawName &&
            (b.size() - i < need || !isNameChar(b[i + need - 1]))) {
            m_state = kData;
            return markupStart(i, last, out);
        }
        *out += '<';
        return 1;
    }
    size_t j = b.find('<', i);
    if (j == std::string::npos) j = b.size();
    out->append(b, i, j - i);
    return j - i;
}

size_t ReferenceFilter::reference(size_t i, bool last, bool attribute, std::string* out) {
    const std::string& b = m_buf;
    if (i + 1 >= b.size()) {
        if (!last) return 0;
        out->append("&amp;");
        return 1;
    }
    const char d = b[i + 1];
    if (d == '#') {
        size_t j = i + 2;
        bool hex = false;
        if (j < b.size() && (b[j] == 'x' || b[j] == 'X')) {
            hex = true;
            ++j;
        }
        const size_t first = j;
        m_hex = hex;
        m_number = 0;
        j = digits(j);
        // No digits, as in "&#;" or "&#xg": only the "&" is taken, and "#" and what follows are
        // read again as text.
        if (j == first) {
            if (j >= b.size() && !last) return 0;
            // "&#" without digits is text.
            out->append("&amp;");
            return 1;
        }
        if (j >= b.size() && !last) {
            // The digits go on in the next piece: read on from there, not
            // again from the reference's start.
            m_numberIn = m_state;
            m_state = kNumber;
            return j - i;
        }
        // The ";" is optional: "&#65x" gives "A" and leaves "x" as text.
        if (j < b.size() && b[j] == ';') ++j;
        appendReferenced(numericReference(m_number), out);
        return j - i;
    }
    if (!isAlnum(d)) {
        out->append("&amp;");
        return 1;
    }
    size_t j = i + 1;
    while (j < b.size() && isAlnum(b[j]) && j - i <= 40) ++j;
    if (j >= b.size() && !last) return 0;
    const std::string name = b.substr(i + 1, j - i - 1);
    uint32_t first = 0, second = 0;
    if (j < b.size() && b[j] == ';' && namedReference(name + ";", &first, &second)) {
        appendReferenced(first, out);
        if (second != 0) appendReferenced(second, out);
        return j + 1 - i;
    }
    // The longest legacy name the text starts with.
    for (size_t k = name.size(); k >= 2; --k) {
        if (!namedReference(name.substr(0, k), &first, &second)) continue;
        const char next = k < name.size() ? name[k] : (j < b.size() ? b[j] : '\0');
        // In an attribute value a prefix followed by "=" or a letter or digit stays as written, as
        // "&copy" in "?a=1&copy=2" would; break ends the search, so no shorter prefix is tried.
        if (attribute && (next == '=' || isAlnum(next))) break;
        appendReferenced(first, out);
        if (second != 0) appendReferenced(second, out);
        return 1 + k;
    }
    // No name matched: the "&" is literal and the run after it is read again as text.
    out->append("&amp;");
    return 1;
}

}  // namespace htmlinput
