// CEPWing: the conversion driver.
#include "builder/CEPWing.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builder/CEBBook.h"
#include "builder/gaiji/CGaiji.h"
#include "builder/gaiji/CGaijiFontWriter.h"
#include "builder/gaiji/CHexFontFile.h"
#include "foundation/CSystemFailure.h"
#include "foundation/book/CEBCatalog.h"
#include "foundation/codes/jclib.h"

namespace {

// Copies text into a new malloc buffer that the caller releases with std::free; a null text gives
// a copy of the empty string, so the result is null only when malloc fails.
char* dupText(const char* text) {
    if (text == nullptr) text = "";
    size_t n = std::strlen(text);
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (p != nullptr) std::memcpy(p, text, n + 1);
    return p;
}

// Pairs an option name with a pointer to a ConvertOpt member, so a single table lookup both
// matches the name and reaches the field to read or write. The int table and the flag table both
// use it.
struct IntField {
    const char* name;
    int ConvertOpt::*field;
};

// The int options (also reached through setIntOption).
const IntField kIntFields[] = {
    {"titleOrder", &ConvertOpt::titleOrder}, {"addKana", &ConvertOpt::addKana},
    {"titleLen", &ConvertOpt::titleLen},     {"typeCplxKwd", &ConvertOpt::typeCplxKwd},
    {"dfnStyle", &ConvertOpt::dfnStyle},     {"srchUnit", &ConvertOpt::srchUnit},
    {"linkChar", &ConvertOpt::linkChar},     {"leftMargin", &ConvertOpt::leftMargin},
    {"indent", &ConvertOpt::indent},         {"tableWidth", &ConvertOpt::tableWidth},
    {"kwordLen", &ConvertOpt::kwordLen},     {"eijiYomi", &ConvertOpt::eijiYomi},
    {"withHeader", &ConvertOpt::withHeader},
};

// The flag options.
const IntField kBoolFields[] = {
    {"delBlank", &ConvertOpt::delBlank},
    {"delSym", &ConvertOpt::delSym},
    {"refAuto", &ConvertOpt::refAuto},
    {"titleWord", &ConvertOpt::titleWord},
    {"autoWord", &ConvertOpt::autoWord},
    {"autoEWord", &ConvertOpt::autoEWord},
    {"dispKeyInSelList", &ConvertOpt::dispKeyInSelList},
    {"FRAuto", &ConvertOpt::FRAuto},
    {"autoKana", &ConvertOpt::autoKana},
    {"omitHeader", &ConvertOpt::omitHeader},
    {"topMenu", &ConvertOpt::topMenu},
    {"singleLine", &ConvertOpt::singleLine},
    {"hyokiSep", &ConvertOpt::hyokiSep},
    {"makeFig", &ConvertOpt::makeFig},
    {"inlineImg", &ConvertOpt::inlineImg},
    {"paraHdr", &ConvertOpt::paraHdr},
    {"ruby", &ConvertOpt::ruby},
    {"paraBr", &ConvertOpt::paraBr},
    {"subTitle", &ConvertOpt::subTitle},
    {"HTagIndex", &ConvertOpt::HTagIndex},
    {"HTagMenu", &ConvertOpt::HTagMenu},
    {"DTTagIndex", &ConvertOpt::DTTagIndex},
    {"delLeadNo", &ConvertOpt::delLeadNo},
    {"eijiPronon", &ConvertOpt::eijiPronon},
    {"eijiPartOfSpeech", &ConvertOpt::eijiPartOfSpeech},
    {"eijiBreak", &ConvertOpt::eijiBreak},
    {"eijiKana", &ConvertOpt::eijiKana},
    {"optMono", &ConvertOpt::optMono},
    {"autoUniGaiji", &ConvertOpt::autoUniGaiji},
};

// Same pairing for the int16_t members; writes through it keep only the low 16 bits of the value
// (see setIntOption).
struct ShortField {
    const char* name;
    int16_t ConvertOpt::*field;
};
const ShortField kShortFields[] = {
    {"pdicTitle", &ConvertOpt::pdicTitle},
    {"pdicPronon", &ConvertOpt::pdicPronon},
    {"pdicHonbun", &ConvertOpt::pdicHonbun},
    {"pdicYorei", &ConvertOpt::pdicYorei},
};

// Pairs a name with a ConvertOpt member that owns a malloc'd string.
struct StringField {
    const char* name;
    char* ConvertOpt::*field;
};
// freeStrings walks this table to release the option texts, so every owned string member must be
// listed here or it will never be freed.
const StringField kStringFields[] = {
    {"stopWord", &ConvertOpt::stopWord}, {"delChars", &ConvertOpt::delChars}, {"arrowCode", &ConvertOpt::arrowCode},
    {"kanaSep1", &ConvertOpt::kanaSep1}, {"kanaSep2", &ConvertOpt::kanaSep2},
};

// Linear, case-insensitive scan that returns the first entry whose name matches, so "TITLELEN"
// finds titleLen; a null name or an unknown name yields null.
template <class T, size_t N>
const T* findField(const T (&table)[N], const char* name) {
    if (name == nullptr) return nullptr;
    for (const T& f : table)
        if (strcasecmp(f.name, name) == 0) return &f;
    return nullptr;
}

// A directory name: 1 to 8 letters, digits or "_"; letters are upper-cased
// into out. The name is one path component, so no book writes outside the
// output directory.
bool validDirName(const char* name, char* out) {
    // out needs room for 9 bytes, 8 characters and the terminator. For example, "ab_1" gives
    // "AB_1", while "my.dir" fails at the '.' and an empty name or a 9-character name fails on
    // length.
    size_t n = std::strlen(name);
    if (n == 0 || n > 8) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
        out[i] = c;
    }
    out[n] = 0;
    return true;
}

