// CEBCatalog: CATALOGS / CATALOG writing and reading, the one-subbook
// catalogs, and small books read back by the EB Library.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/book/CBlockStream.h"
#include "foundation/book/CBookFile.h"
#include "foundation/book/CEBCatalog.h"
#include "foundation/book/DictionaryOpeners.h"
#include "foundation/codes/jclib.h"
#include "tests/common/EbProbe.h"
#include "tests/common/FifoOpen.h"
#include "tests/common/PdicWriter.h"
#include "tests/common/RunControl.h"
#include "tests/common/StoredEbzip.h"
#include "tests/common/TestDir.h"

using lftest::TestDir;

namespace {

using lftest::Bytes;

std::string fullWidth(const std::string& sjis) {
    char out[256];
    int n = CEBCatalog::sjisToFullWidth(out, sizeof out, sjis.c_str(), sjis.size());
    return n < 0 ? std::string() : std::string(out, static_cast<size_t>(n));
}

void makeDir(const std::string& path) {
    mkdir(path.c_str(), 0755);
}

// Body text of the small test books: start of text, a line, end of text.
void writeBody(CBlockStream* s, const std::string& text) {
    // The 0x1F02 and 0x1F03 codes bracket the text, so the bytes a reader finds at the start of
    // the body are always these codes around the one line.
    s->writeCode(0x1F02);
    s->writeText(text.c_str(), static_cast<int>(text.size()), 0, 1);
    s->writeCode(0x1F03);
}

// The bytes writeBody leaves in its first block.
Bytes expectedBody(const std::string& text) {
    // Builds the same body again in a scratch stream at block 2, so tests can compare what a
    // reader returns with the exact bytes the writer produced. Only the first 2048-byte page is
    // returned, which is enough because every body written here is a few dozen bytes.
    CBlockStream s(2, 0);
    writeBody(&s, text);
    return Bytes(s.page(0), s.page(0) + 2048);
}

// A subbook text file with an index table whose body area starts at block 2.
void writeTextFile(const std::string& subbookDir, const char* fileName, int discType, const std::string& text) {
    CBookFile book;
    // The disc type comes from the caller (writeBook passes 1 for EPWING and 0 for EB). An ASSERT
    // inside a void helper returns only from this helper, so the calling test goes on, and its own
    // later checks then catch the missing or broken file.
    ASSERT_EQ(0, book.open(subbookDir.c_str(), fileName, "w", discType, 0x60, nullptr, 1, 1));
    // The body stream starts at block 2, which is where the tests later read the text back (block
    // 2, offset 0).
    CBlockStream* body = new CBlockStream(2, 1);
    ASSERT_EQ(0, book.addEntry(0x00, body, nullptr));
    writeBody(body, text);
    // The index table is written before close, and both are expected to return 0.
    ASSERT_EQ(0, book.writeIndex());
    ASSERT_EQ(0, book.close());
}

// One subbook of a test book: its catalog title, its directory under the book root, and the body
// text placed in that subbook's text file.
struct BookSpec {
    std::string title;  // Shift_JIS as given to addSubbook
    std::string directory;
    std::string text;
};

// An EPWING (CATALOGS, <dir>/DATA/HONMON) or EB (CATALOG, <dir>/START) book.
void writeBook(const std::string& root, bool epwing, const std::vector<BookSpec>& books, int version = 1) {
    // Mode "w" prepares the object to write into root; a catalog never prepared this way refuses
    // writeCatalog, as FailuresAreReported shows. The third argument picks CATALOGS (1) or CATALOG
    // (0).
    CEBCatalog cat;
    ASSERT_EQ(0, cat.readCatalog(root.c_str(), "w", epwing ? 1 : 0));
    for (const BookSpec& b : books) {
        std::string dir = root + "/" + b.directory;
        // The mkdir result is ignored inside makeDir, so an existing directory is accepted; if
        // creation really fails, the text file write that follows is what reports it.
        makeDir(dir);
        if (epwing) {
            makeDir(dir + "/DATA");
            makeDir(dir + "/GAIJI");
        }
        // EPWING subbooks get a HONMON text file and EB subbooks a START file, each holding the
        // body at block 2.
        writeTextFile(dir, epwing ? "HONMON" : "START", epwing ? 1 : 0, b.text);
        // From version 4 the text file name is passed too, which the catalog stores in the
        // subbook's second record (see the second-record tests). Below 4, no name is given.
        ASSERT_EQ(0, cat.addSubbook(b.title.c_str(), b.directory.c_str(), 0, 0, nullptr, version,
                                    version >= 4 ? "HONMON" : nullptr));
    }
    // All subbooks are added first, and a single writeCatalog call then writes the whole catalog.
    ASSERT_EQ(0, cat.writeCatalog());
}

// Directories are compared in lower case because the tests look for ebinfo's "directory: " lines
// in lower case and compare EbProbe's directories without regard to case.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interoperability: the EB Library reads the books we write.

class BookInterop : public ::testing::TestWithParam<bool> {};

// Writes a three-subbook book and reads it back three ways: with CEBCatalog, with the EB Library
// through EbProbe, and with the ebinfo command. Each way checks titles and directories; EbProbe
// also checks raw and rendered text.
TEST_P(BookInterop, EbLibraryReadsTitlesDirectoriesAndText) {
    const bool epwing = GetParam();
    TestDir tmp;
    std::vector<BookSpec> books = {
        {"First Book", "FIRST", "Hello, book."},
        {"\x93\xfa\x96\x7b\x8c\xea", "SECOND", "\x82\xa0\x82\xa2 second text"},  // 日本語, あい
    };
    // A title that fills the whole field (80 bytes EPWING, 30 bytes EB).
    std::string full;
    // Forty copies of a two-byte character fill the 80-byte EPWING title field, and 15 copies fill
    // EB's 30 bytes, so the longest accepted title is checked end to end.
    for (int i = 0; i < (epwing ? 40 : 15); ++i) full += "\x88\x9f";
    books.push_back({full, "THIRD", "third"});
    writeBook(tmp.path(), epwing, books);

    CEBCatalog cat;
    // In mode "r", readCatalog returns the number of subbooks found, here 3, and title() gives
    // each title in its full-width form.
    ASSERT_EQ(3, cat.readCatalog(tmp.path().c_str(), "r", epwing ? 1 : 0));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fullWidth(books[i].title), cat.title(i)) << i;

    lftest::EbProbe probe(tmp.path());
    ASSERT_TRUE(probe.ok()) << probe.error();
    // EbProbe reports disc type 1 for EPWING and 0 for EB, the same numbering as the catalog's
    // third argument.
    EXPECT_EQ(epwing ? 1 : 0, probe.discType());
    std::vector<lftest::EbSubbook> subbooks = probe.subbooks();
    ASSERT_EQ(books.size(), subbooks.size()) << probe.error();
    for (size_t i = 0; i < books.size(); ++i) {
        EXPECT_EQ(fullWidth(books[i].title), subbooks[i].title) << i;
        EXPECT_EQ(lower(books[i].directory), lower(subbooks[i].directory)) << i;
        Bytes body = expectedBody(books[i].text);
        // Reads 64 raw bytes at block 2, offset 0 of subbook i. They must match the first 64 bytes
        // of expectedBody, which span the start code, the line and the end code of every text used
        // here.
        Bytes text = probe.readText(static_cast<int>(i), 2, 0, 64);
        ASSERT_EQ(64u, text.size()) << probe.error();
        EXPECT_TRUE(std::equal(text.begin(), text.end(), body.begin())) << i;
        // readRenderedText gives the text as the library decodes it, which must equal the
        // full-width form of the Shift_JIS input.
        EXPECT_EQ(fullWidth(books[i].text), probe.readRenderedText(static_cast<int>(i), 2, 0)) << probe.error();
    }

