// The classes of characters the type-7 reader's input side reads HTML by.
#pragma once

#include <cctype>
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

}  // namespace htmlinput