// True when the text and its terminator fit in field bytes, so a 255-byte text fits a 256-byte
// field. Null counts as fitting because callers store null as an empty string.
bool fits(const char* text, size_t field) {
    return text == nullptr || std::strlen(text) < field;
}

}  // namespace

// No catalog or book exists until init. The memsets leave every option string pointer null, so the
// destructor's freeStrings has nothing to free if init never ran.
CEPWing::CEPWing() : m_catalog(nullptr), m_book(nullptr), m_subbookIndex(-1), m_callback(nullptr) {
    std::memset(&m_opt, 0, sizeof m_opt);
    std::memset(&m_spec, 0, sizeof m_spec);
}

CEPWing::~CEPWing() {
    // term() deletes the catalog and the book; the option texts are ours.
    freeStrings();
}

// Each pointer is nulled after it is freed, so a later init or the destructor never frees the same
// text twice.
void CEPWing::freeStrings() {
    for (const StringField& f : kStringFields) {
        std::free(m_opt.*(f.field));
        m_opt.*(f.field) = nullptr;
    }
}

// freeStrings must come before the memset: zeroing first would lose the pointers and leak the
// texts. The old catalog and book are replaced by fresh ones, and the subbook index and the cached
// hex fonts are reset.
void CEPWing::init() {
    freeStrings();
    std::memset(&m_opt, 0, sizeof m_opt);
    std::memset(&m_spec, 0, sizeof m_spec);
    initOptions();
    delete m_catalog;
    delete m_book;
    m_catalog = new CEBCatalog;
    m_book = new CEBBook;
    m_subbookIndex = -1;
    m_hexFonts.clear();
}

void CEPWing::initOptions() {
    m_opt.ebType = 1;
    setDefaultOptions(&m_opt);
    // Each default text is duplicated, so freeStrings can release it the same way as a text set
    // later through setStringOption.
    for (const DefaultOptionText& text : kDefaultOptionTexts) m_opt.*(text.field) = dupText(text.shiftJis);
}

// Both pointers are nulled, so the guarded methods below do nothing and a later init deletes
// nothing twice. The option texts stay allocated until init or the destructor runs.
void CEPWing::term() {
    delete m_book;
    m_book = nullptr;
    delete m_catalog;
    m_catalog = nullptr;
    m_hexFonts.clear();
}

