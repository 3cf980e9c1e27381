// Numeric character references read by the rules each form sets.
#include "foundation/charref.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Case {
    const char* text;
    size_t maxDigits;
    size_t digitsBefore;
    bool endOfTextCloses;
    bool read;
    uint32_t value;
    bool hex;
    size_t length;
};

}  // namespace

TEST(CharRef, ReadsByRules) {
    const uint32_t kAbove = 0x110000;  // stands for "some number above 0x10FFFF"
    const Case cases[] = {
        // Both forms, either case of "x", text after the ";" left alone.
        {"&#65;", 0, 0, false, true, 65, false, 5},
        {"&#x41;rest", 0, 0, false, true, 0x41, true, 6},
        {"&#X1f600;", 0, 0, false, true, 0x1F600, true, 9},
        {"&#0;", 0, 0, false, true, 0, false, 4},
        // No digit, a digit of the other base, no ";", nothing after "&".
        {"&#;", 0, 0, false, false, 0, false, 0},
        {"&#x;", 0, 0, false, false, 0, false, 0},
        {"&#1a;", 0, 0, false, false, 0, false, 0},
        {"&#xg;", 0, 0, false, false, 0, false, 0},
        {"&#65 ", 0, 0, false, false, 0, false, 0},
        {"&#", 0, 0, false, false, 0, false, 0},
        {"&65;", 0, 0, false, false, 0, false, 0},
        {"#65;", 0, 0, false, false, 0, false, 0},
        // Full-width digits and bytes above 0x7F are no digits.
        {"&#\xEF\xBC\x91;", 0, 0, false, false, 0, false, 0},
        // The end of the text closes a reference only where the rules say so.
        {"&#65", 0, 0, false, false, 0, false, 0},
        {"&#65", 0, 0, true, true, 65, false, 4},
        {"&#x", 0, 0, true, false, 0, false, 0},
        {"&#65x", 0, 0, true, false, 0, false, 0},
        // A digit limit: reached with ";" next is a reference, with a digit next none.
        {"&#x0010FFFF;", 8, 0, false, true, 0x10FFFF, true, 12},
        {"&#x000010FFFF;", 8, 0, false, false, 0, false, 0},
        {"&#000000065;", 8, 0, false, false, 0, false, 0},
        {"&#000000065;", 0, 0, false, true, 65, false, 12},
        {"&#00000065", 8, 0, true, true, 65, false, 10},
        // A bound from the "&": digits at offsets up to 16 with 17.
        {"&#x0000000000041;", 0, 17, false, true, 0x41, true, 17},
        {"&#x00000000000041;", 0, 17, false, true, 0x41, true, 18},
        {"&#x000000000000041;", 0, 17, false, false, 0, false, 0},
        // With 16 (";" within 16 bytes of the "&").
        {"&#x0000000000041;", 0, 16, false, true, 0x41, true, 17},
        {"&#x00000000000041;", 0, 16, false, false, 0, false, 0},
        // Numbers beyond the last code point stay beyond it and never wrap:
        // 2^32 + 65 would wrap to 65.
        {"&#x110000;", 0, 0, false, true, 0x110000, true, 10},
        {"&#4294967361;", 0, 0, false, true, kAbove, false, 13},
        {"&#x100000041;", 0, 0, false, true, kAbove, true, 13},
        {"&#xFFFFFFFFFFFFFFFFFFFF;", 0, 0, false, true, kAbove, true, 24},
    };
    for (const Case& c : cases) {
        CharRefRules rules;
        rules.maxDigits = c.maxDigits;
        rules.digitsBefore = c.digitsBefore;
        rules.endOfTextCloses = c.endOfTextCloses;
        CharRef ref;
        ref.value = 7;
        const bool read = readCharRef(c.text, std::strlen(c.text), rules, &ref);
        EXPECT_EQ(read, c.read) << c.text;
        if (!read) {
            EXPECT_EQ(ref.value, 7u) << c.text << " (untouched when none is read)";
            continue;
        }
        if (c.value == kAbove)
            EXPECT_GT(ref.value, 0x10FFFFu) << c.text;
        else
            EXPECT_EQ(ref.value, c.value) << c.text;
        EXPECT_EQ(ref.hex, c.hex) << c.text;
        EXPECT_EQ(ref.length, c.length) << c.text;
    }
}

TEST(CharRef, ReadsNoFurtherThanTheLengthGiven) {
    // "&#65;" cut before its ";" is no reference, and 6 cut to "&#6" reads 6.
    CharRef ref;
    EXPECT_FALSE(readCharRef("&#65;", 4, CharRefRules(), &ref));
    CharRefRules closes;
    closes.endOfTextCloses = true;
    ASSERT_TRUE(readCharRef("&#65;", 3, closes, &ref));
    EXPECT_EQ(ref.value, 6u);
    EXPECT_EQ(ref.length, 3u);
}

TEST(CharRef, DigitsPieceByPiece) {
    // Digits taken one at a time give what the whole reference gives.
    uint32_t value = 0;
    for (const char* p = "1F600"; *p != 0; ++p)
        value = addCharRefDigit(value, charRefDigit(static_cast<unsigned char>(*p), true), true);
    EXPECT_EQ(value, 0x1F600u);
    EXPECT_EQ(charRefDigit('a', false), -1);
    EXPECT_EQ(charRefDigit('a', true), 10);
    EXPECT_EQ(charRefDigit('9', false), 9);
    // Past the last code point it stays past it over any number of digits.
    value = 0x10FFFF;
    for (int i = 0; i < 40; ++i) {
        value = addCharRefDigit(value, 9, false);
        EXPECT_GT(value, 0x10FFFFu);
    }
}
