// Links of HTML pages in folders, built one page a source (type 7) and read
// back through the EB Library: each link of a page either lands where a
// browser goes (the page its path names relative to the linking page's
// folder, at the anchor its fragment names, "%XX" decoded) or, when it leads
// out of the book (a URL with a scheme, a file that is no page of the book),
// is no reference and keeps its text.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/common/BookBuilder.h"
#include "tests/common/EbProbe.h"
#include "tests/common/HtmlLinkCheck.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::alnum;

std::string page(const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>\n";
}

struct LinkCase {
    const char* what;
    const char* label;  // the link's text
    const char* href;   // "@" stands for the folder of the pages
    const char* lands;  // text at the target; nullptr: no reference
};

const LinkCase kCases[] = {
    {"same file name in another folder", "linkone", "../b/index.html", "Bindexpage"},
    {"page and anchor in another folder", "linktwo", "../b/guide.html#part2", "guideparttwo"},
    {"./ names the page's own folder", "linkthree", "./index.html", "Aindexpage"},
    {"anchor of the same-named page of the own folder", "linkfour", "index.html#x", "alphaplace"},
    {"a fragment only", "linkfive", "#x", "ownx"},
    {"percent-encoded fragment", "linksix", "#%3Cinit%3E()", "constructorplace"},
    {"percent-encoded path", "linkseven", "sp%20ace.html#x", "spacex"},
    {"percent-encoded space in a fragment", "linkeight", "#a%20b", "ownab"},
    {"a fragment as written before it is decoded", "linknine", "#%41", "literalpercent"},
    {"percent-encoded UTF-8 fragment", "linkutfanchor", "#%E6%97%A5%E6%9C%AC", "nihonplace"},
    {"percent-encoded UTF-8 file name", "linkutfpage", "%E3%81%82.html#k", "kanaplace"},
    {"a folder shows its index page", "linkten", "../b/", "Bindexpage"},
    {"a query names no other page", "linkeleven", "../b/guide.html?v=2#part2", "guideparttwo"},
    {"a bare name as markup writes it", "linktwelve", "guide#part2", "guideparttwo"},
    {"the linking page itself", "linkthirteen", "page.html", "Apagestart"},
    {"an absolute path", "linkfourteen", "@/b/guide.html", "Bguidestart"},
    {"a name as markup writes it, in a folder", "linkbarefolder", "../b/guide#part2", "guideparttwo"},
    {"an anchor another page lacks: that page's top", "linknoanchor", "../b/guide.html#nowhere", "Bguidestart"},
    {"a file that is no page of the book", "linkfifteen", "outside.html", nullptr},
    {"a path that names no file", "linkgone", "../b/gone.html#x", nullptr},
    {"a folder that does not exist", "linknofolder", "/nowhere/b/guide.html", nullptr},
    {"an anchor of a file that is no page of the book", "linksixteen", "outside.html#x", nullptr},
    {"a folder without an index page", "linkseventeen", "../c/", nullptr},
    {"irc", "linkeighteen", "irc://host/#x", nullptr},
    {"file", "linknineteen", "file:///tmp/b/guide.html#x", nullptr},
    {"news", "linktwenty", "news:comp.lang#x", nullptr},
    {"tel", "linktwentyone", "tel:+1-555-0100", nullptr},
    {"javascript", "linktwentytwo", "javascript:void(0)", nullptr},
    {"http", "linktwentythree", "http://example.org/#x", nullptr},
    {"mailto", "linktwentyfour", "mailto:someone@example.org", nullptr},
};

TEST(LinkPaths, LinksLandWhereABrowserGoes) {
    lftest::TestDir dir;
    for (const char* folder : {"a", "b", "c"}) ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
    std::string links;
    for (const LinkCase& c : kCases) {
        std::string href = c.href;
        if (href[0] == '@') href = dir.path() + href.substr(1);
        links += "<p><a href=\"" + href + "\">" + c.label + "</a></p>\n";
    }
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"a/page.html", "<h1>A page start</h1>\n" + links +
                            "<p id=\"x\">own x</p><p id=\"&lt;init&gt;()\">constructor place</p>"
                            "<p id=\"\xE6\x97\xA5\xE6\x9C\xAC\">nihon place</p><p id=\"a b\">own a b</p>"
                            "<p id=\"A\">capital</p><p id=\"%41\">literal percent</p>"},
        {"a/index.html", "<h1>A index page</h1><p id=\"x\">alpha place</p>"},
        {"a/sp ace.html", "<h1>Space page</h1><p id=\"x\">space x</p>"},
        {"a/\xE3\x81\x82.html", "<h1>Kana page</h1><p id=\"k\">kana place</p>"},
        {"b/index.html", "<h1>B index page</h1><p id=\"part2\">beta part two</p>"},
        {"b/guide.html", "<h1>B guide start</h1><p>guide intro</p><p id=\"part2\">guide part two</p>"},
    };
    std::vector<std::string> files;
    for (const auto& p : pages) {
        ASSERT_TRUE(lftest::writeFile(dir.file(p.first), page(p.second)));
        files.push_back(dir.file(p.first));
    }
    // Files on disk that are no page of the book.
    ASSERT_TRUE(lftest::writeFile(dir.file("a/outside.html"), page("<p id=\"x\">outside</p>")));
    ASSERT_TRUE(lftest::writeFile(dir.file("c/other.html"), page("<p>other</p>")));
    lftest::BookRun run = lftest::buildBook(lftest::pageBookRecipe(files, dir.file("out")));
    ASSERT_TRUE(run.result.succeeded()) << run.log();

    lftest::EbProbe probe(dir.file("out"));
    ASSERT_TRUE(probe.ok()) << probe.error();
    const auto starts = lftest::pageStarts(probe, pages.size());
    ASSERT_EQ(starts.size(), pages.size());
    const std::vector<lftest::EbReference> refs = probe.references(0, starts[0].first, starts[0].second);
    const std::string text = alnum(probe.readWholeText(0, starts[0].first, starts[0].second));
    size_t k = 0;
    for (const LinkCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(text.find(c.label), std::string::npos) << "the link's text stays";
        if (c.lands == nullptr) {
            if (k < refs.size()) {
                EXPECT_NE(alnum(refs[k].text), c.label) << "no reference";
            }
            continue;
        }
        ASSERT_LT(k, refs.size());
        const lftest::EbReference& ref = refs[k++];
        EXPECT_EQ(alnum(ref.text), c.label);
        const std::string there = alnum(probe.readWholeText(0, ref.block, ref.offset, 256));
        EXPECT_EQ(there.compare(0, std::strlen(c.lands), c.lands), 0) << c.href << " lands on " << there.substr(0, 40);
    }
    EXPECT_EQ(k, refs.size());
    // Links to files outside the book are named in the log; nothing else is.
    const std::string log = run.log();
    for (const char* href : {"outside.html", "outside.html#x", "../c/", "../b/gone.html#x", "/nowhere/b/guide.html"})
        EXPECT_NE(log.find(std::string("Link \"") + href + "\" in page.html: page not in the book"), std::string::npos)
            << log;
    EXPECT_NE(log.find("Link \"nowhere\" in page.html: no anchor"), std::string::npos) << log;
    size_t named = 0;
    for (size_t at = log.find("Link \""); at != std::string::npos; at = log.find("Link \"", at + 1)) ++named;
    EXPECT_EQ(named, 6u) << log;
}

}  // namespace