    std::string out;
    // ebinfo runs under a UTF-8 locale, so the titles in its output are UTF-8. Its stderr is
    // merged into the captured output, so any error message shows in the failed assertion.
    ASSERT_EQ(0, lftest::runCommand("LC_ALL=C.UTF-8 ebinfo " + tmp.path() + " 2>&1", &out)) << out;
    for (const BookSpec& b : books) {
        EXPECT_NE(std::string::npos, out.find("directory: " + lower(b.directory))) << out;
        std::string title = fullWidth(b.title);
        // The full-width Shift_JIS title is turned into UTF-8 to match ebinfo. 512 bytes hold even
        // the 80-byte title at three UTF-8 bytes per two-byte character (40 × 3 = 120).
        char utf8[512];
        sjisToUtf8(reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()), utf8,
                   sizeof utf8);
        EXPECT_NE(std::string::npos, out.find(std::string("title: ") + utf8)) << out;
    }
    EXPECT_NE(std::string::npos, out.find(epwing ? "EPWING" : "EB")) << out;
}

// The boolean parameter picks EPWING (true) or EB (false), and the name generator gives the two
// instances the suffixes Epwing and Eb.
INSTANTIATE_TEST_SUITE_P(EpwingAndEb, BookInterop, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Epwing" : "Eb"; });

// ---------------------------------------------------------------------------
// Writing.

namespace {

// Copies n bytes starting at offset. The caller must keep offset + n within the file, since the
// range is not checked here.
Bytes field(const Bytes& file, size_t offset, size_t n) {
    return Bytes(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + n));
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Cuts a copy to n bytes, or zero-extends it if n is larger; used to shorten catalog images to a
// given length.
Bytes truncated(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// Zero-fills to n bytes, matching how the writer stores font and file names in their 8-byte
// fields.
Bytes padded(const std::string& s, size_t n) {
    Bytes b(s.begin(), s.end());
    b.resize(n, 0);
    return b;
}

}  // namespace

TEST(CatalogWrite, EpwingRecordLayout) {
    TestDir tmp;
    CEBCatalog cat;
    ASSERT_EQ(0, cat.readCatalog(tmp.path().c_str(), "w", 1));
    // Font names are passed as eight 9-byte slots (8 characters plus NUL) in 72 bytes. Slot 3
    // holds the wide 24-dot name, so only that font gets a name other than its default.
    char fonts[72];
    memset(fonts, 0, sizeof fonts);
    strcpy(fonts + 9 * 3, "MYFONT24");  // wide 24 given
    // 0x01 wide 16, 0x02 narrow 16, 0x08 (not 0x100) narrow 24, 0x10 wide 32.
    ASSERT_EQ(0, cat.addSubbook("AB", "DIR", 0x01, 0x01 | 0x02 | 0x08 | 0x10, fonts, 1));
    ASSERT_EQ(0, cat.writeCatalog());

    Bytes f = lftest::readFile(tmp.file("CATALOGS"));
    // Even a one-subbook catalog is padded to a full 2048-byte block.
    ASSERT_EQ(2048u, f.size());
    // Header bytes 0-1 hold the subbook count, high byte first, and byte 3 holds the highest
    // subbook version.
    EXPECT_EQ(Bytes({0x00, 0x01, 0x00, 0x01}), field(f, 0, 4));  // count 1, highest version 1
    // EPWING records follow the 16-byte header and are 164 bytes each; the offsets below are
    // relative to the first record.
    const size_t r = 16;
    EXPECT_EQ(0x01, f[r + 0]);                                             // record byte 0
    EXPECT_EQ(0x01, f[r + 1]);                                             // version
    EXPECT_EQ(Bytes({0x23, 0x41, 0x23, 0x42, 0x00}), field(f, r + 2, 5));  // full-width "AB" in JIS
    EXPECT_EQ(text("DIR     "), field(f, r + 82, 8));                      // space-padded
    EXPECT_EQ(1, f[r + 95]);                                               // index page
    // Font names start at record offset 100 in 8-byte fields: the wide sizes first (100, 108, 116,
    // 124), then the narrow ones (132, 140).
    EXPECT_EQ(padded("GAI16F00", 8), field(f, r + 100, 8));                // wide 16 by default
    EXPECT_EQ(padded("MYFONT24", 8), field(f, r + 108, 8));                // wide 24 as given
    EXPECT_EQ(padded("GAI32F00", 8), field(f, r + 116, 8));                // wide 32 by default
    EXPECT_EQ(padded("", 8), field(f, r + 124, 8));                        // wide 48 unused
    EXPECT_EQ(padded("GAI16H00", 8), field(f, r + 132, 8));                // narrow 16 by default
    EXPECT_EQ(padded("", 8), field(f, r + 140, 8));                        // 0x08 names no narrow 24
}

// Unlike 0x08 in the test above, flag 0x100 gives the narrow 24-dot field (record offset 140) its
// default name.
TEST(CatalogWrite, NarrowTwentyFourDefaultComesFromFlag0x100) {
    TestDir tmp;
    CEBCatalog cat;
    ASSERT_EQ(0, cat.readCatalog(tmp.path().c_str(), "w", 1));
    ASSERT_EQ(0, cat.addSubbook("A", "D", 0, 0x100, nullptr, 1));
    ASSERT_EQ(0, cat.writeCatalog());
    Bytes f = lftest::readFile(tmp.file("CATALOGS"));
    ASSERT_EQ(2048u, f.size());
    EXPECT_EQ(padded("GAI24H00", 8), field(f, 16 + 140, 8));
}

// EB records also follow a 16-byte header but are 40 bytes long, with the title at record offset 2
// and the directory at offset 32.
TEST(CatalogWrite, EbRecordLayout) {
    TestDir tmp;
    CEBCatalog cat;
    ASSERT_EQ(0, cat.readCatalog(tmp.path().c_str(), "w", 0));
    // "AB  " carries trailing blanks, which addSubbook drops before storing, so directory(0) reads
    // "AB".
    ASSERT_EQ(0, cat.addSubbook("A", "AB  ", 0, 0, nullptr, 1));
    ASSERT_EQ(0, cat.addSubbook("B", "CD", 0, 0, nullptr, 1));
    EXPECT_STREQ("AB", cat.directory(0));  // trailing blanks dropped
    ASSERT_EQ(0, cat.writeCatalog());

    Bytes f = lftest::readFile(tmp.file("CATALOG"));
    ASSERT_EQ(2048u, f.size());
    // EB leaves header byte 3 at zero instead of storing a version.
    EXPECT_EQ(Bytes({0x00, 0x02, 0x00, 0x00}), field(f, 0, 4));  // count 2, no version byte for EB
    EXPECT_EQ(Bytes({0x01, 0x00}), field(f, 16, 2));             // subbook number 1, low byte first
    EXPECT_EQ(Bytes({0x23, 0x41, 0x00}), field(f, 18, 3));       // full-width "A"
    EXPECT_EQ(padded("AB", 8), field(f, 48, 8));
    // The second record starts at 16 + 40 = 56, so its directory is at 56 + 32 = 88.
    EXPECT_EQ(Bytes({0x02, 0x00}), field(f, 56, 2));  // record 2 at 16 + 40
    EXPECT_EQ(padded("CD", 8), field(f, 88, 8));
}

// Writes two subbooks through one object and reads them back through a fresh one, once for EPWING
// and once for EB.
TEST(CatalogWrite, RoundTripKeepsEveryField) {
    struct Case {
        const char* name;
        int epwing;
    } cases[] = {{"EPWING", 1}, {"EB", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir tmp;
        CEBCatalog w;
        ASSERT_EQ(0, w.readCatalog(tmp.path().c_str(), "w", c.epwing));
        char fonts[72];
        memset(fonts, 0, sizeof fonts);
        strcpy(fonts + 9 * 0, "NARROW16");
        strcpy(fonts + 9 * 7, "WIDE48");
        // The title mixes two-byte characters and ASCII. The fonts are named in slot 0 and slot 7
        // only.
        ASSERT_EQ(0, w.addSubbook("\x93\xfa\x96\x7b Book", "ONE", 0x00, 0, fonts, 1));
        // The second subbook carries record byte 0xF0 and version 2, and both are checked on read.
        ASSERT_EQ(0, w.addSubbook("Two", "TWO", 0xF0, 0, nullptr, 2));
        ASSERT_EQ(0, w.writeCatalog());

        CEBCatalog r;
        ASSERT_EQ(2, r.readCatalog(tmp.path().c_str(), "r", c.epwing));
        EXPECT_EQ(c.epwing ? CEBCatalog::kEPWING : CEBCatalog::kEB, r.kind());
        EXPECT_EQ(fullWidth("\x93\xfa\x96\x7b Book"), r.title(0));
        EXPECT_EQ(fullWidth("Two"), r.title(1));
        const SUBBOOK_INFO* s = r.subbook(0);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(1, s->indexPage);
        if (c.epwing) {
            // EPWING directories come back as stored in their 8-byte field, padded with spaces; EB
            // directories come back without the padding.
            EXPECT_STREQ("ONE     ", s->directory);
            EXPECT_STREQ("NARROW16", s->fontNames[0]);
            EXPECT_STREQ("WIDE48", s->fontNames[7]);
            // EPWING keeps the version and the first byte of each record as given. An EB record
            // stores neither: its version reads 0, and its first byte is the subbook number.
            EXPECT_EQ(2, r.subbook(1)->version);
            EXPECT_EQ(0xF0, r.firstByte(1));
        } else {
            EXPECT_STREQ("ONE", s->directory);
            EXPECT_EQ(0, s->version);
            EXPECT_EQ(2, r.firstByte(1));  // an EB record begins with its subbook number
            // The raw title is the stored JIS bytes.
            EXPECT_EQ(0x46, static_cast<unsigned char>(s->rawTitle[0]));
            EXPECT_EQ(0x7C, static_cast<unsigned char>(s->rawTitle[1]));
        }
    }
}

TEST(CatalogWrite, FailuresAreReported) {
    TestDir tmp;
    {
        // With no readCatalog in mode "w" there is no target directory: addSubbook still succeeds,
        // but writeCatalog returns -1.
        CEBCatalog cat;  // never prepared for writing
        ASSERT_EQ(0, cat.addSubbook("A", "D", 0, 0, nullptr, 1));
        EXPECT_EQ(-1, cat.writeCatalog());
    }
    {
        CEBCatalog cat;  // directory missing
        // Preparing for a directory that does not exist succeeds. The failure shows only at
        // writeCatalog, and writeError then gives the errno value.
        ASSERT_EQ(0, cat.readCatalog(tmp.file("missing").c_str(), "w", 1));
        ASSERT_EQ(0, cat.addSubbook("A", "D", 0, 0, nullptr, 1));
        EXPECT_EQ(-1, cat.writeCatalog());
        EXPECT_EQ(ENOENT, cat.writeError());
    }
    {
        // Files may not grow past 1024 bytes: the write fails, and the
        // earlier catalog stays as it was.
        ASSERT_TRUE(lftest::writeFile(tmp.file("CATALOGS"), std::string("earlier")));
        CEBCatalog cat;
        ASSERT_EQ(0, cat.readCatalog(tmp.path().c_str(), "w", 1));
        ASSERT_EQ(0, cat.addSubbook("A", "D", 0, 0, nullptr, 1));
        int rc = 0;
        // The lambda runs with the file-size limit lowered to 1024 bytes, so the 2048-byte block
        // cannot be written.
        lftest::withFileSizeLimit(1024, [&] { rc = cat.writeCatalog(); });
        EXPECT_EQ(-1, rc);
        EXPECT_EQ(EFBIG, cat.writeError()) << "the reason the system gave";
        // The earlier content must survive, and the directory must hold nothing but CATALOGS, so a
        // failed write leaves neither a partial catalog nor an extra file.
        EXPECT_EQ(lftest::readFile(tmp.file("CATALOGS")), lftest::Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
        EXPECT_EQ(lftest::listDir(tmp.path()), std::vector<std::string>{"CATALOGS"});
    }
    {
        // A link at the catalog's name is replaced; its target is kept.
        lftest::TestDir other;
        ASSERT_TRUE(lftest::writeFile(other.file("target"), std::string("kept")));
        // CATALOGS is made a symbolic link to a file holding "kept".
        ASSERT_EQ(0, symlink(other.file("target").c_str(), other.file("CATALOGS").c_str()));
        CEBCatalog cat;
        ASSERT_EQ(0, cat.readCatalog(other.path().c_str(), "w", 1));
        ASSERT_EQ(0, cat.addSubbook("A", "D", 0, 0, nullptr, 1));
        EXPECT_EQ(0, cat.writeCatalog());
        // The target still holds its four bytes, while CATALOGS now reads as a 2048-byte catalog,
        // so the link itself was replaced by the new file.
        EXPECT_EQ(lftest::readFile(other.file("target")), lftest::Bytes({'k', 'e', 'p', 't'}));
        EXPECT_EQ(lftest::readFile(other.file("CATALOGS")).size(), 2048u);
    }
}

// ---------------------------------------------------------------------------
// Limits of the slots and of the fixed fields.

TEST(CatalogLimits, AddSubbookStopsAtTheLastSlot) {
    struct Case {
        const char* name;
        int epwing;
        // Slot counts: 12 for EPWING and 50 for EB.
        int slots;
    } cases[] = {{"EPWING", 1, 12}, {"EB", 0, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir tmp;
        CEBCatalog w;
        ASSERT_EQ(0, w.readCatalog(tmp.path().c_str(), "w", c.epwing));
        for (int i = 0; i < c.slots; ++i) {
            std::string dir = "D" + std::to_string(i);
            ASSERT_EQ(0, w.addSubbook("T", dir.c_str(), 0, 0, nullptr, 1)) << i;
        }
        // One subbook past the last slot is refused with -1, and the count stays at the slot
        // number.
        EXPECT_EQ(-1, w.addSubbook("T", "EXTRA", 0, 0, nullptr, 1));
        EXPECT_EQ(c.slots, w.count());
        ASSERT_EQ(0, w.writeCatalog());
        CEBCatalog r;
        ASSERT_EQ(c.slots, r.readCatalog(tmp.path().c_str(), "r", c.epwing));
        const std::string lastDir = "D" + std::to_string(c.slots - 1);
        // Only the expected length is compared, because EPWING directories come back padded with
        // spaces to 8 bytes while EB directories do not.
        EXPECT_EQ(0, strncmp(r.directory(c.slots - 1), lastDir.c_str(), lastDir.size()));
    }
}

TEST(CatalogLimits, FixedFieldsRefuseLongerValues) {
    // kanji(n) gives n copies of a two-byte character, so kanji(40) is 80 bytes and kanji(15) is
    // 30.
    auto kanji = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "\x88\x9f";  // a two-byte character
        return s;
    };
    const std::string wide40 = kanji(40), wide41 = kanji(41), wide15 = kanji(15), wide16 = kanji(16);
    const std::string nine = "ABCDEFGHI", eight = "ABCDEFGH";
    struct Case {
        const char* name;
        int epwing;
        std::string title, directory;
        const char *textName, *graphicsName, *soundName;
        int result;
    } cases[] = {
        {"EPWING title of 80 bytes", 1, wide40, "D", nullptr, nullptr, nullptr, 0},
        {"EPWING title of 82 bytes", 1, wide41, "D", nullptr, nullptr, nullptr, -1},
        {"EPWING ASCII title of 40 characters", 1, std::string(40, 'a'), "D", nullptr, nullptr, nullptr, 0},
        {"EPWING ASCII title of 41 characters", 1, std::string(41, 'a'), "D", nullptr, nullptr, nullptr, -1},
        {"EB title of 30 bytes", 0, wide15, "D", nullptr, nullptr, nullptr, 0},
        {"EB title of 32 bytes", 0, wide16, "D", nullptr, nullptr, nullptr, -1},
        {"directory of 8", 1, "T", eight, nullptr, nullptr, nullptr, 0},
        {"directory of 9", 1, "T", nine, nullptr, nullptr, nullptr, -1},
        {"EB directory of 9", 0, "T", nine, nullptr, nullptr, nullptr, -1},
        {"text file name of 9", 1, "T", "D", nine.c_str(), nullptr, nullptr, -1},
        {"graphics file name of 9", 1, "T", "D", nullptr, nine.c_str(), nullptr, -1},
        {"sound file name of 9", 1, "T", "D", nullptr, nullptr, nine.c_str(), -1},
        {"second-record names of 8", 1, "T", "D", eight.c_str(), eight.c_str(), eight.c_str(), 0},
    };
    // Every case uses version 4, so the three file names are checked against their 8-byte fields
    // too. ASCII titles count after widening: 40 ASCII characters become 80 bytes and fit, while
    // 41 do not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir tmp;
        CEBCatalog cat;
        ASSERT_EQ(0, cat.readCatalog(tmp.path().c_str(), "w", c.epwing));
        // addSubbook returns 0 only when every value fits and -1 otherwise; a refused subbook
        // leaves the count at 0.
        EXPECT_EQ(c.result, cat.addSubbook(c.title.c_str(), c.directory.c_str(), 0, 0, nullptr, 4, c.textName,
                                           c.graphicsName, c.soundName));
        EXPECT_EQ(c.result == 0 ? 1 : 0, cat.count());
        if (c.result == 0) {
            ASSERT_EQ(0, cat.writeCatalog());
            CEBCatalog r;
            ASSERT_EQ(1, r.readCatalog(tmp.path().c_str(), "r", c.epwing));
            // An accepted title reads back as its full-width form, so nothing is cut at the end of
            // the field.
            EXPECT_EQ(fullWidth(c.title), r.title(0));
        }
    }
}

TEST(CatalogLimits, OverlongDirectoryIsRefused) {
    // "/tmp/" plus 300 characters makes a 305-character directory.
    std::string dir = "/tmp/" + std::string(300, 'x');
    CEBCatalog cat;
    // In mode "r" the overlong directory reads as an empty catalog (0), but mode "w" refuses it
    // with -1.
    EXPECT_EQ(0, cat.readCatalog(dir.c_str(), "r", 1));
    EXPECT_EQ(-1, cat.readCatalog(dir.c_str(), "w", 1));
    // After the refused preparation, addSubbook still succeeds, but writeCatalog returns -1.
    ASSERT_EQ(0, cat.addSubbook("A", "D", 0, 0, nullptr, 1));
    EXPECT_EQ(-1, cat.writeCatalog());
    // A directory that fits but leaves no room for "/CATALOGS".
    std::string tight = "/tmp/" + std::string(245, 'y');
    // 5 + 245 = 250 characters fit on their own, but with "/CATALOGS" appended the path would be
    // 259 characters, and mode "w" refuses it as well.
    EXPECT_EQ(-1, cat.readCatalog(tight.c_str(), "w", 1));
}

// ---------------------------------------------------------------------------
// The second record set of EPWING version 4 and above.

TEST(CatalogSecondRecordSet, TwelveVersion4SubbooksSpanTwoBlocks) {
    TestDir tmp;
    std::vector<BookSpec> books;
    for (int i = 0; i < 12; ++i)
        books.push_back({"Book " + std::to_string(i), "SUB" + std::to_string(i), "Text " + std::to_string(i)});
    writeBook(tmp.path(), true, books, 4);

    Bytes f = lftest::readFile(tmp.file("CATALOGS"));
    // 16 + 164 * 24 = 3952 bytes of header and records: two blocks.
    ASSERT_EQ(4096u, f.size());
    EXPECT_EQ(4, f[3]);
    // Second records follow all twelve first records, so subbook k's second record is at 16 + 164
    // × (12 + k − 1); for k = 12 that is 16 + 164 × 23 = 3788.
    const size_t last = 16 + 164 * (12 + 11);  // second record of subbook 12
    // Bytes 40-43 of that record are expected to be 0, 1, 2, 0, which is the data-type word 0x0102
    // at 41-42 as version4Catalog lays it out.
    EXPECT_EQ(Bytes({0, 1, 2, 0}), field(f, last + 40, 4));
    EXPECT_EQ(padded("HONMON", 8), field(f, last + 4, 8));

    CEBCatalog cat;
    ASSERT_EQ(12, cat.readCatalog(tmp.path().c_str(), "r", 1));
    // Names the writer stored zero-padded come back without padding.
    for (int i = 0; i < 12; ++i) EXPECT_STREQ("HONMON", cat.subbook(i)->textFileName) << i;

    lftest::EbProbe probe(tmp.path());
    ASSERT_TRUE(probe.ok()) << probe.error();
    std::vector<lftest::EbSubbook> subbooks = probe.subbooks();
    ASSERT_EQ(12u, subbooks.size()) << probe.error();
    EXPECT_EQ(fullWidth("Book 11"), subbooks[11].title);
    Bytes body = expectedBody("Text 11");
    // The last subbook's text is read from its first 32 bytes at block 2; this needs the library
    // to follow the two-block catalog to the twelfth record.
    Bytes got = probe.readText(11, 2, 0, 32);
    ASSERT_EQ(32u, got.size()) << probe.error();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), body.begin()));
}

