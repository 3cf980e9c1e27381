/*
 * Reads a StarDict dictionary made of a ".ifo" text header, a ".idx" word index mapped into
 * memory, and a ".dict" or dictzip ".dict.dz" article file. open runs three steps in order:
 * openIfo parses the header and works out the sibling paths, loadIdx maps the index and fills a
 * table of pointers to its entries, and openDict detects plain or dictzip articles. The pointer
 * table comes from a ".lfi" offset cache when that cache is current; otherwise the index is walked
 * and the cache is rewritten. Lookups binary-search the case-folded word order, and findFirst sets
 * m_current for findNext. search and searchText collect hits in a growing array, and articles are
 * split into typed fields and rendered as bounded HTML.
 */
#include "dictformats/stardict/CStarDictReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/CBoundedText.h"
#include "foundation/FileHandle.h"
#include "foundation/byteorder.h"
#include "foundation/codes/jclib.h"
#include "foundation/pathutil.h"

namespace {

// Each openIfo call takes the next value, even when that call then fails. addResult copies the
// value into every hit as the hit's first field.
std::atomic<uint32_t> g_nextInstance{0};

// Bytes of an entry besides its word: the NUL, article offset and size.
constexpr size_t kEntryTail = 9;
// Longest ".ifo" line looked at; the rest of a longer line is skipped.
constexpr size_t kIfoLineMax = 4096;

// ASCII-only case folding over unsigned bytes: the order of the ".idx".
inline unsigned fold(char c) {
    // The byte is widened through unsigned char, so bytes of 0x80 and above compare above all
    // ASCII letters; for example, UTF-8 lead bytes sort after 'z'. Only A to Z are folded.
    unsigned u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? u + 32 : u;
}

// Returns the folded difference at the first unequal byte, and zero only when both strings end
// together. For example, key "cat" against word "Cats" matches through "cat"; then the key's NUL
// (0) meets 's' (115), giving -115, so the key sorts before the word.
int compareWordExact(const char* key, const char* word) {
    for (;; ++key, ++word) {
        unsigned a = fold(*key), b = fold(*word);
        if (a != b) return static_cast<int>(a) - static_cast<int>(b);
        if (a == 0) return 0;
    }
}

// Returns zero as soon as the key runs out, so any word that starts with the key matches; "ca"
// against "Cat" gives 0. If the word ends first, its NUL is smaller than the key byte, and the
// positive result places the key after the word.
int compareWordPrefix(const char* key, const char* word) {
    for (;; ++key, ++word) {
        unsigned a = fold(*key);
        if (a == 0) return 0;
        unsigned b = fold(*word);
        if (a != b) return static_cast<int>(a) - static_cast<int>(b);
    }
}

// Copies at most max bytes of value (n bytes) into out, never ending inside
// a UTF-8 sequence.
void copyValue(char* out, size_t max, const char* value, size_t n) {
    // out must hold max + 1 bytes, because the NUL goes after the copied bytes; callers pass
    // sizeof minus one.
    n = utf8PrefixLength(value, n, max);
    std::memcpy(out, value, n);
    out[n] = '\0';
}

// A decimal u32; 0 for anything else.
uint32_t parseCount(const std::string& value) {
    // More than ten digits cannot fit a u32. Ten digits can still overflow, and the check after
    // the loop catches that, so "4294967296" gives 0. Because 0 also means "missing",
    // "wordcount=0" is treated the same as no wordcount line.
    if (value.empty() || value.size() > 10) return 0;
    uint64_t v = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
}

// Reads one line without its line end; false at the end of the file. A line
// longer than kIfoLineMax keeps only its start.
bool readLine(FILE* f, std::string* line) {
    line->clear();
    int c;
    bool any = false;
    // Bytes past kIfoLineMax are still read up to the newline, so the next call starts at the next
    // line. A last line without a newline still returns true; only a read that gets no byte at all
    // returns false.
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line->size() < kIfoLineMax) line->push_back(static_cast<char>(c));
    }
    while (!line->empty() && line->back() == '\r') line->pop_back();
    return any;
}

// A descriptor closed on every way out.
struct Descriptor {
    // Takes ownership of d. A negative d, from a failed open, is kept but never closed.
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// Compares modification times to the nanosecond. Equal times do not count as older, so a cache
// stamped in the same instant as its index is accepted.
bool olderThan(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec < b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec < b.st_mtim.tv_nsec;
}

// The suffix is compared with ASCII folding, so "PIC.JPG" matches ".jpg".
bool endsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (fold(s[s.size() - n + i]) != fold(suffix[i])) return false;
    return true;
}

// A name for an HTML attribute value.
std::string attribute(const char* p, size_t n) {
    // Escapes the four characters " & < >. Every other byte, including a single quote, passes
    // unchanged, since the result is placed between double quotes.
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        switch (p[i]) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += p[i];
        }
    }
    return out;
}

