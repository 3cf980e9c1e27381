// Character-code conversions and the Shift_JIS string helpers.
#include "foundation/codes/jclib.h"
#include "tests/common/Bytes.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using lftest::Bytes;

// Copies bytes only up to the first zero byte, so a case input with an embedded zero would be cut
// short there; the std::string overload below keeps every byte.
Bytes bytes(const char* s) {
    return Bytes(s, s + std::strlen(s));
}
// Keeps every byte of s, zeros included, and turns it into the same Bytes type the converters take
// and return, so both can be compared as byte vectors.
Bytes bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Every JIS X 0208 character as {jis, Unicode} from our tables.
struct JisChar {
    // Row in the high byte and cell in the low byte, each from 0x21 to 0x7E, as allJisChars builds
    // it.
    unsigned int jis;
    // Never 0, because allJisChars skips every code position whose lookup gives 0.
    uint32_t ucs;
};
// Walks all 94 x 94 code positions row by row and keeps the ones that jisToUnicode maps. The
// result is sorted by JIS code. The iconv test below depends on that order, because it builds its
// Shift_JIS and Unicode sequences from the vector in step.
std::vector<JisChar> allJisChars() {
    std::vector<JisChar> v;
    // Row 0x30 and cell 0x21 give the code 0x3021. Row 0x7E and cell 0x7E give 0x7E7E, the last
    // position.
    for (unsigned int r = 0x21; r <= 0x7E; ++r)
        for (unsigned int c = 0x21; c <= 0x7E; ++c)
            if (uint32_t u = jisToUnicode((r << 8) | c)) v.push_back({(r << 8) | c, u});
    return v;
}

// Converts with the C library's iconv; false when iconv refuses the input.
bool runIconv(const char* to, const char* from, const Bytes& in, Bytes* out) {
    // iconv_open returns (iconv_t)-1 when the system does not support the pair of encodings. This
    // helper then returns false, and the caller's ASSERT fails.
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return false;
    // Four output bytes per input byte, plus 16, so 8 input bytes get 48. Every pair used in this
    // file writes at most four bytes for each input byte, with slack for escape sequences.
    out->assign(in.size() * 4 + 16, 0);
    // iconv takes a non-const char** for its input, so constness is cast away. iconv only moves
    // the pointer and reads through it.
    char* ip = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    size_t il = in.size();
    char* op = reinterpret_cast<char*>(out->data());
    size_t ol = out->size();
    // iconv moves ip and op forward and counts il and ol down as it converts, so il ends as the
    // input left unread and ol as the room left unused.
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    // A second call with null input flushes the shift state. For a stateful encoding such as
    // ISO-2022-JP this writes the final reset sequence. It runs only if the first call succeeded.
    if (r != (size_t)-1) r = iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    // ol now holds the unused room, so subtracting it trims out to exactly the bytes written.
    out->resize(out->size() - ol);
    // True only when both calls succeed and every input byte was consumed. A sequence cut at the
    // end of the input leaves il above zero, and the result is false.
    return r != (size_t)-1 && il == 0;
}

// Writes the low byte first: 0x3042 becomes 42 30 00 00.
Bytes utf32le(const std::vector<uint32_t>& cps) {
    Bytes b;
    for (uint32_t c : cps)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(c >> (8 * i)));
    return b;
}

std::vector<uint32_t> fromUtf32le(const Bytes& b) {
    std::vector<uint32_t> v;
    // Reads whole 4-byte groups only, so 1 to 3 trailing bytes are dropped. The top byte is cast
    // to uint32_t before the shift: shifting a byte above 0x7F left by 24 as an int would reach
    // the sign bit.
    for (size_t i = 0; i + 3 < b.size(); i += 4)
        v.push_back(b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (uint32_t(b[i + 3]) << 24));
    return v;
}

}  // namespace

// ---- JIS X 0208 <-> Shift_JIS arithmetic ---------------------------------

TEST(JisSjis, KnownCodesBothWays) {
    // Each case pins one edge of the arithmetic. The cases cover an odd row against an even row
    // (different trail ranges), a trail byte on either side of 0x7F, and the jump of the lead byte
    // from 0x9F to 0xE0.
    struct Case {
        const char* what;
        unsigned int jis, sjis;
    } cases[] = {
        {"first cell, ideographic space", 0x2121, 0x8140},
        {"odd row, trail above 0x7F", 0x2160, 0x8180},
        {"even row, first cell", 0x2221, 0x819F},
        {"hiragana a", 0x2422, 0x82A0},
        {"first level-1 kanji", 0x3021, 0x889F},
        {"last row below 0xA0 lead", 0x5E7E, 0x9FFC},
        {"first row of the 0xE0 leads", 0x5F21, 0xE040},
        {"last JIS X 0208 kanji", 0x7426, 0xEAA4},
        {"last code position", 0x7E7E, 0xEFFC},
    };
    // Each pair is checked in both directions, so an error in either function shows up on its own.
    for (const Case& c : cases) {
        EXPECT_EQ(jclib::jisToSjis(c.jis), c.sjis) << c.what;
        EXPECT_EQ(jclib::sjisToJis(c.sjis), c.jis) << c.what;
    }
}

TEST(JisSjis, EveryCodePositionRoundTrips) {
    // All 8836 positions, assigned or not, must map to a valid Shift_JIS code and come back
    // unchanged. This covers the whole 0x8140 to 0xEFFC span of the arithmetic.
    for (unsigned int r = 0x21; r <= 0x7E; ++r)
        for (unsigned int c = 0x21; c <= 0x7E; ++c) {
            unsigned int j = (r << 8) | c;
            unsigned int s = jclib::jisToSjis(j);
            // Validity is checked before the inverse, so a failure names the forward direction
            // first.
            ASSERT_TRUE(jclib::isSjisCode(s)) << std::hex << j;
            ASSERT_EQ(jclib::sjisToJis(s), j) << std::hex << j;
        }
}

// Checks the edges on both sides: lead bytes are accepted at 0x81, 0x9F, 0xE0 and 0xFC and refused
// just outside them. Trail bytes are refused at 0x7F, 0x3F and 0xFD.
TEST(JisSjis, ByteClasses) {
    EXPECT_TRUE(jclib::isSjisLead(0x81));
    EXPECT_TRUE(jclib::isSjisLead(0x9F));
    EXPECT_TRUE(jclib::isSjisLead(0xE0));
    EXPECT_TRUE(jclib::isSjisLead(0xFC));
    EXPECT_FALSE(jclib::isSjisLead(0x80));
    EXPECT_FALSE(jclib::isSjisLead(0xA0));
    EXPECT_FALSE(jclib::isSjisLead(0xDF));
    EXPECT_FALSE(jclib::isSjisLead(0xFD));
    EXPECT_FALSE(jclib::isSjisTrail(0x7F));
    EXPECT_FALSE(jclib::isSjisTrail(0x3F));
    EXPECT_FALSE(jclib::isSjisTrail(0xFD));
    // The backslash byte 0x5C is a valid trail byte. This is why mbschr and mbstok below have to
    // walk the text character by character, not byte by byte.
    EXPECT_TRUE(jclib::isSjisTrail(0x5C));
}

// ---- half-width / full-width ----------------------------------------------

TEST(HankakuZenkaku, Table) {
    // Only cases whose half-width side is ASCII are checked in reverse. Katakana and marks above
    // 0x80 are not mapped back, as UnchangedWhenNoOtherForm shows with 0x8341.
    struct Case {
        const char* what;
        unsigned int han, zen;
    } cases[] = {
        {"space to ideographic space", 0x20, 0x8140},
        {"digit", '1', 0x8250},
        {"capital", 'A', 0x8260},
        {"small letter", 'z', 0x829A},
        {"backslash stays a backslash", 0x5C, 0x815F},
        {"tilde", '~', 0x8160},
        {"hyphen-minus to minus sign", '-', 0x817C},
        {"double quote", '"', 0x8168},
        {"apostrophe", '\'', 0x8166},
        {"less-than", '<', 0x8183},
        {"ampersand", '&', 0x8195},
        {"half-width katakana a", 0xB1, 0x8341},
        {"half-width voiced mark", 0xDE, 0x814A},
        {"half-width long vowel", 0xB0, 0x815B},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jclib::hankakuToZenkaku(c.han), c.zen) << c.what;
        // A half-width katakana would fail this check, because zenkakuToHankaku returns a
        // full-width katakana code unchanged.
        if (c.han < 0x80) {
            EXPECT_EQ(jclib::zenkakuToHankaku(c.zen), c.han) << c.what;
        }
    }
}

