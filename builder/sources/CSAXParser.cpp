// HTML / XHTML / XML reader through libxml2's HTML push parser.
#include "builder/sources/CSAXParser.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder/CEBBook.h"
#include "builder/sources/HtmlInput.h"
#include "foundation/FileHandle.h"
#include "foundation/codes/jclib.h"

namespace {

CSAXParser* self(void* ctx) {
    return static_cast<CSAXParser*>(ctx);
}

void onStart(void* ctx, const xmlChar* name, const xmlChar** atts) {
    self(ctx)->startElement(reinterpret_cast<const char*>(name), reinterpret_cast<const char**>(atts));
}
void onEnd(void* ctx, const xmlChar* name) {
    self(ctx)->endElement(reinterpret_cast<const char*>(name));
}
void onCharacters(void* ctx, const xmlChar* ch, int len) {
    self(ctx)->characters(reinterpret_cast<const char*>(ch), len);
}
void onStructuredError(void* ctx, xmlErrorPtr error) {
    if (error == nullptr || error->level < XML_ERR_ERROR) return;
    // The parser's element table is HTML 4's: any other element is its
    // "invalid tag", which is no error of the document's.
    if (error->code == XML_HTML_UNKNOWN_TAG)
        self(ctx)->unknownElement(error->line, error->str1);
    else
        self(ctx)->parseError(error->line, error->code, error->message);
}
// libxml2's own messages to standard error are silenced.
void quiet(void*, const char*, ...) {}

struct CtxtFree {
    void operator()(htmlParserCtxtPtr c) const {
        if (c) htmlFreeParserCtxt(c);
    }
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The document's bytes as UTF-8, for the parser. Malformed bytes become
// U+FFFD and NUL characters are dropped, so that the parser always gets
// well-formed text and never stops at an encoding error; a character cut by
// the end of a chunk waits for the next one.
class ToUtf8 {
public:
    enum Kind { kUtf8, kShiftJis, kEucJp, kUtf16LE, kUtf16BE, kSingleByte };
    explicit ToUtf8(Kind kind) : m_kind(kind) {}
    // A one-byte charset: the characters of its 256 bytes.
    explicit ToUtf8(const uint32_t table[256]) : m_kind(kSingleByte) { std::copy(table, table + 256, m_table); }

    void convert(const char* p, size_t n, bool last, std::string* out) {
        std::string data = m_carry;
        data.append(p, n);
        m_carry.clear();
        const unsigned char* u = reinterpret_cast<const unsigned char*>(data.data());
        const size_t size = data.size();
        out->clear();
        switch (m_kind) {
            case kUtf8:
                utf8(u, size, last, out);
                break;
            case kShiftJis:
            case kEucJp:
                japanese(u, size, last, out);
                break;
            case kUtf16LE:
            case kUtf16BE:
                utf16(u, size, last, out);
                break;
            case kSingleByte:
                for (size_t i = 0; i < size; ++i) {
                    // NUL and the C1 controls (windows-1252's undefined
                    // bytes among them) show nothing.
                    const uint32_t cp = m_table[u[i]];
                    if (cp == 0 || (cp >= 0x80 && cp < 0xA0)) continue;
                    char utf[4];
                    out->append(utf, static_cast<size_t>(::wideToUtf8(&cp, 1, utf)));
                }
                break;
        }
    }

private:
    static void replacement(std::string* out) { out->append("\xEF\xBF\xBD"); }

    void utf8(const unsigned char* u, size_t n, bool last, std::string* out) {
        size_t i = 0;
        while (i < n) {
            unsigned c = u[i];
            size_t len = c < 0x80                   ? 1
                         : (c >= 0xC2 && c <= 0xDF) ? 2
                         : (c >= 0xE0 && c <= 0xEF) ? 3
                         : (c >= 0xF0 && c <= 0xF4) ? 4
                                                    : 0;
            if (len == 0) {
                replacement(out);
                ++i;
                continue;
            }
            if (i + len > n) {
                if (!last) {
                    m_carry.assign(reinterpret_cast<const char*>(u + i), n - i);
                    return;
                }
                replacement(out);
                return;
            }
            if (::isUtf8Text(reinterpret_cast<const char*>(u + i), static_cast<int>(len))) {
                if (c != 0) out->append(reinterpret_cast<const char*>(u + i), len);
                i += len;
            } else {
                replacement(out);
                ++i;
            }
        }
    }

    void japanese(const unsigned char* u, size_t n, bool last, std::string* out) {
        // Whole characters without NUL bytes, converted in one go.
        std::string whole;
        size_t i = 0;
        while (i < n) {
            unsigned c = u[i];
            size_t len = 1;
            if (m_kind == kShiftJis)
                len = jclib::isSjisLead(c) ? 2 : 1;
            else if (c == 0x8F)
                len = 3;
            else if (c >= 0x8E)
                len = 2;
            if (i + len > n) {
                if (!last)
                    m_carry.assign(reinterpret_cast<const char*>(u + i), n - i);
                else
                    replacement(&whole);
                break;
            }
            if (c != 0) whole.append(reinterpret_cast<const char*>(u + i), len);
            i += len;
        }
        if (m_kind == kEucJp) {
            std::vector<unsigned char> sjis(whole.size() + 1);
            int m = ::eucjpToSjis(reinterpret_cast<const unsigned char*>(whole.data()), static_cast<int>(whole.size()),
                                  sjis.data(), sjis.size());
            whole.assign(reinterpret_cast<const char*>(sjis.data()), static_cast<size_t>(m));
        }
        // Runs of JIS X 0208 text in one go; a code that Windows Shift_JIS
        // adds gives the character it stands for, which the element rules
        // then write as JIS X 0208 or as a gaiji.
        const unsigned char* w = reinterpret_cast<const unsigned char*>(whole.data());
        size_t run = 0;
        for (size_t k = 0; k <= whole.size(); ++k) {
            uint32_t cp = 0;
            if (k < whole.size()) {
                if (!jclib::isSjisLead(w[k]) || k + 1 >= whole.size()) continue;
                const unsigned int code = (w[k] << 8) | w[k + 1];
                if (::sjisToUnicode(code) != 0 || (cp = ::windowsSjisToUnicode(code)) == 0) {
                    ++k;
                    continue;
                }
            }
            appendSjis(w + run, k - run, out);
            if (cp != 0) {
                char utf[4];
                out->append(utf, static_cast<size_t>(::wideToUtf8(&cp, 1, utf)));
                run = k + 2;
                ++k;
            }
        }
    }

