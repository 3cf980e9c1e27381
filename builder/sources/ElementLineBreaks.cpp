// The rules of line breaks for both readers of CHTMLParser: where a line
// ends (breakLine, endBlock), the indent a new line gets, BR, and the
// single-line option that keeps a body on its heading's line.
//
// Markup (types 0 and 1, parse): each block element ends the line before it
// (breakLine); a BR right after a P start writes nothing; with singleLine a
// HEAD or NOTE heading, and a DT, is followed by a space and its body.
// Pages (type 7, the events of CSAXParser): the start and end of every
// block is a blockEvent, which also drops the gaps of a row's cells that
// wait for text; a line holding only a list item's mark is no line to end.
#include "builder/ConvertOpt.h"
#include "builder/sources/CHTMLParser.h"
#include "builder/sources/MarkupContext.h"
#include "foundation/book/escapecodes.h"

using namespace markup;

bool CHTMLParser::lineBreakTag(const TAG_ITEM& tag) {
    switch (tag.code) {
        case TAG_BR:
            if (m_prevTag != TAG_P) m_writer->writeCode(EB_NEWLINE);
            // The words on both sides of the break stay apart in the title.
            if (m_inHeading) addTitle(" ", 1);
            return true;
        default:
            return false;
    }
}

int CHTMLParser::endBlock(int tag, CBlockStream* writer, int full) {
    if (writer->column() == 0) return 1;
    static const int kInline[] = {8,  12, 14, 16, 18,  20,  22,  24,  26,  28,  30,  36, 38, 71, 73,
                                  75, 77, 79, 83, 119, 121, 129, 133, 141, 147, 153, 40, 61, 84};
    for (int c : kInline)
        if (c == tag) return 0;
    if (tag == 4 && full) return 0;
    if (tag == 37 || tag == 130 || (tag == 5 && full)) {
        if (m_opt != nullptr && m_opt->singleLine) {
            writer->writeText(" ", 1, 1, 0);
            return 0;
        }
    }
    writer->writeCode(EB_NEWLINE);
    return 1;
}

void CHTMLParser::indent(int level) {
    // The line of a list item's lone mark keeps the list's indent; a table
    // row's line has the table's, and a block in a cell is indented only on
    // a line of its own.
    if ((m_inCell && m_writer->column() != 0) || onlyMarkOnLine()) return;
    if (level < 1) level = 1;
    if (level > kMaxIndent) level = kMaxIndent;
    m_writer->writeCode(EB_INDENT);
    m_writer->writeWord16(static_cast<unsigned>(level));
}

void CHTMLParser::breakLine() {
    if (onlyMarkOnLine()) return;
    if (m_joinLine) {
        // The body goes on on the line of the heading before it.
        m_joinLine = false;
        return;
    }
    if (m_writer->column() != 0) m_writer->writeCode(EB_NEWLINE);
}

void CHTMLParser::blockEvent() {
    // The gaps of a row's cells wait for text on their line: a block, which
    // begins a line of its own, in a cell too, leaves them unwritten, as a
    // browser shows no gap at a line's start or end.
    m_cellGaps = 0;
    if (onlyMarkOnLine()) return;
    if (!m_joinLine && m_writer->column() != 0) m_writer->writeCode(EB_NEWLINE);
    m_cellStart = m_writer->column();
}

void CHTMLParser::joinNextLine() {
    if (!m_full || !m_o.single || m_o.newlineAfterHeading) return;
    m_writer->writeText(" ", 1, 1, 0);
    m_joinLine = true;
}
