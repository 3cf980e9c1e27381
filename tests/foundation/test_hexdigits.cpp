// Values of hexadecimal digits.
#include "foundation/hexdigits.h"

#include <gtest/gtest.h>

TEST(HexDigits, Table) {
    struct Case {
        uint32_t code;
        int value;
    };
    const Case cases[] = {
        {'0', 0},   {'9', 9},   {'a', 10},  {'f', 15},  {'A', 10},   {'F', 15},  {'c', 12},
        // Neighbours of the three ranges.
        {'/', -1},  {':', -1},  {'`', -1},  {'g', -1},  {'@', -1},   {'G', -1},
        // Not ASCII: a char read as negative, a Latin-1 letter, full-width "0" and "A".
        {static_cast<uint32_t>(static_cast<char>('\xE1')), -1}, {0xE1, -1}, {0xFF10, -1}, {0xFF21, -1},
        // A code whose low byte is a digit.
        {0x130, -1}, {0x141, -1}, {0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(hexDigitValue(c.code), c.value) << "code " << c.code;
}

TEST(HexDigits, EveryByte) {
    // Exactly the 22 digit bytes have a value, and they cover 0 to 15.
    int digits = 0, sum = 0;
    for (uint32_t b = 0; b < 256; ++b) {
        const int v = hexDigitValue(b);
        if (v < 0) continue;
        ++digits;
        sum += v;
        EXPECT_LT(v, 16);
    }
    EXPECT_EQ(digits, 22);
    EXPECT_EQ(sum, 45 + 2 * (10 + 11 + 12 + 13 + 14 + 15));
}
