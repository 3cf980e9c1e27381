/*
 * Reads and writes the area table of a book file held in block 1 (the index block when reading)
 * and manages the files behind it. In read mode, open() finds the file, reads the table through a
 * CZio reader and caches one block at a time in readBlock(). In write mode, open() creates the
 * text output, and addEntry() collects one owned CBlockStream per area, routed by fileFor() to the
 * text, graphics or sound file. writeIndex() stores the areas, writes the table and sets
 * m_indexWritten, which close() then uses to commit or discard every output together. Failures
 * keep the path and errno of the first one recorded in m_failure.
 */
#include "foundation/book/CBookFile.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "foundation/book/BookConstants.h"
#include "foundation/book/CBlockStream.h"
#include "foundation/book/GaijiFonts.h"
#include "foundation/byteorder.h"
#include "foundation/codes/jclib.h"
#include "foundation/pathutil.h"
#include "foundation/storage/CZOutputFile.h"
#include "foundation/storage/CZio.h"

#include <sys/stat.h>

namespace {

// The table is a 16-byte header followed by 16-byte records: id at byte 0, big-endian start block
// at 2, block count at 6 and four info bytes at 10.
const int kRecordSize = 16;
const int kTableHeaderSize = 16;

using byteorder::be32;
using byteorder::putBe16;
using byteorder::putBe32;

// Builds a path into out (kPathSize bytes); false when it does not fit.
bool joinPath(char* out, const char* a, const char* b, const char* c = "") {
    // snprintf returns the length it needed, so a result equal to or above kPathSize means the
    // path was cut and is rejected.
    int n = snprintf(out, kPathSize, "%s%s%s", a, b, c);
    return n >= 0 && static_cast<size_t>(n) < kPathSize;
}

// Block numbers start at 1, so block 0 is refused. The offset is widened to off_t before
// multiplying so large block numbers do not wrap; block 3 lies at 2 * kBlockSize.
bool seekToBlock(FILE* f, uint32_t block) {
    if (!f || block < 1) return false;
    return fseeko(f, static_cast<off_t>(block - 1) * kBlockSize, SEEK_SET) == 0;
}

// Ids whose index information carries three style bytes.
bool hasStyleBytes(int id) {
    // Used by addEntry: these ids get info[0] = 2 followed by the three caller bytes, and every
    // other id gets 1, 0, 0, 0.
    switch (id) {
        case 0x70:
        case 0x71:
        case 0x80:
        case 0x81:
        case 0x90:
        case 0x91:
            return true;
        default:
            return false;
    }
}

// A row names every id from low to high inclusive. Tables are searched in order and the first
// match wins, so exact rows must precede the range rows; id 0x25 has no exact row and takes the
// 0x00..0x2F name.
struct NameRow {
    int low;
    int high;
    const char* name;  // UTF-8
};

// Consulted before kGeneralRows only when the disc type is 0, giving those ids other names there.
const NameRow kEbRows[] = {
    {0x09, 0x09, "英単語JUMP見出し"},
    {0x21, 0x21, "圧縮本文"},
    {0x22, 0x22, "圧縮本文インデックス"},
};

const NameRow kGeneralRows[] = {
    {0x00, 0x00, "本文"},
    {0x01, 0x01, "メニュー"},
    {0x02, 0x02, "著作権表示"},
    {0x03, 0x03, "条件検索見出し"},
    {0x04, 0x04, "前方一致かな見出し"},
    {0x05, 0x05, "前方一致表記形見出し"},
    {0x06, 0x06, "後方一致かな見出し"},
    {0x07, 0x07, "後方一致表記形見出し"},
    {0x08, 0x08, "前方一致英字見出し"},
    {0x09, 0x09, "後方一致英字見出し"},
    {0x0A, 0x0A, "クロス検索見出し"},
    {0x0B, 0x0B, "項目番号見出し"},
    {0x0D, 0x0D, "項目別条件検索見出し"},
    {0x0F, 0x0F, "図版見出し"},
    {0x10, 0x10, "図版メニュー"},
    {0x11, 0x11, "図版メニュー(カラー)"},
    {0x16, 0x16, "検索固有名称定義データ"},
    {0x20, 0x20, "メニュー"},
    {0x21, 0x21, "著作権表示"},
    {0x23, 0x23, "著作権表示(1行表示用)"},
    {0x24, 0x24, "音声見出し"},
    {0x30, 0x30, "かなINDEX"},
    {0x40, 0x40, "英字INDEX"},
    {0x50, 0x50, "漢字INDEX"},
    {0x60, 0x60, "表記形INDEX"},
    {0x61, 0x61, "英単語JUMP"},
    {0x70, 0x70, "後方一致かなINDEX"},
    {0x71, 0x71, "後方一致表記形INDEX"},
    {0x72, 0x72, "後方一致英字INDEX"},
    {0x80, 0x80, "条件検索INDEX"},
    {0x81, 0x81, "クロス検索INDEX"},
    {0x90, 0x90, "前方一致かなINDEX"},
    {0x91, 0x91, "前方一致表記形INDEX"},
    {0x92, 0x92, "前方一致英字INDEX"},
    {0xA0, 0xA0, "項目番号INDEX"},
    {0xA1, 0xA1, "項目別条件検索INDEX"},
    {0xB0, 0xB0, "ページ検索INDEX"},
    {0xB1, 0xB1, "漢字INDEX"},
    {0xD0, 0xD0, "モノクロ図版"},
    {0xD1, 0xD1, "拡張モノクロ図版"},
    {0xD2, 0xD2, "カラー図版"},
    {0xD8, 0xD8, "PCM音声"},
    {0xE0, 0xE0, "色見本"},
    {0xEE, 0xEE, "オートデモ"},
    {0xEF, 0xEF, "図版見出し(カラー)"},
    {0xF0, 0xF0, "暗証"},
    {0xF1, 0xF1, "外字(16×16ドット)"},
    {0xF2, 0xF2, "外字(8×16ドット)"},
    {0xF3, 0xF3, "外字(24×24ドット)"},
    {0xF4, 0xF4, "外字(12×24ドット)"},
    {0xF5, 0xF5, "外字(32×30ドット)"},
    {0xF6, 0xF6, "外字(16×30ドット)"},
    {0xF7, 0xF7, "外字(48×48ドット)"},
    {0xF8, 0xF8, "外字(24×48ドット)"},
    {0xFB, 0xFB, "外字代替表?(SEBXA)"},
    {0xFF, 0xFF, "複合検索管理情報"},
    {0x00, 0x2F, "その他のテキストデータ"},
    {0x70, 0x7F, "その他のテキストデータ"},
    {0x80, 0x8F, "その他のテキストデータ"},
    {0x90, 0x9F, "その他のテキストデータ"},
    {0xA0, 0xBF, "その他のテキストデータ"},
    {0xD0, 0xDF, "マルチメディアデータ"},
};

// Matched on both category and value exactly; value is not tested as a bit mask here.
struct AttributeRow {
    int category;
    int value;
    const char* name;  // UTF-8
};

const AttributeRow kAttributeRows[] = {
    {1, 0x00, "国語辞典"},
    {1, 0x10, "漢和辞典"},
    {1, 0x20, "英和辞典"},
    {1, 0x30, "和英辞典"},
    {1, 0x40, "現代用語辞典"},
    {1, 0x50, "百科事典"},
    {1, 0x60, "一般書物"},
    {1, 0x70, "類語辞典"},
    {2, 0x80, "大量引用"},
    {2, 0x20, "動画引用"},
    {2, 0x10, "カラー図版引用"},
    {2, 0x08, "図版引用"},
    {2, 0x04, "テキスト引用"},
    {2, 0x02, "印刷"},
    {2, 0x01, "表示"},
    {3, 0, "各書籍構成要素に記録されているインデックス作成情報有効性による"},
    {3, 1, "インデックス作成情報は意味をもたない"},
    {3, 2, "インデックス作成情報はすべて有効"},
    {4, 0, "表示方法初期値情報は無効"},
    {4, 1, "表示方法初期値情報は有効"},
    {5, 0, "直接本文表示"},
    {5, 1, "一覧表表示し、選択指示を受けて表示"},
    {6, 0, "項目単位に連続して表示"},
    {6, 1, "一致項目を先頭に本文を表示"},
};

// Converts a UTF-8 display name into a static Shift_JIS buffer.
const char* toSjis(char* buffer, size_t size, const char* utf8) {
    // The result lives in the caller's buffer, which indexTypeName and catalogAttributeName keep
    // per thread.
    utf8ToSjis(utf8, static_cast<int>(strlen(utf8)), reinterpret_cast<unsigned char*>(buffer), size);
    return buffer;
}

}  // namespace

