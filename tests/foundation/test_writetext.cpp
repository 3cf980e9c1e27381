// Book text writing: writeText (Shift_JIS with references to book codes),
// writeCode and writeHexCodes, the entity table.
#include "foundation/book/CBlockStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/book/escapecodes.h"
#include "tests/common/TestDir.h"

namespace {

using Codes = std::vector<uint16_t>;

// The codes written so far into the first block of a memory stream.
Codes written(CBlockStream& s) {
    // Reads the bytes written so far back as big-endian 16-bit codes. currentOffset() is taken as
    // the byte count of page 0, so every case must fit in the first 2048-byte block.
    const int n = s.currentOffset();
    // An odd count would mean a single byte was written. This check catches it; the loop below
    // then drops that trailing byte.
    EXPECT_EQ(n % 2, 0) << "a lone byte in book text";
    const unsigned char* p = s.page(0);
    Codes out;
    // The high byte comes first, so the bytes 0x1F 0x04 read back as the code 0x1F04. The bound i
    // + 1 < n stops a lone last byte from being read past the count.
    for (int i = 0; i + 1 < n; i += 2) out.push_back(static_cast<uint16_t>(p[i] << 8 | p[i + 1]));
    return out;
}

// Runs writeText over an exactly sized heap copy of the input, so that a read
// past its end is caught by the address sanitizer.
int writeTextExact(CBlockStream& s, const std::string& text, int length, int brackets, int lineFeeds) {
    // The vector holds no terminating NUL, unlike std::string's buffer. Any read at or past length
    // therefore lands outside the allocation, even when length is the full text size.
    std::vector<char> copy(text.begin(), text.end());
    return s.writeText(copy.data(), length, brackets, lineFeeds);
}

// result is what writeText returns and column is the stream's column afterwards. The two differ:
// in the "ab" case without brackets, result is 4 but column is 2.
struct TextCase {
    const char* name;
    std::string text;
    int length;  // -1: all of text
    int brackets;
    int lineFeeds;
    int startColumn;
    Codes codes;
    int result;
    int column;
};

// Full-width JIS codes used below: a 2361 b 2362 A 2341 < 2163 & 2175 ; 2128
// # 2174 x 2378 space 2121; hiragana a 2422, i 2424; katakana a 2522; geta 222E.
const TextCase kTextCases[] = {
    {"brackets around a half-width run", "ab", -1, 1, 0, 0, {0x1F04, 0x2361, 0x2362, 0x1F05}, 2, 2},
    {"without brackets a narrow character counts 2", "ab", -1, 0, 0, 0, {0x2361, 0x2362}, 4, 2},
    {"a two-byte character closes the run",
     "a\x82\xa0"
     "b",
     -1,
     1,
     0,
     0,
     {0x1F04, 0x2361, 0x1F05, 0x2422, 0x1F04, 0x2362, 0x1F05},
     4,
     4},
    {"half-width katakana is narrow", "\xb1", -1, 1, 0, 0, {0x1F04, 0x2522, 0x1F05}, 1, 1},
    {"entity lt", "&lt;", -1, 1, 0, 0, {0x1F04, 0x2163, 0x1F05}, 1, 1},
    {"entity inside a run", "a&amp;b", -1, 1, 0, 0, {0x1F04, 0x2361, 0x2175, 0x2362, 0x1F05}, 3, 3},
    {"nbsp is a full-width space", "&nbsp;", -1, 1, 0, 0, {0x1F04, 0x2121, 0x1F05}, 1, 1},
    {"no semicolon: the ampersand is text", "&amp", -1, 0, 0, 0, {0x2175, 0x2361, 0x236D, 0x2370}, 8, 4},
    {"name of 16 bytes is not searched",
     "&abcdefghijklmnop;",
     -1,
     0,
     0,
     0,
     {0x2175, 0x2361, 0x2362, 0x2363, 0x2364, 0x2365, 0x2366, 0x2367, 0x2368, 0x2369, 0x236A, 0x236B, 0x236C, 0x236D,
      0x236E, 0x236F, 0x2370, 0x2128},
     36,
     18},
    {"unknown name is text", "&foo;", -1, 0, 0, 0, {0x2175, 0x2366, 0x236F, 0x236F, 0x2128}, 10, 5},
    {"entity above 127 without gaiji is text",
     "&mdash;",
     -1,
     0,
     0,
     0,
     {0x2175, 0x236D, 0x2364, 0x2361, 0x2373, 0x2368, 0x2128},
     14,
     7},
    {"semicolon beyond the length is not seen", "&lt;", 3, 0, 0, 0, {0x2175, 0x236C, 0x2374}, 6, 3},
    {"scan ends at the end of the text", "&l", -1, 0, 0, 0, {0x2175, 0x236C}, 4, 2},
    {"empty reference is text", "&;", -1, 0, 0, 0, {0x2175, 0x2128}, 4, 2},
    {"hex reference without digits is text", "&#x;", -1, 0, 0, 0, {0x2175, 0x2174, 0x2378, 0x2128}, 8, 4},
    {"hex reference is a book code", "&#x2422;", -1, 0, 0, 0, {0x2422}, 2, 2},
    {"decimal reference is a Shift_JIS value", "&#33440;", -1, 0, 0, 0, {0x2422}, 2, 2},
    {"decimal ASCII reference is full-width", "&#65;", -1, 0, 0, 0, {0x2341}, 2, 2},
    {"decimal kana reference is full-width", "&#177;", -1, 0, 0, 0, {0x2522}, 2, 2},
    {"decimal Latin-1 reference without gaiji is geta", "&#233;", -1, 0, 0, 0, {0x222E}, 2, 2},
    // A hexadecimal value below 0x80 is no book code: the ASCII character.
    {"hex apostrophe reference", "I&#x27;m", -1, 1, 0, 0, {0x1F04, 0x2349, 0x2147, 0x236D, 0x1F05}, 3, 3},
    {"hex letter reference", "&#x41;", -1, 0, 0, 0, {0x2341}, 2, 2},
    {"hex and decimal tilde references", "&#x7e;&#126;", -1, 1, 0, 0, {0x1F04, 0x2131, 0x2131, 0x1F05}, 2, 2},
    {"ASCII references are narrow as the characters are",
     "&#65;&#x42;",
     -1,
     1,
     0,
     0,
     {0x1F04, 0x2341, 0x2342, 0x1F05},
     2,
     2},
    // Readers show 0x2131 as "~" in narrow text, 0x2141 as a wave dash.
    {"tilde is 0x2131, backquote 0x212E", "~`", -1, 1, 0, 0, {0x1F04, 0x2131, 0x212E, 0x1F05}, 2, 2},
    {"a wide tilde is the wave dash", "~&#126;", -1, 0, 0, 0, {0x2141, 0x2141}, 4, 3},
    // Characters that show nothing, with no gaiji entry.
    {"invisible references write nothing",
     "a&#x200b;&#8203;&#xFE0E;&shy;&zwj;b",
     -1,
     1,
     0,
     0,
     {0x1F04, 0x2361, 0x2362, 0x1F05},
     2,
     2},
    {"tab at column 6 fills two to the stop at 8", "\t", -1, 0, 1, 6, {0x2121, 0x2121}, 2, 8},
    {"tab at column 7 fills one", "\t", -1, 0, 1, 7, {0x2121}, 1, 8},
    {"tab at column 8 fills eight", "\t", -1, 0, 1, 8, {0x2121, 0x2121, 0x2121, 0x2121, 0x2121, 0x2121, 0x2121, 0x2121}, 8, 16},
    {"a full-width character takes two columns", "\x82\xa0\t", -1, 1, 1, 0, {0x2422, 0x1F04, 0x2121, 0x2121, 0x2121, 0x2121, 0x2121, 0x2121, 0x1F05}, 8, 8},
    {"a reference takes the columns it shows", "&amp;\t", -1, 1, 1, 0, {0x1F04, 0x2175, 0x2121, 0x2121, 0x2121, 0x2121, 0x2121, 0x2121, 0x2121, 0x1F05}, 8, 8},
    {"LF is a new line, CR is dropped", "a\r\nb", -1, 0, 1, 3, {0x2361, 0x1F0A, 0x2362}, 4, 1},
    {"user-defined area is geta", "\xf0\x40\xfc\xfc", -1, 0, 0, 0, {0x222E, 0x222E}, 4, 4},
    // Book text never holds a lone byte: a control character shows nothing
    // and is dropped, any other byte with no two-byte form is geta.
    {"control byte is dropped", "\x01", -1, 1, 0, 0, {}, 0, 0},
    {"LF without conversion is dropped", "\n", -1, 0, 0, 0, {}, 0, 0},
    {"TAB without conversion is dropped", "\t", -1, 0, 0, 0, {}, 0, 0},
    {"form feed without conversion is dropped", "a\fb", -1, 0, 0, 0, {0x2361, 0x2362}, 4, 2},
    {"form feed is a new line", "a\fb", -1, 1, 1, 0, {0x1F04, 0x2361, 0x1F0A, 0x2362, 0x1F05}, 2, 1},
    {"DEL and escape are dropped",
     "a\x7f\x1b"
     "b",
     -1,
     0,
     1,
     0,
     {0x2361, 0x2362},
     4,
     2},
    {"bytes with no JIS form are geta", "\x80\xa0\xfd\xff", -1, 0, 0, 0, {0x222E, 0x222E, 0x222E, 0x222E}, 8, 0},
    {"zero byte is dropped", std::string("a\0b", 3), -1, 0, 0, 0, {0x2361, 0x2362}, 4, 2},
    {"lead byte at the end is geta", "a\x82", -1, 0, 0, 0, {0x2361, 0x222E}, 4, 3},
    {"lead byte cut by the length is geta", "\x82\xa0", 1, 0, 0, 0, {0x222E}, 2, 2},
    {"lead byte before a control keeps the control", "\x82\n", -1, 0, 1, 0, {0x222E, 0x1F0A}, 2, 0},
    {"lead byte before 0x7F", "\x82\x7f", -1, 0, 0, 0, {0x222E}, 2, 2},
    {"lead byte before a digit keeps the digit",
     "\x82"
     "0",
     -1,
     1,
     0,
     0,
     {0x222E, 0x1F04, 0x2330, 0x1F05},
     3,
     3},
    {"empty text", "", -1, 1, 1, 0, {}, 0, 0},
};

// Each case gets a fresh one-block stream, so written() sees only that case's codes.
TEST(WriteText, Cases) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.name);
        CBlockStream s(1, 0);
        // The start column matters for tabs. A tab starting at column 6 fills two spaces to the
        // stop at 8, while one starting at column 8 fills eight spaces to 16.
        s.setColumn(c.startColumn);
        // A length of -1 means the whole text. A shorter length cuts the input: "&lt;" with length
        // 3 never shows writeText the ';'.
        const int length = c.length < 0 ? static_cast<int>(c.text.size()) : c.length;
        EXPECT_EQ(writeTextExact(s, c.text, length, c.brackets, c.lineFeeds), c.result);
        EXPECT_EQ(written(s), c.codes);
        EXPECT_EQ(s.column(), c.column);
    }
}

