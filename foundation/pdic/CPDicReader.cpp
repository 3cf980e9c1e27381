/*
 * Reads a PDIC dictionary file. open accepts only a regular file with a 256-byte header that
 * CPDicData::parseHeader accepts and an index area of at most 256 MiB, which is read into memory.
 * Entries are decoded from Shift_JIS or BOCU-1 into zero-terminated UTF-32 buffers. seekIndex,
 * nextEntry and readEntry move one shared walker, the one in the reader's state. search and
 * fullTextSearch scan with a walker of their own and leave hits plus a pool of UTF-8 headwords in
 * the results, which readEntry can later resolve. Every call but the results accessors needs a
 * successful open, and close or another open drops the state and the results.
 */
#include "foundation/pdic/CPDicReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/FileHandle.h"
#include "foundation/codes/jclib.h"
#include "foundation/pdic/CBocu1.h"
#include "foundation/pdic/CPDicData.h"
#include "foundation/pdic/CPDicIndex.h"

namespace {

// Largest index area read into memory.
const uint64_t kMaxIndexBytes = 256u << 20;

// Counts characters up to the terminating zero; the caller's string must have one.
size_t wideLen(const uint32_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Simple case folding of the letters that normalised keys hold in lower case.
uint32_t foldCase(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if (c <= 0xDE && c != 0xD7) return c + 32;                  // Latin-1
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
    // U+0400–U+040F have their lower case 80 further on: U+0401 gives U+0451, while U+0410 takes
    // the +32 of the line above.
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;  // full-width Latin
    return c;
}

// Up to the first U+0000; each character on its own (a surrogate, even one
// of a pair, or a value above U+10FFFF gives U+FFFD).
std::string toUtf8(const std::vector<uint32_t>& s) {
    std::string out;
    for (uint32_t c : s) {
        if (!c) break;
        jclib::appendUtf8(&out, jclib::replaceInvalid(c));
    }
    return out;
}

// Decodes n stored bytes of Shift_JIS text (stopping at a NUL) like the
// BOCU-1 decoder: at most cap - 1 characters and a terminator.
size_t decodeSjis(const uint8_t* s, size_t n, uint32_t* out, size_t cap, bool* cut, bool* bad) {
    *cut = false;
    *bad = false;
    // One place is kept for the terminator; with cap 0 nothing at all is written.
    const size_t room = cap > 0 ? cap - 1 : 0;
    size_t w = 0;
    size_t i = 0;
    while (i < n && s[i]) {
        const unsigned b = s[i];
        uint32_t c;
        // A pair is taken only when its trail byte lies within n; a lead byte at the very end
        // falls to the single-byte path below.
        if (jclib::isSjisLead(b) && i + 1 < n && jclib::isSjisTrail(s[i + 1])) {
            c = sjisToUnicode((b << 8) | s[i + 1]);
            i += 2;
        } else {
            // Single bytes that map are ASCII and 0xA1–0xDF. Any other lone byte gives 0, which
            // becomes U+FFFD below. ASCII is then kept as its own value whatever the table gives.
            c = (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) ? sjisToUnicode(b) : 0;
            if (b < 0x80) c = b;
            i += 1;
        }
        if (c == 0) {
            c = 0xFFFD;
            *bad = true;
        }
        // The test comes before the write, so cut is set only when a character is left over. With
        // cap 3 and "abc", out is "ab" plus the terminator, 2 is returned and cut is set.
        if (w >= room) {
            *cut = true;
            break;
        }
        out[w++] = c;
    }
    if (cap > 0) out[w] = 0;
    return w;
}

}  // namespace

// The state of an open dictionary, created whole by open and dropped by close. walk holds the
// addresses of header and of the FILE in file, and the state sits behind a unique_ptr, so those
// addresses stay fixed. walk is declared last, so it is destroyed before file closes.
struct CPDicReaderState {
    PDIC_HEADER_INFO header;
    FilePtr file;
    CPDicIndex index;
    std::unique_ptr<CPDicData> walk;  // the position of seekIndex/nextEntry