// Book text and search keys differ from the table in one character each:
// readers show 0x8150 (JIS 0x2131) as "~" in narrow text, and make 0x8165
// (JIS 0x2146) of a typed "`".
TEST(HankakuZenkaku, TextAndKeyForms) {
    // Covers every printable ASCII byte. textZenkaku differs from the plain table only for '~',
    // and keyZenkaku only for '`'. Every other byte must give the same code in all three.
    for (unsigned int b = 0x20; b < 0x7F; ++b) {
        EXPECT_EQ(jclib::textZenkaku(b), b == '~' ? 0x8150u : jclib::hankakuToZenkaku(b)) << b;
        EXPECT_EQ(jclib::keyZenkaku(b), b == '`' ? 0x8165u : jclib::hankakuToZenkaku(b)) << b;
        EXPECT_EQ(jclib::zenkakuToHankaku(jclib::textZenkaku(b)), b) << b;
    }
    EXPECT_EQ(jclib::zenkakuToHankaku(0x8160), static_cast<unsigned>('~'));
    EXPECT_EQ(jclib::zenkakuToHankaku(0x8165), 0x8165u);  // shown as the quotation mark
    EXPECT_EQ(jclib::textZenkaku(0xB1), 0x8341u);
    // A control byte has no full-width form and comes back as it went in.
    EXPECT_EQ(jclib::keyZenkaku(0x0A), 0x0Au);
}

// The three invisible characters are dropped, so 12 input bytes give 3 output bytes. Reading out
// as a C string relies on utf8ToSjis writing a terminator after them.
TEST(Invisible, DroppedFromShiftJisText) {
    // "a", zero-width space, "b", soft hyphen, "c", variation selector 15.
    const std::string utf8 =
        "a\xE2\x80\x8B"
        "b\xC2\xAD"
        "c\xEF\xB8\x8E";
    unsigned char out[16];
    // sizeof out is 16, enough for the three bytes and the terminator.
    EXPECT_EQ(utf8ToSjis(utf8.data(), static_cast<int>(utf8.size()), out, sizeof out), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "abc");
}

TEST(Invisible, TheCharactersThatShowNothing) {
    // Each code in this list is invisible.
    for (uint32_t cp : {0x00ADu, 0x200Bu, 0x200Cu, 0x200Du, 0x200Eu, 0x200Fu, 0x2060u, 0xFE00u, 0xFE0Eu, 0xFE0Fu})
        EXPECT_TRUE(jclib::isInvisible(cp)) << std::hex << cp;
    // Each false case lies next to a true one: 0x00AC and 0x00AE around the soft hyphen, 0x200A
    // and 0x2010 around 0x200B to 0x200F, 0x205F and 0x2061 around 0x2060, 0xFDFF and 0xFE10
    // around the selectors. The byte-order mark is not counted as invisible here.
    for (uint32_t cp : {0x00ACu, 0x00AEu, 0x200Au, 0x2010u, 0x205Fu, 0x2061u, 0xFDFFu, 0xFE10u, 0xFEFFu, 0x20u})
        EXPECT_FALSE(jclib::isInvisible(cp)) << std::hex << cp;
}

TEST(HankakuZenkaku, UnchangedWhenNoOtherForm) {
    // Controls, DEL and the high bytes that are not half-width katakana (0x80, 0xA0, 0xE0, 0xFF)
    // have no wide form and pass through.
    for (unsigned int b : {0x00u, 0x0Au, 0x1Fu, 0x7Fu, 0x80u, 0xA0u, 0xE0u, 0xFFu})
        EXPECT_EQ(jclib::hankakuToZenkaku(b), b) << b;
    // Values above one byte are returned unchanged, and so is a code that is already full-width.
    EXPECT_EQ(jclib::hankakuToZenkaku(0x100), 0x100u);
    EXPECT_EQ(jclib::hankakuToZenkaku(0x8140), 0x8140u);
    EXPECT_EQ(jclib::zenkakuToHankaku(0x889F), 0x889Fu);  // kanji
    EXPECT_EQ(jclib::zenkakuToHankaku(0x8341), 0x8341u);  // katakana has no ASCII form
    // A single-byte value given to zenkakuToHankaku is returned as it is.
    EXPECT_EQ(jclib::zenkakuToHankaku(0x41), 0x41u);
}

// Stronger than the Table test: each full-width result must also be a character the tables map to
// Unicode, not just a well-formed Shift_JIS code.
TEST(HankakuZenkaku, EveryPrintableAsciiRoundTrips) {
    for (unsigned int b = 0x20; b <= 0x7E; ++b) {
        unsigned int z = jclib::hankakuToZenkaku(b);
        ASSERT_TRUE(jclib::isSjisCode(z)) << b;
        ASSERT_NE(sjisToUnicode(z), 0u) << b;  // a real JIS X 0208 character
        ASSERT_EQ(jclib::zenkakuToHankaku(z), b) << b;
    }
}

TEST(KatakanaToHiragana, EveryKatakanaGoesToTheHiraganaOfItsSound) {
    // Katakana U+30A1-U+30F3 and hiragana U+3041-U+3093 lie 0x60 apart.
    for (unsigned int c = 0x8340; c <= 0x8393; ++c) {
        // 0x7F is never a trail byte, so 0x837F lies inside the span but holds no character.
        if (c == 0x837F) continue;
        uint32_t u = sjisToUnicode(c);
        ASSERT_GE(u, 0x30A1u) << std::hex << c;
        ASSERT_LE(u, 0x30F3u) << std::hex << c;
        // The 0x60 offset is checked in Unicode, so the test does not depend on the Shift_JIS
        // layout of the hiragana. For example, U+30A2 must become U+3042.
        EXPECT_EQ(sjisToUnicode(jclib::katakanaToHiragana(c)), u - 0x60) << std::hex << c;
    }
    // These cases lie outside the span checked above. Small ka and small ke become the full-size
    // hiragana, vu has no hiragana and stays, and anything that is not katakana is returned
    // unchanged.
    struct Case {
        const char* what;
        unsigned int in, out;
    } cases[] = {
        {"small ka to ka", 0x8395, 0x82A9},        {"small ke to ke", 0x8396, 0x82AF},
        {"vu has no hiragana", 0x8394, 0x8394},    {"hiragana stays", 0x829F, 0x829F},
        {"long vowel mark stays", 0x815B, 0x815B}, {"gap between the katakana rows", 0x837F, 0x837F},
        {"kanji stays", 0x889F, 0x889F},           {"ASCII stays", 'A', 'A'},
    };
    for (const Case& c : cases) EXPECT_EQ(jclib::katakanaToHiragana(c.in), c.out) << c.what;
}

// ---- character classes ------------------------------------------------------

