// Gaiji manager: code allocation in the narrow and wide ranges, start codes,
// gaiji map files, gaiji font definition files and hex bitmap fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder/gaiji/CGaiji.h"
#include "builder/gaiji/CHexFontFile.h"
#include "tests/common/TestDir.h"

namespace {

// Exercises CGaiji as a whole: handing out codes for Unicode code points, loading gaiji map files,
// font definition files and hex fonts, then reading the results back through getGaijiMap, the
// lookups and the bitmap accessors. Each test builds its own CGaiji, so no state carries over
// between objects. File tests write their input into a per-test directory through the GaijiFiles
// fixture. Messages reach the global g_messages through collectMessage; tests that count them
// clear it first. File errors surface as std::runtime_error, and their text is compared exactly.
std::vector<std::string> g_messages;
// Passed to setMessageCallback; each reported text is appended so a test can count how often a
// range reports running out.
void collectMessage(const char* text) {
    g_messages.push_back(text);
}

// The code is seeded with 0xDEAD so a call that never writes it is caught. The return must be 0
// even when no code is left; in that case the code comes back as 0.
uint32_t allocate(CGaiji& g, uint32_t cp) {
    uint32_t code = 0xDEAD;
    EXPECT_EQ(0, g.allocateCode(cp, &code));
    return code;
}

// The low byte runs 0x21..0x7E; after 0x7E the high byte goes up and the low byte restarts at
// 0x21, e.g. 0xA17E gives 0xA221. 0xFE7E gives 0xFF21, which is past the last code, so nextCode
// itself does no range check.
TEST(GaijiCodes, NextCodeRule) {
    const struct {
        uint32_t code, next;
    } cases[] = {
        {0xA121, 0xA122}, {0xA17D, 0xA17E}, {0xA17E, 0xA221}, {0xB07E, 0xB121}, {0xFE7E, 0xFF21},
    };
    for (const auto& c : cases) EXPECT_EQ(c.next, CGaiji::nextCode(c.code)) << std::hex << c.code;
}

TEST(GaijiCodes, DefaultAllocationAndLookup) {
    CGaiji g;
    const GAIJI_CODE_STATE* s = g.getGaijiMap();
    EXPECT_EQ(0xA121, s->narrowStart);
    EXPECT_EQ(0xB121, s->wideStart);
    EXPECT_EQ(0xA121u, allocate(g, 0x00E9));  // Latin: narrow
    EXPECT_EQ(0xB121u, allocate(g, 0x4E00));  // kanji: wide
    uint32_t code = 0;
    const char* alt = "x";
    // With create set, a known code point reuses its entry, so count stays 2. alt is overwritten
    // with nullptr because this entry has none.
    EXPECT_EQ(0, g.lookupUnicode(0x00E9, &code, &alt, 1));
    EXPECT_EQ(0xA121u, code);
    EXPECT_EQ(nullptr, alt);
    EXPECT_EQ(2, s->count);  // found, nothing allocated
    EXPECT_EQ(0xA122, s->narrowNext);
    EXPECT_EQ(0xB122, s->wideNext);
    // Only codes already handed out count: 0xA122 equals narrowNext, so it is not yet a narrow
    // code.
    EXPECT_TRUE(g.isNarrowCode(0xA121));
    EXPECT_FALSE(g.isNarrowCode(0xA122));
    EXPECT_TRUE(g.isWideCode(0xB121));
    EXPECT_EQ(0x4E00u, g.unicodeForCode(0xB121));
    // An unassigned code maps to 0.
    EXPECT_EQ(0u, g.unicodeForCode(0xB122));

    // Without create an unknown character leaves the code as the caller set it.
    code = 0x1234;
    g.lookupUnicode(0x5000, &code, &alt, 0);
    EXPECT_EQ(0x1234u, code);
    EXPECT_EQ(2, s->count);
}

// A fresh CGaiji per case makes the first code show the range: 0xA121 for narrow, 0xB121 for wide.
// The pairs mark boundaries: 0x05FF/0x0600 and 0xFF9F/0xFFA0. Supplementary-plane and private-use
// points go wide.
TEST(GaijiCodes, NarrowOrWideByCodePoint) {
    const struct {
        uint32_t cp;
        bool narrow;
    } cases[] = {
        {0x0041, true}, {0x05FF, true},  {0x0600, false},  {0x0E01, true},  {0x1E00, true},
        {0x2C60, true}, {0xFB00, true},  {0xFE20, true},   {0xFE50, true},  {0xFF61, true},
        {0xFF9F, true}, {0xFFA0, false}, {0x20B9F, false}, {0xE001, false},
    };
    for (const auto& c : cases) {
        CGaiji g;
        uint32_t code = allocate(g, c.cp);
        EXPECT_EQ(c.narrow ? 0xA121u : 0xB121u, code) << std::hex << c.cp;
    }
}

TEST(GaijiCodes, RowEndMovesToNextRow) {
    CGaiji g;
    // Starting two cells before the row end shows the wrap: 0xA17D, 0xA17E, then 0xA221.
    g.setStartCodes(0xA17D, 0xB121);
    EXPECT_EQ(0xA17Du, allocate(g, 0xE0));
    EXPECT_EQ(0xA17Eu, allocate(g, 0xE1));
    EXPECT_EQ(0xA221u, allocate(g, 0xE2));
    EXPECT_EQ(0xA222, g.getGaijiMap()->narrowNext);
}

TEST(GaijiCodes, ExhaustionGivesZeroAndOneMessage) {
    g_messages.clear();
    CGaiji g;
    g.setMessageCallback(collectMessage);
    // The wide range starts at 0xFE7D, two codes before its end, so only two wide codes exist.
    g.setStartCodes(0xA121, 0xFE7D);
    EXPECT_EQ(0xFE7Du, allocate(g, 0x4E00));
    EXPECT_EQ(0xFE7Eu, allocate(g, 0x4E01));  // the last code
    // After the last code, each further request gets 0 and creates no entry.
    EXPECT_EQ(0u, allocate(g, 0x4E02));
    EXPECT_EQ(0u, allocate(g, 0x4E03));
    EXPECT_EQ(2, g.getGaijiMap()->count);  // no entry without a code
    ASSERT_EQ(1u, g_messages.size());
    EXPECT_NE(std::string::npos, g_messages[0].find("wide"));
    // The other range still works.
    EXPECT_EQ(0xA121u, allocate(g, 0xE9));
    EXPECT_EQ(1u, g_messages.size());
}

TEST(GaijiCodes, RangesThatMeetGiveZero) {
    g_messages.clear();
    CGaiji g;
    g.setMessageCallback(collectMessage);
    // Equal start codes are accepted, but then neither range has room, and each range reports
    // once.
    g.setStartCodes(0xA121, 0xA121);
    EXPECT_EQ(0xA121, g.getGaijiMap()->wideStart);
    EXPECT_EQ(0u, allocate(g, 0xE9));
    EXPECT_EQ(0u, allocate(g, 0x4E00));
    EXPECT_EQ(0, g.getGaijiMap()->count);
    EXPECT_EQ(2u, g_messages.size());  // once per range

    // The narrow range growing into the wide range stops there.
    CGaiji h;
    // The next narrow code after 0xB07E would be 0xB121, the wide start, so the second request
    // gets 0.
    h.setStartCodes(0xB07E, 0xB121);
    EXPECT_EQ(0xB07Eu, allocate(h, 0xE9));
    EXPECT_EQ(0u, allocate(h, 0xEA));
}

TEST(GaijiCodes, StartCodesRejected) {
    const struct {
        const char* what;
        uint16_t narrow, wide;
    } cases[] = {
        {"narrow below the area", 0xA120, 0xB121},
        {"wide beyond the last code", 0xA121, 0xFE7F},
        {"cell outside 0x21..0x7E", 0xA180, 0xB121},
    };
    // A rejected pair leaves both defaults in place, including the part of the pair that was in
    // range.
    for (const auto& c : cases) {
        CGaiji g;
        g.setStartCodes(c.narrow, c.wide);
        EXPECT_EQ(0xA121, g.getGaijiMap()->narrowStart) << c.what;
        EXPECT_EQ(0xB121, g.getGaijiMap()->wideStart) << c.what;
    }
    CGaiji g;
    allocate(g, 0xE9);
    // Once entries exist, new start codes are ignored and the next narrow code stays where it was.
    g.setStartCodes(0xA221, 0xB221);  // entries exist already
    EXPECT_EQ(0xA121, g.getGaijiMap()->narrowStart);
    EXPECT_EQ(0xA122, g.getGaijiMap()->narrowNext);
}

TEST(GaijiCodes, TableGrowsAndStateFollows) {
    CGaiji g;
    GAIJI_CODE_STATE* s = g.getGaijiMap();
    // The 2100 entries reach beyond the 2048 that the map-file test below fills.
    for (uint32_t i = 0; i < 2100; ++i) ASSERT_NE(0u, allocate(g, 0x4E00 + i));
    EXPECT_EQ(2100, s->count);
    EXPECT_EQ(0x4E00u + 2099, s->gaijiMap[2099].unicode);
    // The state pointer taken before the growth is still the one returned afterwards, and its
    // gaijiMap reaches entry 2099.
    EXPECT_EQ(s, g.getGaijiMap());
}

// A string table standing in for the book writer's.
struct FakeBook {
    // Owns every copy, so the pointers handed back stay valid for the CGaiji entries as long as
    // the FakeBook lives.
    std::vector<std::unique_ptr<char[]>> texts;
    int calls = 0;
    // Copies exactly n bytes into a new buffer and returns that buffer; calls counts how many
    // strings went through.
    char* addStringT(const char* bytes, int n) {
        ++calls;
        texts.emplace_back(new char[n]);
        std::memcpy(texts.back().get(), bytes, n);
        return texts.back().get();
    }
};

class GaijiFiles : public ::testing::Test {
protected:
    // Stores content under name in the test directory and returns the full path; a failed write
    // marks the test failed.
    std::string write(const std::string& name, const std::string& content) {
        std::string path = dir.file(name);
        EXPECT_TRUE(lftest::writeFile(path, content));
        return path;
    }
    lftest::TestDir dir;
};

TEST_F(GaijiFiles, MapEntries) {
    // Tag and attribute names match in any case. unicode is read as "#x" hex, "#" decimal (19968
    // is 0x4E00) or bare hex. Unknown attributes such as other are ignored.
    std::string path = write("map.xml",
                             "<GAIJIDATA>\n"
                             "<gaijimap unicode=\"#x4E00\" ebcode=\"B121\" name=\"ichi\" alt=\"one\"></gaijimap>\n"
                             "<GAIJIMAP UNICODE=\"#19968\" ebcode=\"B122\"/>\n"
                             "<GAIJIMAP unicode=\"4E00\" ebcode=\"B123\" mojikyo=\"123\" other=\"x\"/>\n"
                             "<GAIJIMAP name=\"\" unicode=\"#x20B9F\" ebcode=\"B124\"/>\n"
                             "<GAIJIMAP unicode=\"#x00E9\">never closed\n"
                             "<GAIJIMAP unicode=\"#x00E8\" ebcode=\"A121\"></GAIJIMAP>\n"
                             "</GAIJIDATA>\n");
    CGaiji g;
    FakeBook book;
    // This overload hands name and alt strings to the book's addStringT.
    EXPECT_EQ(0, g.parseGaijiMap(&book, path.c_str()));
    const GAIJI_CODE_STATE* s = g.getGaijiMap();
    ASSERT_EQ(5, s->count);
    const struct {
        uint32_t unicode, ebCode;
        int mojikyo;
        const char* name;
        const char* alt;
    } want[] = {
        {0x4E00, 0xB121, 0, "ichi", "one"},      {0x4E00, 0xB122, 0, nullptr, nullptr},
        {0x4E00, 0xB123, 123, nullptr, nullptr}, {0x20B9F, 0xB124, 0, nullptr, nullptr},  // an empty name is not kept
        {0x00E8, 0xA121, 0, nullptr, nullptr},  // the unclosed start tag was overwritten
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const GAIJI_ITEM& e = s->gaijiMap[i];
        EXPECT_EQ(want[i].unicode, e.unicode);
        EXPECT_EQ(want[i].ebCode, e.ebCode);
        EXPECT_EQ(want[i].mojikyo, e.mojikyo);
        EXPECT_EQ(want[i].name ? std::string(want[i].name) : "<null>", e.name ? std::string(e.name) : "<null>");
        EXPECT_EQ(want[i].alt ? std::string(want[i].alt) : "<null>", e.alt ? std::string(e.alt) : "<null>");
    }
    // Only "ichi" and "one" were stored; the empty name was not passed on.
    EXPECT_EQ(2, book.calls);  // name and alt went to the book's table

    uint32_t code = 0;
    const char* alt = nullptr;
    g.lookupUnicode(0x4E00, &code, &alt, 1);
    // Three entries share 0x4E00, and lookup returns the first one in file order.
    EXPECT_EQ(0xB121u, code);  // the first entry wins
    EXPECT_STREQ("one", alt);

    uint32_t unicode = 0;
    code = 0;
    // The name matches regardless of case, and a match returns -1 while filling unicode and code.
    EXPECT_EQ(-1, g.findByName("ICHI", &unicode, &code, &alt));
    EXPECT_EQ(0x4E00u, unicode);
    EXPECT_EQ(0xB121u, code);
    unicode = 7;
    g.findByName("ni", &unicode, &code, &alt);
    EXPECT_EQ(7u, unicode);  // nothing stored when no entry has the name
}

TEST_F(GaijiFiles, MapCodesAreNotHandedOutAgain) {
    std::string path = write("map.xml",
                             "<GAIJIMAP unicode=\"#x00E8\" ebcode=\"A121\"/>\n"
                             "<GAIJIMAP unicode=\"#x00E7\" ebcode=\"A122\"/>\n"
                             "<GAIJIMAP unicode=\"#x4E00\" ebcode=\"B121\"/>\n");
    CGaiji g;
    // With no book, entries are parsed without storing strings.
    ASSERT_EQ(0, g.parseGaijiMap(path.c_str(), nullptr, nullptr));
    // Codes taken by the map are skipped: 0xA121 and 0xA122 are used, so narrow allocation starts
    // at 0xA123, and wide allocation at 0xB122.
    EXPECT_EQ(0xA123u, allocate(g, 0x00E9));
    EXPECT_EQ(0xB122u, allocate(g, 0x4E01));
}

// An end tag whose start tag was overwritten by a later one commits nothing:
// it neither adds an empty entry nor reaches past a full array.
TEST_F(GaijiFiles, LeftOverEndTagsAddNothing) {
    CGaiji g;
    std::string nested = write("nested.xml",
                               "<GAIJIMAP unicode=\"#x00E9\" ebcode=\"A121\">"
                               "<GAIJIMAP unicode=\"#x00E8\" ebcode=\"A122\"></GAIJIMAP>"
                               "</GAIJIMAP>\n");
    // The inner start tag overwrites the outer one, its end tag commits 0xE8, and the outer end
    // tag then finds nothing pending.
    ASSERT_EQ(0, g.parseGaijiMap(nested.c_str(), nullptr, nullptr));
    ASSERT_EQ(1, g.getGaijiMap()->count);
    EXPECT_EQ(0xE8u, g.getGaijiMap()->gaijiMap[0].unicode);

    // The array holds 2048 entries; 2040 of them are used before 20 start
    // tags in a row and their 20 end tags.
    std::string full;
    // Decimal numbers after "#x" are read as hex, so all 2040 code points differ.
    for (int i = 0; i < 2040; ++i) full += "<GAIJIMAP unicode=\"#x" + std::to_string(5000 + i) + "\"/>\n";
    for (int i = 0; i < 20; ++i) full += "<GAIJIMAP unicode=\"#x9000\">";
    for (int i = 0; i < 20; ++i) full += "</GAIJIMAP>";
    std::string path = write("full.xml", full);
    // The map is emptied first, so count starts from 0 here. Twenty start tags leave one pending
    // entry, the first end tag commits it (2041), and the other nineteen end tags write nothing
    // past the array.
    ASSERT_EQ(0, g.parseGaijiMap(path.c_str(), nullptr, nullptr));
    ASSERT_EQ(2041, g.getGaijiMap()->count);
    EXPECT_EQ(0x9000u, g.getGaijiMap()->gaijiMap[2040].unicode);
}

TEST_F(GaijiFiles, MapErrors) {
    CGaiji g;
    allocate(g, 0xE9);
    // A missing file returns -1, yet the earlier entry is already gone.
    EXPECT_EQ(-1, g.parseGaijiMap(dir.file("missing.xml").c_str(), nullptr, nullptr));
    EXPECT_EQ(0, g.getGaijiMap()->count);  // emptied even so

    std::string endOnly = write("end.xml", "<GAIJIMAP unicode=\"#x4E00\"/>\n</GAIJIMAP>\n");
    try {
        // An end tag with no start tag before it in the file throws, unlike the leftover end tags
        // in the previous test.
        g.parseGaijiMap(endOnly.c_str(), nullptr, nullptr);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("<GAIJIMAP></GAIJIMAP> Miss Match!!(parseGaijiMap)", e.what());
    }

    // A tag cut off by the end of the file adds nothing.
    std::string cut = write("cut.xml", "<GAIJIMAP unicode=\"#x4E00\" ebcode=\"B1");
    // The cut-off tag is dropped and the parse still returns 0.
    EXPECT_EQ(0, g.parseGaijiMap(cut.c_str(), nullptr, nullptr));
    EXPECT_EQ(0, g.getGaijiMap()->count);
}

TEST_F(GaijiFiles, FontDefinition) {
    // Each FONTDATA takes the next code after the set's start, following nextCode, so three 8x16
    // glyphs from 0xA121 leave narrowNext at 0xA124. The size value matches in any case ("16X16").
    std::string path = write("font.xml",
                             "<GAIJISET>\n"
                             "<FONTSET size=\"8x16\" start=\"A121\">\n"
                             "<FONTDATA>\n## ..\n  ##\n</FONTDATA>\n"
                             "<FONTDATA>\nab</FONTDATA>\n"
                             "<FONTDATA>\ncd</FONTDATA>\n"
                             "</FONTSET>\n"
                             "<FONTSET size=\"16X16\" start=\"B121\">\n"
                             "<FONTDATA>xy</FONTDATA>\n"
                             "</FONTSET>\n"
                             "</GAIJISET>\n");
    CGaiji g;
    // The result ORs the mask of every size that occurs.
    EXPECT_EQ(GAIJI_MASK_8X16 | GAIJI_MASK_16X16, g.parseGaijiFont(path.c_str()));
    const GAIJI_CODE_STATE* s = g.getGaijiMap();
    EXPECT_EQ(0xA121, s->narrowStart);
    EXPECT_EQ(0xA124, s->narrowNext);
    EXPECT_EQ(0xB121, s->wideStart);
    EXPECT_EQ(0xB122, s->wideNext);
    ASSERT_NE(nullptr, g.fontBitmap(GAIJI_8X16, 0xA121));
    // The newline right after the start tag is dropped and rows are joined with no separator, so
    // "## .." and "  ##" become "## ..  ##".
    EXPECT_EQ("## ..  ##", *g.fontBitmap(GAIJI_8X16, 0xA121));  // rows joined, spaces kept
    EXPECT_EQ("cd", *g.fontBitmap(GAIJI_8X16, 0xA123));
    EXPECT_EQ("xy", *g.fontBitmap(GAIJI_16X16, 0xB121));
    EXPECT_EQ(3u, g.fontGlyphCount(GAIJI_8X16));
    // Allocation goes on after the glyphs.
    EXPECT_EQ(0xA124u, allocate(g, 0xE9));

    // A missing file returns an empty mask and leaves the loaded glyphs untouched.
    EXPECT_EQ(0, g.parseGaijiFont(dir.file("missing.xml").c_str()));
    EXPECT_EQ(3u, g.fontGlyphCount(GAIJI_8X16));  // nothing changed
}

TEST_F(GaijiFiles, FontSetLeftOpen) {
    // Without its end tag the set still moves the next code past its glyphs.
    std::string path = write("open.xml",
                             "<FONTSET size=\"8x16\" start=\"C121\"><FONTDATA>a</FONTDATA><FONTDATA>b</FONTDATA>\n"
                             "<FONTSET size=\"16x16\" start=\"D121\"><FONTDATA>c</FONTDATA>\n");
    CGaiji g;
    // The second FONTSET starts while the first is still open, and the first set's two glyphs
    // still move narrowNext to 0xC123.
    EXPECT_EQ(GAIJI_MASK_8X16 | GAIJI_MASK_16X16, g.parseGaijiFont(path.c_str()));
    EXPECT_EQ(0xC121, g.getGaijiMap()->narrowStart);
    EXPECT_EQ(0xC123, g.getGaijiMap()->narrowNext);
    EXPECT_EQ(0xD121, g.getGaijiMap()->wideStart);
    EXPECT_EQ(0xD122, g.getGaijiMap()->wideNext);
    EXPECT_EQ(0xC123u, allocate(g, 0xE9));
}

TEST_F(GaijiFiles, FontSizes) {
    const struct {
        const char* value;
        int size;
        int mask;
    } cases[] = {
        {"8x16", GAIJI_8X16, 0x02},   {"16x16", GAIJI_16X16, 0x01}, {"24x24", GAIJI_24X24, 0x04},
        {"12x24", GAIJI_12X24, 0x08}, {"32x30", GAIJI_32X30, 0x10}, {"16x30", GAIJI_16X30, 0x20},
        {"48x48", GAIJI_48X48, 0x40}, {"24x48", GAIJI_24X48, 0x80}, {"16x24", GAIJI_16X24, 0x100},
    };
    // Each size sets a single mask bit. sizeIsNarrow decides whether the narrow or the wide next
    // code moves past the one glyph.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string path = write(
            "f.xml", std::string("<FONTSET size=\"") + c.value + "\" start=\"C121\"><FONTDATA>z</FONTDATA></FONTSET>");
        CGaiji g;
        EXPECT_EQ(c.mask, g.parseGaijiFont(path.c_str()));
        ASSERT_NE(nullptr, g.fontBitmap(c.size, 0xC121));
        bool narrow = CGaiji::sizeIsNarrow(c.size);
        EXPECT_EQ(0xC122, narrow ? g.getGaijiMap()->narrowNext : g.getGaijiMap()->wideNext);
    }
}

