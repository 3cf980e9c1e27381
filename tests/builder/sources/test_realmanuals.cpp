// Books made of real multi-page HTML manuals that Debian packages ship
// (scripts/setup.sh installs them), one page a source (type 7): every link
// of every page is checked against the pages themselves (HtmlLinkCheck), no
// style sheet or script shows in the text, and no heading is cut but at a
// word. The text of every page, read through the EB Library, is the page's
// visible text word for word as Python's own HTML parser lays it out
// (visible_text.py), every block of it on a line of its own, and the build
// log holds no error report.
#include <dirent.h>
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
#include "tests/common/EbProbe.h"
#include "tests/common/HtmlLinkCheck.h"
#include "tests/common/TestDir.h"

namespace {

// The .html files under a folder and its subfolders (all of them in the
// order of their paths once sorted).
void htmlTree(const std::string& folder, std::vector<std::string>* out) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    for (const std::string& name : names) {
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0)
            out->push_back(path);
        else if (name.find('.') == std::string::npos)
            htmlTree(path, out);
    }
}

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
        htmlTree(path.substr(0, path.size() - 3), &pages);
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

// A word as the comparison sees it: its ASCII characters (a character of
// Shift_JIS, UTF-8 or a gaiji, which the EB Library shows as "<?>", is left
// out on both sides alike).
std::string asciiOf(const std::string& word, bool sjis) {
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        if (sjis && word.compare(i, 3, "<?>") == 0) {
            i += 2;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (sjis && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))) {
            ++i;
            continue;
        }
        if (c > 0x20 && c < 0x7F) out += static_cast<char>(c);
    }
    return out;
}

struct Word {
    std::string text;
    bool startsLine;
};

// The words of a text, line by line, each marked when it is the first of
// its line.
std::vector<Word> wordsOf(const std::string& text, bool sjis) {
    std::vector<Word> out;
    bool lineStart = true;
    std::string word;
    auto flush = [&]() {
        const std::string a = asciiOf(word, sjis);
        word.clear();
        if (a.empty()) return;
        out.push_back({a, lineStart});
        lineStart = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (sjis && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < text.size()) {
            word += text.substr(i, 2);
            ++i;
        } else if (c == '\n') {
            flush();
            lineStart = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            flush();
        } else {
            word += static_cast<char>(c);
        }
    }
    flush();
    return out;
}

// The words to add and to drop that turn a into b (the edit distance of
// the O(ND) difference algorithm), at most limit + 1.
size_t wordDistance(const std::vector<Word>& a, const std::vector<Word>& b, size_t limit) {
    const long n = static_cast<long>(a.size()), m = static_cast<long>(b.size());
    const long max = static_cast<long>(limit);
    std::vector<long> v(static_cast<size_t>(2 * max + 3), 0);
    auto at = [&](long k) -> long& { return v[static_cast<size_t>(k + max + 1)]; };
    for (long d = 0; d <= max; ++d) {
        for (long k = -d; k <= d; k += 2) {
            long x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            long y = x - k;
            while (x < n && y < m && a[static_cast<size_t>(x)].text == b[static_cast<size_t>(y)].text) ++x, ++y;
            at(k) = x;
            if (x >= n && y >= m) return static_cast<size_t>(d);
        }
    }
    return limit + 1;
}

std::string around(const std::vector<Word>& words, size_t at) {
    std::string s;
    for (size_t i = at > 6 ? at - 6 : 0; i < words.size() && i < at + 6; ++i)
        s += (words[i].startsLine ? " | " : " ") + (i == at ? "[" + words[i].text + "]" : words[i].text);
    return s;
}

// A manual read both ways: the visible text of each page by the independent
// parser, and the book of the pages with the start of each page's text
// through the EB Library. failure names the step that failed, if one did.
struct ManualRead {
    std::map<std::string, std::string> visible;
    const ManualBook* book = nullptr;
    std::unique_ptr<lftest::EbProbe> probe;
    std::vector<std::pair<int, int>> starts;
    std::string failure;
};

