// The general entities of a page's internal DTD subset and their expansion.
#include "builder/sources/SubsetEntities.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "builder/sources/HtmlChars.h"
#include "foundation/logtext.h"

namespace {

using htmlinput::isSpace;

}  // namespace

// Adds the quoted general entities of subset to those held; m_sizes and m_checked are cleared,
// since sizes and checks made under earlier values may no longer hold. Parameter entities,
// entities without a quoted value and other declarations are stepped over; an unclosed comment or
// quote ends the reading.
void SubsetEntities::read(const std::string& subset) {
    m_sizes.clear();
    m_checked.clear();
    const std::string& t = subset;
    size_t at = 0;
    auto skipSpace = [&]() {
        while (at < t.size() && isSpace(t[at])) ++at;
    };
    while ((at = t.find("<!", at)) != std::string::npos) {
        if (t.compare(at, 4, "<!--") == 0) {
            const size_t end = t.find("-->", at + 4);
            if (end == std::string::npos) return;
            at = end + 3;
            continue;
        }
        const bool entity = t.compare(at, 8, "<!ENTITY") == 0;
        at += 2;
        std::string name, value;
        bool literal = false;
        if (entity) {
            at += 6;
            skipSpace();
            if (at < t.size() && t[at] != '%') {
                const size_t start = at;
                while (at < t.size() && !isSpace(t[at]) && t[at] != '"' && t[at] != '\'' && t[at] != '>') ++at;
                name = t.substr(start, at - start);
                skipSpace();
                if (at < t.size() && (t[at] == '"' || t[at] == '\'')) {
                    const size_t end = t.find(t[at], at + 1);
                    if (end == std::string::npos) return;
                    value = t.substr(at + 1, end - at - 1);
                    literal = true;
                    at = end + 1;
                }
            }
        }
        // To the declaration's end, past quoted text.
        at = htmlinput::markupEnd(t, at);
        skipSpace();
        // The five predefined names are never redefined.
        if (literal && !name.empty() && !isPredefinedEntity(name)) m_entities.emplace(name, value);
    }
}

void SubsetEntities::clear() {
    m_entities.clear();
    m_sizes.clear();
    m_checked.clear();
}

