// The general entities a page's internal DTD subset declares with a literal
// value, and their expansion where the page refers to them ("&n;"):
// references in a value to other such entities are replaced too. An entity
// that refers to itself, or whose value begins a comment, CDATA section,
// processing instruction or tag that it does not complete, or whose
// references nest deeper than kMaxDepth, is refused: its references stay as
// written, with a note. The expansions of a whole build add at most
// kMaxAdded bytes and go through at most kMaxReferences references inside
// values (Budget counts both); a reference that would pass either is not
// expanded, and from then on references stay as written, the note naming
// the entity and the limit. Before an entity is expanded its size is
// measured, each entity of the page once, so that the work an expansion
// costs never outgrows these limits and the page. A reference to an
// external entity is never expanded.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class SubsetEntities {
public:
    // A fuzzing build's are smaller: an input at them must stay within the
    // fuzz run's time for one input.
#ifdef LF_FUZZ_LIMITS
    static constexpr size_t kMaxAdded = 1u << 20;
    static constexpr size_t kMaxReferences = 1u << 20;
#else
    static constexpr size_t kMaxAdded = 64u << 20;
    static constexpr size_t kMaxReferences = 16u << 20;
#endif
    // What the expansions of a build have spent.
    struct Budget {
        size_t bytes = 0;       // added to the text
        size_t references = 0;  // inside values, expanded
    };
    using Report = std::function<void(int line, const std::string& text)>;

    SubsetEntities(Budget* budget, Report note) : m_budget(budget), m_note(std::move(note)) {}

    // Called every so often while a large expansion runs (it may throw to
    // end the run).
    void setCancelCheck(std::function<void()> check) { m_check = std::move(check); }
    // The references and value bytes gone through so far, measuring
    // included: the work the page's entities have cost.
    size_t work() const { return m_work; }

    // The general entities with a literal value of the subset's text (what
    // stands between its brackets), the first declaration of a name
    // counting; the predefined ones are the parser's.
    void read(const std::string& subset);
    bool empty() const { return m_entities.empty(); }
    void clear();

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
    // The bytes and references of an entity's expansion (each past its
    // limit counts as the limit plus one), measured once a page; false when
    // it is refused.
    struct Size {
        size_t bytes = 0;
        size_t references = 0;
        size_t depth = 0;  // of the references nested inside it
    };
    bool measure(const std::string& name, std::vector<std::string>* open, Size* size);
    // Walks an entity's value: onText(at, n) for each run of its text (an
    // "&" that starts no reference to an entity of the subset is text),
    // onReference(name, at, n) for each reference "&name;" (n bytes at at)
    // to one.
    template <typename OnText, typename OnReference>
    void walk(const std::string& value, OnText onText, OnReference onReference) const;
    // The text an entity stands for, the entities its value refers to
    // replaced in turn; false when it is refused. Its size is measured.
    bool expand(const std::string& name, std::string* out);
    void refuse(const std::string& name, const std::string& why);
    bool spent() const;
    // Spends the budget; the note (once a page) names the entity and the
    // limit reached.
    void spend(const std::string& name, bool bytes);
    void count(size_t work);

    static constexpr size_t kMaxDepth = 64;
    static constexpr size_t kCheckEvery = 1u << 16;  // units of work between cancel checks
    Budget* m_budget;
    Report m_note;
    std::function<void()> m_check;
    int m_line = 1;  // of the reference being expanded
    std::map<std::string, std::string> m_entities;
    std::map<std::string, Size> m_sizes;
    std::set<std::string> m_refused;
    std::set<std::string> m_checked;  // entities whose text completes its markup
    bool m_limitNoted = false;
    bool m_bytesSpent = false;  // which limit spent the budget
    size_t m_work = 0;
    size_t m_sinceCheck = 0;
};