// m_cachedBlock of -1 means readBlock has no cached block yet.
CBookFile::CBookFile()
    : m_discType(0),
      m_charCode(0),
      m_epwingVersion(0),
      m_entries(nullptr),
      m_entryCount(0),
      m_entryCapacity(0),
      m_zio(nullptr),
      m_textFile(nullptr),
      m_graphicsFile(nullptr),
      m_soundFile(nullptr),
      m_indexWritten(false),
      m_cachedBlock(-1),
      m_iterator(0),
      m_writeFailed(0) {
    setlocale(LC_ALL, "Japanese");
    memset(m_header, 0, sizeof m_header);
    memset(m_dir, 0, sizeof m_dir);
    // Each font slot starts with its default file name until open() supplies others.
    for (int i = 0; i < FONT_SLOTS; ++i) strcpy(m_fontNames[i], kFontSlots[i].defaultName);
    memset(m_block, 0, sizeof m_block);
    strcpy(m_mode, "r");
}

CBookFile::~CBookFile() {
    close();
}

// Entries own their streams. Every slot up to the capacity is visited, not just the used ones,
// which is fine because unused write slots hold null and read-mode entries never get a stream.
void CBookFile::releaseEntries() {
    if (m_entries) {
        for (int i = 0; i < m_entryCapacity; ++i) delete m_entries[i].stream;
        delete[] m_entries;
    }
    m_entries = nullptr;
    m_entryCount = 0;
    m_entryCapacity = 0;
    m_iterator = 0;
}