// An image, or a link to a sound (a note sign), for a resource name.
std::string mediaTag(bool image, const char* name, size_t n) {
    // Anything that is not an image becomes a link whose visible text is the note character.
    if (image) return "<img src=\"" + attribute(name, n) + "\"/>";
    return "<a href=\"" + attribute(name, n) + "\"/>&#x266A;</a>";
}

// A name without one of the four image extensions becomes a sound link, and so does a name with no
// extension at all.
std::string imageOrSound(const char* name, size_t n) {
    std::string s(name, n);
    return mediaTag(endsWithNoCase(s, ".jpg") || endsWithNoCase(s, ".jpeg") || endsWithNoCase(s, ".png") ||
                        endsWithNoCase(s, ".bmp"),
                    name, n);
}

// The check is bounded by end, so a literal longer than the remaining bytes never reads past end.
bool startsWith(const char* p, const char* end, const char* literal) {
    size_t n = std::strlen(literal);
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, literal, n) == 0;
}

// Text with LF as "<br/>" and the HTML specials as entities.
// The renderers below stop at the first piece that does not fit: nothing is
// appended after it.
bool put(CBoundedText& out, const char* s, size_t n) {
    // Checking stopped() first keeps a later, shorter piece from landing after an earlier piece
    // that did not fit.
    return !out.stopped() && out.append(s, n);
}
bool put(CBoundedText& out, const char* s) {
    return put(out, s, std::strlen(s));
}

// Each run between special bytes goes out in one put. For example, "a<b\nc" gives "a", "&lt;",
// "b", "<br/>", "c".
void renderPlain(CBoundedText& out, const char* p, const char* end) {
    while (p < end && !out.stopped()) {
        const char* run = p;
        while (p < end && *p != '\n' && *p != '&' && *p != '<' && *p != '>') ++p;
        if (p > run) put(out, run, static_cast<size_t>(p - run));
        if (p == end) break;
        put(out, *p == '\n' ? "<br/>" : *p == '&' ? "&amp;" : *p == '<' ? "&lt;" : "&gt;");
        ++p;
    }
}

// The text after "<rref>" up to the next '<' is a resource name. For example,
// "a<rref>x.png</rref>b" gives "a", an img tag for x.png, then "b". Any other tag passes through
// unchanged, because a run starts at its '<'.
void renderReferences(CBoundedText& out, const char* p, const char* end) {
    while (p < end && !out.stopped()) {
        if (startsWith(p, end, "<rref>")) {
            const char* name = p + 6;
            const char* stop = name;
            while (stop < end && *stop != '<') ++stop;
            // If no '<' follows, the name runs to end.
            put(out, imageOrSound(name, static_cast<size_t>(stop - name)).c_str());
            p = stop;
            continue;
        }
        if (startsWith(p, end, "</rref>")) {
            p += 7;
            continue;
        }
        const char* run = p++;
        while (p < end && *p != '<') ++p;
        put(out, run, static_cast<size_t>(p - run));
    }
}

// open collects the closing tags of the elements left open, innermost last.
void renderWordNet(CBoundedText& out, const char* p, const char* end, std::vector<const char*>* open) {
    // Maps each WordNet tag to its HTML. The entries marked group reset the word count, so the
    // first word after a wordgroup boundary gets no leading comma.
    static const struct {
        const char* tag;
        const char* html;
        bool group;
    } kTags[] = {
        {"<type>", "<i>", false},        {"</type>", "</i>", false},     {"<gloss>", "<div>", false},
        {"</gloss>", "</div>\n", false}, {"<wordgroup>", "<div>", true}, {"</wordgroup>", "</div>\n", true},
        {"</word>", "</span>", false},
    };
    // When the HTML written is one of these openers, its closer is pushed. Any other mapped tag is
    // a closer and pops the newest entry, whatever kind that entry is.
    static const struct {
        const char* html;
        const char* closer;
    } kOpeners[] = {{"<i>", "</i>"}, {"<div>", "</div>\n"}};
    // Counts the words in the current group. For example, "<word>a</word><word>b</word>" gives "
    // <span…>a</span>, <span…>b</span>".
    int words = 0;
    while (p < end && !out.stopped()) {
        bool done = false;
        if (startsWith(p, end, "<word>")) {
            // The closer is pushed only when the opening span was written, so the stack always
            // matches what was output; "</word>" pops the entry later.
            if (put(out, words++ > 0 ? ", <span style=\"color: #00b\">" : " <span style=\"color: #00b\">"))
                open->push_back("</span>");
            p += 6;
            continue;
        }
        for (const auto& t : kTags) {
            if (!startsWith(p, end, t.tag)) continue;
            if (put(out, t.html)) {
                bool opener = false;
                for (const auto& o : kOpeners)
                    if (std::strcmp(o.html, t.html) == 0) {
                        open->push_back(o.closer);
                        opener = true;
                    }
                // A closing tag with nothing open pops nothing. Otherwise each closing tag that
                // was written removes one entry.
                if (!opener && !open->empty()) open->pop_back();
            }
            // The count is reset even when the put failed; no output can follow a failed put
            // anyway.
            if (t.group) words = 0;
            p += std::strlen(t.tag);
            done = true;
            break;
        }
        if (done) continue;
        // p++ makes progress when p sits on a '<' that starts no known tag. That tag and the text
        // after it go out unchanged up to the next '<'.
        const char* run = p++;
        while (p < end && *p != '<') ++p;
        put(out, run, static_cast<size_t>(p - run));
    }
}

