// Books made of real multi-page HTML manuals that Debian packages ship
// (scripts/setup.sh installs them), one page a source (type 7): every link
// of every page is checked against the pages themselves (HtmlLinkCheck), no
// style sheet or script shows in the text, and no heading is cut but at a
// word. The text of every page, read through the EB Library, holds every
// line a real browser shows of the page (BrowserPages) and nothing it hides,
// no line of blanks alone and no stacked list marks, and the build log holds
// no error report.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builder/CEBBook.h"
#include "builder/CEPWing.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/BrowserPages.h"
#include "tests/common/EbProbe.h"
#include "tests/common/HtmlLinkCheck.h"
#include "tests/common/PageCompare.h"
#include "tests/common/TestDir.h"

namespace {

// The manuals, each with the generator that exported it (a folder ending in
// "/**" is read with its subfolders).
const char* const kManuals[] = {
    "/usr/share/doc/libffi-dev/html",               // Texinfo
    "/usr/share/doc/m4",                            // Texinfo
    "/usr/share/doc/python-itsdangerous-doc/html",  // Sphinx
    "/usr/share/doc/python-jinja2-doc/html",        // Sphinx
    "/usr/share/doc/aptitude/html/en",              // DocBook: inline code, div layouts
};

// The pages of the manual, or none (the test is then skipped, or fails in CI).
std::vector<std::string> manualPages(const char* folder) {
    std::string path = folder;
    std::vector<std::string> pages;
    if (path.size() > 3 && path.compare(path.size() - 3, 3, "/**") == 0) {
        pages = lftest::htmlPages(path.substr(0, path.size() - 3), true);
        std::sort(pages.begin(), pages.end());
    } else {
        pages = lftest::htmlPages(folder);
    }
    if (pages.size() < 2) pages.clear();
    return pages;
}

// The book of a manual, built once for the checks of this program.
struct ManualBook {
    lftest::TestDir dir;
    bool succeeded = false;
    std::string log;
};

const ManualBook& manualBook(const std::vector<std::string>& pages, const std::string& folder) {
    static std::map<std::string, std::unique_ptr<ManualBook>> books;
    std::unique_ptr<ManualBook>& book = books[folder];
    if (book) return *book;
    book.reset(new ManualBook);
    lftest::BookRun run = lftest::buildBook(lftest::pageBookRecipe(pages, book->dir.path()));
    book->succeeded = run.result.succeeded();
    book->log = run.log();
    return *book;
}

#define REQUIRE_MANUAL(pages)                                                                                      \
    if ((pages).empty()) {                                                                                         \
        if (lftest::realFilesRequired()) FAIL() << "no HTML manual in " << GetParam() << ": run scripts/setup.sh"; \
        GTEST_SKIP() << "no HTML manual in " << GetParam() << ": run scripts/setup.sh";                            \
    }

class RealManual : public ::testing::TestWithParam<const char*> {};

TEST_P(RealManual, EveryLinkLeadsToTheTextItNames) {
    const std::vector<std::string> pages = manualPages(GetParam());
    REQUIRE_MANUAL(pages);
    const ManualBook& book = manualBook(pages, GetParam());
    ASSERT_TRUE(book.succeeded) << book.log;
    const std::string& log = book.log;
    EXPECT_EQ(log.find("title too long"), std::string::npos) << log;
    lftest::HtmlLinkReport report = lftest::checkHtmlLinks(pages, book.dir.path(), log);
    EXPECT_TRUE(report.failures.empty()) << report.summary();
    EXPECT_GT(report.checked, 0) << report.summary();
    std::printf("%s: %s\n", GetParam(), report.summary().c_str());
}

// A manual read both ways: each page as a real browser shows it, and the
// book of the pages with the start of each page's text through the EB
// Library. failure names the step that failed, if one did.
struct ManualRead {
    const std::map<std::string, lftest::BrowserPage>* shown = nullptr;
    const ManualBook* book = nullptr;
    std::unique_ptr<lftest::EbProbe> probe;
    std::vector<std::pair<int, int>> starts;
    std::string failure;
};

// The browser's reading of the pages, once for the checks of this program.
const std::map<std::string, lftest::BrowserPage>& shownPages(const std::vector<std::string>& pages,
                                                             const std::string& key, std::string* error) {
    static std::map<std::string, std::map<std::string, lftest::BrowserPage>> read;
    auto it = read.find(key);
    if (it != read.end()) return it->second;
    std::map<std::string, lftest::BrowserPage>& out = read[key];
    out = lftest::browserPages(pages, error);
    if (out.size() != pages.size()) {
        std::map<std::string, lftest::BrowserPage> none;
        out.swap(none);
        read.erase(key);
        static const std::map<std::string, lftest::BrowserPage> kNone;
        return kNone;
    }
    return out;
}

void readManual(const std::vector<std::string>& pages, const char* folder, ManualRead* r) {
    std::string error;
    r->shown = &shownPages(pages, folder, &error);
    if (r->shown->size() != pages.size()) {
        r->failure = "the browser's reading failed: " + error;
        return;
    }
    for (const auto& page : *r->shown)
        if (!page.second.error.empty()) r->failure += page.first + ": " + page.second.error + "\n";
    if (!r->failure.empty()) return;
    r->book = &manualBook(pages, folder);
    if (!r->book->succeeded) {
        r->failure = "the book failed: " + r->book->log;
        return;
    }
    r->probe.reset(new lftest::EbProbe(r->book->dir.path()));
    if (!r->probe->ok()) {
        r->failure = "the EB Library cannot open the book: " + r->probe->error();
        return;
    }
    r->starts = lftest::pageStarts(*r->probe, pages.size());
    if (r->starts.size() != pages.size())
        r->failure =
            std::to_string(r->starts.size()) + " texts in the book for " + std::to_string(pages.size()) + " pages";
}

// The headings each page shows in the browser, searched as they read.
struct HeadingCount {
    size_t count = 0, found = 0, tooLong = 0, untyped = 0, missed = 0;
    std::string summary() const {
        return std::to_string(count) + " headings shown, " + std::to_string(found) + " found, " +
               std::to_string(tooLong) + " longer than a key and not found, " + std::to_string(untyped) +
               " found by their start (a character of them is no Shift_JIS), " + std::to_string(missed) + " missed";
    }
};

// Every heading the browser shows of a page, typed as it reads (without a
// permalink sign at its end), is found by exact search at its own page; a
// heading whose key is longer than a key holds (64 characters) is the only
// one that may be missed, and one with a character that cannot be typed
// (the book shows it as a gaiji) is looked for by the words before it.
HeadingCount countHeadings(const std::vector<std::string>& pages, ManualRead& read,
                           std::vector<std::string>* failures) {
    HeadingCount c;
    lftest::EbProbe& probe = *read.probe;
    auto starts = read.starts;
    starts.push_back({1 << 30, 0});
    const size_t kKeyCharacters = CEBBook::kMaxKeyLen / 2;
    for (size_t i = 0; i < pages.size(); ++i) {
        for (const lftest::BrowserHeading& shown : read.shown->at(pages[i]).headings) {
            const lftest::TypedHeading h = lftest::typedHeading(shown.text);
            if (h.text.empty()) continue;
            ++c.count;
            bool own = false;
            const auto kind = h.whole ? lftest::EbSearchKind::ExactWord : lftest::EbSearchKind::Word;
            if (!h.sjis.empty())
                for (const lftest::EbHit& hit : probe.search(0, kind, {h.sjis}, 5000)) {
                    const std::pair<int, int> at{hit.textBlock, hit.textOffset};
                    own = own || (at >= starts[i] && at < starts[i + 1]);
                }
            if (own && !h.whole) {
                ++c.untyped;
            } else if (own) {
                ++c.found;
            } else if (h.characters > kKeyCharacters) {
                ++c.tooLong;
            } else {
                ++c.missed;
                failures->push_back(pages[i] + ": \"" + h.text + "\" not found");
            }
        }
    }
    return c;
}

// The text of every page, read through the EB Library, holds every line the
// browser shows of the page on a line of its own (blocks that the browser
// breaks into lines inside a table cell may share their row's line) and
// nothing the browser hides; no line is made of blanks alone, none begins
// with the marks of two list items, and the log holds no error report.
// sphinx: the manual's headings and error lines are the Sphinx check's.
void checkShownText(const char* folder, const std::vector<std::string>& pages, bool sphinx = false) {
    ManualRead read;
    readManual(pages, folder, &read);
    ASSERT_EQ(read.failure, "");
    const std::string& log = read.book->log;
    if (!sphinx) {
        EXPECT_EQ(log.find("Error in"), std::string::npos) << log;
    }
    lftest::PageComparison total;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string text = read.probe->readWholeText(0, read.starts[i].first, read.starts[i].second);
        total.add(lftest::comparePage(pages[i], text, read.shown->at(pages[i])));
    }
    std::vector<std::string> failures;
    const HeadingCount headings = sphinx ? HeadingCount() : countHeadings(pages, read, &failures);
    size_t notes = 0;
    for (size_t at = log.find(" Note in "); at != std::string::npos; at = log.find(" Note in ", at + 1)) ++notes;
    std::printf("%s: %zu pages, %s; %s; %zu notes\n", folder, pages.size(), total.summary().c_str(),
                headings.summary().c_str(), notes);
    std::string all;
    for (size_t i = 0; i < failures.size() && i < 40; ++i) all += failures[i] + "\n";
    EXPECT_EQ(headings.missed, 0u) << all;
    EXPECT_EQ(total.blankLines, 0u) << total.summary();
    EXPECT_EQ(total.stackedMarks, 0u) << total.summary();
    EXPECT_EQ(total.missing, 0u) << total.summary();
    EXPECT_EQ(total.extra, 0u) << total.summary();
    EXPECT_GT(total.browserLines, pages.size()) << total.summary();
}

