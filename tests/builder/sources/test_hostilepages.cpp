// Pages written to make a build slow, hang or lie: the work a page costs
// stays in proportion to its size (entity trees whose values are empty or
// tiny, a numeric reference with a run of digits over many pieces), a long
// expansion looks at the cancel check as it goes, and what such pages and
// DOCTYPEs past their limit leave in the book and the log, read back
// through the EB Library.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder/sources/HtmlInput.h"
#include "builder/sources/SubsetFilter.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/EbProbe.h"
#include "tests/common/EntityPages.h"
#include "tests/common/HtmlLinkCheck.h"
#include "tests/common/TestDir.h"

namespace {

bool has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

constexpr size_t kPiece = 64 * 1024;  // as the page reader reads

// A page whose entity aN holds `width` references to aN-1, down to a0,
// whose value is `value`; the page refers to the top one.
std::string entityTree(int depth, int width, const std::string& value) {
    return lftest::entityTreeDoctype(depth, width, value) + "<h1>X</h1><p>&a" + std::to_string(depth) + ";</p>";
}

struct Filtered {
    std::string text;
    std::vector<std::string> notes;
    size_t work = 0;
};

// The page through a DOCTYPE filter of its own, in pieces as the reader
// reads it.
Filtered filterPage(const std::string& page, const std::function<void()>& check = nullptr) {
    Filtered r;
    SubsetEntities::Budget budget;
    SubsetFilter filter(
        &budget, [&r](int, const std::string& text) { r.notes.push_back(text); },
        [&r](int, const std::string& text) { r.notes.push_back(text); });
    if (check) filter.setCancelCheck(check);
    std::string out;
    for (size_t at = 0; at < page.size(); at += kPiece) {
        filter.filter(page.substr(at, kPiece), false, &out);
        r.text += out;
    }
    filter.filter("", true, &out);
    r.text += out;
    r.work = filter.entityWork();
    return r;
}

// Work measured at page sizes doubling four times: per byte of the page it
// never grows by more than a quarter over the smallest page's.
void expectInProportion(const std::string& what, const std::vector<size_t>& size, const std::vector<size_t>& work) {
    for (size_t k = 1; k < size.size(); ++k) {
        EXPECT_GE(size[k], 2 * size[k - 1] - size[k - 1] / 4) << what;
        EXPECT_LE(static_cast<double>(work[k]) / static_cast<double>(size[k]),
                  1.25 * static_cast<double>(work[0]) / static_cast<double>(size[0]))
            << what << ": " << work[k] << " at " << size[k] << " bytes, " << work[0] << " at " << size[0];
    }
}

// Trees past the limits, as wide again at each step: measuring them costs a
// look at each value once, and each reference stays as written with a note
// that names the entity and the limit.
TEST(HostilePages, EntityTreesCostWorkInProportionToThePage) {
    const struct {
        const char* name;
        const char* value;
        const char* limit;
    } families[] = {
        {"empty values", "", "(16 Mi references inside entity values in a book) at entity a8:"},
        {"one-byte values", "x", "(64 MiB of text in a book) at entity a8:"},
    };
    for (const auto& f : families) {
        std::vector<size_t> size, work;
        for (int width = 40; width <= 640; width *= 2) {
            const std::string page = entityTree(8, width, f.value);
            const Filtered r = filterPage(page);
            size.push_back(page.size());
            work.push_back(r.work);
            EXPECT_TRUE(has(r.text, "<h1>X</h1><p>&a8;</p>")) << f.name << " " << width;
            ASSERT_EQ(r.notes.size(), 1u) << f.name << " " << width;
            EXPECT_TRUE(has(r.notes[0], "entity expansion limit reached " + std::string(f.limit))) << r.notes[0];
        }
        expectInProportion(f.name, size, work);
    }
}

// "&#x" and a run of zeros over many pieces: the digits are looked at once.
TEST(HostilePages, ADigitRunAcrossPiecesIsReadOnce) {
    std::vector<size_t> size, work;
    for (size_t zeros = 256 * 1024; zeros <= 4 * 1024 * 1024; zeros *= 2) {
        const std::string page = "<p>&#x" + std::string(zeros, '0') + "41;B&#" + std::string(zeros, '0') + "67</p>";
        htmlinput::ReferenceFilter filter;
        std::string text, out;
        for (size_t at = 0; at < page.size(); at += kPiece) {
            filter.filter(page.substr(at, kPiece), false, &out);
            text += out;
        }
        filter.filter("", true, &out);
        text += out;
        EXPECT_EQ(text, "<p>ABC</p>") << zeros;
        size.push_back(page.size());
        work.push_back(filter.scanned());
    }
    expectInProportion("digit runs", size, work);
}

// An expansion within the limits that makes 20 MB of text out of a page of
// a few hundred bytes looks at the cancel check as it goes, and a check
// that throws ends it.
TEST(HostilePages, ALongExpansionLooksAtTheCancelCheck) {
    const std::string page = lftest::entityTreeDoctype(6, 10, "0123456789") + "<p>&a6;&a6;</p>";
    size_t checks = 0;
    const Filtered r = filterPage(page, [&checks] { ++checks; });
    EXPECT_EQ(r.text.size(), std::string("<!DOCTYPE html ><p></p>").size() + 20000000u);
    // Each 64 Ki units of work at least: 20 MB of text and 2.2 M references.
    EXPECT_GE(checks, 300u);
    checks = 0;
    EXPECT_THROW(filterPage(page,
                            [&checks] {
                                if (++checks == 3) throw std::runtime_error("");
                            }),
                 std::runtime_error);
}

// The text of a book's pages through the EB Library, one string a page.
std::string bookText(const std::string& bookDir) {
    lftest::EbProbe probe(bookDir);
    if (!probe.ok()) return "<no book: " + probe.error() + ">";
    std::string text;
    for (const auto& start : lftest::pageStarts(probe, 8))
        text += probe.readGaijiText(0, start.first, start.second, 1 << 20) + "\n";
    return text;
}

struct BuiltPage {
    std::string text;  // through the EB Library
    std::string log;
};

BuiltPage buildPage(const std::string& fileName, const std::string& content, int type = 7) {
    lftest::TestDir dir, out;
    const std::string path = dir.file(fileName);
    EXPECT_TRUE(lftest::writeFile(path, content)) << fileName;
    lftest::BookRecipe recipe = lftest::pageBookRecipe({path}, out.path());
    recipe.sources[0].type = type;
    const lftest::BookRun run = lftest::buildBook(recipe);
    EXPECT_TRUE(run.result.succeeded()) << run.log();
    return BuiltPage{bookText(out.path() + "/"), run.log()};
}

// The hostile pages built into books: what the EB Library reads of each
// and what the log says.
TEST(HostilePages, EachPageLeavesItsTextAndNamesItsLimit) {
    const std::string past(17u << 20, 'd');
    const struct {
        const char* name;
        std::string file;
        std::string content;
        std::vector<std::string> shown, notShown, logged, notLogged;
    } cases[] = {
        {"entities with empty values",
         "empty.html",
         entityTree(40, 2, ""),
         {"X\n", "&a40;"},
         {},
         {"empty.html (Line=1) : entity expansion limit reached (16 Mi references inside entity values in a book) at "
          "entity a40: references from here on stay as written"},
         {}},
        {"DOCTYPE id past 16 MiB",
         "longid.html",
         "<!DOCTYPE html PUBLIC \"" + past + "\">\n<html><body><h1>After</h1><p>text</p></body></html>\n",
         {"After\n", "text"},
         {"ddd"},
         {"longid.html (Line=1) : DOCTYPE longer than its limit of 16 MiB: left out to its end"},
         {"DOCTYPE not closed"}},
        {"internal subset past 16 MiB",
         "longsubset.html",
         "<!DOCTYPE html [\n<!ENTITY w \"word\">\n<!-- " + past + " -->\n]>\n<html><body><h1>After</h1><p>&w;</p>\n",
         {"After\n", "&w;"},
         {"ddd", "]>"},
         {"longsubset.html (Line=1) : DOCTYPE longer than its limit of 16 MiB: left out to its end, the entities of "
          "its subset not read"},
         {"DOCTYPE not closed"}},
        {"file name with line breaks",
         "p\nDone.\n.html",
         "<h1>Name</h1><zzq>x</zzq>",
         {"Name\n"},
         {},
         {"p\\nDone.\\n.html (Line=1) : element zzq unknown"},
         {"\nDone.\n"}},
        {"charset label of 100 KB",
         "label.html",
         "<meta charset=\"" + std::string(100000, 'l') + "\"><h1>Label</h1>",
         {"Label\n"},
         {},
         {": charset " + std::string(200, 'l'), " bytes) unknown: read as UTF-8\n"},
         {std::string(1000, 'l')}},
    };
    for (const auto& c : cases) {
        const BuiltPage b = buildPage(c.file, c.content);
        for (const std::string& s : c.shown) EXPECT_TRUE(has(b.text, s)) << c.name << ": " << s << "\n" << b.text;
        for (const std::string& s : c.notShown)
            EXPECT_FALSE(has(b.text, s)) << c.name << ": " << s << "\n" << b.text.substr(0, 300);
        for (const std::string& s : c.logged) EXPECT_TRUE(has(b.log, s)) << c.name << ": " << s << "\n" << b.log;
        for (const std::string& s : c.notLogged)
            EXPECT_FALSE(has(b.log, s)) << c.name << ": " << s << "\n" << b.log.substr(0, 2000);
    }
}

// A numeric reference to a surrogate names no character: the markup
// sources read it as the page reader does, as U+FFFD, and no gaiji of the
// book stands for a surrogate.
TEST(HostilePages, ASurrogateReferenceIsTheReplacementCharacterInEverySource) {
    const std::string content = "<h1>Sur</h1>\n<p>A&#xD800;B&#57343;C&#xDBFF;D</p>\n";
    // The line from "A" to "D", its gaiji shown by their codes.
    auto line = [](const std::string& text) {
        const size_t a = text.find("A<");
        return a == std::string::npos ? "<no line>" : text.substr(a, text.find('D', a) + 1 - a);
    };
    const BuiltPage page = buildPage("page.html", content, 7);
    EXPECT_TRUE(has(page.log, "U+FFFD")) << page.log;
    for (int type : {0, 1}) {
        const BuiltPage markup = buildPage("page.txt", content, type);
        EXPECT_EQ(line(markup.text), line(page.text)) << type << "\n" << markup.text << "\n" << page.text;
        EXPECT_TRUE(has(markup.log, "U+FFFD")) << type << "\n" << markup.log;
        for (const char* surrogate : {"U+D800", "U+DFFF", "U+DBFF"})
            EXPECT_FALSE(has(markup.log, surrogate)) << type << " " << surrogate << "\n" << markup.log;
    }
}

}  // namespace