TEST(SjisCharClass, Table) {
    // The numbers are the classes sjisCharClass returns. The table fixes which characters fall
    // into each class, including edge cases: the first code past the hiragana falls into 8 with
    // other two-byte codes, and single bytes other than letters, digits, underscore and space fall
    // into 12.
    struct Case {
        const char* what;
        const char* text;
        int cls;
    } cases[] = {
        {"full-width space", "\x81\x40", 5},
        {"ASCII space", " ", 6},
        {"hiragana first", "\x82\x9F", 13},
        {"hiragana last", "\x82\xF1", 13},
        {"katakana first", "\x83\x40", 14},
        {"katakana last", "\x83\x96", 14},
        {"long vowel mark", "\x81\x5B", 14},
        {"middle dot", "\x81\x45", 14},
        {"full-width digit", "\x82\x4F", 15},
        {"full-width capital", "\x82\x60", 15},
        {"full-width small", "\x82\x9A", 15},
        {"ASCII digit", "7", 15},
        {"ASCII letter", "q", 15},
        {"underscore", "_", 15},
        {"level-1 kanji", "\x88\x9F", 16},
        {"level-2 kanji", "\xE0\x40", 16},
        {"geta mark", "\x81\xAC", 16},
        {"repeat mark", "\x81\x58", 16},
        {"comma and period", "\x81\x41", 17},
        {"colon", "\x81\x44", 17},
        {"bracket", "\x81\x75", 18},
        {"other two-byte", "\x81\x9B", 8},
        {"hiragana just above the range", "\x82\xF2", 8},
        {"other single byte", "-", 12},
        {"half-width katakana", "\xB1", 12},
        {"lead byte at the end", "\x88", 12},
        {"lead byte with a bad trail", "\x88\x20", 12},
    };
    // The input is a zero-terminated string. A lead byte followed by the terminator, or by a byte
    // that cannot be a trail, is classed as a single byte, 12.
    for (const Case& c : cases) EXPECT_EQ(sjisCharClass(c.text), c.cls) << c.what;
}

// Returns 2 only when a lead byte and a valid trail both lie inside the given length. A lead byte
// with no room for its trail counts as 1, and length 0 gives 0.
TEST(SjisCharLength, StaysInsideLength) {
    const unsigned char t[] = {0x88, 0x9F, 0x41, 0x88};
    EXPECT_EQ(sjisCharLength(t, 4), 2);
    EXPECT_EQ(sjisCharLength(t, 1), 1);  // the trail byte lies outside
    EXPECT_EQ(sjisCharLength(t + 2, 2), 1);
    EXPECT_EQ(sjisCharLength(t + 3, 1), 1);
    EXPECT_EQ(sjisCharLength(t, 0), 0);
}

// ---- mbschr / mbstok / u16 ---------------------------------------------------

TEST(Mbschr, WalksByCharacters) {
    // "ソ" is 83 5C: its trail byte is a backslash that must not match.
    const char text[] =
        "\x83\x5C"
        "a\\b"
        "\x82\xA0";
    // The text is 83 5C, 'a', '\\', 'b', 82 A0. The 5C at index 1 is a trail byte, so the first
    // real backslash is the one at index 3.
    EXPECT_EQ(jclib::mbschr(text, '\\'), text + 3);
    // A two-byte character is searched for as one code, with the lead byte in the high byte.
    EXPECT_EQ(jclib::mbschr(text, 0x835C), text);
    EXPECT_EQ(jclib::mbschr(text, 0x82A0), text + 5);
    EXPECT_EQ(jclib::mbschr(text, 'z'), nullptr);
    // The byte-swapped code matches nothing, because a code is compared as lead shifted left by 8,
    // plus the trail.
    EXPECT_EQ(jclib::mbschr(text, 0x5C83), nullptr);
    // Searching for 0 gives null, not a pointer to the terminator as strchr would.
    EXPECT_EQ(jclib::mbschr(text, 0), nullptr);
    // A lone lead byte before the terminator is a one-byte character.
    const char tail[] = "x\x88";
    // A lead byte right before the terminator is matched as its own one-byte character.
    EXPECT_EQ(jclib::mbschr(tail, 0x88), tail + 1);
}

TEST(Mbstok, SplitsLikeStrtokWithoutCuttingCharacters) {
    // "ポ" is 83 7C: its trail byte is "|".
    char line[] =
        "||\x83\x7C"
        "a||b\tc|";
    std::vector<std::string> tokens;
    // As with strtok, a null first argument continues the last string, so tokenizing two strings
    // must not be interleaved. Leading runs of delimiters are skipped, and the trailing '|' gives
    // no empty token.
    for (char* t = jclib::mbstok(line, "|\t"); t; t = jclib::mbstok(nullptr, "|\t")) tokens.push_back(t);
    ASSERT_EQ(tokens.size(), 3u);
    // The 7C trail byte of the first character is not taken as a delimiter, so the token keeps
    // both bytes and the 'a' after them.
    EXPECT_EQ(tokens[0],
              "\x83\x7C"
              "a");
    EXPECT_EQ(tokens[1], "b");
    EXPECT_EQ(tokens[2], "c");
    // Once the end is reached, further calls with null keep returning null.
    EXPECT_EQ(jclib::mbstok(nullptr, "|"), nullptr);  // stays at the end

    char wide[] =
        "ab\x81\x40"
        "cd";  // split at the full-width space
    // The delimiter set is read by characters too, so 81 40 is one delimiter, not the two bytes
    // 0x81 and '@'.
    EXPECT_STREQ(jclib::mbstok(wide, "\x81\x40"), "ab");
    EXPECT_STREQ(jclib::mbstok(nullptr, "\x81\x40"), "cd");

    char onlyDelims[] = "|||";
    // A string made only of delimiters gives no token at all.
    EXPECT_EQ(jclib::mbstok(onlyDelims, "|"), nullptr);
}

// Only ASCII letters are folded, to lower case. Full-width letters such as 0xFF21 and 0xFF41 still
// differ.
TEST(U16, LengthAndCaseFoldedCompare) {
    const uint16_t abc[] = {'A', 'b', 'C', 0};
    const uint16_t abd[] = {'a', 'B', 'd', 0};
    const uint16_t ab[] = {'a', 'b', 0};
    const uint16_t wideA[] = {0xFF21, 0};  // full-width A is not folded
    const uint16_t wideSmallA[] = {0xFF41, 0};
    EXPECT_EQ(jclib::u16len(abc), 3u);
    EXPECT_EQ(jclib::u16len(abc + 3), 0u);
    EXPECT_EQ(jclib::u16nicmp(abc, abd, 2), 0);
    // Folding gives 'c' against 'd', so the result is 0x63 - 0x64 = -1.
    EXPECT_EQ(jclib::u16nicmp(abc, abd, 3), 'c' - 'd');
    EXPECT_EQ(jclib::u16nicmp(abc, abd, 0), 0);
    // ab ends at index 2, where abc has 'C'. The zero is compared with the folded 'c', giving 0 -
    // 0x63 = -99, and the compare stops there even though n is 10.
    EXPECT_EQ(jclib::u16nicmp(ab, abc, 10), 0 - 'c');  // stops at a's 0 after comparing it
    EXPECT_EQ(jclib::u16nicmp(ab, ab, 10), 0);
    EXPECT_NE(jclib::u16nicmp(wideA, wideSmallA, 1), 0);
}

// ---- UTF conversions ---------------------------------------------------------