TEST_F(GaijiFiles, FontErrors) {
    const struct {
        const char* what;
        std::string content;
        std::string message;
    } cases[] = {
        {"unknown size", "<FONTSET size=\"10x10\" start=\"A121\"></FONTSET>", "unknown gaiji size (parseGaijiFont)"},
        {"end tag alone", "<FONTSET size=\"8x16\" start=\"A121\"></FONTDATA></FONTSET>",
         "<FONTDATA></FONTDATA> Miss Match!!(parseGaijiFont)"},
        {"start outside the gaiji area", "<FONTSET size=\"8x16\" start=\"2121\"></FONTSET>",
         "invalid gaiji code:ebcode=2121 (parseGaijiFont)"},
        {"glyph without a start code", "<FONTSET size=\"8x16\"><FONTDATA>a</FONTDATA></FONTSET>",
         "invalid gaiji code:ebcode=0000 (parseGaijiFont)"},
        {"glyphs beyond the last code",
         "<FONTSET size=\"16x16\" start=\"FE7E\"><FONTDATA>a</FONTDATA><FONTDATA>b</FONTDATA></FONTSET>",
         "invalid gaiji code:ebcode=FF21 (parseGaijiFont)"},
        {"over-long glyph line",
         "<FONTSET size=\"8x16\" start=\"A121\">\n<FONTDATA>\n" + std::string(3000, '#') + "\n</FONTDATA></FONTSET>",
         "gaiji font line too long in PATH (Line=3) (parseGaijiFont)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write("bad.xml", c.content);
        std::string want = c.message;
        size_t at = want.find("PATH");
        // The PATH marker is replaced by the real file path, which appears in the message.
        if (at != std::string::npos) want.replace(at, 4, path);
        CGaiji g;
        try {
            g.parseGaijiFont(path.c_str());
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(want, e.what());
        }
    }
}

TEST_F(GaijiFiles, HexFontSizes) {
    const struct {
        const char* first;
        int result;
        int size;
    } cases[] = {
        {"16 16", 0, GAIJI_16X16},
        {"8 16", 0, GAIJI_8X16},
        {"12 16", 0, GAIJI_8X16},
        {"16 24", 0, GAIJI_12X24},
        {"20 24", 0, GAIJI_24X24},
        {"\xEF\xBB\xBF"
         "16 24",
         0, GAIJI_12X24},   // UTF-8 byte-order mark first
        {"32 32", -1, -1},  // 32x30 has no hex map
        {"16", 0, -1},      // no height
        {"", 0, -1},
    };
    // The first line gives width and height. A width of 8 or 12 at height 16 gives 8x16, and 16
    // wide at 24 high gives 12x24. A leading UTF-8 byte-order mark is skipped. 32x32 returns -1,
    // while a missing height or an empty line returns 0 and loads nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::string path = write("f.hex", std::string(c.first) + "\n0041:FF\n");
        CGaiji g;
        EXPECT_EQ(c.result, g.loadHexFont(path.c_str()));
        // The single glyph lands only in the chosen size, and every other size stays empty.
        for (int s = 0; s < GAIJI_FONT_SIZES; ++s) EXPECT_EQ(s == c.size ? 1u : 0u, g.hexGlyphCount(s)) << s;
    }
    CGaiji g;
    EXPECT_EQ(-1, g.loadHexFont(dir.file("missing.hex").c_str()));
}

