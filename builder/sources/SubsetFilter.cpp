// The DOCTYPE and internal DTD subset of a page, before the parser.
#include "builder/sources/SubsetFilter.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "builder/sources/HtmlChars.h"

namespace {

using htmlinput::isSpace;

}  // namespace

// Each byte goes through the state machine for the current part of the page. A faulty declaration
// is cut at its first ">", and the text after that is fed through again as page. Once the page
// ends, anything still held back in m_pending (a partial "<!doctype" or an unfinished reference)
// is written out as it was.
void SubsetFilter::filter(const std::string& in, bool last, std::string* out) {
    out->clear();
    std::string data = in;
    size_t i = 0;
    for (;;) {
        for (; i < data.size(); ++i) {
            if (++m_sinceCheck == kCheckEvery) {
                m_sinceCheck = 0;
                if (m_check) m_check();
            }
            const char c = data[i];
            // In the body with no subset entities there is nothing left to replace, so the rest of
            // the piece is copied in one step.
            if (m_state == kBody && m_entities.empty()) {
                out->append(data, i, std::string::npos);
                i = data.size();
                break;
            }
            // The line is counted before the byte is handled, so any break a declaration spans is
            // already in m_line when that declaration ends.
            if (c == '\n') ++m_line;
            bool faulty = false;
            switch (m_state) {
                case kProlog:
                    prolog(c, out);
                    break;
                case kDoctype:
                    faulty = !doctype(c, out);
                    break;
                case kSubset:
                    faulty = !subset(c, out);
                    break;
                case kBody:
                    body(c, out);
                    break;
            }
            if (faulty) {
                // The rest of the declaration is page: read it again.
                data = endAtFirstGreater(out) + data.substr(i + 1);
                // This wraps to the largest size_t, so the loop's ++i brings it back to 0 for the
                // new data.
                i = static_cast<size_t>(-1);
            }
        }
        // This runs only after the last piece, while the declaration is still open.
        // endAtFirstGreater leaves the state at kBody, so the second pass always leaves the loop.
        if (!last || (m_state != kDoctype && m_state != kSubset)) break;
        data = endAtFirstGreater(out);
        i = 0;
    }
    if (last) {
        out->append(m_pending);
        m_pending.clear();
    }
}

// Bytes from a "<" on are held in m_pending while they still match "<!doctype", ignoring case. For
// example, "<!DOC" is held, while "<b" fails at n = 2. Because its second byte is a letter, "<b"
// is an element and the prolog ends. "<!--" fails too, but it stays in the prolog.
void SubsetFilter::prolog(char c, std::string* out) {
    static const char kDoctypeWord[] = "<!doctype";
    if (m_pending.empty() && c != '<') {
        *out += c;
        return;
    }
    m_pending += c;
    const size_t n = m_pending.size();
    if (std::tolower(static_cast<unsigned char>(c)) == kDoctypeWord[n - 1]) {
        if (n == sizeof kDoctypeWord - 1) {
            // The declaration starts with the word as written; shortDoctype reads the name 9 bytes
            // after it.
            m_raw = m_pending;
            m_kept = m_pending;
            m_pending.clear();
            m_state = kDoctype;
            m_doctypeLine = m_line;
            m_quote = 0;
            m_hadSubset = false;
        }
        return;
    }
    const bool element = n >= 2 && std::isalpha(static_cast<unsigned char>(m_pending[1]));
    out->append(m_pending);
    m_pending.clear();
    if (element) m_state = kBody;
}

// The byte that reaches kMaxSubset still returns true. Only later bytes return false. m_raw keeps
// its first bytes, which hold the name.
bool SubsetFilter::keep(char c) {
    if (m_oversized) return false;
    m_raw += c;
    if (m_raw.size() >= kMaxSubset) {
        // Only its start is kept (for its name); the rest is read to its
        // end and left out.
        m_oversized = true;
        m_kept.clear();
        m_subset.clear();
    }
    return true;
}

// A fault in an oversized declaration is not read again as page. Instead, the declaration is
// skipped to its next ">".
bool SubsetFilter::oversizedFault(char c, std::string* out) {
    if (!m_oversized) return false;
    if (c == '>') {
        endOversized("left out to its first \">\" past the limit", out);
    } else {
        m_skipping = true;
        m_state = kDoctype;
    }
    return true;
}

