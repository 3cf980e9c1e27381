// What the dictionary source readers say when a part of a source cannot be
// kept as it is, one small source per fault, built into a book and read back
// through the EB Library: the log names the lines left out, the bytes not
// valid in the source's encoding and the characters shown as the geta mark
// (with their first place), and nothing of what is left out reaches the book
// as text or as an entry of its own.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "builder/CEPWing.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/EbProbe.h"
#include "tests/common/JapaneseWordList.h"
#include "tests/common/RealFiles.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::EbSearchKind;

struct SourceFile {
    std::string name;
    std::string content;
    int type;
    std::string fields;
};

struct Case {
    const char* name;
    std::vector<SourceFile> files;
    bool autoUniGaiji;
    // Log texts; "@NAME" stands for the path of the source file NAME.
    std::vector<std::string> logHas;
    std::vector<std::string> logLacks;
    // Words (Shift_JIS) with the number of hits of a prefix word search.
    std::vector<std::pair<std::string, size_t>> words;
    // Texts the book's whole text holds, and does not hold.
    std::vector<std::string> textHas;
    std::vector<std::string> textLacks;
};

// Replaces each "@NAME" with the path dir.file(NAME) gives, where NAME runs up to a space, ')',
// ',' or the end; "in @a.txt (Line=2)" becomes "in " + dir.file("a.txt") + " (Line=2)".
std::string expand(const std::string& text, const lftest::TestDir& dir) {
    std::string out = text;
    // Each pass searches again from the start, so a path from dir.file must hold no '@' for the
    // loop to end.
    for (size_t at; (at = out.find('@')) != std::string::npos;) {
        size_t end = at + 1;
        while (end < out.size() && out[end] != ' ' && out[end] != ')' && out[end] != ',') ++end;
        out.replace(at, end - at, dir.file(out.substr(at + 1, end - at - 1)));
    }
    return out;
}

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// Three fields, so a record with only two, such as "banana,yellow", is short of the spec.
const char* kCsvSpec = "enc=utf-8;delim=,;fields=headword|kana|meaning|";
// The two Shift_JIS bytes the book's text holds in place of a character without a JIS X 0208 code.
const std::string kGeta = "\x81\xac";

// Lines of one-line PDIC text, each without the separator.
std::string linesWithoutSeparator(int n) {
    std::string out;
    // Each line lacks " /// ", so the one-line PDIC reader leaves every one of them out.
    for (int i = 0; i < n; ++i) out += "loose" + std::to_string(i) + " - no separator\n";
    return out;
}

// A tag of more than the tag reader's 65,535 bytes: an attribute of n bytes.
std::string longTag(const std::string& start, char fill, size_t n, const std::string& end) {
    // With n of 70000 or 100000 the whole tag is well over the 65,535 bytes the reader takes.
    return start + std::string(n, fill) + end;
}

// A record longer than the line readers take (16 MiB).
std::string longRecord() {
    // 16 << 20 is 16,777,216; the record is 4,096 bytes over 16 MiB.
    return std::string((16u << 20) + 4096, 'x');
}

