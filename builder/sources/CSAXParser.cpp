// HTML / XHTML / XML reader through libxml2's HTML push parser.
#include "builder/sources/CSAXParser.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder/CEBBook.h"
#include "builder/navigation/CLinkResolver.h"
#include "builder/sources/DocumentCharset.h"
#include "builder/sources/HtmlChars.h"
#include "builder/sources/HtmlInput.h"
#include "builder/sources/SubsetFilter.h"
#include "foundation/FileHandle.h"
#include "foundation/logtext.h"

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

using htmlinput::isSpace;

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
    for (const char** a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
        m_attributes.push_back({ruleRank(a[0]), a[0], a[1] ? a[1] : ""});
        if (strcasecmp(a[0], "href") == 0) m_attributes.back().value = CLinkResolver::hrefAsBrowser(a[1] ? a[1] : "");
    }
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
        if (strcasecmp(name, "a") == 0) {
            // A link that starts inside another ends that one, and the
            // outer link's end tag ends nothing more.
            for (size_t k = 0; k < m_links.size(); ++k)
                if (!m_links[k]) {
                    anchorEnd(name);
                    m_links[k] = true;
                }
            m_links.push_back(false);
        }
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
        bool closed = false;
        if (strcasecmp(name, "a") == 0 && !m_links.empty()) {
            closed = m_links.back();
            m_links.pop_back();
        }
        if (strcasecmp(name, "br") != 0 && !closed) anchorEnd(name);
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
    m_callback(
        (" Note in " + logName(m_path) + " (Line=" + std::to_string(line) + ") : " + logName(text, 4096) + "\n\n")
            .c_str());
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
    m_callback((" Note in " + logName(m_path) + " (Line=" + std::to_string(line) + ") : element " + logName(name, 200) +
                " unknown, its content read as text\n\n")
                   .c_str());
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
    m_links.clear();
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
        const htmlinput::DocumentCharset charset = htmlinput::documentCharset(chunk, file.get());
        std::unique_ptr<htmlinput::ToUtf8> decoder(charset.kind == htmlinput::ToUtf8::kSingleByte
                                                       ? new htmlinput::ToUtf8(charset.table)
                                                       : new htmlinput::ToUtf8(charset.kind));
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
        subset.setCancelCheck([] { CEBBook::checkAbort(); });
        htmlinput::ReferenceFilter references;
        try {
            for (;;) {
                const bool last = chunk.empty();
                decoder->convert(chunk.data(), chunk.size(), last, &utf8);
                subset.filter(utf8, last, &filtered);
                // Entities may have made the piece much longer: the parser
                // gets it a piece at a time, with a look at the abort flag
                // between them.
                for (size_t at = 0;; at += kChunk) {
                    const bool end = filtered.size() - at <= kChunk;
                    references.filter(filtered.substr(at, kChunk), last && end, &referenced);
                    htmlParseChunk(ctxt.get(), referenced.data(), static_cast<int>(referenced.size()),
                                   last && end ? 1 : 0);
                    if (end || m_failure) break;
                    CEBBook::checkAbort();
                }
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
