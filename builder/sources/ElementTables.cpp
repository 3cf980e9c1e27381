// The rules of tables (TABLE, TR, TH, TD) for both readers of CHTMLParser.
//
// A row is one line, its cells a tab apart, or blanks up to a column's
// width where a cell gives one ("width", in pixels of eight to a
// character, or in percent of the table's width, itself in percent of
// tableWidth); a header cell is bold in an EPWING book.
// Markup (types 0 and 1, parse): the gap after a cell is written when the
// next cell starts. A cell left open ("<TD>a<TD>b") is closed by the next
// cell, the next row or the table's end, as in HTML.
// Pages (type 7, the events of CSAXParser): the gap waits for text on the
// row's line (writeCellGaps), so that empty cells write no blanks and a
// block in a cell, which starts a line of its own, drops it.
#include <algorithm>
#include <cstring>

#include "builder/sources/CHTMLParser.h"
#include "builder/sources/MarkupContext.h"
#include "foundation/book/escapecodes.h"

using namespace markup;

bool CHTMLParser::tableTag(const TAG_ITEM& tag) {
    std::string v;
    const int base = m_base + m_level;
    switch (tag.code) {
        case TAG_TABLE:
            breakLine();
            m_tok->push(CTX_TABLE);
            indent(blockIndent(base));
            registerIds(m_book, &tag, m_writer, m_sourceNumber);
            m_tableWidth = m_o.pageWidth;
            if (attribute(tag, "width", &v)) {
                int w = numberOf(v);
                m_tableWidth = (!v.empty() && v.back() == '%') ? w * m_o.pageWidth / 100 : w;
                m_tableWidth = std::max(0, std::min(m_tableWidth, 8 * 255));
            }
            std::memset(m_colWidth, 0, sizeof m_colWidth);
            m_col = 0;
            if (!m_balanced) m_openCells.push_back(0);
            return true;
        case TAG_TABLE_END:
            closeOpenCell();
            if (!m_openCells.empty()) m_openCells.pop_back();
            popIf(CTX_TABLE, "<TABLE></TABLE> Miss Match!!");
            breakLine();
            return true;
        case TAG_TR:
            closeOpenCell();
            breakLine();
            m_col = 0;
            m_cellGaps = 0;
            return true;
        case TAG_TH:
        case TAG_TD:
            closeOpenCell();
            tableCell(tag, tag.code == TAG_TH);
            if (!m_openCells.empty()) m_openCells.back() = tag.code;
            return true;
        case TAG_TH_END:
        case TAG_TD_END:
            endCell(tag.code == TAG_TH_END);
            return true;
        default:
            return false;
    }
}

void CHTMLParser::endCell(bool header) {
    // The bold of a header cell ends with it.
    if (header && m_o.epwing) endOpen(&m_decoration, EB_END_DECORATION);
    ++m_col;
    if (!m_openCells.empty()) m_openCells.back() = 0;
}

void CHTMLParser::closeOpenCell() {
    if (!m_openCells.empty() && m_openCells.back() != 0) endCell(m_openCells.back() == TAG_TH);
}

// The gap after the cell of column col (from 0) that began at m_cellStart:
// a tab when the column has no width, else blanks up to its width (one at
// least).
void CHTMLParser::writeCellGap(int col) {
    // A table opened inside a cell starts its columns again while the outer
    // row's separators still wait: col may then fall below 0.
    const int w = m_colWidth[std::max(0, std::min(col, 63))];
    const int target = m_cellStart + w;
    if (w == 0)
        m_writer->writeText("\t", 1, 1, 1);
    else if (m_writer->column() >= target)
        m_writer->writeText(" ", 1, 1, 0);
    else
        while (m_writer->column() < target) m_writer->writeText(" ", 1, 1, 0);
}

void CHTMLParser::writeCellGaps() {
    for (; m_cellGaps > 0; --m_cellGaps) {
        writeCellGap(m_col - m_cellGaps);
        m_cellStart = m_writer->column();
    }
}

void CHTMLParser::tableCell(const TAG_ITEM& tag, bool header) {
    if (m_balanced) {
        // The separator waits for text after it: a row of empty cells, or
        // the empty cells that end one, write no line of blanks.
        if (m_col > 0) ++m_cellGaps;
    } else if (m_col > 0) {
        writeCellGap(m_col - 1);
    }
    if (!m_balanced || m_cellGaps == 0) m_cellStart = m_writer->column();
    std::string v;
    if (attribute(tag, "width", &v) && m_col < 64) {
        int n = numberOf(v);
        int chars = (!v.empty() && v.back() == '%') ? n * m_tableWidth / 100 / 8 : n / 8;
        m_colWidth[m_col] = std::max(0, std::min(chars, 255));
    }
    if (header && m_o.epwing) {
        m_writer->writeCode(EB_BEGIN_DECORATION);
        m_writer->writeWord16(EB_DECORATION_BOLD);
        ++m_decoration;
    }
}
