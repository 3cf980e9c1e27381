// Full-text search on a whole real manual: the Python library manual of
// Debian's python3-doc (scripts/setup.sh installs it), one page a source
// (type 7), indexed whole. Identifiers with dots, which the pages show as
// one word though their parts stand in separate inline elements, and words
// split by emphasis must be found on every page whose text as shown holds
// them; the text as shown is what a real browser shows of the page
// (BrowserPages), a query matching within one of its lines,
// ASCII capitals folded as the index folds them. The plain form of the
// index, which parts the text at every escape, is counted beside it.
// Under the sanitizers a sixth of the pages is built, with the pages that
// name the rarer queries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bookreader/core/CEBReader.h"
#include "bookreader/fts/CEBFTS.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/BrowserPages.h"
#include "tests/common/EbProbe.h"
#include "tests/common/HtmlLinkCheck.h"
#include "tests/common/SqliteShell.h"
#include "tests/common/TestDir.h"

namespace {

const char kManual[] = "/usr/share/doc/python3.11-doc/html";

// Folders of pages: _sources, _static, _images hold none.
bool holdsPages(const std::string& name) {
    return name[0] != '_';
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    return s;
}

// Pages (by index) whose text as shown holds the query within a line.
std::set<size_t> scanPages(const std::vector<std::string>& texts, const std::string& query) {
    std::set<size_t> out;
    const std::string q = lowerAscii(query);
    for (size_t i = 0; i < texts.size(); ++i) {
        for (size_t at = texts[i].find(q); at != std::string::npos; at = texts[i].find(q, at + 1)) {
            if (texts[i].find('\n', at) >= at + q.size()) {
                out.insert(i);
                break;
            }
        }
    }
    return out;
}

// Pages (by index) that the index's hits fall in; starts: each page's text
// start as an absolute position, ascending.
std::set<size_t> searchPages(CEBFTS& fts, const std::string& query, uint32_t textStart,
                             const std::vector<uint64_t>& starts) {
    std::vector<uint32_t> q(query.begin(), query.end());
    q.push_back(0);
    std::set<size_t> out;
    const int n = fts.search(q.data(), 0);
    for (int i = 0; i < n; ++i) {
        const uint64_t p =
            (static_cast<uint64_t>(fts.hits()[i].textBlock) + textStart) * 2048 + fts.hits()[i].textOffset;
        const size_t k = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), p) - starts.begin());
        if (k > 0) out.insert(k - 1);
    }
    return out;
}

}  // namespace