// Handles LF-separated lines of the form "img:name" or "snd:name". For example,
// "img:a.png\nsnd:b.wav" gives an img tag and then a sound link. The first line with neither
// prefix ends the loop, and everything from that line on is copied raw.
void renderResources(CBoundedText& out, const char* p, const char* end) {
    while (p < end && !out.stopped()) {
        const bool image = startsWith(p, end, "img:");
        if (!image && !startsWith(p, end, "snd:")) {
            put(out, p, static_cast<size_t>(end - p));
            break;
        }
        const char* name = p + 4;
        const char* stop = name;
        while (stop < end && *stop != '\n') ++stop;
        put(out, mediaTag(image, name, static_cast<size_t>(stop - name)).c_str());
        // Skips the LF. The last line may have none, and then p becomes end.
        p = stop < end ? stop + 1 : stop;
    }
}

}  // namespace

// m_indexDescriptor starts at -1, so releaseIndex never closes descriptor 0 on a reader that was
// never opened.
CStarDictReader::CStarDictReader()
    : m_instance(0),
      m_entryCount(0),
      m_indexBase(nullptr),
      m_mappedSize(0),
      m_current(0),
      m_indexDescriptor(-1),
      m_mode(kModeNone),
      m_open(0),
      m_resultCount(0),
      m_resultCapacity(0) {
    std::memset(&m_header, 0, sizeof m_header);
    m_ifoPath[0] = m_idxPath[0] = m_articlePath[0] = m_cachePath[0] = '\0';
}

CStarDictReader::~CStarDictReader() {
    close();
}

// The order matters: openIfo fills the header and paths that loadIdx and openDict read. The result
// of openDict is ignored, so open can succeed with an index whose articles cannot be read.
CStarDictReader* CStarDictReader::open(const char* ifoPath) {
    if (!openIfo(ifoPath)) return nullptr;
    if (loadIdx(m_idxPath) != 0) return nullptr;
    openDict(m_articlePath);
    clearResults();
    return this;
}

// close first releases any dictionary opened before. The header is then zeroed, so no values from
// the earlier ".ifo" carry over.
CStarDictReader* CStarDictReader::openIfo(const char* ifoPath) {
    close();
    std::memset(&m_header, 0, sizeof m_header);
    m_instance = g_nextInstance.fetch_add(1);
    if (!ifoPath || std::strlen(ifoPath) >= kPathSize) return nullptr;
    std::strcpy(m_ifoPath, ifoPath);
    if (parseIfo(ifoPath) != 0) return nullptr;
    // An absent or unparsable idxoffsetbits reads as 0 and is taken as 32; a value such as 64 is
    // then rejected.
    if (m_header.idxoffsetbits == 0) m_header.idxoffsetbits = 32;
    if (m_header.idxoffsetbits != 32) return nullptr;  // only 32-bit article offsets are read

    char dir[kPathSize], stem[kPathSize];
    if (pathDirName(ifoPath, dir) < 0 || pathStem(ifoPath, stem) < 0) return nullptr;
    // A bare file name lies in the current directory, not in the root.
    std::string base = (dir[0] || ifoPath[0] == '/' || ifoPath[0] == '\\') ? std::string(dir) + "/" + stem : stem;
    const std::string idx = base + ".idx", cache = idx + ".lfi";
    std::string dict = base + ".dict";
    struct stat st;
    // A plain ".dict" is preferred. If it is missing or empty, the path falls back to ".dict.dz",
    // which is not checked here.
    if (stat(dict.c_str(), &st) != 0 || st.st_size == 0) dict += ".dz";
    // cache is longer than idx, so checking cache also covers idx.
    if (cache.size() >= kPathSize || dict.size() >= kPathSize) return nullptr;
    std::strcpy(m_idxPath, idx.c_str());
    std::strcpy(m_cachePath, cache.c_str());
    std::strcpy(m_articlePath, dict.c_str());
    m_open = 1;
    return this;
}