    // Decodes stored text into out (capacity cap); adds status bits.
    size_t decode(const uint8_t* s, size_t n, uint32_t* out, int cap, int* status) const {
        // A null source is an absent field, such as a missing example, and gives an empty string.
        // The status bits are ORed in, so one status variable gathers the results of several
        // fields.
        if (!out || cap < 1) return 0;
        bool cut = false, bad = false;
        size_t r;
        if (!s) {
            out[0] = 0;
            return 0;
        }
        if (header.sjis)
            r = decodeSjis(s, n, out, static_cast<size_t>(cap), &cut, &bad);
        else
            r = CBocu1::decode(s, n, out, static_cast<size_t>(cap), &cut, &bad);
        if (cut) *status |= PDIC_STATUS_CUT;
        if (bad) *status |= PDIC_STATUS_BAD_TEXT;
        return r;
    }

    // Whole text decoded into v (one character per byte at most); v's
    // storage is reused, so a loop over entries allocates only to grow it.
    void decodeInto(const uint8_t* s, size_t n, std::vector<uint32_t>* v) const {
        // n + 1 leaves room for every character plus the terminator. The shrink to the returned
        // count drops the terminator, so v holds only characters, and this call's status bits are
        // discarded.
        v->resize(n + 1);
        int st = 0;
        v->resize(decode(s, n, v->data(), static_cast<int>(v->size()), &st));
    }
    std::vector<uint32_t> decodeAll(const uint8_t* s, size_t n) const {
        std::vector<uint32_t> v;
        decodeInto(s, n, &v);
        return v;
    }

    // The query in the dictionary's stored form; false when it cannot be
    // stored (a character Shift_JIS lacks).
    bool encode(const std::vector<uint32_t>& q, std::vector<uint8_t>* out) const {
        // out is cleared first, so one buffer can be reused. BOCU-1 can store any query; Shift_JIS
        // fails at the first character unicodeCharToSjis rejects.
        out->clear();
        if (!header.sjis) {
            CBocu1::encode(q.data(), q.size(), out);
            return true;
        }
        for (uint32_t c : q) {
            unsigned char b[2];
            const int n = unicodeCharToSjis(c, b);
            if (n < 0) return false;
            out->insert(out->end(), b, b + n);
        }
        return true;
    }

    // An entry whose stored text ends inside a BOCU-1 sequence: lost
    // bytes, so the entry is treated as corrupt rather than guessed at.
    bool corrupt(const PDIC_RAW_ENTRY& e) const {
        // Only BOCU-1 can end inside a sequence, so a Shift_JIS entry is never judged corrupt
        // here.
        if (header.sjis) return false;
        return CBocu1::truncated(e.word, e.wordLen) || CBocu1::truncated(e.meaning, e.meaningLen) ||
               (e.example && CBocu1::truncated(e.example, e.exampleLen)) ||
               (e.pron && CBocu1::truncated(e.pron, e.pronLen));
    }

