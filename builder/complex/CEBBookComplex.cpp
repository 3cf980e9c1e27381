// CEBBook: complex (multi-field) search: the definition, the entries kept in
// the temp file while the sources are read, and the multi-search and
// search-title areas (build step 14).
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "builder/CEBBook.h"
#include "builder/complex/CComplexDef.h"
#include "builder/complex/CComplexTemp.h"
#include "builder/complex/CComplexWriter.h"
#include "builder/gaiji/CGaiji.h"
#include "builder/index/CIndexWriter.h"
#include "foundation/book/CBookFile.h"

// Replaces any definitions loaded before with those CComplexDef read from path. When the list is
// empty, writeComplexIndexes writes no search areas, and writeComplexTitles finds no title and
// writes nothing.
void CEBBook::loadComplexDef(const char* path) {
    CComplexDef def;
    def.load(path);
    m_complexDefs = def.definitions();
}

void CEBBook::addComplexEntry(const char* name, int nameLen, const char* key, int keyLen, const char* heading,
                              int headingLen, const BLOCK_POS& pos) {
    // An entry is dropped silently when no temp file is open or its name or key is empty. Only a
    // failed write throws.
    if (!m_complexTemp || !m_complexTemp->isOpen() || nameLen <= 0 || keyLen <= 0) return;
    if (!m_complexTemp->add(name, nameLen, key, keyLen, heading, headingLen, pos.block, pos.offset))
        throw std::runtime_error(complexTempFailure("can't write temp file(cplx)"));
    // Mirrors the temp file's count of lines written. writeComplexIndexes prints this number, not
    // the count LoadComplexTemp keeps after dropping empty keys.
    m_complexCount = m_complexTemp->count();
}

// Rebuilds m_complexEntries from the temp file in written order and returns how many were kept.
// Keys and headings are copied with addStringT, so they last only until writeComplexIndexes calls
// restoreStringT.
int CEBBook::LoadComplexTemp() {
    m_complexEntries.clear();
    m_complexNames.clear();
    if (!m_complexTemp) return 0;
    std::unordered_map<std::string, uint32_t> names;
    char key[kMaxKeyLen + 2];
    bool ok = m_complexTemp->load([&](const CComplexTemp::Entry& e) {
        // Checks for an abort once every 4096 kept entries, starting before the first.
        if ((m_complexEntries.size() & 0xFFF) == 0) checkAbort();
        // Chosen words, not running text: blanks and symbols stay, as the
        // multi search takes a typed word as it is.
        int kl = normalizeKey(key, e.key, e.keyLen, 0, kMaxKeyLen);
        // A key that normalizes to nothing (for example, only characters the normalizer drops)
        // leaves no entry.
        if (kl <= 0) return;
        std::string name(e.name, static_cast<size_t>(e.nameLen));
        // Names are interned in first-seen order: the names "A", "B", "A" give the indexes 0, 1,
        // 0. Each entry stores only the index.
        auto found = names.find(name);
        if (found == names.end()) {
            found = names.emplace(name, static_cast<uint32_t>(m_complexNames.size())).first;
            m_complexNames.push_back(name);
        }
        COMPLEX_ENTRY c;
        c.name = found->second;
        c.key = addStringT(key, static_cast<size_t>(kl));
        c.keyLen = static_cast<uint8_t>(kl);
        c.heading = addStringT(e.heading, static_cast<size_t>(e.headingLen));
        // Fits in uint8_t because the temp file keeps at most kMaxText (255) bytes of heading.
        c.headingLen = static_cast<uint8_t>(e.headingLen);
        // Computed in 64 bits so that large block numbers do not wrap. For example, block 3 with
        // offset 100 gives 3 * 2048 + 100 = 6244.
        c.bodyPos = static_cast<uint64_t>(e.block) * 2048 + e.offset;
        m_complexEntries.push_back(c);
    });
    // load returns false for a line that is not a well-formed entry.
    if (!ok) throw std::runtime_error("complex temp file damaged(LoadComplexTemp)\r\n");
    return static_cast<int>(m_complexEntries.size());
}

namespace {

// Candidate words in the form of the keys: readers send a picked candidate
// as it stands, without folding it as they fold a typed word, so it must
// equal the key. Groups keep their labels: they only lead to a sub-list.
template <class Normalize>
void toKeyForm(std::vector<COMPLEX_CANDIDATE>* list, Normalize normalize) {
    // Groups are recursed into and keep their own label. A leaf whose label normalizes to nothing
    // keeps its original label.
    for (COMPLEX_CANDIDATE& c : *list) {
        if (!c.children.empty()) {
            toKeyForm(&c.children, normalize);
            continue;
        }
        std::string key = normalize(c.label);
        if (!key.empty()) c.label = key;
    }
}

}  // namespace