std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"characters without a JIS X 0208 code, autoUniGaiji off",
                 {{"a.txt",
                   "apple /// plain\ncafe /// caf\xc3\xa9 au lait\nnaive /// na\xc3\xafve, r\xc3\xa9sum\xc3\xa9\n"
                   "alpha /// \xce\xb1 at 90\xc2\xb0\n",
                   5, ""}},
                 false,
                 {"U+00E9 \"\xc3\xa9\" 3 times, first in @a.txt (Line=2)",
                  "U+00EF \"\xc3\xaf\" 1 time, first in @a.txt (Line=3)"},
                 // Characters that JIS X 0208 has keep their codes.
                 {"U+03B1", "U+00B0"},
                 {{"cafe", 1}},
                 {"caf" + kGeta + " au lait", "na" + kGeta + "ve", "\x83\xbf at 90\x81\x8b"},
                 {}});
    c.push_back({"characters without a JIS X 0208 code in markup, autoUniGaiji off",
                 {{"m.html", "<meta charset=\"utf-8\">\n<h1>ode</h1>\n<p>Pet\xc5\x91\x66i</p>\n", 0, ""}},
                 false,
                 {"U+0151 \"\xc5\x91\" 1 time, first in @m.html (Line=3)"},
                 {},
                 {},
                 {"Pet" + kGeta + "fi"},
                 {}});
    c.push_back(
        {"one-line PDIC lines without \" /// \"",
         {{"p.txt", "apple /// a fruit\npear - another fruit\nplum ///a stone fruit\n" + linesWithoutSeparator(11), 5,
           ""}},
         true,
         {"line without \" /// \" left out in @p.txt (Line=2) (parsePDIC1LINE)",
          "line without \" /// \" left out in @p.txt (Line=3) (parsePDIC1LINE)",
          "line without \" /// \" left out in @p.txt (Line=11) (parsePDIC1LINE)",
          "... and 3 more: line without \" /// \" left out in @p.txt (parsePDIC1LINE)"},
         {"(Line=12)"},
         {{"apple", 1}, {"pear", 0}, {"plum", 0}, {"loose", 0}},
         {"a fruit"},
         {"another fruit", "stone fruit"}});
    c.push_back({"delimited records with fewer fields than the spec names",
                 {{"d.csv",
                   "apple,\xe3\x82\x8a\xe3\x82\x93\xe3\x81\x94,a fruit\nbanana,yellow\ncherry,\xe3\x81\x95,red,extra\n",
                   9, kCsvSpec}},
                 true,
                 {"record with fewer than 3 fields left out in @d.csv (Line=2) (parseCSV)"},
                 {"(Line=1)", "(Line=3)"},
                 {{"apple", 1}, {"banana", 0}, {"yellow", 0}, {"cherry", 1}},
                 {"a fruit", "red"},
                 {"yellow"}});
    // The spec says Shift_JIS but the bytes are UTF-8; the entry is still built, so "apple" gives
    // one hit.
    c.push_back({"UTF-8 delimited text set to Shift_JIS",
                 {{"s.csv", "apple,\xe3\x83\xaa\xe3\x83\xb3\xe3\x82\xb4\nbanana,\xe3\x83\x90\xe3\x83\x8a\xe3\x83\x8a\n",
                   9, "enc=shift_jis;delim=,;fields=headword|meaning|"}},
                 true,
                 {"@s.csv is read as Shift_JIS but is UTF-8 (Line=1 is its first line beyond ASCII)"},
                 {},
                 {{"apple", 1}},
                 {},
                 {}});
    c.push_back(
        {"delimited text with bytes that are no UTF-8",
         {{"u.csv", "apple,a fruit\nbanana,yel\xfflow\ncherry,red\n", 9, "enc=utf-8;delim=,;fields=headword|meaning|"}},
         true,
         {"not valid UTF-8 in @u.csv (Line=2), 1 line in all"},
         {},
         {{"apple", 1}, {"banana", 1}},
         {},
         {}});
    c.push_back({"PDIC text with bytes that are no Shift_JIS",
                 {{"j.txt", "a /// \x82\xa0\ndash /// x \xe2\x80\x94 y\nb /// \x81\nc /// ok\n", 5, ""}},
                 true,
                 {"not valid Shift_JIS in @j.txt (Line=2), 2 lines in all; the line reads as UTF-8"},
                 {},
                 {{"dash", 1}, {"c", 1}},
                 {},
                 {}});
    c.push_back({"UTF-8 PDIC text with a byte that is no UTF-8",
                 {{"k.txt",
                   "apple /// \xe3\x82\x8a\xe3\x82\x93\xe3\x81\x94\nbanana /// \xe3\x83\x90\xe3\x83\x8a\xe3\x83\x8a\n"
                   "cherry /// \xe3\x81\x95\xff\n",
                   5, ""}},
                 true,
                 {"@k.txt is read as Shift_JIS but is UTF-8 except for 1 line (Line=3 is not valid UTF-8)"},
                 {},
                 {{"apple", 1}},
                 {},
                 {}});
    // Both lines are Shift_JIS in a source set to UTF-8, so the log counts 2 bad lines and reads
    // the text as Shift_JIS.
    c.push_back(
        {"Shift_JIS delimited text set to UTF-8",
         {{"t.csv", "\x82\xe8\x82\xf1\x82\xb2,apple\n\x82\xdc,x\n", 9, "enc=utf-8;delim=,;fields=headword|meaning|"}},
         true,
         {"not valid UTF-8 in @t.csv (Line=1), 2 lines in all; the text reads as Shift_JIS"},
         {},
         {},
         {},
         {}});
    // The byte-order mark decides the encoding, so the log must not report invalid bytes or a
    // charset mismatch, and the paragraph reaches the text in Shift_JIS.
    c.push_back({"markup in UTF-16 with a byte-order mark",
                 {{"w.html",
                   lftest::utf16Text("<html><body>\n<h1>apple</h1>\n<p>\xe3\x83\xaa\xe3\x83\xb3\xe3\x82\xb4 fruit</p>\n"
                                     "</body></html>\n"),
                   0, ""}},
                 true,
                 {},
                 {"not valid", "is read as"},
                 {{"apple", 1}},
                 {"\x83\x8a\x83\x93\x83\x53 fruit"},
                 {}});
    c.push_back({"markup in UTF-8 without a declaration",
                 {{"n.html", "<h1>apple</h1>\n<p>\xe3\x83\xaa\xe3\x83\xb3\xe3\x82\xb4</p>\n", 0, ""}},
                 true,
                 {"@n.html is read as Shift_JIS but is UTF-8 (Line=2 is its first line beyond ASCII)"},
                 {},
                 {},
                 {},
                 {}});
    c.push_back({"markup tags longer than the tag reader's buffer",
                 {{"t.html",
                   "<h1>apple</h1>\n<p>before " + longTag("<img src=\"data:image/png;base64,", 'Q', 70000, "\">") +
                       " middle\n" + longTag("<a href=\"", 'Y', 100000, "\">") + "link</a>\n" +
                       longTag("<span id=\"", 'Z', 70000, "\">") + "after</span></p>\n<h1>pear</h1><p>next</p>\n",
                   0, ""}},
                 true,
                 {"tag longer than 65535 bytes passed over in @t.html (Line=2) (CHTMLParser)",
                  "tag longer than 65535 bytes passed over in @t.html (Line=3) (CHTMLParser)",
                  "tag longer than 65535 bytes passed over in @t.html (Line=4) (CHTMLParser)"},
                 {},
                 {{"apple", 1}, {"pear", 1}, {"Q", 0}, {"Y", 0}, {"Z", 0}},
                 {"before", "middle", "link", "after", "next"},
                 {"QQQQQQQQ", "YYYYYYYY", "ZZZZZZZZ", "base64"}});
    c.push_back({"a one-line PDIC record longer than 16 MiB",
                 {{"l.txt", "a /// first\nw /// " + longRecord() + "\nc /// last\n", 5, ""}},
                 true,
                 {"line longer than 16 MiB left out in @l.txt (Line=2) (parsePDIC1LINE)"},
                 {},
                 {{"a", 1}, {"c", 1}, {"w", 0}, {"x", 0}},
                 {"first", "last"},
                 {"xxxxxxxx"}});
