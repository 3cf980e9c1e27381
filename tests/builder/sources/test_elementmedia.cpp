// The rules of media and gaiji (IMG, OBJECT, RES, GI;
// builder/sources/ElementMedia.cpp): an image's text and a figure's place
// in a page's lines, read back through the EB Library, and the gaiji a GI
// of the markup writes.
#include <gtest/gtest.h>

#include <string>

#include "builder/CEPWing.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/EbProbe.h"
#include "tests/common/MarkupRun.h"
#include "tests/common/MediaFixtures.h"
#include "tests/common/PageBook.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::MarkupRun;
using lftest::pageText;

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

lftest::Bytes smallBmp() {
    return lftest::makeBmp(4, 3, 24, [](int x, int y) { return static_cast<unsigned>(x * 40 + y * 3); });
}

// A book of one page (type 7) in dir whose body is body, figures on.
lftest::BookRun buildPageWithFigures(const lftest::TestDir& dir, const std::string& body) {
    EXPECT_TRUE(lftest::writeFile(dir.file("d.html"), "<html><body>" + body + "</body></html>"));
    lftest::BookRecipe r;
    r.outDir = dir.path();
    r.indexDef = 0x01;
    r.configure = [](CEPWing& w) { w.setBoolOption("makeFig", true); };
    r.sources.push_back({dir.file("d.html"), "", 7});
    return lftest::buildBook(r);
}

TEST(ElementMedia, MarkupText) {
    const lftest::MarkupTextCase cases[] = {
        {"an image's text", "a<IMG alt=\"ALT\">b", "aALTb", 1, 1},
        {"a GI naming a gaiji code writes it", "a<GI name=\"B121\">b", "a[B121]b", 1, 1},
        {"a GI naming nothing known is the geta mark", "a<GI name=\"nothing\">b", "a[222E]b", 1, 1},
    };
    lftest::expectMarkupText(cases, sizeof cases / sizeof cases[0]);
}

// The file an image of markup names: references of ASCII characters read
// as a browser reads an attribute value's, anything that is no reference
// left as written ("&#x0x41;" is no "A").
TEST(ElementMedia, MarkupFileNameReferences) {
    const struct {
        const char* src;
        const char* file;  // the name the book looks for
    } cases[] = {
        {"f&#65;.bmp", "fA.bmp"},
        {"f&#x41;.bmp", "fA.bmp"},
        {"f&amp;g.bmp", "f&g.bmp"},
        {"f&#0000000000000065;.bmp", "fA.bmp"},  // leading zeros, however many
        // What is left as written names the file up to its "#", which
        // starts a fragment as in a URL.
        {"f&#x0x41;.bmp", "f&"},  // "0x" is no hexadecimal digit
        {"f&#X0X41;.bmp", "f&"},
        {"f&#x 41;.bmp", "f&"},
        {"f&#x;.bmp", "f&"},
        {"f&#233;.bmp", "f&"},  // no ASCII character
        {"f&#65", "fA"},        // the value's end closes a reference
    };
    for (const auto& c : cases) {
        MarkupRun run;
        run.opt.makeFig = 1;
        run.parse(std::string("<IMG src=\"") + c.src + "\">");
        // The message that the file is missing (or of no form a book
        // carries) names it.
        std::string said;
        for (const std::string& m : lftest::capturedMessages())
            if (contains(m, "Media file") && contains(m, run.dir.path() + "/")) said = m.substr(m.rfind('/') + 1);
        EXPECT_EQ(said, std::string(c.file) + "\n") << c.src;
    }
}

// A page's parser has read its attribute values' references: the file an
// image or a link names is the value as the browser reads it, read no
// second time ("a&amp;amp;b.bmp" asks for "a&amp;b.bmp").
TEST(ElementMedia, PageFileNamesAreReadOnce) {
    const struct {
        const char* body;
        const char* file;   // what the browser asks for
        const char* decoy;  // the name a second reading would give
        const char* count;
    } cases[] = {
        {"<p><img src=\"a&amp;amp;b.bmp\"></p>", "a&amp;b.bmp", "a&b.bmp", "# of Figures=(1)"},
        {"<p><img src=\"d&amp;e.bmp\"></p>", "d&e.bmp", "", "# of Figures=(1)"},
        {"<p><a href=\"s&amp;amp;t.wav\">S</a></p>", "s&amp;t.wav", "s&t.wav", "# of Sounds=(1)"},
    };
    for (const auto& c : cases) {
        lftest::TestDir dir;
        const bool sound = contains(c.file, ".wav");
        ASSERT_TRUE(lftest::writeFile(dir.file(c.file), sound ? lftest::makeWave(1, 11025, 16, 400) : smallBmp()));
        lftest::BookRun run = buildPageWithFigures(dir, c.body);
        ASSERT_TRUE(run.result.succeeded()) << run.log();
        EXPECT_TRUE(contains(run.log(), c.count)) << c.body << "\n" << run.log();
        EXPECT_FALSE(contains(run.log(), "Media file not found")) << c.body << "\n" << run.log();
        if (*c.decoy) {
            EXPECT_FALSE(contains(run.log(), c.decoy)) << c.body << "\n" << run.log();
        }
    }
}

// The text of an image in a heading of markup is part of its title.
TEST(ElementMedia, AnImagesTextIsPartOfAMarkupHeading) {
    MarkupRun run;
    run.parse("<H1>a<IMG alt=\"B\"></H1>");
    ASSERT_FALSE(run.book.entries().empty());
    for (const SEARCH_KEY_ENTRY& e : run.book.entries()) EXPECT_EQ(std::string(e.heading, e.headingLen), "aB");
}

// An image's text stands in a page's line a space apart from its neighbours.
TEST(ElementMedia, PageText) {
    const lftest::PageTextCase cases[] = {
        {"image between words", "<p>word <img alt=\"ALT\"> next</p>", "{1}word ALT next\n"},
        {"image in a link", "<p>Generated by <a href=\"x\"><img src=\"logo.svg\" alt=\"doxygen\"/></a> 1.9.4</p>",
         "{1}Generated by doxygen 1.9.4\n"},
        {"image first", "<p><img alt=\"+\"/> Include graph</p>", "{1}+ Include graph\n"},
    };
    lftest::expectPageTexts(cases, sizeof cases / sizeof cases[0], lftest::kPageIndents | lftest::kNoError);
}

// An image carried as a figure, with or without its text, keeps the space
// after it as any inline content does.
TEST(ElementMedia, TheSpaceAfterAFigureStays) {
    const struct {
        const char* body;
        const char* text;
    } cases[] = {
        {"<p>word <img src=\"x.bmp\"> next</p>", "word  next\n"},
        {"<p>word <img src=\"x.bmp\" alt=\"ALT\"> next</p>", "word ALT next\n"},
        {"<p>word <a href=\"#t\"><img src=\"x.bmp\"></a> next <b id=\"t\">t</b></p>", "word  next t\n"},
    };
    for (const auto& c : cases) {
        lftest::TestDir dir;
        ASSERT_TRUE(lftest::writeFile(dir.file("x.bmp"), smallBmp()));
        lftest::BookRun run = buildPageWithFigures(dir, c.body);
        ASSERT_TRUE(run.result.succeeded()) << run.log();
        EXPECT_TRUE(contains(run.log(), "# of Figures=(1)")) << c.body << "\n" << run.log();
        EXPECT_EQ(pageText(dir.path() + "/"), c.text) << c.body << "\n" << run.log();
    }
}

}  // namespace