void readManual(const std::vector<std::string>& pages, const char* folder, ManualRead* r) {
    std::string error;
    r->visible = lftest::visibleTexts(pages, &error);
    if (r->visible.size() != pages.size()) {
        r->failure = "the pages' own reading failed: " + error;
        return;
    }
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

// The text of every page, read through the EB Library, is its visible text
// word for word, every block on a line of its own, and the log holds no
// error report.
void checkVisibleText(const char* folder, const std::vector<std::string>& pages) {
    ManualRead read;
    readManual(pages, folder, &read);
    ASSERT_EQ(read.failure, "");
    const std::map<std::string, std::string>& visible = read.visible;
    const std::string& log = read.book->log;
    EXPECT_EQ(log.find("Error in"), std::string::npos) << log;
    lftest::EbProbe& probe = *read.probe;
    const auto& starts = read.starts;
    size_t compared = 0, mismatched = 0, merged = 0, blocks = 0;
    std::vector<std::string> failures;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::vector<Word> book = wordsOf(probe.readWholeText(0, starts[i].first, starts[i].second), true);
        const std::vector<Word> page = wordsOf(visible.at(pages[i]), false);
        compared += page.size();
        size_t head = 0;
        while (head < book.size() && head < page.size() && book[head].text == page[head].text) ++head;
        const size_t differ = head == book.size() && head == page.size() ? 0 : wordDistance(book, page, 1000);
        mismatched += differ;
        if (differ > 0)
            failures.push_back(pages[i] + ": " + std::to_string(differ) + " words added or dropped, first at book" +
                               around(book, head) + "\n    page" + around(page, head));
        // Every block of the page starts a line of the book.
        for (size_t k = 0; k < head; ++k) {
            if (!page[k].startsLine) continue;
            ++blocks;
            if (book[k].startsLine) continue;
            if (++merged <= 20) failures.push_back(pages[i] + ": block runs on a line:" + around(book, k));
        }
    }
    size_t notes = 0;
    for (size_t at = log.find(" Note in "); at != std::string::npos; at = log.find(" Note in ", at + 1)) ++notes;
    std::printf(
        "%s: %zu pages, %zu words compared, %zu added or dropped, %zu of %zu blocks not on a line of their own, "
        "%zu notes\n",
        folder, pages.size(), compared, mismatched, merged, blocks, notes);
    std::string all;
    for (size_t i = 0; i < failures.size() && i < 40; ++i) all += failures[i] + "\n";
    EXPECT_EQ(mismatched, 0u) << all;
    EXPECT_EQ(merged, 0u) << all;
}

TEST_P(RealManual, TextIsThePagesVisibleText) {
    const std::vector<std::string> pages = manualPages(GetParam());
    REQUIRE_MANUAL(pages);
    checkVisibleText(GetParam(), pages);
}

// A manual whose links are not checked here, only its text: Doxygen's
// (images in links and before text, lists of blocks, 469 pages).
class TextManual : public ::testing::TestWithParam<const char*> {};

TEST_P(TextManual, TextIsThePagesVisibleText) {
    const std::vector<std::string> pages = manualPages(GetParam());
    REQUIRE_MANUAL(pages);
    checkVisibleText(GetParam(), pages);
}

INSTANTIATE_TEST_SUITE_P(DebianManuals, RealManual, ::testing::ValuesIn(kManuals));
INSTANTIATE_TEST_SUITE_P(DebianManuals, TextManual, ::testing::Values("/usr/share/doc/libsdl2-doc/html/**"),
                         [](const ::testing::TestParamInfo<const char*>&) { return std::string("sdl"); });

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
    if (book.folders.empty()) htmlTree(book.root, &all);
    for (const std::string& folder : book.folders) htmlTree(std::string(book.root) + "/" + folder, &all);
    std::sort(all.begin(), all.end());
#if defined(__SANITIZE_ADDRESS__)
    const size_t step = 8;
#else
    const size_t step = 1;
#endif
    for (size_t i = 0; i < all.size(); i += step) out.push_back(all[i]);
    return out;
}

struct Heading {
    std::string sjis;  // the heading in Shift_JIS, or the start of it
    bool whole;        // else a character of it has no Shift_JIS form
    std::string text;
};

struct PageHeadings {
    std::vector<Heading> headings;
    std::vector<int> strayEnds;  // lines of "</p>" that close no paragraph
};

// The headings of each page by the independent parser (page_headings.py),
// by page path.
std::map<std::string, PageHeadings> pageHeadings(const std::vector<std::string>& pages, std::string* error) {
    std::map<std::string, PageHeadings> headings;
    for (const auto& page : lftest::pageLines("page_headings.py", pages, error)) {
        PageHeadings& current = headings[page.first];
        for (const std::string& line : page.second) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            if (line.compare(0, 2, "!\t") == 0) {
                current.strayEnds.push_back(std::stoi(line.substr(2)));
                continue;
            }
            Heading h;
            h.whole = line[0] != '-';
            for (size_t i = h.whole ? 0 : 1; i + 1 < tab; i += 2)
                h.sjis += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
            h.text = line.substr(tab + 1);
            current.headings.push_back(h);
        }
    }
    return headings;
}

// Characters of a Shift_JIS text.
size_t sjisLength(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i, ++n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ++i;
    }
    return n;
}

class SphinxManual : public ::testing::TestWithParam<const char*> {};

