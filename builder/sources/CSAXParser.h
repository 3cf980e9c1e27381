// CSAXParser: the reader of HTML, XHTML and XML sources (source type 7)
// through libxml2's HTML push parser. The parser's events (start and end of
// elements, text) drive the same element rules as the markup reader
// (CHTMLParser's event interface): headings, DT/DD, KEY, links, lists,
// tables, and ids as anchors; the page's side of each element's rules is
// in CHTMLParser's unit of that element (ElementLists.cpp,
// ElementTables.cpp, ElementDefinitions.cpp, ElementLinks.cpp,
// ElementLineBreaks.cpp, ElementHeadings.cpp, ElementDecorations.cpp,
// ElementBlocks.cpp, ElementMedia.cpp). What is this reader's own: the
// charset and input of a page, its white space, the line of every block
// (blockEvent), the elements shown as nothing, a heading's permalink. The
// file is fed in chunks, with progress and a look at the abort flag after
// each; nothing is loaded from the network and no DTD or external entity
// is read.
//
// Encoding: a byte-order mark (UTF-8, UTF-16) or a declaration before the
// body (XML declaration "encoding", META "charset" or http-equiv
// Content-Type) by the labels a browser knows (DocumentCharset.h: UTF-8,
// Shift_JIS, EUC-JP and the one-byte charsets) decides; a one-byte charset
// gives way to UTF-8 when the whole file is well-formed UTF-8 with
// characters beyond ASCII, with a note in the log. Without one, text that
// is well-formed UTF-8 is UTF-8 and anything else Shift_JIS. The reader
// converts the document to UTF-8 itself (malformed bytes become U+FFFD, NUL
// characters are dropped), so that an encoding error never stops the
// conversion. Before the parser the DOCTYPE and internal subset are taken
// care of and the character references, CDATA sections and the end tags of
// BODY and HTML made what a browser reads (HtmlInput.h: ReferenceFilter).
//
// Layout as a browser shows the page: outside PRE a run of white space
// between inline content is one space, and white space at the start or end
// of a block or table cell is nothing; the start and end of every block
// element (P, DIV, headings, lists and their items, DL, DT, DD, table rows,
// BLOCKQUOTE, PRE, the HTML5 sectioning elements) start a new line when text
// is on the line (a DD may go on on its DT's line as the element rules
// decide). The parser closes elements the document leaves open, so that
// every element's end reaches the rules (nested DL in DD, DT after DT).
// A table row's cells that hold text alone share a line, a tab apart; a
// block in a cell starts a line of its own as anywhere else, and the gaps
// of cells are written only before text on their line. An
// image's text stands a space apart from its neighbours and is no part of
// a heading's title; so is a link inside a heading to the heading itself
// (its id, its section's, or one inside it) that holds no letter or digit
// (a permalink sign). The line feed right after the start of PRE, LISTING
// or TEXTAREA is dropped. Elements with the "hidden" attribute, the TITLE
// and DESC of an SVG drawing and a TITLE after the head show nothing.
//
// The first parse error is reported with its line, as the markup reader
// reports its errors; the conversion goes on. An element outside the
// parser's HTML 4 table is no error: the HTML5, SVG and MathML ones and
// those of the markup are read silently, any other gets a note (once a
// document) that does not take the place of the first error.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "builder/sources/CHTMLParser.h"

class CBlockStream;
class CEBBook;
struct ConvertOpt;
struct SOURCE_INFO;

class CSAXParser {
public:
    static constexpr size_t kChunk = 64 * 1024;  // bytes fed to the parser at a time

    CSAXParser() = default;
    virtual ~CSAXParser() = default;
    CSAXParser(const CSAXParser&) = delete;
    CSAXParser& operator=(const CSAXParser&) = delete;

    // Receives the first error report of the next parse.
    void setMessageCallback(void (*callback)(const char* text)) {
        m_callback = callback;
        m_rules.setMessageCallback(callback);
    }

    // Converts the file of source into writer (full: dictionary mode, as the
    // markup reader's parse). Throws std::runtime_error for an abort (empty
    // text) and for failures of the writer.
    void parse(CEBBook* book, ConvertOpt* opt, SOURCE_INFO* source, CBlockStream* writer, int full, int sourceNumber);

