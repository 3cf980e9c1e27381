// The DOCTYPE filter of type-7 pages on its own: the internal subset taken
// out with its line breaks kept, a DOCTYPE that is not closed ending at its
// first ">" with an error on its line, the subset's entities replaced
// outside CDATA sections, and the same text whatever the pieces it comes
// in.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "builder/sources/SubsetFilter.h"

namespace {

struct Result {
    std::string text;
    std::vector<std::pair<int, std::string>> errors, notes;
};

// The page through a filter of its own, in pieces of `piece` bytes (0: in
// one piece).
Result filtered(const std::string& page, size_t piece) {
    Result r;
    SubsetEntities::Budget budget;
    SubsetFilter filter(
        &budget, [&r](int line, const std::string& text) { r.errors.emplace_back(line, text); },
        [&r](int line, const std::string& text) { r.notes.emplace_back(line, text); });
    std::string out;
    const size_t step = piece == 0 ? page.size() : piece;
    for (size_t at = 0; at < page.size(); at += step) {
        filter.filter(page.substr(at, step), false, &out);
        r.text += out;
    }
    filter.filter("", true, &out);
    r.text += out;
    return r;
}

TEST(SubsetFilter, TakesOutTheSubsetAndEndsAFaultyDoctypeAtItsFirstGreater) {
    const struct {
        const char* name;
        std::string page;
        std::string text;
        int errorLine;  // 0: none
        const char* error;
    } cases[] = {
        {"no doctype", "<p>a &b; c</p>", "<p>a &b; c</p>", 0, ""},
        {"no subset", "<!DOCTYPE html>\n<p>&a;</p>", "<!DOCTYPE html>\n<p>&a;</p>", 0, ""},
        {"lower case, public id", "<!doctype html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">x",
         "<!doctype html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">x", 0, ""},
        {"subset", "<!DOCTYPE r [\n<!ENTITY a \"Apple\">\n]>\n<r>&a; &b;</r>", "<!DOCTYPE r \n\n>\n<r>Apple &b;</r>", 0,
         ""},
        {"subset with comment, instruction, parameter reference",
         "<!DOCTYPE r [<!-- ] --><?pi ]?>%p;<!ATTLIST r x CDATA \"]\">\n<!ENTITY a 'A'>]><r>&a;</r>",
         "<!DOCTYPE r \n><r>A</r>", 0, ""},
        {"cdata keeps references", "<!DOCTYPE r [<!ENTITY a \"A\">]><r><![CDATA[&a;]]>&a;</r>",
         "<!DOCTYPE r ><r><![CDATA[&a;]]>A</r>", 0, ""},
        {"id cut by its >", "\n\n<!DOCTYPE html PUBLIC \"a>b\">\n<p>x</p>", "\n\n<!DOCTYPE html>b\">\n<p>x</p>", 3,
         "DOCTYPE not closed: read to its first \">\""},
        {"page ends inside it", "<!DOCTYPE html", "<!DOCTYPE html>", 1, "DOCTYPE not closed: the page ends inside it"},
        {"subset not closed", "<!DOCTYPE r [\n<!ENTITY a \"A\">\n<r>&a;</r>", "<!DOCTYPE r\n>\n<r>&a;</r>", 1,
         "DOCTYPE not closed: read to its first \">\""},
    };
    for (const auto& c : cases) {
        for (size_t piece : {0, 1, 3}) {
            const Result r = filtered(c.page, piece);
            EXPECT_EQ(r.text, c.text) << c.name << ", pieces of " << piece;
            EXPECT_TRUE(r.notes.empty()) << c.name;
            if (c.errorLine == 0) {
                EXPECT_TRUE(r.errors.empty()) << c.name;
                continue;
            }
            ASSERT_EQ(r.errors.size(), 1u) << c.name;
            EXPECT_EQ(r.errors[0].first, c.errorLine) << c.name;
            EXPECT_EQ(r.errors[0].second, c.error) << c.name;
        }
    }
}

TEST(SubsetFilter, NotesARefusedEntityOnTheLineOfItsReference) {
    const Result r = filtered("<!DOCTYPE r [<!ENTITY s \"&s;\">]>\n<r>\n&s; &s;</r>", 2);
    EXPECT_EQ(r.text, "<!DOCTYPE r >\n<r>\n&s; &s;</r>");
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].first, 3);
    EXPECT_EQ(r.notes[0].second, "entity s refused, its references stay as written: it refers to itself");
}

}  // namespace