TEST_P(RealManual, TextIsWhatTheBrowserShows) {
    const std::vector<std::string> pages = manualPages(GetParam());
    REQUIRE_MANUAL(pages);
    checkShownText(GetParam(), pages);
}

// Manuals whose links are not checked here, only their text: Doxygen's
// (images in links and before text, lists of blocks, 469 pages) and
// gtk-doc's (function tables whose cells hold paragraphs, 100 pages).
class TextManual : public ::testing::TestWithParam<const char*> {};

TEST_P(TextManual, TextIsWhatTheBrowserShows) {
    std::vector<std::string> pages = manualPages(GetParam());
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers every fourth page.
    std::vector<std::string> some;
    for (size_t i = 0; i < pages.size(); i += 4) some.push_back(pages[i]);
    pages.swap(some);
#endif
    REQUIRE_MANUAL(pages);
    checkShownText(GetParam(), pages);
}

INSTANTIATE_TEST_SUITE_P(DebianManuals, RealManual, ::testing::ValuesIn(kManuals));
INSTANTIATE_TEST_SUITE_P(DebianManuals, TextManual,
                         ::testing::Values("/usr/share/doc/libsdl2-doc/html/**", "/usr/share/gtk-doc/html/glib"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "sdl" : "glib");
                         });

}  // namespace

