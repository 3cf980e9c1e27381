// The rules of lists (UL, OL, LI) for both readers of CHTMLParser.
//
// Markup (types 0 and 1, parse): an item's number is followed by nothing,
// its mark stays at the start of the item's text; a list that a file leaves
// open is closed by the next matching end only.
// Pages (type 7, the events of CSAXParser): every end comes as an event, an
// ordered item's number is followed by a space, a reversed list counts down
// (from its number of items, setListItems, unless it names its start); an
// item that starts with a block keeps its mark on its first line of text,
// an empty item or one that opens with a nested list keeps its mark on a
// line of its own (endLoneMark).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builder/sources/CHTMLParser.h"
#include "builder/sources/MarkupContext.h"
#include "foundation/book/escapecodes.h"

using namespace markup;

bool CHTMLParser::onlyMarkOnLine() {
    if (!m_markPending) return false;
    BLOCK_POS now;
    m_writer->tell(&now);
    if (now.block == m_markEnd.block && now.offset == m_markEnd.offset) return true;
    m_markPending = false;
    return false;
}

void CHTMLParser::endLoneMark() {
    if (!m_balanced || !onlyMarkOnLine()) return;
    m_markPending = false;
    m_writer->writeCode(EB_NEWLINE);
}

bool CHTMLParser::listTag(const TAG_ITEM& tag) {
    std::string v;
    const int base = m_base + m_level;
    switch (tag.code) {
        case TAG_UL:
        case TAG_OL: {
            endLoneMark();
            breakLine();
            const bool ordered = tag.code == TAG_OL;
            m_tok->push(ordered ? CTX_OL : CTX_UL);
            if (m_listDepth >= (ordered ? kMaxListDepth - 1 : kMaxListDepth))
                error("List nesting too deep");
            else
                ++m_listDepth;
            m_inOrderedList[m_listDepth] = ordered;
            // A reversed list counts down, from its number of items unless
            // it names its start.
            const bool reversed = ordered && m_balanced && attribute(tag, "reversed", &v);
            m_olStep[m_listDepth] = reversed ? -1 : 1;
            m_olNumber[m_listDepth] = reversed ? m_listItems : 1;
            if (ordered && attribute(tag, "start", &v) && isInteger(v)) m_olNumber[m_listDepth] = numberOf(v);
            m_listItems = 0;
            indent(base + m_listDepth + 1);
            return true;
        }
        case TAG_UL_END:
        case TAG_OL_END:
            if (popIf(tag.code == TAG_OL_END ? CTX_OL : CTX_UL,
                      tag.code == TAG_OL_END ? "<OL></OL> Miss Match!!" : "<UL></UL> Miss Match!!")) {
                if (m_listDepth > 0) --m_listDepth;
                breakLine();
                indent(base + m_listDepth + 1);
            }
            return true;
        case TAG_LI: {
            endLoneMark();
            breakLine();
            const int top = m_tok->top();
            if (top != CTX_OL && top != CTX_UL) {
                error("<UL></UL><OL></OL> Miss Match!!");
            } else if (top == CTX_OL) {
                writeCellGaps();
                // An item's value sets its number, and the next count on from it.
                if (attribute(tag, "value", &v) && isInteger(v)) m_olNumber[m_listDepth] = numberOf(v);
                char num[16];
                std::snprintf(num, sizeof num, m_balanced ? "%d. " : "%d.", m_olNumber[m_listDepth]);
                if (std::abs(m_olNumber[m_listDepth]) < 1000000) m_olNumber[m_listDepth] += m_olStep[m_listDepth];
                m_writer->writeText(num, static_cast<int>(std::strlen(num)), 1, 0);
            } else {
                writeCellGaps();
                m_writer->writeText("\x81\x45", 2, 1, 0);
            }
            if (m_balanced && (top == CTX_OL || top == CTX_UL)) {
                m_markPending = true;
                m_writer->tell(&m_markEnd);
            }
            registerIds(m_book, &tag, m_writer, m_sourceNumber);
            return true;
        }
        case TAG_LI_END:
            endLoneMark();
            return true;
        default:
            return false;
    }
}