    // Stored headword -> its key (before the first TAB, major 6 and above).
    size_t keyLength(const uint8_t* w, size_t n) const {
        // Before major 6 the whole headword is the key. From major 6 on, stored bytes "run", TAB,
        // "verb" give a key length of 3.
        if (header.major < 6) return n;
        const void* t = std::memchr(w, 0x09, n);
        return t ? static_cast<size_t>(static_cast<const uint8_t*>(t) - w) : n;
    }
};

// Lives as long as the reader, even while it is closed. Each hit's wordOffset points into text at
// that hit's headword in UTF-8, followed by a NUL.
struct CPDicReaderResults {
    std::vector<PDIC_HIT> hits;
    std::vector<char> text;
};

namespace {

// Ordered by index number and then cursor, which is file order. search relies on this to merge and
// deduplicate its two passes.
struct Found {
    PDIC_HIT hit;
    std::string word;
    bool operator<(const Found& o) const {
        return hit.indexNo != o.hit.indexNo ? hit.indexNo < o.hit.indexNo : hit.cursor < o.hit.cursor;
    }
    bool operator==(const Found& o) const { return hit.indexNo == o.hit.indexNo && hit.cursor == o.hit.cursor; }
};

}  // namespace

// clearResults brings back this same reservation after it frees memory.
CPDicReader::CPDicReader() : m_results(new CPDicReaderResults) {
    m_results->hits.reserve(1024);
}

CPDicReader::~CPDicReader() = default;

bool CPDicReader::isOpen() const {
    return m_state != nullptr;
}

int CPDicReader::open(const char* path) {
    // Closing first means a failed open leaves the reader closed and with no results. The new
    // state reaches m_state only at the end, and every earlier return destroys it, which closes
    // the file.
    close();
    if (!path) return -1;
    std::unique_ptr<CPDicReaderState> s(new CPDicReaderState);
    // Only a regular file (a FIFO is refused at once, without waiting).
    s->file = openRegularFile(path);
    if (!s->file) return -1;
    FILE* f = s->file.get();
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return -1;
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    uint8_t head[256];
    // A file shorter than the header is refused before any read.
    if (fileSize < sizeof head || std::fread(head, 1, sizeof head, f) != sizeof head) return -1;
    if (CPDicData::parseHeader(head, sizeof head, fileSize, &s->header) != 0) return -1;
    const PDIC_HEADER_INFO& h = s->header;
    // The size is checked before the area is allocated.
    if (h.indexSize > kMaxIndexBytes) return -1;
    std::vector<uint8_t> area(static_cast<size_t>(h.indexSize));
    if (!area.empty()) {
        if (fseeko(f, static_cast<off_t>(h.indexOffset), SEEK_SET) != 0) return -1;
        if (std::fread(area.data(), 1, area.size(), f) != area.size()) return -1;
    }
    if (s->index.parse(h, area.data(), area.size()) != 0) return -1;
    // The sequential walker starts with no block loaded; nextEntry loads index entry 0 on its
    // first call.
    s->walk.reset(new CPDicData(&s->header, f));
    m_state = std::move(s);
    return 0;
}

int CPDicReader::reopen(const char* path) {
    return open(path);
}

void CPDicReader::close() {
    m_state.reset();
    clearResults();
    m_status = 0;
}

int CPDicReader::majorVersion() const {
    return m_state ? m_state->header.major : 0;
}
int CPDicReader::currentIndex() const {
    // Negative until a block has been loaded by seekIndex or nextEntry.
    return m_state ? m_state->walk->indexNo() : -1;
}
int CPDicReader::dataCursor() const {
    return m_state ? m_state->walk->cursor() : -1;
}
int CPDicReader::currentBlock() const {
    return m_state ? static_cast<int>(m_state->walk->block()) : -1;
}
int CPDicReader::indexCount() const {
    return m_state ? m_state->index.count() : 0;
}
uint32_t CPDicReader::wordCount() const {
    return m_state ? m_state->header.nword : 0;
}
int CPDicReader::lastEntryStatus() const {
    return m_status;
}

int CPDicReader::seekIndex(int n) {
    // Loads the physical block that index entry n names. nextEntry then continues from its first
    // entry.
    if (!m_state || n < 0 || n >= m_state->index.count()) return -1;
    return m_state->walk->load(n, m_state->index.phys(n));
}

namespace {

// Applies the entry-reading options to a decoded field in place.
void finishField(uint32_t* s, size_t n, int flag, const uint16_t* table) {
    // table replaces characters below 256 whose table slot is nonzero; a zero slot keeps the
    // character. Dropping the CR of each CR LF pair turns "a\r\nb" (n 4) into "a\nb" and writes
    // the terminator at 3. w never exceeds n, so that write stays within the buffer that decode
    // terminated.
    if (!s) return;
    if (table) {
        for (size_t i = 0; i < n; ++i)
            if (s[i] < 256 && table[s[i]] != 0) s[i] = table[s[i]];
    }
    if (flag & PDIC_ENTRY_CRLF_TO_LF) {
        size_t w = 0;
        for (size_t i = 0; i < n; ++i) {
            if (s[i] == 0x0D && i + 1 < n && s[i + 1] == 0x0A) continue;
            s[w++] = s[i];
        }
        s[w] = 0;
    }
}

}  // namespace

int CPDicReader::nextEntry(uint32_t* word, int wordCap, uint32_t* meaning, int meaningCap, uint32_t* example,
                           int exampleCap, uint32_t* pron, int pronCap, int* level, const uint16_t* pronTable,
                           int flag) {
    m_status = 0;
    if (!m_state) return -1;
    CPDicReaderState& s = *m_state;
    CPDicData& w = *s.walk;
    // No block loaded yet. An empty index is reported as the end (1).
    if (w.indexNo() < 0) {
        if (s.index.count() == 0) return 1;
        if (seekIndex(0) != 0) return -1;
    }
    PDIC_RAW_ENTRY e;
    bool skipped = false;
    // next gives 0 for an entry, a negative value on failure and a positive one at the end of the
    // block. At the end of a block the next index entry's block is loaded, and 1 is returned after
    // the last.
    for (;;) {
        const int r = w.next(&e);
        if (r < 0) return -1;
        if (r == 0) {
            if (!s.corrupt(e)) break;
            skipped = true;  // pass it over; the block's layout is still sound
            continue;
        }
        const int n = w.indexNo() + 1;
        if (n >= s.index.count()) return 1;
        if (w.load(n, s.index.phys(n)) != 0) return -1;
    }
    int st = 0;
    // The headword gets no options. The CRLF option applies to meaning, example and pronunciation,
    // and the table applies to the pronunciation only.
    s.decode(e.word, e.wordLen, word, wordCap, &st);
    size_t n = s.decode(e.meaning, e.meaningLen, meaning, meaningCap, &st);
    finishField(meaningCap > 0 ? meaning : nullptr, n, flag, nullptr);
    n = s.decode(e.example, e.exampleLen, example, exampleCap, &st);
    finishField(exampleCap > 0 ? example : nullptr, n, flag, nullptr);
    n = s.decode(e.pron, e.pronLen, pron, pronCap, &st);
    finishField(pronCap > 0 ? pron : nullptr, n, flag, pronTable);
    // The level is the low four bits of the entry's attribute.
    if (level) *level = e.attr & 0x0F;
    if (skipped) st |= PDIC_STATUS_SKIPPED;
    m_status = st;
    return 0;
}

int CPDicReader::readEntry(const PDIC_HIT* hit, const char* pool, uint32_t* word, int wordCap, uint32_t* meaning,
                           int meaningCap, uint32_t* example, int exampleCap, uint32_t* pron, int pronCap, int* level,
                           const uint16_t* pronTable) {
    m_status = 0;
    if (!m_state || !hit) return -1;
    CPDicReaderState& s = *m_state;
    if (hit->indexNo < 0 || hit->indexNo >= s.index.count()) return -1;
    // The block recorded in the hit must still be the one the index names. Otherwise the hit does
    // not belong to this dictionary as it is now, and -1 is returned.
    if (s.index.phys(hit->indexNo) != hit->block) return -1;
    CPDicData& w = *s.walk;
    if (w.load(hit->indexNo, hit->block) != 0) return -1;
    PDIC_RAW_ENTRY e;
    for (;;) {
        if (w.next(&e) != 0) return -1;
        if (e.cursor == hit->cursor) break;
        // Cursors increase through a block, so passing the hit's cursor means it names no entry.
        if (e.cursor > hit->cursor) return -1;
    }
    if (s.corrupt(e)) return -1;
    // With the pool, the decoded headword must equal the text stored at the hit's offset, so a hit
    // that names some other entry fails.
    if (pool) {
        const std::string utf8 = toUtf8(s.decodeAll(e.word, e.wordLen));
        if (std::strcmp(pool + hit->wordOffset, utf8.c_str()) != 0) return -1;
    }
    int st = 0;
    size_t n;
    s.decode(e.word, e.wordLen, word, wordCap, &st);
    s.decode(e.meaning, e.meaningLen, meaning, meaningCap, &st);
    s.decode(e.example, e.exampleLen, example, exampleCap, &st);
    n = s.decode(e.pron, e.pronLen, pron, pronCap, &st);
    // Only the pronunciation table applies here. No CRLF option is available, so flag is 0.
    finishField(pronCap > 0 ? pron : nullptr, n, 0, pronTable);
    if (level) *level = e.attr & 0x0F;
    m_status = st;
    return 0;
}

int CPDicReader::results(const PDIC_HIT** hits, int* count) const {
    const int n = static_cast<int>(m_results->hits.size());
    // No hits gives a null pointer, a count of 0 and -1.
    if (hits) *hits = n ? m_results->hits.data() : nullptr;
    if (count) *count = n;
    return n ? 0 : -1;
}

const char* CPDicReader::hitTextBuffer() const {
    return m_results->text.empty() ? nullptr : m_results->text.data();
}

int CPDicReader::hitTextSize() const {
    return static_cast<int>(m_results->text.size());
}

void CPDicReader::clearResults() {
    m_results->hits.clear();
    // shrink_to_fit frees the memory of a large earlier result. The reserve then restores the
    // usual 1024.
    m_results->hits.shrink_to_fit();
    m_results->hits.reserve(1024);
    m_results->text.clear();
    m_results->text.shrink_to_fit();
}

namespace {

// Headword scan for one stored query q: every entry whose key matches, in
// file order, at most limit of them (0: all). Starts at the last block whose
// first headword lies below q; the headwords beginning with q follow each
// other in sort order, so the scan ends at the first one above q that does
// not begin with it.
void collect(const CPDicReaderState& s, CPDicData& w, const std::vector<uint8_t>& q, bool prefix, size_t limit,
             std::vector<Found>* out) {
    const CPDicIndex& index = s.index;
    const int start = index.lastBelow(q.data(), q.size());
    PDIC_RAW_ENTRY e;
    for (int i = start; i < index.count(); ++i) {
        // The block is named by index entry i, so the scan keeps index order.
        if (w.load(i, index.phys(i)) != 0) continue;  // damaged block: go on with the next
        while (w.next(&e) == 0) {
            // The prefix test compares the stored bytes of headword and query directly.
            const bool beginsWith = e.wordLen >= q.size() && std::memcmp(e.word, q.data(), q.size()) == 0;
            if (!beginsWith) {
                // Headwords that sort below q are passed over. The first one above q that does not
                // begin with it ends the whole scan.
                if (CPDicIndex::compareKeys(e.word, e.wordLen, q.data(), q.size()) > 0) return;
                continue;
            }
            const size_t k = s.keyLength(e.word, e.wordLen);
            // With q "run" and a prefix search, the headword "running" (key 7) matches. Only
            // "run", or from major 6 on "run", TAB, "verb" (key 3), matches an exact search.
            if (k < q.size() || (!prefix && k != q.size())) continue;
            if (s.corrupt(e)) continue;
            Found f;
            f.hit.indexNo = i;
            f.hit.cursor = e.cursor;
            f.hit.block = index.phys(i);
            f.hit.wordOffset = 0;
            f.word = toUtf8(s.decodeAll(e.word, e.wordLen));
            out->push_back(std::move(f));
            if (limit && out->size() >= limit) return;
        }
    }
}

// Substring test on decoded text, optionally folding case.
bool contains(const std::vector<uint32_t>& text, const std::vector<uint32_t>& q, bool fold) {
    // Only the text side is folded, so a folding caller must fold q beforehand. An empty query
    // never matches.
    if (q.empty() || text.size() < q.size()) return false;
    if (!fold) return std::search(text.begin(), text.end(), q.begin(), q.end()) != text.end();
    return std::search(text.begin(), text.end(), q.begin(), q.end(),
                       [](uint32_t a, uint32_t b) { return foldCase(a) == b; }) != text.end();
}

}  // namespace

namespace {

void storeResults(CPDicReaderResults* r, std::vector<Found>* found) {
    for (Found& f : *found) {
        // The offset is taken before the word is appended. "run" and then "ran" get offsets 0 and
        // 4 in an 8-byte pool. toUtf8 stops at U+0000, so no word holds a NUL of its own.
        f.hit.wordOffset = r->text.size();
        r->hits.push_back(f.hit);
        r->text.insert(r->text.end(), f.word.begin(), f.word.end());
        r->text.push_back('\0');
    }
}

}  // namespace

int CPDicReader::search(const uint32_t* word, int mode, int maxHits, uint32_t* more) {
    clearResults();
    if (more) *more = 0;
    if (!m_state || !word || !word[0]) return 0;
    const bool prefix = (mode & PDIC_SEARCH_PREFIX) != 0;
    // Any mode other than exact or one with the prefix bit finds nothing.
    if (!prefix && mode != PDIC_SEARCH_EXACT) return 0;
    const CPDicReaderState& s = *m_state;
    std::vector<uint32_t> q(word, word + wideLen(word));
    std::vector<uint32_t> lower(q);
    for (uint32_t& c : lower) c = foldCase(c);
    // The limit is one more than maxHits, so that an extra hit shows that more exist. maxHits of 0
    // or less means no limit.
    const size_t limit = maxHits > 0 ? static_cast<size_t>(maxHits) + 1 : 0;
    // A walker of its own, so the position of nextEntry is not moved.
    CPDicData w(&s.header, s.file.get());
    std::vector<Found> found;
    std::vector<uint8_t> stored;
    if (s.encode(q, &stored)) collect(s, w, stored, prefix, limit, &found);
    // A second pass runs with the case-folded query when folding changes it. An entry found by
    // both passes is kept once, and the merged hits are put back in file order.
    if (lower != q && s.encode(lower, &stored)) {
        collect(s, w, stored, prefix, limit, &found);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
    }
    if (maxHits > 0 && found.size() > static_cast<size_t>(maxHits)) {
        found.resize(static_cast<size_t>(maxHits));
        if (more) *more = 1;
    }
    storeResults(m_results.get(), &found);
    return static_cast<int>(m_results->hits.size());
}

int CPDicReader::fullTextSearch(const uint32_t* query, int maxHits, uint32_t* more, const std::atomic<uint16_t>* cancel,
                                PDIC_PROGRESS progress, void* data, int flag) {
    clearResults();
    if (more) *more = 0;
    // An empty or null query gives no hits and leaves the results empty.
    if (!m_state || !query || !query[0]) return 0;
    const CPDicReaderState& s = *m_state;
    const bool fold = (flag & PDIC_FULLTEXT_FOLD_CASE) != 0;
    std::vector<uint32_t> q(query, query + wideLen(query));
    if (fold)
        for (uint32_t& c : q) c = foldCase(c);
    CPDicData w(&s.header, s.file.get());
    std::vector<Found> found;
    PDIC_RAW_ENTRY e;
    const int total = s.index.count();
    bool stop = false;
    // Decoded fields, their storage kept from entry to entry.
    std::vector<uint32_t> hw, field;
    // Every block is scanned in index order. A match can be in the headword, the meaning or the
    // example, never in the pronunciation.
    for (int i = 0; i < total && !stop; ++i) {
        if (w.load(i, s.index.phys(i)) == 0) {
            while (!stop && w.next(&e) == 0) {
                bool match = false;
                if (!s.corrupt(e)) {
                    s.decodeInto(e.word, e.wordLen, &hw);
                    match = contains(hw, q, fold);
                    if (!match) {
                        s.decodeInto(e.meaning, e.meaningLen, &field);
                        match = contains(field, q, fold);
                    }
                    if (!match) {
                        // A missing example decodes as empty and so cannot match.
                        s.decodeInto(e.example, e.example ? e.exampleLen : 0, &field);
                        match = contains(field, q, fold);
                    }
                }
                if (match) {
                    // A match beyond maxHits is not stored; it only sets more and ends the search.
                    if (maxHits > 0 && found.size() >= static_cast<size_t>(maxHits)) {
                        if (more) *more = 1;  // a further hit exists
                        stop = true;
                        break;
                    }
                    Found f;
                    f.hit.indexNo = i;
                    f.hit.cursor = e.cursor;
                    f.hit.block = s.index.phys(i);
                    f.hit.wordOffset = 0;
                    // hw still holds this entry's headword even when the match came from the
                    // meaning or the example.
                    f.word = toUtf8(hw);
                    found.push_back(std::move(f));
                }
                // Cancellation is checked after each entry and again after each block, and it sets
                // more, because the scan ended early.
                if (cancel && *cancel) {
                    if (more) *more = 1;
                    stop = true;
                }
            }
        }
        // Called once for each index entry, including one whose block failed to load, with the
        // hits so far, the total and the number of entries done.
        if (progress) progress(data, static_cast<int>(found.size()), total, i + 1);
        if (!stop && cancel && *cancel) {
            if (more) *more = 1;
            stop = true;
        }
    }
    storeResults(m_results.get(), &found);
    return static_cast<int>(m_results->hits.size());
}

int CPDicReader::title(uint32_t* out, int cap) const {
    if (!out || cap < 1) return 0;
    out[0] = 0;
    if (!m_state) return 0;
    int st = 0;
    const uint8_t* t = m_state->header.title;
    // Decoding stops at the title field's first NUL. Returns the number of characters written, not
    // counting the terminator.
    return static_cast<int>(m_state->decode(t, sizeof m_state->header.title, out, cap, &st));
}

int CPDicReader::dumpHeader(char* buf, int size, int crlf) const {
    if (!buf || size < 1) return -1;
    buf[0] = 0;
    if (!m_state) return -1;
    const PDIC_HEADER_INFO& h = m_state->header;
    const char* eol = crlf ? "\r\n" : "\n";
    // A line is written only while it ends more than 255 bytes before the buffer's end. With size
    // 1024, text may reach offset 768. A line that does not fit is skipped, and a shorter one
    // after it may still be written.
    const int limit = size - 255;  // lines stop this far before the end
    int used = 0;
    auto line = [&](const std::string& text) {
        const std::string l = text + eol;
        if (limit <= 0 || used + static_cast<int>(l.size()) >= limit) return;
        std::memcpy(buf + used, l.data(), l.size());
        used += static_cast<int>(l.size());
        buf[used] = 0;
    };
    char tmp[160];
    line("PDIC dictionary");
    std::snprintf(tmp, sizeof tmp, "Version: 0x%04X (major %d)", h.version, h.major);
    line(tmp);
    line(std::string("Text encoding: ") + (h.sjis ? "Shift_JIS" : "BOCU-1"));
    std::vector<uint32_t> t = m_state->decodeAll(h.title, sizeof h.title);
    // The title line appears only when the decoded title is not empty.
    if (!t.empty()) line("Title: " + toUtf8(t));
    std::snprintf(tmp, sizeof tmp, "Words: %u", h.nword);
    line(tmp);
    // Shows the count of the parsed index beside the header's own figure.
    std::snprintf(tmp, sizeof tmp, "Index entries: %d (header: %u)", m_state->index.count(), h.nindex2);
    line(tmp);
    std::snprintf(tmp, sizeof tmp, "Data blocks: %u", h.nblock2);
    line(tmp);
    std::snprintf(tmp, sizeof tmp, "Block size: %u", h.blockSize);
    line(tmp);
    std::snprintf(tmp, sizeof tmp, "Header size: %u", h.headerSize);
    line(tmp);
    std::snprintf(tmp, sizeof tmp, "Extended header: %u", h.extheader);
    line(tmp);
    std::snprintf(tmp, sizeof tmp, "Index blocks: %u (%d-bit block numbers)", h.indexBlock, h.indexBlkbit ? 32 : 16);
    line(tmp);
    std::snprintf(tmp, sizeof tmp, "Dictionary type: 0x%02X", h.dictype);
    line(tmp);
    std::snprintf(tmp, sizeof tmp, "Order: %u", h.dicorder);
    line(tmp);
    std::snprintf(tmp, sizeof tmp, "OS: 0x%02X", h.os);
    line(tmp);
    std::snprintf(tmp, sizeof tmp, "Maximum headword: %u", h.lword);
    line(tmp);
    return used;
}

int CPDicReader::probe(const char* path, char* title, size_t titleSize) {
    if (title && titleSize) title[0] = 0;
    CPDicReader r;
    if (r.open(path) != 0) return -1;
    if (title && titleSize) {
        // At most 40 characters of the title are taken, plus a terminator.
        uint32_t t[41];
        const int n = r.title(t, 41);
        std::string u = toUtf8(std::vector<uint32_t>(t, t + n));
        // Cut at a character boundary.
        size_t len = std::min(u.size(), titleSize - 1);
        while (len > 0 && len < u.size() && (static_cast<unsigned char>(u[len]) & 0xC0) == 0x80) --len;
        std::memcpy(title, u.data(), len);
        title[len] = 0;
    }
    r.close();
    return 0;
}