std::unique_ptr<CZOutputFile> CBookFile::createOutput(const char* path) {
    // A folder (or a device, a FIFO) at the final name would refuse the
    // rename only at the end of the build.
    struct stat st;
    // lstat does not follow a link, so an existing regular file or link at the name is accepted
    // and anything else is refused here with EISDIR for a directory and EEXIST otherwise.
    if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        noteFailure(path, S_ISDIR(st.st_mode) ? EISDIR : EEXIST, "create");
        return nullptr;
    }
    std::unique_ptr<CZOutputFile> out(new CZOutputFile);
    // The output is first written under a temporary prefix and reaches its final name only through
    // commit() in finishOutputs.
    if (!out->create(path, CZOutputFile::newFileMode(), CZOutputFile::kBookTempPrefix)) {
        noteFailure(path, out->error(), "create");
        return nullptr;
    }
    return out;
}

// Maps a handle back to its output so a failure can be reported under that file's path; font
// outputs are not searched.
const CZOutputFile* CBookFile::outputOf(FILE* f) const {
    for (const CZOutputFile* out : {m_textOut.get(), m_graphicsOut.get(), m_soundOut.get()})
        if (out && f && out->file() == f) return out;
    return nullptr;
}

void CBookFile::noteFailure(const std::string& path, int error, const char* operation) {
    m_failure.keepFirst(CSystemFailure::known(path, error, operation));
}

void CBookFile::noteFailure(FILE* f, int error, const char* operation) {
    const CZOutputFile* out = outputOf(f);
    // A handle that belongs to no output is reported under the book directory.
    noteFailure(out ? out->output() : std::string(m_dir), error, operation);
}

