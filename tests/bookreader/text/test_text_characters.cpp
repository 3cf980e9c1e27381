// Characters as readers show them, read back through the EB Library and
// through our reader: every printable ASCII character written by the text
// writer reads as itself (the tilde too) and every headword holding one is
// found typed as it reads (the backquote too); hexadecimal references to
// ASCII in markup are that character; characters a browser shows as nothing
// leave nothing in the text, the keys or the gaiji; a form feed breaks the
// line and no control character shows as the geta mark.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bookreader/core/CEBReader.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/EbProbe.h"
#include "tests/common/HtmlLinkCheck.h"
#include "tests/common/RealFiles.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::EbHit;
using lftest::EbSearchKind;

const std::string kGeta = "\x81\xAC";
const std::string kWaveDash = "\x81\x60";

std::string printableAscii() {
    std::string s;
    for (char c = 0x21; c < 0x7F; ++c) s += c;
    return s;
}

std::string csvQuoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string xmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// The headword and the meaning of the entry of character c.
std::string headOf(char c) {
    return std::string("x") + c + "y";
}
std::string meaningOf(char c) {
    return "m" + std::to_string(static_cast<int>(c)) + " " + c + c + " m";
}

// A book of one source, with prefix word search (and exact search with it),
// built into outDir.
lftest::BookRun buildOneSource(const std::string& outDir, const std::string& path, int type,
                               const std::string& fields = "", int ebType = 1) {
    lftest::BookRecipe recipe;
    recipe.outDir = outDir;
    recipe.ebType = ebType;
    recipe.indexDef = 0x01;
    recipe.sources.push_back({path, "Source", type, fields});
    return lftest::buildBook(recipe);
}

// The text of a book's first source through the EB Library: as shown, to
// its end code, and the first rawBytes as stored. Empty when the EB Library
// cannot read it (the failure is then reported).
struct EbText {
    std::string shown;
    lftest::Bytes raw;
};

EbText ebText(lftest::EbProbe& probe, size_t rawBytes = 1024) {
    EbText t;
    int block = 0, offset = 0;
    EXPECT_TRUE(probe.ok()) << probe.error();
    if (!probe.ok()) return t;
    EXPECT_TRUE(probe.textStart(0, &block, &offset)) << probe.error();
    t.shown = probe.readWholeText(0, block, offset);
    t.raw = probe.readText(0, block, offset, rawBytes);
    return t;
}

// Our reader's text at a position, its tags left out and its character
// references resolved: the characters it shows.
std::string ourShownText(CEBReader& reader, int block, int offset) {
    reader.seekBlock(block);
    reader.setOffset(offset);
    std::vector<char> out(1 << 22);
    uint32_t n = 0;
    reader.readText(out.data(), static_cast<uint32_t>(out.size()), &n, 0, 0);
    std::string shown;
    const std::string text(out.data(), n);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            const size_t end = text.find('>', i);
            if (end == std::string::npos) break;
            i = end;
        } else if (text.compare(i, 4, "&lt;") == 0) {
            shown += '<';
            i += 3;
        } else if (text.compare(i, 4, "&gt;") == 0) {
            shown += '>';
            i += 3;
        } else if (text.compare(i, 5, "&amp;") == 0) {
            shown += '&';
            i += 4;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct AsciiSource {
    const char* what;
    int type;
    const char* fields;
    std::string (*file)();
};

std::string delimitedFile() {
    std::string text;
    for (char c : printableAscii()) text += csvQuoted(headOf(c)) + "," + csvQuoted(meaningOf(c)) + "\n";
    return text;
}

std::string pageFile() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><dl>\n";
    for (char c : printableAscii())
        text += "<dt>" + xmlEscaped(headOf(c)) + "</dt><dd>" + xmlEscaped(meaningOf(c)) + "</dd>\n";
    return text + "</dl></body></html>\n";
}

const AsciiSource kAsciiSources[] = {
    {"delimited", 9, "enc=utf-8;delim=,;fields=headword|meaning|", delimitedFile},
    {"page", 7, "", pageFile},
};

}  // namespace

