// Anchors, links and record numbers of CEBBook: registered by the markup
// readers while the body text is written, resolved after the last source by
// patching each link's six-byte BCD placeholder. Where a link goes is the
// resolver's (builder/navigation/CLinkResolver.h).
#include <algorithm>
#include <cstdio>
#include <string>

#include "builder/CEBBook.h"
#include "builder/index/CIndexWriter.h"
#include "foundation/logtext.h"

namespace {

// Lines of the build log naming links without an exact anchor; the rest are
// only counted.
const int kMaxLinkReports = 20;

// Length of a name cut to kMaxNameLen bytes without splitting a character
// or a reference.
int cutName(const char* name, int len) {
    // A missing or empty name gives 0, which addAnchor rejects and addLink stores as an empty
    // target.
    if (name == nullptr || len <= 0) return 0;
    return CIndexWriter::headingCut(name, len, CEBBook::kMaxNameLen);
}

// Fills a link's six-byte placeholder: value / kBlockSize as four BCD bytes, then value %
// kBlockSize as two. For example, value = 3 * kBlockSize + 10 writes 3, then 10. The stream is
// left just past the placeholder.
void writePosition(CBlockStream* body, const BLOCK_POS& site, uint64_t value) {
    body->seek(site);
    body->writeBcd(value / kBlockSize, 4);
    body->writeBcd(value % kBlockSize, 2);
}

}  // namespace

int CEBBook::compareAnchors(int sourceA, const char* a, int lenA, int sourceB, const char* b, int lenB) {
    return CLinkResolver::compareAnchors(sourceA, a, lenA, sourceB, b, lenB);
}

// Returns 1 when the anchor is stored. It returns 0 for an empty name, a null position, or a cut
// name already in m_anchorNames. That set holds names only, so the first registration of a name
// wins across all sources.
int CEBBook::addAnchor(const char* name, int length, const BLOCK_POS* pos, int source) {
    const int n = cutName(name, length);
    if (n == 0 || pos == nullptr) return 0;
    if (!m_anchorNames.insert(std::string(name, static_cast<size_t>(n))).second) return 0;
    ANCHOR_ENTRY a{};
    a.name = addStringT(name, static_cast<size_t>(n));
    a.nameLen = static_cast<uint8_t>(n);
    a.position = *pos;
    a.source = source;
    m_anchors.push_back(a);
    m_anchorCount = static_cast<int>(m_anchors.size());
    return 1;
}

// Sources reach the resolver lazily. Each call appends only the entries of m_sources added since
// the last call, so source numbers match in both lists. Type 7 sources are registered as pages.
const CLinkResolver& CEBBook::linkResolver() const {
    for (size_t i = m_linkResolver.sourceCount(); i < m_sources.size(); ++i)
        m_linkResolver.addSource(m_sources[i].path, m_sources[i].type == 7);
    return m_linkResolver;
}

// A link the resolver flags for logging is kept with its shown href, and resolveLinks reports it.
bool CEBBook::linkLeavesBook(const char* target, int length, int source) {
    bool leaves = false, logged = false;
    linkResolver().linkPage(target, length, source, &leaves, &logged);
    if (logged) m_outsideLinks.push_back({source, CLinkResolver::shownHref(target, length)});
    return leaves;
}