int CBookFile::finishOutputs(bool keep) {
    int result = 0;
    // A failed commit is noted and makes the result -1, but the remaining outputs are still
    // finished; every output is reset either way.
    auto finish = [this, keep, &result](std::unique_ptr<CZOutputFile>& out) {
        if (!out) return;
        if (keep) {
            if (!out->commit()) {
                noteFailure(out->output(), out->error(), "write");
                result = -1;
            }
        } else {
            out->discard();
        }
        out.reset();
    };
    // The text file names the areas of the others: it goes last.
    finish(m_graphicsOut);
    finish(m_soundOut);
    for (auto& font : m_fontOuts) finish(font);
    m_fontOuts.clear();
    finish(m_textOut);
    return result;
}

// Lists the final names of every output currently held, font files included.
std::vector<std::string> CBookFile::outputPaths() const {
    std::vector<std::string> paths;
    for (const CZOutputFile* out : {m_textOut.get(), m_graphicsOut.get(), m_soundOut.get()})
        if (out) paths.push_back(out->output());
    for (const auto& font : m_fontOuts) paths.push_back(font->output());
    return paths;
}

int CBookFile::close() {
    int result = 0;
    // Write mode is recognised by the outputs held, not by m_mode.
    const bool writing = m_textOut || m_graphicsOut || m_soundOut || !m_fontOuts.empty();
    // Write mode: the handles belong to the output files.
    m_textFile = m_graphicsFile = m_soundFile = nullptr;
    // Outputs are committed only when writeIndex succeeded; otherwise they are discarded and close
    // reports -1, so a book closed before its table was written is never left on disk.
    if (writing && (finishOutputs(m_indexWritten) != 0 || !m_indexWritten)) result = -1;
    m_indexWritten = false;
    if (m_zio) {
        m_zio->close();
        delete m_zio;
        m_zio = nullptr;
    }
    // Deletes every stream handed to addEntry.
    releaseEntries();
    m_cachedBlock = -1;
    m_writeFailed = 0;
    strcpy(m_mode, "r");
    return result;
}

const char* CBookFile::fontName(int i) const {
    // Only slots 0..7 are served; any other index gives an empty string.
    return (i >= 0 && i < 8) ? m_fontNames[i] : "";
}