// Without a callback, messages are silently dropped.
void CEPWing::report(const char* text) const {
    if (m_callback != nullptr) m_callback(text);
}

// Stores the output folder with a trailing '/', so "out" becomes "out/". When the path or its
// added slash does not fit, outPath is left empty, and fillBookSpec then refuses every book. The
// folder's existing catalogs of both families are read to collect their book directories for
// closeCatalog. The write catalog is then prepared for the given family.
void CEPWing::setOutput(const char* outPath, int ebType) {
    if (outPath == nullptr || std::strlen(outPath) >= sizeof m_opt.outPath) {
        // No book may be written somewhere else instead: newBook refuses
        // to start without an output directory.
        report("output path too long (255 bytes at most)\r\n");
        m_opt.outPath[0] = 0;
    } else {
        size_t n = std::strlen(outPath);
        std::memcpy(m_opt.outPath, outPath, n + 1);
        // Book paths are the output path joined with the directory name.
        if (n > 0 && outPath[n - 1] != '/') {
            // Room is needed for both the slash and the terminator. With a 256-byte buffer, n =
            // 254 puts the slash at 254 and the 0 at 255; n = 255 does not fit.
            if (n + 1 < sizeof m_opt.outPath) {
                m_opt.outPath[n] = '/';
                m_opt.outPath[n + 1] = 0;
            } else {
                report("output path too long (255 bytes at most)\r\n");
                m_opt.outPath[0] = 0;
            }
        }
    }
    m_opt.ebType = ebType;
    // The books an earlier build of either family left in the folder.
    m_earlierBooks.clear();
    if (m_opt.outPath[0] != 0) {
        for (int epwing : {1, 0}) {
            CEBCatalog earlier;
            // Each family's catalog is opened for reading, and the returned count drives the loop
            // over its entries.
            const int n = earlier.readCatalog(m_opt.outPath, "r", epwing);
            for (int i = 0; i < n; ++i) {
                // Names are trimmed of trailing spaces and upper-cased, so they compare equal to
                // the names validDirName produces.
                std::string dir = earlier.directory(i) ? earlier.directory(i) : "";
                while (!dir.empty() && dir.back() == ' ') dir.pop_back();
                for (char& c : dir)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                if (!dir.empty()) m_earlierBooks.insert(dir);
            }
        }
    }
    // Runs even when outPath was just cleared.
    if (m_catalog != nullptr) m_catalog->readCatalog(m_opt.outPath, "w", ebType);
}