TEST(Utf8Decode, CountsAndErrors) {
    // Two decoders share these cases. utf8ToWide writes 32-bit units and jclib::utf8ToUtf16 writes
    // 16-bit units, and both split a four-byte sequence into a surrogate pair. Each malformed byte
    // becomes one U+FFFD: the overlong form gives two, the encoded surrogate three. Only input
    // that ends inside a sequence gives -1, after the units before it are written.
    struct Case {
        const char* what;
        std::string in;
        int result;                   // units, or -1
        std::vector<uint32_t> units;  // the units written (also before a -1)
    } cases[] = {
        {"ASCII", "ab", 2, {'a', 'b'}},
        {"two-byte", "\xC3\xA9", 1, {0xE9}},
        {"three-byte", "\xE6\xBC\xA2", 1, {0x6F22}},
        {"four-byte as a surrogate pair", "\xF0\xA0\xAE\x9F", 2, {0xD842, 0xDF9F}},
        {"ends inside a sequence", std::string("a\xE6\xBC"), -1, {'a'}},
        {"ends after a lead byte", std::string("ab\xF0"), -1, {'a', 'b'}},
        {"stray continuation byte",
         std::string("\x80"
                     "a"),
         2,
         {0xFFFD, 'a'}},
        {"lead byte cut by ASCII",
         std::string("\xE6"
                     "a"),
         2,
         {0xFFFD, 'a'}},
        {"overlong form", std::string("\xC0\xAF"), 2, {0xFFFD, 0xFFFD}},
        {"encoded surrogate", std::string("\xED\xA0\x80"), 3, {0xFFFD, 0xFFFD, 0xFFFD}},
        {"above U+10FFFF", std::string("\xF4\x90\x80\x80"), 4, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"byte F8", std::string("\xF8"), 1, {0xFFFD}},
        {"zero byte is a character", std::string("a\0b", 3), 3, {'a', 0, 'b'}},
        {"empty", "", 0, {}},
    };
    for (const Case& c : cases) {
        int len = static_cast<int>(c.in.size());
        // Filled with 0xAAAA so a unit written past the count shows at index units.size(). The
        // size is in.size() + 1 so that index exists even for empty input.
        std::vector<uint32_t> wide(c.in.size() + 1, 0xAAAA);
        EXPECT_EQ(utf8ToWide(c.in.data(), len, wide.data()), c.result) << c.what;
        // A null output only counts, and must return the same value as converting, -1 included.
        EXPECT_EQ(utf8ToWide(c.in.data(), len, nullptr), c.result) << c.what << " (counting)";
        std::vector<uint16_t> u16(c.in.size() + 1, 0xAAAA);
        EXPECT_EQ(jclib::utf8ToUtf16(c.in.data(), len, u16.data()), c.result) << c.what;
        EXPECT_EQ(jclib::utf8ToUtf16(c.in.data(), len, nullptr), c.result) << c.what << " (counting)";
        for (size_t i = 0; i < c.units.size(); ++i) {
            EXPECT_EQ(wide[i], c.units[i]) << c.what << " unit " << i;
            EXPECT_EQ(u16[i], c.units[i]) << c.what << " unit " << i;
        }
        // No terminator: the unit after the last one is untouched.
        EXPECT_EQ(wide[c.units.size()], 0xAAAAu) << c.what;
        EXPECT_EQ(u16[c.units.size()], 0xAAAA) << c.what;
    }
}

// wideToUtf8 joins a surrogate pair into one four-byte sequence and turns a lone surrogate into
// U+FFFD. jclib::utf16ToUtf8 encodes each surrogate unit on its own, as three bytes.
TEST(Utf8Encode, CountsAndReplacements) {
    struct Case {
        const char* what;
        std::vector<uint32_t> in;
        std::string wideOut;   // wideToUtf8
        std::string utf16Out;  // jclib::utf16ToUtf8 of the same units
    } cases[] = {
        {"ASCII", {'a'}, "a", "a"},
        {"two bytes", {0xE9}, "\xC3\xA9", "\xC3\xA9"},
        {"three bytes", {0x3042}, "\xE3\x81\x82", "\xE3\x81\x82"},
        {"surrogate pair", {0xD842, 0xDF9F}, "\xF0\xA0\xAE\x9F", "\xED\xA1\x82\xED\xBE\x9F"},
        {"lone high surrogate",
         {0xD842, 'a'},
         "\xEF\xBF\xBD"
         "a",
         "\xED\xA1\x82"
         "a"},
        {"lone low surrogate", {0xDC00}, "\xEF\xBF\xBD", "\xED\xB0\x80"},
        {"high surrogate last", {0xD800}, "\xEF\xBF\xBD", "\xED\xA0\x80"},
        {"zero unit", {0}, std::string("\0", 1), std::string("\0", 1)},
    };
    for (const Case& c : cases) {
        int n = static_cast<int>(c.in.size());
        char out[32];
        // Filled with 'X' so the byte right after the output shows that no terminator was written.
        std::memset(out, 'X', sizeof out);
        int w = wideToUtf8(c.in.data(), n, out);
        // The clamp keeps a negative return from turning into a huge size_t length.
        EXPECT_EQ(std::string(out, static_cast<size_t>(w > 0 ? w : 0)), c.wideOut) << c.what;
        EXPECT_EQ(out[w], 'X') << c.what << ": no terminator";
        EXPECT_EQ(wideToUtf8(c.in.data(), n, nullptr), w) << c.what;

        // Each 32-bit unit is narrowed to 16 bits. Every case input fits, so utf16ToUtf8 sees the
        // same units.
        std::vector<uint16_t> u16(c.in.begin(), c.in.end());
        std::memset(out, 'X', sizeof out);
        int u = jclib::utf16ToUtf8(u16.data(), n, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(u)), c.utf16Out) << c.what;
        EXPECT_EQ(jclib::utf16ToUtf8(u16.data(), n, nullptr), u) << c.what;
    }
    // 0x110000 is one past the last code point, so it is written as U+FFFD in three bytes.
    const uint32_t tooBig[] = {0x110000};
    char out[8];
    EXPECT_EQ(wideToUtf8(tooBig, 1, out), 3);
    EXPECT_EQ(std::string(out, 3), "\xEF\xBF\xBD");
}

// The one encoder of a code point, at each limit of the byte counts; values
// no scalar may take (surrogates, above U+10FFFF) keep the bit layout, and
// replaceInvalid makes them U+FFFD first. Bytes worked by hand (the valid
// ones agree with Python's encoder; surrogates with its "surrogatepass").
TEST(Utf8Encode, OneCodePointAtTheLimits) {
    const struct {
        uint32_t cp;
        const char* raw;       // putUtf8, appendUtf8
        const char* replaced;  // after replaceInvalid
    } cases[] = {
        {0x41, "\x41", "\x41"},
        {0x7F, "\x7F", "\x7F"},
        {0x80, "\xC2\x80", "\xC2\x80"},
        {0xE9, "\xC3\xA9", "\xC3\xA9"},
        {0x7FF, "\xDF\xBF", "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80", "\xE0\xA0\x80"},
        {0x3042, "\xE3\x81\x82", "\xE3\x81\x82"},
        {0xD7FF, "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {0xD800, "\xED\xA0\x80", "\xEF\xBF\xBD"},
        {0xDBFF, "\xED\xAF\xBF", "\xEF\xBF\xBD"},
        {0xDC00, "\xED\xB0\x80", "\xEF\xBF\xBD"},
        {0xDFFF, "\xED\xBF\xBF", "\xEF\xBF\xBD"},
        {0xE000, "\xEE\x80\x80", "\xEE\x80\x80"},
        {0xFFFD, "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xF4\x90\x80\x80", "\xEF\xBF\xBD"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF", "\xEF\xBF\xBD"},
    };
    // Each code point is encoded four ways: putUtf8 into a buffer, putUtf8 with null (count only),
    // appendUtf8 after an existing '<' (to show it appends rather than replaces), and appendUtf8
    // of replaceInvalid(cp).
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.cp);
        // Four bytes of room, enough for the longest sequence putUtf8 writes. The bytes past n are
        // ignored.
        char out[5] = "XXXX";
        const int n = jclib::putUtf8(c.cp, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.raw);
        EXPECT_EQ(jclib::putUtf8(c.cp, nullptr), n);
        std::string appended = "<";
        jclib::appendUtf8(&appended, c.cp);
        EXPECT_EQ(appended, std::string("<") + c.raw);
        std::string replaced;
        jclib::appendUtf8(&replaced, jclib::replaceInvalid(c.cp));
        EXPECT_EQ(replaced, c.replaced);
    }
    std::string nul;
    // A zero code point is written as one zero byte, not treated as the end of the text.
    jclib::appendUtf8(&nul, 0);
    EXPECT_EQ(nul, std::string(1, '\0'));
}

// Every scalar value encodes as the C library's iconv encodes it.
TEST(Utf8Encode, EveryScalarAgreesWithIconv) {
    // Every scalar from U+0001 to U+10FFFF except the 2048 surrogates: 1,114,111 - 2048 =
    // 1,112,063 values. U+0000 is left out.
    std::vector<uint32_t> scalars;
    for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF) scalars.push_back(cp);
    Bytes expected;
    // All the scalars go into one UTF-32LE buffer of about 4.4 MB and are converted by iconv in a
    // single call.
    ASSERT_TRUE(runIconv("UTF-8", "UTF-32LE", utf32le(scalars), &expected));
    std::string ours;
    for (uint32_t cp : scalars) jclib::appendUtf8(&ours, cp);
    // The encoder's output is turned into Bytes so it compares with iconv's result as a byte
    // vector.
    EXPECT_TRUE(bytes(ours) == expected);
}

