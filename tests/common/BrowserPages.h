// What a real headless browser shows of HTML pages: the oracle the page
// checks compare the type-7 reader with. The pages are read by
// tests/common/browser/js/pagetext.mjs (puppeteer-core driving Debian's
// chromium-headless-shell), with scripts and style sheets off.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lftest {

struct BrowserHeading {
    int level = 0;     // 1..6
    std::string id;    // the heading's id, or that of the section it opens
    std::string text;  // its innerText, line breaks as spaces
};

struct BrowserPage {
    std::vector<std::string> lines;  // document.body.innerText, line by line (cells keep their tabs)
    std::vector<BrowserHeading> headings;
    size_t tabLines = 0;  // lines of preformatted text made of tabs alone
    std::vector<std::string> links;  // the innerText of each link shown (A with an href), in document order
    // With columns asked for: each line of each PRE as drawn, every
    // character at the column the browser puts it in.
    std::vector<std::string> columns;
    // With columns asked for: each list item's mark as the browser draws it
    // ("9. ", "• "), in document order.
    std::vector<std::string> marks;
    std::string error;  // set when the browser could not open the page
};

// Each page as the browser shows it, keyed by the path as given. Empty, with
// *error set, when the browser cannot be run (not installed: run
// scripts/setup.sh).
std::map<std::string, BrowserPage> browserPages(const std::vector<std::string>& pages, std::string* error,
                                               bool columns = false);

// The same for one page.
BrowserPage browserPage(const std::string& page, std::string* error);

// Decodes one JSON string literal starting at s[*at] (the opening quote);
// *at ends past the closing quote. False when it is no well-formed string.
bool jsonString(const std::string& s, size_t* at, std::string* out);

}  // namespace lftest