TEST(RealManualFullText, IdentifiersAndSplitWordsAreFoundOnEveryPageThatShowsThem) {
    std::vector<std::string> all = lftest::htmlPages(kManual, true, holdsPages);
    std::sort(all.begin(), all.end());
    if (all.size() < 100) {
        if (lftest::realFilesRequired()) FAIL() << "no Python manual in " << kManual << ": run scripts/setup.sh";
        GTEST_SKIP() << "no Python manual in " << kManual << ": run scripts/setup.sh";
    }
    std::vector<std::string> pages;
    for (size_t i = 0; i < all.size(); ++i) {
#if defined(__SANITIZE_ADDRESS__)
        // A sixth of the pages, and the pages that name the rarer queries.
        const bool named = all[i].find("/library/turtle.html") != std::string::npos ||
                           all[i].find("/library/string.html") != std::string::npos ||
                           all[i].find("/library/math.html") != std::string::npos ||
                           all[i].find("/c-api/reflection.html") != std::string::npos;
        if (i % 6 != 0 && !named) continue;
#endif
        pages.push_back(all[i]);
    }
    std::string error;
    const std::map<std::string, lftest::BrowserPage> shown = lftest::browserPages(pages, &error);
    ASSERT_EQ(shown.size(), pages.size()) << error;
    std::vector<std::string> texts;
    for (const std::string& p : pages) {
        std::string text;
        for (const std::string& line : shown.at(p).lines) text += line + "\n";
        texts.push_back(lowerAscii(text));
    }

    lftest::TestDir dir;
    lftest::BookRecipe r;
    r.outDir = dir.path();
    for (const std::string& page : pages) r.sources.push_back({page, "", 7});
    lftest::BookRun run = lftest::buildBook(r);
    ASSERT_TRUE(run.result.succeeded()) << run.log();
    lftest::EbProbe probe(dir.path());
    ASSERT_TRUE(probe.ok()) << probe.error();
    const auto pageStart = lftest::pageStarts(probe, pages.size());
    ASSERT_EQ(pageStart.size(), pages.size());
    std::vector<uint64_t> starts;
    for (const auto& s : pageStart)
        starts.push_back(static_cast<uint64_t>(s.first) * 2048 + static_cast<uint64_t>(s.second));
    ASSERT_TRUE(std::is_sorted(starts.begin(), starts.end()));

    const std::string text = dir.path() + "/TEST/DATA/HONMON";
    CEBReader reader;
    ASSERT_EQ(reader.open(text.c_str(), 1, 0), 1);
    const READER_INDEX_INFO* body = reader.findIndex(0x00);
    ASSERT_NE(body, nullptr);
    const uint32_t textStart = body->start;
    reader.close();

    // Dotted names the pages show as one word; words split by emphasis
    // ("<em>handler</em>s", "<em>ensure</em>pip", "<em>idpattern</em>s",
    // "<em>func</em>s", "p<strong>redicate</strong>").
    const char* const queries[] = {"os.path.join", "turtle.radians", "math.pi",    "math.pi)", "str.format", "sys.argv",
                                   "handlers",     "ensurepip",      "idpatterns", "funcs",    "predicate"};
    struct Index {
        int format;
        const char* name;
        std::string dir;
    } indexes[] = {{CEBFTS::FORMAT_PLAIN, "plain", dir.file("plain")},
                   {CEBFTS::FORMAT_COMPACT, "compact", dir.file("compact")}};
    std::map<std::string, std::set<size_t>> plainFound;
    for (Index& ix : indexes) {
        CEBFTS fts;
        fts.setFormat(ix.format);
        ASSERT_EQ(mkdir(ix.dir.c_str(), 0755), 0);
        ASSERT_EQ(fts.build(text.c_str(), ix.dir.c_str(), 0), 0) << fts.lastError();
        ASSERT_EQ(fts.open((ix.dir + "/fts.db").c_str()), 0) << fts.lastError();
        struct stat db, dat;
        if (stat((ix.dir + "/fts.db").c_str(), &db) == 0 && stat((ix.dir + "/fts.dat").c_str(), &dat) == 0)
            std::printf("%s index: fts.db %lld bytes, fts.dat %lld bytes, dbinfo %s", ix.name,
                        static_cast<long long>(db.st_size), static_cast<long long>(dat.st_size),
                        lftest::sqliteOutput(ix.dir + "/fts.db", "select * from dbinfo;").c_str());
        for (const char* q : queries) {
            SCOPED_TRACE(q);
            const std::set<size_t> scanned = scanPages(texts, q);
            const std::set<size_t> found = searchPages(fts, q, textStart, starts);
            if (ix.format == CEBFTS::FORMAT_PLAIN) {
                plainFound[q] = found;
                continue;
            }
            std::vector<std::string> missed, extra;
            for (size_t p : scanned)
                if (!found.count(p)) missed.push_back(pages[p]);
            for (size_t p : found)
                if (!scanned.count(p)) extra.push_back(pages[p]);
            std::printf(
                "%-16s pages: scan %4zu, plain index %4zu, compact index %4zu (missed %zu, beyond the scan %zu)\n", q,
                scanned.size(), plainFound[q].size(), found.size(), missed.size(), extra.size());
            EXPECT_GT(scanned.size(), 0u);
            EXPECT_TRUE(missed.empty()) << missed.size() << " pages missed, the first " << missed.front();
            EXPECT_TRUE(extra.empty()) << extra.size() << " pages beyond the scan, the first " << extra.front();
        }
        fts.close();
    }
    std::printf("%zu pages of %s\n", pages.size(), kManual);
}