// Neither call opens or closes a run, even with brackets asked for. Nothing at all is written and
// the offset stays 0.
TEST(WriteText, NullOrNegativeLengthWritesNothing) {
    CBlockStream s(1, 0);
    EXPECT_EQ(s.writeText(nullptr, 10, 1, 1), 0);
    EXPECT_EQ(s.writeText("ab", -1, 1, 1), 0);
    EXPECT_EQ(s.currentOffset(), 0);
}

// The 2047 padding bytes leave one byte free in the first 2048-byte block. The two-byte code is
// not split: the free byte stays zero and the code 0x24 0x22 (hiragana a) starts block 2.
TEST(WriteText, CharacterStartsTheNextBlockWhenOneByteIsLeft) {
    CBlockStream s(1, 0);
    std::vector<unsigned char> pad(2047, 0xFF);
    s.writeBytes(pad.data(), pad.size());
    s.writeText("\x82\xa0", 2, 0, 0);
    EXPECT_EQ(s.page(0)[2047], 0x00);
    ASSERT_EQ(s.blockCount(), 2u);
    EXPECT_EQ(s.page(1)[0], 0x24);
    EXPECT_EQ(s.page(1)[1], 0x22);
}

// Gaiji entries that references resolve through.
class WriteTextGaiji : public ::testing::Test {
protected:
    // In the cases below, codes from narrowStart (0xA121) go inside a narrow run and codes from
    // wideStart (0xB121) go outside one. The "hex code in the narrow range opens a run" case shows
    // this holds for a raw hex reference too.
    void SetUp() override {
        m_state.narrowStart = 0xA121;
        m_state.narrowNext = 0xA122;
        m_state.wideStart = 0xB121;
        m_state.wideNext = 0xB125;
        m_state.gaijiMap = m_items;
        // count must match the six entries of m_items, because it bounds how far the table is
        // read.
        m_state.count = 6;
    }
    // The entries are reached in different ways. "foo" is found by name and by the Unicode value
    // 0xE9 (via &eacute; and &#233;). The nameless entry is found only through 0x4E00 (&#x4E00;
    // and &#19968;). "lt" shows the entity table is searched first, so its gaiji code never
    // appears.
    GAIJI_ITEM m_items[6] = {
        {"foo", 0, 0xE9, 0xA121, nullptr},
        {nullptr, 0, 0x4E00, 0xB121, nullptr},
        {"abcdefghijklmno", 0, 0x4E01, 0xB122, nullptr},   // 15 bytes: found
        {"abcdefghijklmnop", 0, 0x4E02, 0xB123, nullptr},  // 16 bytes: never reached
        {"nocode", 0, 0x2422, 0, nullptr},                 // no code was given
        {"lt", 0, 0x4E03, 0xB124, nullptr},                // the entity table comes first
    };
    // The state is value-initialised, so every field that SetUp does not set is zero.
    GAIJI_CODE_STATE m_state{};
};

