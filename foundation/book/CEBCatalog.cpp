/*
 * Reads and writes the subbook catalog of a book, and builds one-subbook catalogs for SSEDINFO
 * headers and dictionary files. In read mode readCatalog locates the catalog, reads up to two
 * blocks through CZio, and decodes the first record set (title, directory, index page, font
 * names). For EPWING subbooks above version 1 it also decodes a second record set holding
 * compression codes and file names. In write mode readCatalog only fixes the path; addSubbook then
 * appends to m_subbooks and raises m_highestVersion, and writeCatalog encodes the records into
 * whole blocks. m_count bounds every accessor, and fileCompression reads the catalog above a DATA
 * folder to classify one file.
 */
#include "foundation/book/CEBCatalog.h"

#include <strings.h>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "foundation/FileHandle.h"
#include "foundation/book/DictionaryOpeners.h"
#include "foundation/book/GaijiFonts.h"
#include "foundation/byteorder.h"
#include "foundation/codes/jclib.h"
#include "foundation/pathutil.h"
#include "foundation/pdic/CPDicReader.h"
#include "foundation/storage/CZOutputFile.h"
#include "foundation/storage/CZio.h"

namespace {

// Both record kinds follow a 16-byte header whose bytes 0-1 hold the subbook count, big-endian.
const int kEpwingRecordSize = 164;
const int kEbRecordSize = 40;
const int kHeaderSize = 16;
// Two record sets of 12 EPWING subbooks end at 16 + 164 * 24 = 3952 bytes.
const int kMaxCatalogBlocks = 2;

using byteorder::be16;
using byteorder::putBe16;

// Copies up to n bytes of a fixed field and terminates the result at out[n].
void copyField(char* out, const unsigned char* in, size_t n) {
    // out needs n + 1 bytes. All n bytes are copied even past a NUL, so readers of the field stop
    // at its first NUL.
    memcpy(out, in, n);
    out[n] = '\0';
}

// Copies text into a buffer of outSize bytes; false (and out left empty) when
// it does not fit.
bool copyBounded(char* out, size_t outSize, const char* text) {
    size_t n = strlen(text);
    // Equal length also fails, because the NUL needs a byte: with outSize 256, at most 255
    // characters are accepted.
    if (n >= outSize) {
        if (outSize) out[0] = '\0';
        return false;
    }
    memcpy(out, text, n + 1);
    return true;
}

// The first max bytes of a UTF-8 text, cut at a character boundary.
void copyUtf8Prefix(char* out, const char* text, size_t max) {
    // out needs max + 1 bytes; callers pass 80 for the 81-byte title and 8 for the 9-byte
    // directory.
    size_t n = utf8PrefixLength(text, strlen(text), max);
    memcpy(out, text, n);
    out[n] = '\0';
}

// Mode string of the catalog: the caller's mode (at most two characters) with
// a "b" appended when it has none.
void storeMode(char* out, const char* mode) {
    // out needs four bytes. For example "w" becomes "wb", "w+" becomes "w+b", "rb" stays, and null
    // or "" becomes "rb".
    size_t n = 0;
    if (mode) {
        while (n < 2 && mode[n]) {
            out[n] = mode[n];
            ++n;
        }
    }
    if (n == 0) out[n++] = 'r';
    if (!memchr(out, 'b', n)) out[n++] = 'b';
    out[n] = '\0';
}

// Reads up to maxBlocks blocks from block 1 of a stored file; the bytes
// delivered, 0 when the file cannot be opened or read.
int readStoredBlocks(const char* path, unsigned char* buffer, int maxBlocks) {
    CZio zio;
    // Returns 0 when the file cannot be opened or block 1 cannot be reached.
    if (zio.open(path, 0) != 0) return 0;
    if (zio.seekBlock(1) != 0) return 0;
    int total = 0;
    for (int b = 0; b < maxBlocks; ++b) {
        int n = zio.readBlock(buffer + total);
        if (n <= 0) break;
        // A block longer than kBlockSize is counted as one block. A short block ends the read, so
        // total never exceeds maxBlocks * kBlockSize.
        if (n > kBlockSize) n = kBlockSize;
        total += n;
        if (n < kBlockSize) break;
    }
    return total;
}

// Offset of a font-name slot in an EPWING record: four wide names at 100,
// four narrow names at 132, in height order.
int fontNameOffset(int slot) {
    // Slots 2 and 3 share height index 1, so they sit at 108 when wide or 140 when narrow.
    return (kFontSlots[slot].wide ? 100 : 132) + 8 * (slot / 2);
}

}  // namespace

