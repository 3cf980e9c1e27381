// What a source's bytes are: the byte-order marks, whether bytes are
// well-formed UTF-8 or valid Shift_JIS, which of the two a reader takes when
// they are valid as both, and the names a markup declaration gives UTF-8 by.
// Text sources, complex-search definitions and HTML pages decide here; what
// differs between them (how much of the file is looked at, what text of
// ASCII alone or text valid as both is, whether UTF-16 marks count) is a
// Rule; the per-line check of text sources uses the scans directly. The
// byte tests are those of foundation/codes/jclib.h.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace sourcecharset {

// A byte-order mark: EF BB BF, FF FE (UTF-16 little-endian) or FE FF
// (UTF-16 big-endian).
enum class Mark { kNone, kUtf8, kUtf16LE, kUtf16BE };
Mark byteOrderMark(const char* bytes, size_t n);
// The bytes of a UTF-8 mark at the start (3), which is no text; else 0.
size_t utf8MarkLength(const char* bytes, size_t n);
// The mark at the start of an open file, which is rewound.
Mark fileMark(FILE* f);

// A markup declaration names UTF-8 when "utf-8" or "UTF-8" is anywhere in
// its value (a content type "text/html; charset=UTF-8", an XML encoding).
bool mentionsUtf8(const std::string& value);

// How a Shift_JIS pair of bytes is judged. Single bytes: 0x00-0x7F and the
// half-width katakana 0xA1-0xDF; any other byte must be a lead byte followed
// by a trail byte.
enum class SjisPairs {
    kAnyTrail,    // every lead byte with a trail byte is a character
    kCharacters,  // the pair must be a character of JIS X 0208 or of the Windows additions
};

// Whether bytes fed piece by piece are well-formed UTF-8 (jclib's
// isUtf8Text over all of them: no overlong forms, surrogates, values above
// U+10FFFF or sequence cut at the end), and whether a byte beyond ASCII came.
// A piece may end inside a character.
class Utf8Scan {
public:
    void feed(const char* bytes, size_t n);
    // Well-formed so far, and no character left unfinished.
    bool wellFormed() const { return !m_bad && m_carry.empty(); }
    // A fault that no further byte mends.
    bool failed() const { return m_bad; }
    bool beyondAscii() const { return m_beyond; }
    void reset() { *this = Utf8Scan(); }

private:
    std::string m_carry;  // the start of a character a piece cut
    bool m_bad = false;
    bool m_beyond = false;
};

// Whether bytes fed piece by piece are valid Shift_JIS by the given pairs.
class SjisScan {
public:
    explicit SjisScan(SjisPairs pairs) : m_pairs(pairs) {}
    void feed(const char* bytes, size_t n);
    bool valid() const { return !m_bad && m_lead == 0; }
    void reset() {
        m_bad = false;
        m_lead = 0;
    }

private:
    SjisPairs m_pairs;
    unsigned m_lead = 0;  // a lead byte waiting for its trail byte
    bool m_bad = false;
};

bool isShiftJis(const char* bytes, size_t n, SjisPairs pairs);

// What bytes are read as.
enum class Charset { kShiftJis, kUtf8, kUtf16LE, kUtf16BE };

// Where the readers differ. The UTF-8 mark always means UTF-8, whatever
// follows it; well-formed UTF-8 is the test above; anything else is
// Shift_JIS.
struct Rule {
    bool utf16Marks;   // FF FE and FE FF mean UTF-16 (else they are bytes like any other)
    bool asciiIsUtf8;  // bytes of ASCII alone are UTF-8 (else Shift_JIS; both read the same)
    bool bothIsSjis;   // UTF-8 that is valid Shift_JIS (SjisPairs::kAnyTrail) as well stays Shift_JIS
    // The bytes are the start of a longer text: up to three continuation
    // bytes at their end and the byte of 0xC0 or above before them are not
    // looked at, whole character or not (else the bytes are all the text).
    bool sample;
};

// Text sources (PDIC and EIJIRO text, keyword lists): the whole file.
constexpr Rule kTextSourceRule{true, false, false, false};
// Complex-search definitions: the whole file; Japanese names of two bytes
// that happen to be well-formed UTF-8 are taken as the Shift_JIS they
// usually are.
constexpr Rule kComplexDefinitionRule{false, false, true, false};
// An HTML page without a mark or a charset it can be read in: the first
// bytes read, when the page goes on past them (a page read whole is judged
// by this rule with sample false).
constexpr Rule kPageSampleRule{true, true, false, true};

Charset charsetOf(const char* bytes, size_t n, const Rule& rule);
// The same of an open file read from its start (rule.sample unused: the
// whole file is read); the file is rewound.
Charset charsetOfFile(FILE* f, const Rule& rule);

}  // namespace sourcecharset