TEST(CatalogSecondRecordSet, SixSubbooksFitOneBlock) {
    TestDir tmp;
    CEBCatalog w;
    ASSERT_EQ(0, w.readCatalog(tmp.path().c_str(), "w", 1));
    for (int i = 0; i < 6; ++i) ASSERT_EQ(0, w.addSubbook("T", "D", 0, 0, nullptr, 4, "HONMON2", "HONMONG", "HONMONS"));
    ASSERT_EQ(0, w.writeCatalog());
    EXPECT_EQ(2048u, lftest::readFile(tmp.file("CATALOGS")).size());  // 16 + 164 * 12 = 1984
    CEBCatalog r;
    ASSERT_EQ(6, r.readCatalog(tmp.path().c_str(), "r", 1));
    // The names given to addSubbook come back exactly, with no trailing blanks, because the writer
    // pads them with zero bytes.
    EXPECT_STREQ("HONMON2", r.subbook(5)->textFileName);
    EXPECT_STREQ("HONMONG", r.subbook(5)->graphicsFileName);
    EXPECT_STREQ("HONMONS", r.subbook(5)->soundFileName);
}

namespace {

// A CATALOGS block: header, one subbook record of version 4, and its second
// record with file names and compression codes.
Bytes version4Catalog() {
    // The image is built by hand, independent of the writer, so reading is checked against fixed
    // bytes.
    Bytes f(2048, 0);
    f[1] = 1;                            // 0-1: one subbook
    f[3] = 4;                            // 3: highest version 4
    Bytes& r = f;                        // record 1 at 16
    r[16 + 1] = 4;                       // version 4
    memcpy(&r[16 + 2], "\x23\x41", 2);   // title: full-width A
    memcpy(&r[16 + 82], "SUB     ", 8);  // directory
    r[16 + 95] = 1;                      // index page
    // The second record directly follows the single first record, at 16 + 164 = 180.
    const size_t s = 16 + 164;           // second record of subbook 1
    // These names are padded with spaces, unlike the writer's zero padding, and the reader is
    // expected to keep the spaces.
    memcpy(&r[s + 4], "HONMON2 ", 8);    // text file
    r[s + 41] = 1;                       // data-type word 0x0102
    r[s + 42] = 2;
    memcpy(&r[s + 44], "HONMONG ", 8);  // graphics file
    r[s + 53] = 0x21;                   // sound file's code
    r[s + 54] = 0x22;                   // graphics file's code
    r[s + 55] = 0x11;                   // text file's code: Huffman V4/V5
    memcpy(&r[s + 56], "HONMONS ", 8);  // sound file
    return f;
}

// A CATALOGS block of `count` records of version 1, each with the given index page byte.
Bytes version1Catalog(int count, int storedCount, unsigned char indexPage) {
    // storedCount goes into the header apart from the number of records filled, so a test can
    // claim more subbooks than the file holds.
    Bytes f(2048, 0);
    f[0] = static_cast<unsigned char>(storedCount >> 8);
    f[1] = static_cast<unsigned char>(storedCount);
    f[3] = 1;
    // Records are filled only while they fit in the block: the twelfth ends at 16 + 164 × 12 =
    // 1984, and a thirteenth would end at 2148, so at most 12 are written.
    for (int i = 0; i < count && 16 + 164 * (i + 1) <= 2048; ++i) {
        unsigned char* r = &f[16 + 164 * i];
        r[1] = 1;
        memcpy(r + 2, "\x23\x42", 2);
        memcpy(r + 82, "OLD     ", 8);
        r[95] = indexPage;
    }
    return f;
}

}  // namespace