// The first line is skipped without being checked. Keys must match exactly and case-sensitively,
// with no trimming, so "wordcount = 5" (key "wordcount ") is ignored. When a key repeats, the
// later line wins. Both wordcount and idxfilesize must end up nonzero.
int CStarDictReader::parseIfo(const char* ifoPath) {
    struct stat st;
    if (!ifoPath || stat(ifoPath, &st) != 0) return -1;
    FilePtr f = openFile(ifoPath, "rb");
    if (!f) return -1;
    std::string line;
    bool first = true;
    while (readLine(f.get(), &line)) {
        if (first) {  // "StarDict's dict ifo file"
            first = false;
            continue;
        }
        size_t eq = line.find('=');
        // A line such as "a=", with an empty value, is skipped, so its field stays zeroed.
        if (eq == std::string::npos || eq + 1 >= line.size()) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "bookname") {
            copyValue(m_header.bookname, sizeof m_header.bookname - 1, value.data(), value.size());
        } else if (key == "sametypesequence") {
            copyValue(m_header.sametypesequence, sizeof m_header.sametypesequence - 1, value.data(), value.size());
        } else if (key == "wordcount") {
            m_header.wordcount = parseCount(value);
        } else if (key == "synwordcount") {
            m_header.synwordcount = parseCount(value);
        } else if (key == "idxfilesize") {
            m_header.idxfilesize = parseCount(value);
        } else if (key == "idxoffsetbits") {
            m_header.idxoffsetbits = parseCount(value);
        }
    }
    return m_header.wordcount && m_header.idxfilesize ? 0 : -1;
}

int CStarDictReader::loadIdx(const char* idxPath) {
    // An index loaded before is let go first: its mapping and descriptor
    // would otherwise stay until the process ends.
    releaseIndex();
    // wordcount bounds the pointer table and idxfilesize bounds the mapping, so both are needed.
    if (!m_header.wordcount || !m_header.idxfilesize || !idxPath) return -1;
    const int fd = ::open(idxPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // The descriptor is stored before the checks below, so on any later failure it is still closed
    // by the next releaseIndex or close.
    m_indexDescriptor = fd;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return -1;
    // Never map past the real end of the file, whatever the ".ifo" says.
    const uint64_t real = static_cast<uint64_t>(st.st_size);
    // If the ".ifo" says 10000 bytes but the file holds 8000, 8000 are mapped. If the file is
    // longer, the bytes past idxfilesize are ignored.
    m_mappedSize = static_cast<size_t>(real < m_header.idxfilesize ? real : m_header.idxfilesize);
    void* map = mmap(nullptr, m_mappedSize, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        m_mappedSize = 0;
        return -1;
    }
    m_indexBase = static_cast<const uint8_t*>(map);

    // No more entries than the mapped bytes can hold.
    uint32_t slots = m_header.wordcount;
    // Each entry needs at least kEntryTail bytes: an empty word's NUL plus two 4-byte numbers. So
    // 90 mapped bytes allow at most 10 entries, even if wordcount says 1000.
    if (slots > m_mappedSize / kEntryTail) slots = static_cast<uint32_t>(m_mappedSize / kEntryTail);
    if (slots == 0) return -1;
    m_entries.reset(new (std::nothrow) const uint8_t*[slots]);
    if (!m_entries) return -1;

    uint32_t count = slots;
    // The cache is used only if it holds exactly slots offsets, and entryCount then takes that
    // count.
    if (readCache(&count) == 0) {
        m_entryCount = count;
        return 0;
    }
    count = slots;
    walkIndex(&count);
    m_entryCount = count;
    if (count == 0) return -1;
    // The cache is written only when the walk found every expected entry, so a short or cut index
    // is walked again on the next load. A failed write is ignored.
    if (count == slots) writeCache(m_entries.get(), count);
    return 0;
}

// The entries from the cache when it is sound: *count offsets, each at a
// plausible entry of the mapping. 0, or -1 (the index is walked then).
int CStarDictReader::readCache(uint32_t* count) {
    Descriptor cache(::open(m_cachePath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (cache.fd < 0) return -1;
    struct stat cst, ist;
    if (fstat(cache.fd, &cst) != 0 || !S_ISREG(cst.st_mode) || fstat(m_indexDescriptor, &ist) != 0) return -1;
    // Four bytes per entry: 1000 entries need a cache of exactly 4000 bytes.
    const uint64_t want = static_cast<uint64_t>(*count) * 4;
    // A cache older than its index is stale and is rebuilt by walking.
    if (static_cast<uint64_t>(cst.st_size) != want || olderThan(cst, ist)) return -1;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[want]);
    if (!bytes || !readFullyAt(cache.fd, bytes.get(), want, 0)) return -1;

    // Each offset must be where the entry before it ends: its two numbers
    // follow the NUL that ends a word of at least one byte, or one that is
    // empty. Checked at the end of each entry only, so the words are not
    // scanned; the word of every entry then ends inside the entry.
    uint32_t previous = 0;
    for (uint32_t i = 0; i < *count; ++i) {
        const uint32_t offset = byteorder::le32(bytes.get() + 4 * i);
        if (offset >= m_mappedSize) return -1;
        // The first entry must start at 0. Each later entry must start at least 9 bytes after the
        // one before it, at a point where that earlier entry can end.
        if (i == 0 ? offset != 0 : (offset < previous + kEntryTail || !entryEndsAt(previous, offset))) return -1;
        m_entries[i] = m_indexBase + offset;
        previous = offset;
    }
    // The last entry has no following offset to check against, so its word's NUL and its 8-byte
    // tail must fit in the mapping.
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(m_indexBase + previous, 0, m_mappedSize - previous));
    if (!nul || static_cast<size_t>(nul - m_indexBase) + kEntryTail > m_mappedSize) return -1;
    return 0;
}

// Whether the entry at offset can end where the next one starts.
bool CStarDictReader::entryEndsAt(uint32_t offset, uint32_t next) const {
    // The caller ensures next ≥ offset + 9, so nul is never before offset. For example, an entry
    // "ab" at 0 ends at 11; byte 2 is the NUL and byte 1 ('b') is nonzero.
    const size_t nul = next - kEntryTail;
    return m_indexBase[nul] == 0 && (nul == offset || m_indexBase[nul - 1] != 0);
}

// Walks the mapping from its start for at most *count entries that lie
// wholly inside it; *count becomes the number found.
int CStarDictReader::walkIndex(uint32_t* count) {
    uint32_t n = 0;
    size_t pos = 0;
    while (n < *count && pos < m_mappedSize) {
        // An entry ends at the first NUL after pos, plus 9 bytes. "ab\0" followed by 8 bytes at
        // pos 0 gives next = 11. The walk stops at the first entry whose tail would pass the end
        // of the mapping.
        const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(m_indexBase + pos, 0, m_mappedSize - pos));
        if (!nul) break;
        const size_t next = static_cast<size_t>(nul - m_indexBase) + kEntryTail;
        if (next > m_mappedSize) break;
        m_entries[n++] = m_indexBase + pos;
        pos = next;
    }
    *count = n;
    return 0;
}