TEST_F(GaijiFiles, HexFontGlyphs) {
    // Hex digits give the pixels row by row, high bit first, and an 8x16 glyph takes 32 digits.
    // "8001" sets bit 0 of row 0 and the last pixel of row 1, which shows as "#" in columns 0 and
    // 15 of the 128-character text.
    std::string path = write("f.hex",
                             "8 16\n"
                             "0041:8001" +
                                 std::string(28, '0') +
                                 "\n"                                       // row 0: pixel 0 set; row 1: pixel 15 set
                                 "0041:FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\n"  // a second definition is ignored
                                 "00E9:F\n"                                 // shorter than two digits: blank
                                 "4E00:" +
                                 std::string(40, 'F') + "\n");  // extra bits are ignored
    CGaiji g;
    EXPECT_EQ(0, g.loadHexFont(path.c_str()));
    const std::string* a = g.hexBitmap(GAIJI_8X16, 0x41);
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(128u, a->size());
    EXPECT_EQ("#       ", a->substr(0, 8));
    EXPECT_EQ("       #", a->substr(8, 8));
    EXPECT_EQ(std::string(112, ' '), a->substr(16));
    EXPECT_EQ(std::string(128, ' '), *g.hexBitmap(GAIJI_8X16, 0xE9));
    EXPECT_EQ(std::string(128, '#'), *g.hexBitmap(GAIJI_8X16, 0x4E00));

    // The line without a code stops reading, and the result 2 is the number of glyphs read before
    // it; 0x43 is never loaded.
    std::string stops = write("g.hex", "16 16\n0041:00\n0042:00\nno code here\n0043:00\n");
    CGaiji h;
    EXPECT_EQ(2, h.loadHexFont(stops.c_str()));
    EXPECT_EQ(2u, h.hexGlyphCount(GAIJI_16X16));
}