// Every heading is found by exact search typed as it reads, without the
// permalink sign that ends it in the page, at its own page; a heading whose
// key is longer than a key holds (64 characters) is the only one that may
// be missed. The build logs no error but where the page has one (a "</p>"
// that closes no paragraph, which the independent parser finds too).
TEST_P(SphinxManual, EveryHeadingIsFoundAsItReads) {
    const SphinxBook& set = sphinxBook(GetParam());
    const std::vector<std::string> pages = sphinxPages(set);
    if (pages.size() < 2) {
        if (lftest::realFilesRequired()) FAIL() << "no manual in " << set.root << ": run scripts/setup.sh";
        GTEST_SKIP() << "no manual in " << set.root << ": run scripts/setup.sh";
    }
    std::string error;
    const auto headings = pageHeadings(pages, &error);
    ASSERT_EQ(headings.size(), pages.size()) << error;
    const ManualBook& book = manualBook(pages, set.name);
    ASSERT_TRUE(book.succeeded) << book.log;
    lftest::EbProbe probe(book.dir.path());
    ASSERT_TRUE(probe.ok()) << probe.error();
    auto starts = lftest::pageStarts(probe, pages.size());
    ASSERT_EQ(starts.size(), pages.size());
    starts.push_back({1 << 30, 0});
    const size_t kKeyCharacters = CEBBook::kMaxKeyLen / 2;
    size_t count = 0, found = 0, tooLong = 0, untyped = 0, missed = 0;
    std::vector<std::string> failures;
    for (size_t i = 0; i < pages.size(); ++i) {
        for (const Heading& h : headings.at(pages[i]).headings) {
            ++count;
            // A heading with a character that cannot be typed (the book
            // shows it as a gaiji) is looked for by the words before it.
            bool own = false;
            const auto kind = h.whole ? lftest::EbSearchKind::ExactWord : lftest::EbSearchKind::Word;
            for (const lftest::EbHit& hit : probe.search(0, kind, {h.sjis}, 5000)) {
                const std::pair<int, int> at{hit.textBlock, hit.textOffset};
                own = own || (at >= starts[i] && at < starts[i + 1]);
            }
            if (own && !h.whole) {
                ++untyped;
            } else if (own) {
                ++found;
            } else if (sjisLength(h.sjis) > kKeyCharacters) {
                ++tooLong;
            } else {
                ++missed;
                failures.push_back(pages[i] + ": \"" + h.text + "\" not found");
            }
        }
    }
    // The log's error lines: on the pages the parser finds a stray "</p>"
    // on, that one (the first error of a page is reported), and no other.
    size_t errors = 0, strayPages = 0, wrongErrors = 0;
    for (size_t at = book.log.find(" Error in "); at != std::string::npos; at = book.log.find(" Error in ", at + 1))
        ++errors;
    for (const std::string& page : pages) {
        const std::vector<int>& stray = headings.at(page).strayEnds;
        const std::string error = " Error in " + page + " (Line=";
        const size_t at = book.log.find(error);
        if (stray.empty()) {
            if (at == std::string::npos) continue;
            ++wrongErrors;
            failures.push_back("error line for a page without a stray end tag: " +
                               book.log.substr(at, book.log.find('\n', at) - at));
            continue;
        }
        ++strayPages;
        const std::string expected = error + std::to_string(stray[0]) + ") : Unexpected end tag : p\n";
        if (book.log.find(expected) == std::string::npos) {
            ++wrongErrors;
            failures.push_back("no error line \"" + expected + "\"");
        }
    }
    std::printf("%s: %zu pages, %zu headings, %zu found, %zu longer than a key and not found, %zu found by their "
                "start (a character of them is no Shift_JIS), %zu missed; %zu error lines, %zu pages with a stray </p>, %zu error lines wrong or missing\n",
                set.name, pages.size(), count, found, tooLong, untyped, missed, errors, strayPages, wrongErrors);
    std::string all;
    for (size_t i = 0; i < failures.size() && i < 40; ++i) all += failures[i] + "\n";
    EXPECT_EQ(missed, 0u) << all;
    EXPECT_GT(found, pages.size()) << all;
    EXPECT_EQ(wrongErrors, 0u) << all;
    EXPECT_EQ(errors, strayPages) << all;
}

INSTANTIATE_TEST_SUITE_P(DebianManuals, SphinxManual,
                         ::testing::Values("django", "python"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Whole Python manuals: every "~" of a page's visible text reads as "~"
// through the EB Library, never as the wave dash, page by page.
class TildeManual : public ::testing::TestWithParam<const char*> {};

TEST_P(TildeManual, TildesReadAsTildes) {
    const std::vector<std::string> pages = manualPages(GetParam());
    REQUIRE_MANUAL(pages);
    ManualRead read;
    readManual(pages, GetParam(), &read);
    ASSERT_EQ(read.failure, "");
    const std::map<std::string, std::string>& visible = read.visible;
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
        const std::string& page = visible.at(pages[i]);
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
