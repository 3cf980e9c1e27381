// Links of HTML pages in folders, built one page a source (type 7) and read
// back through the EB Library, against where a browser goes: each href
// resolved by Python's urllib.parse against the page's file: URL, its path
// percent-decoded, its fragment matched to an id exactly
// (tests/builder/sources/page_links.py, through checkBrowserLinks). A link
// lands on the page and at the place the browser shows, or, when the browser
// opens no page of the book (a page that is not there, a URL with a scheme,
// a file that is no page of the book), is no reference and keeps its text;
// the build log names each link without a target by its page's path and its
// href as written.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/common/BookBuilder.h"
#include "tests/common/HtmlLinkCheck.h"
#include "tests/common/TestDir.h"

namespace {

std::string page(const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>\n";
}

struct LinkCase {
    const char* what;
    const char* label;  // the link's text
    std::string href;   // "@" stands for the folder of the pages
    const char* kind;   // how the browser's resolution takes it (page_links.py)
};

const std::string kLongName = "gone" + std::string(3000, 'n') + ".html";
const std::string kLongFragment = "#" + std::string(3000, 'f');

const LinkCase kCases[] = {
    // Links that land right as they did.
    {"same file name in another folder", "linkone", "../b/index.html", "page"},
    {"page and anchor in another folder", "linktwo", "../b/guide.html#part2", "page"},
    {"./ names the page's own folder", "linkthree", "./index.html", "page"},
    {"anchor of the same-named page of the own folder", "linkfour", "index.html#x", "page"},
    {"a fragment only", "linkfive", "#x", "page"},
    {"percent-encoded fragment", "linksix", "#%3Cinit%3E()", "page"},
    {"percent-encoded path", "linkseven", "sp%20ace.html#x", "page"},
    {"percent-encoded space in a fragment", "linkeight", "#a%20b", "page"},
    {"a fragment as written before it is decoded", "linknine", "#%41", "page"},
    {"percent-encoded UTF-8 fragment", "linkutfanchor", "#%E6%97%A5%E6%9C%AC", "page"},
    {"percent-encoded UTF-8 file name", "linkutfpage", "%E3%81%82.html#k", "page"},
    {"a folder shows its index page", "linkten", "../b/", "page"},
    {"a query names no other page", "linkeleven", "../b/guide.html?v=2#part2", "page"},
    {"a query alone: the page itself", "linkquery", "?v=2", "page"},
    {"the linking page itself", "linkthirteen", "page.html", "page"},
    {"an absolute path", "linkfourteen", "@/b/guide.html", "page"},
    {"backslashes separate folders", "linkbackslash", "..\\b\\guide.html#part2", "page"},
    {"a page's name without its extension, in its folder", "linkchapter", "chapter1#intro", "byname"},
    {"a path with a folder and an extension", "linksubpage", "sub/page.html", "page"},
    {"an anchor another page lacks: that page's top", "linknoanchor", "../b/guide.html#nowhere", "noanchor"},
    {"a file that is no page of the book", "linkfifteen", "outside.html", "outside"},
    {"a path that names no file", "linkgone", "../b/gone.html#x", "nofile"},
    {"a folder that does not exist", "linknofolder", "/nowhere/b/guide.html", "nofile"},
    {"an anchor of a file that is no page of the book", "linksixteen", "outside.html#x", "outside"},
    {"a folder without an index page", "linkseventeen", "../c/", "outside"},
    {"irc", "linkeighteen", "irc://host/#x", "scheme"},
    {"file", "linknineteen", "file:///tmp/b/guide.html#x", "scheme"},
    {"news", "linktwenty", "news:comp.lang#x", "scheme"},
    {"tel", "linktwentyone", "tel:+1-555-0100", "scheme"},
    {"javascript", "linktwentytwo", "javascript:void(0)", "scheme"},
    {"http", "linktwentythree", "http://example.org/#x", "scheme"},
    {"mailto", "linktwentyfour", "mailto:someone@example.org", "scheme"},
    // A page that is not there: no reference, whatever ids the linking page
    // has ("sec" and "missing" are ids of this page).
    {"a bare file name that names no file", "linkmissingpage", "gone.html", "nofile"},
    {"a bare file name with a fragment", "linkmissingsec", "gone.html#sec", "nofile"},
    {"a bare name without extension", "linkmissingbare", "missing", "nofile"},
    // Fragments match ids exactly: t:Maybe is the type, v:maybe the function.
    {"the fragment of the type", "linktype", "hs.html#t:Maybe", "page"},
    {"the fragment of the function", "linkfunction", "hs.html#v:maybe", "page"},
    {"a fragment no id has as written: the page's top", "linkvmaybe", "hs.html#v:Maybe", "noanchor"},
    {"a fragment of the own page in another case", "linkownx", "#X", "noanchor"},
    // Escapes: an escaped slash or NUL names no file; an invalid escape is
    // kept as written.
    {"an escaped slash", "linkescslash", "sub%2Fx.html", "nofile"},
    {"an escaped NUL", "linkescnul", "hs.html%00junk", "nofile"},
    {"an invalid escape naming a file", "linkesczz", "%zz.html#z", "page"},
    {"an invalid escape naming no file", "linkesc100", "100%.html", "nofile"},
    // A path with a folder names only the file it names.
    {"a path without the extension", "linksubnoext", "sub/page", "nofile"},
    // A one-letter scheme is a URL, also where a file of that name exists.
    {"a one-letter scheme", "linkgnat", "g:gnat.html", "scheme"},
    {"a drive path in a page", "linkdrive", "C:\\d\\p.html", "scheme"},
    // A file name that differs in case names no file.
    {"a file name in another case", "linkfoocase", "Foo.html", "nofile"},
    {"the file name as written", "linkfoo", "foo.html", "page"},
    // An href is taken as a browser takes it: blanks around it and tabs and
    // line feeds inside it left out.
    {"blanks around an href", "linkblanks", " ../b/guide.html#part2 ", "page"},
    {"a tab and a line feed inside an href", "linktabbed", "../b/gu\tide.html\n#part2", "page"},
    // Page names beyond ASCII as written, and percent-encoded.
    {"a page named with e acute as written", "linkeacute", "\xC3\xA9.html#e", "page"},
    {"a page named with e acute percent-encoded", "linkeacuteenc", "%C3%A9.html#e", "page"},
    {"a Cyrillic page name as written", "linkprivet", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.html#p",
     "page"},
    {"a Japanese page name as written", "linknihon", "\xE6\x97\xA5\xE6\x9C\xAC.html", "page"},
    // Long hrefs are shortened alike in every kind of log line.
    {"a long path that names no file", "linklongpath", kLongName, "nofile"},
    {"a long fragment no id has", "linklongfragment", kLongFragment, "noanchor"},
};

TEST(LinkPaths, LinksLandWhereABrowserGoes) {
    lftest::TestDir dir;
    for (const char* folder : {"a", "a/sub", "b", "c"}) ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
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
                            "<p id=\"A\">capital</p><p id=\"%41\">literal percent</p>"
                            "<p id=\"sec\">own section</p><p id=\"missing\">own missing</p>"},
        {"a/index.html", "<h1>A index page</h1><p id=\"x\">alpha place</p><p><a href=\"gone.html\">agone</a></p>"},
        {"a/sp ace.html", "<h1>Space page</h1><p id=\"x\">space x</p>"},
        {"a/\xE3\x81\x82.html", "<h1>Kana page</h1><p id=\"k\">kana place</p>"},
        {"a/chapter1.html", "<h1>Chapter page</h1><p id=\"intro\">chapter intro</p>"},
        {"a/hs.html",
         "<h1>Haddock page</h1><p>synopsis</p><p id=\"t:Maybe\">type maybe</p>"
         "<p id=\"v:maybe\">function maybe</p>"},
        {"a/%zz.html", "<h1>Percent page</h1><p id=\"z\">percent zz</p>"},
        {"a/g:gnat.html", "<h1>Gnat page</h1>"},
        {"a/foo.html",
         "<h1>Foo page</h1><p><a href=\"#x\">linkouter <code><a href=\"hs.html#v:maybe\">linkinner</a></code> "
         "linkafter</a> text</p><p id=\"x\">foo x</p>"},
        {"a/\xC3\xA9.html", "<h1>Accent page</h1><p id=\"e\">accent place</p>"},
        {"a/\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.html", "<h1>Privet page</h1><p id=\"p\">privet place</p>"},
        {"a/\xE6\x97\xA5\xE6\x9C\xAC.html", "<h1>Nihon page</h1>"},
        {"a/sub/page.html", "<h1>Sub page</h1>"},
        {"a/sub/x.html", "<h1>Sub x</h1>"},
        {"b/index.html",
         "<h1>B index page</h1><p id=\"part2\">beta part two</p><p><a href=\"gone.html\">bgone</a></p>"},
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