#if !defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers one record of 16 MiB (the one above) is enough.
    c.push_back({"a two-line PDIC entry with a line longer than 16 MiB",
                 {{"l2.txt", "a\nfirst\nw\n" + longRecord() + "\nc\nlast\n", 2, ""}},
                 true,
                 {"entry with a line longer than 16 MiB left out in @l2.txt (Line=4) (parsePDICText)"},
                 {},
                 {{"a", 1}, {"c", 1}, {"w", 0}, {"x", 0}},
                 {"first", "last"},
                 {"xxxxxxxx"}});
    c.push_back({"a delimited record longer than 16 MiB",
                 {{"l.csv", "a,first\nw,\"" + longRecord() + "\nmore\"\nc,last\n", 9,
                   "enc=utf-8;delim=,;fields=headword|meaning|"}},
                 true,
                 {"record longer than 16 MiB left out in @l.csv (Line=2) (parseCSV)"},
                 {"quoted field"},
                 {{"a", 1}, {"c", 1}, {"w", 0}, {"x", 0}, {"more", 0}},
                 {"first", "last"},
                 {"xxxxxxxx"}});
#endif
    return c;
}

// Each case gets its own directory, book and log, so the cases do not see each other's files.
TEST(SourceLog, WhatCannotBeKeptIsNamedAndLeftOut) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        lftest::TestDir dir;
        lftest::BookRecipe r;
        r.outDir = dir.path();
        r.indexDef = 0x01 | 0x02 | 0x10;
        for (const SourceFile& f : c.files) {
            ASSERT_TRUE(lftest::writeFile(dir.file(f.name), f.content));
            r.sources.push_back({dir.file(f.name), "", f.type, f.fields});
        }
        const bool autoUniGaiji = c.autoUniGaiji;
        // The flag is copied into a local so the lambda stored in the recipe holds its own value
        // rather than referring to the case.
        r.configure = [autoUniGaiji](CEPWing& w) { w.setBoolOption("autoUniGaiji", autoUniGaiji); };
        const lftest::BookRun run = lftest::buildBook(r);
        const std::string log = run.log();
        for (const std::string& t : c.logHas)
            EXPECT_TRUE(contains(log, expand(t, dir))) << expand(t, dir) << "\n" << log;
        for (const std::string& t : c.logLacks) EXPECT_FALSE(contains(log, expand(t, dir))) << t << "\n" << log;

        // The probe opens the built book in the case's directory, read through the EB Library.
        lftest::EbProbe probe(dir.path() + "/");
        ASSERT_TRUE(probe.ok()) << probe.error() << log;
        for (const auto& w : c.words)
            EXPECT_EQ(probe.search(0, EbSearchKind::Word, {w.first}).size(), w.second) << "word " << w.first;
        int block = 0, offset = 0;
        ASSERT_TRUE(probe.textStart(0, &block, &offset));
        // The text of the source (every case has one).
        const std::string text = probe.readWholeText(0, block, offset, 1 << 20);
        // On failure only the first 2,000 bytes of the text are printed, keeping the output short.
        for (const std::string& t : c.textHas) EXPECT_TRUE(contains(text, t)) << t << "\n" << text.substr(0, 2000);
        for (const std::string& t : c.textLacks) EXPECT_FALSE(contains(text, t)) << t;
    }
}

