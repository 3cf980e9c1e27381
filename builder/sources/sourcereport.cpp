#include "builder/sources/sourcereport.h"

#include <cstdio>
#include <vector>

#include "builder/CEBBook.h"
#include "foundation/FileHandle.h"
#include "foundation/codes/jclib.h"
#include "foundation/logtext.h"

CLineReport::CLineReport(CEBBook* book, const char* path, const char* what, const char* reader)
    : m_book(book), m_path(logName(path != nullptr ? path : "")), m_what(what), m_reader(reader) {}

void CLineReport::add(long line) {
    if (++m_count > kNamed) return;
    CEBBook::postMessage(
        m_book, (m_what + " in " + m_path + " (Line=" + std::to_string(line) + ") (" + m_reader + ")\r\n").c_str());
}

void CLineReport::finish() {
    if (m_finished) return;
    m_finished = true;
    if (m_count <= kNamed) return;
    CEBBook::postMessage(m_book, ("... and " + std::to_string(m_count - kNamed) + " more: " + m_what + " in " + m_path +
                                  " (" + m_reader + ")\r\n")
                                     .c_str());
}

void CEncodingCheck::feed(const char* bytes, size_t n) {
    if (m_encoding == kSourceUtf16) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; ++i) byte(p[i]);
}

void CEncodingCheck::byte(unsigned char b) {
    if (b == '\n') {
        endLine();
        return;
    }
    m_pending = true;
    // Shift_JIS.
    if (m_lead != 0) {
        const unsigned code = (m_lead << 8) | b;
        m_lead = 0;
        if (jclib::isSjisTrail(b)) {
            if (::sjisToUnicode(code) == 0 && ::windowsSjisToUnicode(code) == 0) m_sjisBad = true;
        } else {
            m_sjisBad = true;  // a lead byte without its trail byte; b stands alone
            if (b >= 0x80 && !(b >= 0xA1 && b <= 0xDF)) {
                if (jclib::isSjisLead(b))
                    m_lead = b;
                else
                    m_sjisBad = true;
            }
        }
    } else if (b >= 0x80 && !(b >= 0xA1 && b <= 0xDF)) {
        if (jclib::isSjisLead(b))
            m_lead = b;
        else
            m_sjisBad = true;
    }
    // UTF-8.
    if (b >= 0x80) m_nonAscii = true;
    if (m_need > 0) {
        if (b >= m_lo && b <= m_hi) {
            --m_need;
            m_lo = 0x80;
            m_hi = 0xBF;
            return;
        }
        m_utf8Bad = true;
        m_need = 0;
    }
    m_lo = 0x80;
    m_hi = 0xBF;
    if (b < 0x80) return;
    if (b >= 0xC2 && b <= 0xDF) {
        m_need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        m_need = 2;
        if (b == 0xE0) m_lo = 0xA0;  // no overlong forms
        if (b == 0xED) m_hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        m_need = 3;
        if (b == 0xF0) m_lo = 0x90;
        if (b == 0xF4) m_hi = 0x8F;  // nothing above U+10FFFF
    } else {
        m_utf8Bad = true;
    }
}

void CEncodingCheck::endLine() {
    if (m_lead != 0) m_sjisBad = true;
    if (m_need > 0) m_utf8Bad = true;
    if (m_utf8Bad) m_fileUtf8 = false;
    if (m_sjisBad) m_fileSjis = false;
    if (m_nonAscii && m_firstNonAscii == 0) m_firstNonAscii = m_line;
    if (m_utf8Bad) {
        if (m_notUtf8Lines++ == 0) m_firstNotUtf8 = m_line;
    } else if (m_nonAscii) {
        ++m_utf8Lines;
    }
    const bool bad = m_encoding == kSourceShiftJis ? m_sjisBad : m_utf8Bad;
    if (bad) {
        if (m_badLines++ == 0) {
            m_firstBad = m_line;
            m_firstBadIsUtf8 = !m_utf8Bad && m_nonAscii;
        }
    }
    ++m_line;
    m_lead = 0;
    m_need = 0;
    m_lo = 0x80;
    m_hi = 0xBF;
    m_sjisBad = m_utf8Bad = m_nonAscii = false;
    m_pending = false;
}

void CEncodingCheck::report(CEBBook* book, const char* path) {
    if (m_encoding == kSourceUtf16) return;
    if (m_pending) endLine();
    const std::string name = logName(path != nullptr ? path : "");
    std::string text;
    auto lines = [](long n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); };
    if (m_encoding == kSourceShiftJis && plainlyUtf8()) {
        text = name + " is read as Shift_JIS but is UTF-8 (Line=" + std::to_string(m_firstNonAscii) +
               " is its first line beyond ASCII)\r\n";
    } else if (m_encoding == kSourceShiftJis && m_utf8Lines > m_notUtf8Lines && m_notUtf8Lines > 0 && m_badLines > 0) {
        // Text in UTF-8 but for a few bytes: those bytes are what to mend.
        text = name + " is read as Shift_JIS but is UTF-8 except for " + lines(m_notUtf8Lines) +
               " (Line=" + std::to_string(m_firstNotUtf8) + " is not valid UTF-8)\r\n";
    } else if (m_badLines > 0) {
        text = std::string("not valid ") + (m_encoding == kSourceShiftJis ? "Shift_JIS" : "UTF-8") + " in " + name +
               " (Line=" + std::to_string(m_firstBad) + "), " + lines(m_badLines) + " in all";
        if (m_encoding == kSourceShiftJis && m_firstBadIsUtf8) text += "; the line reads as UTF-8";
        if (m_encoding == kSourceUtf8 && m_fileSjis) text += "; the text reads as Shift_JIS";
        text += "\r\n";
    }
    if (!text.empty()) CEBBook::postMessage(book, text.c_str());
}

void reportFileEncoding(CEBBook* book, const char* path, SourceEncoding encoding) {
    if (encoding == kSourceUtf16 || path == nullptr) return;
    FilePtr f(std::fopen(path, "rb"));
    if (!f) return;
    CEncodingCheck check(encoding);
    std::vector<char> chunk(1 << 16);
    size_t got;
    bool first = true;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f.get())) > 0) {
        size_t skip = 0;
        // A UTF-8 byte-order mark is no text.
        if (first && got >= 3 && static_cast<unsigned char>(chunk[0]) == 0xEF &&
            static_cast<unsigned char>(chunk[1]) == 0xBB && static_cast<unsigned char>(chunk[2]) == 0xBF)
            skip = 3;
        first = false;
        check.feed(chunk.data() + skip, got - skip);
    }
    check.report(book, path);
}
