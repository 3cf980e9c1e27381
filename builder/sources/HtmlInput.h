// The input side of the HTML / XHTML / XML reader (source type 7): the
// page's character references, CDATA sections and closing tags made ready
// for libxml2's HTML parser, so that the parser reads what a browser reads.
// The charset a page is written in is DocumentCharset.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "builder/sources/DocumentCharset.h"

namespace htmlinput {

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
// Line breaks stay where they are, so that line numbers keep. The work is
// in proportion to the text, however long a reference's run of digits.
class ReferenceFilter {
public:
    void filter(const std::string& in, bool last, std::string* out);

    // The bytes taken so far, and the digits of numeric references looked
    // at (again, were they looked at more than once).
    size_t scanned() const { return m_scanned; }

private:
    // kNumber: the digits of a numeric reference that goes on past the
    // piece read so far.
    enum State { kData, kTag, kComment, kDecl, kCdata, kRaw, kDropTag, kNumber };
    // Each reads from m_buf at i and returns the bytes it took, 0 when it
    // needs more input to decide (never when last).
    size_t step(size_t i, bool last, std::string* out);
    size_t markupStart(size_t i, bool last, std::string* out);
    size_t reference(size_t i, bool last, bool attribute, std::string* out);
    size_t raw(size_t i, bool last, std::string* out);
    // Reads digits of a numeric reference from b[j] on into m_number; the
    // index past them.
    size_t digits(size_t j);
    // The character of the numeric reference read; back to the state the
    // reference began in.
    void endNumber(std::string* out);

    std::string m_buf;
    State m_state = kData;
    std::string m_tagName;  // of the start or end tag being read
    bool m_endTag = false;
    char m_quote = 0;          // the quote of the attribute value being read
    bool m_afterEqual = false;  // an attribute's "=" was the last thing
    std::string m_rawName;     // the element whose raw text is being read
    // The numeric reference being read across pieces.
    uint32_t m_number = 0;
    bool m_hex = false;
    State m_numberIn = kData;
    size_t m_scanned = 0;
};

}  // namespace htmlinput
