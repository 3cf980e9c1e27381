// The charset a type-7 page is written in, and its bytes as UTF-8 for the
// parser. A byte-order mark (UTF-8, UTF-16) or a declaration before the
// body by the labels a browser knows decides; a one-byte charset gives
// way to UTF-8 when the whole file is well-formed UTF-8 with characters
// beyond ASCII, with a note in the log. Without one, text that
// is well-formed UTF-8 is UTF-8 and anything else Shift_JIS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace htmlinput {

// What a charset label names, with the labels a browser knows.
enum class Charset {
    kUnknown,
    kUtf8,
    kUtf16LE,
    kUtf16BE,
    kShiftJis,
    kEucJp,
    kIso2022Jp,
    kEucKr,
    kGb18030,  // GBK and GB2312 too: a browser reads them all as GB18030
    kBig5,
    kReplacement,  // labels a browser refuses to decode (ISO-2022-KR, HZ ...)
    kSingleByte
};

struct CharsetName {
    Charset charset = Charset::kUnknown;
    const char* name = "";  // the browser's name of it ("windows-1252", "KOI8-R", "UTF-8" ...)
};

// The charset of a label, case and surrounding white space ignored
// ("latin1", "ISO-8859-1" and "us-ascii" are windows-1252, "koi8" is
// KOI8-R). A UTF-16 label declared inside the page names UTF-8, as a
// browser takes it: the page could not have been read that far otherwise.
CharsetName charsetOfLabel(const std::string& label);

// The label a page declares near its start: the XML declaration's
// "encoding", else the first META "charset" or META http-equiv
// "Content-Type" "content" with "charset=", before the body (comments
// skipped). Empty when none; *line gets the declaration's line.
std::string declaredCharset(const char* data, size_t size, int* line);

// The characters of the 256 bytes of a one-byte charset (by its name from
// charsetOfLabel) as a browser reads them: through iconv, the few bytes
// where a browser's table differs mended; an undefined byte of 0x80-0x9F
// is the C1 control of its value, any other U+FFFD. False when iconv lacks
// the charset.
bool singleByteTable(const char* name, uint32_t table[256]);

// The document's bytes as UTF-8, for the parser. Malformed bytes become
// U+FFFD and NUL characters are dropped, so that the parser always gets
// well-formed text and never stops at an encoding error; a character cut by
// the end of a chunk waits for the next one.
class ToUtf8 {
public:
    enum Kind {
        kUtf8,
        kShiftJis,
        kEucJp,
        kUtf16LE,
        kUtf16BE,
        kSingleByte,
        kEucKr,
        kGb18030,
        kBig5,
        kIso2022Jp,
        kReplacement
    };
    explicit ToUtf8(Kind kind) : m_kind(kind) {}
    // A one-byte charset: the characters of its 256 bytes.
    explicit ToUtf8(const uint32_t table[256]);

    // The next n bytes at p (last: the end of the document) into *out.
    void convert(const char* p, size_t n, bool last, std::string* out);

private:
    static void replacement(std::string* out) { out->append("\xEF\xBF\xBD"); }
    void utf8(const unsigned char* u, size_t n, bool last, std::string* out);
    void japanese(const unsigned char* u, size_t n, bool last, std::string* out);
    static void appendSjis(const unsigned char* sjis, size_t n, std::string* out);
    void utf16(const unsigned char* u, size_t n, bool last, std::string* out);
    void doubleByte(const unsigned char* u, size_t n, bool last, std::string* out);
    void iso2022jp(const unsigned char* u, size_t n, bool last, std::string* out);

    Kind m_kind;
    // ISO-2022-JP: the mode its escapes set, and whether the last thing read
    // was an escape (two in a row are an error).
    enum JisMode { kAscii, kRoman, kKatakana, kJisX0208 };
    JisMode m_jisMode = kAscii;
    bool m_afterEscape = false;
    std::string m_carry;
    bool m_start = true;
    uint32_t m_table[256] = {};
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
// Shift_JIS. head: the file's first bytes, read from file, which is left
// just after them. Only when the file goes on past head may its end be a
// character cut by the read, and left unjudged.
DocumentCharset documentCharset(const std::vector<char>& head, FILE* file);

}  // namespace htmlinput
