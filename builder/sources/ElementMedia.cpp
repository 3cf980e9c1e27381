// The rules of media and gaiji (IMG, OBJECT, RES, GI) for both readers of
// CHTMLParser.
//
// With makeFig the file an IMG or RES names ("src") or an OBJECT holds
// ("data") goes to CEBBook::beginMediaRef, which says which forms the book
// carries; the element's "alt" text is the reference's text, or plain text
// when the book makes no reference of it. A GI writes the gaiji its "name"
// names (a name of the gaiji table, a gaiji code or a Unicode value in
// hexadecimal), else the geta mark; in a heading the title gets the
// character as a reference. The links of ElementLinks.cpp name media files
// by the same rules (isMediaName, mediaPath). The references of markup's
// attribute values are read by mediaFileName; a page's parser has read them
// before, so a page's value names the file as it stands ("a&amp;b.bmp"
// written "a&amp;amp;b.bmp" in the page, as a browser asks for it).
// Markup (types 0 and 1, parse): an image's text is part of a heading's
// title.
// Pages (type 7, the events of CSAXParser): an image's text is shown but is
// no part of a heading's title, and a figure begins the references of the
// links open around it (beginPendingLinks); the gaps of a row's cells are
// written before an image's text, and dropped before a figure that starts
// its line.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builder/CEBBook.h"
#include "builder/gaiji/CGaiji.h"
#include "builder/media/mediaformats.h"
#include "builder/sources/CHTMLParser.h"
#include "builder/sources/MarkupContext.h"
#include "foundation/book/escapecodes.h"
#include "foundation/charref.h"

namespace markup {

// A media file name as the attribute value means it: character references
// of ASCII characters ("&quot;", "&amp;", "&#39;") become the characters.
// A numeric one is read as a page's attribute value reads it: digits alone
// between "&#" or "&#x" and ";" (or the value's end), as many as there are;
// anything else ("&#x0x41;", "&#x 41;") stays as written.
std::string mediaFileName(const std::string& value) {
    CharRefRules rules;
    rules.endOfTextCloses = true;
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '&' && i + 1 < value.size() && value[i + 1] == '#') {
            CharRef ref;
            if (readCharRef(value.data() + i, value.size() - i, rules, &ref) && ref.value > 0 && ref.value < 0x80) {
                out += static_cast<char>(ref.value);
                i += ref.length - 1;
                continue;
            }
        } else if (value[i] == '&') {
            const size_t semi = value.find(';', i + 1);
            const unsigned long code = semi != std::string::npos && semi - i <= 16 && semi > i + 1
                                           ? lookupEntity(value.data() + i + 1, semi - i - 1)
                                           : 0;
            if (code > 0 && code < 0x80) {
                out += static_cast<char>(code);
                i = semi;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

// A target naming a media file by its extension (before any "#").
bool isMediaName(const std::string& target) {
    return mediaFormatOf(target.data(), static_cast<int>(target.size())) != MEDIA_FORMAT_NONE;
}

}  // namespace markup

using namespace markup;

std::string CHTMLParser::mediaPath(const std::string& value) const {
    return resolvePath(m_balanced ? value : mediaFileName(value));
}

bool CHTMLParser::mediaTag(const TAG_ITEM& tag) {
    switch (tag.code) {
        case TAG_IMG:
        case TAG_OBJECT:
        case TAG_RES:
            writeMedia(tag);
            return true;
        case TAG_GI:
            writeGaijiTag(tag);
            return true;
        default:
            return false;
    }
}

void CHTMLParser::writeMedia(const TAG_ITEM& tag) {
    std::string src, alt, cls;
    bool have = attribute(tag, tag.code == TAG_OBJECT ? "data" : "src", &src);
    attribute(tag, "alt", &alt);
    attribute(tag, "class", &cls);
    int registered = 0;
    // The gaps of a row's cells before an image's text, or before a figure
    // that has text before it on the line (a figure alone on its line has
    // no blanks before it).
    const bool figure = have && !src.empty() && m_o.figures;
    if (!alt.empty() || (figure && m_writer->column() > 0))
        writeCellGaps();
    else if (figure)
        m_cellGaps = 0;
    if (figure) {
        beginPendingLinks();
        std::string path = mediaPath(src);
        registered = m_book->beginMediaRef(path.data(), static_cast<int>(path.size()),
                                           strcasecmp(cls.c_str(), "inline") == 0, m_writer);
    }
    if (!alt.empty()) {
        // A page's image text is shown, but no part of a heading's title:
        // the heading reads as the browser shows it, without the image.
        const bool keyless = m_keyless;
        m_keyless = keyless || m_balanced;
        handleText(alt.data(), static_cast<int>(alt.size()));
        m_keyless = keyless;
    }
    if (registered) m_book->endMediaRef(m_writer);
}

void CHTMLParser::writeGaijiTag(const TAG_ITEM& tag) {
    std::string name;
    attribute(tag, "name", &name);
    uint32_t unicode = 0, code = 0;
    const char* alt = nullptr;
    if (m_gaiji != nullptr && !name.empty()) {
        m_gaiji->findByName(name.c_str(), &unicode, &code, &alt);
        if (code == 0) {
            // A number: the gaiji code itself, or a Unicode value of an entry.
            char* end = nullptr;
            unsigned long v = std::strtoul(name.c_str(), &end, 16);
            if (end != name.c_str() && *end == 0) {
                if (CGaiji::isGaijiCode(static_cast<uint32_t>(v))) {
                    code = static_cast<uint32_t>(v);
                    unicode = m_gaiji->unicodeForCode(code);
                } else if (v <= 0x10FFFF) {
                    m_gaiji->lookupUnicode(static_cast<uint32_t>(v), &code, &alt, 0);
                    unicode = static_cast<uint32_t>(v);
                }
            }
        }
    }
    beginPendingLinks();
    if (code != 0) {
        m_writer->writeCode(code);
        if (m_inHeading) {
            char ref[32];
            if (unicode != 0)
                std::snprintf(ref, sizeof ref, "&#x%04X;", unicode);
            else
                std::snprintf(ref, sizeof ref, "&%.20s;", name.c_str());
            addTitle(ref, static_cast<int>(std::strlen(ref)));
        }
        return;
    }
    m_writer->writeText("\x81\xac", 2, 1, 0);
    if (m_inHeading) addTitle("\x81\xac", 2);
}