// units counts 16-bit units, not bytes. A high surrogate whose low half lies past the count
// becomes one U+FFFD, and a count of 0 writes nothing even when input is present.
TEST(Utf16le, ToUtf8) {
    struct Case {
        const char* what;
        Bytes in;
        int units;
        std::string out;
    } cases[] = {
        {"ASCII", {'a', 0, 'b', 0}, 2, "ab"},
        {"kana", {0x42, 0x30}, 1, "\xE3\x81\x82"},
        {"surrogate pair", {0x42, 0xD8, 0x9F, 0xDF}, 2, "\xF0\xA0\xAE\x9F"},
        {"pair cut by the count", {0x42, 0xD8, 0x9F, 0xDF}, 1, "\xEF\xBF\xBD"},
        {"lone low surrogate",
         {0x00, 0xDC, 'a', 0},
         2,
         "\xEF\xBF\xBD"
         "a"},
        {"zero units", {'a', 0}, 0, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        int n = utf16leToUtf8(c.in.data(), c.units, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.out) << c.what;
        // Counting with a null output must give the same length as converting.
        EXPECT_EQ(utf16leToUtf8(c.in.data(), c.units, nullptr), n) << c.what;
    }
}

// ---- Unicode lookups ------------------------------------------------------------

TEST(UnicodeLookup, MappingDecisions) {
    // decoded differs from ucs for the alias cases: several Unicode characters map to one
    // Shift_JIS code, and that code decodes back to one chosen character. For example, U+FF5E and
    // U+301C both give 0x8160, which decodes to U+301C.
    struct Case {
        const char* what;
        uint32_t ucs;
        unsigned int sjis;  // unicodeToSjis (0: none)
        uint32_t decoded;   // sjisToUnicode(sjis) when sjis != 0
    } cases[] = {
        {"ASCII backslash", 0x5C, 0x5C, 0x5C},
        {"ASCII tilde", 0x7E, 0x7E, 0x7E},
        {"yen sign has no form", 0xA5, 0, 0},
        {"overline has no form", 0x203E, 0, 0},
        {"half-width katakana", 0xFF71, 0xB1, 0xFF71},
        {"hiragana a", 0x3042, 0x82A0, 0x3042},
        {"kanji", 0x6F22, 0x8ABF, 0x6F22},
        {"fullwidth reverse solidus", 0xFF3C, 0x815F, 0xFF3C},
        {"wave dash", 0x301C, 0x8160, 0x301C},
        {"alias fullwidth tilde", 0xFF5E, 0x8160, 0x301C},
        {"alias parallel to", 0x2225, 0x8161, 0x2016},
        {"alias fullwidth hyphen-minus", 0xFF0D, 0x817C, 0x2212},
        {"alias fullwidth cent", 0xFFE0, 0x8191, 0xA2},
        {"alias fullwidth pound", 0xFFE1, 0x8192, 0xA3},
        {"alias fullwidth not", 0xFFE2, 0x81CA, 0xAC},
        {"horizontal bar", 0x2015, 0x815C, 0x2015},
        {"circled one is NEC only", 0x2460, 0, 0},
        {"IBM extension kanji", 0x7E8A, 0, 0},
        {"private use", 0xE000, 0, 0},
        {"beyond the BMP", 0x20B9F, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unicodeToSjis(c.ucs), c.sjis) << c.what;
        if (c.sjis) {
            EXPECT_EQ(sjisToUnicode(c.sjis), c.decoded) << c.what;
        }
        // Only two-byte codes have a JIS X 0208 position. Single bytes such as 0x5C and 0xB1 skip
        // these checks.
        if (c.sjis > 0xFF) {
            EXPECT_EQ(unicodeToJis(c.ucs), jclib::sjisToJis(c.sjis)) << c.what;
            EXPECT_EQ(jisToUnicode(jclib::sjisToJis(c.sjis)), c.decoded) << c.what;
        }
    }
}

TEST(UnicodeLookup, CodesOutsideJisX0208HaveNoUnicode) {
    struct Case {
        const char* what;
        unsigned int sjis;
    } cases[] = {
        {"NEC special row 13", 0x8740},
        {"NEC selected IBM extension", 0xED40},
        {"user-defined area", 0xF040},
        {"IBM extension", 0xFA40},
        {"empty cell of row 2", 0x81AD},
        {"bad trail byte", 0x817F},
        {"lead byte alone", 0x81},
        {"byte 0x80", 0x80},
        {"byte 0xA0", 0xA0},
    };
    // Row 13, the extension areas and bad bytes all give 0 from the JIS X 0208 lookup.
    // windowsSjisToUnicode is the lookup that reads the extensions.
    for (const Case& c : cases) EXPECT_EQ(sjisToUnicode(c.sjis), 0u) << c.what;
    // Row 13 here is JIS row byte 0x2D. It is empty in the JIS X 0208 table, even though Shift_JIS
    // 0x8740 has a Windows character.
    EXPECT_EQ(jisToUnicode(0x2D21), 0u);  // row 13
    EXPECT_EQ(jisToUnicode(0x7F21), 0u);  // not a code position
    // The cell byte 0x20 lies below the cell range 0x21 to 0x7E.
    EXPECT_EQ(jisToUnicode(0x2120), 0u);
}

// The codes Windows Shift_JIS adds to JIS X 0208, read for sources written
// with them; JIS X 0208 codes and codes no table fills give 0.
TEST(UnicodeLookup, WindowsExtensionsHaveTheirCharacters) {
    // The user-defined area runs in order through the Private Use Area, 188 cells per lead byte:
    // 63 trails from 0x40 to 0x7E, then 125 from 0x80 to 0xFC. So 0xF080 is cell 63, U+E03F.
    // 0xF0FC is cell 187, U+E0BB. 0xF9FC is 9 x 188 + 187 = 1879 cells in, U+E757.
    struct Case {
        const char* what;
        unsigned int sjis;
        uint32_t ucs;
    } cases[] = {
        {"row 13 first, circled one", 0x8740, 0x2460},
        {"row 13 Roman numeral one", 0x8754, 0x2160},
        {"row 13 empty cell", 0x875E, 0},
        {"row 13 approximately equal, also in JIS X 0208", 0x8790, 0x2252},
        {"row 13 last, union", 0x879C, 0x222A},
        {"after row 13", 0x879D, 0},
        {"NEC-selected first", 0xED40, 0x7E8A},
        {"NEC-selected small Roman numeral one", 0xEEEF, 0x2170},
        {"NEC-selected not sign", 0xEEF9, 0xFFE2},
        {"NEC-selected last", 0xEEFC, 0xFF02},
        {"IBM first", 0xFA40, 0x2170},
        {"IBM because sign", 0xFA5B, 0x2235},
        {"IBM kanji", 0xFBFC, 0x9AD9},
        {"IBM last", 0xFC4B, 0x9ED1},
        {"after the IBM extensions", 0xFC4C, 0},
        {"user-defined first", 0xF040, 0xE000},
        {"user-defined after 0x7E", 0xF080, 0xE03F},
        {"user-defined last of a row", 0xF0FC, 0xE0BB},
        {"user-defined next row", 0xF140, 0xE0BC},
        {"user-defined last", 0xF9FC, 0xE757},
        {"JIS X 0208 kanji", 0x889F, 0},
        {"JIS X 0208 approximately equal", 0x81E0, 0},
        {"bad trail byte", 0x877F, 0},
        {"single byte", 0x41, 0},
    };
    // JIS X 0208 codes give 0 here even when the same character exists, as 0x81E0 does. 0x8790 in
    // row 13 still gives its character.
    for (const Case& c : cases) EXPECT_EQ(windowsSjisToUnicode(c.sjis), c.ucs) << c.what;
}

// Returns 0 for characters that are dropped (U+0000, the byte-order mark, invisibles). It returns
// -1 with the buffer untouched for a character with no form. Otherwise it returns the byte count,
// 1 or 2, written lead byte first.
TEST(UnicodeLookup, CharToSjisResults) {
    unsigned char b[2] = {0xEE, 0xEE};
    EXPECT_EQ(unicodeCharToSjis(0, b), 0);
    EXPECT_EQ(unicodeCharToSjis(0xFEFF, b), 0);
    EXPECT_EQ(unicodeCharToSjis(0x200B, b), 0);  // shows nothing
    EXPECT_EQ(unicodeCharToSjis(0x00AD, b), 0);
    EXPECT_EQ(unicodeCharToSjis(0xE9, b), -1);
    EXPECT_EQ(b[0], 0xEE);  // untouched
    EXPECT_EQ(unicodeCharToSjis('A', b), 1);
    EXPECT_EQ(b[0], 'A');
    EXPECT_EQ(unicodeCharToSjis(0xFF9E, b), 1);
    EXPECT_EQ(b[0], 0xDE);
    EXPECT_EQ(unicodeCharToSjis(0x6F22, b), 2);
    EXPECT_EQ(b[0], 0x8A);
    EXPECT_EQ(b[1], 0xBF);
}

// Every JIS X 0208 character: Shift_JIS -> Unicode -> Shift_JIS with our
// tables, and both Shift_JIS and EUC-JP checked against glibc's iconv.
TEST(UnicodeLookup, EveryJisX0208CharacterAgreesWithIconv) {
    std::vector<JisChar> chars = allJisChars();
    // The count of JIS X 0208 characters the tables hold; any added or lost entry changes it.
    ASSERT_EQ(chars.size(), 6879u);

    Bytes sjis;
    std::vector<uint32_t> ucs;
    // Each character must agree three ways: Shift_JIS to Unicode, Unicode back to the same
    // Shift_JIS code, and Unicode to its JIS code. So no two positions can share one Unicode
    // value.
    for (const JisChar& c : chars) {
        unsigned int s = jclib::jisToSjis(c.jis);
        ASSERT_EQ(sjisToUnicode(s), c.ucs);
        ASSERT_EQ(unicodeToSjis(c.ucs), s) << std::hex << c.ucs;
        ASSERT_EQ(unicodeToJis(c.ucs), c.jis);
        // High byte first, so the buffer is ordinary Shift_JIS text in JIS order, ready for iconv.
        sjis.push_back(static_cast<unsigned char>(s >> 8));
        sjis.push_back(static_cast<unsigned char>(s));
        ucs.push_back(c.ucs);
    }

    // Our Shift_JIS -> Unicode against iconv's.
    Bytes fromIconv;
    // glibc's SHIFT_JIS decoder must give the same code points in the same order as the tables.
    ASSERT_TRUE(runIconv("UTF-32LE", "SHIFT_JIS", sjis, &fromIconv));
    EXPECT_EQ(fromUtf32le(fromIconv), ucs);
    // One spare element for the terminator sjisToWide writes. The vector is then cut back to the
    // characters before the compare.
    std::vector<uint32_t> wide(sjis.size() + 1);
    ASSERT_EQ(sjisToWide(wide.data(), sjis.data(), static_cast<int>(sjis.size())), static_cast<int>(ucs.size()));
    wide.resize(ucs.size());
    EXPECT_EQ(wide, ucs);

    // Our Shift_JIS -> EUC-JP against iconv's encoding of the same characters.
    Bytes eucIconv;
    ASSERT_TRUE(runIconv("EUC-JP", "UTF-32LE", utf32le(ucs), &eucIconv));
    // EUC-JP uses two bytes for each JIS X 0208 character, as Shift_JIS does, so sjis.size() + 1
    // leaves room for the terminator.
    Bytes euc(sjis.size() + 1);
    int n = sjisToEucjp(sjis.data(), static_cast<int>(sjis.size()), euc.data(), euc.size());
    euc.resize(static_cast<size_t>(n));
    EXPECT_EQ(euc, eucIconv);
    Bytes back(euc.size() + 1);
    // Converting the EUC-JP back must give exactly the original Shift_JIS bytes.
    n = eucjpToSjis(euc.data(), static_cast<int>(euc.size()), back.data(), back.size());
    back.resize(static_cast<size_t>(n));
    EXPECT_EQ(back, sjis);

    // ISO-2022-JP written by us reads back through iconv.
    Bytes iso(sjis.size() + 8);
    // The extra 8 bytes leave room for an escape into the two-byte set and one back to ASCII,
    // three bytes each, plus the terminator.
    n = sjisToIso2022jp(sjis.data(), static_cast<int>(sjis.size()), iso.data(), iso.size());
    iso.resize(static_cast<size_t>(n));
    Bytes isoDecoded;
    ASSERT_TRUE(runIconv("UTF-32LE", "ISO-2022-JP", iso, &isoDecoded));
    EXPECT_EQ(fromUtf32le(isoDecoded), ucs);
    // back is reused, so it is reassigned to a full-size buffer after the earlier resize shrank
    // it.
    back.assign(iso.size() + 1, 0);
    n = iso2022jpToSjis(iso.data(), static_cast<int>(iso.size()), back.data(), back.size());
    back.resize(static_cast<size_t>(n));
    EXPECT_EQ(back, sjis);

    // UTF-8 both ways through the string conversions.
    std::vector<char> utf8(ucs.size() * 3 + 1);
    n = sjisToUtf8(sjis.data(), static_cast<int>(sjis.size()), utf8.data(), utf8.size());
    // The UTF-8 length must match what wideToUtf8 counts for the same code points, which ties the
    // two encoders together.
    ASSERT_EQ(n, wideToUtf8(ucs.data(), static_cast<int>(ucs.size()), nullptr));
    back.assign(sjis.size() + 1, 0);
    EXPECT_EQ(utf8ToSjis(utf8.data(), n, back.data(), back.size()), static_cast<int>(sjis.size()));
    back.resize(sjis.size());
    EXPECT_EQ(back, sjis);
}

// ---- string conversions ------------------------------------------------------

TEST(SjisToWide, MalformedInput) {
    // Unlike the UTF-8 decoders, sjisToWide writes a zero after the last unit. Unmapped codes and
    // bad bytes become U+FFFD. A lead byte followed by a non-trail gives U+FFFD and keeps the
    // second byte as its own character.
    struct Case {
        const char* what;
        Bytes in;
        std::vector<uint32_t> out;
    } cases[] = {
        {"mixed text", {'a', 0xB1, 0x82, 0xA0}, {'a', 0xFF71, 0x3042}},
        {"lone lead byte at the end", {'a', 0x82}, {'a', 0xFFFD}},
        {"lead byte with a bad trail", {0x82, 0x20}, {0xFFFD, ' '}},
        {"unmapped two-byte code", {0x87, 0x40}, {0xFFFD}},
        {"zero byte", {0x00, 'a'}, {0, 'a'}},
        {"byte 0x80", {0x80}, {0xFFFD}},
    };
    for (const Case& c : cases) {
        // Filled with 0xAAAA so the check at out[n] shows the terminator was really written, not
        // left from the fill.
        std::vector<uint32_t> out(c.in.size() + 1, 0xAAAA);
        int n = sjisToWide(out.data(), c.in.data(), static_cast<int>(c.in.size()));
        ASSERT_EQ(n, static_cast<int>(c.out.size())) << c.what;
        EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + n), c.out) << c.what;
        EXPECT_EQ(out[static_cast<size_t>(n)], 0u) << c.what << ": terminator";
    }
}