void SubsetFilter::endOversized(const char* why, std::string* out) {
    // These are the breaks it spanned, so the short form keeps the lines after it at their
    // numbers.
    const int breaks = m_line - m_doctypeLine;
    *out += shortDoctype(m_raw, breaks);
    m_error(m_doctypeLine,
            std::string("DOCTYPE longer than its limit of 16 MiB: ") + why + ", the entities of its subset not read");
    m_entities.clear();
    m_raw.clear();
    m_kept.clear();
    m_subset.clear();
    m_quote = 0;
    m_oversized = m_skipping = false;
    m_state = kBody;
}

bool SubsetFilter::doctype(char c, std::string* out) {
    if (m_skipping) {
        if (c == '>') endOversized("left out to its first \">\" past the limit", out);
        return true;
    }
    // The "[" that opens the subset stays out of m_kept. For example, '<!DOCTYPE x [<!ENTITY a
    // "b">' + "\n]>" gives the parser "<!DOCTYPE x " + "\n>".
    if (keep(c) && (c != '[' || m_quote != 0 || m_hadSubset)) m_kept += c;
    if (m_quote != 0) {
        if (c == m_quote) m_quote = 0;
        // A ">" inside a quoted id is a fault, because a browser ends the declaration there.
        return c != '>' || oversizedFault(c, out);
    }
    if (c == '>') {
        if (m_oversized) {
            endOversized("left out to its end", out);
            return true;
        }
        out->append(m_kept);
        m_raw.clear();
        m_kept.clear();
        m_state = kBody;
        return true;
    }
    // Once the subset has closed, only spaces may stand before the ">".
    if (m_hadSubset) return isSpace(c) || oversizedFault(c, out);
    if (c == '"' || c == '\'') {
        m_quote = c;
    } else if (c == '[') {
        m_state = kSubset;
        m_part = kTop;
        m_subset.clear();
    }
    return true;
}

bool SubsetFilter::subset(char c, std::string* out) {
    if (keep(c)) {
        // Only line breaks of the subset go to the parser, so the lines after it keep their
        // numbers.
        if (c == '\n') m_kept += c;
        if (!m_oversized) m_subset += c;
    }
    if (!subsetPart(c)) return oversizedFault(c, out);
    return true;
}

bool SubsetFilter::subsetPart(char c) {
    // m_last holds the last four bytes, newest in the low byte, for the "-->" and "?>" tests.
    m_last = (m_last << 8) | static_cast<unsigned char>(c);
    switch (m_part) {
        case kTop:
            if (c == '<') {
                m_part = kLess;
            } else if (c == '%') {
                m_part = kParameter;
            } else if (c == ']') {
                // Entities are read only once the whole subset is in, and never from an oversized
                // one.
                if (!m_oversized) m_entities.read(m_subset);
                m_hadSubset = true;
                m_state = kDoctype;
            } else if (!isSpace(c)) {
                return false;
            }
            return true;
        case kLess:
            if (c == '!') {
                m_part = kBang;
            } else if (c == '?') {
                m_part = kInstruction;
            } else {
                return false;
            }
            return true;
        case kBang:
            if (c == '-') {
                m_part = kBangDash;
            } else if (std::isalpha(static_cast<unsigned char>(c))) {
                m_part = kDecl;
                m_quote = 0;
            } else {
                return false;
            }
            return true;
        case kBangDash:
            if (c != '-') return false;
            m_part = kComment;
            // The shift register is cleared here so the dashes of "<!--" cannot close the comment.
            // For example, in "<!-->" the ">" leaves m_last at 0x3E, not "-->".
            m_last = 0;
            return true;
        case kDecl:
            // A ">" inside a quoted literal does not end the declaration.
            if (m_quote != 0) {
                if (c == m_quote) m_quote = 0;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
            } else if (c == '>') {
                m_part = kTop;
            }
            return true;
        case kComment:
            if ((m_last & 0xFFFFFF) == 0x2D2D3E) m_part = kTop;  // "-->"
            return true;
        case kInstruction:
            if ((m_last & 0xFFFF) == 0x3F3E) m_part = kTop;  // "?>"
            return true;
        case kParameter:
            if (c == ';') {
                m_part = kTop;
                return true;
            }
            // After "%", every byte up to ";" must be a name character. Anything else is a fault.
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
                   static_cast<unsigned char>(c) >= 0x80;
    }
    return true;
}

