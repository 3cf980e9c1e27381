// The entities of a page's internal DTD subset on their own: which
// declarations count, what a reference expands to, what is refused and the
// build-wide budget.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "builder/sources/SubsetEntities.h"

namespace {

struct Notes {
    std::vector<std::pair<int, std::string>> list;
    SubsetEntities::Report report() {
        return [this](int line, const std::string& text) { list.emplace_back(line, text); };
    }
};

// The entities of a subset, with the budget and the notes they have.
struct Read {
    SubsetEntities::Budget budget;
    Notes notes;
    SubsetEntities entities{&budget, notes.report()};
    explicit Read(const std::string& subset) { entities.read(subset); }
};

TEST(SubsetEntities, ExpandsTheLiteralEntitiesTheSubsetDeclares) {
    const std::string subset =
        "\n<!-- <!ENTITY hidden \"no\"> -->"
        "<!ENTITY a \"Apple\">"
        "<!ENTITY a \"second declaration\">"
        "<!ENTITY  b  'b&a;b'>"
        "<!ENTITY lt \"not the parser's\">"
        "<!ENTITY % p \"parameter\">"
        "<!ENTITY ext SYSTEM \"ext.xml\">"
        "<!ELEMENT r (#PCDATA)>"
        "<!ATTLIST r x CDATA \"a>b\">"
        "<!ENTITY c \"x &undeclared; &amp; &lt;\">"
        "<!ENTITY d \"<b>bold</b>\">";
    const struct {
        const char* name;
        bool replaced;
        const char* text;
    } cases[] = {
        {"a", true, "Apple"},                      // the first declaration counts
        {"b", true, "bAppleb"},                    // references inside a value expand
        {"c", true, "x &undeclared; &amp; &lt;"},  // others stay as written
        {"d", true, "<b>bold</b>"},                // markup it completes
        {"hidden", false, ""},                     // inside a comment
        {"lt", false, ""},                         // predefined: the parser's
        {"p", false, ""},                          // a parameter entity
        {"ext", false, ""},                        // external: never read
        {"r", false, ""},
    };
    SubsetEntities::Budget budget;
    Notes notes;
    SubsetEntities entities(&budget, notes.report());
    EXPECT_TRUE(entities.empty());
    entities.read(subset);
    EXPECT_FALSE(entities.empty());
    size_t added = 0;
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(entities.replace(c.name, 3, &text), c.replaced) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        added += text.size();
    }
    EXPECT_EQ(budget.bytes, added);
    EXPECT_TRUE(notes.list.empty());
    entities.clear();
    EXPECT_TRUE(entities.empty());
}

TEST(SubsetEntities, RefusesLoopsAndUnfinishedMarkupOnceWithANote) {
    const std::string subset =
        "<!ENTITY self \"[&self;]\">"
        "<!ENTITY ping \"&pong;\"><!ENTITY pong \"&ping;\">"
        "<!ENTITY comment \"<!-- open\">"
        "<!ENTITY tag \"<b class='x\">"
        "<!ENTITY user \"(&comment;)\">";
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"self", "it refers to itself"},
        {"ping", "it refers to itself"},
        {"comment", "its value begins a comment or markup that it does not complete"},
        {"tag", "its value begins a comment or markup that it does not complete"},
    };
    for (const auto& c : cases) {
        Read r(subset);
        const size_t& budget = r.budget.bytes;
        const Notes& notes = r.notes;
        for (int twice = 0; twice < 2; ++twice) {
            std::string text;
            EXPECT_FALSE(r.entities.replace(c.name, 7, &text)) << c.name;
            EXPECT_EQ(text, "") << c.name;
        }
        ASSERT_EQ(notes.list.size(), 1u) << c.name;
        EXPECT_EQ(notes.list[0].first, 7);
        EXPECT_NE(notes.list[0].second.find(c.why), std::string::npos) << notes.list[0].second;
        EXPECT_EQ(budget, 0u);
    }
    // A value that refers to a refused entity keeps that reference.
    Read r(subset);
    std::string text;
    EXPECT_TRUE(r.entities.replace("user", 1, &text));
    EXPECT_EQ(text, "(&comment;)");
}

TEST(SubsetEntities, StopsAtTheBuildsBudgetWithOneNote) {
    // Ten levels of ten references: 10^10 bytes if nothing stopped it.
    std::string subset = "<!ENTITY e0 \"0123456789\">";
    for (int i = 1; i <= 10; ++i) {
        std::string value;
        for (int k = 0; k < 10; ++k) value += "&e" + std::to_string(i - 1) + ";";
        subset += "<!ENTITY e" + std::to_string(i) + " \"" + value + "\">";
    }
    Read r(subset);
    SubsetEntities& entities = r.entities;
    const size_t& budget = r.budget.bytes;
    const Notes& notes = r.notes;
    std::string text;
    EXPECT_TRUE(entities.replace("e3", 1, &text));
    EXPECT_EQ(text.size(), 10000u);
    EXPECT_EQ(budget, 10000u);
    text.clear();
    EXPECT_FALSE(entities.replace("e10", 2, &text));
    EXPECT_EQ(budget, SubsetEntities::kMaxAdded);
    EXPECT_TRUE(text.empty());
    // The reference that spent it is noted; from then on even the smallest
    // stays as written, without another note.
    for (int line = 3; line <= 4; ++line) {
        EXPECT_FALSE(entities.replace("e0", line, &text));
        EXPECT_TRUE(text.empty());
    }
    ASSERT_EQ(notes.list.size(), 1u);
    EXPECT_EQ(notes.list[0].first, 2);
    EXPECT_NE(notes.list[0].second.find("entity expansion limit reached"), std::string::npos);
}

}  // namespace