TEST_F(GaijiFiles, HexFontLines) {
    const struct {
        const char* what;
        std::string content;
        int result;
        size_t glyphs;
    } cases[] = {
        {"CR LF line ends", "16 16\r\n0041:00\r\n0042:00\r\n", 0, 2},
        {"no line end after the last glyph", "16 16\n0041:00\n0042:00", 0, 2},
        {"blanks before the code", "16 16\n  0041:00\n\t0042:00\n", 0, 2},
        {"an empty line ends the reading", "16 16\n0041:00\n\n0042:00\n", 1, 1},
        {"a colon past the line limit ends it", "16 16\n0041:00\n" + std::string(1100, ' ') + ":00\n", 1, 1},
        {"a code line without digits ends it", "16 16\nzz:00\n0041:00\n", 0, 0},
        {"a code of more than 32 bits is skipped", "16 16\n123456789:00\n0041:00\n", 0, 1},
        {"width 0", "0 16\n0041:00\n", -1, 0},
    };
    // The glyphs are counted in the 16x16 size that every header here selects. Reading that stops
    // early returns the glyphs read so far (1), while a clean read returns 0. An overlong code is
    // skipped without stopping.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CGaiji g;
        EXPECT_EQ(c.result, g.loadHexFont(write("f.hex", c.content).c_str()));
        EXPECT_EQ(c.glyphs, g.hexGlyphCount(GAIJI_16X16));
    }
}