    static void appendSjis(const unsigned char* sjis, size_t n, std::string* out) {
        if (n == 0) return;
        std::vector<char> utf(n * 3 + 4);
        int m = ::sjisToUtf8(sjis, static_cast<int>(n), utf.data(), utf.size());
        out->append(utf.data(), static_cast<size_t>(m));
    }

    void utf16(const unsigned char* u, size_t n, bool last, std::string* out) {
        std::vector<unsigned char> le;
        le.reserve(n);
        size_t units = n / 2;
        for (size_t k = 0; k < units; ++k) {
            unsigned char lo = m_kind == kUtf16LE ? u[2 * k] : u[2 * k + 1];
            unsigned char hi = m_kind == kUtf16LE ? u[2 * k + 1] : u[2 * k];
            if (lo == 0 && hi == 0) continue;
            if (m_start && lo == 0xFF && hi == 0xFE) continue;  // the mark
            m_start = false;
            le.push_back(lo);
            le.push_back(hi);
        }
        size_t keepFrom = units * 2;
        // A high surrogate at the end waits for its partner.
        if (!last && le.size() >= 2 && le[le.size() - 1] >= 0xD8 && le[le.size() - 1] <= 0xDB) {
            le.resize(le.size() - 2);
            keepFrom -= 2;
        }
        if (!last) m_carry.assign(reinterpret_cast<const char*>(u + keepFrom), n - keepFrom);
        std::vector<char> utf(le.size() * 2 + 4);
        int m = ::utf16leToUtf8(le.data(), static_cast<int>(le.size() / 2), utf.data());
        out->append(utf.data(), static_cast<size_t>(m));
        if (last && n % 2 == 1) replacement(out);
    }

    Kind m_kind;
    std::string m_carry;
    bool m_start = true;
    uint32_t m_table[256] = {};
};

// The DOCTYPE and internal DTD subset of a document taken care of before
// the parser, which reads no DTD and would show the declarations as text.
// - A DOCTYPE ends at its first ">" unless an internal subset ("[ ... ]")
//   opens before it; the subset is taken out, its line breaks kept so that
//   lines after it keep their numbers.
// - A DOCTYPE that is not closed (a quoted id cut by its ">", a subset
//   holding something other than declarations, comments and processing
//   instructions, or none of it closed at the end) ends at its first ">"
//   as a browser reads it: the parser gets "<!DOCTYPE name>", the rest is
//   the page, and the fault is reported.
// - A general entity the subset declares with a literal value is replaced
//   by its value where the document refers to it ("&n;"), outside CDATA
//   sections; references in the value to other such entities are
//   replaced too. An entity that refers to itself, or whose value begins
//   a comment, CDATA section, processing instruction or tag that it does
//   not complete, is refused: its references stay as written, with a
//   note. Values add at most kMaxAdded bytes in a whole build (*budget
//   counts them); once that is reached references stay as written and
//   the note names the file.
// Nothing outside the file is read: an external DTD or entity is never
// opened, and a reference to one stays as written.
class SubsetFilter {
public:
    static constexpr size_t kMaxAdded = 64u << 20;
    using Report = std::function<void(int line, const std::string& text)>;

    SubsetFilter(size_t* budget, Report error, Report note)
        : m_budget(budget), m_error(std::move(error)), m_note(std::move(note)) {}

    void filter(const std::string& in, bool last, std::string* out) {
        out->clear();
        std::string data = in;
        size_t i = 0;
        for (;;) {
            for (; i < data.size(); ++i) {
                const char c = data[i];
                if (m_state == kBody && m_entities.empty()) {
                    out->append(data, i, std::string::npos);
                    i = data.size();
                    break;
                }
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
                        faulty = !subset(c);
                        break;
                    case kBody:
                        body(c, out);
                        break;
                }
                if (faulty) {
                    // The rest of the declaration is page: read it again.
                    data = endAtFirstGreater(out) + data.substr(i + 1);
                    i = static_cast<size_t>(-1);
                }
            }
            if (!last || (m_state != kDoctype && m_state != kSubset)) break;
            data = endAtFirstGreater(out);
            i = 0;
        }
        if (last) {
            out->append(m_pending);
            m_pending.clear();
        }
    }

private:
    enum State { kProlog, kDoctype, kSubset, kBody };
    enum Part { kTop, kLess, kBang, kBangDash, kDecl, kComment, kInstruction, kParameter };