// Every printable ASCII character as a headword "x?y" and in its text: found
// by exact search typed as it reads, and read back as written, through the
// EB Library and through our reader.
TEST(TextCharacters, EveryPrintableAsciiCharacterReadsAndIsFoundAsItself) {
    for (const AsciiSource& s : kAsciiSources)
        for (int ebType : {1, 0}) {
            const std::string what = std::string(s.what) + (ebType ? ", EPWING" : ", EB");
            SCOPED_TRACE(what);
            lftest::TestDir dir;
            const std::string path = dir.file("ascii.txt");
            ASSERT_TRUE(lftest::writeFile(path, s.file()));
            lftest::BookRun run = buildOneSource(dir.path(), path, s.type, s.fields, ebType);
            ASSERT_EQ(run.newBookResult, 0) << run.log();
            ASSERT_TRUE(run.result.succeeded()) << run.log();
            lftest::EbProbe probe(dir.path());
            ASSERT_TRUE(probe.ok()) << probe.error();
            CEBReader reader;
            const std::string text = dir.path() + (ebType ? "/TEST/DATA/HONMON" : "/TEST/START");
            ASSERT_EQ(reader.open(text.c_str(), 1, 0), 1) << text;

            int ebFound = 0, ebRead = 0, ourFound = 0, ourRead = 0;
            for (char c : printableAscii()) {
                SCOPED_TRACE(std::string("character ") + c);
                const std::string head = headOf(c), meaning = meaningOf(c);
                // The EB Library: some hit of the typed headword is its entry,
                // and reads as written.
                bool found = false, read = false;
                for (const EbHit& h : probe.searchText(0, EbSearchKind::ExactWord, {head})) {
                    if (!contains(h.text, meaning)) continue;
                    found = true;
                    read = contains(h.text, head + "\n");
                }
                EXPECT_TRUE(found) << "EB Library: " << head << " not found typed";
                EXPECT_TRUE(read || !found) << "EB Library: " << head << " does not read as written";
                ebFound += found;
                ebRead += read;
                // Our reader the same way.
                reader.resetHits();
                reader.wordSearch(head.c_str(), 1, 0, HIT_ADD);
                reader.finishHits(true);
                found = read = false;
                for (int k = 0; k < reader.hitCount(); ++k) {
                    const HIT_ITEM* h = reader.hits().at(k);
                    const std::string text = ourShownText(reader, static_cast<int>(h->textBlock), h->textOffset);
                    if (!contains(text, meaning)) continue;
                    found = true;
                    read = contains(text, head);
                }
                EXPECT_TRUE(found) << "our reader: " << head << " not found typed";
                EXPECT_TRUE(read || !found) << "our reader: " << head << " does not read as written";
                ourFound += found;
                ourRead += read;
            }
            std::printf(
                "%s: of %zu printable ASCII characters, EB Library found %d, read %d; our reader found %d, read %d\n",
                what.c_str(), printableAscii().size(), ebFound, ebRead, ourFound, ourRead);
        }
}

// A markup entry (type 0) with hexadecimal and decimal references: one
// below 0x80 is the ASCII character, a gaiji code stays a gaiji.
TEST(TextCharacters, HexadecimalReferencesToAsciiInMarkup) {
    lftest::TestDir dir;
    const std::string markup =
        "<HTML><BODY><DL>\n"
        "<DT>I&#x27;m</DT><DD>it&#39;s &#x7e;/x &#x41;&#x42;C and &#xA121; here</DD>\n"
        "<DT>E&#x41;F</DT><DD>one</DD>\n"
        "</DL></BODY></HTML>\n";
    ASSERT_TRUE(lftest::writeFile(dir.file("m.html"), markup));
    lftest::BookRun run = buildOneSource(dir.path(), dir.file("m.html"), 0);
    ASSERT_EQ(run.newBookResult, 0) << run.log();
    lftest::EbProbe probe(dir.path());
    const EbText t = ebText(probe, 512);
    const std::string& text = t.shown;
    EXPECT_TRUE(contains(text, "I'm\n")) << text;
    EXPECT_TRUE(contains(text, "EAF\n")) << text;
    EXPECT_TRUE(contains(text, "it's ~/x ABC and ")) << text;
    EXPECT_FALSE(contains(text, kGeta)) << text;
    // A value from 0x2121 up keeps its meaning: the markup reader gives it a
    // gaiji, which the text holds.
    const lftest::Bytes& raw = t.raw;
    bool gaiji = false;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) gaiji |= raw[i] >= 0xA1 && raw[i] <= 0xFE;
    EXPECT_TRUE(gaiji) << lftest::hexString(raw.data(), raw.size());
    for (const char* typed : {"I'm", "EAF"}) {
        bool found = false;
        for (const EbHit& h : probe.searchText(0, EbSearchKind::ExactWord, {typed}))
            found |= h.text.compare(0, std::strlen(typed) + 1, std::string(typed) + "\n") == 0;
        EXPECT_TRUE(found) << typed << " " << probe.error();
    }
}

