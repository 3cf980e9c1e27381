/*
 * Reports faults found in text sources to the book's log. CLineReport names the first kNamed
 * faulty lines and counts the rest for a closing summary from finish. CEncodingCheck takes the
 * source's bytes in file order through feed, cuts them at line feeds, scans each line as both
 * UTF-8 and Shift_JIS, and tallies the results per line in endLine. report ends any pending line
 * and posts at most one message chosen from those tallies. reportFileEncoding runs a check over a
 * whole file in 64 KiB chunks.
 */
#include "builder/sources/sourcereport.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "builder/CEBBook.h"
#include "foundation/FileHandle.h"
#include "foundation/logtext.h"

CLineReport::CLineReport(CEBBook* book, const char* path, const char* what, const char* reader)
    : m_book(book), m_path(logName(path != nullptr ? path : "")), m_what(what), m_reader(reader) {}

void CLineReport::add(long line) {
    if (++m_count > kNamed) return;
    CEBBook::postMessage(
        m_book, (m_what + " in " + m_path + " (Line=" + std::to_string(line) + ") (" + m_reader + ")\r\n").c_str());
}

void CLineReport::finish() {
    // A second call posts nothing.
    if (m_finished) return;
    m_finished = true;
    if (m_count <= kNamed) return;
    CEBBook::postMessage(m_book, ("... and " + std::to_string(m_count - kNamed) + " more: " + m_what + " in " + m_path +
                                  " (" + m_reader + ")\r\n")
                                     .c_str());
}

void CEncodingCheck::feed(const char* bytes, size_t n) {
    if (m_encoding == kSourceUtf16) return;
    while (n > 0) {
        const char* lineEnd = static_cast<const char*>(std::memchr(bytes, '\n', n));
        const size_t len = lineEnd != nullptr ? static_cast<size_t>(lineEnd - bytes) : n;
        // An empty line feeds no bytes but still reaches endLine below, so it is counted and
        // numbered.
        if (len > 0) {
            m_utf8Line.feed(bytes, len);
            m_sjisLine.feed(bytes, len);
            m_pending = true;
        }
        // A line without its line feed stays in both scanners across calls, so a line split
        // between two chunks is judged whole.
        if (lineEnd == nullptr) break;
        endLine();
        bytes += len + 1;
        n -= len + 1;
    }
}

void CEncodingCheck::endLine() {
    const bool utf8Bad = !m_utf8Line.wellFormed();
    const bool sjisBad = !m_sjisLine.valid();
    const bool nonAscii = m_utf8Line.beyondAscii();
    if (utf8Bad) m_fileUtf8 = false;
    if (sjisBad) m_fileSjis = false;
    // Lines count from 1, so 0 means no line beyond ASCII yet.
    if (nonAscii && m_firstNonAscii == 0) m_firstNonAscii = m_line;
    if (utf8Bad) {
        if (m_notUtf8Lines++ == 0) m_firstNotUtf8 = m_line;
    } else if (nonAscii) {
        ++m_utf8Lines;
    }
    // Which scan makes a line bad follows the encoding the source is read in.
    const bool bad = m_encoding == kSourceShiftJis ? sjisBad : utf8Bad;
    if (bad) {
        if (m_badLines++ == 0) {
            m_firstBad = m_line;
            m_firstBadIsUtf8 = !utf8Bad && nonAscii;
        }
    }
    ++m_line;
    m_utf8Line.reset();
    m_sjisLine.reset();
    m_pending = false;
}

void CEncodingCheck::report(CEBBook* book, const char* path) {
    if (m_encoding == kSourceUtf16) return;
    if (m_pending) endLine();
    const std::string name = logName(path != nullptr ? path : "");
    std::string text;
    auto lines = [](long n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); };
    // This case comes first, so a file that is UTF-8 throughout gets this message even when it has
    // no bad lines.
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
        // A UTF-8 byte-order mark is no text.
        const size_t skip = first ? sourcecharset::utf8MarkLength(chunk.data(), got) : 0;
        first = false;
        check.feed(chunk.data() + skip, got - skip);
    }
    check.report(book, path);
}