// These cases give no length or start column: the whole text is written with lineFeeds 0.
struct GaijiCase {
    const char* name;
    std::string text;
    int brackets;
    Codes codes;
    int result;
};

const GaijiCase kGaijiCases[] = {
    {"entity through its Unicode value, narrow", "&eacute;", 1, {0x1F04, 0xA121, 0x1F05}, 1},
    {"same without brackets", "&eacute;", 0, {0xA121}, 2},
    {"name of a gaiji entry", "&foo;", 1, {0x1F04, 0xA121, 0x1F05}, 1},
    {"wide gaiji closes the run", "a&#x4E00;b", 1, {0x1F04, 0x2361, 0x1F05, 0xB121, 0x1F04, 0x2362, 0x1F05}, 4},
    {"decimal Latin-1 reference", "&#233;", 1, {0x1F04, 0xA121, 0x1F05}, 1},
    {"decimal reference to a wide gaiji", "&#19968;", 1, {0xB121}, 2},
    {"gaiji name of 15 bytes", "&abcdefghijklmno;", 1, {0xB122}, 2},
    {"entry without a code leaves the hex value", "&#x2422;", 1, {0x2422}, 2},
    {"entry without a code: name is text",
     "&nocode;",
     1,
     {0x1F04, 0x2175, 0x236E, 0x236F, 0x2363, 0x236F, 0x2364, 0x2365, 0x2128, 0x1F05},
     8},
    {"entity table before gaiji names", "&lt;", 1, {0x1F04, 0x2163, 0x1F05}, 1},
    {"hex code in the narrow range opens a run", "&#xA121;", 1, {0x1F04, 0xA121, 0x1F05}, 1},
};