// Returns true only when the catalog file was written. On every path, the earlier-book set, the
// catalog entries and the subbook index are reset for the next build.
bool CEPWing::closeCatalog() {
    if (m_catalog == nullptr) return false;
    // When no book was registered, nothing is written and the earlier catalog stays as it is. The
    // book is told to keep its earlier files, since that catalog may still list them.
    if (m_catalog->count() == 0) {
        // A nonzero ebType selects "CATALOGS", and zero selects "CATALOG".
        const char* name = m_opt.ebType ? "CATALOGS" : "CATALOG";
        struct stat st;
        const bool there = m_opt.outPath[0] != 0 && lstat((std::string(m_opt.outPath) + name).c_str(), &st) == 0;
        report((std::string("No book completed: the catalog ") + name +
                (there ? " is left as it was" : " is not written") + "\r\n")
                   .c_str());
        if (m_book != nullptr) m_book->keepEarlierFiles();
        m_earlierBooks.clear();
        m_catalog->reset();
        m_subbookIndex = -1;
        return false;
    }
    // writeCatalog reports success with 0.
    const bool written = m_catalog->writeCatalog() == 0;
    if (!written) {
        const std::string name = m_opt.ebType ? "CATALOGS" : "CATALOG";
        // A catalog that failed before writing names where it would go.
        CSystemFailure failure = m_catalog->writeFailure();
        // When the catalog has no recorded failure, the message uses the catalog's own path, or
        // else the output folder joined with the file name.
        if (!failure.failed())
            failure = CSystemFailure(m_catalog->catalogPath()[0] ? m_catalog->catalogPath() : m_opt.outPath + name, 0);
        report(("can't create output file(" + name + "): " + failure.text() + "\r\n").c_str());
    }
    // Counts the earlier files that could not be removed. The catalog loop adds its failures
    // first, and the book's count is added after.
    m_filesKept = 0;
    if (!written && m_book != nullptr) m_book->keepEarlierFiles();
    if (written && m_opt.outPath[0] != 0) {
        // Readers take a compressed catalog first, and either family's
        // catalog: only the one just written may stay. The earlier catalogs
        // go before the files of their books, so that at every moment each
        // catalog in the folder lists books that read.
        const std::string out = m_opt.outPath;
        int catalogsKept = 0;
        // For ebType nonzero, the files removed are CATALOGS.ebz, CATALOG and CATALOG.ebz; for
        // zero they are CATALOG.ebz, CATALOGS and CATALOGS.ebz. In each case the file just written
        // is not in the list.
        const char* const stale[] = {m_opt.ebType ? "CATALOGS.ebz" : "CATALOG.ebz",
                                     m_opt.ebType ? "CATALOG" : "CATALOGS",
                                     m_opt.ebType ? "CATALOG.ebz" : "CATALOGS.ebz"};
        for (const char* name : stale) {
            const std::string path = out + name;
            struct stat st;
            // A name that does not exist needs no removal, and a directory of that name is skipped
            // rather than unlinked.
            if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
            if (unlink(path.c_str()) == 0) {
                report(("Removed " + path + ": not a file of this build\r\n").c_str());
            } else {
                const CSystemFailure failure = CSystemFailure::fromErrno(path, "remove");
                // Each catalog that stays raises the count, and a nonzero count blocks removing
                // the books' earlier files below.
                ++catalogsKept;
                report(("can't remove the earlier file(" + path + "): " + failure.text() + "\r\n").c_str());
            }
        }
        m_filesKept = catalogsKept;
        if (m_book != nullptr) {
            if (catalogsKept == 0) {
                // Earlier book files are removed only once no other catalog remains to list them;
                // the number the book returns is added to m_filesKept.
                m_filesKept += m_book->removeEarlierFiles();
            } else {
                m_book->keepEarlierFiles();
                report(
                    "The earlier files of the books built are kept: an earlier catalog that may list them is "
                    "still there\r\n");
            }
        }
        // Books of the earlier catalog that this one does not list keep
        // their folders: they may hold the user's own files.
        for (int i = 0; i < m_catalog->count(); ++i) {
            // Every folder the new catalog lists is dropped from the earlier set, so what is left
            // is folders this build no longer names.
            std::string dir = m_catalog->directory(i) ? m_catalog->directory(i) : "";
            while (!dir.empty() && dir.back() == ' ') dir.pop_back();
            m_earlierBooks.erase(dir);
        }
        for (const std::string& dir : m_earlierBooks)
            report(("Book folder " + out + dir + " is not in this catalog: left as it is\r\n").c_str());
    }
    m_earlierBooks.clear();
    m_catalog->reset();
    m_subbookIndex = -1;
    return written;
}

// ---- options by name ----

void CEPWing::setIntOption(const char* name, int value) {
    // The int, flag and short tables are tried in that order, then maxStringT. Flag fields take
    // the value as given, not reduced to 0 or 1.
    if (const IntField* f = findField(kIntFields, name)) {
        m_opt.*(f->field) = value;
    } else if (const IntField* b = findField(kBoolFields, name)) {
        m_opt.*(b->field) = value;
    } else if (const ShortField* s = findField(kShortFields, name)) {
        // Only the low 16 bits are stored: 70000 becomes 4464, and 65535 becomes -1.
        m_opt.*(s->field) = static_cast<int16_t>(value & 0xFFFF);
    } else if (name != nullptr && strcasecmp(name, "maxStringT") == 0) {
        m_opt.maxStringT = static_cast<uint32_t>(value);
    }
}