// The input is pairs of JIS bytes. A zero pair or a zero second byte stops the text, an odd last
// byte is ignored, a blank pair is copied as two spaces, and a pair outside JIS X 0208 becomes the
// geta mark 81 AC.
TEST(JisStringToSjis, PairsAndStops) {
    struct Case {
        const char* what;
        Bytes in;
        Bytes out;
    } cases[] = {
        {"two characters", {0x24, 0x22, 0x30, 0x21}, {0x82, 0xA0, 0x88, 0x9F}},
        {"stops at a zero pair", {0x24, 0x22, 0x00, 0x00, 0x24, 0x22}, {0x82, 0xA0}},
        {"stops at a zero second byte", {0x24, 0x22, 0x24, 0x00}, {0x82, 0xA0}},
        {"odd last byte ignored", {0x24, 0x22, 0x24}, {0x82, 0xA0}},
        {"blank padding copied", {0x24, 0x22, 0x20, 0x20}, {0x82, 0xA0, 0x20, 0x20}},
        {"gaiji code becomes geta", {0xB1, 0x21}, {0x81, 0xAC}},
        {"control pair becomes geta", {0x1F, 0x0A}, {0x81, 0xAC}},
    };
    for (const Case& c : cases) {
        Bytes out(c.in.size() + 1, 0xEE);  // exactly len + 1 bytes
        jisStringToSjis(out.data(), c.in.data(), static_cast<int>(c.in.size()));
        Bytes expect = c.out;
        expect.push_back(0);
        // Only the expected bytes and their terminator are compared. Any later bytes keep the 0xEE
        // fill and are cut off here.
        out.resize(expect.size());
        EXPECT_EQ(out, expect) << c.what;
    }
}

