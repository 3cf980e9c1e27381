// The rules of decorations (B, STRONG, I, EM, SUP, SUB, NOBR, RT, SPAN) for
// both readers of CHTMLParser.
//
// B and STRONG are bold, I italic, EM bold in a dictionary and italic in
// page mode (full zero: the copyright page), all in an EPWING book only;
// SUP and SUB are superscript and subscript, NOBR keeps its text on one
// line, RT (a ruby reading) is a subscript with the ruby option. An end
// closes one open of its kind (the ends of B, STRONG, I and EM any of the
// four, or a header cell's bold of ElementTables.cpp, as they share one
// count), an end with none open writes nothing, and what the text leaves
// open is closed at its end (closeAll). A dictionary's SPAN with "xtype"
// holds its context until its end (or a BLOCKQUOTE's end).
// Markup (types 0 and 1, parse) and pages (type 7, the events of
// CSAXParser) follow these rules alike.
#include <string>

#include "builder/sources/CHTMLParser.h"
#include "builder/sources/MarkupContext.h"
#include "foundation/book/escapecodes.h"

using namespace markup;

bool CHTMLParser::decorationTag(const TAG_ITEM& tag) {
    // SUP, SUB and NOBR: a code at the start and one at the end, counted.
    struct Counted {
        int start, end;
        unsigned begin, close;
        int* open;
    };
    const Counted counted[] = {
        {TAG_SUP, TAG_SUP_END, EB_BEGIN_SUPERSCRIPT, EB_END_SUPERSCRIPT, &m_sup},
        {TAG_SUB, TAG_SUB_END, EB_BEGIN_SUBSCRIPT, EB_END_SUBSCRIPT, &m_sub},
        {TAG_NOBR, TAG_NOBR_END, EB_BEGIN_NO_BREAK, EB_END_NO_BREAK, &m_nobr},
    };
    for (const Counted& c : counted) {
        if (tag.code == c.start) {
            m_writer->writeCode(c.begin);
            ++*c.open;
            return true;
        }
        if (tag.code == c.end) {
            endOpen(c.open, c.close);
            return true;
        }
    }
    std::string v;
    switch (tag.code) {
        case TAG_B:
        case TAG_STRONG:
        case TAG_I:
        case TAG_EM:
            if (m_o.epwing) {
                int kind = EB_DECORATION_BOLD;
                if (tag.code == TAG_I || (tag.code == TAG_EM && !m_full)) kind = EB_DECORATION_ITALIC;
                m_writer->writeCode(EB_BEGIN_DECORATION);
                m_writer->writeWord16(static_cast<unsigned>(kind));
                ++m_decoration;
            }
            return true;
        case TAG_B_END:
        case TAG_STRONG_END:
        case TAG_I_END:
        case TAG_EM_END:
            if (m_o.epwing) endOpen(&m_decoration, EB_END_DECORATION);
            return true;
        case TAG_RT:
            m_tok->push(CTX_RT);
            if (m_o.ruby) {
                m_writer->writeCode(EB_BEGIN_SUBSCRIPT);
                ++m_rt;
            }
            return true;
        case TAG_RT_END:
            if (popIf(CTX_RT, "<RT></RT> Miss Match!!") && m_o.ruby) endOpen(&m_rt, EB_END_SUBSCRIPT);
            return true;
        case TAG_SPAN:
            if (m_full && attribute(tag, "xtype", &v)) m_tok->push(CTX_SPAN);
            return true;
        case TAG_SPAN_END:
            if (m_full && m_tok->top() == CTX_SPAN) m_tok->pop();
            return true;
        default:
            return false;
    }
}

void CHTMLParser::endOpen(int* open, unsigned code) {
    if (*open <= 0) return;
    m_writer->writeCode(code);
    --*open;
}