namespace {

// The invisible characters, with ordinary ones around them.
const char* const kInvisibleText = "a\u200Bb\u200Cc\u200Dd\u200Ee\u200Ff\u2060g\uFE0Eh\uFE0Fi\uFE00j\u00ADk";

struct InvisibleSource {
    const char* what;
    int type;
    const char* fields;
    std::string (*file)();
};

}  // namespace

// Sources of every type that reads wide text, holding invisible characters
// in a headword and its text: the text reads without them, the headword is
// found typed without them, and no gaiji is made for them.
TEST(TextCharacters, InvisibleCharactersLeaveNothing) {
    const std::string t = kInvisibleText;
    const InvisibleSource sources[] = {
        {"delimited", 9, "enc=utf-8;delim=,;fields=headword|meaning|",
         [] { return std::string(kInvisibleText) + ",m " + kInvisibleText + " m\n"; }},
        {"plain", 4, "",
         [] { return std::string("\xEF\xBB\xBF") + kInvisibleText + "\nm " + kInvisibleText + " m\n"; }},
        {"PDIC one-line", 5, "", [] { return std::string(kInvisibleText) + " /// m " + kInvisibleText + " m\n"; }},
        {"EIJIRO", 3, "",
         [] { return "\xE2\x96\xA0" + std::string(kInvisibleText) + " : m " + kInvisibleText + " m\n"; }},
        {"markup", 0, "",
         [] {
             return "<HTML><HEAD><META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></HEAD>"
                    "<BODY><DL>\n<DT>" +
                    std::string(kInvisibleText) + "</DT><DD>m " + kInvisibleText +
                    " m &#x200B;&#8204;&shy;&zwj;&lrm;&#xFE0E;</DD>\n</DL></BODY></HTML>\n";
         }},
        {"page", 7, "",
         [] {
             return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html "
                    "xmlns=\"http://www.w3.org/1999/xhtml\"><body><dl>\n"
                    "<dt>" +
                    std::string(kInvisibleText) + "</dt><dd>m " + kInvisibleText +
                    " m &#x200B;&#8204;</dd>\n</dl></body></html>\n";
         }},
    };
    for (const InvisibleSource& s : sources) {
        SCOPED_TRACE(s.what);
        lftest::TestDir dir;
        const std::string path = dir.file("invisible.txt");
        ASSERT_TRUE(lftest::writeFile(path, s.file()));
        lftest::BookRun run = buildOneSource(dir.path(), path, s.type, s.fields);
        ASSERT_EQ(run.newBookResult, 0) << run.log();
        lftest::EbProbe probe(dir.path());
        const EbText t = ebText(probe);
        const std::string& text = t.shown;
        EXPECT_TRUE(contains(text, "abcdefghijk")) << text;
        EXPECT_TRUE(contains(text, "m abcdefghijk m")) << text;
        EXPECT_FALSE(contains(text, "<?>")) << text;
        EXPECT_FALSE(contains(text, kGeta)) << text;
        // No gaiji code in the text, no gaiji font in the book.
        const lftest::Bytes& raw = t.raw;
        for (size_t i = 0; i + 1 < raw.size(); i += 2) EXPECT_LT(raw[i], 0xA1) << "a gaiji code at byte " << i;
        EXPECT_FALSE(contains(run.log(), "Gaiji(")) << run.log();
        if (s.type != 4) {
            EXPECT_FALSE(probe.search(0, EbSearchKind::ExactWord, {"abcdefghijk"}).empty()) << probe.error();
        }
    }
}

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The words of a text, white space of any kind between them.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// Every license text of /usr/share/common-licenses as a plain-text source:
// its book reads word for word as the file, a form feed starts a line and
// nothing shows as the geta mark.
TEST(TextCharacters, LicenseTextsWithFormFeedsAsPlainText) {
    const std::string folder = "/usr/share/common-licenses";
    std::vector<std::string> files;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(folder + "/" + e->d_name);
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    LF_REQUIRE_REAL_FILE("/usr/share/common-licenses/LGPL-2.1");
    size_t formFeeds = 0, withFormFeeds = 0, geta = 0, words = 0, differing = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string source = fileText(file);
        lftest::TestDir dir;
        lftest::BookRun run = lftest::buildPlainTextBook(dir.path(), dir.file("license.txt"), source);
        ASSERT_EQ(run.newBookResult, 0) << run.log();
        lftest::EbProbe probe(dir.path());
        const std::string text = ebText(probe, 0).shown;
        const size_t feeds = countOf(source, "\f");
        formFeeds += feeds;
        withFormFeeds += feeds > 0;
        geta += countOf(text, kGeta);
        EXPECT_EQ(countOf(text, kGeta), 0u);
        // A form feed ends its line: the book has a line for each.
        EXPECT_EQ(countOf(text, "\n"), countOf(source, "\n") + feeds + (source.back() == '\n' ? 0 : 1));
        const std::vector<std::string> ours = wordsOf(text), theirs = wordsOf(source);
        words += theirs.size();
        if (ours != theirs) ++differing;
        EXPECT_EQ(ours, theirs);
    }
    std::printf("%zu license files (%zu with %zu form feeds), %zu words: %zu files differ, %zu geta marks\n",
                files.size(), withFormFeeds, formFeeds, words, differing, geta);
}

