// Charsets, character references and markup of type-7 pages as a browser
// reads them.
#include "builder/sources/HtmlInput.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/codes/jclib.h"

namespace htmlinput {

namespace {

struct Html5Entity {
    const char* name;
    uint32_t first;
    uint32_t second;
};

#include "builder/sources/html5_entities.inc"

// The labels of the charsets this reader knows, as browsers take them.
struct Label {
    const char* label;
    Charset charset;
    const char* name;
};

const Label kLabels[] = {
    // UTF-8
    {"unicode-1-1-utf-8", Charset::kUtf8, "UTF-8"},
    {"unicode11utf8", Charset::kUtf8, "UTF-8"},
    {"unicode20utf8", Charset::kUtf8, "UTF-8"},
    {"utf-8", Charset::kUtf8, "UTF-8"},
    {"utf8", Charset::kUtf8, "UTF-8"},
    {"x-unicode20utf8", Charset::kUtf8, "UTF-8"},
    // UTF-16 named inside a page: read as UTF-8 (see charsetOfLabel)
    {"csunicode", Charset::kUtf8, "UTF-8"},
    {"iso-10646-ucs-2", Charset::kUtf8, "UTF-8"},
    {"ucs-2", Charset::kUtf8, "UTF-8"},
    {"unicode", Charset::kUtf8, "UTF-8"},
    {"unicodefeff", Charset::kUtf8, "UTF-8"},
    {"unicodefffe", Charset::kUtf8, "UTF-8"},
    {"utf-16", Charset::kUtf8, "UTF-8"},
    {"utf-16be", Charset::kUtf8, "UTF-8"},
    {"utf-16le", Charset::kUtf8, "UTF-8"},
    // Japanese
    {"csshiftjis", Charset::kShiftJis, "Shift_JIS"},
    {"ms932", Charset::kShiftJis, "Shift_JIS"},
    {"ms_kanji", Charset::kShiftJis, "Shift_JIS"},
    {"shift-jis", Charset::kShiftJis, "Shift_JIS"},
    {"shift_jis", Charset::kShiftJis, "Shift_JIS"},
    {"sjis", Charset::kShiftJis, "Shift_JIS"},
    {"windows-31j", Charset::kShiftJis, "Shift_JIS"},
    {"x-sjis", Charset::kShiftJis, "Shift_JIS"},
    {"cp932", Charset::kShiftJis, "Shift_JIS"},
    {"cseucpkdfmtjapanese", Charset::kEucJp, "EUC-JP"},
    {"euc-jp", Charset::kEucJp, "EUC-JP"},
    {"x-euc-jp", Charset::kEucJp, "EUC-JP"},
    {"eucjp", Charset::kEucJp, "EUC-JP"},
    // One-byte charsets
    {"866", Charset::kSingleByte, "IBM866"},
    {"cp866", Charset::kSingleByte, "IBM866"},
    {"csibm866", Charset::kSingleByte, "IBM866"},
    {"ibm866", Charset::kSingleByte, "IBM866"},
    {"csisolatin2", Charset::kSingleByte, "ISO-8859-2"},
    {"iso-8859-2", Charset::kSingleByte, "ISO-8859-2"},
    {"iso-ir-101", Charset::kSingleByte, "ISO-8859-2"},
    {"iso8859-2", Charset::kSingleByte, "ISO-8859-2"},
    {"iso88592", Charset::kSingleByte, "ISO-8859-2"},
    {"iso_8859-2", Charset::kSingleByte, "ISO-8859-2"},
    {"iso_8859-2:1987", Charset::kSingleByte, "ISO-8859-2"},
    {"l2", Charset::kSingleByte, "ISO-8859-2"},
    {"latin2", Charset::kSingleByte, "ISO-8859-2"},
    {"csisolatin3", Charset::kSingleByte, "ISO-8859-3"},
    {"iso-8859-3", Charset::kSingleByte, "ISO-8859-3"},
    {"iso-ir-109", Charset::kSingleByte, "ISO-8859-3"},
    {"iso8859-3", Charset::kSingleByte, "ISO-8859-3"},
    {"iso88593", Charset::kSingleByte, "ISO-8859-3"},
    {"iso_8859-3", Charset::kSingleByte, "ISO-8859-3"},
    {"iso_8859-3:1988", Charset::kSingleByte, "ISO-8859-3"},
    {"l3", Charset::kSingleByte, "ISO-8859-3"},
    {"latin3", Charset::kSingleByte, "ISO-8859-3"},
    {"csisolatin4", Charset::kSingleByte, "ISO-8859-4"},
    {"iso-8859-4", Charset::kSingleByte, "ISO-8859-4"},
    {"iso-ir-110", Charset::kSingleByte, "ISO-8859-4"},
    {"iso8859-4", Charset::kSingleByte, "ISO-8859-4"},
    {"iso88594", Charset::kSingleByte, "ISO-8859-4"},
    {"iso_8859-4", Charset::kSingleByte, "ISO-8859-4"},
    {"iso_8859-4:1988", Charset::kSingleByte, "ISO-8859-4"},
    {"l4", Charset::kSingleByte, "ISO-8859-4"},
    {"latin4", Charset::kSingleByte, "ISO-8859-4"},
    {"csisolatincyrillic", Charset::kSingleByte, "ISO-8859-5"},
    {"cyrillic", Charset::kSingleByte, "ISO-8859-5"},
    {"iso-8859-5", Charset::kSingleByte, "ISO-8859-5"},
    {"iso-ir-144", Charset::kSingleByte, "ISO-8859-5"},
    {"iso8859-5", Charset::kSingleByte, "ISO-8859-5"},
    {"iso88595", Charset::kSingleByte, "ISO-8859-5"},
    {"iso_8859-5", Charset::kSingleByte, "ISO-8859-5"},
    {"iso_8859-5:1988", Charset::kSingleByte, "ISO-8859-5"},
    {"arabic", Charset::kSingleByte, "ISO-8859-6"},
    {"asmo-708", Charset::kSingleByte, "ISO-8859-6"},
    {"csiso88596e", Charset::kSingleByte, "ISO-8859-6"},
    {"csiso88596i", Charset::kSingleByte, "ISO-8859-6"},
    {"csisolatinarabic", Charset::kSingleByte, "ISO-8859-6"},
    {"ecma-114", Charset::kSingleByte, "ISO-8859-6"},
    {"iso-8859-6", Charset::kSingleByte, "ISO-8859-6"},
    {"iso-8859-6-e", Charset::kSingleByte, "ISO-8859-6"},
    {"iso-8859-6-i", Charset::kSingleByte, "ISO-8859-6"},
    {"iso-ir-127", Charset::kSingleByte, "ISO-8859-6"},
    {"iso8859-6", Charset::kSingleByte, "ISO-8859-6"},
    {"iso88596", Charset::kSingleByte, "ISO-8859-6"},
    {"iso_8859-6", Charset::kSingleByte, "ISO-8859-6"},
    {"iso_8859-6:1987", Charset::kSingleByte, "ISO-8859-6"},
    {"csisolatingreek", Charset::kSingleByte, "ISO-8859-7"},
    {"ecma-118", Charset::kSingleByte, "ISO-8859-7"},
    {"elot_928", Charset::kSingleByte, "ISO-8859-7"},
    {"greek", Charset::kSingleByte, "ISO-8859-7"},
    {"greek8", Charset::kSingleByte, "ISO-8859-7"},
    {"iso-8859-7", Charset::kSingleByte, "ISO-8859-7"},
    {"iso-ir-126", Charset::kSingleByte, "ISO-8859-7"},
    {"iso8859-7", Charset::kSingleByte, "ISO-8859-7"},
    {"iso88597", Charset::kSingleByte, "ISO-8859-7"},
    {"iso_8859-7", Charset::kSingleByte, "ISO-8859-7"},
    {"iso_8859-7:1987", Charset::kSingleByte, "ISO-8859-7"},
    {"sun_eu_greek", Charset::kSingleByte, "ISO-8859-7"},
    {"csiso88598e", Charset::kSingleByte, "ISO-8859-8"},
    {"csisolatinhebrew", Charset::kSingleByte, "ISO-8859-8"},
    {"hebrew", Charset::kSingleByte, "ISO-8859-8"},
    {"iso-8859-8", Charset::kSingleByte, "ISO-8859-8"},
    {"iso-8859-8-e", Charset::kSingleByte, "ISO-8859-8"},
    {"iso-ir-138", Charset::kSingleByte, "ISO-8859-8"},
    {"iso8859-8", Charset::kSingleByte, "ISO-8859-8"},
    {"iso88598", Charset::kSingleByte, "ISO-8859-8"},
    {"iso_8859-8", Charset::kSingleByte, "ISO-8859-8"},
    {"iso_8859-8:1988", Charset::kSingleByte, "ISO-8859-8"},
    {"visual", Charset::kSingleByte, "ISO-8859-8"},
    {"csiso88598i", Charset::kSingleByte, "ISO-8859-8-I"},
    {"iso-8859-8-i", Charset::kSingleByte, "ISO-8859-8-I"},
    {"logical", Charset::kSingleByte, "ISO-8859-8-I"},
    {"csisolatin6", Charset::kSingleByte, "ISO-8859-10"},
    {"iso-8859-10", Charset::kSingleByte, "ISO-8859-10"},
    {"iso-ir-157", Charset::kSingleByte, "ISO-8859-10"},
    {"iso8859-10", Charset::kSingleByte, "ISO-8859-10"},
    {"iso885910", Charset::kSingleByte, "ISO-8859-10"},
    {"l6", Charset::kSingleByte, "ISO-8859-10"},
    {"latin6", Charset::kSingleByte, "ISO-8859-10"},
    {"iso-8859-13", Charset::kSingleByte, "ISO-8859-13"},
    {"iso8859-13", Charset::kSingleByte, "ISO-8859-13"},
    {"iso885913", Charset::kSingleByte, "ISO-8859-13"},
    {"iso-8859-14", Charset::kSingleByte, "ISO-8859-14"},
    {"iso8859-14", Charset::kSingleByte, "ISO-8859-14"},
    {"iso885914", Charset::kSingleByte, "ISO-8859-14"},
    {"csisolatin9", Charset::kSingleByte, "ISO-8859-15"},
    {"iso-8859-15", Charset::kSingleByte, "ISO-8859-15"},
    {"iso8859-15", Charset::kSingleByte, "ISO-8859-15"},
    {"iso885915", Charset::kSingleByte, "ISO-8859-15"},
    {"iso_8859-15", Charset::kSingleByte, "ISO-8859-15"},
    {"l9", Charset::kSingleByte, "ISO-8859-15"},
    {"iso-8859-16", Charset::kSingleByte, "ISO-8859-16"},
    {"cskoi8r", Charset::kSingleByte, "KOI8-R"},
    {"koi", Charset::kSingleByte, "KOI8-R"},
    {"koi8", Charset::kSingleByte, "KOI8-R"},
    {"koi8-r", Charset::kSingleByte, "KOI8-R"},
    {"koi8_r", Charset::kSingleByte, "KOI8-R"},
    {"koi8-ru", Charset::kSingleByte, "KOI8-U"},
    {"koi8-u", Charset::kSingleByte, "KOI8-U"},
    {"csmacintosh", Charset::kSingleByte, "macintosh"},
    {"mac", Charset::kSingleByte, "macintosh"},
    {"macintosh", Charset::kSingleByte, "macintosh"},
    {"x-mac-roman", Charset::kSingleByte, "macintosh"},
    {"dos-874", Charset::kSingleByte, "windows-874"},
    {"iso-8859-11", Charset::kSingleByte, "windows-874"},
    {"iso8859-11", Charset::kSingleByte, "windows-874"},
    {"iso885911", Charset::kSingleByte, "windows-874"},
    {"tis-620", Charset::kSingleByte, "windows-874"},
    {"windows-874", Charset::kSingleByte, "windows-874"},
    {"cp1250", Charset::kSingleByte, "windows-1250"},
    {"windows-1250", Charset::kSingleByte, "windows-1250"},
    {"x-cp1250", Charset::kSingleByte, "windows-1250"},
    {"cp1251", Charset::kSingleByte, "windows-1251"},
    {"windows-1251", Charset::kSingleByte, "windows-1251"},
    {"x-cp1251", Charset::kSingleByte, "windows-1251"},
    {"ansi_x3.4-1968", Charset::kSingleByte, "windows-1252"},
    {"ascii", Charset::kSingleByte, "windows-1252"},
    {"cp1252", Charset::kSingleByte, "windows-1252"},
    {"cp819", Charset::kSingleByte, "windows-1252"},
    {"csisolatin1", Charset::kSingleByte, "windows-1252"},
    {"ibm819", Charset::kSingleByte, "windows-1252"},
    {"iso-8859-1", Charset::kSingleByte, "windows-1252"},
    {"iso-ir-100", Charset::kSingleByte, "windows-1252"},
    {"iso8859-1", Charset::kSingleByte, "windows-1252"},
    {"iso88591", Charset::kSingleByte, "windows-1252"},
    {"iso_8859-1", Charset::kSingleByte, "windows-1252"},
    {"iso_8859-1:1987", Charset::kSingleByte, "windows-1252"},
    {"l1", Charset::kSingleByte, "windows-1252"},
    {"latin1", Charset::kSingleByte, "windows-1252"},
    {"us-ascii", Charset::kSingleByte, "windows-1252"},
    {"windows-1252", Charset::kSingleByte, "windows-1252"},
    {"x-cp1252", Charset::kSingleByte, "windows-1252"},
    {"x-user-defined", Charset::kSingleByte, "windows-1252"},
    {"cp1253", Charset::kSingleByte, "windows-1253"},
    {"windows-1253", Charset::kSingleByte, "windows-1253"},
    {"x-cp1253", Charset::kSingleByte, "windows-1253"},
    {"cp1254", Charset::kSingleByte, "windows-1254"},
    {"csisolatin5", Charset::kSingleByte, "windows-1254"},
    {"iso-8859-9", Charset::kSingleByte, "windows-1254"},
    {"iso-ir-148", Charset::kSingleByte, "windows-1254"},
    {"iso8859-9", Charset::kSingleByte, "windows-1254"},
    {"iso88599", Charset::kSingleByte, "windows-1254"},
    {"iso_8859-9", Charset::kSingleByte, "windows-1254"},
    {"iso_8859-9:1989", Charset::kSingleByte, "windows-1254"},
    {"l5", Charset::kSingleByte, "windows-1254"},
    {"latin5", Charset::kSingleByte, "windows-1254"},
    {"windows-1254", Charset::kSingleByte, "windows-1254"},
    {"x-cp1254", Charset::kSingleByte, "windows-1254"},
    {"cp1255", Charset::kSingleByte, "windows-1255"},
    {"windows-1255", Charset::kSingleByte, "windows-1255"},
    {"x-cp1255", Charset::kSingleByte, "windows-1255"},
    {"cp1256", Charset::kSingleByte, "windows-1256"},
    {"windows-1256", Charset::kSingleByte, "windows-1256"},
    {"x-cp1256", Charset::kSingleByte, "windows-1256"},
    {"cp1257", Charset::kSingleByte, "windows-1257"},
    {"windows-1257", Charset::kSingleByte, "windows-1257"},
    {"x-cp1257", Charset::kSingleByte, "windows-1257"},
    {"cp1258", Charset::kSingleByte, "windows-1258"},
    {"windows-1258", Charset::kSingleByte, "windows-1258"},
    {"x-cp1258", Charset::kSingleByte, "windows-1258"},
    {"x-mac-cyrillic", Charset::kSingleByte, "x-mac-cyrillic"},
    {"x-mac-ukrainian", Charset::kSingleByte, "x-mac-cyrillic"},
};

// The name iconv knows a one-byte charset by.
const char* iconvName(const char* name) {
    static const struct {
        const char* name;
        const char* iconv;
    } kNames[] = {
        {"IBM866", "IBM866"},
        {"ISO-8859-8-I", "ISO-8859-8"},
        {"KOI8-U", "KOI8-U"},
        {"macintosh", "MACINTOSH"},
        {"windows-874", "CP874"},
        {"windows-1250", "CP1250"},
        {"windows-1251", "CP1251"},
        {"windows-1252", "CP1252"},
        {"windows-1253", "CP1253"},
        {"windows-1254", "CP1254"},
        {"windows-1255", "CP1255"},
        {"windows-1256", "CP1256"},
        {"windows-1257", "CP1257"},
        {"windows-1258", "CP1258"},
        {"x-mac-cyrillic", "MAC-UK"},
    };
    for (const auto& n : kNames)
        if (std::strcmp(n.name, name) == 0) return n.iconv;
    return name;  // ISO-8859-N, KOI8-R
}

// Where a browser's one-byte charset differs from iconv's.
const struct {
    const char* name;
    unsigned char byte;
    uint32_t cp;
} kBrowserBytes[] = {
    {"KOI8-U", 0xAE, 0x045E},  // the Belarusian short u of KOI8-RU
    {"KOI8-U", 0xBE, 0x040E},
    {"macintosh", 0xC6, 0x2206},
    {"macintosh", 0xF0, 0xF8FF},
    {"x-mac-cyrillic", 0xFF, 0x20AC},
    {"windows-1255", 0xCA, 0x05BA},
};

// windows-1252's characters of 0x80..0x9F.
const uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool isAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool isAlpha(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// A character of a tag name after its first letter.
bool isNameChar(char c) {
    return isAlnum(c) || c == '-' || c == ':' || c == '_' || c == '.';
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The value of attribute `name` in the tag text (lower case, from its "<"
// on); false when the tag has no such attribute.
bool attributeValue(const std::string& tag, const char* name, std::string* value) {
    size_t at = 1;
    while (at < tag.size() && !isSpace(tag[at])) ++at;  // the tag's name
    while (at < tag.size()) {
        while (at < tag.size() && (isSpace(tag[at]) || tag[at] == '/')) ++at;
        const size_t start = at;
        while (at < tag.size() && !isSpace(tag[at]) && tag[at] != '=' && tag[at] != '>') ++at;
        if (at == start) break;
        const std::string attr = tag.substr(start, at - start);
        while (at < tag.size() && isSpace(tag[at])) ++at;
        std::string v;
        if (at < tag.size() && tag[at] == '=') {
            ++at;
            while (at < tag.size() && isSpace(tag[at])) ++at;
            if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
                const size_t end = tag.find(tag[at], at + 1);
                v = tag.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
                at = end == std::string::npos ? tag.size() : end + 1;
            } else {
                const size_t vs = at;
                while (at < tag.size() && !isSpace(tag[at]) && tag[at] != '>') ++at;
                v = tag.substr(vs, at - vs);
            }
        }
        if (attr == name) {
            *value = v;
            return true;
        }
    }
    return false;
}

// The charset named after "charset=" in a Content-Type value.
std::string charsetOfContent(const std::string& content) {
    size_t at = content.find("charset");
    if (at == std::string::npos) return std::string();
    at += 7;
    while (at < content.size() && isSpace(content[at])) ++at;
    if (at >= content.size() || content[at] != '=') return std::string();
    ++at;
    while (at < content.size() && (isSpace(content[at]) || content[at] == '"' || content[at] == '\'')) ++at;
    size_t end = at;
    while (end < content.size() && !isSpace(content[end]) && content[end] != ';' && content[end] != '"' &&
           content[end] != '\'')
        ++end;
    return content.substr(at, end - at);
}

void appendUtf8(uint32_t cp, std::string* out) {
    char utf[8];
    out->append(utf, static_cast<size_t>(::wideToUtf8(&cp, 1, utf)));
}

// A character of a reference as the parser gets it: the characters of
// markup as the references it knows, line breaks and tabs as references
// (so that the parser counts lines as in the file), other control
// characters, which show nothing, left out.
void appendReferenced(uint32_t cp, std::string* out) {
    switch (cp) {
        case '&':
            out->append("&amp;");
            return;
        case '<':
            out->append("&lt;");
            return;
        case '>':
            out->append("&gt;");
            return;
        case '"':
            out->append("&quot;");
            return;
        case '\'':
            out->append("&#39;");
            return;
        case '\t':
            out->append("&#9;");
            return;
        case '\n':
            out->append("&#10;");
            return;
        case '\r':
            out->append("&#13;");
            return;
        default:
            break;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return;
    appendUtf8(cp, out);
}

}  // namespace

CharsetName charsetOfLabel(const std::string& label) {
    size_t b = 0, e = label.size();
    while (b < e && isSpace(label[b])) ++b;
    while (e > b && isSpace(label[e - 1])) --e;
    const std::string key = lower(label.substr(b, e - b));
    for (const Label& l : kLabels)
        if (key == l.label) return {l.charset, l.name};
    return {};
}

std::string declaredCharset(const char* data, size_t size, int* line) {
    const std::string text = lower(std::string(data, size));
    auto lineAt = [&](size_t at) {
        if (line != nullptr) *line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
    };
    // The XML declaration, at the very start.
    if (text.compare(0, 5, "<?xml") == 0) {
        const size_t end = text.find("?>");
        std::string value;
        if (attributeValue(text.substr(0, end), "encoding", &value) && !value.empty()) {
            lineAt(0);
            return value;
        }
    }
    // META elements before the body.
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos) {
        if (text.compare(at, 4, "<!--") == 0) {
            const size_t end = text.find("-->", at + 4);
            if (end == std::string::npos) break;
            at = end + 3;
            continue;
        }
        if (text.compare(at, 5, "<body") == 0) break;
        if (text.compare(at, 5, "<meta") != 0 || at + 5 >= text.size() || isNameChar(text[at + 5])) {
            ++at;
            continue;
        }
        // The tag, to its ">" outside quotes.
        size_t end = at + 5;
        char quote = 0;
        while (end < text.size() && (quote != 0 || text[end] != '>')) {
            if (quote != 0 && text[end] == quote)
                quote = 0;
            else if (quote == 0 && (text[end] == '"' || text[end] == '\''))
                quote = text[end];
            ++end;
        }
        const std::string tag = text.substr(at, end - at);
        std::string value, equiv;
        if (attributeValue(tag, "charset", &value) && !value.empty()) {
            lineAt(at);
            return value;
        }
        if (attributeValue(tag, "http-equiv", &equiv) && equiv == "content-type" &&
            attributeValue(tag, "content", &value)) {
            value = charsetOfContent(value);
            if (!value.empty()) {
                lineAt(at);
                return value;
            }
        }
        at = end;
    }
    return std::string();
}

bool singleByteTable(const char* name, uint32_t table[256]) {
    iconv_t cd = iconv_open("UTF-32LE", iconvName(name));
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    const bool windows1252 = std::strcmp(name, "windows-1252") == 0;
    for (unsigned b = 0; b < 256; ++b) {
        if (b < 0x80) {
            table[b] = b;
            continue;
        }
        char in = static_cast<char>(b);
        unsigned char out[16];
        char* inp = &in;
        size_t inLeft = 1;
        char* outp = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        iconv(cd, nullptr, nullptr, &outp, &outLeft);  // a character held back for a combining mark
        const size_t got = sizeof out - outLeft;
        if (r != static_cast<size_t>(-1) && got >= 4)
            table[b] = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
        else if (windows1252 && b < 0xA0)
            table[b] = kWindows1252High[b - 0x80];
        else
            table[b] = b < 0xA0 ? b : 0xFFFD;  // an undefined byte of 0x80-0x9F is its C1 control
    }
    iconv_close(cd);
    for (const auto& p : kBrowserBytes)
        if (std::strcmp(p.name, name) == 0) table[p.byte] = p.cp;
    return true;
}

void Utf8Check::feed(const char* data, size_t size) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size && m_ok; ++i) {
        const unsigned c = u[i];
        if (m_need > 0) {
            unsigned lo = 0x80, hi = 0xBF;
            if (m_second) {
                if (m_lead == 0xE0) lo = 0xA0;
                if (m_lead == 0xED) hi = 0x9F;
                if (m_lead == 0xF0) lo = 0x90;
                if (m_lead == 0xF4) hi = 0x8F;
            }
            if (c < lo || c > hi) {
                m_ok = false;
                break;
            }
            m_second = false;
            --m_need;
            continue;
        }
        if (c < 0x80) continue;
        m_multi = true;
        m_lead = c;
        m_second = true;
        if (c >= 0xC2 && c <= 0xDF)
            m_need = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            m_need = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            m_need = 3;
        else
            m_ok = false;
    }
}

uint32_t numericReference(uint32_t value) {
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F) return kWindows1252High[value - 0x80];
    return value;
}