    // Before the first element: a "<!DOCTYPE" starts the declaration.
    void prolog(char c, std::string* out) {
        static const char kDoctypeWord[] = "<!doctype";
        if (m_pending.empty() && c != '<') {
            *out += c;
            return;
        }
        m_pending += c;
        const size_t n = m_pending.size();
        if (std::tolower(static_cast<unsigned char>(c)) == kDoctypeWord[n - 1]) {
            if (n == sizeof kDoctypeWord - 1) {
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

    // The declaration outside its subset; false when it is faulty.
    bool doctype(char c, std::string* out) {
        m_raw += c;
        if (c != '[' || m_quote != 0 || m_hadSubset) m_kept += c;
        if (m_quote != 0) {
            if (c == m_quote) m_quote = 0;
            return c != '>' && m_raw.size() < kMaxSubset;
        }
        if (c == '>') {
            out->append(m_kept);
            m_raw.clear();
            m_kept.clear();
            m_state = kBody;
            return true;
        }
        if (m_hadSubset) return isSpace(c);
        if (c == '"' || c == '\'') {
            m_quote = c;
        } else if (c == '[') {
            m_state = kSubset;
            m_part = kTop;
            m_subset.clear();
        }
        return m_raw.size() < kMaxSubset;
    }

    // Inside the brackets: declarations, comments, processing instructions
    // and parameter entity references; quoted values and comments may hold
    // a "]". False when something else stands there.
    bool subset(char c) {
        m_raw += c;
        if (c == '\n') m_kept += c;
        if (m_raw.size() >= kMaxSubset) return false;
        m_subset += c;
        m_last = (m_last << 8) | static_cast<unsigned char>(c);
        switch (m_part) {
            case kTop:
                if (c == '<') {
                    m_part = kLess;
                } else if (c == '%') {
                    m_part = kParameter;
                } else if (c == ']') {
                    readEntities();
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
                m_last = 0;
                return true;
            case kDecl:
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
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
                       static_cast<unsigned char>(c) >= 0x80;
        }
        return true;
    }

    // A faulty declaration as a browser reads it: it ends at its first ">".
    // Writes "<!DOCTYPE name>" (with the line breaks it spanned), reports
    // the fault and returns the text after that ">" to be read as the page.
    std::string endAtFirstGreater(std::string* out) {
        const size_t gt = m_raw.find('>');
        const std::string declaration = m_raw.substr(0, gt == std::string::npos ? m_raw.size() : gt + 1);
        std::string rest = gt == std::string::npos ? std::string() : m_raw.substr(gt + 1);
        size_t at = 9;  // "<!DOCTYPE"
        while (at < declaration.size() && isSpace(declaration[at])) ++at;
        size_t end = at;
        while (end < declaration.size() &&
               (std::isalnum(static_cast<unsigned char>(declaration[end])) || declaration[end] == '-' ||
                declaration[end] == '_' || declaration[end] == ':' || declaration[end] == '.'))
            ++end;
        *out += declaration.substr(0, 9) + " " + (end > at ? declaration.substr(at, end - at) : "html");
        for (char c : declaration)
            if (c == '\n') *out += c;
        *out += '>';
        m_error(m_doctypeLine, gt == std::string::npos ? "DOCTYPE not closed: the page ends inside it"
                                                       : "DOCTYPE not closed: read to its first \">\"");
        m_line = m_doctypeLine + static_cast<int>(std::count(declaration.begin(), declaration.end(), '\n'));
        m_entities.clear();
        m_raw.clear();
        m_kept.clear();
        m_subset.clear();
        m_quote = 0;
        m_state = kBody;
        return rest;
    }

    // The general entities with a literal value, the first declaration of a
    // name counting; the predefined ones are the parser's.
    void readEntities() {
        const std::string& t = m_subset;
        size_t at = 0;
        auto skipSpace = [&]() {
            while (at < t.size() && isSpace(t[at])) ++at;
        };
        while ((at = t.find("<!", at)) != std::string::npos) {
            if (t.compare(at, 4, "<!--") == 0) {
                const size_t end = t.find("-->", at + 4);
                if (end == std::string::npos) return;
                at = end + 3;
                continue;
            }
            const bool entity = t.compare(at, 8, "<!ENTITY") == 0;
            at += 2;
            std::string name, value;
            bool literal = false;
            if (entity) {
                at += 6;
                skipSpace();
                if (at < t.size() && t[at] != '%') {
                    const size_t start = at;
                    while (at < t.size() && !isSpace(t[at]) && t[at] != '"' && t[at] != '\'' && t[at] != '>') ++at;
                    name = t.substr(start, at - start);
                    skipSpace();
                    if (at < t.size() && (t[at] == '"' || t[at] == '\'')) {
                        const size_t end = t.find(t[at], at + 1);
                        if (end == std::string::npos) return;
                        value = t.substr(at + 1, end - at - 1);
                        literal = true;
                        at = end + 1;
                    }
                }
            }
            // To the declaration's end, past quoted text.
            char quote = 0;
            while (at < t.size() && (quote != 0 || t[at] != '>')) {
                if (quote != 0 && t[at] == quote)
                    quote = 0;
                else if (quote == 0 && (t[at] == '"' || t[at] == '\''))
                    quote = t[at];
                ++at;
            }
            skipSpace();
            if (literal && !name.empty() && !isPredefinedEntity(name)) m_entities.emplace(name, value);
        }
    }

    static bool isPredefinedEntity(const std::string& name) {
        return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
    }

    static bool isNameChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
               static_cast<unsigned char>(c) >= 0x80;
    }

    // Whether every comment, CDATA section, processing instruction and tag
    // the text begins is completed in it.
    static bool completesMarkup(const std::string& v) {
        size_t at = 0;
        while ((at = v.find('<', at)) != std::string::npos) {
            const char* close = nullptr;
            if (v.compare(at, 4, "<!--") == 0)
                close = "-->";
            else if (v.compare(at, 9, "<![CDATA[") == 0)
                close = "]]>";
            else if (v.compare(at, 2, "<?") == 0)
                close = "?>";
            if (close != nullptr) {
                const size_t end = v.find(close, at + 2);
                if (end == std::string::npos) return false;
                at = end + 3;
                continue;
            }
            const char d = at + 1 < v.size() ? v[at + 1] : '\0';
            if (d != '!' && d != '/' && !std::isalpha(static_cast<unsigned char>(d))) {
                ++at;
                continue;
            }
            char quote = 0;
            size_t end = at + 1;
            while (end < v.size() && (quote != 0 || v[end] != '>')) {
                if (quote != 0 && v[end] == quote)
                    quote = 0;
                else if (quote == 0 && (v[end] == '"' || v[end] == '\''))
                    quote = v[end];
                ++end;
            }
            if (end >= v.size()) return false;
            at = end + 1;
        }
        return true;
    }

    // The text an entity stands for, the entities its value refers to
    // replaced in turn; false when it is refused or the budget is spent.
    bool expand(const std::string& name, std::string* out, std::vector<std::string>* open) {
        if (std::find(open->begin(), open->end(), name) != open->end() || open->size() >= kMaxDepth) {
            refuse(name, "it refers to itself");
            return false;
        }
        if (m_refused.count(name) != 0) return false;
        const std::string& value = m_entities.find(name)->second;
        open->push_back(name);
        std::string text;
        size_t at = 0;
        bool ok = true;
        while (ok) {
            const size_t amp = value.find('&', at);
            text.append(value, at, amp == std::string::npos ? std::string::npos : amp - at);
            if (amp == std::string::npos) break;
            size_t end = amp + 1;
            while (end < value.size() && isNameChar(value[end])) ++end;
            const std::string inner = value.substr(amp + 1, end - amp - 1);
            if (end < value.size() && value[end] == ';' && m_entities.count(inner) != 0) {
                std::string sub;
                if (expand(inner, &sub, open)) {
                    text += sub;
                } else if (*m_budget >= kMaxAdded) {
                    ok = false;
                } else {
                    text.append(value, amp, end + 1 - amp);
                }
                at = end + 1;
            } else {
                text += '&';
                at = amp + 1;
            }
            if (*m_budget + text.size() > kMaxAdded) ok = false;
        }
        open->pop_back();
        if (m_refused.count(name) != 0) return false;  // it came back to itself
        if (!ok || *m_budget + text.size() > kMaxAdded) {
            *m_budget = kMaxAdded;
            return false;
        }
        if (!completesMarkup(text)) {
            refuse(name, "its value begins a comment or markup that it does not complete");
            return false;
        }
        out->swap(text);
        return true;
    }

    void refuse(const std::string& name, const char* why) {
        if (!m_refused.insert(name).second) return;
        m_note(m_line, "entity " + name + " refused, its references stay as written: " + why);
    }

    // After the declaration: references to the subset's entities, but in
    // CDATA sections.
    void body(char c, std::string* out) {
        static const char kCdata[] = "<![CDATA[";
        if (m_inCdata) {
            *out += c;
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
                m_cdataMatch = c == '<' ? 1 : 0;
            }
            return;
        }
        if (c == ';') {
            const std::string name = m_pending.substr(1);
            std::string text;
            std::vector<std::string> open;
            const bool spent = *m_budget >= kMaxAdded;
            if (m_entities.count(name) != 0 && !spent && expand(name, &text, &open)) {
                *m_budget += text.size();
                out->append(text);
            } else {
                if (m_entities.count(name) != 0 && *m_budget >= kMaxAdded && !m_limitNoted) {
                    m_limitNoted = true;
                    m_note(m_line, "entity expansion limit reached (64 MiB of text in a book): references from "
                                   "here on stay as written");
                }
                out->append(m_pending);
                *out += c;
            }
            m_pending.clear();
            return;
        }
        if (isNameChar(c) && m_pending.size() < kMaxName) {
            m_pending += c;
            return;
        }
        out->append(m_pending);
        m_pending.clear();
        m_cdataMatch = 0;
        body(c, out);
    }

    static constexpr size_t kMaxSubset = 16u << 20;
    static constexpr size_t kMaxName = 256;
    static constexpr size_t kMaxDepth = 64;
    size_t* m_budget;
    Report m_error, m_note;
    State m_state = kProlog;
    Part m_part = kTop;
    std::string m_pending;  // a "<!DOCTYPE" or a reference being read
    std::string m_raw;      // the declaration as written, while it is read
    std::string m_kept;     // what of it the parser gets
    int m_line = 1;         // of the text being read
    int m_doctypeLine = 1;
    char m_quote = 0;
    bool m_hadSubset = false;
    uint32_t m_last = 0;  // the last four bytes
    std::string m_subset;
    std::map<std::string, std::string> m_entities;
    std::set<std::string> m_refused;
    bool m_limitNoted = false;
    bool m_inCdata = false;
    size_t m_cdataMatch = 0;
};

// What the document is written in, and the note on it for the log.
struct DocumentCharset {
    ToUtf8::Kind kind = ToUtf8::kUtf8;
    uint32_t table[256] = {};  // kSingleByte
    std::string note;
    int line = 1;
};

// Its byte-order mark, else its declaration (a one-byte charset giving way
// to UTF-8 when the whole file is well-formed UTF-8 with characters of two
// bytes or more), else UTF-8 when the sample is well-formed UTF-8, else
// Shift_JIS.
DocumentCharset documentCharset(const std::vector<char>& head, FILE* file) {
    DocumentCharset d;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(head.data());
    const size_t n = head.size();
    if (n >= 2 && u[0] == 0xFF && u[1] == 0xFE) {
        d.kind = ToUtf8::kUtf16LE;
        return d;
    }
    if (n >= 2 && u[0] == 0xFE && u[1] == 0xFF) {
        d.kind = ToUtf8::kUtf16BE;
        return d;
    }
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) return d;
    const std::string label = htmlinput::declaredCharset(head.data(), n, &d.line);
    const htmlinput::CharsetName declared = htmlinput::charsetOfLabel(label);
    switch (declared.charset) {
        case htmlinput::Charset::kUtf8:
            return d;
        case htmlinput::Charset::kShiftJis:
            d.kind = ToUtf8::kShiftJis;
            return d;
        case htmlinput::Charset::kEucJp:
            d.kind = ToUtf8::kEucJp;
            return d;
        case htmlinput::Charset::kSingleByte: {
            htmlinput::Utf8Check check;
            check.feed(head.data(), n);
            std::vector<char> chunk(CSAXParser::kChunk);
            size_t got;
            while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) check.feed(chunk.data(), got);
            std::clearerr(file);
            fseeko(file, static_cast<off_t>(n), SEEK_SET);
            if (check.wellFormed() && check.multiByte()) {
                d.note = std::string("declares charset ") + label + " but its bytes are UTF-8: read as UTF-8";
                return d;
            }
            if (htmlinput::singleByteTable(declared.name, d.table)) {
                d.kind = ToUtf8::kSingleByte;
                return d;
            }
            d.note = std::string("charset ") + label + " is not available here";
            break;
        }
        default:
            if (!label.empty()) d.note = "charset " + label + " unknown";
            break;
    }
    // Well-formed UTF-8 up to the last whole character of the sample.
    size_t end = n;
    size_t back = 0;
    while (end > 0 && back < 3 && (u[end - 1] & 0xC0) == 0x80) {
        --end;
        ++back;
    }
    if (end > 0 && u[end - 1] >= 0xC0) --end;
    d.kind = ::isUtf8Text(head.data(), static_cast<int>(end)) ? ToUtf8::kUtf8 : ToUtf8::kShiftJis;
    if (!d.note.empty()) d.note += d.kind == ToUtf8::kUtf8 ? ": read as UTF-8" : ": read as Shift_JIS";
    return d;
}

}  // namespace