// Writes the offsets to a temporary file beside the cache and renames it
// over the cache, so a reader never sees half a cache.
int CStarDictReader::writeCache(const uint8_t* const* table, uint32_t count) const {
    // Offsets are stored little-endian, relative to the start of the mapping. They fit 32 bits
    // because the mapping is never larger than idxfilesize, which is itself a u32.
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
    for (uint32_t i = 0; i < count; ++i) {
        byteorder::putLe32(&bytes[static_cast<size_t>(i) * 4], static_cast<uint32_t>(table[i] - m_indexBase));
    }
    std::string tmp;
    const int out = createTemporaryBeside(m_cachePath, &tmp);
    if (out < 0) return -1;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried; a write that returns zero bytes counts as a
        // failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // Synced before and after its rename: a power cut leaves no empty cache.
    return commitTemporary(out, tmp, m_cachePath, 0644, ok) == 0 ? 0 : -1;
}

// The header is read before the descriptor is opened, and any earlier descriptor is closed. If
// readDictzipHeader fails, m_mode stays kModeNone or kModeGzip, and readArticle refuses both.
int CStarDictReader::openDict(const char* articlePath) {
    struct stat st;
    if (!articlePath || stat(articlePath, &st) != 0) return -1;
    readDictzipHeader(articlePath);
    if (m_article.descriptor >= 0) ::close(m_article.descriptor);
    m_article.descriptor = ::open(articlePath, O_RDONLY | O_CLOEXEC);
    return m_article.descriptor >= 0 ? 0 : -1;
}

// The pointer table is dropped before the unmapping, because its entries point into the mapping.
// m_current is reset too, so findNext cannot carry on across a reload.
void CStarDictReader::releaseIndex() {
    m_entries.reset();
    m_entryCount = 0;
    if (m_indexBase) munmap(const_cast<uint8_t*>(m_indexBase), m_mappedSize);
    m_indexBase = nullptr;
    m_mappedSize = 0;
    if (m_indexDescriptor >= 0) ::close(m_indexDescriptor);
    m_indexDescriptor = -1;
    m_current = 0;
}

// The header and paths are left as they are; openIfo zeroes the header and rewrites the paths.
void CStarDictReader::close() {
    releaseIndex();
    dictzipClose(&m_article);
    m_mode = kModeNone;
    m_open = 0;
}

// index must be below m_entryCount. Both numbers are big-endian and follow the word's NUL. For
// example, "ab\0" followed by 00 00 01 00 00 00 00 20 gives offset 256 and size 32.
void CStarDictReader::entryData(uint32_t index, const char** word, uint32_t* articleOffset,
                                uint32_t* articleSize) const {
    const char* w = reinterpret_cast<const char*>(m_entries[index]);
    const uint8_t* tail = m_entries[index] + std::strlen(w) + 1;
    if (word) *word = w;
    if (articleOffset) *articleOffset = byteorder::be32(tail);
    if (articleSize) *articleSize = byteorder::be32(tail + 4);
}

int CStarDictReader::compareAt(uint32_t index, const char* key, int exact) const {
    const char* w = reinterpret_cast<const char*>(m_entries[index]);
    return exact ? compareWordExact(key, w) : compareWordPrefix(key, w);
}