bool namedReference(const std::string& name, uint32_t* first, uint32_t* second) {
    const Html5Entity* end = kHtml5Entities + sizeof kHtml5Entities / sizeof kHtml5Entities[0];
    const Html5Entity* at = std::lower_bound(kHtml5Entities, end, name, [](const Html5Entity& e, const std::string& n) {
        return std::strcmp(e.name, n.c_str()) < 0;
    });
    if (at == end || name != at->name) return false;
    *first = at->first;
    *second = at->second;
    return true;
}

void ReferenceFilter::filter(const std::string& in, bool last, std::string* out) {
    out->clear();
    m_buf.append(in);
    size_t i = 0;
    while (i < m_buf.size()) {
        const size_t used = step(i, last, out);
        if (used == 0) break;
        i += used;
    }
    m_buf.erase(0, i);
    if (last) {
        out->append(m_buf);
        m_buf.clear();
    }
}

size_t ReferenceFilter::step(size_t i, bool last, std::string* out) {
    const std::string& b = m_buf;
    const char c = b[i];
    switch (m_state) {
        case kData: {
            if (c == '&') return reference(i, last, false, out);
            if (c == '<') return markupStart(i, last, out);
            size_t j = b.find_first_of("&<", i);
            if (j == std::string::npos) j = b.size();
            out->append(b, i, j - i);
            return j - i;
        }
        case kTag: {
            if (m_quote != 0) {
                if (c == m_quote) {
                    m_quote = 0;
                    *out += c;
                    return 1;
                }
                if (c == '&') return reference(i, last, true, out);
                size_t j = b.find_first_of(m_quote == '"' ? "\"&" : "'&", i);
                if (j == std::string::npos) j = b.size();
                out->append(b, i, j - i);
                return j - i;
            }
            if (c == '&') {
                m_afterEqual = false;
                return reference(i, last, true, out);
            }
            *out += c;
            if (m_afterEqual && (c == '"' || c == '\'')) {
                m_quote = c;
                m_afterEqual = false;
            } else if (c == '=') {
                m_afterEqual = true;
            } else if (!isSpace(c)) {
                m_afterEqual = false;
            }
            if (c == '>') {
                m_afterEqual = false;
                m_state = kData;
                if (!m_endTag && (m_tagName == "script" || m_tagName == "style" || m_tagName == "xmp" ||
                                  m_tagName == "iframe" || m_tagName == "noembed" || m_tagName == "noframes")) {
                    m_state = kRaw;
                    m_rawName = m_tagName;
                }
            }
            return 1;
        }
        case kComment:
        case kCdata: {
            const char* close = m_state == kComment ? "-->" : "]]>";
            const size_t j = b.find(close, i);
            size_t upTo = j == std::string::npos ? (last ? b.size() : (b.size() > i + 2 ? b.size() - 2 : i)) : j;
            if (upTo == i && j != i) return 0;
            if (m_state == kComment) {
                out->append(b, i, upTo - i);
            } else {
                for (size_t k = i; k < upTo; ++k) {
                    const char d = b[k];
                    if (d == '&')
                        out->append("&amp;");
                    else if (d == '<')
                        out->append("&lt;");
                    else if (d == '>')
                        out->append("&gt;");
                    else
                        *out += d;
                }
            }
            if (j == upTo && j != std::string::npos) {
                if (m_state == kComment) out->append(close);
                m_state = kData;
                return upTo - i + 3;
            }
            return upTo - i;
        }
        case kDecl: {
            size_t j = b.find('>', i);
            if (j == std::string::npos) {
                out->append(b, i, std::string::npos);
                return b.size() - i;
            }
            out->append(b, i, j + 1 - i);
            m_state = kData;
            return j + 1 - i;
        }
        case kDropTag: {
            // Nothing of the end tag but its line breaks.
            size_t j = i;
            while (j < b.size() && b[j] != '>') {
                if (b[j] == '\n') *out += '\n';
                ++j;
            }
            if (j < b.size()) {
                m_state = kData;
                return j + 1 - i;
            }
            return j - i;
        }
        case kRaw:
            return raw(i, last, out);
    }
    return 1;
}