void CSAXParser::setLine() {
    if (m_ctxt != nullptr) m_rules.setEventLine(xmlSAX2GetLineNumber(m_ctxt));
}

void CSAXParser::flushText() {
    if (m_text.empty()) return;
    std::string text;
    text.swap(m_text);
    if (m_pre == 0) {
        // White space as a browser lays it out: a run of it between inline
        // content is one space, written before the content that follows it;
        // at the start and the end of a line box (a block, a cell) it is
        // nothing.
        std::string folded;
        for (char c : text) {
            if (isSpace(c)) {
                if (m_lineText && !m_spaced) m_space = true;
                continue;
            }
            if (m_space && m_spaceKeyless && folded.empty())
                writeSpace(true);
            else if (m_space)
                folded += ' ';
            m_space = m_spaced = m_spaceKeyless = false;
            m_lineText = true;
            folded += c;
        }
        if (folded.empty()) return;
        text.swap(folded);
    } else {
        m_lineText = true;
        m_space = m_spaced = m_spaceKeyless = false;
    }
    // The element rules read text as markup holds it: "&" starts a reference.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '&')
            escaped += "&amp;";
        else
            escaped += c;
    }
    m_rules.textEvent(escaped.data(), static_cast<int>(escaped.size()));
}

void CSAXParser::writeSpace(bool keyless) {
    m_rules.setKeyless(keyless);
    m_rules.textEvent(" ", 1);
    m_rules.setKeyless(false);
}