namespace {

// Manuals whose every heading ends with a permalink sign, a book each of
// all their pages (under the sanitizers every eighth page).
struct SphinxBook {
    const char* name;
    const char* root;
    std::vector<std::string> folders;  // under root; empty: all of it
};

const SphinxBook kSphinxBooks[] = {
    {"django", "/usr/share/doc/python-django-doc/html", {"ref", "topics"}},
    {"python", "/usr/share/doc/python3-doc/html", {}},
};

const SphinxBook& sphinxBook(const char* name) {
    for (const SphinxBook& b : kSphinxBooks)
        if (std::string(b.name) == name) return b;
    return kSphinxBooks[0];
}

std::vector<std::string> sphinxPages(const SphinxBook& book) {
    std::vector<std::string> all, out;
    if (book.folders.empty()) all = lftest::htmlPages(book.root, true);
    for (const std::string& folder : book.folders)
        for (const std::string& page : lftest::htmlPages(std::string(book.root) + "/" + folder, true)) all.push_back(page);
    std::sort(all.begin(), all.end());
#if defined(__SANITIZE_ADDRESS__)
    const size_t step = 8;
#else
    const size_t step = 1;
#endif
    for (size_t i = 0; i < all.size(); i += step) out.push_back(all[i]);
    return out;
}

// The lines of "</p>" that close no paragraph on each page, by an
// independent parser (page_stray_ends.py), by page path.
std::map<std::string, std::vector<int>> strayEnds(const std::vector<std::string>& pages, std::string* error) {
    std::map<std::string, std::vector<int>> out;
    for (const auto& page : lftest::pageLines("page_stray_ends.py", pages, error)) {
        std::vector<int>& lines = out[page.first];
        for (const std::string& line : page.second)
            if (line.compare(0, 2, "!\t") == 0) lines.push_back(std::stoi(line.substr(2)));
    }
    return out;
}

class SphinxManual : public ::testing::TestWithParam<const char*> {};

// Every heading, as the browser shows it, is found by exact search typed
// as it reads (without a permalink sign at its end) at its own page; a
// heading whose key is longer than a key holds (64 characters) is the only
// one that may be missed. The build logs no error but where the page has
// one (a "</p>" that closes no paragraph, which an independent parser finds
// too).
TEST_P(SphinxManual, EveryHeadingIsFoundAsItReads) {
    const SphinxBook& set = sphinxBook(GetParam());
    const std::vector<std::string> pages = sphinxPages(set);
    if (pages.size() < 2) {
        if (lftest::realFilesRequired()) FAIL() << "no manual in " << set.root << ": run scripts/setup.sh";
        GTEST_SKIP() << "no manual in " << set.root << ": run scripts/setup.sh";
    }
    ManualRead read;
    readManual(pages, set.name, &read);
    ASSERT_EQ(read.failure, "");
    std::string error;
    const auto stray = strayEnds(pages, &error);
    ASSERT_EQ(stray.size(), pages.size()) << error;
    const ManualBook& book = *read.book;
    std::vector<std::string> failures;
    const HeadingCount h = countHeadings(pages, read, &failures);
    // The log's error lines: on the pages the parser finds a stray "</p>"
    // on, that one (the first error of a page is reported), and no other.
    size_t errors = 0, strayPages = 0, wrongErrors = 0;
    for (size_t at = book.log.find(" Error in "); at != std::string::npos; at = book.log.find(" Error in ", at + 1))
        ++errors;
    for (const std::string& page : pages) {
        const std::vector<int>& ends = stray.at(page);
        const std::string error = " Error in " + page + " (Line=";
        const size_t at = book.log.find(error);
        if (ends.empty()) {
            if (at == std::string::npos) continue;
            ++wrongErrors;
            failures.push_back("error line for a page without a stray end tag: " +
                               book.log.substr(at, book.log.find('\n', at) - at));
            continue;
        }
        ++strayPages;
        const std::string expected = error + std::to_string(ends[0]) + ") : Unexpected end tag : p\n";
        if (book.log.find(expected) == std::string::npos) {
            ++wrongErrors;
            failures.push_back("no error line \"" + expected + "\"");
        }
    }
    std::printf("%s: %zu pages, %s; %zu error lines, %zu pages with a stray </p>, %zu error lines wrong or missing\n",
                set.name, pages.size(), h.summary().c_str(), errors, strayPages, wrongErrors);
    std::string all;
    for (size_t i = 0; i < failures.size() && i < 40; ++i) all += failures[i] + "\n";
    EXPECT_EQ(h.missed, 0u) << all;
    EXPECT_GT(h.found, pages.size()) << all;
    EXPECT_EQ(wrongErrors, 0u) << all;
    EXPECT_EQ(errors, strayPages) << all;
}

// The text of every page as the browser shows it, as for the other manuals.
TEST_P(SphinxManual, TextIsWhatTheBrowserShows) {
    const SphinxBook& set = sphinxBook(GetParam());
    const std::vector<std::string> pages = sphinxPages(set);
    if (pages.size() < 2) {
        if (lftest::realFilesRequired()) FAIL() << "no manual in " << set.root << ": run scripts/setup.sh";
        GTEST_SKIP() << "no manual in " << set.root << ": run scripts/setup.sh";
    }
    checkShownText(set.name, pages, true);
}

INSTANTIATE_TEST_SUITE_P(DebianManuals, SphinxManual,
                         ::testing::Values("django", "python"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Whole Python manuals: every "~" the browser shows of a page reads as "~"
// through the EB Library, never as the wave dash, page by page.
class TildeManual : public ::testing::TestWithParam<const char*> {};

TEST_P(TildeManual, TildesReadAsTildes) {
    const std::vector<std::string> pages = manualPages(GetParam());
    REQUIRE_MANUAL(pages);
    ManualRead read;
    readManual(pages, GetParam(), &read);
    ASSERT_EQ(read.failure, "");
    lftest::EbProbe& probe = *read.probe;
    const auto& starts = read.starts;
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    size_t pageTildes = 0, bookTildes = 0, waveDashes = 0, pagesWithTildes = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string text = probe.readWholeText(0, starts[i].first, starts[i].second);
        std::string page;
        for (const std::string& line : read.shown->at(pages[i]).lines) page += line + "\n";
        // The wave dash (U+301C) or a full-width tilde written on the page
        // itself is the only wave dash the book may show.
        const size_t pageWaves = count(page, "\xE3\x80\x9C") + count(page, "\xEF\xBD\x9E");
        size_t bookWaves = 0;
        for (size_t k = 0; k + 1 < text.size(); ++k) {
            const unsigned char c = static_cast<unsigned char>(text[k]);
            if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
                bookWaves += c == 0x81 && static_cast<unsigned char>(text[k + 1]) == 0x60;
                ++k;
            }
        }
        const size_t want = count(page, "~");
        size_t got = 0;
        for (size_t k = 0; k < text.size(); ++k) {
            const unsigned char c = static_cast<unsigned char>(text[k]);
            if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))
                ++k;
            else
                got += c == '~';
        }
        pageTildes += want;
        bookTildes += got;
        pagesWithTildes += want > 0;
        waveDashes += bookWaves > pageWaves ? bookWaves - pageWaves : 0;
        EXPECT_EQ(got, want) << pages[i];
        EXPECT_LE(bookWaves, pageWaves) << pages[i];
    }
    std::printf("%s: %zu pages, %zu with a tilde: %zu tildes on the pages, %zu read as tildes, %zu wave dashes\n",
                GetParam(), pages.size(), pagesWithTildes, pageTildes, bookTildes, waveDashes);
}