TEST(CatalogSecondRecordSet, ReadsNamesAndCompressionCodes) {
    TestDir tmp;
    ASSERT_TRUE(lftest::writeFile(tmp.file("CATALOGS"), version4Catalog()));
    CEBCatalog cat;
    ASSERT_EQ(1, cat.readCatalog(tmp.path().c_str(), "r", 1));
    const SUBBOOK_INFO* s = cat.subbook(0);
    // The codes come from bytes 55, 54 and 53 of the second record, for text, graphics and sound
    // in that order.
    EXPECT_EQ(0x11, s->textCompression);
    EXPECT_EQ(0x22, s->graphicsCompression);
    EXPECT_EQ(0x21, s->soundCompression);
    EXPECT_STREQ("HONMON2 ", s->textFileName);
    EXPECT_STREQ("HONMONG ", s->graphicsFileName);
    EXPECT_STREQ("HONMONS ", s->soundFileName);
}

// ---------------------------------------------------------------------------
// Reading.

TEST(CatalogRead, ClearsEachSlotBeforeFillingIt) {
    // A version-4 catalog and a version-1 catalog are read in turn into the same object.
    TestDir a, b;
    ASSERT_TRUE(lftest::writeFile(a.file("CATALOGS"), version4Catalog()));
    ASSERT_TRUE(lftest::writeFile(b.file("CATALOGS"), version1Catalog(1, 1, 1)));
    CEBCatalog cat;
    ASSERT_EQ(1, cat.readCatalog(a.path().c_str(), "r", 1));
    ASSERT_EQ(0x11, cat.subbook(0)->textCompression);
    // The version-1 catalog has no second record to overwrite the version-4 fields, so the reader
    // must zero them itself; otherwise the codes and names of the first read would remain.
    ASSERT_EQ(1, cat.readCatalog(b.path().c_str(), "r", 1));
    const SUBBOOK_INFO* s = cat.subbook(0);
    EXPECT_EQ(0, s->textCompression);
    EXPECT_EQ(0, s->graphicsCompression);
    EXPECT_EQ(0, s->soundCompression);
    EXPECT_STREQ("", s->textFileName);
    EXPECT_STREQ("", s->graphicsFileName);
    EXPECT_STREQ("", s->soundFileName);
    EXPECT_STREQ("OLD     ", s->directory);
}