// Each input character becomes one two-byte JIS code, and a pair is written only if it and the
// terminator both fit. With outSize 4, 'a' takes bytes 0 and 1; 'b' would need bytes 2 and 3 plus
// a zero at 4, so only one pair is written.
TEST(SjisStringToJis, ConvertsAndBounds) {
    struct Case {
        const char* what;
        Bytes in;
        size_t outSize;
        Bytes out;
    } cases[] = {
        {"two-byte characters", {0x82, 0xA0, 0x88, 0x9F}, 16, {0x24, 0x22, 0x30, 0x21}},
        {"single bytes become full-width", {'A', ' ', 0xB1}, 16, {0x23, 0x41, 0x21, 0x21, 0x25, 0x22}},
        {"control byte becomes geta", {0x0A}, 16, {0x22, 0x2E}},
        {"user-defined area becomes geta", {0xF0, 0x40}, 16, {0x22, 0x2E}},
        {"lone lead byte at the end", {'a', 0x82}, 16, {0x23, 0x61, 0x22, 0x2E}},
        {"stops at a zero byte", {'a', 0, 'b'}, 16, {0x23, 0x61}},
        {"whole codes only", {'a', 'b', 'c'}, 4, {0x23, 0x61}},
        {"room for the zero only", {'a'}, 1, {}},
    };
    for (const Case& c : cases) {
        Bytes out(c.outSize, 0xEE);
        // Returns the bytes written before the terminator, which always lands at out[n].
        int n = sjisStringToJis(out.data(), out.size(), c.in.data(), static_cast<int>(c.in.size()));
        ASSERT_EQ(n, static_cast<int>(c.out.size())) << c.what;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), c.out) << c.what;
        EXPECT_EQ(out[static_cast<size_t>(n)], 0) << c.what;
    }
    // A null buffer of size 0 writes nothing and returns 0.
    EXPECT_EQ(sjisStringToJis(nullptr, 0, bytes("a").data(), 1), 0);
}

// The bounded string conversions: replacements, whole characters, limits.
TEST(StringConversions, Table) {
    // Each kind selects which converter the case runs.
    enum Kind { SjisUtf8, Utf8Sjis, SjisEuc, EucSjis, SjisIso, IsoSjis };
    // Every converter keeps room for the terminator and never writes part of a character. In
    // "UTF-8 never split", 'a' plus a three-byte character would fill all 4 bytes with no room for
    // the zero, so only 'a' is written. In "ISO-2022-JP stays in bounds", the two escapes and one
    // character take 8 bytes, the zero takes the ninth, and the second character is left out.
    struct Case {
        const char* what;
        Kind kind;
        std::string in;
        size_t outSize;
        std::string out;
    } cases[] = {
        {"UTF-8 of mixed text", SjisUtf8, "a\xB1\x82\xA0", 16, "a\xEF\xBD\xB1\xE3\x81\x82"},
        {"UTF-8 replacement for a lone lead", SjisUtf8, "a\x82", 16, "a\xEF\xBF\xBD"},
        {"UTF-8 never split", SjisUtf8, "a\x82\xA0", 4, "a"},
        {"Shift_JIS of mixed text", Utf8Sjis, "a\xE3\x81\x82\xEF\xBD\xB1", 16, "a\x82\xA0\xB1"},
        {"Shift_JIS geta for no form", Utf8Sjis, "\xC3\xA9", 16, "\x81\xAC"},
        {"Shift_JIS geta for a cut sequence", Utf8Sjis, "a\xE3\x81", 16, "a\x81\xAC"},
        {"Shift_JIS drops the BOM", Utf8Sjis,
         "\xEF\xBB\xBF"
         "a",
         16, "a"},
        {"Shift_JIS alias", Utf8Sjis, "\xEF\xBD\x9E", 16, "\x81\x60"},
        {"Shift_JIS never split", Utf8Sjis, "a\xE3\x81\x82", 3, "a"},
        {"EUC-JP of mixed text", SjisEuc, "a\xB1\x82\xA0", 16, "a\x8E\xB1\xA4\xA2"},
        {"EUC-JP geta for the user area", SjisEuc, "\xF0\x40", 16, "\xA2\xAE"},
        {"EUC-JP geta for a lone lead", SjisEuc, "\x82", 16, "\xA2\xAE"},
        {"EUC-JP never split", SjisEuc, "\x82\xA0\x82\xA0", 4, "\xA4\xA2"},
        {"from EUC-JP", EucSjis, "a\x8E\xB1\xA4\xA2", 16, "a\xB1\x82\xA0"},
        {"from EUC-JP, JIS X 0212 is geta", EucSjis,
         "\x8F\xB0\xA1"
         "a",
         16,
         "\x81\xAC"
         "a"},
        {"from EUC-JP, cut pair", EucSjis, "a\xA4", 16, "a\x81\xAC"},
        {"from EUC-JP, bad 0x8E", EucSjis,
         "\x8E"
         "a",
         16,
         "\x81\xAC"
         "a"},
        {"ISO-2022-JP of mixed text", SjisIso,
         "a\x82\xA0"
         "b",
         32, "a\x1B$B$\"\x1B(Bb"},
        {"ISO-2022-JP ends in ASCII", SjisIso, "\x82\xA0", 32, "\x1B$B$\"\x1B(B"},
        {"ISO-2022-JP half-width kana", SjisIso, "\xB1", 32, "\x1B(I1\x1B(B"},
        {"ISO-2022-JP stays in bounds", SjisIso, "\x82\xA0\x82\xA0", 9, "\x1B$B$\"\x1B(B"},
        {"ISO-2022-JP tiny buffer", SjisIso, "\x82\xA0", 3, ""},
        {"from ISO-2022-JP", IsoSjis, "a\x1B$B$\"0!\x1B(Bb", 32,
         "a\x82\xA0\x88\x9F"
         "b"},
        {"from ISO-2022-JP, ESC ( J is ASCII", IsoSjis, "\x1B(J\\~", 32, "\\~"},
        {"from ISO-2022-JP, kana set", IsoSjis, "\x1B(I1\x1B(B", 32, "\xB1"},
        {"from ISO-2022-JP, old kanji escape", IsoSjis, "\x1B$@$\"", 32, "\x82\xA0"},
        {"from ISO-2022-JP, unknown escape dropped", IsoSjis, "\x1B$(Dab\x1B(Bc", 32,
         "\x81\xAC"
         "c"},
        {"from ISO-2022-JP, cut pair", IsoSjis, "\x1B$B$", 32, "\x81\xAC"},
        {"from ISO-2022-JP, escape cut short", IsoSjis, "a\x1B$", 32, "a"},
        {"from ISO-2022-JP, 8-bit byte", IsoSjis, "a\xB1", 32, "a\x81\xAC"},
    };
    for (const Case& c : cases) {
        Bytes in = bytes(c.in);
        Bytes out(c.outSize, 0xEE);
        int len = static_cast<int>(in.size());
        // Starts at -2 so a kind the switch does not handle fails the ASSERT_GE below.
        int n = -2;
        switch (c.kind) {
            case SjisUtf8:
                n = sjisToUtf8(in.data(), len, reinterpret_cast<char*>(out.data()), out.size());
                break;
            case Utf8Sjis:
                n = utf8ToSjis(reinterpret_cast<const char*>(in.data()), len, out.data(), out.size());
                break;
            case SjisEuc:
                n = sjisToEucjp(in.data(), len, out.data(), out.size());
                break;
            case EucSjis:
                n = eucjpToSjis(in.data(), len, out.data(), out.size());
                break;
            case SjisIso:
                n = sjisToIso2022jp(in.data(), len, out.data(), out.size());
                break;
            case IsoSjis:
                n = iso2022jpToSjis(in.data(), len, out.data(), out.size());
                break;
        }
        ASSERT_GE(n, 0) << c.what;
        // The count stays below outSize, so out[n] lies inside the buffer and holds the
        // terminator.
        ASSERT_LT(static_cast<size_t>(n), c.outSize) << c.what;
        EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.out) << c.what;
        EXPECT_EQ(out[static_cast<size_t>(n)], 0) << c.what << ": terminator";
    }
}