int CStarDictReader::findFirst(const char* key, const char** word, uint32_t* articleOffset, uint32_t* articleSize,
                               int exact) {
    if (!key || !m_entries || m_entryCount == 0) return -1;
    // The first entry not before the key; the matches start there.
    uint32_t lo = 0, hi = m_entryCount;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (compareAt(mid, key, exact) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // In prefix mode, "ca" lands on the first entry that starts with "ca", if there is one.
    if (lo >= m_entryCount || compareAt(lo, key, exact) != 0) return -1;
    m_current = lo;
    entryData(lo, word, articleOffset, articleSize);
    return static_cast<int>(lo);
}

int CStarDictReader::findNext(const char* key, const char** word, uint32_t* articleOffset, uint32_t* articleSize,
                              int exact) {
    // Relies on m_current having been set by findFirst with the same key and mode. Only the next
    // entry is tested, since the sorted order keeps all matches together.
    if (!key || !m_entries || m_current + 1 >= m_entryCount) return -1;
    if (compareAt(m_current + 1, key, exact) != 0) return -1;
    ++m_current;
    entryData(m_current, word, articleOffset, articleSize);
    return static_cast<int>(m_current);
}

// A maximum of 0 or less means no limit. more is set only when a further match exists: with
// maximum 2 and three matches, there are 2 hits and more is 1; with exactly two matches, more
// stays 0.
int CStarDictReader::search(const char* key, int exact, int maximum, int* more) {
    clearResults();
    if (more) *more = 0;
    const char* word;
    uint32_t offset, size;
    int hits = 0;
    for (int i = findFirst(key, &word, &offset, &size, exact); i >= 0;
         i = findNext(key, &word, &offset, &size, exact)) {
        if (maximum > 0 && hits >= maximum) {
            if (more) *more = 1;
            break;
        }
        // The entry is recorded by where its word starts in the mapping, which readHit later
        // checks with idxEntryAt.
        if (addResult(static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(word) - m_indexBase), offset, size) != 0)
            break;
        ++hits;
    }
    return hits;
}

// Reads every article in index order and searches its bytes for text, case-sensitively. Entries
// whose article cannot be read are skipped. progress runs after each entry with the entry's index.
// more is set whenever the scan stops early because the limit was reached or cancel was set.
int CStarDictReader::searchText(const char* text, int maximum, int* more, const std::atomic<uint16_t>* cancel,
                                STARDICT_PROGRESS progress, void* arg) {
    clearResults();
    if (more) *more = 0;
    const size_t length = text ? std::strlen(text) : 0;
    if (length == 0) return 0;
    int hits = 0;
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        const char* word;
        const char* article;
        uint32_t offset, size;
        // An article shorter than the text cannot contain it, so memmem is skipped.
        if (entryAt(i, &word, &article, &offset, &size) == 0 && article && size >= length &&
            memmem(article, size, text, length)) {
            if (addResult(static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(word) - m_indexBase), offset, size) ==
                0)
                ++hits;
        }
        const bool full = maximum > 0 && hits >= maximum;
        if (progress) progress(arg, hits, static_cast<int>(m_entryCount), static_cast<int>(i));
        if (full || (cancel && cancel->load() != 0)) {
            if (more) *more = 1;
            break;
        }
    }
    return hits;
}

void CStarDictReader::clearResults() {
    m_results.reset();
    m_resultCount = m_resultCapacity = 0;
}

int CStarDictReader::addResult(uint32_t entryOffset, uint32_t articleOffset, uint32_t articleSize) {
    if (m_resultCount == m_resultCapacity) {
        // The capacity grows as 1024, 2048, 4096 and so on.
        const uint64_t capacity = m_resultCapacity ? m_resultCapacity * 2 : 1024;
        std::unique_ptr<STARDICT_HIT[]> grown(new (std::nothrow) STARDICT_HIT[capacity]);
        // When allocation fails, the results gathered so far are kept and -1 is returned; search
        // then stops collecting.
        if (!grown) return -1;
        if (m_resultCount) std::memcpy(grown.get(), m_results.get(), m_resultCount * sizeof(STARDICT_HIT));
        m_results = std::move(grown);
        m_resultCapacity = capacity;
    }
    m_results[m_resultCount++] = STARDICT_HIT{m_instance, entryOffset, articleOffset, articleSize};
    return 0;
}

int CStarDictReader::getResults(const STARDICT_HIT** list, uint64_t* count) const {
    if (list) *list = m_results.get();
    // clearResults frees the array, so a search with no hits leaves count at 0 and the call
    // returns -1.
    if (count) *count = m_results ? m_resultCount : 0;
    return m_results ? 0 : -1;
}

// The check only bounds the offset and finds a NUL before the end of the mapping; it does not
// prove the offset is the start of an entry.
const char* CStarDictReader::idxEntryAt(uint32_t offset) const {
    if (!m_indexBase || offset >= m_mappedSize) return nullptr;
    // The word must end inside the mapping.
    if (!std::memchr(m_indexBase + offset, 0, m_mappedSize - offset)) return nullptr;
    return reinterpret_cast<const char*>(m_indexBase + offset);
}

