// The browser oracle of the page checks: a real headless browser reads a
// page, and what it shows reaches the tests whole (tabs between cells,
// characters beyond the basic plane, the page's declared charset).
#include <gtest/gtest.h>

#include "tests/common/BrowserPages.h"
#include "tests/common/TestDir.h"

namespace {

TEST(BrowserPages, JsonStringsDecodeEscapesAndSurrogatePairs) {
    struct Case {
        const char* json;
        const char* text;  // nullptr: not a well-formed string
    } cases[] = {
        {"\"a\\tb\"", "a\tb"},
        {"\"\\u00e9\\u2014\"", "\xC3\xA9\xE2\x80\x94"},
        {"\"\\ud83d\\udcbb\"", "\xF0\x9F\x92\xBB"},
        {"\"quote \\\" and \\\\\"", "quote \" and \\"},
        {"\"cut", nullptr},
        {"\"bad \\x\"", nullptr},
    };
    for (const Case& c : cases) {
        size_t at = 0;
        std::string out;
        const bool ok = lftest::jsonString(c.json, &at, &out);
        EXPECT_EQ(ok, c.text != nullptr) << c.json;
        if (ok && c.text) {
            EXPECT_EQ(out, c.text) << c.json;
        }
    }
}

TEST(BrowserPages, ReadsWhatThePageShows) {
    lftest::TestDir dir;
    const std::string page = dir.file("page.html");
    // windows-1252 bytes: 0xB0 degree sign, 0x93/0x94 curly quotes.
    lftest::writeFile(page,
                      std::string("<html><head><meta charset=\"windows-1252\"><title>T</title>"
                                  "<style>p { display: none }</style></head><body>"
                                  "<h1 id=\"top\">Head<br>line</h1><p>90\xB0 \x93q\x94</p>"
                                  "<table><tr><td>a</td><td>b</td></tr></table>"
                                  "<p hidden>gone</p><script>document.write('S')</script></body></html>"));
    std::string error;
    const lftest::BrowserPage p = lftest::browserPage(page, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(p.error, "");
    const std::vector<std::string> expected = {"Head", "line", "90\xC2\xB0 \xE2\x80\x9Cq\xE2\x80\x9D", "a\tb"};
    std::vector<std::string> shown;
    for (const std::string& line : p.lines)
        if (!line.empty()) shown.push_back(line);
    EXPECT_EQ(shown, expected);
    ASSERT_EQ(p.headings.size(), 1u);
    EXPECT_EQ(p.headings[0].level, 1);
    EXPECT_EQ(p.headings[0].id, "top");
    EXPECT_EQ(p.headings[0].text, "Head line");
}

TEST(BrowserPages, NamesAPageItCannotOpen) {
    std::string error;
    const lftest::BrowserPage p = lftest::browserPage("/nonexistent/page.html", &error);
    EXPECT_EQ(error, "");
    EXPECT_NE(p.error, "");
}

}  // namespace
