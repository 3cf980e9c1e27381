// What a source's bytes are: marks, UTF-8, Shift_JIS and the rules between them.
#include "builder/sources/SourceCharset.h"

#include <climits>
#include <vector>

#include "foundation/codes/jclib.h"

namespace sourcecharset {

namespace {

const unsigned char* bytesOf(const char* p) {
    return reinterpret_cast<const unsigned char*>(p);
}

// The bytes before a character that the end of text[0..n) leaves
// unfinished: the last non-continuation byte (within the last four bytes)
// when its sequence needs more bytes than are left, else n.
size_t wholeCharacters(const char* text, size_t n) {
    const unsigned char* u = bytesOf(text);
    size_t k = n;
    for (int back = 0; k > 0 && back < 3 && (u[k - 1] & 0xC0) == 0x80; ++back) --k;
    if (k == 0) return n;
    const unsigned char lead = u[k - 1];
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return need > n - (k - 1) ? k - 1 : n;
}

// isUtf8Text over any length (it takes an int), in pieces cut between
// characters.
bool utf8Text(const char* text, size_t n) {
    const size_t kPiece = INT_MAX / 2;
    while (n > kPiece) {
        const size_t k = wholeCharacters(text, kPiece);
        if (k == 0 || !::isUtf8Text(text, static_cast<int>(k))) return false;
        text += k;
        n -= k;
    }
    return ::isUtf8Text(text, static_cast<int>(n)) != 0;
}

bool holdsBeyondAscii(const char* text, size_t n) {
    const unsigned char* u = bytesOf(text);
    for (size_t i = 0; i < n; ++i)
        if (u[i] >= 0x80) return true;
    return false;
}

bool sjisSingle(unsigned b) {
    return b < 0x80 || (b >= 0xA1 && b <= 0xDF);
}

bool sjisPair(unsigned lead, unsigned trail, SjisPairs pairs) {
    if (!jclib::isSjisTrail(trail)) return false;
    if (pairs == SjisPairs::kAnyTrail) return true;
    const unsigned code = (lead << 8) | trail;
    return ::sjisToUnicode(code) != 0 || ::windowsSjisToUnicode(code) != 0;
}

}  // namespace

Mark byteOrderMark(const char* bytes, size_t n) {
    const unsigned char* u = bytesOf(bytes);
    if (n >= 2 && u[0] == 0xFF && u[1] == 0xFE) return Mark::kUtf16LE;
    if (n >= 2 && u[0] == 0xFE && u[1] == 0xFF) return Mark::kUtf16BE;
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) return Mark::kUtf8;
    return Mark::kNone;
}

size_t utf8MarkLength(const char* bytes, size_t n) {
    return byteOrderMark(bytes, n) == Mark::kUtf8 ? 3 : 0;
}

Mark fileMark(FILE* f) {
    char mark[3] = {0, 0, 0};
    const size_t got = std::fread(mark, 1, 3, f);
    std::rewind(f);
    return byteOrderMark(mark, got);
}

bool mentionsUtf8(const std::string& value) {
    return value.find("utf-8") != std::string::npos || value.find("UTF-8") != std::string::npos;
}

void Utf8Scan::feed(const char* bytes, size_t n) {
    if (!m_beyond) m_beyond = holdsBeyondAscii(bytes, n);
    if (m_bad || n == 0) return;
    std::string joined;
    if (!m_carry.empty()) {
        joined.swap(m_carry);
        joined.append(bytes, n);
        bytes = joined.data();
        n = joined.size();
    }
    // A character cut by the end of the piece waits for the next piece.
    const size_t whole = wholeCharacters(bytes, n);
    m_bad = !utf8Text(bytes, whole);
    if (!m_bad) m_carry.assign(bytes + whole, n - whole);
}

void SjisScan::feed(const char* bytes, size_t n) {
    const unsigned char* u = bytesOf(bytes);
    size_t i = 0;
    if (m_lead != 0 && n > 0) {
        if (!sjisPair(m_lead, u[0], m_pairs)) m_bad = true;
        m_lead = 0;
        ++i;
    }
    while (i < n && !m_bad) {
        const unsigned b = u[i];
        if (sjisSingle(b)) {
            ++i;
        } else if (!jclib::isSjisLead(b)) {
            m_bad = true;
        } else if (i + 1 == n) {
            m_lead = b;
            ++i;
        } else {
            m_bad = !sjisPair(b, u[i + 1], m_pairs);
            i += 2;
        }
    }
}

bool isShiftJis(const char* bytes, size_t n, SjisPairs pairs) {
    SjisScan scan(pairs);
    scan.feed(bytes, n);
    return scan.valid();
}

namespace {

// Whether the rule takes the mark as the charset, which *out gets.
bool markDecides(Mark mark, const Rule& rule, Charset* out) {
    if (mark == Mark::kUtf8)
        *out = Charset::kUtf8;
    else if (rule.utf16Marks && mark == Mark::kUtf16LE)
        *out = Charset::kUtf16LE;
    else if (rule.utf16Marks && mark == Mark::kUtf16BE)
        *out = Charset::kUtf16BE;
    else
        return false;
    return true;
}

// The rule's answer for unmarked bytes from what the scans found.
Charset unmarked(bool wellFormed, bool beyond, bool sjis, const Rule& rule) {
    if (!wellFormed || (!beyond && !rule.asciiIsUtf8)) return Charset::kShiftJis;
    if (rule.bothIsSjis && sjis) return Charset::kShiftJis;
    return Charset::kUtf8;
}

}  // namespace

Charset charsetOf(const char* bytes, size_t n, const Rule& rule) {
    Charset marked;
    if (markDecides(byteOrderMark(bytes, n), rule, &marked)) return marked;
    size_t end = n;
    if (rule.sample) {
        const unsigned char* u = bytesOf(bytes);
        for (int back = 0; end > 0 && back < 3 && (u[end - 1] & 0xC0) == 0x80; ++back) --end;
        if (end > 0 && u[end - 1] >= 0xC0) --end;
    }
    const bool wellFormed = utf8Text(bytes, end);
    return unmarked(wellFormed, holdsBeyondAscii(bytes, end),
                    wellFormed && rule.bothIsSjis && isShiftJis(bytes, end, SjisPairs::kAnyTrail), rule);
}

Charset charsetOfFile(FILE* f, const Rule& rule) {
    Charset marked;
    if (markDecides(fileMark(f), rule, &marked)) return marked;
    // A piece at a time: small enough that a small source does not pay for
    // a large buffer.
    std::vector<char> chunk(1 << 16);
    Utf8Scan utf8;
    SjisScan sjis(SjisPairs::kAnyTrail);
    size_t got;
    while (!utf8.failed() && (got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        utf8.feed(chunk.data(), got);
        if (rule.bothIsSjis) sjis.feed(chunk.data(), got);
    }
    std::rewind(f);
    return unmarked(utf8.wellFormed(), utf8.beyondAscii(), sjis.valid(), rule);
}

}  // namespace sourcecharset
