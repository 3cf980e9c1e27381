// The charset of a type-7 page and its bytes as UTF-8.
#include "builder/sources/DocumentCharset.h"

#include <iconv.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>

#include "builder/sources/HtmlChars.h"
#include "builder/sources/HtmlInput.h"
#include "builder/sources/SourceCharset.h"
#include "foundation/codes/jclib.h"
#include "foundation/logtext.h"

namespace htmlinput {

namespace {

// Size of each read when documentCharset scans the rest of the file to check whether a declared
// one-byte charset's bytes are really UTF-8.
constexpr size_t kChunk = 64 * 1024;  // bytes read at a time

// The labels of the charsets this reader knows, as browsers take them.
struct Label {
    // The label as it is matched: lower case with no surrounding white space, since charsetOfLabel
    // trims and lowers the key before an exact comparison.
    const char* label;
    Charset charset;
    // The charset's own name; for one-byte charsets it is what singleByteTable, iconvName and
    // kBrowserBytes compare with strcmp, so the three must spell it the same way, case included.
    const char* name;
};

// Searched from the top by exact equality, so the first entry equal to a key decides. Several
// labels share one kind and name; a label missing here makes charsetOfLabel return an empty
// CharsetName, and documentCharset then notes the charset as unknown.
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
    {"csiso2022jp", Charset::kIso2022Jp, "ISO-2022-JP"},
    {"iso-2022-jp", Charset::kIso2022Jp, "ISO-2022-JP"},
    // Korean
    {"cseuckr", Charset::kEucKr, "EUC-KR"},
    {"csksc56011987", Charset::kEucKr, "EUC-KR"},
    {"euc-kr", Charset::kEucKr, "EUC-KR"},
    {"iso-ir-149", Charset::kEucKr, "EUC-KR"},
    {"korean", Charset::kEucKr, "EUC-KR"},
    {"ks_c_5601-1987", Charset::kEucKr, "EUC-KR"},
    {"ks_c_5601-1989", Charset::kEucKr, "EUC-KR"},
    {"ksc5601", Charset::kEucKr, "EUC-KR"},
    {"ksc_5601", Charset::kEucKr, "EUC-KR"},
    {"windows-949", Charset::kEucKr, "EUC-KR"},
    // Chinese
    {"chinese", Charset::kGb18030, "GBK"},
    {"csgb2312", Charset::kGb18030, "GBK"},
    {"csiso58gb231280", Charset::kGb18030, "GBK"},
    {"gb2312", Charset::kGb18030, "GBK"},
    {"gb_2312", Charset::kGb18030, "GBK"},
    {"gb_2312-80", Charset::kGb18030, "GBK"},
    {"gbk", Charset::kGb18030, "GBK"},
    {"iso-ir-58", Charset::kGb18030, "GBK"},
    {"x-gbk", Charset::kGb18030, "GBK"},
    {"gb18030", Charset::kGb18030, "gb18030"},
    {"big5", Charset::kBig5, "Big5"},
    {"big5-hkscs", Charset::kBig5, "Big5"},
    {"cn-big5", Charset::kBig5, "Big5"},
    {"csbig5", Charset::kBig5, "Big5"},
    {"x-x-big5", Charset::kBig5, "Big5"},
    // Charsets a browser does not decode: the whole page is one U+FFFD
    {"csiso2022kr", Charset::kReplacement, "replacement"},
    {"hz-gb-2312", Charset::kReplacement, "replacement"},
    {"iso-2022-cn", Charset::kReplacement, "replacement"},
    {"iso-2022-cn-ext", Charset::kReplacement, "replacement"},
    {"iso-2022-kr", Charset::kReplacement, "replacement"},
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
    // A case-sensitive match against the names of kLabels; a name not listed is handed to iconv
    // unchanged.
    for (const auto& n : kNames)
        if (std::strcmp(n.name, name) == 0) return n.iconv;
    return name;  // ISO-8859-N, KOI8-R
}

// Where a browser's one-byte charset differs from iconv's.
const struct {
    // Applied after iconv has filled a one-byte table, so each entry replaces iconv's character
    // for that byte of the named charset.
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
    // Starts past the "<" and skips the element's name up to the first white space. For "<meta
    // charset=utf-8>" the loop below skips the space, reads "charset", sees "=", takes the
    // unquoted "utf-8" up to ">" and returns it.
    size_t at = 1;
    while (at < tag.size() && !isSpace(tag[at])) ++at;  // the tag's name
    while (at < tag.size()) {
        while (at < tag.size() && (isSpace(tag[at]) || tag[at] == '/')) ++at;
        const size_t start = at;
        while (at < tag.size() && !isSpace(tag[at]) && tag[at] != '=' && tag[at] != '>') ++at;
        // No name characters here: the end of the tag, its ">", or a stray "=" (which the name
        // loop cannot step over) ends the search without a match.
        if (at == start) break;
        const std::string attr = tag.substr(start, at - start);
        while (at < tag.size() && isSpace(tag[at])) ++at;
        std::string v;
        if (at < tag.size() && tag[at] == '=') {
            ++at;
            while (at < tag.size() && isSpace(tag[at])) ++at;
            // A quoted value runs to the next quote of the same kind; when that quote is missing
            // the value takes the rest of the tag and the scan ends.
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
        // The first attribute with this name wins. An attribute written without "=" still matches,
        // with an empty value, which declaredCharset then ignores.
        if (attr == name) {
            *value = v;
            return true;
        }
    }
    return false;
}

// The charset named after "charset=" in a Content-Type value.
std::string charsetOfContent(const std::string& content) {
    // Takes the first "charset" in the value. For "text/html; charset = \"shift_jis\"" it skips
    // the spaces, requires "=", skips space and the quote, and stops at the closing quote:
    // "shift_jis". Without "=" after the word the result is empty.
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

// The characters (at most two) that iconv makes of n bytes, all of which
// must be used: how many, 0 when they make none.
size_t iconvCharacters(iconv_t cd, const unsigned char* p, size_t n, uint32_t cps[2]) {
    // n must be at most 4, the size of in; callers pass 1, 2 or 4 bytes.
    char in[4];
    std::memcpy(in, p, n);
    unsigned char out[16];
    char* inp = in;
    size_t inLeft = n;
    char* outp = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    // Resets the converter's shift state so that nothing left from the previous code of the same
    // descriptor changes how this one is read.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    // Flushing writes out a character iconv may still be holding, which would otherwise be lost
    // when only a few bytes are converted alone.
    iconv(cd, nullptr, nullptr, &outp, &outLeft);  // a character held back for a combining mark
    // UTF-32LE gives four bytes a character, so the 16-byte buffer holds up to four characters.
    const size_t got = (sizeof out - outLeft) / 4;
    // A conversion error, input iconv did not consume completely, or no output all mean the bytes
    // make no character. The count returned may exceed two, though only the first two characters
    // are stored.
    if (r == static_cast<size_t>(-1) || inLeft != 0 || got == 0) return 0;
    for (size_t k = 0; k < got && k < 2; ++k)
        cps[k] =
            out[4 * k] | (out[4 * k + 1] << 8) | (out[4 * k + 2] << 16) | (static_cast<uint32_t>(out[4 * k + 3]) << 24);
    return got;
}

// The characters of the two-byte codes of EUC-KR, GB18030 and Big5 as a
// browser reads them: lead bytes 0x81-0xFE, trail bytes from 0x40 (0x41 for
// EUC-KR) to 0xFE, GBK and Big5 without 0x7F and Big5 without 0x7F-0xA0.
// Read once from iconv's tables (its GB18030 and its windows-949 and
// Big5-HKSCS, the browser's Korean and Big5), mended where a browser's
// table differs. 0: no character.
class DoubleByteTable {
public:
    explicit DoubleByteTable(ToUtf8::Kind kind);
    // The character of lead and trail; second gets the second character of
    // the few Big5 codes that stand for two (0 for the others).
    uint32_t at(unsigned lead, unsigned trail, uint32_t* second) const;
    // GB18030's four-byte codes (lead, digit, lead, digit).
    uint32_t fourBytes(const unsigned char* p) const;

private:
    static uint32_t decodeOne(iconv_t cd, const unsigned char* p, size_t n, uint32_t* second);
    ToUtf8::Kind m_kind;
    std::vector<uint32_t> m_cells;  // 126 rows of 191 trail bytes (0x40-0xFE)
    std::vector<std::pair<unsigned, uint32_t>> m_seconds;
    std::vector<uint16_t> m_four;  // GB18030's four-byte codes of the BMP, by their number from 0x81308130
};

// Where a browser's two-byte tables differ from iconv's: GB18030's codes
// of 2022 (iconv's are of 2005), and the Big5 codes of the browser's table
// that iconv's Big5-HKSCS lacks or maps to a compatibility character.
const struct {
    ToUtf8::Kind kind;
    unsigned code;
    uint32_t cp;
} kBrowserCodes[] = {
    {ToUtf8::kGb18030, 0xA3A0, 0x3000}, {ToUtf8::kGb18030, 0xFE51, 0xE816}, {ToUtf8::kGb18030, 0xFE52, 0xE817},
    {ToUtf8::kGb18030, 0xFE53, 0xE818}, {ToUtf8::kGb18030, 0xFE6C, 0xE831}, {ToUtf8::kGb18030, 0xFE76, 0xE83B},
    {ToUtf8::kGb18030, 0xFE91, 0xE855}, {ToUtf8::kBig5, 0x8E69, 0x7BB8},    {ToUtf8::kBig5, 0x8E6F, 0x7C06},
    {ToUtf8::kBig5, 0x8E7E, 0x7CCE},    {ToUtf8::kBig5, 0x8EAB, 0x7DD2},    {ToUtf8::kBig5, 0x8EB4, 0x7E1D},
    {ToUtf8::kBig5, 0x8ECD, 0x8005},    {ToUtf8::kBig5, 0x8ED0, 0x8028},    {ToUtf8::kBig5, 0x8F57, 0x83C1},
    {ToUtf8::kBig5, 0x8F69, 0x84A8},    {ToUtf8::kBig5, 0x8F6E, 0x840F},    {ToUtf8::kBig5, 0x8FCB, 0x89A6},
    {ToUtf8::kBig5, 0x8FCC, 0x89A9},    {ToUtf8::kBig5, 0x8FFE, 0x8D77},    {ToUtf8::kBig5, 0x906D, 0x90FD},
    {ToUtf8::kBig5, 0x907A, 0x92B9},    {ToUtf8::kBig5, 0x90DC, 0x975C},    {ToUtf8::kBig5, 0x90F1, 0x97FF},
    {ToUtf8::kBig5, 0x91BF, 0x9F16},    {ToUtf8::kBig5, 0x9244, 0x8503},    {ToUtf8::kBig5, 0x92AF, 0x5159},
    {ToUtf8::kBig5, 0x92B0, 0x515B},    {ToUtf8::kBig5, 0x92B1, 0x515D},    {ToUtf8::kBig5, 0x92B2, 0x515E},
    {ToUtf8::kBig5, 0x92C8, 0x936E},    {ToUtf8::kBig5, 0x92D1, 0x7479},    {ToUtf8::kBig5, 0x9447, 0x6D67},
    {ToUtf8::kBig5, 0x94CA, 0x799B},    {ToUtf8::kBig5, 0x95D9, 0x9097},    {ToUtf8::kBig5, 0x9644, 0x975D},
    {ToUtf8::kBig5, 0x96ED, 0x701E},    {ToUtf8::kBig5, 0x96FC, 0x5B28},    {ToUtf8::kBig5, 0x9B76, 0x7201},
    {ToUtf8::kBig5, 0x9B78, 0x77D7},    {ToUtf8::kBig5, 0x9B7B, 0x7E87},    {ToUtf8::kBig5, 0x9BC6, 0x99D6},
    {ToUtf8::kBig5, 0x9BDE, 0x91D4},    {ToUtf8::kBig5, 0x9BEC, 0x60DE},    {ToUtf8::kBig5, 0x9BF6, 0x6FB6},
    {ToUtf8::kBig5, 0x9C42, 0x8F36},    {ToUtf8::kBig5, 0x9C53, 0x4FBB},    {ToUtf8::kBig5, 0x9C62, 0x71DF},
    {ToUtf8::kBig5, 0x9C68, 0x9104},    {ToUtf8::kBig5, 0x9C6B, 0x9DF0},    {ToUtf8::kBig5, 0x9C77, 0x83CF},
    {ToUtf8::kBig5, 0x9CBC, 0x5C10},    {ToUtf8::kBig5, 0x9CBD, 0x79E3},    {ToUtf8::kBig5, 0x9CD0, 0x5A67},
    {ToUtf8::kBig5, 0x9D57, 0x8F0B},    {ToUtf8::kBig5, 0x9D5A, 0x7B51},    {ToUtf8::kBig5, 0x9DC4, 0x62D0},
    {ToUtf8::kBig5, 0x9EA9, 0x6062},    {ToUtf8::kBig5, 0x9EEF, 0x75F9},    {ToUtf8::kBig5, 0x9EFD, 0x6C4A},
    {ToUtf8::kBig5, 0x9F60, 0x9B2E},    {ToUtf8::kBig5, 0x9F66, 0x9F17},    {ToUtf8::kBig5, 0x9FCB, 0x50ED},
    {ToUtf8::kBig5, 0x9FD8, 0x5F0C},    {ToUtf8::kBig5, 0xA063, 0x880F},    {ToUtf8::kBig5, 0xA077, 0x62CE},
    {ToUtf8::kBig5, 0xA0D5, 0x7468},    {ToUtf8::kBig5, 0xA0DF, 0x7162},    {ToUtf8::kBig5, 0xA0E4, 0x7250},
    {ToUtf8::kBig5, 0xA145, 0x2027},    {ToUtf8::kBig5, 0xA14E, 0xFE51},    {ToUtf8::kBig5, 0xA15A, 0x2574},
    {ToUtf8::kBig5, 0xA1C2, 0x00AF},    {ToUtf8::kBig5, 0xA1C3, 0xFFE3},    {ToUtf8::kBig5, 0xA1C5, 0x02CD},
    {ToUtf8::kBig5, 0xA1E3, 0xFF5E},    {ToUtf8::kBig5, 0xA1F2, 0x2295},    {ToUtf8::kBig5, 0xA1F3, 0x2299},
    {ToUtf8::kBig5, 0xA1FE, 0xFF0F},    {ToUtf8::kBig5, 0xA240, 0xFF3C},    {ToUtf8::kBig5, 0xA241, 0x2215},
    {ToUtf8::kBig5, 0xA242, 0xFE68},    {ToUtf8::kBig5, 0xA244, 0xFFE5},    {ToUtf8::kBig5, 0xA246, 0xFFE0},
    {ToUtf8::kBig5, 0xA247, 0xFFE1},    {ToUtf8::kBig5, 0xA2CC, 0x5341},    {ToUtf8::kBig5, 0xA2CE, 0x5345},
    {ToUtf8::kBig5, 0xA3C0, 0x2400},    {ToUtf8::kBig5, 0xA3C1, 0x2401},    {ToUtf8::kBig5, 0xA3C2, 0x2402},
    {ToUtf8::kBig5, 0xA3C3, 0x2403},    {ToUtf8::kBig5, 0xA3C4, 0x2404},    {ToUtf8::kBig5, 0xA3C5, 0x2405},
    {ToUtf8::kBig5, 0xA3C6, 0x2406},    {ToUtf8::kBig5, 0xA3C7, 0x2407},    {ToUtf8::kBig5, 0xA3C8, 0x2408},
    {ToUtf8::kBig5, 0xA3C9, 0x2409},    {ToUtf8::kBig5, 0xA3CA, 0x240A},    {ToUtf8::kBig5, 0xA3CB, 0x240B},
    {ToUtf8::kBig5, 0xA3CC, 0x240C},    {ToUtf8::kBig5, 0xA3CD, 0x240D},    {ToUtf8::kBig5, 0xA3CE, 0x240E},
    {ToUtf8::kBig5, 0xA3CF, 0x240F},    {ToUtf8::kBig5, 0xA3D0, 0x2410},    {ToUtf8::kBig5, 0xA3D1, 0x2411},
    {ToUtf8::kBig5, 0xA3D2, 0x2412},    {ToUtf8::kBig5, 0xA3D3, 0x2413},    {ToUtf8::kBig5, 0xA3D4, 0x2414},
    {ToUtf8::kBig5, 0xA3D5, 0x2415},    {ToUtf8::kBig5, 0xA3D6, 0x2416},    {ToUtf8::kBig5, 0xA3D7, 0x2417},
    {ToUtf8::kBig5, 0xA3D8, 0x2418},    {ToUtf8::kBig5, 0xA3D9, 0x2419},    {ToUtf8::kBig5, 0xA3DA, 0x241A},
    {ToUtf8::kBig5, 0xA3DB, 0x241B},    {ToUtf8::kBig5, 0xA3DC, 0x241C},    {ToUtf8::kBig5, 0xA3DD, 0x241D},
    {ToUtf8::kBig5, 0xA3DE, 0x241E},    {ToUtf8::kBig5, 0xA3DF, 0x241F},    {ToUtf8::kBig5, 0xA3E0, 0x2421},
    {ToUtf8::kBig5, 0xA3E1, 0x20AC},    {ToUtf8::kBig5, 0xC6CF, 0x5EF4},    {ToUtf8::kBig5, 0xC6D3, 0x65E0},
    {ToUtf8::kBig5, 0xC6D5, 0x7676},    {ToUtf8::kBig5, 0xC6D7, 0x96B6},    {ToUtf8::kBig5, 0xC6DE, 0x3003},
    {ToUtf8::kBig5, 0xC6DF, 0x4EDD},    {ToUtf8::kBig5, 0xFA5F, 0x5029},    {ToUtf8::kBig5, 0xFA66, 0x507D},
    {ToUtf8::kBig5, 0xFABD, 0x5305},    {ToUtf8::kBig5, 0xFAC5, 0x5344},    {ToUtf8::kBig5, 0xFAD5, 0x537F},
    {ToUtf8::kBig5, 0xFB48, 0x5605},    {ToUtf8::kBig5, 0xFBB8, 0x5A77},    {ToUtf8::kBig5, 0xFBF3, 0x5E75},
    {ToUtf8::kBig5, 0xFBF9, 0x5ED0},    {ToUtf8::kBig5, 0xFC4F, 0x5F58},    {ToUtf8::kBig5, 0xFC6C, 0x60A4},
    {ToUtf8::kBig5, 0xFCB9, 0x6490},    {ToUtf8::kBig5, 0xFCE2, 0x6674},    {ToUtf8::kBig5, 0xFCF1, 0x675E},
    {ToUtf8::kBig5, 0xFDB7, 0x6C9C},    {ToUtf8::kBig5, 0xFDB8, 0x6E1D},    {ToUtf8::kBig5, 0xFDBB, 0x6E2F},
    {ToUtf8::kBig5, 0xFDF1, 0x716E},    {ToUtf8::kBig5, 0xFE52, 0x732A},    {ToUtf8::kBig5, 0xFE6F, 0x745C},
    {ToUtf8::kBig5, 0xFEAA, 0x74E9},    {ToUtf8::kBig5, 0xFEDD, 0x7809},
};

// The JIS X 0208 codes whose character a browser's ISO-2022-JP takes from
// the Windows table.
const struct {
    unsigned jis;
    uint32_t cp;
} kJisAsBrowser[] = {{0x2141, 0xFF5E}, {0x2142, 0x2225}, {0x215D, 0xFF0D},
                     {0x2171, 0xFFE0}, {0x2172, 0xFFE1}, {0x224C, 0xFFE2}};

// GB18030's four-byte codes that iconv leaves without a character (those
// of 2005's two-byte codes, which 2022 moved): the first code's number
// from 0x81308130, the first character and how many follow in a row.
const struct {
    uint32_t pointer;
    uint32_t cp;
    uint32_t count;
} kBrowserFourBytes[] = {
    {19057, 0x9FB4, 8},   // 0x82359037-0x82359134
    {39076, 0xFE10, 10},  // 0x84318236-0x84318335
};

// Builds the whole two-byte table up front by asking iconv for every lead and trail pair, so that
// at() is a plain array lookup while a document is read.
DoubleByteTable::DoubleByteTable(ToUtf8::Kind kind) : m_kind(kind), m_cells(126 * 191, 0) {
    const char* name = kind == ToUtf8::kEucKr ? "CP949" : kind == ToUtf8::kBig5 ? "BIG5-HKSCS" : "GB18030";
    iconv_t cd = iconv_open("UTF-32LE", name);
    // When iconv cannot open the charset every cell stays 0, so each two-byte code reads as
    // U+FFFD, and for GB18030 m_four stays empty; the browser corrections below are not applied
    // either.
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = kind == ToUtf8::kEucKr ? 0x41 : 0x40; trail <= 0xFE; ++trail) {
            // Trails outside the charset's range keep cell 0, which at() reports as no character.
            if (trail == 0x7F || (kind == ToUtf8::kBig5 && trail > 0x7E && trail < 0xA1)) continue;
            const unsigned char code[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            uint32_t second = 0;
            // A cell's index is (lead - 0x81) * 191 + (trail - 0x40): lead 0x81 with trail 0x40 is
            // cell 0, lead 0x82 with trail 0x40 is cell 191, and lead 0xFE with trail 0xFE is 125
            // * 191 + 190 = 24065, the last of the 126 * 191 cells.
            m_cells[(lead - 0x81) * 191 + trail - 0x40] = decodeOne(cd, code, 2, &second);
            // Codes that iconv turns into two characters keep the second one here, keyed by lead
            // and trail as one number.
            if (second != 0) m_seconds.emplace_back((lead << 8) | trail, second);
        }
    if (kind == ToUtf8::kGb18030) {
        // One entry per four-byte code by its number: k / 12600 gives the first byte's offset from
        // 0x81, k / 1260 % 10 the first digit, k / 10 % 126 the third byte's offset and k % 10 the
        // second digit, the inverse of fourBytes' formula.
        m_four.resize(39420);
        for (uint32_t k = 0; k < m_four.size(); ++k) {
            const unsigned char code[4] = {
                static_cast<unsigned char>(0x81 + k / 12600), static_cast<unsigned char>(0x30 + k / 1260 % 10),
                static_cast<unsigned char>(0x81 + k / 10 % 126), static_cast<unsigned char>(0x30 + k % 10)};
            const uint32_t cp = decodeOne(cd, code, 4, nullptr);
            // Entries are 16 bits, so a character beyond the BMP is stored as 0; those codes are
            // read through the range check in fourBytes instead.
            m_four[k] = static_cast<uint16_t>(cp < 0x10000 ? cp : 0);
        }
        // Each run fills count entries from its pointer with consecutive characters: the run at
        // 19057 with count 8 sets m_four[19057] through m_four[19064] to cp through cp + 7.
        for (const auto& f : kBrowserFourBytes)
            for (uint32_t k = 0; k < f.count; ++k) m_four[f.pointer + k] = static_cast<uint16_t>(f.cp + k);
    }
    iconv_close(cd);
    // Applied after iconv's values, so these corrections win. The code is split into lead and
    // trail for the index: 0xA145 is lead 0xA1, trail 0x45, cell 32 * 191 + 5 = 6117.
    for (const auto& c : kBrowserCodes)
        if (c.kind == kind) m_cells[((c.code >> 8) - 0x81) * 191 + (c.code & 0xFF) - 0x40] = c.cp;
}

uint32_t DoubleByteTable::decodeOne(iconv_t cd, const unsigned char* p, size_t n, uint32_t* second) {
    uint32_t cps[2] = {0, 0};
    if (iconvCharacters(cd, p, n, cps) == 0) return 0;
    if (second != nullptr) *second = cps[1];
    return cps[0];
}

uint32_t DoubleByteTable::at(unsigned lead, unsigned trail, uint32_t* second) const {
    *second = 0;
    // Bytes outside the table give 0, which the callers read as no character.
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE) return 0;
    const uint32_t cp = m_cells[(lead - 0x81) * 191 + trail - 0x40];
    // The search over m_seconds runs only for codes that have a character, and the last matching
    // entry sets second.
    if (cp != 0 && !m_seconds.empty())
        for (const auto& s : m_seconds)
            if (s.first == ((lead << 8) | trail)) *second = s.second;
    return cp;
}

uint32_t DoubleByteTable::fourBytes(const unsigned char* p) const {
    // The number of a four-byte code counted from 0x81308130: 0x82359037 gives ((1 * 10 + 5) * 126
    // + 15) * 10 + 7 = 19057, the first pointer of kBrowserFourBytes.
    const uint32_t pointer =
        ((static_cast<uint32_t>(p[0] - 0x81) * 10 + (p[1] - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30);
    if (pointer < m_four.size()) return m_four[pointer];
    // Pointer 189000 gives U+10000 and 1237575 gives U+10FFFF; numbers between the BMP table's end
    // and 189000, or past 1237575, give 0.
    if (pointer >= 189000 && pointer <= 1237575) return 0x10000 + pointer - 189000;  // beyond the BMP
    return 0;
}

const DoubleByteTable& doubleByteTable(ToUtf8::Kind kind) {
    // The three tables are built together the first time any of them is needed and kept for the
    // rest of the run.
    static const DoubleByteTable euckr(ToUtf8::kEucKr), gb18030(ToUtf8::kGb18030), big5(ToUtf8::kBig5);
    return kind == ToUtf8::kEucKr ? euckr : kind == ToUtf8::kBig5 ? big5 : gb18030;
}

void appendChar(uint32_t cp, std::string* out) {
    // A code point of 0 writes nothing, which lets callers append the second character of a code
    // without checking whether it has one.
    if (cp == 0) return;
    char utf[4];
    out->append(utf, static_cast<size_t>(::wideToUtf8(&cp, 1, utf)));
}

}  // namespace

CharsetName charsetOfLabel(const std::string& label) {
    // Trims white space from both ends and lowers the rest, so " Shift_JIS " finds the entry
    // "shift_jis".
    size_t b = 0, e = label.size();
    while (b < e && isSpace(label[b])) ++b;
    while (e > b && isSpace(label[e - 1])) --e;
    const std::string key = lower(label.substr(b, e - b));
    for (const Label& l : kLabels)
        if (key == l.label) return {l.charset, l.name};
    return {};
}

std::string declaredCharset(const char* data, size_t size, int* line) {
    // The whole sample is lowered once, so the names compared below and the label returned are
    // lower case.
    const std::string text = lower(std::string(data, size));
    auto lineAt = [&](size_t at) {
        // The line of a declaration is one more than the count of line feeds before its "<".
        if (line != nullptr) *line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
    };
    // The XML declaration, at the very start.
    if (text.compare(0, 5, "<?xml") == 0) {
        // Without "?>" the whole sample is searched as the declaration. An "encoding" with an
        // empty value does not count, and the META search runs instead.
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
        // A comment is stepped over as a whole so that META text inside it is not read; a comment
        // left open ends the search with no declaration.
        if (text.compare(at, 4, "<!--") == 0) {
            const size_t end = text.find("-->", at + 4);
            if (end == std::string::npos) break;
            at = end + 3;
            continue;
        }
        // Declarations count only before the body; the first "<body" ends the search.
        if (text.compare(at, 5, "<body") == 0) break;
        // "<meta" must end the element's name: "<metadata" is skipped one character at a time like
        // any other tag.
        if (text.compare(at, 5, "<meta") != 0 || at + 5 >= text.size() || isNameChar(text[at + 5])) {
            ++at;
            continue;
        }
        // The tag, to its ">" outside quotes.
        const size_t end = markupEnd(text, at + 5);
        const std::string tag = text.substr(at, end - at);
        std::string value, equiv;
        // A non-empty charset attribute takes precedence over http-equiv in the same tag;
        // http-equiv counts only when its value is exactly "content-type" and its content names a
        // charset.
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

// Fills the 256 characters of a one-byte charset; false only when iconv cannot open it, and
// documentCharset then notes the charset as not available.
bool singleByteTable(const char* name, uint32_t table[256]) {
    iconv_t cd = iconv_open("UTF-32LE", iconvName(name));
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    const bool windows1252 = std::strcmp(name, "windows-1252") == 0;
    for (unsigned b = 0; b < 256; ++b) {
        // Bytes below 0x80 are ASCII in every charset read here, so iconv is not asked.
        if (b < 0x80) {
            table[b] = b;
            continue;
        }
        const unsigned char in = static_cast<unsigned char>(b);
        uint32_t cps[2] = {0, 0};
        // A byte iconv cannot convert: for windows-1252 in 0x80-0x9F the character
        // numericReference gives for it; else an undefined C1 byte stands for itself and any
        // higher undefined byte gives U+FFFD.
        if (iconvCharacters(cd, &in, 1, cps) != 0)
            table[b] = cps[0];
        else if (windows1252 && b < 0xA0)
            table[b] = numericReference(b);
        else
            table[b] = b < 0xA0 ? b : 0xFFFD;  // an undefined byte of 0x80-0x9F is its C1 control
    }
    iconv_close(cd);
    // The browser corrections override whatever iconv or the fallbacks gave above.
    for (const auto& p : kBrowserBytes)
        if (std::strcmp(p.name, name) == 0) table[p.byte] = p.cp;
    return true;
}

// Copies the table, so the caller's array need not outlive the converter.
ToUtf8::ToUtf8(const uint32_t table[256]) : m_kind(kSingleByte) {
    std::copy(table, table + 256, m_table);
}

// Bytes a chunk ends in the middle of wait in m_carry and are put before the next chunk; out is
// cleared first, so it holds only this call's text. With last set, an incomplete character at the
// end gives U+FFFD instead of waiting.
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
        case kEucKr:
        case kGb18030:
        case kBig5:
            doubleByte(u, size, last, out);
            break;
        case kIso2022Jp:
            iso2022jp(u, size, last, out);
            break;
        case kReplacement:
            // The whole document is one U+FFFD, as a browser shows it.
            if (m_start && size > 0) replacement(out);
            if (size > 0) m_start = false;
            break;
        case kSingleByte:
            for (size_t i = 0; i < size; ++i) {
                // NUL and the C1 controls (windows-1252's undefined
                // bytes among them) show nothing.
                const uint32_t cp = m_table[u[i]];
                // Table entries of 0 and 0x80-0x9F write nothing, so NUL bytes and C1 controls
                // vanish from the text.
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
        // The sequence's length from its lead: 0xE3 gives 3 and 0xF0 gives 4, while 0xC0, 0xC1,
        // 0xF5-0xFF and stray continuation bytes 0x80-0xBF give 0, one U+FFFD for that byte alone.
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
        // A sequence the chunk cuts waits in m_carry for the next chunk; in the last chunk it
        // gives a single U+FFFD and ends the text.
        if (i + len > n) {
            if (!last) {
                m_carry.assign(reinterpret_cast<const char*>(u + i), n - i);
                return;
            }
            replacement(out);
            return;
        }
        // When isUtf8Text rejects the bytes, only the lead is consumed and the next byte is read
        // afresh, so a stray continuation byte after it gives its own U+FFFD. A NUL is dropped.
        if (::isUtf8Text(reinterpret_cast<const char*>(u + i), static_cast<int>(len))) {
            if (c != 0) out->append(reinterpret_cast<const char*>(u + i), len);
            i += len;
        } else {
            replacement(out);
            ++i;
        }
    }
}

// Cuts the chunk at whole characters, converts EUC-JP to Shift_JIS, and writes the text through
// the Shift_JIS converter except for codes only the Windows table knows.
void ToUtf8::japanese(const unsigned char* u, size_t n, bool last, std::string* out) {
    // Whole characters without NUL bytes, converted in one go.
    std::string whole;
    size_t i = 0;
    while (i < n) {
        unsigned c = u[i];
        size_t len = 1;
        // Shift_JIS needs two bytes after a lead byte; EUC-JP needs three after 0x8F and two after
        // any byte from 0x8E up; every other byte is one.
        if (m_kind == kShiftJis)
            len = jclib::isSjisLead(c) ? 2 : 1;
        else if (c == 0x8F)
            len = 3;
        else if (c >= 0x8E)
            len = 2;
        // A character the chunk cuts waits in m_carry, or in the last chunk becomes U+FFFD; the
        // loop stops either way.
        if (i + len > n) {
            if (!last)
                m_carry.assign(reinterpret_cast<const char*>(u + i), n - i);
            else
                replacement(&whole);
            break;
        }
        // A NUL byte is left out; its length is 1, so nothing else is lost with it.
        if (c != 0) whole.append(reinterpret_cast<const char*>(u + i), len);
        i += len;
    }
    if (m_kind == kEucJp) {
        // The Shift_JIS output never exceeds the EUC-JP input, so one byte more than whole's size
        // is room enough; m is the count written.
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
    // k runs one past the end so that the last run is written when the loop reaches whole.size()
    // with cp still 0.
    for (size_t k = 0; k <= whole.size(); ++k) {
        uint32_t cp = 0;
        if (k < whole.size()) {
            if (!jclib::isSjisLead(w[k]) || k + 1 >= whole.size()) continue;
            const unsigned int code = (w[k] << 8) | w[k + 1];
            // A code the standard table knows, or that neither table knows, stays in the run and
            // its trail byte is skipped; only a code known solely to windowsSjisToUnicode stops
            // the run here.
            if (::sjisToUnicode(code) != 0 || (cp = ::windowsSjisToUnicode(code)) == 0) {
                ++k;
                continue;
            }
        }
        // Writes the run before this code, then the code's character; the next run starts after
        // its two bytes.
        appendSjis(w + run, k - run, out);
        if (cp != 0) {
            char utf[4];
            out->append(utf, static_cast<size_t>(::wideToUtf8(&cp, 1, utf)));
            run = k + 2;
            ++k;
        }
    }
}

// A character a byte, or two, or four bytes (GB18030), each decided as a
// browser decides it: a lead byte whose next byte makes no character gives
// U+FFFD, and that next byte is read again when it is ASCII (or, in
// GB18030, may begin a character of its own).
void ToUtf8::doubleByte(const unsigned char* u, size_t n, bool last, std::string* out) {
    // Reads the chunk byte by byte against the charset's prebuilt table; bytes a chunk cuts wait
    // in m_carry as in the other readers.
    const DoubleByteTable& table = doubleByteTable(m_kind);
    size_t i = 0;
    while (i < n) {
        const unsigned b = u[i];
        // ASCII stands for itself; NUL is dropped.
        if (b < 0x80) {
            if (b != 0) out->push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // In GB18030 a lone 0x80 gives U+20AC; elsewhere 0x80 and 0xFF are never lead bytes and
        // each gives U+FFFD.
        if (b == 0x80 && m_kind == kGb18030) {
            appendChar(0x20AC, out);
            ++i;
            continue;
        }
        if (b == 0x80 || b == 0xFF) {
            replacement(out);
            ++i;
            continue;
        }
        // A lead byte: the bytes it needs.
        size_t need = 2;
        if (m_kind == kGb18030 && i + 1 < n && u[i + 1] >= 0x30 && u[i + 1] <= 0x39) {
            need = 3;
            if (i + 2 < n && u[i + 2] >= 0x81 && u[i + 2] <= 0xFE)
                need = 4;
            else if (i + 2 < n)
                need = 3;
        }
        if (i + need > n) {
            if (!last) {
                m_carry.assign(reinterpret_cast<const char*>(u + i), n - i);
                return;
            }
            replacement(out);  // a character cut by the end of the document
            return;
        }
        // Only lead, digit, lead, digit is a four-byte code; any other shape gives U+FFFD and
        // moves on one byte, so the digit is read again as ASCII.
        if (m_kind == kGb18030 && need >= 3) {
            // Four bytes: lead, digit, lead, digit; anything else is an
            // error, its second byte on read again.
            if (need == 4 && u[i + 3] >= 0x30 && u[i + 3] <= 0x39) {
                const uint32_t cp = table.fourBytes(u + i);
                // A four-byte code with no character in fourBytes still uses all four bytes and
                // gives one U+FFFD.
                if (cp != 0)
                    appendChar(cp, out);
                else
                    replacement(out);
                i += 4;
            } else {
                replacement(out);
                ++i;
            }
            continue;
        }
        uint32_t second = 0;
        // A two-byte code may give two characters (some Big5 codes); appendChar writes nothing
        // when second is 0.
        const uint32_t cp = table.at(b, u[i + 1], &second);
        if (cp != 0) {
            appendChar(cp, out);
            appendChar(second, out);
            i += 2;
        } else {
            replacement(out);
            // An undecodable pair consumes its trail too unless the trail is ASCII: lead 0xC8
            // before "A" without a cell gives U+FFFD and then "A".
            i += u[i + 1] < 0x80 ? 1 : 2;
        }
    }
}

// The escapes of ISO-2022-JP switch between ASCII, JIS X 0201 Roman and
// katakana, and JIS X 0208; bytes a mode has no character for, and an escape
// right after an escape, give U+FFFD, as a browser reads them.
void ToUtf8::iso2022jp(const unsigned char* u, size_t n, bool last, std::string* out) {
    // Reads with the mode kept in m_jisMode, so a mode set by an escape lasts across chunks until
    // the next escape.
    size_t i = 0;
    // Every error writes U+FFFD, counts as output (clearing m_afterEscape) and skips the given
    // number of bytes.
    auto error = [&](size_t used) {
        replacement(out);
        m_afterEscape = false;
        i += used;
    };
    while (i < n) {
        const unsigned b = u[i];
        if (b == 0x1B) {
            // An escape cut by the chunk's end stops the loop and waits in m_carry through the
            // copy after the loop; at the document's end it is an error and only the ESC byte is
            // consumed.
            if (i + 1 >= n || ((u[i + 1] == 0x24 || u[i + 1] == 0x28) && i + 2 >= n)) {
                if (!last) break;
                error(1);  // the escape's next byte is read again
                continue;
            }
            const unsigned b1 = u[i + 1];
            const unsigned b2 = b1 == 0x24 || b1 == 0x28 ? u[i + 2] : 0;
            int mode = -1;
            if (b1 == 0x28 && b2 == 0x42) mode = kAscii;
            if (b1 == 0x28 && b2 == 0x4A) mode = kRoman;
            if (b1 == 0x28 && b2 == 0x49) mode = kKatakana;
            if (b1 == 0x24 && (b2 == 0x40 || b2 == 0x42)) mode = kJisX0208;
            // An unknown escape costs one U+FFFD for the ESC byte alone; the bytes after it are
            // read in the current mode.
            if (mode < 0) {
                error(1);
                continue;
            }
            m_jisMode = static_cast<JisMode>(mode);
            // Two escapes with no character between give U+FFFD; the second escape still sets the
            // mode.
            if (m_afterEscape) replacement(out);
            m_afterEscape = true;
            i += 3;
            continue;
        }
        switch (m_jisMode) {
            case kAscii:
            case kRoman:
                // In ASCII and Roman, shift controls and bytes of 0x80 and up are errors.
                if (b == 0x0E || b == 0x0F || b >= 0x80) {
                    error(1);
                    continue;
                }
                // Roman differs from ASCII in two bytes: 0x5C gives U+00A5 and 0x7E gives U+203E;
                // a NUL is dropped in either mode.
                if (m_jisMode == kRoman && b == 0x5C)
                    appendChar(0xA5, out);
                else if (m_jisMode == kRoman && b == 0x7E)
                    appendChar(0x203E, out);
                else if (b != 0)
                    out->push_back(static_cast<char>(b));
                break;
            case kKatakana:
                if (b < 0x21 || b > 0x5F) {
                    error(1);
                    continue;
                }
                // Half-width katakana from 0x21 to 0x5F: 0x21 gives U+FF61 and 0x5F gives U+FF9F.
                appendChar(0xFF61 + b - 0x21, out);
                break;
            case kJisX0208: {
                if (b < 0x21 || b > 0x7E) {
                    error(1);
                    continue;
                }
                // A lead byte the chunk ends on waits alone in m_carry; the function returns
                // before the copy after the loop, which would otherwise overwrite it.
                if (i + 1 >= n) {
                    if (!last) {
                        m_carry.assign(1, static_cast<char>(b));
                        return;
                    }
                    error(1);
                    continue;
                }
                const unsigned t = u[i + 1];
                // An ESC as trail costs the lead one U+FFFD and is then read as an escape; any
                // other bad trail is consumed with the lead.
                if (t == 0x1B) {
                    error(1);  // the escape is read next
                    continue;
                }
                if (t < 0x21 || t > 0x7E) {
                    error(2);
                    continue;
                }
                // The row and cell as Shift_JIS.
                const unsigned row = b - 0x21, cell = t - 0x21;
                const unsigned char sjis[2] = {
                    static_cast<unsigned char>(row / 2 + (row < 62 ? 0x81 : 0xC1)),
                    static_cast<unsigned char>(row % 2 == 0 ? cell + (cell < 63 ? 0x40 : 0x41) : cell + 0x9F)};
                const unsigned code = (sjis[0] << 8) | sjis[1];
                uint32_t cp = 0;
                // Where the browser's table takes the Windows character.
                for (const auto& w : kJisAsBrowser)
                    if (w.jis == ((b << 8) | t)) cp = w.cp;
                if (cp != 0)
                    appendChar(cp, out);
                else if (::sjisToUnicode(code) != 0)
                    appendSjis(sjis, 2, out);
                else if ((cp = ::windowsSjisToUnicode(code)) != 0)
                    appendChar(cp, out);
                else
                    replacement(out);
                m_afterEscape = false;
                i += 2;
                continue;
            }
        }
        m_afterEscape = false;
        ++i;
    }
    // An escape the chunk cut waits for the next chunk.
    if (i < n) m_carry.assign(reinterpret_cast<const char*>(u + i), n - i);
}

void ToUtf8::appendSjis(const unsigned char* sjis, size_t n, std::string* out) {
    if (n == 0) return;
    // Room for three UTF-8 bytes a Shift_JIS byte, more than any two-byte code needs; m is the
    // count written.
    std::vector<char> utf(n * 3 + 4);
    int m = ::sjisToUtf8(sjis, static_cast<int>(n), utf.data(), utf.size());
    out->append(utf.data(), static_cast<size_t>(m));
}

// Rearranges the units as little-endian bytes, drops NUL units and a leading byte-order mark, and
// converts them with utf16leToUtf8.
void ToUtf8::utf16(const unsigned char* u, size_t n, bool last, std::string* out) {
    std::vector<unsigned char> le;
    le.reserve(n);
    size_t units = n / 2;
    for (size_t k = 0; k < units; ++k) {
        unsigned char lo = m_kind == kUtf16LE ? u[2 * k] : u[2 * k + 1];
        unsigned char hi = m_kind == kUtf16LE ? u[2 * k + 1] : u[2 * k];
        if (lo == 0 && hi == 0) continue;
        // The unit U+FEFF in little-endian order; only before the first kept unit is it the mark
        // and dropped, and NUL units before it do not end that start.
        if (m_start && lo == 0xFF && hi == 0xFE) continue;  // the mark
        m_start = false;
        le.push_back(lo);
        le.push_back(hi);
    }
    // The carry starts after the whole units; with 7 bytes, units is 3 and the seventh byte waits
    // for its partner.
    size_t keepFrom = units * 2;
    // A high surrogate at the end waits for its partner.
    if (!last && le.size() >= 2 && le[le.size() - 1] >= 0xD8 && le[le.size() - 1] <= 0xDB) {
        le.resize(le.size() - 2);
        keepFrom -= 2;
    }
    if (!last) m_carry.assign(reinterpret_cast<const char*>(u + keepFrom), n - keepFrom);
    // Room for three UTF-8 bytes a unit, enough for any unit or surrogate pair.
    std::vector<char> utf(le.size() * 2 + 4);
    int m = ::utf16leToUtf8(le.data(), static_cast<int>(le.size() / 2), utf.data());
    out->append(utf.data(), static_cast<size_t>(m));
    // An odd byte at the document's end is half a unit and gives U+FFFD.
    if (last && n % 2 == 1) replacement(out);
}

// Its byte-order mark, else its declaration (a one-byte charset giving way
// to UTF-8 when the whole file is well-formed UTF-8 with characters of two
// bytes or more), else UTF-8 when the sample is well-formed UTF-8 (the
// whole of it when the page ends there), else Shift_JIS.
DocumentCharset documentCharset(const std::vector<char>& head, FILE* file) {
    // head must be the file's first bytes with the file positioned just after them: the UTF-8
    // check seeks back to offset n, and the sampling rule peeks at the next byte.
    DocumentCharset d;
    const size_t n = head.size();
    // A byte-order mark decides before any declaration; a UTF-8 mark returns d as it was
    // constructed.
    switch (sourcecharset::byteOrderMark(head.data(), n)) {
        case sourcecharset::Mark::kUtf16LE:
            d.kind = ToUtf8::kUtf16LE;
            return d;
        case sourcecharset::Mark::kUtf16BE:
            d.kind = ToUtf8::kUtf16BE;
            return d;
        case sourcecharset::Mark::kUtf8:
            return d;
        case sourcecharset::Mark::kNone:
            break;
    }
    // d.line receives the line of the declaration; an empty label means none was found before the
    // body.
    const std::string label = htmlinput::declaredCharset(head.data(), n, &d.line);
    const htmlinput::CharsetName declared = htmlinput::charsetOfLabel(label);
    // The charsets read as declared, whatever the bytes.
    static const struct {
        Charset charset;
        ToUtf8::Kind kind;
    } kAsDeclared[] = {{Charset::kUtf8, ToUtf8::kUtf8},   {Charset::kShiftJis, ToUtf8::kShiftJis},
                       {Charset::kEucJp, ToUtf8::kEucJp}, {Charset::kIso2022Jp, ToUtf8::kIso2022Jp},
                       {Charset::kEucKr, ToUtf8::kEucKr}, {Charset::kGb18030, ToUtf8::kGb18030},
                       {Charset::kBig5, ToUtf8::kBig5},   {Charset::kReplacement, ToUtf8::kReplacement}};
    // UTF-8, the Japanese, Korean and Chinese charsets and the replacement charset are used as
    // declared, whatever the bytes, with no UTF-8 check.
    for (const auto& a : kAsDeclared) {
        if (declared.charset != a.charset) continue;
        d.kind = a.kind;
        if (a.kind == ToUtf8::kReplacement)
            d.note = "charset " + label + " is one a browser does not decode: the page reads as one U+FFFD";
        return d;
    }
    switch (declared.charset) {
        case htmlinput::Charset::kSingleByte: {
            // The head and then the rest of the file are fed to the UTF-8 scan; the end-of-file
            // flag is cleared and the position put back to n so the caller reads on from there.
            sourcecharset::Utf8Scan check;
            check.feed(head.data(), n);
            std::vector<char> chunk(kChunk);
            size_t got;
            while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) check.feed(chunk.data(), got);
            std::clearerr(file);
            fseeko(file, static_cast<off_t>(n), SEEK_SET);
            // UTF-8 wins only when every byte is well-formed UTF-8 and at least one character is
            // beyond ASCII; a pure ASCII file keeps the declared table. d is returned with the
            // kind it was constructed with.
            if (check.wellFormed() && check.beyondAscii()) {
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
            // A label matched by no entry is noted as unknown; without a label there is no note,
            // and both fall through to guessing from the bytes.
            if (!label.empty()) d.note = "charset " + logName(label) + " unknown";
            break;
    }
    // Well-formed UTF-8: up to the last whole character of the sample when
    // the page goes on past it, else to the page's end, which cut nothing.
    sourcecharset::Rule rule = sourcecharset::kPageSampleRule;
    const int next = std::getc(file);
    if (next == EOF)
        rule.sample = false;
    else
        std::ungetc(next, file);
    // The peek may have set the end-of-file flag; clearing it leaves the file as the caller
    // expects to read it.
    std::clearerr(file);
    d.kind = sourcecharset::charsetOf(head.data(), n, rule) == sourcecharset::Charset::kUtf8 ? ToUtf8::kUtf8
                                                                                             : ToUtf8::kShiftJis;
    // A note from an unknown or unavailable charset is completed with what the page is read as.
    if (!d.note.empty()) d.note += d.kind == ToUtf8::kUtf8 ? ": read as UTF-8" : ": read as Shift_JIS";
    return d;
}

}  // namespace htmlinput
