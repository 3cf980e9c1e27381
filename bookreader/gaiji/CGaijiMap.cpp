/*
 * Keeps in memory one record per .map file found in the GAIJI folder under a base folder, each
 * with three lists of entries sorted by code. The records are mirrored to a binary cache,
 * GaijiMap.db, in the base folder. The constructor loads the cache, rescans the folder (reparsing
 * only files whose time or size differ from their record), and rewrites the cache when anything
 * changed. A reparsed file gets a new record and its old one is marked invalid. lookup searches a
 * list by halves, reverseLookup scans the narrow and wide lists, and dumpText writes a readable
 * report.
 */
#include "bookreader/gaiji/CGaijiMap.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/FileHandle.h"
#include "foundation/byteorder.h"
#include "foundation/hexdigits.h"
#include "foundation/pathutil.h"

namespace {

// A cached entry: a 16-bit code at 0, three 32-bit code points at 4, 8 and 12, and the alt bytes
// from 16.
constexpr size_t kEntryBytes = 20;
// A cached record's head: a 32-byte name, three 16-bit list counts, then 64-bit seconds,
// nanoseconds and file size, all little-endian, 62 bytes in all.
constexpr size_t kRecordHeadBytes = 32 + 6 + 16 + 8;  // name, counts, time, size
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr size_t kLineMax = 254;

unsigned char lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Hexadecimal digits [p, end) as a value; false for an empty run, another
// character, or a value above max.
bool parseHex(const char* p, const char* end, uint32_t max, uint32_t* value) {
    if (p == end) return false;
    uint64_t v = 0;
    for (; p < end; ++p) {
        const int d = hexDigitValue(static_cast<unsigned char>(*p));
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
        // Checking after each digit keeps v from overflowing on a long run of digits.
        if (v > max) return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

void putLe64(uint8_t* p, uint64_t v) {
    byteorder::putLe32(p, static_cast<uint32_t>(v));
    byteorder::putLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t le64(const uint8_t* p) {
    return byteorder::le32(p) | (static_cast<uint64_t>(byteorder::le32(p + 4)) << 32);
}

bool byCode(const GAIJI_MAP_ENTRY& a, const GAIJI_MAP_ENTRY& b) {
    return a.code < b.code;
}

// Parses one map line into entry and its list kind; false for a line that
// is ignored.
bool parseLine(const char* line, GAIJI_MAP_ENTRY* entry, int* kind) {
    // Clearing first leaves unset code points at 0, which lookup reads as the end of the list.
    memset(entry, 0, sizeof *entry);
    if (line[0] == '#') return false;
    const char* end = line + strcspn(line, "\r\n");
    const char* p = line;
    const char* field1End = p + strcspn(p, " \t\r\n");
    const size_t length = static_cast<size_t>(field1End - p);
    switch (p[0]) {
        case 'h':
            *kind = GAIJI_MAP_NARROW;
            break;
        case 'z':
            *kind = GAIJI_MAP_WIDE;
            break;
        case 'c':
        case 'g':
            *kind = GAIJI_MAP_THIRD;
            break;
        default:
            return false;
    }
    uint32_t code = 0;
    // The first field is the kind letter followed by 2 or 4 hex digits, so hA121 is narrow code
    // 0xA121. A field of any other length is refused.
    if ((length != 3 && length != 5) || !parseHex(p + 1, field1End, 0xFFFF, &code)) return false;
    entry->code = static_cast<uint16_t>(code);
    if (field1End >= end) return false;
    p = field1End + 1;
    // The second field may hold spaces; it ends only at a tab or the line end.
    const char* field2End = p + strcspn(p, "\t\r\n");
    int found = 0;
    // The word null maps the code to 0xFFFF. Otherwise up to three comma-separated uXXXX values
    // are read; a bad or zero value ends the list but keeps those before it, so u00E9,u0301 gives
    // two code points.
    if (field2End - p >= 3) {
        if (field2End - p == 4 && lower(p[0]) == 'n' && lower(p[1]) == 'u' && lower(p[2]) == 'l' &&
            lower(p[3]) == 'l') {
            entry->codePoints[0] = 0xFFFF;
            found = 1;
        } else {
            for (const char* t = p; t < field2End && found < 3;) {
                const char* tEnd = std::find(t, field2End, ',');
                uint32_t cp = 0;
                if (lower(static_cast<unsigned char>(*t)) != 'u' || !parseHex(t + 1, tEnd, kMaxCodePoint, &cp) ||
                    cp == 0)
                    break;
                entry->codePoints[found++] = cp;
                t = tEnd < field2End ? tEnd + 1 : tEnd;
            }
        }
    }
    bool hasAlt = false;
    if (field2End < end) {
        const char* alt = field2End + 1;
        // The alternative text is cut to the alt field's size, and when it fills the field it is
        // copied without a terminator.
        const size_t n = std::min<size_t>(strcspn(alt, "\t\r\n"), sizeof entry->alt);
        memcpy(entry->alt, alt, n);
        hasAlt = n > 0;
    }
    // A line with neither code points nor alternative text adds nothing.
    return found > 0 || hasAlt;
}

// Reads a whole regular file of at most max bytes.
bool readWholeFile(const char* path, uint64_t max, std::vector<uint8_t>* out) {
    FilePtr f = openFile(path, "rb");
    struct stat st;
    if (!f || fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The size is checked before any buffer is made. An empty file succeeds with no bytes.
    if (static_cast<uint64_t>(st.st_size) > max) return false;
    out->resize(static_cast<size_t>(st.st_size));
    return out->empty() || fread(out->data(), 1, out->size(), f.get()) == out->size();
}

}  // namespace

constexpr char CGaijiMap::kSignature[5];

CGaijiMap::CGaijiMap(const char* baseDir) {
    m_baseDir[0] = 0;
    m_cachePath[0] = 0;
    char cwd[sizeof m_baseDir];
    // A null or empty base folder means the current folder. If that cannot be found either, the
    // folder and cache paths are left relative.
    std::string base = baseDir && baseDir[0] ? baseDir : getcwd(cwd, sizeof cwd) ? cwd : "";
    if (!base.empty() && base.back() != '/') base += '/';
    // A folder whose name does not fit is not cut to another folder's name:
    // the store stays empty.
    if (base.size() >= sizeof m_baseDir) return;
    memcpy(m_baseDir, base.c_str(), base.size() + 1);
    // A base folder too long for the cache's path is still scanned: its maps
    // are then parsed every time, without a cache.
    if (snprintf(m_cachePath, sizeof m_cachePath, "%sGaijiMap.db", m_baseDir) >= static_cast<int>(sizeof m_cachePath))
        m_cachePath[0] = 0;
    // An absent cache counts as unchanged. A cache that is present but unusable forces a rewrite
    // even when no map file changed.
    bool changed = m_cachePath[0] && !loadCache();
    if (scanMapFolder()) changed = true;
    if (changed && m_cachePath[0]) m_wroteCache = writeCache();
}

CGaijiMap::~CGaijiMap() = default;

bool CGaijiMap::loadCache() {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(m_cachePath, kMaxCacheBytes, &bytes)) {
        // A cache that is there but cannot be read whole is rebuilt.
        struct stat st;
        // Returns true when no cache exists, so a fresh store writes one only if the scan finds
        // maps.
        return stat(m_cachePath, &st) != 0;
    }
    if (bytes.size() < 8 || memcmp(bytes.data(), kSignature, 4) != 0) return false;
    const uint8_t* p = bytes.data() + 8;
    const uint8_t* end = bytes.data() + bytes.size();
    const int32_t count = static_cast<int32_t>(byteorder::le32(bytes.data() + 4));
    // A count the remaining bytes cannot hold is rejected before any record is built.
    if (count < 0 || static_cast<uint64_t>(count) * kRecordHeadBytes > static_cast<uint64_t>(end - p)) return false;
    std::vector<std::unique_ptr<GAIJI_MAP_RECORD>> loaded;
    for (int32_t r = 0; r < count; ++r) {
        if (static_cast<size_t>(end - p) < kRecordHeadBytes) return false;
        std::unique_ptr<GAIJI_MAP_RECORD> rec(new GAIJI_MAP_RECORD());
        memcpy(rec->name, p, sizeof rec->name);
        // A name must be non-empty and end with a NUL within its 32 bytes, so it can be used as a
        // C string.
        if (!memchr(rec->name, 0, sizeof rec->name) || rec->name[0] == 0) return false;
        int16_t counts[3];
        for (int k = 0; k < 3; ++k) {
            counts[k] = static_cast<int16_t>(byteorder::le16(p + 32 + 2 * k));
            if (counts[k] < 0) return false;
        }
        rec->seconds = static_cast<int64_t>(le64(p + 38));
        rec->nanoseconds = static_cast<int64_t>(le64(p + 46));
        rec->fileSize = le64(p + 54);
        rec->valid = 1;
        p += kRecordHeadBytes;
        const uint64_t entries = static_cast<uint64_t>(counts[0]) + counts[1] + counts[2];
        // Each count is at most 32767, so this product cannot overflow, and all entries must fit
        // in what remains.
        if (entries * kEntryBytes > static_cast<uint64_t>(end - p)) return false;
        for (int k = 0; k < 3; ++k) {
            std::vector<GAIJI_MAP_ENTRY>& list = rec->lists[k];
            list.resize(static_cast<size_t>(counts[k]));
            for (GAIJI_MAP_ENTRY& e : list) {
                e.code = byteorder::le16(p);
                for (int c = 0; c < 3; ++c) {
                    e.codePoints[c] = byteorder::le32(p + 4 + 4 * c);
                    if (e.codePoints[c] > kMaxCodePoint) return false;
                }
                memcpy(e.alt, p + 16, sizeof e.alt);
                p += kEntryBytes;
            }
            // Lookups search by halves: the list must be in code order.
            if (!std::is_sorted(list.begin(), list.end(), byCode)) return false;
        }
        loaded.push_back(std::move(rec));
    }
    // Trailing bytes make the cache unusable. m_records is replaced only after every record checks
    // out, so a bad cache leaves the store as it was.
    if (p != end) return false;
    m_records = std::move(loaded);
    return true;
}

bool CGaijiMap::writeCache() const {
    if (!m_cachePath[0]) return false;
    std::vector<uint8_t> bytes(8);
    memcpy(bytes.data(), kSignature, 4);
    int32_t count = 0;
    for (const auto& rec : m_records) {
        // Replaced records are left out, so a later load sees only the current record for each
        // map.
        if (!rec->valid) continue;
        ++count;
        uint8_t head[kRecordHeadBytes] = {};
        memcpy(head, rec->name, sizeof rec->name);
        for (int k = 0; k < 3; ++k) byteorder::putLe16(head + 32 + 2 * k, static_cast<uint32_t>(rec->lists[k].size()));
        putLe64(head + 38, static_cast<uint64_t>(rec->seconds));
        putLe64(head + 46, static_cast<uint64_t>(rec->nanoseconds));
        putLe64(head + 54, rec->fileSize);
        bytes.insert(bytes.end(), head, head + sizeof head);
        for (const auto& list : rec->lists)
            for (const GAIJI_MAP_ENTRY& e : list) {
                uint8_t b[kEntryBytes] = {};
                byteorder::putLe16(b, e.code);
                for (int c = 0; c < 3; ++c) byteorder::putLe32(b + 4 + 4 * c, e.codePoints[c]);
                memcpy(b + 16, e.alt, sizeof e.alt);
                bytes.insert(bytes.end(), b, b + sizeof b);
            }
    }
    // The record count is known only after the loop, so its slot is filled last.
    byteorder::putLe32(bytes.data() + 4, static_cast<uint32_t>(count));
    return writeFileAtomically(m_cachePath, reinterpret_cast<const char*>(bytes.data()), bytes.size()) == 0;
}

GAIJI_MAP_RECORD* CGaijiMap::findRecord(const char* name) {
    for (auto& rec : m_records)
        if (rec->valid && strcasecmp(rec->name, name) == 0) return rec.get();
    return nullptr;
}

const GAIJI_MAP_RECORD* CGaijiMap::findMap(const char* name) const {
    if (!name) return nullptr;
    for (const auto& rec : m_records)
        if (rec->valid && strcasecmp(rec->name, name) == 0) return rec.get();
    return nullptr;
}

int CGaijiMap::refreshMapFile(const char* path) {
    if (!path) return 0;
    struct stat st;
    char extension[kPathSize], stem[kPathSize];
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode) || pathExtension(path, extension) < 0 || pathStem(path, stem) < 0)
        return 0;
    if (strcasecmp(extension, "map") != 0) return 0;
    // Names keep their first 31 characters.
    char name[32];
    snprintf(name, sizeof name, "%.31s", stem);
    GAIJI_MAP_RECORD* rec = findRecord(name);
    // A record whose stored time, to the nanosecond, and size both match the file is kept without
    // reparsing.
    if (rec && rec->seconds == static_cast<int64_t>(st.st_mtim.tv_sec) &&
        rec->nanoseconds == static_cast<int64_t>(st.st_mtim.tv_nsec) &&
        rec->fileSize == static_cast<uint64_t>(st.st_size))
        return 0;
    // The record stays, marked replaced, until the store goes away.
    if (!parseMapFile(path, name, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<uint64_t>(st.st_size))) return 0;
    // The old record stops matching only after the new one was parsed, so a file that cannot be
    // opened keeps its last entries.
    if (rec) rec->valid = 0;
    return 1;
}

bool CGaijiMap::scanMapFolder() {
    std::string folder = std::string(m_baseDir) + "GAIJI";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    std::vector<std::string> paths;
    while (struct dirent* e = readdir(dir)) paths.push_back(folder + "/" + e->d_name);
    closedir(dir);
    // Sorting the paths makes new records follow file-name order rather than the folder's listing
    // order.
    std::sort(paths.begin(), paths.end());
    bool changed = false;
    for (const std::string& path : paths)
        if (refreshMapFile(path.c_str())) changed = true;
    return changed;
}

bool CGaijiMap::parseMapFile(const char* path, const char* name, int64_t seconds, int64_t nanoseconds, uint64_t size) {
    FilePtr f = openFile(path, "r");
    if (!f) return false;
    std::unique_ptr<GAIJI_MAP_RECORD> rec(new GAIJI_MAP_RECORD());
    snprintf(rec->name, sizeof rec->name, "%s", name);
    rec->valid = 1;
    rec->seconds = seconds;
    rec->nanoseconds = nanoseconds;
    rec->fileSize = size;
    // The buffer holds kLineMax characters, a newline and the terminator; a longer line is parsed
    // from its first 255 characters only.
    char line[kLineMax + 2];
    while (fgets(line, sizeof line, f.get())) {
        size_t n = strlen(line);
        if (n > 0 && line[n - 1] != '\n') {
            // The rest of a longer line is passed over.
            int c;
            while ((c = fgetc(f.get())) != EOF && c != '\n') {
            }
        }
        GAIJI_MAP_ENTRY entry;
        int kind = 0;
        if (!parseLine(line, &entry, &kind)) continue;
        // Entries beyond kMaxListEntries in one list are dropped.
        if (rec->lists[kind].size() < kMaxListEntries) rec->lists[kind].push_back(entry);
    }
    // A stable sort keeps file order among entries with the same code, so lower_bound in lookup
    // finds the one written first.
    for (auto& list : rec->lists) std::stable_sort(list.begin(), list.end(), byCode);
    m_records.push_back(std::move(rec));
    return true;
}

int CGaijiMap::lookup(const GAIJI_MAP_RECORD* map, int kind, uint32_t code, int32_t* codePoints, char* alt,
                      size_t altSize) const {
    // Outputs are cleared first, so every failure leaves zero code points and an empty alt.
    if (codePoints) codePoints[0] = codePoints[1] = codePoints[2] = 0;
    if (alt && altSize) memset(alt, 0, altSize);
    if (!map || kind < 0 || kind > 2) return 0;
    const std::vector<GAIJI_MAP_ENTRY>& list = map->lists[kind];
    GAIJI_MAP_ENTRY key = {};
    key.code = static_cast<uint16_t>(code);
    auto it = std::lower_bound(list.begin(), list.end(), key, byCode);
    // The code was cut to 16 bits for the search key, so a larger code is refused here, after the
    // search.
    if (code > 0xFFFF || it == list.end() || it->code != code) return 0;
    int n = 0;
    while (n < 3 && it->codePoints[n] != 0) ++n;
    // Unless combining marks are allowed, an entry using any code point from U+0300 to U+036F is
    // treated as absent.
    if (!m_allowCombining)
        for (int i = 0; i < n; ++i)
            if (it->codePoints[i] >= 0x300 && it->codePoints[i] <= 0x36F) return 0;
    if (codePoints)
        for (int i = 0; i < n; ++i) codePoints[i] = static_cast<int32_t>(it->codePoints[i]);
    // Alt is copied as stored, up to altSize bytes. It ends with a NUL only if the stored text is
    // shorter than both sizes.
    if (alt) memcpy(alt, it->alt, std::min(altSize, sizeof it->alt));
    return n;
}

int CGaijiMap::reverseLookup(const GAIJI_MAP_RECORD* map, uint32_t codePoint, char* out, size_t size) const {
    if (out && size) out[0] = 0;
    if (!map) return 0;
    // Only the narrow and wide lists are searched, narrow first, and only an entry's first code
    // point is compared.
    for (int kind : {GAIJI_MAP_NARROW, GAIJI_MAP_WIDE})
        for (const GAIJI_MAP_ENTRY& e : map->lists[kind]) {
            if (e.codePoints[0] != codePoint) continue;
            size_t n = strnlen(e.alt, sizeof e.alt);
            if (!out || size == 0) return 0;
            // The text is cut to leave room for its terminator, and the return value is the number
            // of bytes copied.
            if (n > size - 1) n = size - 1;
            memcpy(out, e.alt, n);
            out[n] = 0;
            return static_cast<int>(n);
        }
    return 0;
}

int CGaijiMap::dumpText(const char* path) const {
    FilePtr f = openFile(path, "w");
    if (!f) return -1;
    int valid = 0;
    // The map count covers only valid records, but each block shows the record's index in
    // m_records, so the numbers can skip replaced records.
    for (const auto& rec : m_records) valid += rec->valid ? 1 : 0;
    fprintf(f.get(), "GAIJIVERSTR=%s\n", kSignature);
    fprintf(f.get(), "nMap=%d\n", valid);
    static const char* const kForms[3] = {"&h%04X;", "&z%04X;", "&c%04X;"};
    for (size_t i = 0; i < m_records.size(); ++i) {
        const GAIJI_MAP_RECORD& rec = *m_records[i];
        if (!rec.valid) continue;
        fprintf(f.get(), "[#%d]\ndir=%s\nnHan=%d\nnZen=%d\nnChi=%d\ncreate_time=%lld\n", static_cast<int>(i), rec.name,
                static_cast<int>(rec.lists[0].size()), static_cast<int>(rec.lists[1].size()),
                static_cast<int>(rec.lists[2].size()), static_cast<long long>(rec.seconds));
        for (int k = 0; k < 3; ++k)
            for (size_t e = 0; e < rec.lists[k].size(); ++e) {
                const GAIJI_MAP_ENTRY& entry = rec.lists[k][e];
                fprintf(f.get(), "(%03d): ", static_cast<int>(e));
                fprintf(f.get(), kForms[k], entry.code);
                fputs(" -> ", f.get());
                for (int c = 0; c < 3 && entry.codePoints[c]; ++c) fprintf(f.get(), "u%05X;", entry.codePoints[c]);
                fputc('\n', f.get());
            }
    }
    // Closing explicitly lets a failed flush of buffered output be reported as -1.
    return fclose(f.release()) == 0 ? 0 : -1;
}
