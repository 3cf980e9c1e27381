// A book built from pages (source type 7) and its first page read back
// through the EB Library: what the tests of the page reader (test_saxparser)
// and of its element rules (test_element*) read.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/TestDir.h"

namespace lftest {

struct PageBook {
    std::string dir;  // the book's folder, with a "/" at its end
    std::string log;
    bool succeeded = false;
};

// One book from the given sources (file name, content), each of the type
// given, written into dir: prefix word, prefix kana and keyword search.
PageBook buildPageBook(const TestDir& dir, const std::vector<std::pair<std::string, std::string>>& files,
                       const std::vector<int>& types);

// The text of the book's first page through the EB Library, its lines
// without the blanks at their ends, empty lines left out.
std::string pageText(const std::string& bookDir);

// The text of the book's first page with its indents ("{N}") and every
// line, empty ones too.
std::string indentedPageText(const std::string& bookDir);

// A page's body (inside <html><body>) and the text it gives.
struct PageTextCase {
    const char* name;
    const char* body;
    const char* text;  // pageText, or indentedPageText with kPageIndents
};

// What expectPageTexts checks of each case: its lines (pageText) or its
// text with indents (indentedPageText); with kNoError no "Error in" and
// with kNoNote no "Note in" in the log.
enum PageTextChecks { kPageLines = 0, kPageIndents = 1, kNoError = 2, kNoNote = 4 };

// Each case built into a book of its own (buildPageBook, one page): its
// text as expected, and its log as checks say.
void expectPageTexts(const PageTextCase* cases, size_t count, int checks);

}  // namespace lftest