int CBookFile::open(const char* dir, const char* fileName, const char* mode, int discType, int charCode,
                    const char* fontNames, int indexBlock, int epwingVersion) {
    // Reopening first finishes the previous book, including its commit or discard.
    close();
    memset(m_header, 0, sizeof m_header);
    if (!dir || !fileName || !mode || (mode[0] != 'r' && mode[0] != 'w')) return -1;
    if (strlen(dir) >= sizeof m_dir) return -1;
    strcpy(m_dir, dir);
    m_discType = discType;
    m_charCode = static_cast<uint8_t>(charCode);
    m_epwingVersion = epwingVersion;
    if (indexBlock < 1) indexBlock = 1;
    // fontNames packs one 8-byte name per slot at 9-byte steps, so slot 2 is read from fontNames +
    // 18. A slot left empty, or no list at all, keeps the default name.
    for (int i = 0; i < FONT_SLOTS; ++i) {
        m_fontNames[i][0] = '\0';
        if (fontNames) {
            memcpy(m_fontNames[i], fontNames + 9 * i, 8);
            m_fontNames[i][8] = '\0';
        }
        if (m_fontNames[i][0] == '\0') strcpy(m_fontNames[i], kFontSlots[i].defaultName);
    }

    char path[kPathSize];
    if (mode[0] == 'w') {
        m_failure.clear();
        // Disc type 1 places the text file under DATA, other types directly in dir.
        if (!joinPath(path, dir, discType == 1 ? "/DATA/" : "/", fileName)) {
            noteFailure(std::string(dir) + (discType == 1 ? "/DATA/" : "/") + fileName, ENAMETOOLONG, "create");
            return -1;
        }
        m_textOut = createOutput(path);
        if (!m_textOut) return -1;
        m_textFile = m_textOut->file();
        // All kMaxWriteEntries slots are allocated up front with null streams and the plain info
        // bytes, so addEntry only fills the next slot.
        m_entries = new INDEX_TABLE_ITEM[kMaxWriteEntries];
        m_entryCapacity = kMaxWriteEntries;
        for (int i = 0; i < kMaxWriteEntries; ++i) {
            INDEX_TABLE_ITEM& e = m_entries[i];
            e.id = 0;
            e.start = 0;
            e.blocks = 0;
            e.stream = nullptr;
            e.info[0] = 1;
            e.info[1] = e.info[2] = e.info[3] = 0;
        }
        m_entryCount = 0;
        // An update mode so readBlock can read back blocks already written to the text file.
        strcpy(m_mode, "w+b");
        return 0;
    }

    // Read mode: dir + fileName, also as ".ebz", also with the case of the
    // names on disk.
    size_t n = strlen(dir);
    // A separator is added only when neither side already supplies one.
    const char* sep = (n > 0 && dir[n - 1] != '/' && fileName[0] != '/') ? "/" : "";
    if (!joinPath(path, dir, sep, fileName)) return -1;
    if (!fileExists(path)) {
        char alt[kPathSize];
        char parent[kPathSize];
        char name[kPathSize];
        const char* found = nullptr;
        if (joinPath(alt, path, ".ebz") && fileExists(alt)) {
            found = alt;
        } else if (pathDirName(path, parent) >= 0 && pathFileName(path, name) >= 0) {
            const char* searchDir = parent[0] ? parent : "/";
            found = findFile(searchDir, name, 1);
            if (!found && joinPath(alt, name, ".ebz")) found = findFile(searchDir, alt, 1);
        }
        if (!found) return -1;
        if (strlen(found) >= sizeof path) return -1;
        // memmove copies safely even if the found name shares storage with path.
        memmove(path, found, strlen(found) + 1);
    }

    m_zio = new CZio;
    unsigned char table[kBlockSize];
    memset(table, 0, sizeof table);
    int got = -1;
    if (m_zio->open(path, static_cast<unsigned>(epwingVersion)) == 0 &&
        m_zio->seekBlock(static_cast<unsigned>(indexBlock)) == 0)
        got = m_zio->readBlock(table);
    // The record count is the big-endian first two bytes, trusted only when at least the 16-byte
    // header was read.
    int records = got >= kTableHeaderSize ? static_cast<int>((table[0] << 8) | table[1]) : 0;
    // A table with no records or more than kMaxRecords rejects the file, and the reader is
    // released so the object stays closed.
    if (records < 1 || records > kMaxRecords) {
        m_zio->close();
        delete m_zio;
        m_zio = nullptr;
        return -1;
    }
    if (got > kBlockSize) got = kBlockSize;
    // Only the records that are really in the block.
    int present = (got - kTableHeaderSize) / kRecordSize;
    if (records > present) records = present;

    // The count can fall to 0 when only the header was read, so at least one item is allocated.
    m_entries = new INDEX_TABLE_ITEM[records > 0 ? records : 1];
    m_entryCapacity = records;
    for (int i = 0; i < records; ++i) {
        const unsigned char* rec = table + kTableHeaderSize + kRecordSize * i;
        INDEX_TABLE_ITEM& e = m_entries[i];
        e.id = rec[0];
        e.start = be32(rec + 2);
        e.blocks = be32(rec + 6);
        e.stream = nullptr;
        memcpy(e.info, rec + 10, 4);
    }
    m_entryCount = records;
    // The character code stored in the table replaces the one passed to open.
    m_charCode = table[2];
    // m_header keeps the raw header bytes, except that its first two bytes are overwritten by the
    // possibly cut record count in the machine's own byte order.
    memcpy(m_header, table, 16);
    uint16_t native = static_cast<uint16_t>(records);
    memcpy(m_header, &native, sizeof native);
    // Up to 16 bytes after the last record are kept too; with 3 records the tail starts at 16 + 48
    // = 64 and, in a full block, 16 bytes are copied.
    int tail = kTableHeaderSize + kRecordSize * records;
    int tailBytes = got - tail;
    if (tailBytes > 16) tailBytes = 16;
    if (tailBytes > 0) memcpy(m_header + 16, table + tail, static_cast<size_t>(tailBytes));
    strcpy(m_mode, "rb");
    return 0;
}