namespace {

// Attributes the element rules read, in the order they get one of a tag's
// five slots when an element has more.
const char* const kRuleAttributes[] = {"id",  "name",   "href", "refid",   "idref",   "title",   "noindex",
                                       "src", "data",   "alt",  "class",   "width",   "start",   "xtype",
                                       "type", "val",   "content", "charset", "encoding"};

int ruleRank(const char* name) {
    int rank = 0;
    for (const char* known : kRuleAttributes) {
        if (strcasecmp(name, known) == 0) return rank;
        ++rank;
    }
    return rank;
}

bool namedOneOf(const char* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (strcasecmp(name, n) == 0) return true;
    return false;
}

// Elements laid out as blocks: each starts and ends a line. DT's end and
// DD's start are left to the element rules (a DD may go on on its DT's line).
bool isBlock(const char* name) {
    return namedOneOf(name, {"address", "article", "aside",  "blockquote", "body",   "caption", "center", "dd",
                             "details", "dialog",  "dir",    "div",        "dl",     "dt",      "fieldset",
                             "figcaption", "figure", "footer", "form",     "h1",     "h2",      "h3",     "h4",
                             "h5",      "h6",      "header", "hgroup",     "hr",     "legend",  "li",     "main",
                             "listing", "menu",    "nav",    "ol",         "p",      "pre",     "section", "summary",
                             "table",   "tbody",   "tfoot",  "thead",      "tr",     "ul"});
}

// Elements whose start and end begin a new line box for white space: the
// blocks, table cells and line breaks.
bool startsLineBox(const char* name) {
    return isBlock(name) || namedOneOf(name, {"td", "th", "br"});
}

// The value of an attribute, or nullptr.
const char* attributeOf(const char** attributes, const char* name) {
    for (const char** a = attributes; a != nullptr && a[0] != nullptr; a += 2)
        if (strcasecmp(a[0], name) == 0) return a[1] != nullptr ? a[1] : "";
    return nullptr;
}

// Elements whose content is never shown: style sheets, scripts, templates,
// elements with the "hidden" attribute, the annotations of a MathML formula
// (its source in another notation) and the permalink sign a generator puts
// at the end of a heading (class "headerlink"), which a browser shows only
// under the pointer.
bool isHidden(const char* name, const char** attributes) {
    if (namedOneOf(name, {"style", "script", "template", "annotation", "annotation-xml"})) return true;
    if (attributeOf(attributes, "hidden") != nullptr) return true;
    if (strcasecmp(name, "a") != 0) return false;
    for (const char** a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
        if (strcasecmp(a[0], "class") != 0 || a[1] == nullptr) continue;
        const char* v = a[1];
        while (*v != '\0') {
            while (isSpace(*v)) ++v;
            const char* end = v;
            while (*end != '\0' && !isSpace(*end)) ++end;
            if (end - v == 10 && strncasecmp(v, "headerlink", 10) == 0) return true;
            v = end;
        }
    }
    return false;
}

// Elements of HTML5 that the parser's HTML 4 table does not have.
bool isHtml5Element(const char* name) {
    return namedOneOf(name, {"article", "aside",   "audio",  "bdi",    "canvas",   "data",     "datalist", "details",
                             "dialog",  "embed",   "figcaption", "figure", "footer", "header", "hgroup",   "listing", "main",
                             "mark",    "math",    "meter",  "nav",    "output",   "picture",  "progress", "rp",
                             "rt",      "ruby",    "search", "section", "slot",    "source",   "summary",  "svg",
                             "template", "time",   "track",  "video",  "wbr"});
}

// Elements of SVG drawings and MathML formulas, which HTML pages hold too.
bool isForeignElement(const char* name) {
    static const char* const kNames[] = {
        // SVG
        "a", "animate", "animatemotion", "animatetransform", "circle", "clippath", "defs", "desc", "ellipse",
        "feblend", "fecolormatrix", "fecomponenttransfer", "fecomposite", "feconvolvematrix", "fediffuselighting",
        "fedisplacementmap", "fedistantlight", "fedropshadow", "feflood", "fefunca", "fefuncb", "fefuncg", "fefuncr",
        "fegaussianblur", "feimage", "femerge", "femergenode", "femorphology", "feoffset", "fepointlight",
        "fespecularlighting", "fespotlight", "fetile", "feturbulence", "filter", "foreignobject", "g", "image",
        "line", "lineargradient", "marker", "mask", "metadata", "mpath", "path", "pattern", "polygon", "polyline",
        "radialgradient", "rect", "set", "stop", "switch", "symbol", "text", "textpath", "title", "tspan", "use",
        "view",
        // MathML
        "annotation", "annotation-xml", "maction", "maligngroup", "malignmark", "menclose", "merror", "mfenced",
        "mfrac", "mglyph", "mi", "mlabeledtr", "mlongdiv", "mmultiscripts", "mn", "mo", "mover", "mpadded",
        "mphantom", "mprescripts", "mroot", "mrow", "ms", "mscarries", "mscarry", "msgroup", "msline", "mspace",
        "msqrt", "msrow", "mstack", "mstyle", "msub", "msubsup", "msup", "mtable", "mtd", "mtext", "mtr", "munder",
        "munderover", "none", "semantics"};
    for (const char* n : kNames)
        if (strcasecmp(name, n) == 0) return true;
    return false;
}

// A character that is a letter or a digit: ASCII ones, and any other but
// the punctuation and symbols (Latin-1's, the general punctuation up to the
// arrows, shapes and dingbats, the CJK marks, the emoji planes).
bool holdsLetterOrDigit(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (std::isalnum(c)) return true;
            ++i;
            continue;
        }
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        uint32_t cp = len == 1 ? 0 : c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        const bool symbol = cp < 0xC0 || cp == 0xD7 || cp == 0xF7 || (cp >= 0x2000 && cp <= 0x2BFF) ||
                            (cp >= 0x2E00 && cp <= 0x2E7F) || (cp >= 0x3000 && cp <= 0x3003) ||
                            (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFFF0 && cp <= 0xFFFF) || cp >= 0x1F000;
        if (!symbol) return true;
    }
    return false;
}

}  // namespace