std::string SubsetFilter::shortDoctype(const std::string& declaration, int breaks) {
    // The code skips "<!DOCTYPE" and the spaces after it, then takes up to kMaxName name bytes.
    // When there are none, it uses "html". For example, "<!doctype  foo:bar [" + "\n" + "..." with
    // breaks 1 gives "<!doctype foo:bar" + "\n" + ">", keeping the case of the word as written.
    size_t at = 9;  // "<!DOCTYPE"
    while (at < declaration.size() && isSpace(declaration[at])) ++at;
    size_t end = at;
    while (end < declaration.size() && end - at < kMaxName &&
           (std::isalnum(static_cast<unsigned char>(declaration[end])) || declaration[end] == '-' ||
            declaration[end] == '_' || declaration[end] == ':' || declaration[end] == '.'))
        ++end;
    return declaration.substr(0, 9) + " " + (end > at ? declaration.substr(at, end - at) : "html") +
           std::string(static_cast<size_t>(breaks), '\n') + ">";
}

std::string SubsetFilter::endAtFirstGreater(std::string* out) {
    if (m_oversized) {
        endOversized("the page ends inside it", out);
        return std::string();
    }
    // m_raw already holds the byte being handled, so that byte becomes part of the rest when it
    // follows the first ">".
    const size_t gt = m_raw.find('>');
    const std::string declaration = m_raw.substr(0, gt == std::string::npos ? m_raw.size() : gt + 1);
    std::string rest = gt == std::string::npos ? std::string() : m_raw.substr(gt + 1);
    const int breaks = static_cast<int>(std::count(declaration.begin(), declaration.end(), '\n'));
    *out += shortDoctype(declaration, breaks);
    m_error(m_doctypeLine, gt == std::string::npos ? "DOCTYPE not closed: the page ends inside it"
                                                   : "DOCTYPE not closed: read to its first \">\"");
    // The breaks of the rest were counted once already, and they will be counted again when it is
    // read. Setting m_line back here keeps them from being counted twice.
    m_line = m_doctypeLine + breaks;
    m_entities.clear();
    m_raw.clear();
    m_kept.clear();
    m_subset.clear();
    m_quote = 0;
    m_state = kBody;
    return rest;
}

void SubsetFilter::body(char c, std::string* out) {
    static const char kCdata[] = "<![CDATA[";
    if (m_inCdata) {
        *out += c;
        // Inside CDATA the bytes go through as written; a "&" there is not a reference.
        m_last = (m_last << 8) | static_cast<unsigned char>(c);
        if ((m_last & 0xFFFFFF) == 0x5D5D3E) m_inCdata = false;  // "]]>"
        return;
    }
    if (m_pending.empty()) {
        if (c == '&') {
            m_pending = c;
            return;
        }
        *out += c;
        if (c == kCdata[m_cdataMatch]) {
            if (++m_cdataMatch == sizeof kCdata - 1) {
                m_inCdata = true;
                m_cdataMatch = 0;
                m_last = 0;
            }
        } else {
            // After a mismatch, a "<" can still begin "<![CDATA[". This way "<<![CDATA[" is still
            // found.
            m_cdataMatch = c == '<' ? 1 : 0;
        }
        return;
    }
    if (c == ';') {
        std::string text;
        // The name is passed without its "&". If it is not replaced, "&name;" stays as written.
        if (m_entities.replace(m_pending.substr(1), m_line, &text)) {
            out->append(text);
        } else {
            out->append(m_pending);
            *out += c;
        }
        m_pending.clear();
        return;
    }
    // The limit counts the "&" too.
    if (SubsetEntities::isNameChar(c) && m_pending.size() < kMaxName) {
        m_pending += c;
        return;
    }
    out->append(m_pending);
    m_pending.clear();
    // The held text has been written out, and c is handled afresh with m_pending empty. A "&" here
    // starts a new reference.
    m_cdataMatch = 0;
    body(c, out);
}