int CBookFile::openGraphicsFile(const char* dir, const char* name, const char* mode) {
    // Graphics and sound files exist only for disc type 1 while writing the book.
    if (m_discType != 1 || m_mode[0] != 'w' || !dir || !name || !mode || mode[0] != 'w') return -1;
    char path[kPathSize];
    if (!joinPath(path, dir, "/DATA/", name)) return -1;
    m_graphicsFile = nullptr;
    // A graphics file opened earlier is discarded and replaced by the new one.
    if (m_graphicsOut) m_graphicsOut->discard();
    m_graphicsOut = createOutput(path);
    if (m_graphicsOut) m_graphicsFile = m_graphicsOut->file();
    return m_graphicsFile ? 0 : -1;
}

int CBookFile::openSoundFile(const char* dir, const char* name, const char* mode) {
    if (m_discType != 1 || m_mode[0] != 'w' || !dir || !name || !mode || mode[0] != 'w') return -1;
    char path[kPathSize];
    if (!joinPath(path, dir, "/DATA/", name)) return -1;
    m_soundFile = nullptr;
    // A sound file opened earlier is discarded and replaced by the new one.
    if (m_soundOut) m_soundOut->discard();
    m_soundOut = createOutput(path);
    if (m_soundOut) m_soundFile = m_soundOut->file();
    return m_soundFile ? 0 : -1;
}

FILE* CBookFile::fileFor(int id) const {
    // Area 0xD2 goes to the graphics file and 0xD8 to the sound file when those are open;
    // everything else, and those two when their file is missing, goes to the text file.
    if (id == 0xD2 && m_graphicsFile) return m_graphicsFile;
    if (id == 0xD8 && m_soundFile) return m_soundFile;
    return m_textFile;
}

int CBookFile::addEntry(int id, CBlockStream* stream, const unsigned char* info3) {
    // The stream is owned from here on: a rejected stream is deleted, an accepted one is deleted
    // by releaseEntries.
    if (!stream) return -1;
    if (m_mode[0] != 'w' || !m_textFile || !m_entries || m_entryCount >= kMaxWriteEntries) {
        delete stream;
        return -1;
    }
    // The file is chosen now, so the graphics or sound file must be opened before its area is
    // added or the stream writes into the text file.
    if (stream->isFileMode()) stream->attachFile(fileFor(id));
    INDEX_TABLE_ITEM& e = m_entries[m_entryCount++];
    e.id = static_cast<uint8_t>(id);
    e.stream = stream;
    e.start = stream->startBlock();
    e.blocks = 0;
    if (hasStyleBytes(id)) {
        e.info[0] = 2;
        for (int k = 0; k < 3; ++k) e.info[k + 1] = info3 ? info3[k] : 0;
    } else {
        e.info[0] = 1;
        e.info[1] = e.info[2] = e.info[3] = 0;
    }
    return 0;
}

int CBookFile::writePages(FILE* f, uint32_t start, CBlockStream* stream) {
    // errno is cleared so the caller reports the error from this write and not an older one.
    errno = 0;
    if (!seekToBlock(f, start)) return -1;
    uint32_t count = stream->blockCount();
    for (uint32_t i = 0; i < count; ++i)
        if (fwrite(stream->page(i), 1, kBlockSize, f) != static_cast<size_t>(kBlockSize)) return -1;
    return 0;
}