// Two fonts of one size: the glyph of the font loaded first wins, and a
// font that ends early counts only the glyphs it added.
TEST_F(GaijiFiles, HexFontsOfOneSizeKeepTheFirstGlyph) {
    // one sets every pixel of 0x41 and 0x42. two clears 0x42 and 0x43 and then stops at "-".
    const std::string one = "8 16\n0041:" + std::string(32, 'F') + "\n0042:" + std::string(32, 'F') + "\n";
    const std::string two = "8 16\n0042:" + std::string(32, '0') + "\n0043:" + std::string(32, '0') + "\n-\n";
    CGaiji g;
    EXPECT_EQ(0, g.loadHexFont(write("one.hex", one).c_str()));
    // Only 0x43 was added, so the early stop returns 1, and 0x42 keeps its set pixels from the
    // first font.
    EXPECT_EQ(1, g.loadHexFont(write("two.hex", two).c_str()));
    EXPECT_EQ(3u, g.hexGlyphCount(GAIJI_8X16));
    EXPECT_EQ(std::string(128, '#'), *g.hexBitmap(GAIJI_8X16, 0x42));
    EXPECT_EQ(std::string(128, ' '), *g.hexBitmap(GAIJI_8X16, 0x43));
    EXPECT_EQ(nullptr, g.hexBitmap(GAIJI_8X16, 0x44));
    // No 16x16 font: the wide cell shows the narrow glyph centred; no font of
    // 24 dots height gives nothing there.
    std::string centred;
    // An 8-wide glyph in a 16-wide cell gets 4 blank columns on each side of every row.
    for (int row = 0; row < 16; ++row) centred += "    ########    ";
    ASSERT_NE(nullptr, g.hexBitmap(GAIJI_16X16, 0x41));
    EXPECT_EQ(centred, *g.hexBitmap(GAIJI_16X16, 0x41));
    EXPECT_EQ(nullptr, g.hexBitmap(GAIJI_24X24, 0x41));
    // The same glyph asked for twice is the same text.
    EXPECT_EQ(g.hexBitmap(GAIJI_8X16, 0x41), g.hexBitmap(GAIJI_8X16, 0x41));
}