int CStarDictReader::entryAt(uint32_t index, const char** word, const char** article, uint32_t* articleOffset,
                             uint32_t* articleSize) {
    if (!m_entries || index >= m_entryCount) return -1;
    uint32_t offset, size;
    entryData(index, word, &offset, &size);
    if (articleOffset) *articleOffset = offset;
    if (articleSize) *articleSize = size;
    const char* a = readArticle(offset, size);
    if (article) *article = a;
    // An article past the end of its file (a cut download) or one that does
    // not inflate is a failure, never an empty article.
    return a ? 0 : -1;
}

// Uses the offsets stored in the hit, not the pointer table, so the hit stays readable as long as
// its offsets lie inside the current files.
int CStarDictReader::readHit(const STARDICT_HIT* hit, const char** word, const char** article) {
    if (!hit) return -1;
    const char* w = idxEntryAt(hit->entryOffset);
    if (word) *word = w;
    const char* a = readArticle(hit->articleOffset, hit->articleSize);
    if (article) *article = a;
    return w && a ? 0 : -1;
}

// The two gzip magic bytes choose the path. Any other file is plain, with its length taken from
// fstat; a gzip file is kModeDictzip only when its dictzip header is read.
int CStarDictReader::readDictzipHeader(const char* path) {
    m_mode = kModeNone;
    FilePtr f = openFile(path, "rb");
    if (!f) return -1;
    struct stat st;
    uint8_t magic[2];
    if (fstat(fileno(f.get()), &st) != 0) return -1;
    // A file shorter than two bytes is also treated as plain.
    if (std::fread(magic, 1, 2, f.get()) != 2 || magic[0] != 0x1F || magic[1] != 0x8B) {
        m_mode = kModePlain;
        m_article.isize = m_article.fileLength = static_cast<uint64_t>(st.st_size);
        m_article.mtime = static_cast<uint64_t>(st.st_mtime);
        return 0;
    }
    m_mode = kModeGzip;
    // The FILE is closed before dictzipReadHeader opens the path again.
    f.reset();
    if (dictzipReadHeader(path, &m_article) != 0) return -1;
    m_mode = kModeDictzip;
    return 0;
}

const char* CStarDictReader::readArticle(uint64_t offset, uint64_t size) {
    if (m_article.descriptor < 0) return nullptr;
    if (m_mode == kModePlain) {
        // Written as size > length − offset so the sum cannot overflow. For example, with length
        // 100, offset 90 and size 20, 20 > 10 gives null.
        if (offset > m_article.fileLength || size > m_article.fileLength - offset) return nullptr;
        uint8_t* buffer = dictzipReserve(&m_article, size);
        if (!buffer || !readFullyAt(m_article.descriptor, buffer, static_cast<size_t>(size), offset)) return nullptr;
        buffer[size] = 0;
        return reinterpret_cast<const char*>(buffer);
    }
    if (m_mode != kModeDictzip || dictzipCheckRange(&m_article, offset, size) != 0) return nullptr;
    if (!dictzipReserve(&m_article, size) || inflateChunks(offset, size) != 0) return nullptr;
    return reinterpret_cast<const char*>(m_article.readBuffer.get());
}

int CStarDictReader::inflateChunks(uint64_t offset, uint64_t size) {
    return dictzipInflateRange(&m_article, offset, size);
}

// Returns the position after the field, or -1. With a sametypesequence such as "tm", the types
// come from the header in turn and seq cycles back to 0 after the last. Without one, each field
// starts with its own type byte. Lowercase types are NUL-terminated text; uppercase types carry a
// 4-byte big-endian size.
int64_t CStarDictReader::nextField(const uint8_t* article, uint32_t size, uint32_t pos, int* seq,
                                   STARDICT_FIELD* field) const {
    if (!article || pos >= size) return -1;
    const size_t sequence = std::strlen(m_header.sametypesequence);
    bool last = false;
    char type;
    if (sequence) {
        int s = seq ? *seq : 0;
        if (s < 0 || static_cast<size_t>(s) >= sequence) s = 0;
        type = m_header.sametypesequence[s];
        // The last field of a sequence has no NUL and no size: it runs to
        // the end of the article.
        last = static_cast<size_t>(s) + 1 == sequence;
        if (seq) *seq = last ? 0 : s + 1;
    } else {
        type = static_cast<char>(article[pos++]);
    }
    const uint8_t* p = article + pos;
    const uint32_t left = size - pos;
    field->type = type;
    field->data = p;
    field->size = 0;
    if (type >= 'a' && type <= 'y') {
        const uint8_t* nul = last ? nullptr : static_cast<const uint8_t*>(std::memchr(p, 0, left));
        field->size = nul ? static_cast<uint32_t>(nul - p) : left;
        // At pos 0, "abc\0…" gives size 3 and returns 4, just past the NUL.
        return static_cast<int64_t>(pos) + field->size + (nul ? 1 : 0);
    }
    if (type >= 'A' && type <= 'Y') {
        if (last) {
            field->size = left;
            return size;
        }
        // With 10 bytes left and a size field of 7: 7 > 6 gives -1, since the data would pass the
        // end.
        if (left < 4 || byteorder::be32(p) > left - 4) return -1;
        field->data = p + 4;
        field->size = byteorder::be32(p);
        return static_cast<int64_t>(pos) + 4 + field->size;
    }
    // An unknown type: its extent is unknown, one byte is passed over.
    return sequence ? static_cast<int64_t>(pos) + 1 : static_cast<int64_t>(pos);
}

