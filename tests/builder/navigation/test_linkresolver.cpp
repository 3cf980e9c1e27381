// Where a link goes, without a book: the resolver given a few source files
// in a folder tree, asked for the page each href names, how a target splits
// into page and fragment, and where a link lands among anchors. Where the
// links of the pages go is also asked of a browser's resolution (each href
// resolved by urllib.parse against the page's file: URL,
// tests/builder/sources/page_links.py), which must agree with the table.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "builder/navigation/CLinkResolver.h"
#include "builder/sources/ucsToSjis.h"
#include "tests/common/MdictFixtures.h"
#include "tests/common/TestDir.h"

namespace {

// The pages and dictionary files of the cases, by source number.
//   0 a/index.html   1 a/chapter1.html   2 b/guide.html   3 b/index.html
//   4 a/sp ace.html  5 m/dict.txt (markup)  6 m/Intro.txt (markup)
// a/outside.html is a file but no source; c/ a folder without an index.
// Page i holds the links given for it.
struct Tree {
    lftest::TestDir dir;
    CLinkResolver resolver;
    static constexpr const char* kPaths[] = {"a/index.html",  "a/chapter1.html", "b/guide.html", "b/index.html",
                                             "a/sp ace.html", "m/dict.txt",      "m/Intro.txt"};
    static const int kPages = 5;
    Tree() {
        for (const char* folder : {"a", "b", "c", "m"}) mkdir(dir.file(folder).c_str(), 0755);
        writePages({});
        for (int i = 0; i < 7; ++i) resolver.addSource(dir.file(kPaths[i]), i < kPages);
        lftest::writeFile(dir.file("a/outside.html"), std::string("<html><body>out</body></html>\n"));
    }
    // Every source written as a page holding the links given for it.
    void writePages(const std::map<int, std::vector<std::string>>& links) {
        for (int i = 0; i < 7; ++i) {
            std::string body = "<p id=\"x\">page " + std::to_string(i) + "</p>";
            auto own = links.find(i);
            if (own != links.end())
                for (const std::string& href : own->second) body += "<a href=\"" + href + "\">link</a>";
            lftest::writeFile(dir.file(kPaths[i]), "<html><body>" + body + "</body></html>\n");
        }
    }
    // Where a browser goes for each link of the pages: by page and href, the
    // kind and target page page_links.py gives.
    std::map<std::pair<int, std::string>, std::pair<std::string, int>> browser() const {
        std::string command = lftest::mdictPython() + " " +
                              lftest::shellQuote(std::string(LF_SOURCE_DIR) + "/tests/builder/sources/page_links.py");
        for (int i = 0; i < kPages; ++i) command += " " + lftest::shellQuote(dir.file(kPaths[i]));
        std::string out;
        EXPECT_EQ(lftest::runCommand(command + " 2>&1", &out), 0) << out;
        std::map<std::pair<int, std::string>, std::pair<std::string, int>> links;
        std::istringstream lines(out);
        std::string line;
        int page = -1;
        while (std::getline(lines, line)) {
            if (line.compare(0, 4, "=== ") == 0) {
                ++page;
                continue;
            }
            std::vector<std::string> fields;
            std::istringstream cut(line);
            for (std::string f; std::getline(cut, f, '\t');) fields.push_back(f);
            if (fields.size() == 5) links[{page, fields[4]}] = {fields[0], std::stoi(fields[1])};
        }
        return links;
    }
};

int len(const char* s) {
    return static_cast<int>(std::strlen(s));
}

CLinkResolver::ToSjis toSjis() {
    return [](char* out, int outSize, const uint32_t* units, int count) {
        return ucsToSjis(out, outSize, units, count, 0, nullptr, 0);
    };
}

TEST(LinkResolver, PagePartsAsABrowserResolvesThem) {
    const struct {
        const char* what;
        int from;
        std::string href;  // "@" stands for the tree's folder
        int page;          // -1: none
        bool leaves;
        bool logged;
    } cases[] = {
        {"another folder", 0, "../b/guide.html#x", 2, false, false},
        {"./ names the own folder", 0, "./index.html", 0, false, false},
        {"a page of the own folder", 0, "chapter1.html", 1, false, false},
        {"a folder shows its index page", 0, "../b/", 3, false, false},
        {"an absolute path", 0, "@/b/guide.html", 2, false, false},
        {"a query names no other page", 0, "../b/guide.html?v=2#p", 2, false, false},
        {"a query alone: the page itself", 2, "?v=2", 2, false, false},
        {"a percent-encoded path", 0, "sp%20ace.html", 4, false, false},
        {"backslashes separate folders", 0, "..\\b\\guide.html", 2, false, false},
        {"a fragment only: no page part", 0, "#x", -1, false, false},
        {"a bare name: the page of that stem in the own folder", 0, "chapter1", 1, false, false},
        {"a bare name of another folder's page", 0, "guide", -1, true, true},
        {"the file name in another case", 0, "Chapter1.html", -1, true, true},
        {"a file that is no source", 0, "outside.html", -1, true, true},
        {"a folder without an index page", 0, "../c/", -1, true, true},
        {"a file that is not there", 0, "gone.html#sec", -1, true, true},
        {"an escaped / is in no file name", 0, "..%2Fb%2Fguide.html", -1, true, true},
        {"a URL with a scheme", 0, "http://example.org/b/guide.html", -1, true, false},
        {"a one-letter scheme in a page", 0, "g:gnat.html", -1, true, false},
        // Markup takes names by file name or stem, case ignored when no
        // name matches exactly, and a target without "#" may be an anchor.
        {"markup: a stem in another case", 5, "intro#k", 6, false, false},
        {"markup: a folder that names no file is no page", 5, "../x/Intro.txt#k", -1, true, true},
        {"no linking source: the last path component", -1, "../x/Intro.txt#k", 6, false, false},
        {"markup: the beginning of a file name", 5, "Intr#k", 6, false, false},
        {"markup: a name of no file without #", 5, "apple", -1, false, false},
        {"markup: a name of no file with #", 5, "apple#k", -1, true, true},
        {"markup: a path with a folder of no file", 5, "C:\\d\\p.html", -1, true, true},
    };
    Tree t;
    auto hrefOf = [&](const std::string& href) { return href[0] == '@' ? t.dir.path() + href.substr(1) : href; };
    std::map<int, std::vector<std::string>> pageLinks;
    for (const auto& c : cases)
        if (c.from >= 0 && c.from < Tree::kPages) pageLinks[c.from].push_back(hrefOf(c.href));
    t.writePages(pageLinks);
    const auto browser = t.browser();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string href = hrefOf(c.href);
        bool leaves = false, logged = false;
        EXPECT_EQ(t.resolver.linkPage(href.data(), len(href.c_str()), c.from, &leaves, &logged), c.page);
        EXPECT_EQ(leaves, c.leaves);
        EXPECT_EQ(logged, c.logged);
        if (c.from < 0 || c.from >= Tree::kPages) continue;
        // The browser agrees: the page the link opens (no page part: the
        // linking page), else none, logged unless it has a scheme.
        auto seen = browser.find({c.from, href});
        ASSERT_NE(seen, browser.end());
        const std::string& kind = seen->second.first;
        const bool opens = kind == "page" || kind == "noanchor" || kind == "byname" || kind == "bynamenoanchor";
        EXPECT_EQ(opens ? seen->second.second : -1, c.page >= 0 || c.leaves ? c.page : c.from) << kind;
        EXPECT_EQ(!opens, c.leaves) << kind;
        EXPECT_EQ(kind == "scheme", c.leaves && !c.logged) << kind;
    }
}