void CEBBook::writeComplexIndexes() {
    if (m_opt->idx[IDX_COMPLEX] && !m_complexDefs.empty()) {
        message("Complex Index...");
        // Marks the string table before LoadComplexTemp adds keys and headings, so that
        // restoreStringT at the end releases them all.
        const size_t mark = stringTUsed();
        LoadComplexTemp();
        GAIJI_CODE_STATE* gaiji = m_gaiji ? m_gaiji->getGaijiMap() : nullptr;
        CIndexWriter index;
        index.setCancelCheck([] { CEBBook::checkAbort(); });
        CComplexWriter writer(&index);
        const CIndexWriter::Layout layout = m_opt->typeCplxKwd ? CIndexWriter::kPlain : CIndexWriter::kComplexGrouped;
        // The book's complex keyword index (build step 13), when written.
        CComplexWriter::Block bookIndex;
        // The 0xA1 entry is the complex keyword index from step 13. It is used only when it has a
        // start block and a stream.
        if (INDEX_TABLE_ITEM* a1 = m_bookFile->findEntry(0xA1)) {
            if (a1->start > 0 && a1->stream != nullptr) {
                bookIndex.start = a1->start;
                bookIndex.count = a1->stream->blockCount();
            }
        }
        // Returns an empty string when normalizeKey yields no bytes, which toKeyForm treats as
        // "keep the label".
        auto normalize = [this](const std::string& word) {
            char key[kMaxKeyLen + 2];
            int n = normalizeKey(key, word.data(), static_cast<int>(word.size()), 0, kMaxKeyLen);
            return std::string(key, static_cast<size_t>(n > 0 ? n : 0));
        };
        // Taken by value, so the candidate rewriting stays local to this loop. m_complexDefs keeps
        // its labels for writeComplexTitles.
        for (COMPLEX_DEF def : m_complexDefs) {
            checkAbort();
            for (COMPLEX_FIELD& f : def.fields) toKeyForm(&f.candidates, normalize);
            // The entries of each field: those whose KEY name the field takes.
            std::vector<std::vector<INDEX_ITEM>> items(def.fields.size());
            for (size_t f = 0; f < def.fields.size(); ++f) {
                // A field that takes the book's keyword index gets no items of its own; its
                // items[f] stays empty.
                if (def.fields[f].bookIndex && bookIndex.count > 0) continue;
                // One flag per interned name, so a field listing several names takes the entries
                // of each of them.
                std::vector<char> takes(m_complexNames.size(), 0);
                for (const std::string& n : def.fields[f].names)
                    for (size_t k = 0; k < m_complexNames.size(); ++k)
                        if (m_complexNames[k] == n) takes[k] = 1;
                for (size_t i = 0; i < m_complexEntries.size(); ++i) {
                    const COMPLEX_ENTRY& e = m_complexEntries[i];
                    if (!takes[e.name]) continue;
                    INDEX_ITEM it;
                    std::memset(&it, 0, sizeof it);
                    it.key = e.key;
                    it.keyLen = e.keyLen;
                    it.heading = e.heading;
                    it.headingLen = e.headingLen;
                    it.bodyPos = e.bodyPos;
                    // Records the entry's position in the temp file.
                    it.order = static_cast<uint32_t>(i);
                    items[f].push_back(it);
                }
                CIndexWriter::sortItems(items[f].data(), items[f].size());
                if (layout == CIndexWriter::kComplexGrouped) CIndexWriter::markGroups(items[f].data(), items[f].size());
            }
            // Each definition gets its own 0xFF area, starting at the next free block.
            CBlockStream* area = new CBlockStream(m_nextBlock, 1);
            addArea(0xFF, area, true);
            area->setGaijiMap(gaiji);
            writer.writeSearch(area, def, &items, bookIndex, layout, m_opt->omitHeader, m_opt->titleLen);
            endArea(area);
        }
        restoreStringT(mark);
        char line[32];
        std::snprintf(line, sizeof line, "(%d)\r\n", m_complexCount);
        message(line);
    }
    // Runs even when the complex index option is off or no definition exists.
    writeComplexTitles();
}

// Writes one 0x16 area holding all definitions, but only when at least one of them has a title.
void CEBBook::writeComplexTitles() {
    bool named = false;
    for (const COMPLEX_DEF& d : m_complexDefs) named = named || !d.title.empty();
    if (!named) return;
    CBlockStream* area = new CBlockStream(m_nextBlock, 1);
    addArea(0x16, area, false);
    CComplexWriter::writeTitles(area, m_complexDefs);
    endArea(area);
}
