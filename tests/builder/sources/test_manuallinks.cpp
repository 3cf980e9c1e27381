// Books made of real HTML manuals whose pages lie in many folders and repeat
// file names (Django's Sphinx manual: index.html, models.html, fields.html in
// several folders; javadoc of java.util and java.util.function, whose links
// run across packages and percent-encode constructors and parameters; GLib's
// gtk-doc manual, whose indexes link to pages the package does not hold; a
// Haddock manual, whose ids name types and values ("t:Partial", "v:whenJust")
// and whose source pages link to folders of other packages), one page a
// source (type 7). Every link of every page is followed as a browser follows
// it (page_links.py: Python's own HTML parser, urllib.parse on the pages'
// file: URLs, ids matched exactly) and compared with where the book's
// reference lands, read through the EB Library (checkBrowserLinks): no
// reference where a browser opens no page, none on a wrong page or place.
#include <glob.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/BookBuilder.h"
#include "tests/common/HtmlLinkCheck.h"
#include "tests/common/TestDir.h"

namespace {

// The package of the setup script's cache whose name begins with `name`,
// unpacked into dir (not installed); the path of its `folder` there, empty
// when the package is not in the cache.
std::string unpackFetched(const lftest::TestDir& dir, const char* name, const char* folder) {
    const std::string pattern = std::string(LF_SOURCE_DIR) + "/build/debs/" + name + "_*.deb";
    glob_t g;
    std::string deb;
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0) deb = g.gl_pathv[g.gl_pathc - 1];
    globfree(&g);
    if (deb.empty()) return std::string();
    if (lftest::runCommand("dpkg-deb -x " + lftest::shellQuote(deb) + " " + lftest::shellQuote(dir.path())) != 0)
        return std::string();
    return dir.path() + folder;
}

struct Manual {
    const char* name;
    const char* where;  // for the skip message
};

const Manual kManuals[] = {
    {"django", "/usr/share/doc/python-django-doc/html (python-django-doc)"},
    {"javadoc", "build/debs/openjdk-17-doc_*.deb (fetched by scripts/setup.sh)"},
    {"glib", "build/debs/libglib2.0-doc_*.deb (fetched by scripts/setup.sh)"},
    {"haddock", "build/debs/libghc-extra-doc_*.deb (fetched by scripts/setup.sh)"},
};

// The pages of a manual: Django's whole manual; javadoc's java.util and
// java.util.function, their package unpacked whole so that links to other
// packages find their files; GLib's gtk-doc manual (its GObject and GIO
// manuals unpacked beside it, no pages of the book; under the sanitizers
// every fourth page); the Haddock manual of the Haskell package "extra", its
// source pages included (src/).
std::vector<std::string> manualPages(const std::string& name, const lftest::TestDir& unpacked) {
    std::vector<std::string> pages;
    if (name == "django") {
        pages = lftest::htmlPages("/usr/share/doc/python-django-doc/html", true);
    } else if (name == "javadoc") {
        const std::string util =
            unpackFetched(unpacked, "openjdk-17-doc", "/usr/share/doc/openjdk-17-jre-headless/api/java.base/java/util");
        if (!util.empty()) {
            pages = lftest::htmlPages(util);
            for (const std::string& page : lftest::htmlPages(util + "/function")) pages.push_back(page);
        }
    } else if (name == "glib") {
        const std::string glib = unpackFetched(unpacked, "libglib2.0-doc", "/usr/share/gtk-doc/html/glib");
        if (!glib.empty()) pages = lftest::htmlPages(glib);
#if defined(__SANITIZE_ADDRESS__)
        // Under the sanitizers every fourth page; links to the others lead
        // to files that are no page of the book.
        std::vector<std::string> some;
        for (size_t i = 0; i < pages.size(); i += 4) some.push_back(pages[i]);
        pages.swap(some);
#endif
    } else {
        const std::string extra = unpackFetched(unpacked, "libghc-extra-doc", "/usr/share/doc/libghc-extra-doc/html");
        if (!extra.empty()) pages = lftest::htmlPages(extra, true);
    }
    return pages;
}

void PrintTo(const Manual& m, std::ostream* os) {
    *os << m.name;
}

std::string manualName(const ::testing::TestParamInfo<Manual>& info) {
    return info.param.name;
}

class ManualLinks : public ::testing::TestWithParam<Manual> {};

TEST_P(ManualLinks, EveryLinkLandsWhereABrowserGoes) {
    const Manual& m = GetParam();
    lftest::TestDir unpacked;
    const std::vector<std::string> pages = manualPages(m.name, unpacked);
    if (pages.size() < 2) {
        if (lftest::realFilesRequired()) FAIL() << "no pages in " << m.where << ": run scripts/setup.sh";
        GTEST_SKIP() << "no pages in " << m.where << ": run scripts/setup.sh";
    }
    lftest::TestDir out;
    lftest::BookRun run = lftest::buildBook(lftest::pageBookRecipe(pages, out.path()));
    ASSERT_TRUE(run.result.succeeded()) << run.log();

    const lftest::BrowserLinkReport report = lftest::checkBrowserLinks(pages, out.path(), run.log());
    std::printf("%s: %s\n", m.name, report.summary().c_str());
    EXPECT_TRUE(report.failures.empty()) << report.summary();
    EXPECT_EQ(report.wrongPage, 0) << report.summary();
    EXPECT_EQ(report.wrongPlace, 0) << report.summary();
    EXPECT_EQ(report.unwanted, 0) << report.summary();
    EXPECT_GT(report.landed, 1000) << report.summary();
}

INSTANTIATE_TEST_SUITE_P(Debian, ManualLinks, ::testing::ValuesIn(kManuals), manualName);

}  // namespace