int CEPWing::getIntOption(const char* name) const {
    // The flag table is not searched here, so a flag name reads as 0; flags are read with
    // getBoolOption.
    if (const IntField* f = findField(kIntFields, name)) return m_opt.*(f->field);
    if (const ShortField* s = findField(kShortFields, name)) return m_opt.*(s->field);
    if (name != nullptr && strcasecmp(name, "maxStringT") == 0) return static_cast<int>(m_opt.maxStringT);
    return 0;
}

void CEPWing::setBoolOption(const char* name, bool value) {
    // True is stored as 1 and false as 0; unknown names are ignored.
    if (const IntField* b = findField(kBoolFields, name)) m_opt.*(b->field) = value ? 1 : 0;
}

int CEPWing::getBoolOption(const char* name) const {
    // Any nonzero stored value reads as 1, for example one set to 5 through setIntOption.
    if (const IntField* b = findField(kBoolFields, name)) return m_opt.*(b->field) ? 1 : 0;
    return 0;
}

void CEPWing::setStringOption(const char* name, const char* text) {
    const StringField* f = findField(kStringFields, name);
    if (f == nullptr) return;
    // The new copy is made before the old text is freed, so if allocation fails the option keeps
    // its earlier value. A null text stores an empty string.
    char* copy = dupText(text);
    if (copy == nullptr) return;
    std::free(m_opt.*(f->field));
    m_opt.*(f->field) = copy;
}

const char* CEPWing::getStringOption(const char* name) const {
    const StringField* f = findField(kStringFields, name);
    // Never returns null: an unknown name or an unset text gives "".
    if (f == nullptr || m_opt.*(f->field) == nullptr) return "";
    return m_opt.*(f->field);
}

void CEPWing::setMessageCallback(void (*callback)(const char* text)) {
    m_callback = callback;
    // The book that exists now receives the callback as well.
    if (m_book != nullptr) m_book->setMessageCallback(callback);
}

// ---- books ----

int CEPWing::fillBookSpec(const char* title, const char* dirName, int bookTypeID, int fontMask, const char* fontNames,
                          bool separateMMData) {
    // Sized for 8 characters and a terminator, as validDirName writes them.
    char dir[9];
    if (dirName == nullptr) return -1;
    if (m_opt.outPath[0] == 0) {
        report("no output directory (setOutput)\r\n");
        return -1;
    }
    if (!validDirName(dirName, dir)) {
        report("invalid directory name: use 1 to 8 letters, digits or _\r\n");
        return -1;
    }
    if (!fits(title, sizeof m_spec.title)) {
        report("book title too long (80 bytes at most)\r\n");
        return -1;
    }
    // fontNames is a packed array of 9-byte slots, slot i starting at offset i * 9. Only slots
    // whose bit is set in fontMask are checked, and each must end within its 9 bytes.
    if (fontNames != nullptr) {
        for (int i = 0; i < FONT_SLOTS; ++i) {
            if (!(fontMask & kFontSlots[i].maskBit)) continue;
            const char* name = fontNames + i * 9;
            if (std::memchr(name, 0, 9) == nullptr) {
                report("gaiji font name too long (8 bytes at most)\r\n");
                return -1;
            }
            // A font name is a file name in the book's GAIJI directory.
            if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr ||
                std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
                report("invalid gaiji font name: a file name without a path\r\n");
                return -1;
            }
        }
    }
    // The spec is cleared only after every check passes, so a rejected call leaves the previous
    // spec as it was. The title copy cannot overflow, since fits already checked its length.
    std::memset(&m_spec, 0, sizeof m_spec);
    if (title != nullptr) std::memcpy(m_spec.title, title, std::strlen(title) + 1);
    std::memcpy(m_spec.dirName, dir, sizeof dir);
    m_spec.bookTypeID = bookTypeID;
    if (fontNames != nullptr)
        for (int i = 0; i < FONT_SLOTS; ++i)
            if (fontMask & kFontSlots[i].maskBit) std::memcpy(m_spec.fontNames[i], fontNames + i * 9, 9);
    m_spec.separateMMData = separateMMData;
    return 0;
}

