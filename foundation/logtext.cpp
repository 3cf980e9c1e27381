// Names and values of the input as log lines show them.
#include "foundation/logtext.h"

#include <cstdio>

std::string logName(const std::string& text, size_t max) {
    std::string out;
    size_t at = 0;
    // The size check comes before each append, so a four-byte escape can leave out up to three
    // bytes past max.
    for (; at < text.size() && out.size() < max; ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    // Every byte was taken, so nothing was cut.
    if (at >= text.size()) return out;
    // Not inside a UTF-8 sequence.
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
        // Bytes of 0x80 or above were copied one for one, so this drops a cut sequence's lead and
        // continuation bytes until text[at] starts a character.
        out.pop_back();
        --at;
    }
    return out + "... (" + std::to_string(text.size()) + " bytes)";
}