int CBookFile::writeFontFile(int id, CBlockStream* stream) {
    // The font area's id selects a font slot, and the area becomes its own file under GAIJI named
    // after that slot's font name, with its pages from block 1.
    int slot = fontSlotOfArea(id);
    char path[kPathSize];
    if (slot < 0 || !joinPath(path, m_dir, "/GAIJI/", m_fontNames[slot])) return -1;
    std::unique_ptr<CZOutputFile> out = createOutput(path);
    if (!out) return -1;
    // A written font file is kept for commit in close; a failed one is dropped when out goes out
    // of scope and its path is noted.
    bool ok = writePages(out->file(), 1, stream) == 0 && fflush(out->file()) == 0;
    // Renamed with the text file by close().
    if (ok)
        m_fontOuts.push_back(std::move(out));
    else
        noteFailure(path, errno, "write");
    return ok ? 0 : -1;
}

int CBookFile::writeIndex() {
    if (m_mode[0] != 'w' || !m_textFile || !m_entries) return -1;
    bool ok = true;
    unsigned char table[kBlockSize];
    // Block 1 is first overwritten with zeros, so it holds no stale table while the areas are
    // being written; the real table replaces it at the end.
    memset(table, 0, sizeof table);
    errno = 0;
    if (!seekToBlock(m_textFile, 1) || fwrite(table, 1, kBlockSize, m_textFile) != static_cast<size_t>(kBlockSize)) {
        noteFailure(m_textFile, errno, "write");
        ok = false;
    }

    int records = 0;
    for (int i = 0; i < m_entryCount; ++i) {
        INDEX_TABLE_ITEM& e = m_entries[i];
        // Slots never filled, or with start block 0, are left out of the table.
        if (e.start == 0 || !e.stream) continue;
        CBlockStream* s = e.stream;
        // A file-mode stream holds its last block until it leaves it; a
        // block it could not write fails the book.
        if (s->isFileMode()) {
            s->flushBlock();
            if (s->writeFailure().failed()) {
                noteFailure(fileFor(e.id), s->writeFailure().error(), "write");
                ok = false;
            }
        }
        // On disc type 1 the font areas go to their own files and get no record in the table.
        if (m_discType == 1 && e.id >= 0xF1 && e.id <= 0xF8) {
            if (writeFontFile(e.id, s) != 0) ok = false;
            continue;
        }
        // Areas 0x0D and 0xA1 are neither recorded nor written.
        if (e.id == 0x0D || e.id == 0xA1) continue;
        // Area 0xFF is always recorded as one block; others record the stream's block count.
        e.blocks = (e.id == 0xFF) ? 1 : s->blockCount();
        unsigned char* rec = table + kTableHeaderSize + kRecordSize * records;
        rec[0] = e.id;
        putBe32(rec + 2, e.start);
        putBe32(rec + 6, e.blocks);
        memcpy(rec + 10, e.info, 4);
        ++records;
        // Memory-mode streams are copied page by page to their start block; file-mode streams
        // already wrote their blocks and were flushed above.
        if (!s->isFileMode() && writePages(fileFor(e.id), e.start, s) != 0) {
            noteFailure(fileFor(e.id), errno, "write");
            ok = false;
        }
    }
    // The count holds only the records actually written, which can be fewer than m_entryCount.
    putBe16(table, static_cast<unsigned>(records));
    table[2] = m_charCode;
    errno = 0;
    if (!seekToBlock(m_textFile, 1) || fwrite(table, 1, kBlockSize, m_textFile) != static_cast<size_t>(kBlockSize)) {
        noteFailure(m_textFile, errno, "write");
        ok = false;
    }
    FILE* files[3] = {m_textFile, m_graphicsFile, m_soundFile};
    for (FILE* f : files) {
        errno = 0;
        // ferror also catches write errors left on the stream by earlier fwrite calls, so any of
        // them fails the book.
        if (f && (fflush(f) != 0 || ferror(f))) {
            noteFailure(f, errno, "write");
            ok = false;
        }
    }
    // Blocks may have changed on disk, so the cached block is forgotten; the result decides
    // whether close commits.
    m_cachedBlock = -1;
    m_indexWritten = ok;
    return ok ? 0 : -1;
}

