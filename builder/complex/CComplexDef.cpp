// Complex-search definition file reader.
#include "builder/complex/CComplexDef.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "builder/CParseTag0.h"
#include "builder/sources/SourceCharset.h"
#include "foundation/FileHandle.h"
#include "foundation/codes/jclib.h"

namespace {

// snprintf cuts the message to 159 bytes, so a very long text loses its line number and tag rather
// than overrunning the buffer.
[[noreturn]] void refuse(const char* what, int line) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "%s (line %d)(loadComplexDef)\r\n", what, line);
    throw std::runtime_error(msg);
}

// The attribute key of a tag, when it has one.
bool attributeOf(const TAG_ITEM& tag, const char* key, std::string* out) {
    // An attribute with a null name ends the list. Names match case-insensitively and by whole
    // length, so "Name" matches key "name" but "names" does not. A null value still counts as
    // found and yields an empty text.
    const size_t n = std::strlen(key);
    for (const TAG_ATTR_ITEM& a : tag.attr) {
        if (a.name == nullptr) break;
        if (static_cast<size_t>(a.nameLen) != n || strncasecmp(a.name, key, n) != 0) continue;
        out->assign(a.value ? a.value : "", a.value ? static_cast<size_t>(a.valueLen) : 0);
        return true;
    }
    return false;
}

// Blanks at both ends removed.
std::string trimmed(const std::string& s) {
    // Only spaces and tabs are removed; for example "\t ab \r" gives "ab \r", because the CR stops
    // the backward scan.
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// Text cut to at most limit bytes without splitting a two-byte character.
std::string cutText(const std::string& s, size_t limit) {
    // A lead byte at the very end counts as one byte. Example with limit 3 on "A" plus two
    // two-byte characters: i goes 0→1→3, then 3+2>3 stops it, so 3 bytes are kept.
    size_t i = 0;
    while (i < s.size()) {
        size_t step = jclib::isSjisLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
        if (i + step > limit) break;
        i += step;
    }
    return s.substr(0, i);
}

// Line numbers of positions met in ascending order.
struct LineCounter {
    const char* data;
    size_t at = 0;
    int line = 1;
    // The count only moves forward: a position below one asked before returns the later line, so
    // callers must ask in ascending order. Each byte is scanned once.
    int lineOf(size_t pos) {
        for (; at < pos; ++at)
            if (data[at] == '\n') ++line;
        return line;
    }
};

}  // namespace

// The size check comes before each append, so the buffer never holds more than kMaxFileSize bytes.
// ferror then separates a read failure from end of file, since fread returns 0 in both cases.
void CComplexDef::load(const char* path) {
    FilePtr f(path != nullptr ? std::fopen(path, "rb") : nullptr);
    if (!f) throw std::runtime_error("Complex definition file not found(loadComplexDef)\r\n");
    std::vector<char> data;
    char buf[8192];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        if (data.size() + got > kMaxFileSize)
            throw std::runtime_error("Complex definition file too large(loadComplexDef)\r\n");
        data.insert(data.end(), buf, buf + got);
    }
    if (std::ferror(f.get())) throw std::runtime_error("Complex definition file not readable(loadComplexDef)\r\n");
    parse(data.data(), data.size());
}

bool CComplexDef::isUtf8(const char* data, size_t size) {
    return sourcecharset::charsetOf(data, size, sourcecharset::kComplexDefinitionRule) == sourcecharset::Charset::kUtf8;
}