size_t ReferenceFilter::markupStart(size_t i, bool last, std::string* out) {
    const std::string& b = m_buf;
    const size_t n = b.size() - i;
    if (n < 2) {
        if (!last) return 0;
        out->append("&lt;");
        return 1;
    }
    const char d = b[i + 1];
    if (d == '!') {
        static const char kCommentOpen[] = "<!--";
        static const char kCdataOpen[] = "<![CDATA[";
        if (b.compare(i, 4, kCommentOpen) == 0) {
            out->append(kCommentOpen);
            m_state = kComment;
            return 4;
        }
        if (b.compare(i, 9, kCdataOpen) == 0) {
            m_state = kCdata;
            return 9;
        }
        // Too little to tell yet.
        if (!last && ((n < 4 && b.compare(i, n, kCommentOpen, n) == 0) || (n < 9 && b.compare(i, n, kCdataOpen, n) == 0)))
            return 0;
        out->append("<!");
        m_state = kDecl;
        return 2;
    }
    if (d == '?') {
        out->append("<?");
        m_state = kDecl;
        return 2;
    }
    const bool end = d == '/';
    const size_t s = i + (end ? 2 : 1);
    if (s >= b.size()) {
        if (!last) return 0;
        out->append(b, i, std::string::npos);
        return n;
    }
    if (!isAlpha(b[s])) {
        if (end) {
            out->append("</");
            m_state = kDecl;
            return 2;
        }
        // A "<" that starts no tag is text.
        out->append("&lt;");
        return 1;
    }
    size_t e = s;
    while (e < b.size() && isNameChar(b[e]) && e - s < 64) ++e;
    if (e >= b.size() && !last) return 0;
    m_tagName = lower(b.substr(s, e - s));
    m_endTag = end;
    if (end && (m_tagName == "html" || m_tagName == "body")) {
        m_state = kDropTag;
        return e - i;
    }
    out->append(b, i, e - i);
    m_state = kTag;
    m_quote = 0;
    m_afterEqual = false;
    return e - i;
}