// isUtf8Text gives 1 or 0. Empty text counts as valid, and so does a four-byte character.
TEST(Utf8Test, WellFormedOnly) {
    struct Case {
        const char* what;
        std::string text;
        int valid;
    } cases[] = {
        {"empty", "", 1},
        {"ASCII", "abc", 1},
        {"kana and a four-byte character", "\xE3\x81\x82\xF0\xA0\xAE\x9F", 1},
        {"Shift_JIS text", "\x82\xA0\x82\xA2", 0},
        {"cut at the end", "a\xE3\x81", 0},
        {"overlong", "\xC0\xAF", 0},
        {"surrogate", "\xED\xA0\x80", 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isUtf8Text(c.text.data(), static_cast<int>(c.text.size())), c.valid) << c.what;
}

// The byte-order mark is dropped and a zero unit ends the text. A surrogate pair is not joined: it
// becomes a single geta mark.
TEST(WideToSjis, PairsReplacementsAndBounds) {
    struct Case {
        const char* what;
        std::vector<uint32_t> in;
        size_t outSize;
        std::string out;
    } cases[] = {
        {"mixed text", {'a', 0x3042, 0xFF71}, 16, "a\x82\xA0\xB1"},
        {"alias", {0xFF5E}, 16, "\x81\x60"},
        {"byte-order mark dropped", {0xFEFF, 'a'}, 16, "a"},
        {"zero ends the text", {'a', 0, 'b'}, 16, "a"},
        {"no form is geta", {0xE9}, 16, "\x81\xAC"},
        {"surrogate pair is one geta", {0xD842, 0xDF9F}, 16, "\x81\xAC"},
        {"never split", {'a', 0x3042}, 3, "a"},
    };
    for (const Case& c : cases) {
        Bytes out(c.outSize, 0xEE);
        // The output is bounded like the other converters: whole characters only, with room left
        // for the terminator.
        int n = wideToSjis(c.in.data(), static_cast<int>(c.in.size()), out.data(), out.size());
        ASSERT_GE(n, 0) << c.what;
        EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.out) << c.what;
        EXPECT_EQ(out[static_cast<size_t>(n)], 0) << c.what;
    }
}

// Random bytes through every decoder, with output buffers of exactly the
// documented size (so the sanitizer build catches any write past them): each
// result stays inside its buffer, is terminated where documented, and
// counting agrees with converting.
TEST(BadInput, RandomBytesStayInsideBuffers) {
    // A fixed seed gives every run the same inputs, so a failure repeats. next() returns bits 16
    // to 30 of the state, a value from 0 to 32767.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    // Bytes drawn mostly from the interesting ranges: lead, trail, ESC, UTF-8.
    const unsigned char pool[] = {0x00, 0x1B, '$',  '(',  'B',  'I',  '@',  0x21, 0x7E, 0x7F, 0x80,
                                  0x81, 0x8E, 0x8F, 0x9F, 0xA0, 0xA1, 0xDF, 0xE0, 0xED, 0xEF, 0xF0,
                                  0xF4, 0xFC, 0xFE, 0xFF, 0x40, 0x5C, 0xBF, 0xC2, 'a',  '\n'};
    // 3000 rounds, each with a length from 0 to 23 bytes.
    for (int round = 0; round < 3000; ++round) {
        size_t len = next() % 24;
        Bytes in(len);
        // About a quarter of the bytes are the low byte of next(), so any value. The rest come
        // from the pool.
        for (auto& b : in) b = (next() % 4 == 0) ? static_cast<unsigned char>(next()) : pool[next() % sizeof pool];
        int n = static_cast<int>(len);
        const char* text = reinterpret_cast<const char*>(in.data());

        std::vector<uint32_t> wide(len + 1);
        int w = sjisToWide(wide.data(), in.data(), n);
        ASSERT_LE(w, n);
        ASSERT_EQ(wide[static_cast<size_t>(w)], 0u);

        // At least one element, so data() is valid; a length of 0 passes null, which asks only for
        // a count. For the other lengths, len units are enough, since each byte yields at most one
        // unit.
        std::vector<uint32_t> units(len ? len : 1);
        int u = utf8ToWide(text, n, len ? units.data() : nullptr);
        ASSERT_EQ(u, utf8ToWide(text, n, nullptr));
        ASSERT_LE(u, n);
        std::vector<uint16_t> u16(len ? len : 1);
        ASSERT_EQ(jclib::utf8ToUtf16(text, n, len ? u16.data() : nullptr), u);
        // A -1 (text ending inside a sequence) must also fail isUtf8Text. The reverse is not
        // asserted, because malformed bytes decode to U+FFFD without error.
        if (u < 0) {
            ASSERT_EQ(isUtf8Text(text, n), 0);
        }
        if (u > 0) {
            // Re-encodes the decoded units into a buffer of exactly the counted size.
            std::vector<char> utf8(static_cast<size_t>(wideToUtf8(units.data(), u, nullptr)));
            ASSERT_EQ(wideToUtf8(units.data(), u, utf8.data()), static_cast<int>(utf8.size()));
        }

        // n / 2 whole 16-bit units taken from the raw bytes, so an odd last byte is ignored. The
        // buffer is the counted length plus one spare byte.
        std::vector<char> le(static_cast<size_t>(utf16leToUtf8(in.data(), n / 2, nullptr)) + 1);
        ASSERT_EQ(utf16leToUtf8(in.data(), n / 2, le.data()), static_cast<int>(le.size()) - 1);

        // Exactly len + 1 bytes with no slack, so the sanitizer reports any write beyond them.
        Bytes jis(len + 1);
        jisStringToSjis(jis.data(), in.data(), n);

        // Sizes 1 to 8 drive the paths that cut output short. 4 * len + 8 leaves room for a full
        // conversion.
        for (size_t outSize : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(8), 4 * len + 8}) {
            Bytes out(outSize);
            char* cout = reinterpret_cast<char*>(out.data());
            // All seven bounded converters run on the same input and share one buffer, each
            // writing into it in turn.
            int r[] = {
                sjisStringToJis(out.data(), outSize, in.data(), n), sjisToUtf8(in.data(), n, cout, outSize),
                utf8ToSjis(text, n, out.data(), outSize),           sjisToEucjp(in.data(), n, out.data(), outSize),
                eucjpToSjis(in.data(), n, out.data(), outSize),     sjisToIso2022jp(in.data(), n, out.data(), outSize),
                iso2022jpToSjis(in.data(), n, out.data(), outSize),
            };
            // No converter may return a negative count or leave its terminator outside the buffer.
            for (int k : r) {
                ASSERT_GE(k, 0);
                ASSERT_LT(static_cast<size_t>(k), outSize);
            }
        }
    }
}
