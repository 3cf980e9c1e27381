// A check of a book built from HTML pages (source type 7, one page a source,
// in order), made without the reader under test: the pages are parsed here
// with libxml2's HTML parser into their text and links, and the book is read
// through the EB Library. For every page it compares the references of the
// page's text with the page's links in document order; for every link whose
// target the pages have (a page, an id, an "a name") it compares the text at
// the reference's target with the text of the document from that element on
// (ASCII letters and digits only, so that layout and characters outside
// ASCII do not matter). Links to figures, sounds and movies (by the type the
// system's table of file types gives the extension, as a browser types a
// file) and to http:, https:, ftp: and mailto: URLs are no references.
// Links whose target the pages do not have must be the ones the build log
// names. Style sheets and scripts must not show in the text.
//
//   lftest::HtmlLinkReport r = lftest::checkHtmlLinks(pages, bookDir, log);
//   EXPECT_TRUE(r.failures.empty()) << r.summary();
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/BookBuilder.h"

namespace lftest {

class EbProbe;

struct HtmlLinkReport {
    int pages = 0;
    int links = 0;          // references the pages should give
    int checked = 0;        // links whose target text was compared
    int pageLinks = 0;      // of these, links to a whole page
    int missing = 0;        // links to targets the pages do not have
    int loggedMissing = 0;  // links the build log names or counts
    std::vector<std::string> failures;
    std::string summary() const;
};

// pages: the HTML files in source order; bookDir: the output folder of the
// book (subbook 0); log: the build log.
HtmlLinkReport checkHtmlLinks(const std::vector<std::string>& pages, const std::string& bookDir,
                              const std::string& log);

// Where the references of a book made of HTML pages (type 7, one page a
// source, in order) land, against the links as a browser follows them: the
// pages read by Python's own HTML parser, each href resolved by urllib.parse
// against the page's file: URL and its fragment matched to an id exactly
// (tests/builder/sources/page_links.py), the book read through the EB
// Library. Every link to a page of the book must be a reference that lands
// on that page (else "wrong page") at the text its fragment names, or at the
// page's top when the page lacks it (else "wrong place"); links with a
// scheme, to files that are no page of the book and to paths that name no
// file must be no reference (else "unwanted"). A bare name that is a page's
// name without its extension is the one reference kept where a browser opens
// no page, counted apart. The build log must name every link that found no
// target, each line by the page's path and the href as written, and no
// other.
struct BrowserLinkReport {
    int pages = 0;
    int links = 0;          // links of the pages
    int toPages = 0;        // links to pages of the book
    int landed = 0;         // of these, landed on their page at their place
    int wrongPage = 0;      // landed on another page
    int wrongPlace = 0;     // landed on their page elsewhere
    int notReferences = 0;  // no reference at all
    int missingAnchor = 0;  // of toPages, links to an anchor their page lacks
    int byName = 0;         // bare names that name a page without its extension
    int outside = 0;        // links to files or folders that are no page of the book
    int noFile = 0;         // paths that name no file
    int scheme = 0;         // links with a scheme
    int media = 0;          // links to figures, sounds and movies (not checked)
    int unwanted = 0;       // references for links that lead out of the book
    int logged = 0;         // links the build log names or counts
    int namedInLog = 0;     // of these, named by a line of their page and href
    std::vector<std::string> failures;
    std::string summary() const;
};

// pages: the HTML files in source order; bookDir: the output folder of the
// book (subbook 0); log: the build log.
BrowserLinkReport checkBrowserLinks(const std::vector<std::string>& pages, const std::string& bookDir,
                                    const std::string& log);

// The positions (block, offset) of the text start codes 1F02 of subbook 0,
// from the start of its text on: one a source; at most count of them.
std::vector<std::pair<int, int>> pageStarts(EbProbe& probe, size_t count);

// The recipe of a book of HTML pages as the page checks build it: one page a
// source (type 7) in the order given, prefix word search, headings as menu
// items, into outDir.
BookRecipe pageBookRecipe(const std::vector<std::string>& pages, const std::string& outDir);

// The ASCII letters and digits of a text, in order.
std::string alnum(const std::string& text);

// The .html files of a folder: those directly in it, or with deep those of
// its subfolders too, except the subfolders whose name enters refuses. Each
// folder's entries go in the order of their names, a subfolder's pages where
// its name falls. Symbolic links are followed; names beginning with "." and
// entries that cannot be examined are passed over.
std::vector<std::string> htmlPages(const std::string& folder, bool deep = false,
                                   bool (*enters)(const std::string& name) = nullptr);

// The lines a script of tests/builder/sources prints for each page after the
// page's line "=== PAGE", by page path; none, with the script's output in
// *error, when the script fails.
std::map<std::string, std::vector<std::string>> pageLines(const char* script, const std::vector<std::string>& pages,
                                                          std::string* error);

// Real files named by a test must be there in CI (CI=true); elsewhere a
// missing one skips the test.
bool realFilesRequired();

}  // namespace lftest