namespace {

// A name field without its trailing blanks.
std::string trimmedName(const char* field, size_t max) {
    // At most max bytes are taken, whether or not the field is terminated.
    std::string s(field, strnlen(field, max));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool sameNameNoCase(const std::string& a, const std::string& b) {
    // An empty a never matches, so an empty catalog field cannot name a file or folder.
    return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

int CEBCatalog::fileCompression(const char* path, BOOK_FILE_CODE* out) {
    // The path must have the shape root/subbook/DATA/name. The DATA folder is matched without
    // regard to case or trailing blanks.
    if (!path || !out || strlen(path) >= kPathSize) return -1;
    const std::string name = pathFileName(std::string(path));
    const std::string dataDir = pathDirName(std::string(path));
    if (name.empty() || !sameNameNoCase(trimmedName(pathFileName(dataDir).c_str(), kPathSize), "DATA")) return -1;
    const std::string subbookDir = pathDirName(dataDir);
    const std::string folder = trimmedName(pathFileName(subbookDir).c_str(), kPathSize);
    if (folder.empty()) return -1;
    const std::string root = pathFolder(subbookDir);

    std::unique_ptr<CEBCatalog> catalog(new (std::nothrow) CEBCatalog);
    // The catalog is always read in EPWING mode; a catalog with no subbooks gives -1.
    if (!catalog || catalog->readCatalog(root.c_str(), "r", 1) < 1) return -1;
    // The catalog's file names describe the file's own name or the name
    // without its extension.
    const std::string base = name.substr(0, name.find('.'));
    auto namesFile = [&](const char* field) {
        std::string s = trimmedName(field, 8);
        return sameNameNoCase(s, name) || sameNameNoCase(s, base);
    };
    for (int i = 0; i < catalog->count(); ++i) {
        const SUBBOOK_INFO* sb = catalog->subbook(i);
        // Only the first slot whose directory matches decides, even if a later slot also matches.
        if (!sb || !sameNameNoCase(trimmedName(sb->directory, 8), folder)) continue;
        out->version = sb->version;
        out->code = 0;
        out->named = 0;
        // Version 1 slots return code 0 and named 0, as the fields were cleared just above.
        if (sb->version >= 2) {
            out->named = 1;
            if (namesFile(sb->graphicsFileName)) {
                out->code = sb->graphicsCompression;
            } else if (namesFile(sb->soundFileName)) {
                out->code = sb->soundCompression;
            } else {
                out->code = sb->textCompression;
                // Graphics and sound matches keep named 1. For the text file, named is 1 only when
                // the name matches, and an empty text name is compared as HONMON.
                out->named = namesFile(sb->textFileName[0] ? sb->textFileName : "HONMON") ? 1 : 0;
            }
        }
        return 0;
    }
    return -1;
}

CEBCatalog::CEBCatalog() {
    // Sets the process-wide locale on each construction.
    setlocale(LC_ALL, "Japanese");
    memset(m_bookDir, 0, sizeof m_bookDir);
    strcpy(m_mode, "r");
    m_kind = kEB;
    m_languageFlag = 0;
    m_ssedFlag = 0;
    memset(m_catalogPath, 0, sizeof m_catalogPath);
    m_count = 0;
    memset(m_subbooks, 0, sizeof m_subbooks);
    // The first addSubbook of a higher version raises this value.
    m_highestVersion = 1;
}

void CEBCatalog::reset() {
    // Only the count and the mode are reset; paths, kind and stored records stay.
    m_count = 0;
    strcpy(m_mode, "r");
}

int CEBCatalog::readCatalog(const char* dir, const char* mode, int epwing) {
    m_count = 0;
    m_languageFlag = 0;
    m_catalogPath[0] = '\0';
    storeMode(m_mode, mode);
    const bool writing = m_mode[0] == 'w';
    // A missing or over-long dir gives -1 when writing and 0 when reading.
    if (!dir || !copyBounded(m_bookDir, sizeof m_bookDir, dir)) return writing ? -1 : 0;
    m_kind = epwing ? kEPWING : kEB;
    m_ssedFlag = 0;

    if (writing) {
        const char* name = epwing ? "CATALOGS" : "CATALOG";
        // Write mode only records the path; nothing is opened until writeCatalog.
        if (!copyBounded(m_catalogPath, sizeof m_catalogPath, pathJoin(dir, name).c_str())) return -1;
        m_highestVersion = 1;
        return 0;
    }

    const char* first = epwing ? "CATALOGS.ebz" : "CATALOG";
    const char* second = epwing ? "CATALOGS" : "CATALOG.ebz";
    // EPWING prefers the ".ebz" catalog, while EB prefers the plain one.
    const char* found = findFile(dir, first, 1);
    if (!found) found = findFile(dir, second, 1);
    if (!found || !copyBounded(m_catalogPath, sizeof m_catalogPath, found)) return 0;
    // Only EB books consult the LANGUAGE file.
    if (!epwing) readLanguage(m_catalogPath);

    unsigned char buffer[kMaxCatalogBlocks * kBlockSize];
    memset(buffer, 0, sizeof buffer);
    // A catalog's second record set may continue in block 2 (more than six
    // EPWING subbooks of version 2 and above), so two blocks are read when
    // there are.
    int avail = readStoredBlocks(m_catalogPath, buffer, epwing ? kMaxCatalogBlocks : 1);
    if (avail < kHeaderSize) return 0;

    const int recordSize = epwing ? kEpwingRecordSize : kEbRecordSize;
    const int maxCount = epwing ? kMaxEpwingSubbooks : kMaxEbSubbooks;
    // For example, an EPWING header claiming 12 subbooks with one block read gives (2048 - 16) /
    // 164 = 12 present records. One EB block holds (2048 - 16) / 40 = 50 records, the EB maximum.
    int count = static_cast<int>(be16(buffer));
    if (count > maxCount) count = maxCount;
    // Only records that are really in the file.
    int present = (avail - kHeaderSize) / recordSize;
    if (count > present) count = present;

    for (int i = 0; i < count; ++i) {
        SUBBOOK_INFO& s = m_subbooks[i];
        memset(&s, 0, sizeof s);
        const unsigned char* rec = buffer + kHeaderSize + recordSize * i;
        s.recordByte0 = rec[0];
        if (epwing) {
            s.version = rec[1];
            jisStringToSjis(reinterpret_cast<unsigned char*>(s.title), rec + 2, 80);
            copyField(s.directory, rec + 82, 8);
            // Byte 95 is read as signed, so 0 and values 0x80-0xFF clamp to index page 1.
            int page = static_cast<signed char>(rec[95]);
            s.indexPage = page < 1 ? 1 : page;
            for (int slot = 0; slot < FONT_SLOTS; ++slot) copyField(s.fontNames[slot], rec + fontNameOffset(slot), 8);
        } else {
            // EB records keep the unconverted 30 title bytes beside the converted title.
            s.version = 0;
            jisStringToSjis(reinterpret_cast<unsigned char*>(s.title), rec + 2, 30);
            copyField(s.rawTitle, rec + 2, 30);
            copyField(s.directory, rec + 32, 8);
            s.indexPage = 1;
        }
    }

    if (epwing) {
        for (int i = 0; i < count; ++i) {
            SUBBOOK_INFO& s = m_subbooks[i];
            if (s.version <= 1) continue;
            // The second set begins after all count first records. For example, with count 12,
            // subbook 11's second record lies at 16 + 164 * 23 = 3788 and ends at 3952, inside two
            // blocks.
            int offset = kHeaderSize + kEpwingRecordSize * (count + i);
            // When only one block was read, these records are skipped and their fields stay zero
            // from the memset above.
            if (offset + kEpwingRecordSize > avail) continue;
            const unsigned char* rec = buffer + offset;
            s.textCompression = rec[55];
            s.graphicsCompression = rec[54];
            s.soundCompression = rec[53];
            copyField(s.graphicsFileName, rec + 44, 8);
            copyField(s.soundFileName, rec + 56, 8);
            copyField(s.textFileName, rec + 4, 8);
        }
    }
    // m_count is set only after parsing, so every earlier return leaves it at 0.
    m_count = count;
    return m_count;
}

void CEBCatalog::readLanguage(const char* catalogPath) {
    if (!catalogPath) return;
    char dir[kPathSize];
    if (pathDirName(catalogPath, dir, sizeof dir) < 0) return;
    // A catalog without a directory part lies in the current directory.
    if (dir[0] == '\0' && catalogPath[0] != '/' && catalogPath[0] != '\\') strcpy(dir, ".");
    const char* found = findFile(dir, "LANGUAGE", 1);
    if (!found) found = findFile(dir, "LANGUAGE.ebz", 1);
    if (!found) return;
    char path[kPathSize];
    if (!copyBounded(path, sizeof path, found)) return;
    unsigned char block[kBlockSize];
    memset(block, 0, sizeof block);
    // The flag is set when at least two bytes were read and byte 1 is 1. It is only ever raised
    // here, never cleared.
    if (readStoredBlocks(path, block, 1) >= 2 && block[1] == 1) m_languageFlag = 1;
}

int CEBCatalog::setPaths(const char* path, const char* mode) {
    m_count = 0;
    m_languageFlag = 0;
    m_ssedFlag = 0;
    storeMode(m_mode, mode);
    // Both the book directory and the catalog path take the file path itself; the count is already
    // 0 if this fails.
    if (!path || !copyBounded(m_bookDir, sizeof m_bookDir, path) ||
        !copyBounded(m_catalogPath, sizeof m_catalogPath, path))
        return -1;
    return 0;
}

int CEBCatalog::readSsedInfo(const char* path, const char* mode) {
    if (setPaths(path, mode) != 0) return 0;
    m_ssedFlag = 1;
    // ssedFlag and kind stay set even when the header below cannot be read and 0 is returned.
    m_kind = kEPWING;

    SUBBOOK_INFO& s = m_subbooks[0];
    memset(&s, 0, sizeof s);
    s.recordByte0 = 0;
    s.version = 1;
    s.indexPage = 1;
    char dirName[kPathSize];
    char stem[kPathSize];
    // The directory takes at most the first 8 bytes of the stem of the folder holding the file.
    if (pathDirName(path, dirName) >= 0 && pathStem(dirName, stem) >= 0) {
        memcpy(s.directory, stem, strnlen(stem, 8));
        s.directory[8] = '\0';
    }

    FilePtr f = openRegularFile(path);  // a FIFO is refused at once
    if (!f) return 0;
    unsigned char header[128];
    if (fread(header, 1, sizeof header, f.get()) != sizeof header) return 0;
    if (memcmp(header, "SSEDINFO", 8) != 0) return 0;

    // Title: length at byte 12, text from byte 13. Only 64 bytes lie before
    // the record count at byte 77.
    const size_t kSsedTitleMax = 77 - 13;
    // For example, a stored length of 200 is cut to 64 bytes, which fits in the 81-byte title.
    size_t titleLength = header[12] > kSsedTitleMax ? kSsedTitleMax : header[12];
    memcpy(s.title, header + 13, titleLength);
    s.title[titleLength] = '\0';

    // Component records; types 0xF1-0xF8 name the gaiji font files.
    int records = header[77];
    // Each record is 48 bytes, read in sequence after the 128-byte header. A short read ends the
    // loop and keeps the names found so far.
    for (int r = 0; r < records; ++r) {
        unsigned char rec[48];
        if (fread(rec, 1, sizeof rec, f.get()) != sizeof rec) break;
        int slot = fontSlotOfArea(rec[3]);
        // A negative slot means the record does not name a font file.
        if (slot < 0) continue;
        // The name length is at byte 16 and the text starts at byte 17, capped at 8 bytes.
        size_t n = rec[16] > 8 ? 8 : rec[16];
        char* name = s.fontNames[slot];
        memcpy(name, rec + 17, n);
        name[n] = '\0';
    }
    m_count = 1;
    return 1;
}

int CEBCatalog::openDictionary(int kind, const char* path, const char* mode) {
    if (setPaths(path, mode) != 0) return 0;
    m_kind = kind;
    char stem[kPathSize];
    // An unreadable stem leaves the title or directory empty in the kinds that use it.
    if (pathStem(path, stem) < 0) stem[0] = '\0';

    DictionaryProbe probe = dictionaryProbe(kind);
    // The PDIC reader lives in this library, so it needs no registration.
    if (!probe && kind == kPDIC) probe = &CPDicReader::probe;
    // No probe for this kind means the file is refused with count 0.
    if (!probe) return 0;
    char title[81];
    title[0] = '\0';
    if (probe(path, title, sizeof title) != 0) return 0;
    // The terminator is forced whatever the probe left in the buffer.
    title[sizeof title - 1] = '\0';

    SUBBOOK_INFO& s = m_subbooks[0];
    memset(&s, 0, sizeof s);
    s.recordByte0 = 0;
    s.version = 1;
    s.indexPage = 1;
    // PDIC leaves the directory empty. SQLite takes both title and directory from the probe, and
    // MDict takes both from the file stem.
    switch (kind) {
        case kPDIC:
            copyUtf8Prefix(s.title, stem, 80);
            break;
        case kSQLite:
            copyUtf8Prefix(s.title, title, 80);
            copyUtf8Prefix(s.directory, title, 8);
            break;
        case kStarDict:
            copyUtf8Prefix(s.title, title, 80);
            copyUtf8Prefix(s.directory, stem, 8);
            break;
        case kMDict:
            copyUtf8Prefix(s.title, stem, 80);
            copyUtf8Prefix(s.directory, stem, 8);
            break;
        default:
            // EB, EPWING or any other kind ends here with count 0.
            return 0;
    }
    m_count = 1;
    return 1;
}

int CEBCatalog::openPdic(const char* path, const char* mode) {
    return openDictionary(kPDIC, path, mode);
}
int CEBCatalog::openSqlite(const char* path, const char* mode) {
    return openDictionary(kSQLite, path, mode);
}
int CEBCatalog::openStarDict(const char* path, const char* mode) {
    return openDictionary(kStarDict, path, mode);
}
int CEBCatalog::openMdict(const char* path, const char* mode) {
    return openDictionary(kMDict, path, mode);
}

int CEBCatalog::addSubbook(const char* title, const char* directory, int recordByte0, int fontFlags,
                           const char* fontNames, int version, const char* textFileName, const char* graphicsFileName,
                           const char* soundFileName) {
    const bool epwing = m_kind != kEB;
    // Limits are 12 subbooks for EPWING and 50 for EB; the kind set by readCatalog decides which
    // applies.
    if (m_count < 0 || m_count >= (epwing ? kMaxEpwingSubbooks : kMaxEbSubbooks)) return -1;
    if (!title) title = "";
    if (!directory) directory = "";
    if (strlen(directory) > 8) return -1;
    const char* names[3] = {graphicsFileName, soundFileName, textFileName};
    for (const char* n : names)
        if (n && strlen(n) > 8) return -1;

    SUBBOOK_INFO s;
    memset(&s, 0, sizeof s);
    // The stored title: 80 bytes of two-byte codes for EPWING, 30 for EB.
    size_t titleField = epwing ? 80 : 30;
    // An over-long title is refused. For example, an EB title of 16 single-byte characters needs
    // 32 code bytes plus NUL, which exceeds the 31-byte room.
    if (sjisToFullWidth(s.title, titleField + 1, title, strlen(title)) < 0) return -1;

    size_t dirLength = strlen(directory);
    memcpy(s.directory, directory, dirLength);
    if (epwing) {
        // EPWING directories are padded with blanks to 8 bytes. EB directories instead have
        // trailing blanks cut back to NUL.
        memset(s.directory + dirLength, ' ', 8 - dirLength);
        if (fontNames) {
            for (int k = 0; k < 8; ++k) {
                // The names lie at a 9-byte stride; 8 bytes are copied and the terminator is
                // forced.
                memcpy(s.fontNames[k], fontNames + 9 * k, 8);
                s.fontNames[k][8] = '\0';
            }
        }
    } else {
        for (int k = 7; k >= 0 && (s.directory[k] == ' ' || s.directory[k] == '\0'); --k) s.directory[k] = '\0';
    }
    s.recordByte0 = static_cast<unsigned char>(recordByte0);
    s.fontFlags = fontFlags;
    // These copies fit the 9-byte fields because each length was checked to be at most 8 above.
    if (graphicsFileName) strcpy(s.graphicsFileName, graphicsFileName);
    if (soundFileName) strcpy(s.soundFileName, soundFileName);
    if (textFileName) strcpy(s.textFileName, textFileName);
    s.version = static_cast<unsigned char>(version);
    s.indexPage = 1;
    // The untruncated int version raises the highest version. That value decides the second record
    // set and header byte 3 in writeCatalog.
    if (version > m_highestVersion) m_highestVersion = version;
    m_subbooks[m_count++] = s;
    return 0;
}

int CEBCatalog::writeCatalog() {
    m_writeFailure.clear();
    if (m_mode[0] != 'w' || m_catalogPath[0] == '\0') return -1;
    const bool epwing = m_kind != kEB;
    const int count = m_count < 0 ? 0 : m_count;
    // The second record set is written only for EPWING catalogs whose highest version is 4 or
    // above.
    const bool secondSet = epwing && m_highestVersion >= 4;

    // For example, 12 EPWING subbooks with the second set take 16 + 164 * 24 = 3952 bytes, which
    // is 2 blocks. 50 EB subbooks take 2016 bytes, which is 1 block.
    int bytes = kHeaderSize + (epwing ? kEpwingRecordSize * count * (secondSet ? 2 : 1) : kEbRecordSize * count);
    int blocks = (bytes + kBlockSize - 1) / kBlockSize;
    if (blocks < 1) blocks = 1;
    unsigned char buffer[kMaxCatalogBlocks * kBlockSize];
    if (blocks > kMaxCatalogBlocks) return -1;
    memset(buffer, 0, sizeof buffer);

    putBe16(buffer, static_cast<unsigned>(count));
    // Header byte 3 carries the highest subbook version; EB headers hold only the count.
    if (epwing) buffer[3] = static_cast<unsigned char>(m_highestVersion);

    for (int i = 0; i < count; ++i) {
        const SUBBOOK_INFO& s = m_subbooks[i];
        if (epwing) {
            unsigned char* rec = buffer + kHeaderSize + kEpwingRecordSize * i;
            rec[0] = s.recordByte0;
            rec[1] = s.version;
            unsigned char jis[81];
            sjisStringToJis(jis, sizeof jis, reinterpret_cast<const unsigned char*>(s.title), 80);
            memcpy(rec + 2, jis, strnlen(reinterpret_cast<const char*>(jis), 80));
            memcpy(rec + 82, s.directory, strnlen(s.directory, 8));
            // The index page is always written as 1, whatever was read.
            rec[95] = 1;
            for (int slot = 0; slot < FONT_SLOTS; ++slot) {
                const char* name = s.fontNames[slot];
                // A slot whose font flag is set but whose name is empty receives the slot's
                // default name.
                if ((s.fontFlags & kFontSlots[slot].defaultFlag) && name[0] == '\0')
                    name = kFontSlots[slot].defaultName;
                memcpy(rec + fontNameOffset(slot), name, strnlen(name, 8));
            }
        } else {
            unsigned char* rec = buffer + kHeaderSize + kEbRecordSize * i;
            // EB records start with the 1-based record number, low byte first; the stored
            // recordByte0 is not written.
            rec[0] = static_cast<unsigned char>((i + 1) & 0xFF);
            rec[1] = static_cast<unsigned char>((i + 1) >> 8);
            unsigned char jis[31];
            sjisStringToJis(jis, sizeof jis, reinterpret_cast<const unsigned char*>(s.title), 30);
            memcpy(rec + 2, jis, strnlen(reinterpret_cast<const char*>(jis), 30));
            memcpy(rec + 32, s.directory, strnlen(s.directory, 8));
        }
    }
    if (secondSet) {
        for (int i = 0; i < count; ++i) {
            const SUBBOOK_INFO& s = m_subbooks[i];
            unsigned char* rec = buffer + kHeaderSize + kEpwingRecordSize * (count + i);
            // Bytes 40-43 get fixed values. The compression bytes 53-55 are not written and stay
            // zero.
            rec[40] = 0;
            rec[41] = 1;
            rec[42] = 2;
            rec[43] = 0;
            memcpy(rec + 4, s.textFileName, strnlen(s.textFileName, 8));
            memcpy(rec + 44, s.graphicsFileName, strnlen(s.graphicsFileName, 8));
            memcpy(rec + 56, s.soundFileName, strnlen(s.soundFileName, 8));
        }
    }

    // Under a temporary name, renamed over the catalog: a link there is
    // replaced, and a failure leaves the old catalog whole.
    size_t size = static_cast<size_t>(blocks) * kBlockSize;
    return CZOutputFile::writeWhole(m_catalogPath, buffer, size, &m_writeFailure) ? 0 : -1;
}

const SUBBOOK_INFO* CEBCatalog::subbook(int i) const {
    // Both overloads return null when the count is below 1 or i is outside 0..count-1.
    if (m_count < 1 || i < 0 || i >= m_count) return nullptr;
    return &m_subbooks[i];
}

SUBBOOK_INFO* CEBCatalog::subbook(int i) {
    if (m_count < 1 || i < 0 || i >= m_count) return nullptr;
    return &m_subbooks[i];
}

const char* CEBCatalog::title(int i) const {
    const SUBBOOK_INFO* s = subbook(i);
    return s ? s->title : nullptr;
}

const char* CEBCatalog::directory(int i) const {
    const SUBBOOK_INFO* s = subbook(i);
    return s ? s->directory : nullptr;
}

int CEBCatalog::firstByte(int i) const {
    const SUBBOOK_INFO* s = subbook(i);
    // Returns 0 for an out-of-range index, the same as a stored zero byte.
    return s ? s->recordByte0 : 0;
}

int CEBCatalog::sjisToFullWidth(char* out, size_t outSize, const char* in, size_t len) {
    if (!out || outSize == 0) return -1;
    out[0] = '\0';
    if (!in) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    size_t pos = 0;
    for (size_t i = 0; i < len && p[i]; ++i) {
        unsigned code;
        // A lead byte is paired only with a following non-NUL byte inside len. A lead byte at the
        // end falls through and becomes 0x00nn, since it is outside the printable ranges.
        if (jclib::isSjisLead(p[i]) && i + 1 < len && p[i + 1]) {
            code = (unsigned(p[i]) << 8) | p[i + 1];
            ++i;
        } else {
            unsigned b = p[i];
            bool printable = (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF);
            code = printable ? jclib::hankakuToZenkaku(b) : b;
            // A conversion result above 0xFFFF is replaced by the byte itself.
            if (code > 0xFFFF) code = b;
        }
        // Each pair needs room for itself and the NUL. For example, outSize 81 takes at most 40
        // pairs, 80 code bytes.
        if (pos + 2 + 1 > outSize) {
            out[pos] = '\0';
            return -1;
        }
        out[pos++] = static_cast<char>(code >> 8);
        out[pos++] = static_cast<char>(code & 0xFF);
    }
    out[pos] = '\0';
    return static_cast<int>(pos);
}
