/*
 * Checks for "&#" or "&#x", reads digits under the CharRefRules limits and folds them through
 * addCharRefDigit, then requires ";" or, where the rules allow, the end of the text.
 */
#include "foundation/charref.h"

#include "foundation/hexdigits.h"

int charRefDigit(unsigned char c, bool hex) {
    if (hex) return hexDigitValue(c);
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

uint32_t addCharRefDigit(uint32_t value, int digit, bool hex) {
    // A value up to 0x10FFFF times 16 plus 15 still fits in 32 bits, and the next call then pins
    // it at 0x110000, so no run of digits can wrap.
    return value > 0x10FFFF ? 0x110000 : value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
}

bool readCharRef(const char* text, size_t length, const CharRefRules& rules, CharRef* ref) {
    if (length < 3 || text[0] != '&' || text[1] != '#') return false;
    const bool hex = text[2] == 'x' || text[2] == 'X';
    const size_t first = hex ? 3 : 2;
    size_t k = first;
    uint32_t value = 0;
    for (; k < length; ++k) {
        if (rules.maxDigits != 0 && k - first >= rules.maxDigits) break;
        if (rules.digitsBefore != 0 && k >= rules.digitsBefore) break;
        const int d = charRefDigit(static_cast<unsigned char>(text[k]), hex);
        if (d < 0) break;
        value = addCharRefDigit(value, d, hex);
    }
    if (k == first) return false;
    size_t end = k;
    if (k < length && text[k] == ';')
        end = k + 1;
    else if (!(k >= length && rules.endOfTextCloses))
        return false;
    ref->value = value;
    ref->hex = hex;
    ref->length = end;
    return true;
}