// Appends to out from *outLength in two phases. First the body is written with reserve bytes held
// back; then the open closers are written with the whole buffer. It returns false when anything
// was cut.
bool CStarDictReader::renderField(const STARDICT_FIELD& field, char* out, size_t outSize, size_t* outLength) {
    const size_t length = outLength ? *outLength : 0;
    if (!out || length >= outSize) return false;
    const char* p = reinterpret_cast<const char*>(field.data);
    const char* end = p + field.size;
    if (field.type >= 'a' && field.type <= 'y') {
        // A text field ends at its first NUL.
        const char* nul = static_cast<const char*>(std::memchr(p, 0, field.size));
        if (nul) end = nul;
    }
    // The field's own opening text, and the room kept back for closing
    // whatever is open when the text is cut.
    const char* opening = "";
    size_t reserve = 0;
    switch (field.type) {
        case 'm':
        case 'x':
            opening = "<p>";
            reserve = 4;  // "</p>"
            break;
        case 'r':
            if (end > p) {
                opening = "<p>";
                reserve = 4;
            }
            break;
        case 'n':
            reserve = 40;  // "</span></div>\n</i>" and "<p/>"
            break;
        default:
            break;
    }
    // With outSize 100, length 96 and reserve 4, 4 ≤ 4 leaves no room for the body, so false is
    // returned.
    if (outSize - length <= reserve) return false;
    CBoundedText body(out, outSize - reserve, length);
    std::vector<const char*> open;
    // opened records whether "<p>" (or the empty opening) fit, so "</p>" is only pushed when its
    // opening was written.
    const bool opened = body.append(opening);
    switch (field.type) {
        case 'm':
            renderPlain(body, p, end);
            if (opened) open.push_back("</p>");
            break;
        case 't':
            if (end > p) {
                // One piece: the phonetic whole or not at all.
                std::string piece = "/" + std::string(p, static_cast<size_t>(end - p)) + "/";
                body.append(piece.data(), piece.size());
            }
            break;
        case 'x':
            renderReferences(body, p, end);
            if (opened) open.push_back("</p>");
            break;
        case 'n':
            renderWordNet(body, p, end, &open);
            // "<p/>" goes at the front, so it is written last, after every closer, since the
            // closers are emitted from the back.
            open.insert(open.begin(), "<p/>");
            break;
        case 'r':
            if (end > p) {
                renderResources(body, p, end);
                if (opened) open.push_back("</p>");
            }
            break;
        default:
            if (field.type >= 'a' && field.type <= 'y') body.append(p, static_cast<size_t>(end - p));
            break;
    }
    const bool whole = !body.stopped();
    // The second writer spans the whole buffer and continues at the body's length, using the room
    // that was held back.
    CBoundedText text(out, outSize, body.length());
    for (auto it = open.rbegin(); it != open.rend(); ++it) text.append(*it);
    if (outLength) *outLength = text.length();
    return whole && !text.stopped();
}

// Renders fields in order into out, which starts empty. seq carries the sametypesequence position
// from field to field. A field that nextField cannot parse ends the loop with true, keeping what
// was rendered; a field that renderField cuts returns false.
bool CStarDictReader::renderArticle(const uint8_t* article, uint32_t size, char* out, size_t outSize) const {
    if (!out || outSize == 0) return false;
    out[0] = '\0';
    size_t length = 0;
    int seq = 0;
    STARDICT_FIELD field;
    for (int64_t pos = 0; pos >= 0 && pos < static_cast<int64_t>(size);) {
        pos = nextField(article, size, static_cast<uint32_t>(pos), &seq, &field);
        if (pos < 0) break;
        if (!renderField(field, out, outSize, &length)) return false;
    }
    return true;
}

// Copies the ".ifo" lines, magic line included, each ending in CRLF, and stops at the first line
// that does not fit. Lines longer than kIfoLineMax are shortened by readLine.
void CStarDictReader::formatInfo(char* out, size_t outSize) const {
    CBoundedText text(out, outSize);
    FilePtr f = openFile(m_ifoPath, "rb");
    if (!f) return;
    std::string line;
    while (readLine(f.get(), &line)) {
        line += "\r\n";
        if (!text.append(line.data(), line.size())) break;
    }
}
