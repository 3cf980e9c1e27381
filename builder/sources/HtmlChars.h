// The classes of characters the type-7 reader's input side reads HTML by.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace htmlinput {

inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

inline bool isAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

inline bool isAlpha(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// A character of a tag name after its first letter.
inline bool isNameChar(char c) {
    return isAlnum(c) || c == '-' || c == ':' || c == '_' || c == '.';
}

// ASCII letters in lower case.
inline std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Where the markup that text holds from `at` on ends: at its ">" outside
// quoted text, else at the text's end.
inline size_t markupEnd(const std::string& text, size_t at) {
    char quote = 0;
    while (at < text.size() && (quote != 0 || text[at] != '>')) {
        if (quote != 0 && text[at] == quote)
            quote = 0;
        else if (quote == 0 && (text[at] == '"' || text[at] == '\''))
            quote = text[at];
        ++at;
    }
    return at;
}

}  // namespace htmlinput