int CBookFile::seekBlock(unsigned block) {
    if (block < 1) return -1;
    // In write mode the seek goes to the text file; in read mode it goes through the CZio reader.
    if (m_mode[0] == 'w') return seekToBlock(m_textFile, block) ? 0 : -1;
    return m_zio ? m_zio->seekBlock(block) : -1;
}

const unsigned char* CBookFile::readBlock(unsigned block) {
    // The cache is used only in read mode, since in write mode the file can change between calls.
    if (m_mode[0] != 'w' && m_cachedBlock >= 0 && static_cast<long long>(block) == m_cachedBlock) return m_block;
    memset(m_block, 0, sizeof m_block);
    // A block that cannot be read comes back as zeros with m_blockReadFailed set; a partial read
    // still counts as success, with the rest zero. The failed block number is still cached, so
    // reading it again in read mode returns the zeros without retrying.
    m_blockReadFailed = true;
    if (m_mode[0] == 'w') {
        if (seekToBlock(m_textFile, block) && fread(m_block, 1, kBlockSize, m_textFile) > 0) m_blockReadFailed = false;
        if (m_blockReadFailed) memset(m_block, 0, sizeof m_block);
    } else if (m_zio && block >= 1) {
        if (m_zio->seekBlock(block) == 0 && m_zio->readBlock(m_block) > 0) m_blockReadFailed = false;
        if (m_blockReadFailed) memset(m_block, 0, sizeof m_block);
    }
    m_cachedBlock = block;
    return m_block;
}

INDEX_TABLE_ITEM* CBookFile::findEntry(int id) {
    // Returns the first entry with the id, or null; later duplicates are never found.
    for (int i = 0; i < m_entryCount; ++i)
        if (m_entries[i].id == id) return &m_entries[i];
    return nullptr;
}

uint32_t CBookFile::startBlockOf(int id) {
    INDEX_TABLE_ITEM* e = findEntry(id);
    return e ? e->start : 0;
}

CBlockStream* CBookFile::streamOf(int id) {
    INDEX_TABLE_ITEM* e = findEntry(id);
    return e ? e->stream : nullptr;
}

INDEX_TABLE_ITEM* CBookFile::firstEntry() {
    // The position is shared, so only one walk through the entries can run at a time.
    m_iterator = 0;
    return nextEntry();
}

INDEX_TABLE_ITEM* CBookFile::nextEntry() {
    while (m_entries && m_iterator < m_entryCount) {
        INDEX_TABLE_ITEM* e = &m_entries[m_iterator++];
        // Entries without a start block are skipped.
        if (e->start != 0) return e;
    }
    return nullptr;
}

int CBookFile::checkCRC() {
    // Without an open reader, as in write mode or after close, the result is -2.
    return m_zio ? m_zio->checkCRC() : -2;
}

const char* CBookFile::indexTypeName(int id) const {
    // The returned text lives in a per-thread buffer that the next call on the same thread
    // overwrites.
    thread_local char buffer[128];
    if (m_discType == 0)
        for (const NameRow& r : kEbRows)
            if (id >= r.low && id <= r.high) return toSjis(buffer, sizeof buffer, r.name);
    for (const NameRow& r : kGeneralRows)
        if (id >= r.low && id <= r.high) return toSjis(buffer, sizeof buffer, r.name);
    // An id in no row gives the text "0".
    strcpy(buffer, "0");
    return buffer;
}

const char* CBookFile::catalogAttributeName(int value, int category) {
    thread_local char buffer[160];
    for (const AttributeRow& r : kAttributeRows)
        if (r.category == category && r.value == value) return toSjis(buffer, sizeof buffer, r.name);
    // Pairs not in the table get a fixed fallback name instead of null.
    return toSjis(buffer, sizeof buffer, "不明");
}