// The map is attached before any text is written, and each case starts on a fresh stream.
TEST_F(WriteTextGaiji, Cases) {
    for (const GaijiCase& c : kGaijiCases) {
        SCOPED_TRACE(c.name);
        CBlockStream s(1, 0);
        s.setGaijiMap(&m_state);
        EXPECT_EQ(writeTextExact(s, c.text, static_cast<int>(c.text.size()), c.brackets, 0), c.result);
        EXPECT_EQ(written(s), c.codes);
    }
}

// A 16-byte name is not looked up in the entity table or in the gaiji names. Its 18 source bytes
// each become one full-width code, and with no brackets each counts 2, giving 36.
TEST_F(WriteTextGaiji, SixteenByteNameIsText) {
    CBlockStream s(1, 0);
    s.setGaijiMap(&m_state);
    const std::string text = "&abcdefghijklmnop;";
    EXPECT_EQ(writeTextExact(s, text, static_cast<int>(text.size()), 0, 0), 36);
    Codes codes = written(s);
    ASSERT_EQ(codes.size(), 18u);
    EXPECT_EQ(codes.front(), 0x2175);
    EXPECT_EQ(codes.back(), 0x2128);
}

// A null gaijiMap counts as no table even though count is still 6. &eacute; is written as its 8
// characters, and 8 × 2 = 16.
TEST_F(WriteTextGaiji, EmptyTableIsNoTable) {
    m_state.gaijiMap = nullptr;
    CBlockStream s(1, 0);
    s.setGaijiMap(&m_state);
    EXPECT_EQ(s.writeText("&eacute;", 8, 0, 0), 16);  // written as text
}