void CSAXParser::registerIdAnchors(const char* name, const char** attributes, bool end) {
    // The tag code comes from the tokenizer's table; the attributes are
    // handed over as the parser read them, entities decoded, so that no
    // quote or other character in a value can cut the tag short.
    m_tagText = end ? "</" : "<";
    m_tagText += name;
    m_tagText += '>';
    TAG_ITEM tag;
    std::memset(&tag, 0, sizeof tag);
    m_tokenizer.parseTag(m_tagText.data(), &tag, static_cast<int>(m_tagText.size()));
    if (end) tag.isEndTag = 1;
    std::memset(tag.attr, 0, sizeof tag.attr);
    m_attributes.clear();
    for (const char** a = attributes; a != nullptr && a[0] != nullptr; a += 2)
        m_attributes.push_back({ruleRank(a[0]), a[0], a[1] ? a[1] : ""});
    std::stable_sort(m_attributes.begin(), m_attributes.end(),
                     [](const Attribute& x, const Attribute& y) { return x.rank < y.rank; });
    const size_t slots = sizeof tag.attr / sizeof tag.attr[0];
    for (size_t i = 0; i < m_attributes.size() && i < slots; ++i) {
        const Attribute& a = m_attributes[i];
        tag.attr[i] = {a.name.data(), static_cast<int32_t>(a.name.size()), a.value.data(),
                       static_cast<int32_t>(a.value.size())};
        // The token text is for error reports only.
        m_tagText.insert(m_tagText.size() - 1, " " + a.name + "=\"" + a.value + "\"");
    }
    m_rules.tagEvent(tag, m_tagText.data(), static_cast<int>(m_tagText.size()));
    // Any element's id is an anchor at the element's place, whether or not
    // the element's rule registers it (a second anchor of a name is
    // ignored).
    if (!end) m_rules.registerIds(m_book, &tag, m_writer, m_sourceNumber);
}

void CSAXParser::enterElement(const char* name, const char** attributes) {
    const char* id = attributeOf(attributes, "id");
    std::string sectionId;
    if (!m_open.empty()) {
        if (!m_open.back().hasChild) sectionId = m_open.back().id;
        m_open.back().hasChild = true;
    }
    m_open.push_back({id != nullptr ? id : "", false});
    if (namedOneOf(name, {"h1", "h2", "h3", "h4", "h5", "h6"}) && m_headingDepth == 0) {
        m_headingDepth = m_open.size();
        m_headingIds.clear();
        if (!sectionId.empty()) m_headingIds.push_back(sectionId);
    }
    if (m_headingDepth == 0) return;
    if (id != nullptr && *id != '\0') m_headingIds.push_back(id);
    const char* href = strcasecmp(name, "a") == 0 ? attributeOf(attributes, "href") : nullptr;
    if (href != nullptr && href[0] == '#' && m_selfLinkDepth == 0 &&
        std::find(m_headingIds.begin(), m_headingIds.end(), std::string(href + 1)) != m_headingIds.end()) {
        m_selfLinkDepth = m_open.size();
        m_selfLinkMark = m_rules.titleMark();
        m_selfLinkText.clear();
    }
}

void CSAXParser::leaveElement(const char*) {
    if (m_selfLinkDepth != 0 && m_selfLinkDepth == m_open.size()) {
        // A link to its own heading that shows no letter or digit ("#",
        // "§", "¶") is the heading's permalink: it stays in the text as
        // the page shows it, but the heading is found without it.
        if (!holdsLetterOrDigit(m_selfLinkText)) m_rules.cutTitle(m_selfLinkMark);
        m_selfLinkDepth = 0;
    }
    if (m_headingDepth != 0 && m_headingDepth == m_open.size()) {
        m_headingDepth = 0;
        m_headingIds.clear();
    }
    if (!m_open.empty()) m_open.pop_back();
}

