// Numeric character references ("&#65;", "&#x41;") in ASCII-compatible text.
#pragma once

#include <cstddef>
#include <cstdint>

// What the forms that carry references read differently: how many digits a
// reference may have, how far from its "&" they may reach, and whether the
// end of the text closes one as its ";" does.
struct CharRefRules {
    size_t maxDigits = 0;     // digits read at most; 0: as many as follow
    size_t digitsBefore = 0;  // digits only at offsets below this from the "&"; 0: no bound
    bool endOfTextCloses = false;
};

// A numeric reference as read.
struct CharRef {
    uint32_t value = 0;  // any number above 0x10FFFF reads as one above it
    bool hex = false;    // written "&#x" or "&#X"
    size_t length = 0;   // bytes from the "&" through the ";" (through the last digit when the text ends there)
};

// Reads the reference at text: "&#" and decimal digits, or "&#x" ("&#X") and
// hexadecimal ones, then ";". False (ref untouched) when text does not start
// with one by the rules: no digit, or a digit limit reached where the next
// byte is no ";".
bool readCharRef(const char* text, size_t length, const CharRefRules& rules, CharRef* ref);

// The value of c as a digit of a decimal or hexadecimal reference, or -1.
int charRefDigit(unsigned char c, bool hex);

// value with digit appended; a number above 0x10FFFF stays above it (and
// never wraps), however many digits follow. For readers that take a
// reference's digits piece by piece.
uint32_t addCharRefDigit(uint32_t value, int digit, bool hex);
