// The rules of definitions (DL, DT, DD, DFN) for both readers of
// CHTMLParser.
//
// A DT is an entry: the record that EA links count (addIdEntry) and, with
// DTTagIndex in a dictionary, a heading of its own (search key and menu
// item); else a DL indents its DDs one step more. A DD goes on on the DT's
// line or a new one as endBlock decides. With dfnStyle a DFN shows its
// "title" before its text.
// Markup (types 0 and 1, parse): DT and DD are often left open; a DT closes
// the DD before it, a DD the DT or DD before it.
// Pages (type 7, the events of CSAXParser): every end comes as an event, so
// DT and DD close nothing of what is around them and a DL nests in a DD.
#include "builder/CEBBook.h"
#include "builder/sources/CHTMLParser.h"
#include "builder/sources/MarkupContext.h"

using namespace markup;

bool CHTMLParser::definitionTag(const TAG_ITEM& tag) {
    std::string v;
    const int base = m_base + m_level;
    switch (tag.code) {
        case TAG_DL:
            m_tok->push(CTX_DD);
            if (!m_o.dtHeadings) ++m_base;
            return true;
        case TAG_DL_END:
            if (m_tok->top() == CTX_DD) m_tok->pop();
            if (!m_o.dtHeadings && m_base > 0) --m_base;
            breakLine();
            return true;
        case TAG_DT:
            // Markup leaves DD open before the next DT; events close it.
            if (!m_balanced && m_tok->top() == CTX_DD) m_tok->pop();
            breakLine();
            m_tok->push(CTX_DT);
            m_book->addIdEntry();
            if (m_o.dtHeadings && m_full) {
                beginHeading(tag, m_sectionLevel + 1, true);
            } else {
                m_writer->tell(&m_entryPos);
                m_haveEntry = true;
                registerIds(m_book, &tag, m_writer, m_sourceNumber);
            }
            return true;
        case TAG_DT_END:
            if (popIf(CTX_DT, "<DT></DT> Miss Match!!") && m_o.dtHeadings && m_full) endHeading(true);
            return true;
        case TAG_DD: {
            // Markup leaves DT or DD open before a DD; events close them.
            const int top = m_balanced ? CTX_BOTTOM : m_tok->top();
            if (top == CTX_DT) {
                m_tok->pop();
                if (m_o.dtHeadings && m_full) endHeading(true);
            } else if (top == CTX_DD) {
                m_tok->pop();
            }
            endBlock(TAG_DT_END, m_writer, m_full);
            m_tok->push(CTX_DD);
            indent(base + 1);
            return true;
        }
        case TAG_DD_END:
            popIf(CTX_DD, "<DD></DD> Miss Match!!");
            return true;
        case TAG_DFN:
            if (m_o.dfnTitle && attribute(tag, "title", &v) && !v.empty())
                handleText(v.data(), static_cast<int>(v.size()));
            m_tok->push(CTX_DFN);
            return true;
        case TAG_DFN_END:
            popIf(CTX_DFN, "<DFN> Miss Match!!");
            return true;
        default:
            return false;
    }
}