bool SubsetEntities::isPredefinedEntity(const std::string& name) {
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

// True with the expansion in *text; false leaves the reference as written. Measuring builds no
// text, so a cycle, a deep chain or a size past the remaining budget is refused before bytes are
// made. The checks subtract from the limit rather than add to the total, which cannot wrap since
// spent() was false.
bool SubsetEntities::replace(const std::string& name, int line, std::string* text) {
    m_line = line;
    if (m_entities.count(name) == 0) return false;
    if (spent()) {
        spend(name, m_budget->bytes >= kMaxAdded);
        return false;
    }
    std::vector<std::string> open;
    Size size;
    if (!measure(name, &open, &size)) return false;
    if (size.bytes > kMaxAdded - m_budget->bytes) {
        spend(name, true);
        return false;
    }
    if (size.references > kMaxReferences - m_budget->references) {
        spend(name, false);
        return false;
    }
    std::string expanded;
    if (!expand(name, &expanded)) return false;
    // A reference of the value refused while it expanded stays as written:
    // a few bytes more than measured, never past the limit unnoticed.
    if (expanded.size() > kMaxAdded - m_budget->bytes) {
        spend(name, true);
        return false;
    }
    // Only a success is charged: its bytes and the nested references measure counted.
    m_budget->bytes += expanded.size();
    m_budget->references += size.references;
    text->swap(expanded);
    return true;
}

bool SubsetEntities::spent() const {
    return m_budget->bytes >= kMaxAdded || m_budget->references >= kMaxReferences;
}

// Sets the exceeded total to its limit, so every later replace stops at spent(); only the first
// call writes a note while m_limitNoted stays set. kMaxAdded >> 20 gives the limit in MiB.
void SubsetEntities::spend(const std::string& name, bool bytes) {
    if (bytes)
        m_budget->bytes = kMaxAdded;
    else
        m_budget->references = kMaxReferences;
    if (m_limitNoted) return;
    m_limitNoted = true;
    m_note(m_line, "entity expansion limit reached (" +
                       (bytes ? std::to_string(kMaxAdded >> 20) + " MiB of text in a book"
                              : std::to_string(kMaxReferences >> 20) + " Mi references inside entity values in a book") +
                       ") at entity " + logName(name) + ": references from here on stay as written");
}

// Work is bytes copied and references met; every kCheckEvery units m_check, when set, is called,
// so a long expansion reaches it at regular steps.
void SubsetEntities::count(size_t work) {
    m_work += work;
    m_sinceCheck += work;
    if (m_sinceCheck < kCheckEvery) return;
    m_sinceCheck = 0;
    if (m_check) m_check();
}

bool SubsetEntities::isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// True when each comment, CDATA section, processing instruction and tag the value opens also
// closes in it: "<b>x" passes, "<b" and "<!-- x" do not. A "<" before a byte other than "!", "/"
// or a letter is text, as in "a < b".
bool SubsetEntities::completesMarkup(const std::string& v) {
    size_t at = 0;
    while ((at = v.find('<', at)) != std::string::npos) {
        const char* close = nullptr;
        if (v.compare(at, 4, "<!--") == 0)
            close = "-->";
        else if (v.compare(at, 9, "<![CDATA[") == 0)
            close = "]]>";
        else if (v.compare(at, 2, "<?") == 0)
            close = "?>";
        if (close != nullptr) {
            const size_t end = v.find(close, at + 2);
            if (end == std::string::npos) return false;
            at = end + 3;
            continue;
        }
        const char d = at + 1 < v.size() ? v[at + 1] : '\0';
        if (d != '!' && d != '/' && !std::isalpha(static_cast<unsigned char>(d))) {
            ++at;
            continue;
        }
        const size_t end = htmlinput::markupEnd(v, at + 1);
        if (end >= v.size()) return false;
        at = end + 1;
    }
    return true;
}

namespace {

// a + b, or limit + 1 once the sum passes limit; testing b > limit - a avoids the wrap of adding:
// a = limit and b = 1 give limit + 1.
size_t saturated(size_t a, size_t b, size_t limit) {
    return a > limit || b > limit - a ? limit + 1 : a + b;
}

}  // namespace

// Cuts value into text runs and references "&name;" to held entities. Any other "&", as in
// "&#65;", "&lt;" or "&x" without ";", stays in the text run. onText gets an offset and length;
// onReference the name, the offset of its "&" and the length through ";".
template <typename OnText, typename OnReference>
void SubsetEntities::walk(const std::string& value, OnText onText, OnReference onReference) const {
    size_t at = 0, from = 0;
    while ((at = value.find('&', at)) != std::string::npos) {
        size_t end = at + 1;
        while (end < value.size() && isNameChar(value[end])) ++end;
        const std::string inner = value.substr(at + 1, end - at - 1);
        if (end >= value.size() || value[end] != ';' || m_entities.count(inner) == 0) {
            ++at;
            continue;
        }
        if (at > from) onText(from, at - from);
        onReference(inner, at, end + 1 - at);
        from = at = end + 1;
    }
    if (value.size() > from) onText(from, value.size() - from);
}

// A size from m_sizes still has its depth added to the chain in open, since an entity can be
// reached deeper than when first measured. Example: a = "x&b;y", b = "zz" give b 2 bytes, 0
// references, depth 0, and a 4 bytes, 1 reference, depth 1.
bool SubsetEntities::measure(const std::string& name, std::vector<std::string>* open, Size* size) {
    if (m_refused.count(name) != 0) return false;
    const auto known = m_sizes.find(name);
    if (known != m_sizes.end()) {
        if (open->size() + known->second.depth > kMaxDepth) {
            refuse(name, "its references nest deeper than " + std::to_string(kMaxDepth) + " entities");
            return false;
        }
        *size = known->second;
        return true;
    }
    if (std::find(open->begin(), open->end(), name) != open->end()) {
        refuse(name, "it refers to itself");
        return false;
    }
    if (open->size() >= kMaxDepth) {
        refuse(name, "its references nest deeper than " + std::to_string(kMaxDepth) + " entities");
        return false;
    }
    const std::string& value = m_entities.find(name)->second;
    open->push_back(name);
    Size s;
    walk(
        value,
        [&](size_t, size_t n) {
            s.bytes = saturated(s.bytes, n, kMaxAdded);
            count(n);
        },
        [&](const std::string& inner, size_t, size_t n) {
            count(1);
            Size sub;
            if (measure(inner, open, &sub)) {
                s.bytes = saturated(s.bytes, sub.bytes, kMaxAdded);
                s.references = saturated(s.references, sub.references + 1, kMaxReferences);
                s.depth = std::max(s.depth, sub.depth + 1);
            } else {
                // A refused inner reference stays as written, so its own length counts.
                s.bytes = saturated(s.bytes, n, kMaxAdded);
            }
        });
    open->pop_back();
    if (m_refused.count(name) != 0) return false;  // it came back to itself
    m_sizes.emplace(name, s);
    *size = s;
    return true;
}

// An inner reference expands only when measure recorded its size, else it is kept as written. The
// markup check runs once per name, remembered in m_checked; a value opening markup it does not
// close is refused.
bool SubsetEntities::expand(const std::string& name, std::string* out) {
    if (m_refused.count(name) != 0) return false;
    const std::string& value = m_entities.find(name)->second;
    std::string text;
    walk(
        value,
        [&](size_t at, size_t n) {
            text.append(value, at, n);
            count(n);
        },
        [&](const std::string& inner, size_t at, size_t n) {
            std::string sub;
            // Measured with this entity: an inner one is known or refused.
            if (m_sizes.count(inner) != 0 && expand(inner, &sub))
                text += sub;
            else
                text.append(value, at, n);
            // The reference and its expansion both count, so each level of nesting counts the
            // inner text again.
            count(1 + sub.size());
        });
    if (m_checked.count(name) == 0) {
        if (!completesMarkup(text)) {
            refuse(name, "its value begins a comment or markup that it does not complete");
            return false;
        }
        m_checked.insert(name);
    }
    out->swap(text);
    return true;
}

void SubsetEntities::refuse(const std::string& name, const std::string& why) {
    if (!m_refused.insert(name).second) return;
    m_note(m_line, "entity " + logName(name) + " refused, its references stay as written: " + why);
}