// For anchor links, the href is split into page and fragment, and the fragment is also
// percent-decoded into Shift_JIS through ucsToSjis. Other kinds keep the whole target as the
// anchor name, with page -1.
void CEBBook::addLink(const char* target, int length, const BLOCK_POS* site, int source, int kind) {
    if (site == nullptr || target == nullptr || length < 0) return;
    CLinkResolver::Split split{target, length, std::string(), source, -1};
    if (kind == LINK_ANCHOR) {
        split = linkResolver().split(target, length, source,
                                     [this](char* out, int outSize, const uint32_t* units, int count) {
                                         return ucsToSjis(out, outSize, units, count, 0);
                                     });
    }
    // Names are cut to kMaxNameLen as anchors are, so they can match stored anchor names.
    const int n = cutName(split.anchor, split.anchorLen);
    const int d = cutName(split.decoded.data(), static_cast<int>(split.decoded.size()));
    const std::string shown = CLinkResolver::shownHref(target, length);
    LINK_ENTRY e{};
    // An empty target is stored as "", not null, because findAnchor and recordNumber read it.
    // Decoded stays null when absent, which land checks for.
    e.target = n > 0 ? addStringT(split.anchor, static_cast<size_t>(n)) : "";
    e.targetLen = static_cast<uint8_t>(n);
    e.decoded = d > 0 ? addStringT(split.decoded.data(), static_cast<size_t>(d)) : nullptr;
    e.decodedLen = static_cast<uint8_t>(d);
    e.href = addStringT(shown.data(), shown.size());
    e.hrefLen = static_cast<uint16_t>(shown.size());
    e.site = *site;
    // source is where the link points (-1 once it leaves the book); from is the source the link is
    // written in.
    e.source = split.source;
    e.from = source;
    e.kind = kind;
    e.page = split.page;
    m_links.push_back(e);
    m_linkCount = static_cast<int>(m_links.size());
}

void CEBBook::resolveLinks(CBlockStream* body) {
    // findAnchor binary-searches, so the anchors must be sorted before any link is landed.
    CLinkResolver::sortAnchors(&m_anchors);
    const CLinkResolver& resolver = linkResolver();
    int reported = 0;
    int unreported = 0;
    // A line names the page by its path as given and the href as written.
    auto report = [&](int from, const std::string& href, const char* what) {
        // After kMaxLinkReports lines, further problems are only counted and summed in one closing
        // line.
        if (reported >= kMaxLinkReports) {
            ++unreported;
            return;
        }
        ++reported;
        // A source number outside m_sources is logged with an empty page name.
        const char* page = from >= 0 && static_cast<size_t>(from) < m_sources.size() ? m_sources[from].path : "";
        std::string line = "Link \"" + logName(href) + "\" in " + logName(page) + ": " + what + "\n";
        message(line.c_str());
    };
    // Links to pages outside the book have no reference to patch.
    for (const auto& outside : m_outsideLinks) report(outside.first, outside.second, "page not in the book");

    for (const LINK_ENTRY& link : m_links) {
        checkAbort();
        bool patched = false;
        // The record number indexes m_recordNumbers, whose value indexes m_entries. For "12", the
        // entry is m_recordNumbers[12]; text without a leading number names record 0.
        if (link.kind == LINK_RECORD) {
            const long long n = CLinkResolver::recordNumber(link.target, link.targetLen);
            if (n >= 0 && static_cast<unsigned long long>(n) < m_recordNumbers.size()) {
                // A record that no entry followed has no position.
                const uint32_t entry = m_recordNumbers[static_cast<size_t>(n)];
                if (entry < m_entries.size()) {
                    writePosition(body, link.site, m_entries[entry].bodyPos);
                    patched = true;
                }
            }
            if (!patched) report(link.from, std::string(link.href, link.hrefLen), "no such record");
        } else if (link.kind == LINK_ANCHOR) {
            const CLinkResolver::Landing landing = resolver.land(link, m_anchors, m_sourceStarts.size());
            // A link can be reported and still patched. An anchor missing from another page lands
            // at that page's top.
            if (landing.problem != nullptr) report(link.from, std::string(link.href, link.hrefLen), landing.problem);
            if (landing.page >= 0) {
                writePosition(body, link.site, positionValue(m_sourceStarts[landing.page]));
                patched = true;
            } else if (landing.anchor != nullptr) {
                writePosition(body, link.site, positionValue(landing.anchor->position));
                patched = true;
            }
        }
        // Fallback: an unresolved link points to the start of the source it is written in, when
        // that source's start is known.
        if (!patched && link.from >= 0 && static_cast<size_t>(link.from) < m_sourceStarts.size())
            writePosition(body, link.site, positionValue(m_sourceStarts[link.from]));
    }
    if (unreported > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "... and %d more links without a target\n", unreported);
        message(line);
    }
}