// The font mask is rebuilt from the non-empty font names in the spec rather than taken from a
// caller.
int CEPWing::registerSubbook() {
    m_subbookIndex = -1;
    if (m_catalog == nullptr) return -1;
    int fontMask = 0;
    for (int i = 0; i < FONT_SLOTS; ++i)
        if (m_spec.fontNames[i][0] != 0) fontMask |= kFontSlots[i].maskBit;
    // The catalog keeps the title in full width, two bytes a character:
    // 80 bytes for EPWING, 30 for EB. A longer title is cut at a character.
    char title[sizeof m_spec.title];
    // ebType 1 allows 40 characters; any other value allows 15. A Shift-JIS lead byte followed by
    // a non-zero byte counts as one character of two bytes. With the limit of 15, a title of 20
    // double-byte characters is cut after 30 bytes. n never passes the title's length, so the copy
    // below fits.
    const size_t maxChars = m_opt.ebType == 1 ? 40 : 15;
    size_t n = 0;
    for (size_t chars = 0; m_spec.title[n] != 0 && chars < maxChars; ++chars) {
        const bool pair = jclib::isSjisLead(static_cast<unsigned char>(m_spec.title[n])) && m_spec.title[n + 1] != 0;
        n += pair ? 2 : 1;
    }
    std::memcpy(title, m_spec.title, n);
    title[n] = 0;
    int rc;
    // A separate multimedia spec registers the entry with the count 4 and three extra file names;
    // otherwise it uses 1.
    if (m_spec.separateMMData)
        rc = m_catalog->addSubbook(title, m_spec.dirName, m_spec.bookTypeID & 0xFF, fontMask, &m_spec.fontNames[0][0],
                                   4, "HONMON2", "HONMONG", "HONMONS");
    else
        rc = m_catalog->addSubbook(title, m_spec.dirName, m_spec.bookTypeID & 0xFF, fontMask, &m_spec.fontNames[0][0],
                                   1);
    if (rc != 0) {
        report("can't register the book in the catalog\r\n");
        return -1;
    }
    // The entry just added is taken as the last one, and makeBook uses this index to correct its
    // font data.
    m_subbookIndex = m_catalog->count() - 1;
    return 0;
}

int CEPWing::newBook(const char* title, const char* dirName, int bookTypeID, const char* gaijiFont,
                     const char* gaijiMap, const char* complexDef, const char* keywordFile, int fontMask,
                     const char* fontNames, int indexDef, bool separateMMData, uint16_t hanStart, uint16_t zenStart) {
    // Every path is checked before any strcpy into the 256-byte option buffers. fillBookSpec runs
    // before the copies, so a rejected book leaves the previous paths untouched.
    if (dirName == nullptr) return -1;
    if (!fits(gaijiFont, 256) || !fits(gaijiMap, 256) || !fits(complexDef, 256) || !fits(keywordFile, 256)) {
        report("path too long (255 bytes at most)\r\n");
        return -1;
    }
    if (fillBookSpec(title, dirName, bookTypeID, fontMask, fontNames, separateMMData) != 0) return -1;
    std::strcpy(m_opt.gaijiFile, gaijiFont ? gaijiFont : "");
    std::strcpy(m_opt.gaijiMapFile, gaijiMap ? gaijiMap : "");
    std::strcpy(m_opt.keywordFile, keywordFile ? keywordFile : "");
    std::strcpy(m_spec.complexDef, complexDef ? complexDef : "");
    // 0 selects the prefix headword search alone, whatever the last book had.
    if (indexDef == 0) indexDef = 1 << IDX_WORD_HYOKI;
    for (int i = 0; i < IDX_COUNT; ++i) m_opt.idx[i] = (indexDef >> i) & 1;
    // The start codes are taken only as a pair. Otherwise both stay zero, because fillBookSpec has
    // just cleared the spec.
    if (hanStart != 0 && zenStart != 0) {
        m_spec.hanStart = hanStart;
        m_spec.zenStart = zenStart;
    }
    // The book is listed in the catalog once it is built whole (makeBook).
    m_subbookIndex = -1;
    if (m_book == nullptr) return -1;
    return m_book->open(&m_opt, &m_spec);
}