TEST(CatalogRead, CountsAndIndexPagesFromTheFile) {
    struct Case {
        const char* name;
        Bytes file;
        int epwing;
        int count;
        int indexPage;
    } cases[] = {
        {"count 13 in an EPWING catalog", version1Catalog(12, 13, 1), 1, 12, 1},
        {"index page 0 reads as 1", version1Catalog(1, 1, 0), 1, 1, 1},
        {"index page 0xFF (negative) reads as 1", version1Catalog(1, 1, 0xFF), 1, 1, 1},
        {"index page 5", version1Catalog(1, 1, 5), 1, 1, 5},
        {"count 5 in a file holding two records", truncated(version1Catalog(2, 5, 1), 16 + 164 * 2), 1, 2, 1},
        {"file shorter than a header", Bytes(20, 0), 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir tmp;
        ASSERT_TRUE(lftest::writeFile(tmp.file("CATALOGS"), c.file));
        CEBCatalog cat;
        // A stored count of 13 in EPWING is cut to the 12 slots. An index page byte of 0, or 0xFF
        // (read as negative), becomes 1, while 5 is kept. A stored count of 5 in a 344-byte file
        // (16 + 164 × 2) yields the 2 records present, and a 20-byte all-zero file yields none.
        EXPECT_EQ(c.count, cat.readCatalog(tmp.path().c_str(), "r", c.epwing));
        EXPECT_EQ(c.count, cat.count());
        // The index page is checked only when a subbook exists, since subbook(0) is null
        // otherwise.
        if (c.count > 0) {
            EXPECT_EQ(c.indexPage, cat.subbook(0)->indexPage);
        }
    }
}

TEST(CatalogRead, EbCountAbove50IsCut) {
    Bytes f(2048, 0);
    f[1] = 51;  // 0-1: 51 subbooks
    // Only 50 records are written, each 40 bytes, with the number at offset 0 and the directory at
    // offset 32.
    for (int i = 0; i < 50; ++i) {
        f[16 + 40 * i] = static_cast<unsigned char>(i + 1);  // subbook number, low byte first
        memcpy(&f[16 + 40 * i + 32], "EBDIR", 5);            // directory
    }
    TestDir tmp;
    ASSERT_TRUE(lftest::writeFile(tmp.file("CATALOG"), f));
    CEBCatalog cat;
    // The stored count of 51 is cut to the 50 EB slots.
    EXPECT_EQ(50, cat.readCatalog(tmp.path().c_str(), "r", 0));
    EXPECT_STREQ("EBDIR", cat.directory(49));
    // The first byte of an EB record is its subbook number, 50 for the last one.
    EXPECT_EQ(50, cat.firstByte(49));
}

TEST(CatalogRead, WhichCatalogFileIsRead) {
    // Writes a one-subbook catalog with the given title in a scratch directory and returns its
    // bytes. Return values are not checked here; a bad catalog shows up as a wrong title below.
    auto catalogTitled = [](const char* title, bool epwing) {
        TestDir scratch;
        CEBCatalog w;
        w.readCatalog(scratch.path().c_str(), "w", epwing ? 1 : 0);
        w.addSubbook(title, "D", 0, 0, nullptr, 1);
        w.writeCatalog();
        return lftest::readFile(scratch.file(epwing ? "CATALOGS" : "CATALOG"));
    };
    struct Case {
        const char* name;
        int epwing;
        const char* plainName;   // null: none
        const char* zippedName;  // null: none
        const char* expected;
    } cases[] = {
        {"EPWING prefers the .ebz catalog", 1, "CATALOGS", "CATALOGS.ebz", "Zipped"},
        {"EB prefers the plain catalog", 0, "CATALOG", "CATALOG.ebz", "Plain"},
        {"EB falls back to the .ebz catalog", 0, nullptr, "CATALOG.ebz", "Zipped"},
        {"names are found without regard to case", 1, "catalogs", nullptr, "Plain"},
        {"no catalog at all", 1, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir tmp;
        if (c.plainName) {
            ASSERT_TRUE(lftest::writeFile(tmp.file(c.plainName), catalogTitled("Plain", c.epwing)));
        }
        if (c.zippedName) {
            // The zipped variant wraps the catalog bytes with storedEbzip and stores them under
            // the .ebz name.
            ASSERT_TRUE(
                lftest::writeFile(tmp.file(c.zippedName), lftest::storedEbzip(catalogTitled("Zipped", c.epwing))));
        }
        CEBCatalog cat;
        int n = cat.readCatalog(tmp.path().c_str(), "r", c.epwing);
        // With no catalog file at all, readCatalog returns 0 instead of an error code.
        if (!c.expected) {
            EXPECT_EQ(0, n);
            continue;
        }
        ASSERT_EQ(1, n);
        // The title tells which of the two files was read.
        EXPECT_EQ(fullWidth(c.expected), cat.title(0));
    }
}

TEST(CatalogRead, LanguageFileOfAnEbBook) {
    struct Case {
        const char* name;
        int byte1;  // -1: no LANGUAGE file
        int flag;
    } cases[] = {{"byte 1 is 1", 1, 1}, {"byte 1 is 0", 0, 0}, {"no file", -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir tmp;
        CEBCatalog w;
        ASSERT_EQ(0, w.readCatalog(tmp.path().c_str(), "w", 0));
        ASSERT_EQ(0, w.addSubbook("A", "D", 0, 0, nullptr, 1));
        ASSERT_EQ(0, w.writeCatalog());
        // A byte1 of -1 means no LANGUAGE file is written.
        if (c.byte1 >= 0) {
            Bytes lang(2048, 0);
            lang[1] = static_cast<unsigned char>(c.byte1);
            ASSERT_TRUE(lftest::writeFile(tmp.file("LANGUAGE"), lang));
        }
        CEBCatalog r;
        ASSERT_EQ(1, r.readCatalog(tmp.path().c_str(), "r", 0));
        // languageFlag follows byte 1 of LANGUAGE, and is 0 when the file is missing.
        EXPECT_EQ(c.flag, r.languageFlag());
    }
}

TEST(CatalogRead, AccessorsOutsideTheCountGiveNothing) {
    TestDir tmp;
    ASSERT_TRUE(lftest::writeFile(tmp.file("CATALOGS"), version1Catalog(2, 2, 1)));
    CEBCatalog cat;
    // Before any read, the accessors return null.
    EXPECT_EQ(nullptr, cat.subbook(0));  // empty catalog
    EXPECT_EQ(nullptr, cat.title(0));
    ASSERT_EQ(2, cat.readCatalog(tmp.path().c_str(), "r", 1));
    // Index -1, index 2 (one past the count) and index 50 give null pointers and a first byte of
    // 0; index 1 is still valid.
    for (int i : {-1, 2, 50}) {
        EXPECT_EQ(nullptr, cat.subbook(i)) << i;
        EXPECT_EQ(nullptr, cat.title(i)) << i;
        EXPECT_EQ(nullptr, cat.directory(i)) << i;
        EXPECT_EQ(0, cat.firstByte(i)) << i;
    }
    EXPECT_NE(nullptr, cat.subbook(1));
    // reset empties the catalog, so index 0 becomes null again.
    cat.reset();
    EXPECT_EQ(0, cat.count());
    EXPECT_EQ(nullptr, cat.subbook(0));
}

// ---------------------------------------------------------------------------
// SSEDINFO headers.

namespace {

// An SSEDINFO file: 128-byte header and 48-byte component records.
Bytes ssedInfo(const char* magic, const std::vector<std::pair<int, std::string>>& records) {
    // The header is 128 bytes, and the component records are appended after it.
    Bytes f(128, 0);
    memcpy(&f[0], magic, 8);                             // 0-7: magic
    f[12] = 5;                                           // 12: title length
    memcpy(&f[13], "Title", 5);                          // 13-: title
    // The record count is a single byte, so at most 255 records can be described.
    f[77] = static_cast<unsigned char>(records.size());  // 77: record count
    for (const auto& r : records) {
        Bytes rec(48, 0);
        // A name must be at most 31 bytes, so that it fits between offset 17 and the end of the
        // 48-byte record.
        rec[3] = static_cast<unsigned char>(r.first);           // 3: component type
        rec[16] = static_cast<unsigned char>(r.second.size());  // 16: name length
        memcpy(&rec[17], r.second.data(), r.second.size());     // 17-: name
        f.insert(f.end(), rec.begin(), rec.end());
    }
    return f;
}

}  // namespace

TEST(CatalogSsedInfo, OneSubbookFromTheHeader) {
    TestDir tmp;
    makeDir(tmp.file("BOOKDIR"));
    std::string path = tmp.file("BOOKDIR/X.IDX");
    ASSERT_TRUE(lftest::writeFile(
        path, ssedInfo("SSEDINFO", {{0x00, "HONMON.DIC"}, {0xF1, "WIDE16"}, {0xF2, "NARROW16X"}, {0xF8, "N48"}})));
    CEBCatalog cat;
    // readSsedInfo returns 1: one subbook built from the header and its records.
    ASSERT_EQ(1, cat.readSsedInfo(path.c_str(), "r"));
    EXPECT_EQ(1, cat.count());
    EXPECT_EQ(1, cat.ssedFlag());
    EXPECT_EQ(CEBCatalog::kEPWING, cat.kind());
    const SUBBOOK_INFO* s = cat.subbook(0);
    EXPECT_STREQ("Title", s->title);
    // The directory is the name of the folder holding the file, not anything taken from its
    // content.
    EXPECT_STREQ("BOOKDIR", s->directory);
    // Component types map to font slots: 0xF1 to slot 1, 0xF2 to slot 0 and 0xF8 to slot 6. The
    // nine-character name is cut to the slot's 8 characters.
    EXPECT_STREQ("WIDE16", s->fontNames[1]);
    EXPECT_STREQ("NARROW16", s->fontNames[0]);  // cut to 8
    EXPECT_STREQ("N48", s->fontNames[6]);
    // Both the version and the index page are set to 1.
    EXPECT_EQ(1, s->version);
    EXPECT_EQ(1, s->indexPage);
}

// The title field ends where the record count begins (byte 77): a length
// byte above 64 must not pull the count and the bytes after it into the title.
TEST(CatalogSsedInfo, TitleStopsBeforeTheRecordCount) {
    struct Case {
        const char* name;
        unsigned char length;  // byte 12
        size_t expected;       // title bytes kept
    } cases[] = {{"64 bytes fill the field", 64, 64},
                 {"80 is cut to 64", 80, 64},
                 {"255 is cut to 64", 255, 64},
                 {"shorter titles stay whole", 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes f = ssedInfo("SSEDINFO", {{0xF1, "GAI16F00"}});
        // The length byte is overwritten per case, while byte 77 keeps the record count of 1.
        f[12] = c.length;                                      // 12: title length
        for (size_t i = 13; i < 77; ++i) f[i] = 'a' + i % 26;  // 13-76: title text
        for (size_t i = 78; i < 128; ++i) f[i] = 'Z';          // 78-127: bytes after the count
        TestDir tmp;
        ASSERT_TRUE(lftest::writeFile(tmp.file("X.IDX"), f));
        CEBCatalog cat;
        ASSERT_EQ(1, cat.readSsedInfo(tmp.file("X.IDX").c_str(), "r"));
        // The expected title is the first min(length, 64) bytes from offset 13. With a length of
        // 80, bytes 77 onward (the count and the 'Z' filler) must not appear in it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[13]), c.expected), cat.title(0));
        // The single component record after the header is still read, so the count byte was left
        // intact.
        EXPECT_STREQ("GAI16F00", cat.subbook(0)->fontNames[1]);
    }
}

TEST(CatalogSsedInfo, RefusedFilesLeaveNoSubbook) {
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"wrong magic", ssedInfo("SSEDINFX", {})},
        {"short header", truncated(ssedInfo("SSEDINFO", {}), 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir tmp;
        ASSERT_TRUE(lftest::writeFile(tmp.file("X.IDX"), c.file));
        CEBCatalog cat;
        // A wrong magic, or a header shorter than 128 bytes (100 here), gives 0 and an empty
        // catalog.
        EXPECT_EQ(0, cat.readSsedInfo(tmp.file("X.IDX").c_str(), "r"));
        EXPECT_EQ(0, cat.count());
        EXPECT_EQ(nullptr, cat.subbook(0));
    }
    CEBCatalog cat;
    // A missing file gives 0 as well.
    EXPECT_EQ(0, cat.readSsedInfo("/nonexistent/X.IDX", "r"));
    EXPECT_EQ(0, cat.count());
}

// An SSEDINFO path that is a FIFO is refused at once: reading the catalog
// never waits for a writer.
TEST(CatalogSsedInfo, FifoIsRefusedWithoutWaiting) {
    TestDir tmp;
    int rc = -1;
    // The test expects opensFifoWithoutWaiting to report true, with readSsedInfo's result, stored
    // in rc, being 0.
    EXPECT_TRUE(lftest::opensFifoWithoutWaiting(
        tmp.file("X.IDX"), [](const char* path) { return CEBCatalog().readSsedInfo(path, "r"); }, &rc))
        << "reading the catalog waited for a writer";
    EXPECT_EQ(0, rc);
}

// ---------------------------------------------------------------------------
// One-subbook catalogs of other dictionary formats.

namespace {

// Accepts any file and writes a fixed title into the caller's buffer, which snprintf cuts to size.
int acceptingProbe(const char*, char* title, size_t size) {
    snprintf(title, size, "%s", "Dictionary Title");
    return 0;
}

// Refuses any file.
int refusingProbe(const char*, char*, size_t) {
    return -1;
}

// These are member-function pointers to the four openers. The tests index the array by kind minus
// 4 and register probes for kind 4 + k, so its order must follow kPDIC, kSQLite, kStarDict and
// kMDict.
int (CEBCatalog::*const kOpeners[4])(const char*, const char*) = {&CEBCatalog::openPdic, &CEBCatalog::openSqlite,
                                                                  &CEBCatalog::openStarDict, &CEBCatalog::openMdict};

}  // namespace

TEST(CatalogDictionaries, WithoutTheirReadersOpenersFailCleanly) {
    for (int k = 0; k < 4; ++k) {
        // With no probe registered for its kind, each opener returns 0 and leaves no subbook.
        registerDictionaryProbe(4 + k, nullptr);
        CEBCatalog cat;
        EXPECT_EQ(0, (cat.*kOpeners[k])("/tmp/some/file.dic", "r")) << k;
        EXPECT_EQ(0, cat.count());
        EXPECT_EQ(nullptr, cat.subbook(0));
    }
}

TEST(CatalogDictionaries, TitleAndDirectoryByKind) {
    struct Case {
        int kind;
        const char* title;
        const char* directory;
    } cases[] = {
        {CEBCatalog::kPDIC, "LongDictionaryName", ""},
        {CEBCatalog::kSQLite, "Dictionary Title", "Dictiona"},
        {CEBCatalog::kStarDict, "Dictionary Title", "LongDict"},
        {CEBCatalog::kMDict, "LongDictionaryName", "LongDict"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The probe is registered per kind and is used by the next catalog that opens a file of
        // that kind.
        registerDictionaryProbe(c.kind, acceptingProbe);
        CEBCatalog cat;
        // From "/dicts/LongDictionaryName.ext", PDIC and MDict take the stem "LongDictionaryName"
        // as the title, while SQLite and StarDict take the probe's "Dictionary Title". The
        // directory is empty for PDIC; otherwise it is the first 8 characters of the probe title
        // ("Dictiona" for SQLite) or of the stem (StarDict, MDict).
        EXPECT_EQ(1, (cat.*kOpeners[c.kind - 4])("/dicts/LongDictionaryName.ext", "r"));
        EXPECT_EQ(c.kind, cat.kind());
        ASSERT_EQ(1, cat.count());
        EXPECT_STREQ(c.title, cat.title(0));
        EXPECT_STREQ(c.directory, cat.directory(0));
        EXPECT_EQ(1, cat.subbook(0)->version);
        EXPECT_EQ(1, cat.subbook(0)->indexPage);

        // Reopening the same object with a refusing probe returns 0 and drops the subbook found
        // before.
        registerDictionaryProbe(c.kind, refusingProbe);
        EXPECT_EQ(0, (cat.*kOpeners[c.kind - 4])("/dicts/LongDictionaryName.ext", "r"));
        EXPECT_EQ(0, cat.count());
        // Clearing the probe afterwards keeps this registration from reaching later tests.
        registerDictionaryProbe(c.kind, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Full-width conversion of titles.

TEST(CatalogFullWidth, ConvertsWithinTheOutputBuffer) {
    struct Case {
        const char* name;
        std::string in;
        size_t outSize;
        int result;
        Bytes out;
    } cases[] = {
        {"ASCII becomes full-width", "A1", 16, 4, {0x82, 0x60, 0x82, 0x50}},
        {"a Shift_JIS pair is kept", "\x88\x9f", 16, 2, {0x88, 0x9f}},
        {"half-width katakana becomes full-width", "\xb1", 16, 2, {0x83, 0x41}},
        {"a control byte becomes 0x00nn", "\x01", 16, 2, {0x00, 0x01}},
        {"a lone lead byte at the end becomes 0x00nn", "\x88", 16, 2, {0x00, 0x88}},
        {"a NUL ends the input", std::string("a\0b", 3), 16, 2, {0x82, 0x81}},
        {"exactly fits with its NUL", "ab", 5, 4, {0x82, 0x81, 0x82, 0x82}},
        {"one byte short", "ab", 4, -1, {}},
        {"no room at all", "a", 0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char buf[32];
        // The 0xEE sentinel bytes reveal any write past outSize.
        memset(buf, 0xEE, sizeof buf);
        // outSize counts the terminating NUL. "ab" widens to 4 bytes and needs 5, so outSize 5
        // succeeds and 4 returns -1, and outSize 0 fails even for one character.
        int n = CEBCatalog::sjisToFullWidth(reinterpret_cast<char*>(buf), c.outSize, c.in.data(), c.in.size());
        EXPECT_EQ(c.result, n);
        for (size_t i = c.outSize; i < sizeof buf; ++i) ASSERT_EQ(0xEE, buf[i]) << "written past the buffer at " << i;
        if (n >= 0) {
            EXPECT_EQ(c.out, Bytes(buf, buf + n));
            // On success, the byte right after the n output bytes must be the NUL.
            EXPECT_EQ(0, buf[n]);
        }
    }
}

// The probe's own EUC-JP conversions, which the checks above rely on.
TEST(EbProbeConversions, ShiftJisAndEucJpRoundTrip) {
    // Each string is the exact counterpart of the other, so one pair checks both directions.
    const std::string sjis = "A\x93\xfa\x96\x7b\x8c\xea\xb1\xe0\x40";  // A 日本語 ｱ 0xE040
    const std::string euc = "A\xc6\xfc\xcb\xdc\xb8\xec\x8e\xb1\xdf\xa1";
    EXPECT_EQ(euc, lftest::sjisToEuc(sjis));
    EXPECT_EQ(sjis, lftest::eucToSjis(euc));
}

// The probe's search calls over a book with a one-page prefix word index
// (0x91), so later checks of the index writer can rely on them.
TEST(EbProbeSearch, WordSearchOverAOneLeafIndex) {
    TestDir tmp;
    std::string dir = tmp.file("WORDS");
    makeDir(dir);
    makeDir(dir + "/DATA");
    {
        CBookFile book;
        // The book has three entries: the body at block 2, the headings at block 3 and the index
        // at block 4.
        ASSERT_EQ(0, book.open(dir.c_str(), "HONMON", "w", 1, 0x60, nullptr, 1, 1));
        CBlockStream* body = new CBlockStream(2, 0);
        writeBody(body, "apple pie");
        ASSERT_EQ(0, book.addEntry(0x00, body, nullptr));
        // The heading stream holds "apple" wrapped like a body, so the heading itself starts 2
        // bytes in, after 0x1F02.
        CBlockStream* headings = new CBlockStream(3, 0);
        writeBody(headings, "apple");
        ASSERT_EQ(0, book.addEntry(0x05, headings, nullptr));
        CBlockStream* index = new CBlockStream(4, 0);
        index->writeByte(0xE0);  // the only leaf page
        index->writeByte(0x00);
        index->writeWord16(1);  // one entry
        // The key length counts bytes: five two-byte codes make 10.
        index->writeByte(10);   // key length: five two-byte codes
        for (unsigned c : {0x2341u, 0x2350u, 0x2350u, 0x234Cu, 0x2345u}) index->writeWord16(c);  // "ＡＰＰＬＥ"
        index->writeDword32(2);                                                                  // body block
        index->writeWord16(0);                                                                   // body offset
        index->writeDword32(3);                                                                  // heading block
        index->writeWord16(2);  // heading offset (after 0x1F02)
        // All three style bytes of the index entry are zero.
        const unsigned char style[3] = {0, 0, 0};
        ASSERT_EQ(0, book.addEntry(0x91, index, style));
        ASSERT_EQ(0, book.writeIndex());
        ASSERT_EQ(0, book.close());
    }
    CEBCatalog cat;
    // The catalog naming the WORDS directory is written after the book file, in the book root.
    ASSERT_EQ(0, cat.readCatalog(tmp.path().c_str(), "w", 1));
    ASSERT_EQ(0, cat.addSubbook("Words", "WORDS", 0, 0, nullptr, 1));
    ASSERT_EQ(0, cat.writeCatalog());

    lftest::EbProbe probe(tmp.path());
    ASSERT_TRUE(probe.ok()) << probe.error();
    // Only the word index (0x91) exists, so no end-word search is available.
    EXPECT_TRUE(probe.haveSearch(0, lftest::EbSearchKind::Word));
    EXPECT_FALSE(probe.haveSearch(0, lftest::EbSearchKind::EndWord));
    // "app" is a prefix of the only key, so a word search gives one hit pointing at block 2,
    // offset 0 for the text and block 3 for the heading.
    std::vector<lftest::EbHit> hits = probe.search(0, lftest::EbSearchKind::Word, {"app"});
    ASSERT_EQ(1u, hits.size()) << probe.error();
    EXPECT_EQ(2, hits[0].textBlock);
    EXPECT_EQ(0, hits[0].textOffset);
    EXPECT_EQ(3, hits[0].headingBlock);
    EXPECT_EQ(fullWidth("apple"), probe.readHeading(0, hits[0].headingBlock, hits[0].headingOffset));
    // An exact search matches only the whole key. "pie" appears in the body but not in the index,
    // so it finds nothing.
    EXPECT_EQ(1u, probe.search(0, lftest::EbSearchKind::ExactWord, {"apple"}).size()) << probe.error();
    EXPECT_TRUE(probe.search(0, lftest::EbSearchKind::ExactWord, {"app"}).empty());
    EXPECT_TRUE(probe.search(0, lftest::EbSearchKind::Word, {"pie"}).empty());
}

// An EPWING gaiji font written through CBookFile under GAIJI and named by the
// catalog's default font name is found by the EB Library.
TEST(EbProbeGaiji, NarrowSixteenDotGlyphOfAnEpwingBook) {
    TestDir tmp;
    std::string dir = tmp.file("FONTS");
    makeDir(dir);
    makeDir(dir + "/DATA");
    makeDir(dir + "/GAIJI");
    Bytes glyph(16);
    // Each row byte has one bit set, moving right one place per row and starting over after 8 rows
    // (0x80, 0x40, …, 0x01, then 0x80 again); 16 one-byte rows make an 8 × 16 glyph.
    for (size_t i = 0; i < glyph.size(); ++i) glyph[i] = static_cast<unsigned char>(0x80 >> (i % 8));
    {
        CBookFile book;
        ASSERT_EQ(0, book.open(dir.c_str(), "HONMON", "w", 1, 0x60, nullptr, 1, 1));
        CBlockStream* body = new CBlockStream(2, 0);
        writeBody(body, "gaiji");
        ASSERT_EQ(0, book.addEntry(0x00, body, nullptr));
        CBlockStream* font = new CBlockStream(3, 0);
        font->writeByte(1);  // 0: 1
        // The header fields start at offset 8 of block 3, and bytes 1-7 stay zero.
        font->seek(BLOCK_POS{3, 8});
        font->writeByte(8);                            // 8: width
        font->writeByte(16);                           // 9: height
        font->writeWord16(0xA121);                     // 10-11: first code
        font->writeWord16(2);                          // 12-13: two glyphs
        // Each glyph takes 16 bytes (16 rows of one byte), so the glyph for 0xA122 starts 16 bytes
        // into block 4.
        font->seek(BLOCK_POS{4, 0});                   // glyphs from the second block
        font->writeBytes(Bytes(16, 0).data(), 16);     // 0xA121: blank
        font->writeBytes(glyph.data(), glyph.size());  // 0xA122
        ASSERT_EQ(0, book.addEntry(0xF2, font, nullptr));
        ASSERT_EQ(0, book.writeIndex());
        ASSERT_EQ(0, book.close());
    }
    CEBCatalog cat;
    ASSERT_EQ(0, cat.readCatalog(tmp.path().c_str(), "w", 1));
    // Flag 0x02 gives the narrow 16-dot font its default name (GAI16H00, as EpwingRecordLayout
    // shows), and the library is expected to find the font under that name.
    ASSERT_EQ(0, cat.addSubbook("Fonts", "FONTS", 0, 0x02, nullptr, 1));  // narrow 16 under its default name
    ASSERT_EQ(0, cat.writeCatalog());

    lftest::EbProbe probe(tmp.path());
    ASSERT_TRUE(probe.ok()) << probe.error();
    // The false argument asks for the narrow font, and each lookup must return the 16 bytes stored
    // for its code.
    EXPECT_EQ(glyph, probe.glyph(0, 16, false, 0xA122)) << probe.error();
    EXPECT_EQ(Bytes(16, 0), probe.glyph(0, 16, false, 0xA121)) << probe.error();
    EXPECT_TRUE(probe.glyph(0, 16, true, 0xB121).empty());  // no wide font
}

// openPdic goes to the library's own PDIC reader: a real dictionary becomes a
// one-subbook catalog named after its file; anything else is refused.
TEST(CatalogDictionaries, OpenPdicUsesThePdicReader) {
    // No probe is registered, so the outcome depends on the file's content alone.
    registerDictionaryProbe(CEBCatalog::kPDIC, nullptr);
    lftest::TestDir dir;
    const std::string dic = dir.file("EIJIDICT.dic");
    // buildPdic assembles a dictionary file from the worked-example blocks.
    ASSERT_TRUE(lftest::writeFile(dic, lftest::buildPdic(lftest::PdicOptions(), lftest::pdicWorkedExampleBlocks())));
    const std::string junk = dir.file("junk.dic");
    // 4096 'x' bytes, which do not form a PDIC file.
    ASSERT_TRUE(lftest::writeFile(junk, std::string(4096, 'x')));

    CEBCatalog cat;
    ASSERT_EQ(1, cat.openPdic(dic.c_str(), "r"));
    EXPECT_EQ(CEBCatalog::kPDIC, cat.kind());
    ASSERT_EQ(1, cat.count());
    // The title is the file name without its extension, and the directory is empty, as in the
    // probe-based PDIC open.
    EXPECT_STREQ("EIJIDICT", cat.title(0));
    EXPECT_STREQ("", cat.directory(0));

    // The refused file returns 0 and leaves the catalog empty.
    EXPECT_EQ(0, cat.openPdic(junk.c_str(), "r"));
    EXPECT_EQ(0, cat.count());
}
