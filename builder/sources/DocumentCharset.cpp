// The charset of a type-7 page and its bytes as UTF-8.
#include "builder/sources/DocumentCharset.h"

#include <iconv.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>

#include "builder/sources/HtmlChars.h"
#include "builder/sources/HtmlInput.h"
#include "foundation/codes/jclib.h"
#include "foundation/logtext.h"

namespace htmlinput {

namespace {

constexpr size_t kChunk = 64 * 1024;  // bytes read at a time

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
        const size_t end = markupEnd(text, at + 5);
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
            table[b] = numericReference(b);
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

ToUtf8::ToUtf8(const uint32_t table[256]) : m_kind(kSingleByte) {
    std::copy(table, table + 256, m_table);
}

void ToUtf8::convert(const char* p, size_t n, bool last, std::string* out) {
    std::string data = m_carry;
    data.append(p, n);
    m_carry.clear();
    const unsigned char* u = reinterpret_cast<const unsigned char*>(data.data());
    const size_t size = data.size();
    out->clear();
    switch (m_kind) {
        case kUtf8:
            utf8(u, size, last, out);
            break;
        case kShiftJis:
        case kEucJp:
            japanese(u, size, last, out);
            break;
        case kUtf16LE:
        case kUtf16BE:
            utf16(u, size, last, out);
            break;
        case kSingleByte:
            for (size_t i = 0; i < size; ++i) {
                // NUL and the C1 controls (windows-1252's undefined
                // bytes among them) show nothing.
                const uint32_t cp = m_table[u[i]];
                if (cp == 0 || (cp >= 0x80 && cp < 0xA0)) continue;
                char utf[4];
                out->append(utf, static_cast<size_t>(::wideToUtf8(&cp, 1, utf)));
            }
            break;
    }
}

void ToUtf8::utf8(const unsigned char* u, size_t n, bool last, std::string* out) {
    size_t i = 0;
    while (i < n) {
        unsigned c = u[i];
        size_t len = c < 0x80                   ? 1
                     : (c >= 0xC2 && c <= 0xDF) ? 2
                     : (c >= 0xE0 && c <= 0xEF) ? 3
                     : (c >= 0xF0 && c <= 0xF4) ? 4
                                                : 0;
        if (len == 0) {
            replacement(out);
            ++i;
            continue;
        }
        if (i + len > n) {
            if (!last) {
                m_carry.assign(reinterpret_cast<const char*>(u + i), n - i);
                return;
            }
            replacement(out);
            return;
        }
        if (::isUtf8Text(reinterpret_cast<const char*>(u + i), static_cast<int>(len))) {
            if (c != 0) out->append(reinterpret_cast<const char*>(u + i), len);
            i += len;
        } else {
            replacement(out);
            ++i;
        }
    }
}

void ToUtf8::japanese(const unsigned char* u, size_t n, bool last, std::string* out) {
    // Whole characters without NUL bytes, converted in one go.
    std::string whole;
    size_t i = 0;
    while (i < n) {
        unsigned c = u[i];
        size_t len = 1;
        if (m_kind == kShiftJis)
            len = jclib::isSjisLead(c) ? 2 : 1;
        else if (c == 0x8F)
            len = 3;
        else if (c >= 0x8E)
            len = 2;
        if (i + len > n) {
            if (!last)
                m_carry.assign(reinterpret_cast<const char*>(u + i), n - i);
            else
                replacement(&whole);
            break;
        }
        if (c != 0) whole.append(reinterpret_cast<const char*>(u + i), len);
        i += len;
    }
    if (m_kind == kEucJp) {
        std::vector<unsigned char> sjis(whole.size() + 1);
        int m = ::eucjpToSjis(reinterpret_cast<const unsigned char*>(whole.data()), static_cast<int>(whole.size()),
                              sjis.data(), sjis.size());
        whole.assign(reinterpret_cast<const char*>(sjis.data()), static_cast<size_t>(m));
    }
    // Runs of JIS X 0208 text in one go; a code that Windows Shift_JIS
    // adds gives the character it stands for, which the element rules
    // then write as JIS X 0208 or as a gaiji.
    const unsigned char* w = reinterpret_cast<const unsigned char*>(whole.data());
    size_t run = 0;
    for (size_t k = 0; k <= whole.size(); ++k) {
        uint32_t cp = 0;
        if (k < whole.size()) {
            if (!jclib::isSjisLead(w[k]) || k + 1 >= whole.size()) continue;
            const unsigned int code = (w[k] << 8) | w[k + 1];
            if (::sjisToUnicode(code) != 0 || (cp = ::windowsSjisToUnicode(code)) == 0) {
                ++k;
                continue;
            }
        }
        appendSjis(w + run, k - run, out);
        if (cp != 0) {
            char utf[4];
            out->append(utf, static_cast<size_t>(::wideToUtf8(&cp, 1, utf)));
            run = k + 2;
            ++k;
        }
    }
}

void ToUtf8::appendSjis(const unsigned char* sjis, size_t n, std::string* out) {
    if (n == 0) return;
    std::vector<char> utf(n * 3 + 4);
    int m = ::sjisToUtf8(sjis, static_cast<int>(n), utf.data(), utf.size());
    out->append(utf.data(), static_cast<size_t>(m));
}

void ToUtf8::utf16(const unsigned char* u, size_t n, bool last, std::string* out) {
    std::vector<unsigned char> le;
    le.reserve(n);
    size_t units = n / 2;
    for (size_t k = 0; k < units; ++k) {
        unsigned char lo = m_kind == kUtf16LE ? u[2 * k] : u[2 * k + 1];
        unsigned char hi = m_kind == kUtf16LE ? u[2 * k + 1] : u[2 * k];
        if (lo == 0 && hi == 0) continue;
        if (m_start && lo == 0xFF && hi == 0xFE) continue;  // the mark
        m_start = false;
        le.push_back(lo);
        le.push_back(hi);
    }
    size_t keepFrom = units * 2;
    // A high surrogate at the end waits for its partner.
    if (!last && le.size() >= 2 && le[le.size() - 1] >= 0xD8 && le[le.size() - 1] <= 0xDB) {
        le.resize(le.size() - 2);
        keepFrom -= 2;
    }
    if (!last) m_carry.assign(reinterpret_cast<const char*>(u + keepFrom), n - keepFrom);
    std::vector<char> utf(le.size() * 2 + 4);
    int m = ::utf16leToUtf8(le.data(), static_cast<int>(le.size() / 2), utf.data());
    out->append(utf.data(), static_cast<size_t>(m));
    if (last && n % 2 == 1) replacement(out);
}

// Its byte-order mark, else its declaration (a one-byte charset giving way
// to UTF-8 when the whole file is well-formed UTF-8 with characters of two
// bytes or more), else UTF-8 when the sample is well-formed UTF-8, else
// Shift_JIS.
DocumentCharset documentCharset(const std::vector<char>& head, FILE* file) {
    DocumentCharset d;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(head.data());
    const size_t n = head.size();
    if (n >= 2 && u[0] == 0xFF && u[1] == 0xFE) {
        d.kind = ToUtf8::kUtf16LE;
        return d;
    }
    if (n >= 2 && u[0] == 0xFE && u[1] == 0xFF) {
        d.kind = ToUtf8::kUtf16BE;
        return d;
    }
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) return d;
    const std::string label = htmlinput::declaredCharset(head.data(), n, &d.line);
    const htmlinput::CharsetName declared = htmlinput::charsetOfLabel(label);
    switch (declared.charset) {
        case htmlinput::Charset::kUtf8:
            return d;
        case htmlinput::Charset::kShiftJis:
            d.kind = ToUtf8::kShiftJis;
            return d;
        case htmlinput::Charset::kEucJp:
            d.kind = ToUtf8::kEucJp;
            return d;
        case htmlinput::Charset::kSingleByte: {
            htmlinput::Utf8Check check;
            check.feed(head.data(), n);
            std::vector<char> chunk(kChunk);
            size_t got;
            while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) check.feed(chunk.data(), got);
            std::clearerr(file);
            fseeko(file, static_cast<off_t>(n), SEEK_SET);
            if (check.wellFormed() && check.multiByte()) {
                d.note = std::string("declares charset ") + logName(label) + " but its bytes are UTF-8: read as UTF-8";
                return d;
            }
            if (htmlinput::singleByteTable(declared.name, d.table)) {
                d.kind = ToUtf8::kSingleByte;
                return d;
            }
            d.note = std::string("charset ") + logName(label) + " is not available here";
            break;
        }
        default:
            if (!label.empty()) d.note = "charset " + logName(label) + " unknown";
            break;
    }
    // Well-formed UTF-8 up to the last whole character of the sample.
    size_t end = n;
    size_t back = 0;
    while (end > 0 && back < 3 && (u[end - 1] & 0xC0) == 0x80) {
        --end;
        ++back;
    }
    if (end > 0 && u[end - 1] >= 0xC0) --end;
    d.kind = ::isUtf8Text(head.data(), static_cast<int>(end)) ? ToUtf8::kUtf8 : ToUtf8::kShiftJis;
    if (!d.note.empty()) d.note += d.kind == ToUtf8::kUtf8 ? ": read as UTF-8" : ": read as Shift_JIS";
    return d;
}

}  // namespace htmlinput