    // The fixture holds each case as it means to: the browser's resolution
    // takes each link as the table says.
    std::string error;
    const auto oracle = lftest::pageLines("page_links.py", files, &error);
    ASSERT_TRUE(error.empty()) << error;
    const std::vector<std::string>& lines = oracle.at(files[0]);
    ASSERT_EQ(lines.size(), sizeof kCases / sizeof kCases[0]);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, lines[i].find('\t')), kCases[i].kind) << kCases[i].what << ": " << lines[i];

    lftest::BookRun run = lftest::buildBook(lftest::pageBookRecipe(files, dir.file("out")));
    ASSERT_TRUE(run.result.succeeded()) << run.log();
    const lftest::BrowserLinkReport report = lftest::checkBrowserLinks(files, dir.file("out"), run.log());
    std::printf("%s\n", report.summary().c_str());
    EXPECT_TRUE(report.failures.empty()) << report.summary();
    EXPECT_EQ(report.wrongPage + report.wrongPlace + report.notReferences + report.unwanted, 0) << report.summary();
    // Every link without a target has a line of its own here.
    EXPECT_EQ(report.namedInLog, report.outside + report.noFile + report.missingAnchor) << report.summary();
    EXPECT_GT(report.namedInLog, 15) << report.summary();

    // The two long hrefs are cut alike: 200 bytes and "...".
    const std::string log = run.log();
    for (const std::string& href : {kLongName, kLongFragment}) {
        const std::string shown = "Link \"" + href.substr(0, 200) + "...\" in " + files[0] + ": ";
        EXPECT_NE(log.find(shown), std::string::npos) << href.substr(0, 8) << "\n" << log.substr(0, 4000);
    }
    // Three pages named index.html are told apart by their paths.
    EXPECT_NE(log.find("Link \"gone.html\" in " + files[1] + ": page not in the book"), std::string::npos) << log;
    EXPECT_NE(log.find("Link \"gone.html\" in " + dir.file("b/index.html") + ": page not in the book"),
              std::string::npos)
        << log;
}

// An href that names no page, with a line feed and a tab inside and blanks
// around it, is named in the log as the browser takes it, on one line; that
// line and the one of a media file skipped end in a line feed alone.
TEST(LinkPaths, HrefsAreLoggedAsTheBrowserTakesThem) {
    lftest::TestDir dir;
    const std::string file = dir.file("page.html");
    ASSERT_TRUE(lftest::writeFile(
        file, page("<h1>Feed page</h1><p><a href=\" gone\nfe\ted.html \">feed</a><img src=\"x.xyz\" alt=\"x\"></p>")));
    lftest::BookRun run = lftest::buildBook(lftest::pageBookRecipe({file}, dir.file("out")));
    ASSERT_TRUE(run.result.succeeded()) << run.log();
    const std::string log = run.log();
    for (const std::string& line : {"Link \"gonefeed.html\" in " + file + ": page not in the book",
                                    "Media file skipped (a form the book cannot carry): " + dir.file("x.xyz")}) {
        EXPECT_NE(log.find(line + "\n"), std::string::npos) << line << "\n" << log;
        EXPECT_EQ(log.find(line + "\r"), std::string::npos) << line << "\n" << log;
    }
}

}  // namespace
