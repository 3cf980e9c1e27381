// Gaiji font areas and the viewer gaiji map written at the end of a build.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "builder/gaiji/CGaiji.h"
#include "builder/gaiji/CGaijiFontWriter.h"
#include "foundation/book/CBlockStream.h"
#include "tests/common/TestDir.h"

using lftest::TestDir;

namespace {

// A font definition file: one FONTSET of the given size from start, with
// one glyph per entry of rows (each glyph's text given whole).
std::string fontDef(const char* size, const char* start, const std::vector<std::string>& glyphs, int width) {
    std::string d = std::string("<FONTSET size=\"") + size + "\" start=\"" + start + "\">\n";
    for (const auto& g : glyphs) {
        d += "<FONTDATA>\n";
        for (size_t i = 0; i < g.size(); i += static_cast<size_t>(width))
            d += g.substr(i, static_cast<size_t>(width)) + "\n";
        d += "</FONTDATA>\n";
    }
    return d + "</FONTSET>\n";
}

std::string bytesAt(CBlockStream& s, uint32_t page, size_t offset, size_t n) {
    return std::string(reinterpret_cast<const char*>(s.page(page)) + offset, n);
}

}  // namespace

TEST(GaijiFontArea, EmptyRangeGivesHeaderOnly) {
    CGaiji gaiji;
    CBlockStream s(10, 0);
    EXPECT_EQ(CGaijiFontWriter::makeGaiji(gaiji, 16, 16, &s), 0);
    // 1, seven zeros, width 16, height 16, first code B121, count 0.
    const std::string head("\x01\x00\x00\x00\x00\x00\x00\x00\x10\x10\xB1\x21\x00\x00", 14);
    EXPECT_EQ(bytesAt(s, 0, 0, 14), head);
}

TEST(GaijiFontArea, GlyphsNeverCrossAHalfBlock) {
    TestDir dir;
    // Four 48x48 glyphs, all pixels set: 288 bytes of 0xFF each.
    const std::string full(48 * 48, '#');
    lftest::writeFile(dir.file("f.xml"), fontDef("48X48", "B121", {full, full, full, full}, 48));
    CGaiji gaiji;
    ASSERT_EQ(gaiji.parseGaijiFont(dir.file("f.xml").c_str()), 0x40);
    CBlockStream s(5, 0);
    ASSERT_EQ(CGaijiFontWriter::makeGaiji(gaiji, 48, 48, &s), 4);
    EXPECT_EQ(bytesAt(s, 0, 8, 6), std::string("\x30\x30\xB1\x21\x00\x04", 6));
    EXPECT_EQ(bytesAt(s, 1, 0, 864), std::string(864, '\xFF'));     // three glyphs
    EXPECT_EQ(bytesAt(s, 1, 864, 160), std::string(160, '\0'));     // rest of the half
    EXPECT_EQ(bytesAt(s, 1, 1024, 288), std::string(288, '\xFF'));  // the fourth
}

TEST(GaijiFontArea, BitmapsComeFromTheDefinitionThenTheHexFont) {
    TestDir dir;
    // U+4E00 and U+4E01 get wide codes B121, B122; only U+4E00 has a hex glyph.
    lftest::writeFile(dir.file("16x16.hex"), std::string("16 16\n4E00:") + std::string(62, '0') + "FF\n");
    CGaiji gaiji;
    ASSERT_EQ(gaiji.loadHexFont(dir.file("16x16.hex").c_str()), 0);
    uint32_t code = 0;
    gaiji.allocateCode(0x4E00, &code);
    ASSERT_EQ(code, 0xB121u);
    gaiji.allocateCode(0x4E01, &code);
    CBlockStream s(2, 0);
    ASSERT_EQ(CGaijiFontWriter::makeGaiji(gaiji, 16, 16, &s), 2);
    EXPECT_EQ(bytesAt(s, 1, 0, 32), std::string(31, '\0') + "\xFF");
    EXPECT_EQ(bytesAt(s, 1, 32, 32), std::string(32, '\0'));
}

// A glyph as a text bitmap from rows of dots ("#" set).
std::string rows(const std::vector<std::string>& r) {
    std::string t;
    for (const auto& row : r) t += row;
    return t;
}