TEST(LinkResolver, TargetsSplitIntoPageAndFragment) {
    Tree t;
    const struct {
        const char* what;
        int from;
        const char* target;
        const char* anchor;
        const char* decoded;
        int source;  // whose anchors the fragment names
        int page;
    } cases[] = {
        {"a fragment of the own page", 0, "#x", "x", "", 0, -1},
        {"a fragment of another page", 0, "../b/guide.html#part2", "part2", "", 2, -1},
        {"\"#\" alone: the top of the own page", 2, "#", "", "", 2, 2},
        {"nothing after \"#\": the top of that page", 0, "../b/guide.html#", "", "", 2, 2},
        {"a target without \"#\": the page as a whole", 0, "chapter1.html", "chapter1.html", "", 0, 1},
        {"an escaped fragment, decoded beside it", 0, "#%3Cinit%3E()", "%3Cinit%3E()", "<init>()", 0, -1},
        {"escaped UTF-8 in the working text", 0, "#%E6%97%A5", "%E6%97%A5", "\x93\xfa", 0, -1},
        {"a \"%\" without two digits stays", 0, "#100%", "100%", "", 0, -1},
        {"a page outside the book has no anchors", 0, "outside.html#x", "x", "", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CLinkResolver::Split s = t.resolver.split(c.target, len(c.target), c.from, toSjis());
        EXPECT_EQ(std::string(s.anchor, static_cast<size_t>(s.anchorLen)), c.anchor);
        EXPECT_EQ(s.decoded, c.decoded);
        EXPECT_EQ(s.source, c.source);
        EXPECT_EQ(s.page, c.page);
    }
}

ANCHOR_ENTRY anchor(const char* name, int source, uint32_t block) {
    return ANCHOR_ENTRY{name, BLOCK_POS{block, 0}, static_cast<uint8_t>(std::strlen(name)), source};
}

LINK_ENTRY link(const char* target, const char* decoded, int source, int from, int page) {
    LINK_ENTRY e{};
    e.target = target;
    e.targetLen = static_cast<uint8_t>(std::strlen(target));
    e.decoded = decoded;
    e.decodedLen = static_cast<uint8_t>(decoded != nullptr ? std::strlen(decoded) : 0);
    e.source = source;
    e.from = from;
    e.kind = LINK_ANCHOR;
    e.page = page;
    return e;
}

TEST(LinkResolver, LinksLandOnAnchorsOfExactlyTheirNameElseOnAPageTop) {
    Tree t;  // sources 0..4 pages, 5 and 6 markup
    // t:Maybe and v:maybe are two places; case makes the difference.
    std::vector<ANCHOR_ENTRY> anchors = {anchor("v:maybe", 2, 10), anchor("t:Maybe", 2, 11), anchor("<init>()", 0, 12),
                                         anchor("apple", 5, 13), anchor("Apple", 6, 14)};
    CLinkResolver::sortAnchors(&anchors);
    const struct {
        const char* what;
        LINK_ENTRY link;
        uint32_t block;  // the anchor's, 0 for none
        int page;
        const char* problem;
    } cases[] = {
        {"exactly the name", link("t:Maybe", nullptr, 2, 0, -1), 11, -1, nullptr},
        {"the other case is the other place", link("v:maybe", nullptr, 2, 0, -1), 10, -1, nullptr},
        {"the decoded name when the written one is none", link("%3Cinit%3E()", "<init>()", 0, 0, -1), 12, -1, nullptr},
        {"an anchor another page lacks: that page's top", link("T:MAYBE", nullptr, 2, 0, -1), 0, 2, "no anchor"},
        {"an anchor the own page lacks: nowhere", link("nowhere", nullptr, 0, 0, -1), 0, -1, "no anchor"},
        {"a page that is outside", link("x", nullptr, -1, 0, -1), 0, -1, "page not in the book"},
        {"a whole page from a page, whatever its anchors", link("v:maybe", nullptr, 2, 2, 3), 0, 3, nullptr},
        {"markup: an anchor of the name before the page", link("apple", nullptr, 5, 5, 6), 13, -1, nullptr},
        {"markup: the page when no anchor has the name", link("intro", nullptr, 5, 5, 6), 0, 6, nullptr},
        {"a page without a text start yet", link("nowhere", nullptr, 5, 5, 9), 0, -1, "no anchor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CLinkResolver::Landing l = t.resolver.land(c.link, anchors, 7);
        EXPECT_EQ(l.anchor != nullptr ? l.anchor->position.block : 0u, c.block);
        EXPECT_EQ(l.page, c.page);
        EXPECT_STREQ(l.problem != nullptr ? l.problem : "", c.problem != nullptr ? c.problem : "");
    }
}

TEST(LinkResolver, HrefsAsTheLogShowsThemAndRecordNumbers) {
    EXPECT_EQ(CLinkResolver::shownHref("caf&#x00e9;.html#%20", len("caf&#x00e9;.html#%20")), "caf\xc3\xa9.html#%20");
    const std::string longHref = "x" + std::string(300, 'y');
    const std::string shown = CLinkResolver::shownHref(longHref.data(), len(longHref.c_str()));
    EXPECT_EQ(shown, longHref.substr(0, 200) + "...");
    EXPECT_EQ(CLinkResolver::recordNumber("12abc", 5), 12);
    EXPECT_EQ(CLinkResolver::recordNumber("abc", 3), 0);
    EXPECT_EQ(CLinkResolver::recordNumber("-3", 2), -3);
}

TEST(LinkResolver, ClearForgetsSourcesAndTheFilesLookedUp) {
    Tree t;
    bool leaves = false, logged = false;
    EXPECT_EQ(t.resolver.linkPage("chapter1.html", len("chapter1.html"), 0, &leaves, &logged), 1);
    t.resolver.clear();
    EXPECT_EQ(t.resolver.sourceCount(), 0u);
    // A new book whose first source is the old chapter page.
    t.resolver.addSource(t.dir.file("a/chapter1.html"), true);
    t.resolver.addSource(t.dir.file("a/index.html"), true);
    EXPECT_EQ(t.resolver.linkPage("chapter1.html", len("chapter1.html"), 1, &leaves, &logged), 0);
    EXPECT_EQ(t.resolver.linkPage("index.html", len("index.html"), 0, &leaves, &logged), 1);
}

}  // namespace
