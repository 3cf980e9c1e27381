// The general entities of a page's internal DTD subset and their expansion.
#include "builder/sources/SubsetEntities.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "builder/sources/HtmlChars.h"

namespace {

using htmlinput::isSpace;

}  // namespace

void SubsetEntities::read(const std::string& subset) {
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
        if (literal && !name.empty() && !isPredefinedEntity(name)) m_entities.emplace(name, value);
    }
}

bool SubsetEntities::isPredefinedEntity(const std::string& name) {
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

bool SubsetEntities::replace(const std::string& name, int line, std::string* text) {
    m_line = line;
    std::vector<std::string> open;
    const bool spent = *m_budget >= kMaxAdded;
    if (m_entities.count(name) != 0 && !spent && expand(name, text, &open)) {
        *m_budget += text->size();
        return true;
    }
    if (m_entities.count(name) != 0 && *m_budget >= kMaxAdded && !m_limitNoted) {
        m_limitNoted = true;
        m_note(m_line,
               "entity expansion limit reached (64 MiB of text in a book): references from "
               "here on stay as written");
    }
    return false;
}

bool SubsetEntities::isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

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

bool SubsetEntities::expand(const std::string& name, std::string* out, std::vector<std::string>* open) {
    if (std::find(open->begin(), open->end(), name) != open->end() || open->size() >= kMaxDepth) {
        refuse(name, "it refers to itself");
        return false;
    }
    if (m_refused.count(name) != 0) return false;
    const std::string& value = m_entities.find(name)->second;
    open->push_back(name);
    std::string text;
    size_t at = 0;
    bool ok = true;
    while (ok) {
        const size_t amp = value.find('&', at);
        text.append(value, at, amp == std::string::npos ? std::string::npos : amp - at);
        if (amp == std::string::npos) break;
        size_t end = amp + 1;
        while (end < value.size() && isNameChar(value[end])) ++end;
        const std::string inner = value.substr(amp + 1, end - amp - 1);
        if (end < value.size() && value[end] == ';' && m_entities.count(inner) != 0) {
            std::string sub;
            if (expand(inner, &sub, open)) {
                text += sub;
            } else if (*m_budget >= kMaxAdded) {
                ok = false;
            } else {
                text.append(value, amp, end + 1 - amp);
            }
            at = end + 1;
        } else {
            text += '&';
            at = amp + 1;
        }
        if (*m_budget + text.size() > kMaxAdded) ok = false;
    }
    open->pop_back();
    if (m_refused.count(name) != 0) return false;  // it came back to itself
    if (!ok || *m_budget + text.size() > kMaxAdded) {
        *m_budget = kMaxAdded;
        return false;
    }
    if (!completesMarkup(text)) {
        refuse(name, "its value begins a comment or markup that it does not complete");
        return false;
    }
    out->swap(text);
    return true;
}

void SubsetEntities::refuse(const std::string& name, const char* why) {
    if (!m_refused.insert(name).second) return;
    m_note(m_line, "entity " + name + " refused, its references stay as written: " + why);
}
