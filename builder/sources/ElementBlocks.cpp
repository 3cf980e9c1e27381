// The rules of blocks (BODY, FRONT, BACK, P, MEANING, EXAMPLE,
// MEANING_HEAD, DIV, PRE, BLOCKQUOTE, DIC_ITEM, INDENT, X4081, NO) for both
// readers of CHTMLParser.
//
// A paragraph (P and the dictionary's MEANING, EXAMPLE, MEANING_HEAD) and
// PRE start a line of their own, indented one step in from the blocks they
// are in; PRE keeps its lines. A BLOCKQUOTE is indented one step more than
// the text around it, which goes back to its indent after the quote's end.
// A DIC_ITEM, and a DIV in a dictionary, indent what they hold one step
// more; in page mode (full zero: the copyright page) a DIV starts a line
// instead.
// INDENT sets the indent of the line (its "val" plus one, within 1 to 60).
// NO and X4081 hold their context and write nothing.
// Markup (types 0 and 1, parse): the blocks of a dictionary are lines only
// where these rules break them (a DIV breaks none).
// Pages (type 7, the events of CSAXParser): every block also starts and
// ends a line by a blockEvent, and a paragraph or PRE inside a list has the
// indent of the list's items (blockIndent).
#include <string>

#include "builder/sources/CHTMLParser.h"
#include "builder/sources/MarkupContext.h"

using namespace markup;

bool CHTMLParser::blockTag(const TAG_ITEM& tag) {
    std::string v;
    const int base = m_base + m_level;
    switch (tag.code) {
        case TAG_BODY:
        case TAG_FRONT:
        case TAG_BACK:
            breakLine();
            return true;
        case TAG_P:
        case TAG_MEANING:
        case TAG_EXAMPLE:
        case TAG_MEANING_HEAD:
            breakLine();
            m_tok->push(CTX_PARAGRAPH);
            indent(blockIndent(base));
            registerIds(m_book, &tag, m_writer, m_sourceNumber);
            return true;
        case TAG_P_END:
        case TAG_MEANING_END:
        case TAG_EXAMPLE_END:
        case TAG_MEANING_HEAD_END:
            popIf(CTX_PARAGRAPH, "<P></P> Miss Match!!");
            return true;
        case TAG_DIV:
            if (m_full) {
                if (m_level < kMaxIndent) ++m_level;
            } else {
                breakLine();
                m_tok->push(CTX_DIV);
                registerIds(m_book, &tag, m_writer, m_sourceNumber);
            }
            return true;
        case TAG_DIV_END:
            if (m_full) {
                if (m_level > 0) --m_level;
            } else {
                popIf(CTX_DIV, "<DIV></DIV> Miss Match!!");
            }
            return true;
        case TAG_PRE:
            breakLine();
            m_tok->push(CTX_PRE);
            indent(blockIndent(base));
            return true;
        case TAG_PRE_END:
            popIf(CTX_PRE, "<PRE></PRE> Miss Match!!");
            breakLine();
            return true;
        case TAG_BLOCKQUOTE:
            breakLine();
            m_tok->push(CTX_PARAGRAPH);
            indent(base + 2);
            ++m_base;
            return true;
        case TAG_BLOCKQUOTE_END:
            if (m_tok->top() == CTX_PARAGRAPH || m_tok->top() == CTX_SPAN) {
                m_tok->pop();
                breakLine();
                if (m_base > 0) --m_base;
                indent(m_base + m_level + 1);
            } else {
                error("<P></P> Miss Match!!");
            }
            return true;
        case TAG_DIC_ITEM:
            if (m_level < kMaxIndent) ++m_level;
            return true;
        case TAG_DIC_ITEM_END:
            if (m_level > 0) --m_level;
            return true;
        case TAG_INDENT:
            if (attribute(tag, "val", &v)) indent(numberOf(v) + 1);
            return true;
        case TAG_NO:
        case TAG_X4081:
            // Contexts of their text only.
            m_tok->push(tag.code == TAG_NO ? CTX_NO : CTX_X4081);
            return true;
        case TAG_NO_END:
            popIf(CTX_NO, "<NO></NO> Miss Match!!");
            return true;
        case TAG_X4081_END:
            popIf(CTX_X4081, "<X4081></X4081> Miss Match!!");
            return true;
        default:
            return false;
    }
}