// A text through a file-mode stream gives exactly these bytes in the file.
TEST(WriteText, FileModeBytes) {
    lftest::TestDir dir;
    const std::string path = dir.file("HONMON");
    // hiragana a, "a", TAB, "b", "&amp;", CR LF, hiragana i, a hex reference
    const std::string text =
        "\x82\xa0"
        "a\tb&amp;\r\n\x82\xa2&#x2422;";
    int result = 0;
    int column = 0;
    {
        // "w+b" opens the file for reading and writing in binary, so the block bytes reach the
        // file unchanged.
        FILE* f = std::fopen(path.c_str(), "w+b");
        ASSERT_NE(f, nullptr);
        // This stream writes to the attached file instead of memory, so the bytes are checked in
        // the file itself.
        CBlockStream s(1, 1);
        s.attachFile(f);
        s.writeCode(EB_BEGIN_TEXT);
        result = s.writeText(text.data(), static_cast<int>(text.size()), 1, 1);
        column = s.column();
        s.writeCode(EB_END_TEXT);
        // The flush writes the partly filled block as a whole 2048-byte block, which is why the
        // file size below is exactly 2048.
        s.flushBlock();
        std::fclose(f);
    }
    // The result adds 2 for each wide character and 1 for each character inside the narrow run: 2
    // (hiragana a) + 1 (a) + 5 (tab spaces) + 1 (b) + 1 (&amp;) + 2 (hiragana i) + 2 (&#x2422;) =
    // 14. The LF adds nothing.
    EXPECT_EQ(result, 14);
    // The LF resets the column to 0, and the two wide characters after it add 2 each, giving 4.
    EXPECT_EQ(column, 4);
    // The narrow run stays open across the LF. It closes only when the next character is wide, so
    // 0x1F05 follows 0x1F0A.
    const std::vector<unsigned char> expect = {
        0x1F, 0x02,                          // start of text
        0x24, 0x22,                          // hiragana a (column 2)
        0x1F, 0x04, 0x23, 0x61,              // narrow run, "a" (column 3)
        0x21, 0x21, 0x21, 0x21, 0x21, 0x21,  // TAB at column 3: five spaces to column 8
        0x21, 0x21, 0x21, 0x21,
        0x23, 0x62,                          // "b"
        0x21, 0x75,                          // "&amp;"
        0x1F, 0x0A,                          // LF (CR dropped)
        0x1F, 0x05, 0x24, 0x24,              // run closed, hiragana i
        0x24, 0x22,                          // &#x2422; as it stands
        0x1F, 0x03,                          // end of text
    };
    std::vector<unsigned char> bytes = lftest::readFile(path);
    ASSERT_EQ(bytes.size(), 2048u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + expect.size()), expect);
    // Everything after the expected bytes must be zero, so the flush pads with zeros and nothing
    // else.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + expect.size(), bytes.end()),
              std::vector<unsigned char>(2048 - expect.size(), 0));
}

// Only the newline code resets the column. Other codes such as the keyword start leave it as it
// was.
TEST(WriteCode, NewLineResetsTheColumn) {
    CBlockStream s(1, 0);
    s.setColumn(5);
    s.writeCode(EB_BEGIN_KEYWORD);
    EXPECT_EQ(s.column(), 5);
    s.writeCode(EB_NEWLINE);
    EXPECT_EQ(s.column(), 0);
    EXPECT_EQ(written(s), (Codes{0x1F41, 0x1F0A}));
}