void CSAXParser::startElement(const char* name, const char** attributes) {
    if (m_failure) return;
    try {
        m_dropNewline = false;
        // Style sheets and scripts are never text; neither is the document
        // head but for its title, nor is the head a heading of the book. A
        // title in the body, or in a drawing, shows nothing.
        const bool hiddenTitle = namedOneOf(name, {"title", "desc"}) && (m_svg > 0 || (m_seenHead && !m_inHead)) &&
                                 (m_svg > 0 || strcasecmp(name, "title") == 0);
        if (m_hidden > 0 || hiddenTitle || isHidden(name, attributes)) {
            if (m_hidden == 0) {
                flushText();
                m_rawText = namedOneOf(name, {"style", "script"});
            }
            ++m_hidden;
            m_open.push_back({"", false});
            return;
        }
        if (strcasecmp(name, "head") == 0) {
            flushText();
            m_inHead = true;
            return;
        }
        if (m_inHead && !namedOneOf(name, {"title", "meta"})) return;
        flushText();
        setLine();
        if (strcasecmp(name, "svg") == 0) ++m_svg;
        const bool table = strcasecmp(name, "table") == 0;
        const bool cell = namedOneOf(name, {"td", "th"});
        if (table) {
            m_tables.push_back(0);
            m_rules.setInCell(false);
        }
        // Inside a table cell a block goes on on the row's line, a space
        // apart from what is before it.
        const bool inCell = !m_tables.empty() && m_tables.back() > 0;
        if (isBlock(name) && strcasecmp(name, "dd") != 0) m_rules.blockEvent();
        if (inCell && isBlock(name)) {
            if (m_lineText && !m_spaced) m_space = true;
        } else if (startsLineBox(name) || strcasecmp(name, "title") == 0) {
            m_lineText = m_space = m_spaced = m_spaceKeyless = false;
        } else if (m_space) {
            // The space before an inline element is the element's neighbour,
            // not part of it (not of a link's text).
            writeSpace(m_spaceKeyless);
            m_space = m_spaceKeyless = false;
            m_spaced = true;
        }
        if (namedOneOf(name, {"pre", "listing"})) ++m_pre;
        if (strcasecmp(name, "title") == 0) m_inTitle = true;
        if (cell && !m_tables.empty()) {
            ++m_tables.back();
            m_rules.setInCell(true);
        }
        const bool media = namedOneOf(name, {"img", "object"});
        // An image's text stands apart from the text before it.
        if (media && m_lineText && !m_spaced && attributeOf(attributes, "alt") != nullptr &&
            *attributeOf(attributes, "alt") != '\0') {
            writeSpace(true);
            m_spaced = true;
        }
        enterElement(name, attributes);
        const int column = m_writer->column();
        BLOCK_POS before, after;
        m_writer->tell(&before);
        anchorStart(name, attributes);
        m_writer->tell(&after);
        // An inline element that shows content of its own, an image (its
        // text, its figure) above all: the white space after it is one
        // space; the text after an image's text stands apart from it.
        if (!startsLineBox(name) && (m_writer->column() > column ||
                                     (media && (after.block != before.block || after.offset != before.offset)))) {
            m_lineText = true;
            m_space = m_spaced = m_spaceKeyless = false;
            if (media && m_writer->column() > column) m_space = m_spaceKeyless = true;
        }
        if (namedOneOf(name, {"pre", "listing", "textarea"})) m_dropNewline = true;
    } catch (...) {
        m_failure = std::current_exception();
        xmlStopParser(static_cast<htmlParserCtxtPtr>(m_ctxt));
    }
}

void CSAXParser::endElement(const char* name) {
    if (m_failure) return;
    try {
        m_dropNewline = false;
        if (m_hidden > 0) {
            m_text.clear();
            if (--m_hidden == 0) m_rawText = false;
            if (!m_open.empty()) m_open.pop_back();
            return;
        }
        if (strcasecmp(name, "head") == 0) {
            m_text.clear();
            m_inHead = m_inTitle = false;
            m_seenHead = true;
            return;
        }
        if (m_inHead && !namedOneOf(name, {"title", "meta"})) return;
        flushText();
        setLine();
        if (namedOneOf(name, {"pre", "listing"}) && m_pre > 0) --m_pre;
        if (strcasecmp(name, "title") == 0) m_inTitle = false;
        if (strcasecmp(name, "svg") == 0 && m_svg > 0) --m_svg;
        // A line break is its start alone: its end breaks no second line.
        if (strcasecmp(name, "br") != 0) anchorEnd(name);
        leaveElement(name);
        const bool inCell = !m_tables.empty() && m_tables.back() > 0;
        if (isBlock(name) && strcasecmp(name, "dt") != 0) m_rules.blockEvent();
        if (inCell && isBlock(name)) {
            if (m_lineText && !m_spaced) m_space = true;
        } else if (startsLineBox(name) || strcasecmp(name, "title") == 0) {
            m_lineText = m_space = m_spaced = m_spaceKeyless = false;
        }
        if (namedOneOf(name, {"td", "th"}) && !m_tables.empty() && m_tables.back() > 0) {
            --m_tables.back();
            m_rules.setInCell(m_tables.back() > 0);
        }
        if (strcasecmp(name, "table") == 0 && !m_tables.empty()) {
            m_tables.pop_back();
            m_rules.setInCell(!m_tables.empty() && m_tables.back() > 0);
        }
    } catch (...) {
        m_failure = std::current_exception();
        xmlStopParser(static_cast<htmlParserCtxtPtr>(m_ctxt));
    }
}

void CSAXParser::characters(const char* text, int len) {
    if (m_failure || len <= 0 || m_hidden > 0 || (m_inHead && !m_inTitle)) return;
    if (m_dropNewline) {
        // HTML drops the line feed right after the start tag of PRE.
        m_dropNewline = false;
        if (len >= 2 && text[0] == '\r' && text[1] == '\n') {
            text += 2;
            len -= 2;
        } else if (text[0] == '\n' || text[0] == '\r') {
            ++text;
            --len;
        }
        if (len <= 0) return;
    }
    if (m_selfLinkDepth != 0) m_selfLinkText.append(text, static_cast<size_t>(len));
    m_text.append(text, static_cast<size_t>(len));
}