// Lists a book in the catalog without building it. The result of registerSubbook is not checked,
// so 0 is returned once the spec is accepted.
int CEPWing::addCatalogBook(const char* title, const char* dirName, int bookTypeID, int fontMask, const char* fontNames,
                            bool separateMMData) {
    if (dirName == nullptr) return -1;
    if (fillBookSpec(title, dirName, bookTypeID, fontMask, fontNames, separateMMData) != 0) return -1;
    registerSubbook();
    return 0;
}

int CEPWing::loadHexFont(const char* path) {
    if (m_book == nullptr || m_book->getGaiji() == nullptr || path == nullptr) return -1;
    // The cache is keyed by path, and the lookup creates an empty entry. A font that failed to
    // open stays cached, so loading the same path again reports it again without reopening the
    // file.
    std::shared_ptr<const CHexFontFile>& font = m_hexFonts[path];
    if (!font) font = CHexFontFile::open(path);
    if (font->hexIndex() < 0 && font->status() == CHexFontFile::kFailed) {
        // Only a book that needs its glyphs fails for it (when its fonts are
        // written); the others build as they would with the font.
        struct stat st;
        // Whether the file exists selects the message: present but unreadable as a hex font, or
        // not found.
        const bool there = stat(path, &st) == 0;
        m_book->getGaiji()->noteMissingHexFont(path,
                                               there ? "not a hex font of 8x16, 16x16, 12x24 or 24x24" : "not found");
        return -1;
    }
    // A first line without width or height is no failure: nothing is kept.
    if (font->hexIndex() < 0 && font->status() == CHexFontFile::kNoSize) return 0;
    // The result of shareHexFont is passed through to the caller.
    return m_book->getGaiji()->shareHexFont(font);
}

int CEPWing::addSource(const char* path, const char* title, int type, const char* fields) {
    if (m_book == nullptr) return -1;
    return m_book->addSource(path, title, type, fields);
}

void CEPWing::leaveOutSource() {
    if (m_book != nullptr) m_book->leaveOutSource();
}

int CEPWing::setCopyright(const char* path) {
    // Always returns 0; a path that is too long is only reported.
    if (m_book != nullptr && m_book->setCopyright(path) != 0) report("copyright path too long (255 bytes at most)\r\n");
    return 0;
}

BookResult CEPWing::makeBook() {
    // Without a book, the default BookResult is returned.
    if (m_book == nullptr) return BookResult();
    const BookResult result = m_book->make();
    // Only a book built whole is listed: a catalog entry for a book cut
    // short would lead readers to a text that is not there.
    if (!result.written || result.aborted) return result;
    registerSubbook();
    // The catalog names the gaiji font files the book really has.
    if (m_catalog == nullptr || m_subbookIndex < 0) return result;
    SUBBOOK_INFO* sb = m_catalog->subbook(m_subbookIndex);
    if (sb == nullptr) return result;
    // For each font slot the book actually wrote, the catalog flag is set. The name is filled only
    // where the catalog has none, copied as at most 8 bytes with a terminator added in the ninth.
    int written = m_book->writtenFontMask();
    for (int i = 0; i < FONT_SLOTS; ++i) {
        if (!(written & kFontSlots[i].maskBit)) continue;
        sb->fontFlags |= kFontSlots[i].maskBit;
        if (sb->fontNames[i][0] == 0) {
            std::strncpy(sb->fontNames[i], m_book->writtenFontName(i), 8);
            sb->fontNames[i][8] = 0;
        }
    }
    return result;
}

void CEPWing::saveGlossviewGaijiMap(const char* path) {
    if (m_book == nullptr || m_book->getGaiji() == nullptr) return;
    CGaijiFontWriter::saveGlossviewGaijiMap(*m_book->getGaiji(), path);
}

void CEPWing::abort() {
    if (m_book != nullptr) m_book->abort();
}

bool CEPWing::abortReached() const {
    // The abort state is read from CEBBook itself rather than through m_book, so it can be asked
    // after term.
    return CEBBook::isAborted();
}

int CEPWing::getProgress() const {
    // Reports 0 when no book exists.
    return m_book != nullptr ? m_book->getProgress() : 0;
}