const char* const kTildeManuals[] = {
    "/usr/share/doc/python3-doc/html/tutorial",
    "/usr/share/doc/python3-doc/html/reference",
    "/usr/share/doc/python3-doc/html/whatsnew",
#if !defined(__SANITIZE_ADDRESS__)
    // The library reference, 317 pages: left to the normal build.
    "/usr/share/doc/python3-doc/html/library",
#endif
};

INSTANTIATE_TEST_SUITE_P(PythonManuals, TildeManual, ::testing::ValuesIn(kTildeManuals));

}  // namespace

namespace {

// Debian's Apache manual in each language it ships, a book a language of
// the pages that language translates (the others are links to the English
// pages): Korean pages in EUC-KR, the others in UTF-8 and ISO-8859-1.
// Every link is checked against the pages, and each page's characters
// beyond ASCII, read through the EB Library (each gaiji the character the
// build log names for it), against those the browser shows: the characters
// the browser shows that the book lacks, those the book shows that the
// browser does not, and U+FFFD on either side.
const char* const kApacheRoot = "/usr/share/doc/apache2-doc/manual";

std::vector<std::string> apachePages(const std::string& language) {
    std::vector<std::string> out;
    for (const std::string& page : lftest::htmlPages(std::string(kApacheRoot) + "/" + language, true)) {
        struct stat st;
        if (lstat(page.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(page);
    }
    std::sort(out.begin(), out.end());
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers every fourth page.
    std::vector<std::string> some;
    for (size_t i = 0; i < out.size(); i += 4) some.push_back(out[i]);
    out.swap(some);
#endif
    return out;
}

// The characters beyond ASCII of a text that show, each counted; the few
// that JIS X 0208 and Unicode pair two ways as the book reads them back.
std::map<uint32_t, long> shownCharacters(const std::string& utf8) {
    std::map<uint32_t, long> out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        uint32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        if (cp < 0x80 || cp == 0xA0 || cp == 0x3000 || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
            (cp >= 0xFE00 && cp <= 0xFE0F))
            continue;
        static const uint32_t kPairs[][2] = {{0x2015, 0x2014}, {0xFF5E, 0x301C}, {0x2225, 0x2016}, {0xFF0D, 0x2212},
                                             {0xFFE0, 0xA2},   {0xFFE1, 0xA3},   {0xFFE2, 0xAC}};
        for (const auto& p : kPairs)
            if (cp == p[0]) cp = p[1];
        ++out[cp];
    }
    return out;
}

class ApacheManual : public ::testing::TestWithParam<const char*> {};

TEST_P(ApacheManual, CharactersAndLinksAreTheBrowsers) {
    const std::vector<std::string> pages = apachePages(GetParam());
    if (pages.empty()) {
        if (lftest::realFilesRequired()) FAIL() << "no Apache manual in " << kApacheRoot << ": run scripts/setup.sh";
        GTEST_SKIP() << "no Apache manual in " << kApacheRoot << ": run scripts/setup.sh";
    }
    const std::string key = std::string("apache-") + GetParam();
    ManualRead read;
    readManual(pages, key.c_str(), &read);
    ASSERT_EQ(read.failure, "");
    const std::string& log = read.book->log;
    const lftest::GaijiChars gaiji = lftest::gaijiOfLog(log);
    long shown = 0, missing = 0, extra = 0, bookFffd = 0, browserFffd = 0;
    std::map<uint32_t, long> missingChars, extraChars;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string whole =
            lftest::bookTextUtf8(read.probe->readGaijiText(0, read.starts[i].first, read.starts[i].second), gaiji);
        std::string browser;
        for (const std::string& line : read.shown->at(pages[i]).lines) browser += line + "\n";
        // What the book shows more by design: the page's title on its first
        // line (where the browser shows no such line) and a list item's mark.
        std::string text;
        bool first = true;
        for (size_t at = 0; at < whole.size();) {
            size_t end = whole.find('\n', at);
            if (end == std::string::npos) end = whole.size();
            std::string line = whole.substr(at, end - at);
            at = end + 1;
            const size_t start = line.find_first_not_of(' ');
            if (start == std::string::npos) continue;
            if (first && browser.find(line.substr(start) + "\n") == std::string::npos) {
                first = false;
                continue;
            }
            first = false;
            if (line.compare(start, 3, "\xE3\x83\xBB") == 0) line.erase(start, 3);
            text += line + "\n";
        }
        const std::map<uint32_t, long> b = shownCharacters(browser), k = shownCharacters(text);
        for (const auto& c : b) {
            shown += c.second;
            const auto it = k.find(c.first);
            const long lack = c.second - (it == k.end() ? 0 : it->second);
            if (lack > 0) missingChars[c.first] += lack, missing += lack;
        }
        for (const auto& c : k) {
            const auto it = b.find(c.first);
            const long more = c.second - (it == b.end() ? 0 : it->second);
            if (more > 0) extraChars[c.first] += more, extra += more;
        }
        bookFffd += k.count(0xFFFD) ? k.at(0xFFFD) : 0;
        browserFffd += b.count(0xFFFD) ? b.at(0xFFFD) : 0;
    }
    auto sample = [](const std::map<uint32_t, long>& chars) {
        std::string s;
        char one[32];
        size_t n = 0;
        for (const auto& c : chars) {
            if (++n > 30) break;
            std::snprintf(one, sizeof one, " U+%04X x%ld", static_cast<unsigned>(c.first), c.second);
            s += one;
        }
        return s;
    };
    const lftest::BrowserLinkReport links = lftest::checkBrowserLinks(pages, read.book->dir.path(), log);
    std::printf(
        "%s: %zu pages, %ld characters beyond ASCII shown, %ld missing, %ld extra, U+FFFD %ld in the book "
        "and %ld in the browser, %zu gaiji; links: %s\n",
        GetParam(), pages.size(), shown, missing, extra, bookFffd, browserFffd, gaiji.size(), links.summary().c_str());
    // The book shows more than the browser by design (an image's text,
    // list marks that table cells hold), so the extra characters are told,
    // not held against it.
    std::printf("%s: extra characters:%s\n", GetParam(), sample(extraChars).c_str());
    EXPECT_EQ(missing, 0) << sample(missingChars);
    EXPECT_EQ(bookFffd, browserFffd);
    EXPECT_GT(shown, 0);
    // A link lands on the page the browser opens and is a reference exactly
    // when the browser opens a page of the book. (A few land a little
    // before the text that follows their anchor in the browser: an id that
    // two elements of a page hold in different case, and a section's last
    // "top" link; those are counted in the summary.)
    EXPECT_EQ(links.wrongPage + links.notReferences + links.unwanted, 0) << links.summary();
    EXPECT_GT(links.landed, 0) << links.summary();
}

INSTANTIATE_TEST_SUITE_P(DebianManuals, ApacheManual,
                         ::testing::Values("en", "ko", "ja", "zh-cn", "ru", "fr", "de", "es", "tr", "pt-br", "da"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