// An opened font reads its glyphs when one is first asked for; a file that
// is gone or has another size by then gives no glyphs.
TEST_F(GaijiFiles, OpenedHexFontReadsItsGlyphsOnFirstUse) {
    const std::string glyph = "0041:" + std::string(32, 'F') + "\n";
    const struct {
        const char* what;
        const char* later;  // the file when the glyphs are read; null: removed
        size_t glyphs;
    } cases[] = {
        {"unchanged", "8 16\n", 1},
        {"removed", nullptr, 0},
        {"another size", "16 16\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write("f.hex", "8 16\n" + glyph);
        // open reads only the header here, so hexIndex is already known; the glyph lines are read
        // once CGaiji first asks for a glyph.
        auto font = CHexFontFile::open(path.c_str());
        EXPECT_EQ(CGaiji::hexIndex(GAIJI_8X16), font->hexIndex());
        // The file is rewritten or removed after open and before any glyph is read.
        if (c.later)
            write("f.hex", c.later + glyph);
        else
            std::remove(path.c_str());
        CGaiji g;
        // Sharing succeeds even when the file later yields no glyphs.
        EXPECT_EQ(0, g.shareHexFont(font));
        EXPECT_EQ(c.glyphs, g.hexGlyphCount(GAIJI_8X16));
        EXPECT_EQ(c.glyphs != 0, g.hexBitmap(GAIJI_8X16, 0x41) != nullptr);
    }
    CGaiji g;
    // A missing file, or a size with no hex map such as 32x32, makes sharing fail with -1.
    EXPECT_EQ(-1, g.shareHexFont(CHexFontFile::open(dir.file("missing.hex").c_str())));
    EXPECT_EQ(-1, g.shareHexFont(CHexFontFile::open(write("f.hex", "32 32\n").c_str())));
}

}  // namespace