TEST(GaijiFontArea, HexGlyphOfTheOtherWidthFillsTheCell) {
    TestDir dir;
    // U+2014 and U+00B6 only narrow, U+4F60 and U+0100 only wide, U+2500 both,
    // U+3042 in the 12x24 font only.
    const std::string dash = std::string(14, '0') + "FF" + std::string(16, '0');  // row 7 full
    const std::string ni = std::string(28, '0') + "8001" + std::string(32, '0');  // row 7: first and last dot
    lftest::writeFile(dir.file("8x16.hex"), "8 16\n2014:" + dash + "\n00B6:" + dash + "\n2500:" + dash + "\n");
    lftest::writeFile(dir.file("16x16.hex"), "16 16\n4F60:" + ni + "\n0100:" + ni + "\n2500:" + ni + "\n");
    lftest::writeFile(dir.file("12x24.hex"), "12 24\n3042:000FFF" + std::string(66, '0') + "\n");
    CGaiji gaiji;
    for (const char* f : {"8x16.hex", "16x16.hex", "12x24.hex"}) ASSERT_EQ(gaiji.loadHexFont(dir.file(f).c_str()), 0);
    const std::string blank16(16, ' '), blank8(8, ' '), blank24(24, ' '), blank12(12, ' ');
    auto glyph16 = [&](const std::string& row7) {
        std::vector<std::string> r(16, std::string(row7.size(), ' '));
        r[7] = row7;
        return rows(r);
    };
    std::vector<std::string> r24(24, blank24);
    r24[1] = "      ############      ";
    const struct {
        int size;
        uint32_t cp;
        const char* what;
        std::string expected;  // "" for none
    } cases[] = {
        {GAIJI_16X16, 0x2014, "narrow glyph centred", glyph16("    ########    ")},
        {GAIJI_8X16, 0x00B6, "own narrow glyph", glyph16("########")},
        {GAIJI_8X16, 0x4F60, "wide glyph narrowed: each pair of dots one", glyph16("#      #")},
        {GAIJI_16X16, 0x0100, "own wide glyph", glyph16("#              #")},
        {GAIJI_16X16, 0x2500, "own glyph before the other width's", glyph16("#              #")},
        {GAIJI_8X16, 0x2500, "own glyph before the other width's", glyph16("########")},
        {GAIJI_24X24, 0x3042, "12x24 centred in 24x24", rows(r24)},
        {GAIJI_16X16, 0x3042, "another height's glyph is not taken", ""},
        {GAIJI_16X16, 0xF179, "no glyph in either width", ""},
        {GAIJI_16X30, 0x2014, "a size without hex fonts", ""},
    };
    for (const auto& c : cases) {
        const std::string* got = gaiji.hexBitmap(c.size, c.cp);
        if (c.expected.empty())
            EXPECT_EQ(got, nullptr) << c.what;
        else if (got == nullptr)
            ADD_FAILURE() << c.what << ": none";
        else
            EXPECT_EQ(*got, c.expected) << c.what;
    }
    // In the font area: the wide code of U+2014 holds the centred glyph.
    uint32_t code = 0;
    gaiji.allocateCode(0x2014, &code);
    ASSERT_EQ(code, 0xB121u);
    CBlockStream s(2, 0);
    ASSERT_EQ(CGaijiFontWriter::makeGaiji(gaiji, 16, 16, &s), 1);
    EXPECT_EQ(bytesAt(s, 1, 0, 32), std::string(14, '\0') + "\x0F\xF0" + std::string(16, '\0'));
}