struct HexCase {
    const char* name;
    std::string text;
    int length;  // -1: all of text
    Codes codes;
};

// Hex digits are read in pairs into bytes, and each pair of bytes makes one code. A lone digit
// becomes a whole byte: "1F0A1" gives 0x0100. A missing low byte is zero: "1F0" gives 0x1F00. A
// character that is neither a hex digit nor white space ends the scan.
const HexCase kHexCases[] = {
    {"one code", "1F02", -1, {0x1F02}},
    {"white space between codes", "1f0a 1F04\n\t1F05", -1, {0x1F0A, 0x1F04, 0x1F05}},
    {"white space inside a code", "1F 02", -1, {0x1F02}},
    {"lone last pair is the high byte", "1F0A1F", -1, {0x1F0A, 0x1F00}},
    {"odd last digit", "1F0A1", -1, {0x1F0A, 0x0100}},
    {"three digits", "1F0", -1, {0x1F00}},
    {"length cuts the code", "1F02", 2, {0x1F00}},
    {"length cuts inside a byte", "1F02", 3, {0x1F00}},
    {"foreign character ends the scan", "1F0Z0A", -1, {0x1F00}},
    {"only white space", "  \n", -1, {}},
};

// writeHexCodes returns 1 in every case here, including text of only white space that writes
// nothing.
TEST(WriteHexCodes, Cases) {
    for (const HexCase& c : kHexCases) {
        SCOPED_TRACE(c.name);
        CBlockStream s(1, 0);
        std::vector<char> copy(c.text.begin(), c.text.end());
        const int length = c.length < 0 ? static_cast<int>(copy.size()) : c.length;
        // Like writeTextExact, this passes an exactly sized copy, so a read past length falls
        // outside the allocation.
        EXPECT_EQ(s.writeHexCodes(copy.data(), length), 1);
        EXPECT_EQ(written(s), c.codes);
    }
}

// Writing the newline code as hex resets the column just as writeCode(EB_NEWLINE) does.
TEST(WriteHexCodes, NewLineResetsTheColumn) {
    CBlockStream s(1, 0);
    s.setColumn(9);
    s.writeHexCodes("1F0A", 4);
    EXPECT_EQ(s.column(), 0);
}

// The table ends with a row whose name is empty and whose value is 0. kEntityTableSize counts that
// row too, so the last named entity is at size - 2.
TEST(EntityTable, RowsAndLookup) {
    EXPECT_STREQ(kEntityTable[0].name, "lt");
    EXPECT_STREQ(kEntityTable[5].name, "nbsp");
    EXPECT_STREQ(kEntityTable[kEntityTableSize - 2].name, "diams");
    EXPECT_STREQ(kEntityTable[kEntityTableSize - 1].name, "");
    EXPECT_EQ(kEntityTable[kEntityTableSize - 1].value, 0);

    struct Row {
        const char* name;
        uint16_t value;
    };
    const Row rows[] = {
        {"nbsp", 0x20},    {"apos", 0x27},   {"iexcl", 0xA1},   {"yuml", 0xFF}, {"Yuml", 0x178},   {"euro", 0x20AC},
        {"fnof", 0x192},   {"Omega", 0x3A9}, {"sigmaf", 0x3C2}, {"piv", 0x3D6}, {"image", 0x2111}, {"lang", 0x2329},
        {"diams", 0x2666}, {"AMP", 0},       {"l", 0},          {"ltx", 0},
    };
    // The lookup matches case and the whole length exactly. "AMP", "l" and "ltx" give 0, and
    // "yuml" and "Yuml" give different values.
    for (const Row& r : rows) EXPECT_EQ(lookupEntity(r.name, std::string(r.name).size()), r.value) << r.name;
    // Only the first n bytes are compared, so "lt;" with n = 2 matches "lt".
    EXPECT_EQ(lookupEntity("lt;", 2), 0x3C);  // only the n bytes count
    EXPECT_EQ(lookupEntity("", 0), 0);
}

}  // namespace