size_t ReferenceFilter::raw(size_t i, bool last, std::string* out) {
    const std::string& b = m_buf;
    if (b[i] == '<') {
        const size_t need = m_rawName.size() + 3;
        if (b.size() - i < need && !last) return 0;
        if (b.compare(i, 2, "</") == 0 && b.size() - i >= need - 1 &&
            lower(b.substr(i + 2, m_rawName.size())) == m_rawName &&
            (b.size() - i < need || !isNameChar(b[i + need - 1]))) {
            m_state = kData;
            return markupStart(i, last, out);
        }
        *out += '<';
        return 1;
    }
    size_t j = b.find('<', i);
    if (j == std::string::npos) j = b.size();
    out->append(b, i, j - i);
    return j - i;
}

size_t ReferenceFilter::reference(size_t i, bool last, bool attribute, std::string* out) {
    const std::string& b = m_buf;
    if (i + 1 >= b.size()) {
        if (!last) return 0;
        out->append("&amp;");
        return 1;
    }
    const char d = b[i + 1];
    if (d == '#') {
        size_t j = i + 2;
        bool hex = false;
        if (j < b.size() && (b[j] == 'x' || b[j] == 'X')) {
            hex = true;
            ++j;
        }
        const size_t digits = j;
        uint32_t value = 0;
        while (j < b.size() && (hex ? std::isxdigit(static_cast<unsigned char>(b[j])) != 0
                                    : std::isdigit(static_cast<unsigned char>(b[j])) != 0)) {
            const char h = b[j];
            const uint32_t v = h <= '9' ? static_cast<uint32_t>(h - '0')
                                        : static_cast<uint32_t>((h | 0x20) - 'a' + 10);
            value = value > 0x10FFFF ? 0x110000 : value * (hex ? 16 : 10) + v;
            ++j;
        }
        if (j >= b.size() && !last) return 0;
        if (j == digits) {
            // "&#" without digits is text.
            out->append("&amp;");
            return 1;
        }
        if (j < b.size() && b[j] == ';') ++j;
        appendReferenced(numericReference(value), out);
        return j - i;
    }
    if (!isAlnum(d)) {
        out->append("&amp;");
        return 1;
    }
    size_t j = i + 1;
    while (j < b.size() && isAlnum(b[j]) && j - i <= 40) ++j;
    if (j >= b.size() && !last) return 0;
    const std::string name = b.substr(i + 1, j - i - 1);
    uint32_t first = 0, second = 0;
    if (j < b.size() && b[j] == ';' && namedReference(name + ";", &first, &second)) {
        appendReferenced(first, out);
        if (second != 0) appendReferenced(second, out);
        return j + 1 - i;
    }
    // The longest legacy name the text starts with.
    for (size_t k = name.size(); k >= 2; --k) {
        if (!namedReference(name.substr(0, k), &first, &second)) continue;
        const char next = k < name.size() ? name[k] : (j < b.size() ? b[j] : '\0');
        if (attribute && (next == '=' || isAlnum(next))) break;
        appendReferenced(first, out);
        if (second != 0) appendReferenced(second, out);
        return 1 + k;
    }
    out->append("&amp;");
    return 1;
}

}  // namespace htmlinput