namespace {

// The characters a text shows, white space and gaiji left out: the EB
// Library marks a gaiji "<?>", our reader "&hXXXX;" (narrow) or "&zXXXX;".
std::string shownCharacters(const std::string& text, bool ebMarks) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (ebMarks && text.compare(i, 3, "<?>") == 0) {
            i += 2;
        } else if (!ebMarks && c == '&' && i + 7 <= text.size() && (text[i + 1] == 'h' || text[i + 1] == 'z') &&
                   text[i + 6] == ';' && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            i += 6;
        } else if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < text.size()) {
            out += text.substr(i, 2);
            ++i;
        } else if (c > 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

// A whole Python manual, one page a source: our reader shows the same
// characters as the EB Library for every page, the tilde included.
TEST(TextCharacters, OurReaderShowsWhatTheEbLibraryShowsOfAManual) {
    const std::string folder = "/usr/share/doc/python3-doc/html/reference";
    LF_REQUIRE_REAL_FILE((folder + "/index.html").c_str());
    const std::vector<std::string> pages = lftest::htmlPages(folder);
    lftest::TestDir dir;
    lftest::BookRecipe recipe;
    recipe.outDir = dir.path();
    recipe.indexDef = 0x01;
    for (const std::string& page : pages) recipe.sources.push_back({page, "", 7});
    lftest::BookRun run = lftest::buildBook(recipe);
    ASSERT_TRUE(run.result.succeeded()) << run.log();
    lftest::EbProbe probe(dir.path());
    ASSERT_TRUE(probe.ok()) << probe.error();
    const auto starts = lftest::pageStarts(probe, pages.size());
    ASSERT_EQ(starts.size(), pages.size());
    CEBReader reader;
    ASSERT_EQ(reader.open((dir.path() + "/TEST/DATA/HONMON").c_str(), 1, 0), 1);
    size_t characters = 0, tildes = 0, differing = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i]);
        const std::string theirs = shownCharacters(probe.readWholeText(0, starts[i].first, starts[i].second), true);
        const std::string ours = shownCharacters(ourShownText(reader, starts[i].first, starts[i].second), false);
        characters += theirs.size();
        tildes += std::count(theirs.begin(), theirs.end(), '~');
        if (ours == theirs) continue;
        ++differing;
        size_t at = 0;
        while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
        ADD_FAILURE() << "first difference at " << at << ": ours \"" << ours.substr(at > 20 ? at - 20 : 0, 60)
                      << "\", the EB Library's \"" << theirs.substr(at > 20 ? at - 20 : 0, 60) << "\"";
    }
    EXPECT_GT(tildes, 0u);
    std::printf("%s: %zu pages, %zu characters (%zu tildes) through the EB Library, %zu pages differ in ours\n",
                folder.c_str(), pages.size(), characters, tildes, differing);
}