TEST(GaijiFontArea, GaijiWithoutAGlyphAreNamedOnce) {
    TestDir dir;
    lftest::writeFile(dir.file("8x16.hex"),
                      "8 16\n00E9:" + std::string(30, '0') + "FF\n2014:" + std::string(30, '0') + "FF\n");
    // U+4E01 has the code B121 of the book's gaiji map and a glyph of the
    // book's 24x24 font there; the map's named entry B170 has neither.
    lftest::writeFile(dir.file("f.xml"), fontDef("24X24", "B121", {std::string(24 * 24, '#')}, 24));
    lftest::writeFile(dir.file("map.xml"),
                      "<GAIJIMAP unicode=\"4E01\" ebcode=\"B121\"/>\n"
                      "<GAIJIMAP name=\"x\" ebcode=\"B170\"/>\n");
    CGaiji gaiji;
    ASSERT_EQ(gaiji.parseGaijiMap(dir.file("map.xml").c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(gaiji.loadHexFont(dir.file("8x16.hex").c_str()), 0);
    ASSERT_EQ(gaiji.parseGaijiFont(dir.file("f.xml").c_str()), GAIJI_MASK_24X24);
    uint32_t code = 0;
    for (uint32_t cp : {0xF179u, 0xE9u, 0x2014u, 0x1F4BBu}) gaiji.allocateCode(cp, &code);
    ASSERT_EQ(code, 0xB124u);  // F179 B122, E9 A121, 2014 B123, 1F4BB B124
    const struct {
        int mask;
        const char* expected;
    } cases[] = {
        {GAIJI_MASK_8X16 | GAIJI_MASK_16X16 | GAIJI_MASK_24X24,
         "Gaiji without a glyph(3): U+F179 (B122) U+1F4BB (B124) B170\r\n"},
        // Without the 16-dot fonts U+00E9 and U+2014 have none (their hex
        // glyphs are 16 dots high).
        {GAIJI_MASK_24X24,
         "Gaiji without a glyph(5): U+00E9 (A121) U+F179 (B122) U+2014 (B123) U+1F4BB (B124) B170\r\n"},
        // Without the 24-dot font U+4E01 has none.
        {GAIJI_MASK_8X16 | GAIJI_MASK_16X16,
         "Gaiji without a glyph(4): U+4E01 (B121) U+F179 (B122) U+1F4BB (B124) B170\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(CGaijiFontWriter::withoutGlyphMessage(gaiji, c.mask), c.expected);

    CGaiji drawn;
    ASSERT_EQ(drawn.loadHexFont(dir.file("8x16.hex").c_str()), 0);
    drawn.allocateCode(0xE9, &code);
    EXPECT_EQ(CGaijiFontWriter::withoutGlyphMessage(drawn, GAIJI_MASK_8X16), "");
}

TEST(GaijiFontArea, Errors) {
    TestDir dir;
    lftest::writeFile(dir.file("f.xml"), fontDef("8X16", "A121", {std::string(127, '#')}, 127));
    CGaiji gaiji;
    ASSERT_EQ(gaiji.parseGaijiFont(dir.file("f.xml").c_str()), 0x02);
    struct Case {
        int width, height;
        const char* message;
    } cases[] = {
        {8, 16, "invalid font data:ebcode=A121 (makeGaiji)"},
        {10, 10, "invalid gaiji size:x=10 y=10 (makeGaiji)"},
    };
    for (const auto& c : cases) {
        CBlockStream s(2, 0);
        try {
            CGaijiFontWriter::makeGaiji(gaiji, c.width, c.height, &s);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(GaijiViewerMap, TextMapAndPropertyList) {
    TestDir dir;
    lftest::writeFile(dir.file("map.xml"), std::string("<GAIJIMAP unicode=\"20B9F\" ebcode=\"B121\" alt=\"shi\"/>\n"
                                                       "<GAIJIMAP unicode=\"E001\" ebcode=\"B122\"/>\n"
                                                       "<GAIJIMAP ebcode=\"A121\" alt=\"n\"/>\n"
                                                       "<GAIJIMAP unicode=\"00E9\"/>\n"));
    CGaiji gaiji;
    ASSERT_EQ(gaiji.parseGaijiMap(dir.file("map.xml").c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(CGaijiFontWriter::saveGlossviewGaijiMap(gaiji, dir.file("BOOK.map").c_str()), 0);
    auto text = lftest::readFile(dir.file("BOOK.map"));
    // In code order, private-use characters too; no entry without a code.
    EXPECT_EQ(std::string(text.begin(), text.end()), "hA121\t-\tn\nzB121\tu20b9f\tshi\nzB122\tue001\t\n");
    auto plist = lftest::readFile(dir.file("BOOK.plist"));
    const std::string p(plist.begin(), plist.end());
    EXPECT_EQ(
        p.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\"",
                0),
        0u);
    EXPECT_NE(p.find("<plist version=\"1.0\">\n<dict>\n<key>hA121</key><string></string>\n"
                     "<key>zB121</key><string>\xF0\xA0\xAE\x9F</string>\n"
                     "<key>zB122</key><string>\xEE\x80\x81</string>\n</dict>\n</plist>\n"),
              std::string::npos)
        << p;
    // A map file that cannot be created is a result, not an error.
    EXPECT_EQ(CGaijiFontWriter::saveGlossviewGaijiMap(gaiji, dir.file("no/such/dir.map").c_str()), -1);
}
