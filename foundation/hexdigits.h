// Hexadecimal digits of ASCII text.
#pragma once

#include <cstdint>

// The value (0 to 15) of the ASCII hexadecimal digit c ("0"-"9", "a"-"f",
// "A"-"F"); -1 for any other code, including full-width digits and every
// byte of 0x80 or above (a negative char included).
int hexDigitValue(uint32_t c);
