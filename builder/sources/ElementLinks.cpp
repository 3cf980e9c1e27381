// The rules of links (A, EA, REF) for both readers of CHTMLParser.
//
// A (href) links by anchor name, EA (refid, else href) by record number
// (the n-th DT of the book, from 0), REF (idref) by anchor name; an A's
// "name" and any element's "id" are anchors. A target with a scheme leads
// out of the book and a link inside a link is none: their text is plain
// text. A target naming a media file begins a media reference. Until the
// book resolves it, a reference points at the start of its source.
// Markup (types 0 and 1, parse): the reference begins at the link's start;
// with linkChar a REF is preceded by its mark (writeLinkMark).
// Pages (type 7, the events of CSAXParser): the reference begins with the
// link's first text (beginPendingLinks), so that the layout before it (a
// cell's gap, a blank) is no part of it; a link that shows no text is an
// empty reference.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "builder/CEBBook.h"
#include "builder/sources/CHTMLParser.h"
#include "builder/sources/MarkupContext.h"
#include "foundation/book/escapecodes.h"
#include "foundation/codes/jclib.h"

using namespace markup;

bool CHTMLParser::linkTag(const TAG_ITEM& tag) {
    switch (tag.code) {
        case TAG_A:
        case TAG_EA:
        case TAG_REF:
            beginLink(tag);
            return true;
        case TAG_A_END:
        case TAG_EA_END:
        case TAG_REF_END:
            endLink();
            return true;
        default:
            return false;
    }
}

void CHTMLParser::beginLink(const TAG_ITEM& tag) {
    m_tok->push(CTX_LINK);
    LinkState link{false, false, false, LINK_ANCHOR, std::string()};
    std::string v;
    if (attribute(tag, "name", &v) && !v.empty()) {
        BLOCK_POS pos;
        m_writer->tell(&pos);
        m_book->addAnchor(v.data(), static_cast<int>(v.size()), &pos, m_sourceNumber);
    }
    registerIds(m_book, &tag, m_writer, m_sourceNumber);
    bool have = false;
    if (tag.code == TAG_REF) {
        writeLinkMark();
        have = attribute(tag, "idref", &link.target);
    } else if (tag.code == TAG_EA) {
        link.kind = LINK_RECORD;
        have = attribute(tag, "refid", &link.target) || attribute(tag, "href", &link.target);
    } else {
        have = attribute(tag, "href", &link.target);
    }
    // A link inside a link, an empty target, or one that leads out of the
    // book writes its text only.
    const bool nested =
        std::any_of(m_links.begin(), m_links.end(), [](const LinkState& l) { return l.reference || l.media; });
    if (have && !link.target.empty() && !nested && !isExternalTarget(link.target)) {
        if (isMediaName(link.target)) {
            std::string path = mediaPath(link.target);
            link.media = m_book->beginMediaRef(path.data(), static_cast<int>(path.size()), 0, m_writer) != 0;
        } else if (link.kind == LINK_RECORD ||
                   !m_book->linkLeavesBook(link.target.data(), static_cast<int>(link.target.size()), m_sourceNumber)) {
            // A page's reference begins with the link's first text, so that
            // the layout before it (a cell's gap, a blank) is no part of it.
            link.reference = true;
            link.pending = m_balanced;
            if (!link.pending) m_writer->writeCode(EB_BEGIN_REFERENCE);
        }
    }
    m_links.push_back(link);
}

void CHTMLParser::writeLinkMark() {
    if (!m_full || m_o.linkChar == 0) return;
    // 1: the arrow; 2: the JIS X 0208 character that arrowCode names in
    // four hexadecimal digits (row, cell), the arrow when it names none.
    unsigned sjis = 0x81A8;
    if (m_o.linkChar == 2 && m_opt != nullptr && m_opt->arrowCode != nullptr) {
        const char* code = m_opt->arrowCode;
        char* end = nullptr;
        const unsigned long jis = std::strtoul(code, &end, 16);
        if (std::strlen(code) == 4 && end == code + 4 && jclib::isJisCode(static_cast<unsigned>(jis)))
            sjis = jclib::jisToSjis(static_cast<unsigned>(jis));
    }
    const char mark[2] = {static_cast<char>(sjis >> 8), static_cast<char>(sjis & 0xFF)};
    m_writer->writeText(mark, 2, 1, 0);
}

void CHTMLParser::endLink() {
    if (!popIf(CTX_LINK, "<A></A> Miss Match!!")) return;
    if (m_links.empty()) return;
    LinkState link = m_links.back();
    m_links.pop_back();
    finishLink(link);
}

void CHTMLParser::beginPendingLinks() {
    for (LinkState& link : m_links) {
        if (!link.pending) continue;
        link.pending = false;
        m_writer->writeCode(EB_BEGIN_REFERENCE);
    }
}

void CHTMLParser::finishLink(const LinkState& link) {
    if (link.media) m_book->endMediaRef(m_writer);
    if (!link.reference) return;
    // A link that showed no text is still a reference, an empty one.
    if (link.pending) m_writer->writeCode(EB_BEGIN_REFERENCE);
    m_writer->writeCode(EB_END_REFERENCE);
    BLOCK_POS site;
    m_writer->tell(&site);
    // Until the link is resolved it points at the start of this source.
    m_writer->writeBcd(m_sourceStart.block, 4);
    m_writer->writeBcd(m_sourceStart.offset, 2);
    m_book->addLink(link.target.data(), static_cast<int>(link.target.size()), &site, m_sourceNumber, link.kind);
}

