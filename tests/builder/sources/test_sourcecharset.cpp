// The one charset decision of sources: byte strings worked by hand from the
// definitions of UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF) and Shift_JIS (single bytes 0x00-0x7F and 0xA1-0xDF, lead
// bytes 0x81-0x9F and 0xE0-0xFC before a trail byte 0x40-0xFC but 0x7F),
// each with what every reader's rule makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "builder/sources/SourceCharset.h"
#include "builder/sources/entrywriter.h"
#include "builder/sources/sourcereport.h"
#include "foundation/FileHandle.h"
#include "tests/common/TestDir.h"

namespace {

using sourcecharset::Charset;
using sourcecharset::SjisPairs;

const Charset S = Charset::kShiftJis;
const Charset U = Charset::kUtf8;
const Charset LE = Charset::kUtf16LE;
const Charset BE = Charset::kUtf16BE;

struct Row {
    const char* what;
    std::string bytes;
    bool utf8;        // well-formed UTF-8
    bool sjisAny;     // Shift_JIS, every lead byte with a trail byte a character
    bool sjisChars;   // Shift_JIS of JIS X 0208 and the Windows additions only
    Charset text;     // text sources: the whole file
    Charset complex;  // complex-search definitions: valid as both stays Shift_JIS
    Charset page;     // the sample of an HTML page: its cut end not looked at
};

// 0xE3 0x81 0x82 is U+3042 (あ) in UTF-8; as Shift_JIS 0xE381 is a kanji
// (JIS 0x6561) and 0x82 a lead byte without its trail. 0x82 0xA0 is あ in
// Shift_JIS; both bytes are continuation bytes in UTF-8. 0xC3 0xA9 is é in
// UTF-8 and two half-width katakana in Shift_JIS. 日本 in UTF-8, E6 97 A5
// E6 9C AC, is in Shift_JIS 0xE697 (JIS 0x6B77), a half-width katakana,
// 0xE69C (JIS 0x6B7C) and another. U+1F600 is F0 9F 98 80: as Shift_JIS
// 0xF09F is in the user-defined area and 0x9880 a pair JIS X 0208 leaves
// empty (row 47 ends at cell 51). 0xEFBB is a pair of no character (JIS
// row 94).
const Row kRows[] = {
    {"ASCII", "abc", true, true, true, S, S, U},
    {"é, valid as both", "caf\xC3\xA9", true, true, true, U, S, U},
    {"あ in UTF-8", "<p>\xE3\x81\x82", true, false, false, U, U, U},
    {"日本 in UTF-8, valid as both", "\xE6\x97\xA5\xE6\x9C\xAC", true, true, true, U, S, U},
    {"あ in Shift_JIS at the end", "<p>\x82\xA0", false, true, true, S, S, U},
    {"あ in Shift_JIS, then a line end", "<p>\x82\xA0\n", false, true, true, S, S, S},
    {"UTF-8 cut at the end", "caf\xE3\x81", false, true, true, S, S, U},
    {"overlong '/'", "x\xC0\xAFy", false, true, true, S, S, S},
    {"surrogate U+D800", "\xED\xA0\x80z", false, false, false, S, S, S},
    {"U+1F600, four bytes", "\xF0\x9F\x98\x80", true, true, false, U, S, U},
    {"above U+10FFFF", "\xF4\x90\x80\x80z", false, false, false, S, S, S},
    {"UTF-8 mark", "\xEF\xBB\xBFxyz", true, true, false, U, U, U},
    {"UTF-8 mark before Shift_JIS", "\xEF\xBB\xBF\x82\xA0", false, true, false, U, U, U},
    {"UTF-16LE mark", std::string("\xFF\xFEz\0", 4), false, false, false, LE, S, LE},
    {"UTF-16BE mark", std::string("\xFE\xFF\0z", 4), false, false, false, BE, S, BE},
};

TEST(SourceCharset, EachReaderDecidesByItsRule) {
    for (const Row& r : kRows) {
        const char* p = r.bytes.data();
        const size_t n = r.bytes.size();
        EXPECT_EQ(sourcecharset::charsetOf(p, n, sourcecharset::kTextSourceRule), r.text) << r.what;
        EXPECT_EQ(sourcecharset::charsetOf(p, n, sourcecharset::kComplexDefinitionRule), r.complex) << r.what;
        EXPECT_EQ(sourcecharset::charsetOf(p, n, sourcecharset::kPageSampleRule), r.page) << r.what;
        EXPECT_EQ(sourcecharset::isShiftJis(p, n, SjisPairs::kAnyTrail), r.sjisAny) << r.what;
        EXPECT_EQ(sourcecharset::isShiftJis(p, n, SjisPairs::kCharacters), r.sjisChars) << r.what;
    }
}

// The scans give the same answer whichever pieces the bytes come in: every
// cut into two pieces, and byte by byte.
TEST(SourceCharset, PiecesDoNotChangeTheScans) {
    for (const Row& r : kRows) {
        const std::string& b = r.bytes;
        for (size_t cut = 0; cut <= b.size(); ++cut) {
            sourcecharset::Utf8Scan utf8;
            sourcecharset::SjisScan any(SjisPairs::kAnyTrail), chars(SjisPairs::kCharacters);
            for (auto feed : {std::make_pair(size_t{0}, cut), std::make_pair(cut, b.size() - cut)}) {
                utf8.feed(b.data() + feed.first, feed.second);
                any.feed(b.data() + feed.first, feed.second);
                chars.feed(b.data() + feed.first, feed.second);
            }
            EXPECT_EQ(utf8.wellFormed(), r.utf8) << r.what << " cut at " << cut;
            EXPECT_EQ(any.valid(), r.sjisAny) << r.what << " cut at " << cut;
            EXPECT_EQ(chars.valid(), r.sjisChars) << r.what << " cut at " << cut;
        }
        sourcecharset::Utf8Scan utf8;
        for (char c : b) utf8.feed(&c, 1);
        EXPECT_EQ(utf8.wellFormed(), r.utf8) << r.what << " byte by byte";
        EXPECT_EQ(utf8.beyondAscii(), std::any_of(b.begin(), b.end(), [](char c) { return (c & 0x80) != 0; }))
            << r.what;
    }
}

// A whole file decides as the same bytes in memory do, and is left at its
// start; a text source's encoding follows the text rule.
TEST(SourceCharset, FilesDecideAsTheirBytes) {
    lftest::TestDir dir;
    for (const Row& r : kRows) {
        const std::string path = dir.file("source.txt");
        ASSERT_TRUE(lftest::writeFile(path, r.bytes));
        FilePtr f(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(f);
        EXPECT_EQ(sourcecharset::charsetOfFile(f.get(), sourcecharset::kTextSourceRule), r.text) << r.what;
        EXPECT_EQ(sourcecharset::charsetOfFile(f.get(), sourcecharset::kComplexDefinitionRule), r.complex) << r.what;
        EXPECT_EQ(std::ftell(f.get()), 0) << r.what;
        const SourceEncoding want = r.text == U ? kSourceUtf8 : r.text == S ? kSourceShiftJis : kSourceUtf16;
        EXPECT_EQ(textEncoding(f.get()), want) << r.what;
    }
}

// A file larger than one read, with a character across the reads' border:
// well-formed; a stray continuation byte far into it is found.
TEST(SourceCharset, LargeFilesAreReadWhole) {
    lftest::TestDir dir;
    std::string text(65535, 'a');
    text += "\xE3\x81\x82";  // あ across the first 64 KiB
    text += std::string(70000, 'b');
    const std::string path = dir.file("large.txt");
    ASSERT_TRUE(lftest::writeFile(path, text));
    FilePtr f(std::fopen(path.c_str(), "rb"));
    EXPECT_EQ(sourcecharset::charsetOfFile(f.get(), sourcecharset::kTextSourceRule), U);
    ASSERT_TRUE(lftest::writeFile(path, text + "\x82"));
    f.reset(std::fopen(path.c_str(), "rb"));
    EXPECT_EQ(sourcecharset::charsetOfFile(f.get(), sourcecharset::kTextSourceRule), S);
}

TEST(SourceCharset, MarksAndTheNamesOfUtf8) {
    const struct {
        std::string bytes;
        sourcecharset::Mark mark;
        size_t length;  // of a UTF-8 mark, which a reader leaves out
    } marks[] = {
        {"\xEF\xBB\xBF", sourcecharset::Mark::kUtf8, 3}, {"\xEF\xBB\xBF\x82\xA0", sourcecharset::Mark::kUtf8, 3},
        {"\xEF\xBB", sourcecharset::Mark::kNone, 0},     {"\xFF\xFE", sourcecharset::Mark::kUtf16LE, 0},
        {"\xFE\xFF", sourcecharset::Mark::kUtf16BE, 0},  {"\xFF", sourcecharset::Mark::kNone, 0},
        {"\xBB\xEF\xBF", sourcecharset::Mark::kNone, 0}, {"\xFE\xFE", sourcecharset::Mark::kNone, 0},
    };
    for (const auto& m : marks) {
        const sourcecharset::Mark got = sourcecharset::byteOrderMark(m.bytes.data(), m.bytes.size());
        EXPECT_EQ(got, m.mark) << m.bytes.size();
        EXPECT_EQ(sourcecharset::utf8MarkLength(m.bytes.data(), m.bytes.size()), m.length) << m.bytes.size();
    }
    // Markup declarations: the two spellings anywhere in the value.
    const struct {
        const char* value;
        bool utf8;
    } names[] = {
        {"text/html; charset=UTF-8", true},
        {"utf-8", true},
        {"text/html; charset=utf-8;", true},
        {"Utf-8", false},
        {"utf8", false},
        {"Shift_JIS", false},
        {"", false},
    };
    for (const auto& n : names) EXPECT_EQ(sourcecharset::mentionsUtf8(n.value), n.utf8) << n.value;
}

// The per-line check of text sources reports the same whichever pieces the
// source comes in (a reader feeds lines, the file check 64 KiB reads).
TEST(SourceCharset, LineCheckIsTheSameInAnyPieces) {
    // Line 1 ASCII, 2 あ in UTF-8, 3 あ in Shift_JIS, 4 UTF-8 cut by its line
    // end, 5 é (valid as both), a last line without its line end.
    const std::string source = "abc\n\xE3\x81\x82\n\x82\xA0\n\xE3\x81\n\xC3\xA9\n\xE6\x97\xA5";
    const struct {
        SourceEncoding encoding;
        long badLines;
        long firstBad;
    } cases[] = {{kSourceShiftJis, 1, 2}, {kSourceUtf8, 2, 3}};
    for (const auto& c : cases) {
        for (size_t piece : {source.size(), size_t{1}, size_t{2}, size_t{5}}) {
            CEncodingCheck check(c.encoding);
            for (size_t at = 0; at < source.size(); at += piece)
                check.feed(source.data() + at, std::min(piece, source.size() - at));
            check.report(nullptr, "source.txt");
            EXPECT_EQ(check.badLines(), c.badLines) << c.encoding << " in pieces of " << piece;
            EXPECT_EQ(check.firstBadLine(), c.firstBad) << c.encoding << " in pieces of " << piece;
            EXPECT_FALSE(check.plainlyUtf8());
        }
    }
}

}  // namespace
