// The input side of the HTML / XHTML / XML reader (source type 7): the
// charset a page is written in, and the page's character references, CDATA
// sections and closing tags made ready for libxml2's HTML parser, so that
// the parser reads what a browser reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace htmlinput {

// What a charset label names, with the labels a browser knows.
enum class Charset { kUnknown, kUtf8, kUtf16LE, kUtf16BE, kShiftJis, kEucJp, kSingleByte };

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

// Whether bytes read piece by piece are well-formed UTF-8, and whether they
// hold a character of two bytes or more.
class Utf8Check {
public:
    void feed(const char* data, size_t size);
    bool wellFormed() const { return m_ok && m_need == 0; }
    bool multiByte() const { return m_multi; }

private:
    bool m_ok = true;
    bool m_multi = false;
    int m_need = 0;         // continuation bytes still to come
    unsigned m_lead = 0;    // the lead byte of the character being read
    bool m_second = false;  // the next byte is the character's second
};

// The character a numeric character reference names in a browser: 128-159
// are windows-1252's characters, 0, surrogates and values past U+10FFFF are
// U+FFFD.
uint32_t numericReference(uint32_t value);

// The named character references of HTML: one or two characters for a
// name (without "&"; with its ";" when it has one); false when the name is
// no reference.
bool namedReference(const std::string& name, uint32_t* first, uint32_t* second);

// Rewrites UTF-8 page text, piece by piece, for libxml2's HTML parser so
// that it reads what a browser reads:
// - character references in text and attribute values become their
//   characters, with every HTML name, the legacy names without ";" as a
//   browser reads them (in an attribute value not before "=" or a letter or
//   digit), and numeric ones as numericReference gives them; an "&" that
//   starts no reference stays a literal "&";
// - a CDATA section becomes its text, references inside it as written;
// - the end tags of BODY and HTML are dropped, so that text after them is
//   still the body's, as a browser shows it;
// - comments, declarations, processing instructions, scripts and style
//   sheets pass unchanged.
// Line breaks stay where they are, so that line numbers keep.
class ReferenceFilter {
public:
    void filter(const std::string& in, bool last, std::string* out);

private:
    enum State { kData, kTag, kComment, kDecl, kCdata, kRaw, kDropTag };
    // Each reads from m_buf at i and returns the bytes it took, 0 when it
    // needs more input to decide (never when last).
    size_t step(size_t i, bool last, std::string* out);
    size_t markupStart(size_t i, bool last, std::string* out);
    size_t reference(size_t i, bool last, bool attribute, std::string* out);
    size_t raw(size_t i, bool last, std::string* out);

    std::string m_buf;
    State m_state = kData;
    std::string m_tagName;  // of the start or end tag being read
    bool m_endTag = false;
    char m_quote = 0;          // the quote of the attribute value being read
    bool m_afterEqual = false;  // an attribute's "=" was the last thing
    std::string m_rawName;     // the element whose raw text is being read
};

}  // namespace htmlinput