void CSAXParser::parseError(int line, int code, const char* message) {
    // An end tag inside a script or style sheet ("</a>" in a string) is
    // part of its content, which the parser keeps whole.
    if (m_rawText && code == XML_ERR_TAG_NAME_MISMATCH) return;
    // A numeric character reference without its ";" ("&#xf17c/") is read
    // as the character it names, as a browser reads it.
    if ((code == XML_ERR_INVALID_HEX_CHARREF || code == XML_ERR_INVALID_DEC_CHARREF) && message != nullptr &&
        std::strstr(message, "missing semicolon") != nullptr)
        return;
    if (m_errorReported) return;
    m_errorReported = true;
    std::string text = message ? message : "parse error";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    m_rules.setEventLine(line);
    m_rules.reportError(m_path.c_str(), nullptr, text.c_str(), nullptr, 0);
    setLine();
}

void CSAXParser::note(int line, const std::string& text) {
    if (m_callback == nullptr) return;
    char note[1800];
    std::snprintf(note, sizeof note, " Note in %.1024s (Line=%d) : %.600s\n\n", m_path.c_str(), line, text.c_str());
    m_callback(note);
}

void CSAXParser::unknownElement(int line, const char* name) {
    if (name == nullptr || isHtml5Element(name) || isForeignElement(name)) return;
    // Elements of the markup (headword, key and the like) are the rules'.
    const std::string tagText = std::string("<") + name + ">";
    TAG_ITEM tag;
    std::memset(&tag, 0, sizeof tag);
    m_tokenizer.parseTag(tagText.data(), &tag, static_cast<int>(tagText.size()));
    if (tag.code != TAG_UNKNOWN || m_noted || m_callback == nullptr) return;
    // A note, once a document, that leaves the first error to be reported.
    m_noted = true;
    char note[1400];
    std::snprintf(note, sizeof note, " Note in %.1024s (Line=%d) : element %.200s unknown, its content read as text\n\n",
                  m_path.c_str(), line, name);
    m_callback(note);
}

void CSAXParser::parse(CEBBook* book, ConvertOpt* opt, SOURCE_INFO* source, CBlockStream* writer, int full,
                       int sourceNumber) {
    if (book == nullptr || source == nullptr || writer == nullptr) return;
    m_path = source->path;
    m_book = book;
    m_writer = writer;
    m_sourceNumber = sourceNumber;
    m_text.clear();
    m_pre = 0;
    m_hidden = 0;
    m_rawText = false;
    m_inHead = m_inTitle = false;
    m_seenHead = false;
    m_svg = 0;
    m_open.clear();
    m_tables.clear();
    m_headingDepth = m_selfLinkDepth = 0;
    m_headingIds.clear();
    m_dropNewline = false;
    m_errorReported = false;
    m_noted = false;
    m_lineText = m_space = m_spaced = m_spaceKeyless = false;
    m_failure = nullptr;
    m_progress = 0;
    m_rules.beginEvents(book, opt, source, writer, full, sourceNumber, true, true);

    FilePtr file = openFile(source->path, "rb");
    if (file) {
        std::vector<char> chunk(kChunk);
        size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        chunk.resize(got);
        const DocumentCharset charset = documentCharset(chunk, file.get());
        std::unique_ptr<ToUtf8> decoder(charset.kind == ToUtf8::kSingleByte ? new ToUtf8(charset.table)
                                                                            : new ToUtf8(charset.kind));
        if (!charset.note.empty()) note(charset.line, charset.note);
        htmlSAXHandler sax;
        std::memset(&sax, 0, sizeof sax);
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElement = onStart;
        sax.endElement = onEnd;
        sax.characters = onCharacters;
        sax.cdataBlock = onCharacters;
        sax.ignorableWhitespace = onCharacters;
        sax.serror = onStructuredError;
        sax.error = quiet;
        sax.warning = quiet;
        std::unique_ptr<htmlParserCtxt, CtxtFree> ctxt(
            htmlCreatePushParserCtxt(&sax, this, nullptr, 0, source->path, XML_CHAR_ENCODING_UTF8));
        if (!ctxt) throw std::runtime_error("memory allocate error!!(CSAXParser)");
        // The text reaches the parser as UTF-8, whatever the document says.
        htmlCtxtUseOptions(ctxt.get(), HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_COMPACT | HTML_PARSE_IGNORE_ENC);
        m_ctxt = ctxt.get();
        int64_t done = 0;
        std::string utf8, filtered, referenced;
        SubsetFilter subset(
            book->entityBudget(), [this](int line, const std::string& text) { parseError(line, 0, text.c_str()); },
            [this](int line, const std::string& text) { note(line, text); });
        htmlinput::ReferenceFilter references;
        try {
            for (;;) {
                const bool last = chunk.empty();
                decoder->convert(chunk.data(), chunk.size(), last, &utf8);
                subset.filter(utf8, last, &filtered);
                references.filter(filtered, last, &referenced);
                htmlParseChunk(ctxt.get(), referenced.data(), static_cast<int>(referenced.size()), last ? 1 : 0);
                if (m_failure || last) break;
                done += static_cast<int64_t>(chunk.size());
                int p = CEBBook::percentOf(done, source->fileSize);
                m_progress = p > 99 ? 99 : p;
                book->setProgress(m_progress);
                CEBBook::checkAbort();
                chunk.resize(kChunk);
                got = std::fread(chunk.data(), 1, chunk.size(), file.get());
                chunk.resize(got);
            }
        } catch (...) {
            m_ctxt = nullptr;
            throw;
        }
        m_ctxt = nullptr;
        if (m_failure) std::rethrow_exception(m_failure);
        flushText();
    }
    m_rules.endEvents();
    m_progress = 100;
}
