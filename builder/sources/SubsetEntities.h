// The general entities a page's internal DTD subset declares with a literal
// value, and their expansion where the page refers to them ("&n;"):
// references in a value to other such entities are replaced too. An entity
// that refers to itself, or whose value begins a comment, CDATA section,
// processing instruction or tag that it does not complete, is refused: its
// references stay as written, with a note. Values add at most kMaxAdded
// bytes in a whole build (*budget counts them); once that is reached
// references stay as written and the note names the file. A reference to
// an external entity is never expanded.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class SubsetEntities {
public:
    static constexpr size_t kMaxAdded = 64u << 20;
    using Report = std::function<void(int line, const std::string& text)>;

    SubsetEntities(size_t* budget, Report note) : m_budget(budget), m_note(std::move(note)) {}

    // The general entities with a literal value of the subset's text (what
    // stands between its brackets), the first declaration of a name
    // counting; the predefined ones are the parser's.
    void read(const std::string& subset);
    bool empty() const { return m_entities.empty(); }
    void clear() { m_entities.clear(); }

    // The text of the reference "&name;" on the page's line: true with
    // *text when name is an entity of the subset and its expansion is
    // neither refused nor past the budget (which then counts it).
    bool replace(const std::string& name, int line, std::string* text);

    // A character of an entity's name.
    static bool isNameChar(char c);

private:
    static bool isPredefinedEntity(const std::string& name);
    // Whether every comment, CDATA section, processing instruction and tag
    // the text begins is completed in it.
    static bool completesMarkup(const std::string& v);
    // The text an entity stands for, the entities its value refers to
    // replaced in turn; false when it is refused or the budget is spent.
    bool expand(const std::string& name, std::string* out, std::vector<std::string>* open);
    void refuse(const std::string& name, const char* why);

    static constexpr size_t kMaxDepth = 64;
    size_t* m_budget;
    Report m_note;
    int m_line = 1;  // of the reference being expanded
    std::map<std::string, std::string> m_entities;
    std::set<std::string> m_refused;
    bool m_limitNoted = false;
};