    int getProgress() const { return m_progress; }

    // Parser events (called by libxml2 through the handler's user data).
    void startElement(const char* name, const char** attributes);
    void endElement(const char* name);
    void characters(const char* text, int len);
    void parseError(int line, int code, const char* message);
    // An element the parser's HTML 4 table does not have: nothing for the
    // elements of HTML5 and of the markup, else a note (the first of the
    // document only) that is no error report.
    void unknownElement(int line, const char* name);
    // A note on the document for the log (" Note in FILE (Line=N) : ..."),
    // which is no error report.
    void note(int line, const std::string& text);

private:
    struct Attribute {
        int rank;  // the order in which attributes get the tag's slots
        std::string name, value;
    };
    // The element rules: an element with its attributes as a tag, then the
    // element's id registered as an anchor.
    void registerIdAnchors(const char* name, const char** attributes, bool end);
    void anchorStart(const char* name, const char** attributes) { registerIdAnchors(name, attributes, false); }
    void anchorEnd(const char* name) { registerIdAnchors(name, nullptr, true); }
    void flushText();
    void setLine();
    // A space of the layout; keyless: no part of a heading's title (the
    // space that sets an image's text apart).
    void writeSpace(bool keyless);
    // The tables, headings and links the next events are in.
    void enterElement(const char* name, const char** attributes);
    void leaveElement(const char* name);

    CHTMLParser m_rules;
    CEBBook* m_book = nullptr;
    CBlockStream* m_writer = nullptr;
    int m_sourceNumber = 0;
    std::string m_tagText;                // the tag as text, for error reports
    std::vector<Attribute> m_attributes;  // of the element being handed over
    int m_hidden = 0;                     // elements open since one whose content is never shown
    bool m_rawText = false;               // that one is a script or style sheet
    bool m_inHead = false;                // inside the document head
    bool m_inTitle = false;               // inside its title
    bool m_seenHead = false;              // the head is over: a title after it shows nothing
    int m_svg = 0;                        // SVG drawings open
    // The elements open: each one's id, and whether an element was
    // started inside it yet (a heading that is the first child of its
    // section is named by the section's id too).
    struct Open {
        std::string id;
        bool hasChild;
    };
    std::vector<Open> m_open;
    std::vector<int> m_tables;  // cells open in each table open, the innermost last
    size_t m_headingDepth = 0;  // m_open's size at the heading open (0: none)
    std::vector<std::string> m_headingIds;  // the heading's, its section's and those inside it
    // A link inside a heading to the heading itself: its depth in m_open,
    // the heading title's length before it and its text. Without a letter
    // or digit it is a permalink, no part of the heading's title.
    size_t m_selfLinkDepth = 0;
    size_t m_selfLinkMark = 0;
    std::string m_selfLinkText;
    // The links open, outermost first: whether each was closed already,
    // as a browser closes a link when another starts inside it.
    std::vector<bool> m_links;
    bool m_dropNewline = false;  // a line feed right after the start of PRE is no line
    std::vector<int> m_listItems;  // the items of each ordered list, when one may count down
    size_t m_listsSeen = 0;        // ordered lists started so far
    CParseTag0 m_tokenizer;  // parses the rebuilt tags
    void* m_ctxt = nullptr;  // the libxml2 parser while a parse runs
    std::string m_path;
    std::string m_text;  // text gathered since the last element
    int m_pre = 0;       // PRE elements open
    bool m_errorReported = false;
    bool m_noted = false;  // an unknown element was noted
    void (*m_callback)(const char* text) = nullptr;
    // White space layout: inline content is on the current line box, a
    // space waits to be written before the next content, a space was
    // written after the last content.
    bool m_lineText = false;
    bool m_space = false;
    bool m_spaced = false;
    bool m_spaceKeyless = false;  // the waiting space is one after an image's text
    bool m_spaceBreak = false;      // the waiting space holds a line break of the source
    bool m_afterZeroWidth = false;  // the last character written is a zero-width space
    std::exception_ptr m_failure;
    int m_progress = 0;
};