// Earlier results are dropped first, so the definitions always come from this text alone.
void CComplexDef::parse(const char* data, size_t size) {
    m_defs.clear();
    if (size > kMaxFileSize) throw std::runtime_error("Complex definition file too large(loadComplexDef)\r\n");
    std::vector<unsigned char> converted;
    if (isUtf8(data, size)) {
        // Read as the builder's Shift_JIS working text.
        const size_t mark = sourcecharset::utf8MarkLength(data, size);
        data += mark;
        size -= mark;
        // From here on, data and size describe the converted buffer, which lives until parse
        // returns. size becomes the byte count the converter reports.
        converted.resize(size + 4);
        const int n = utf8ToSjis(data, static_cast<int>(size), converted.data(), converted.size());
        data = reinterpret_cast<const char*>(converted.data());
        size = static_cast<size_t>(n);
    }
    CParseTag0 tok;
    tok.reset();
    // Open elements, innermost last: the definition, the field, up to two
    // candidate groups and a keyword.
    COMPLEX_DEF* def = nullptr;
    COMPLEX_FIELD* field = nullptr;
    // groups and groupTags always have the same length, and groupTags[i] is the tag code that
    // opened groups[i]. Each pointer points into the children of the level above. That list gets
    // no new element while the group is open, because additions go to the innermost group only, so
    // the pointers stay valid.
    std::vector<COMPLEX_CANDIDATE*> groups;  // open CATEGORY / SUBCATEGORY
    std::vector<int> groupTags;
    bool inKeyword = false;
    std::string keyword;
    // Counts every candidate of the current field at all depths: categories, subcategories and
    // keywords. It is reset at each GROUP.
    size_t candidates = 0;

    auto addCandidate = [&](const std::string& label, int line) -> COMPLEX_CANDIDATE* {
        if (++candidates > COMPLEX_MAX_CANDIDATES) refuse("too many candidates in one field", line);
        // Every caller has already made sure field is set. An open keyword is ended before any
        // other tag can clear field.
        std::vector<COMPLEX_CANDIDATE>& list = groups.empty() ? field->candidates : groups.back()->children;
        list.push_back(COMPLEX_CANDIDATE());
        list.back().label = label;
        return &list.back();
    };
    auto endKeyword = [&](int line) {
        inKeyword = false;
        // The name attribute and the text pieces join without a blank. For example, <KEYWORD
        // name="ab">cd</KEYWORD> collects "abcd ", which trims to "abcd".
        std::string word = cutText(trimmed(keyword), COMPLEX_MAX_NAME);
        if (word.empty()) refuse("<KEYWORD> without a word", line);
        addCandidate(word, line);
    };
    auto closeGroupsTo = [&](size_t depth) {
        while (groups.size() > depth) {
            groups.pop_back();
            groupTags.pop_back();
        }
    };

    LineCounter lines{data};
    size_t pos = 0;
    while (pos < size) {
        TAG_ITEM tag;
        int start = 0;
        int used =
            tok.parseTag(data + pos, &tag, static_cast<int>(size - pos > 0x7FFFFFFF ? 0x7FFFFFFF : size - pos), &start);
        // A token of no length stops the scan; any bytes after it are not read.
        if (used <= 0) break;
        // The line is taken at the token itself, so a refusal names the line of the tag rather
        // than any bytes skipped before it.
        const size_t tokenAt = pos + static_cast<size_t>(start);
        const int line = lines.lineOf(tokenAt);
        pos += static_cast<size_t>(used);
        if (tag.code == TAG_TEXT) {
            if (inKeyword && tokenAt < pos) {
                // Growth stops once 4 * COMPLEX_MAX_NAME bytes are reached, though one piece can
                // pass that; cutText trims the result later. The blank after each piece keeps
                // pieces split by comments apart.
                if (keyword.size() < 4 * COMPLEX_MAX_NAME) keyword.append(data + tokenAt, pos - tokenAt);
                keyword += ' ';
            }
            continue;
        }
        // Any tag except </KEYWORD> first closes an open keyword, so the word lands in the group
        // that was open before this tag changes anything.
        if (inKeyword && tag.code != TAG_KEYWORD_END) endKeyword(line);
        std::string name;
        const bool hasName = attributeOf(tag, "name", &name);
        name = trimmed(name);
        // Closing tags have their own codes, so on an opening tag this flag marks the "/>" form.
        const bool selfClosing = tag.isEndTag != 0;
        switch (tag.code) {
            case TAG_COMPLEX:
                if (def != nullptr) refuse("<COMPLEX> inside <COMPLEX>", line);
                if (m_defs.size() >= COMPLEX_MAX_SEARCHES) refuse("more than 10 complex searches", line);
                m_defs.push_back(COMPLEX_DEF());
                def = &m_defs.back();
                // A missing name gives an empty title; this is not refused.
                def->title = cutText(name, COMPLEX_TITLE_BYTES);
                if (selfClosing) refuse("<COMPLEX> without fields", line);
                break;
            case TAG_COMPLEX_END:
                if (def == nullptr) refuse("</COMPLEX> without <COMPLEX>", line);
                if (def->fields.empty()) refuse("<COMPLEX> without fields", line);
                closeGroupsTo(0);
                field = nullptr;
                def = nullptr;
                break;
            case TAG_GROUP:
                if (def == nullptr) refuse("<GROUP> outside <COMPLEX>", line);
                if (field != nullptr) refuse("<GROUP> inside <GROUP>", line);
                if (def->fields.size() >= COMPLEX_MAX_FIELDS) refuse("more than 5 fields in one complex search", line);
                if (!hasName || name.empty()) refuse("<GROUP> without a name", line);
                def->fields.push_back(COMPLEX_FIELD());
                field = &def->fields.back();
                field->label = cutText(name, COMPLEX_LABEL_BYTES);
                {
                    std::string type;
                    // bookIndex is true only for type="keyword", compared case-insensitively; any
                    // other type, or none, gives false.
                    field->bookIndex = attributeOf(tag, "type", &type) && strcasecmp(type.c_str(), "keyword") == 0;
                }
                candidates = 0;
                // A self-closing GROUP uses its own name as its only name and gets no candidates.
                if (selfClosing) {
                    field->names.push_back(cutText(name, COMPLEX_MAX_NAME));
                    field = nullptr;
                }
                break;
            case TAG_GROUP_END:
                if (field == nullptr) refuse("</GROUP> without <GROUP>", line);
                // A GROUP without ATTR takes its label as its name; the label is first cut to
                // COMPLEX_LABEL_BYTES and then to COMPLEX_MAX_NAME.
                if (field->names.empty()) field->names.push_back(cutText(field->label, COMPLEX_MAX_NAME));
                closeGroupsTo(0);
                field = nullptr;
                break;
            case TAG_ATTR:
                if (field == nullptr) refuse("<ATTR> outside <GROUP>", line);
                if (!hasName || name.empty()) refuse("<ATTR> without a name", line);
                field->names.push_back(cutText(name, COMPLEX_MAX_NAME));
                break;
            case TAG_CATEGORY:
            case TAG_SUBCATEGORY: {
                const bool sub = tag.code == TAG_SUBCATEGORY;
                if (field == nullptr)
                    refuse(sub ? "<SUBCATEGORY> outside <GROUP>" : "<CATEGORY> outside <GROUP>", line);
                if (sub) {
                    // Only inside a CATEGORY, one level deep.
                    if (!groupTags.empty() && groupTags.back() == TAG_SUBCATEGORY)
                        refuse("<SUBCATEGORY> inside <SUBCATEGORY>", line);
                    if (groupTags.empty()) refuse("<SUBCATEGORY> outside <CATEGORY>", line);
                } else {
                    // A new CATEGORY closes any open category and subcategory, so a missing
                    // </CATEGORY> is tolerated and categories never nest.
                    closeGroupsTo(0);
                }
                if (!hasName || name.empty())
                    refuse(sub ? "<SUBCATEGORY> without a name" : "<CATEGORY> without a name", line);
                COMPLEX_CANDIDATE* c = addCandidate(cutText(name, COMPLEX_MAX_NAME), line);
                // A self-closing group has no children. An open one takes every candidate that
                // follows until it is closed.
                if (!selfClosing) {
                    groups.push_back(c);
                    groupTags.push_back(tag.code);
                }
                break;
            }
            case TAG_CATEGORY_END:
                // This also closes an open subcategory; a stray </CATEGORY> changes nothing.
                closeGroupsTo(0);
                break;
            case TAG_SUBCATEGORY_END:
                // Only an open subcategory is closed; otherwise the tag is ignored.
                if (!groupTags.empty() && groupTags.back() == TAG_SUBCATEGORY) closeGroupsTo(groups.size() - 1);
                break;
            case TAG_KEYWORD:
                if (field == nullptr) refuse("<KEYWORD> outside <GROUP>", line);
                // The name attribute may be empty; text inside the element can still supply the
                // word.
                keyword = name;
                if (selfClosing)
                    endKeyword(line);
                else
                    inKeyword = true;
                break;
            case TAG_KEYWORD_END:
                if (inKeyword) endKeyword(line);
                break;
            default:
                // Comments, declarations and other tags carry nothing here.
                break;
        }
    }
    // A keyword still open at the end of input is kept, with the last line used for any refusal.
    if (inKeyword) endKeyword(lines.lineOf(size));
    // A COMPLEX left unclosed at the end is accepted as long as it has a field.
    if (def != nullptr && def->fields.empty()) refuse("<COMPLEX> without fields", lines.lineOf(size));
    // A definition that defines nothing is refused like a faulty one: the
    // book would silently have no multi search.
    if (m_defs.empty()) refuse("no <COMPLEX> in the definition", lines.lineOf(size));
    // Fields left open at the end never met </GROUP>. This gives them their label as a name, so
    // every field ends up with at least one name.
    for (COMPLEX_DEF& d : m_defs)
        for (COMPLEX_FIELD& f : d.fields)
            if (f.names.empty()) f.names.push_back(cutText(f.label, COMPLEX_MAX_NAME));
}
