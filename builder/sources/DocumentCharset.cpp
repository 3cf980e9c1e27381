// The charset of a type-7 page and its bytes as UTF-8.
#include "builder/sources/DocumentCharset.h"

#include <sys/types.h>

#include <algorithm>

#include "builder/sources/HtmlInput.h"
#include "foundation/codes/jclib.h"

namespace htmlinput {

namespace {

constexpr size_t kChunk = 64 * 1024;  // bytes read at a time

}  // namespace

ToUtf8::ToUtf8(const uint32_t table[256]) : m_kind(kSingleByte) {
    std::copy(table, table + 256, m_table);
}

void ToUtf8::convert(const char* p, size_t n, bool last, std::string* out) {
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

void ToUtf8::utf8(const unsigned char* u, size_t n, bool last, std::string* out) {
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

void ToUtf8::japanese(const unsigned char* u, size_t n, bool last, std::string* out) {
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

void ToUtf8::appendSjis(const unsigned char* sjis, size_t n, std::string* out) {
    if (n == 0) return;
    std::vector<char> utf(n * 3 + 4);
    int m = ::sjisToUtf8(sjis, static_cast<int>(n), utf.data(), utf.size());
    out->append(utf.data(), static_cast<size_t>(m));
}

void ToUtf8::utf16(const unsigned char* u, size_t n, bool last, std::string* out) {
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
            std::vector<char> chunk(kChunk);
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

}  // namespace htmlinput