// The lines of a log that name a character shown as the geta mark.
std::set<std::string> replacedLines(const std::string& log) {
    // A set makes the comparison ignore both order and repeated lines.
    std::set<std::string> out;
    size_t at = 0;
    while ((at = log.find("Character without a JIS X 0208 code", at)) != std::string::npos) {
        // If a marker has no "\r\n" after it, end is npos: the substring runs to the log's end,
        // and the next find from npos stops the loop.
        const size_t end = log.find("\r\n", at);
        out.insert(log.substr(at, end - at));
        at = end;
    }
    return out;
}

// The code point of one UTF-8 character.
unsigned codePointOf(const std::string& u) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(u.data());
    // Two-byte form: é, C3 A9, gives (0x03 << 6) | 0x29 = 0xE9.
    if (u.size() == 2) return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    if (u.size() == 3) return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    // Only two- and three-byte forms are decoded; any other length gives the first byte, or 0 when
    // the string is empty.
    return u.empty() ? 0 : p[0];
}

// Debian's Japanese word list (EUC-JP), whole, as delimited and as PDIC
// one-line text in UTF-8, with autoUniGaiji off. What the log names is told
// from the list's own bytes: the characters without a JIS X 0208 code are
// exactly its three-byte (JIS X 0212) characters, each named once with its
// count and the line of the source where it first stands, and no line of
// the list is named as left out or as not valid.
TEST(SourceLog, RealWordListNamesEveryCharacterWithoutJisX0208) {
    LF_REQUIRE_REAL_FILE(lftest::kJapaneseWordList);
    // lineOf[i] is the list's line number of records[i]; the expected "Line=" values are built
    // from these indexes.
    std::vector<long> lineOf;  // the list's line of each record
    std::vector<lftest::WordRecord> records;
    lftest::readJapaneseWordList(&records, [&](long line, const lftest::WordRecord&) {
#if defined(__SANITIZE_ADDRESS__)
        // Under AddressSanitizer only every fourth line of the list is kept, so the source stays
        // small.
        if (line % 4 != 0) return false;
#endif
        lineOf.push_back(line);
        return true;
    });
    // Guards against a missing or truncated list passing with almost nothing to check.
    ASSERT_GT(records.size(), 1000u);
    // The list's JIS X 0212 characters, by the record they stand in.
    std::map<long, size_t> recordOfLine;
    // Maps a line of the list back to its record index, so lines whose records were not kept are
    // skipped below.
    for (size_t i = 0; i < lineOf.size(); ++i) recordOfLine[lineOf[i]] = i;
    struct Expected {
        long count = 0;
        size_t firstRecord = 0;
    };
    std::map<std::string, Expected> expected;  // by EUC-JP bytes
    std::ifstream in(lftest::kJapaneseWordList, std::ios::binary);
    std::string line;
    for (long lineNo = 1; std::getline(in, line); ++lineNo) {
        auto rec = recordOfLine.find(lineNo);
        if (rec == recordOfLine.end()) continue;
        for (size_t i = 0; i < line.size();) {
            const unsigned char b = static_cast<unsigned char>(line[i]);
            // In EUC-JP, 0x8F opens a three-byte JIS X 0212 character. The i + 2 < size check
            // requires the whole character to be on the line before it is counted.
            if (b == 0x8F && i + 2 < line.size()) {
                Expected& e = expected[line.substr(i, 3)];
                // Only the first occurrence sets firstRecord; later ones only raise the count.
                if (e.count++ == 0) e.firstRecord = rec->second;
                i += 3;
            } else {
                // Other high bytes begin two-byte characters, and ASCII bytes stand alone, which
                // keeps the scan on character boundaries.
                i += b >= 0x80 ? 2 : 1;
            }
        }
    }
    // One converter serves every expected character in both forms and is closed at the end.
    iconv_t cd = iconv_open("UTF-8", "EUC-JP");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string pdic;
    for (const lftest::WordRecord& r : records)
        pdic += r.headword + " /// " + (r.reading.empty() ? "" : "[" + r.reading + "] ") + "/" + r.meaning + "\n";
    const struct {
        const char* name;
        std::string content;
        int type;
        std::string fields;
    } forms[] = {{"words.csv", lftest::csvWordSource(records), 9, lftest::kCsvWordFields}, {"words.txt", pdic, 5, ""}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        lftest::TestDir dir;
        ASSERT_TRUE(lftest::writeFile(dir.file(f.name), f.content));
        std::set<std::string> want;
        for (const auto& e : expected) {
            std::string euc = e.first;
            // Zero-filled room for the UTF-8 form of one character; op - u below is the number of
            // bytes iconv wrote.
            char u[8] = {0};
            char* ip = &euc[0];
            size_t il = euc.size();
            char* op = u;
            size_t ol = sizeof u;
            // Every counted EUC-JP character must convert; otherwise want would hold a wrong line.
            ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
            const std::string utf8(u, static_cast<size_t>(op - u));
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", codePointOf(utf8));
            want.insert(std::string("Character without a JIS X 0208 code or gaiji shown as \xE3\x80\x93: ") + code +
                        " \"" + utf8 + "\" " + std::to_string(e.second.count) +
                        (e.second.count == 1 ? " time" : " times") + ", first in " + dir.file(f.name) +
                        " (Line=" + std::to_string(e.second.firstRecord + 1) + ")");
        }
        lftest::BookRecipe r;
        r.outDir = dir.path();
        // Only the one index bit is set here, unlike the fault cases above.
        r.indexDef = 0x01;
        r.sources.push_back({dir.file(f.name), "", f.type, f.fields});
        // With autoUniGaiji off these characters are shown as the geta mark instead of becoming
        // gaiji, so each one is logged.
        r.configure = [](CEPWing& w) { w.setBoolOption("autoUniGaiji", false); };
        const lftest::BookRun run = lftest::buildBook(r);
        const std::string log = run.log();
        ASSERT_TRUE(run.result.succeeded()) << log;
        // Equality of the sets means every JIS X 0212 character of the list is named exactly once,
        // with its count and first line, and nothing else is named.
        EXPECT_EQ(replacedLines(log), want) << log;
        // A well-formed list must not set off any of the fault messages the other test expects.
        for (const char* fault : {"left out", "not valid", "is read as", "without a headword"})
            EXPECT_FALSE(contains(log, fault)) << fault << "\n" << log;
        // Prints the sizes, so a run shows how much of the list was checked.
        std::printf("%s: %zu records, %zu characters without a JIS X 0208 code named\n", f.name, records.size(),
                    want.size());
    }
    iconv_close(cd);
}

}  // namespace
