// Small sources built into books and read back through the EB Library only:
// the hit list of a delimited source with a reading column tells apart the
// entries of one headword (each hit headed by its text's first line), text
// sources in UTF-16 read in either byte order, and a cross index asked for
// is made, or the log says why it is empty or missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "builder/CEPWing.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/EbProbe.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::EbHit;
using lftest::EbSearchKind;

std::string sjis(const std::string& utf8) {
    // Searches, headings and text checks compare in Shift_JIS, so each UTF-8 test text is
    // converted first.
    return lftest::sjisText(utf8);
}

// UTF-16 big-endian after its mark, converted by iconv.
std::string be(const std::string& utf8) {
    // true selects big-endian; the result starts with the byte-order mark.
    return lftest::utf16TextByIconv(utf8, true);
}

struct SourceFile {
    std::string name;
    std::string content;
    int type;
    std::string fields;
};

// A search and the headings of its hits (UTF-8, in any order), each of which
// must head a hit whose text holds textHas.
struct Query {
    // Which EB search to run, such as exact, prefix, suffix, cross or keyword.
    EbSearchKind kind;
    std::string word;  // UTF-8
    // Empty means the search must give no hit at all.
    std::vector<std::string> headings;
    // Empty skips the text check; otherwise at least one hit's text must contain it.
    std::string textHas = "";
};

struct Case {
    const char* name;
    std::vector<SourceFile> files;
    // 1 for the EPWING cases, 0 for those the case names call the EB family.
    int ebType;
    int indexDef;
    // May be nullptr; it is handed to the recipe as it stands.
    std::function<void(CEPWing&)> configure;
    std::vector<Query> queries;
    std::vector<std::string> logHas;
    std::vector<std::string> logLacks;
    std::vector<std::string> textHas;  // the book's whole text (UTF-8)
};

// The four bits the other tests also use for prefix and suffix search, each by written form and by
// kana.
const int kWordAndKana = 0x01 | 0x02 | 0x04 | 0x08;  // prefix and suffix, by written form and by kana
const int kKeyword = 0x10, kCross = 0x80;
const char* const kWithKana = "enc=utf-8;delim=,;fields=headword|kana|meaning|";
const char* const kNoKana = "enc=utf-8;delim=,;fields=headword|meaning|";
// The log's full explanation when no headword gives a cross key; cases expect it after a "(0)"
// count.
const char* const kNoCrossWord =
    "Crossword Index is empty: no headword gives a cross key (a word of letters or digits, or a run of kanji or "
    "katakana, that is no stop word), and no source names cross keys (markup KEY type=\"cross\") other than stop "
    "words";

// Entries of one headword with several readings, and of one reading with
// several headwords.
const char* const kSharedHeadwords =
    "私,わたし,I\n私,わたくし,I (formal)\n私,あたし,I (familiar)\n橋,はし,bridge\n箸,はし,chopsticks\n"
    "カメラ,かめら,camera\napple,,a fruit\n";

// CRLF line ends; the backslash in the "walk" line shows in the book as a line break ("on foot \na
// path").
const std::string kPdicLines =
    "apple /// a red fruit\r\n漢字 /// かんじ; Chinese characters\r\nwalk /// on foot \\ a path\r\n";
// Two-line PDIC pairs: a headword line, then its meaning line.
const std::string kPdicPairs = "apple\r\na red fruit\r\n漢字\r\nかんじ; Chinese characters\r\n";
// Log phrases that no case here may contain: invalid bytes, a charset mismatch, or lines left out.
const std::vector<std::string> kNoFault = {"not valid", "is read as", "left out", "nothing to search"};

std::vector<Case> cases() {
    std::vector<Case> c;
    // An entry with a reading is headed "headword【reading】"; "apple" has an empty kana field and
    // is headed by itself.
    const std::vector<Query> shared = {
        {EbSearchKind::ExactWord, "私", {"私【わたし】", "私【わたくし】", "私【あたし】"}, "I (formal)"},
        {EbSearchKind::ExactWord, "はし", {"橋【はし】", "箸【はし】"}, "chopsticks"},
        {EbSearchKind::Word, "わたく", {"私【わたくし】"}, "I (formal)"},
        {EbSearchKind::EndWord, "くし", {"私【わたくし】"}},
        {EbSearchKind::ExactWord, "カメラ", {"カメラ【かめら】"}, "camera"},
        {EbSearchKind::ExactWord, "apple", {"apple"}, "a fruit"},
    };
    c.push_back({"delimited with a kana column, entries sharing a headword",
                 {{"d.csv", kSharedHeadwords, 9, kWithKana}},
                 1,
                 kWordAndKana,
                 nullptr,
                 shared,
                 {},
                 {},
                 {}});
    // ebType 0 builds the same source into an EB-family book and must give the same hits.
    c.push_back({"the same in the EB family",
                 {{"d.csv", kSharedHeadwords, 9, kWithKana}},
                 0,
                 kWordAndKana,
                 nullptr,
                 shared,
                 {},
                 {},
                 {}});
    // The second headword column, にっぽん, is a search key too, but the heading takes the kana
    // column, so all three searches give one hit headed 日本【にほん】.
    c.push_back(
        {"delimited with two headword columns and a kana column",
         {{"h.csv", "日本,にっぽん,にほん,Japan\n", 9, "enc=utf-8;delim=,;fields=headword|headword|kana|meaning|"}},
         1,
         kWordAndKana,
         nullptr,
         {{EbSearchKind::ExactWord, "日本", {"日本【にほん】"}, "Japan"},
          {EbSearchKind::ExactWord, "にっぽん", {"日本【にほん】"}, "Japan"},
          {EbSearchKind::ExactWord, "にほん", {"日本【にほん】"}, "Japan"}},
         {},
         {},
         {}});
    const std::vector<Query> pdic = {
        {EbSearchKind::ExactWord, "apple", {"apple"}, "a red fruit"},
        {EbSearchKind::ExactWord, "漢字", {"漢字"}, "Chinese characters"},
    };
    // Adds the "walk" query, whose meaning must show the backslash as a line break.
    c.push_back({"PDIC one-line text in UTF-16 big-endian",
                 {{"p.txt", be(kPdicLines), 5, ""}},
                 1,
                 kWordAndKana,
                 nullptr,
                 {pdic[0], pdic[1], {EbSearchKind::ExactWord, "walk", {"walk"}, "on foot \na path"}},
                 {},
                 kNoFault,
                 {}});
    c.push_back({"PDIC two-line text in UTF-16 big-endian",
                 {{"p2.txt", be(kPdicPairs), 2, ""}},
                 1,
                 kWordAndKana,
                 nullptr,
                 pdic,
                 {},
                 kNoFault,
                 {}});
    c.push_back({"PDIC one-line text in UTF-16 big-endian, EB family",
                 {{"p.txt", be(kPdicLines), 5, ""}},
                 0,
                 kWordAndKana,
                 nullptr,
                 pdic,
                 {},
                 kNoFault,
                 {}});
    // The reading in ｛｝ is indexed as あい, but the heading is the headword 愛 alone.
    c.push_back(
        {"EIJIRO text in UTF-16 big-endian",
         {{"e.txt", be("■apple : りんご\r\n■愛｛あい｝ : love\r\n"), 3, ""}},
         1,
         kWordAndKana,
         nullptr,
         {{EbSearchKind::ExactWord, "apple", {"apple"}, "りんご"}, {EbSearchKind::ExactWord, "あい", {"愛"}, "love"}},
         {},
         kNoFault,
         {}});
    // The UTF-16 byte-order mark takes precedence over the spec's UTF-8, and the log must not
    // report a mismatch.
    c.push_back({"delimited text set to UTF-8 that starts with the UTF-16 big-endian mark",
                 {{"b.csv", be("apple,a red fruit\n漢字,Chinese characters\n"), 9, kNoKana}},
                 1,
                 kWordAndKana,
                 nullptr,
                 {{EbSearchKind::ExactWord, "apple", {"apple"}, "a red fruit"},
                  {EbSearchKind::ExactWord, "漢字", {"漢字"}, "Chinese characters"}},
                 {},
                 kNoFault,
                 {}});
    // The plain text (type 4) has no entries to search, so its CRLF lines are checked in the
    // book's whole text as "\n" lines; the PDIC file gives the searchable entry.
    c.push_back({"plain text in UTF-16 big-endian",
                 {{"t.txt", be("漢字 and kana\r\nsecond line\r\n"), 4, ""}, {"p.txt", kPdicLines, 5, ""}},
                 1,
                 kWordAndKana,
                 nullptr,
                 {pdic[0]},
                 {},
                 kNoFault,
                 {"漢字 and kana\nsecond line\n"}});
    // "(3)" is the count the log shows for the cross index; "sky" is found through the two-word
    // headword and 漢字 as a whole headword.
    c.push_back({"cross index of kanji and Latin headwords",
                 {{"x.csv", "漢字,かんじ,characters\nblue sky,あおぞら,the sky\n", 9, kWithKana}},
                 1,
                 0x01 | kCross,
                 nullptr,
                 {{EbSearchKind::Cross, "sky", {"blue sky【あおぞら】"}, "the sky"},
                  {EbSearchKind::Cross, "漢字", {"漢字【かんじ】"}, "characters"}},
                 {"Crossword Index...(3)"},
                 {"Crossword Index is empty"},
                 {}});
    // Hiragana headwords give no cross key, so the cross search has no hit while the exact word
    // search still finds the entry.
    c.push_back({"cross index of headwords in hiragana only",
                 {{"y.csv", "りんご,apple\nあおぞら,the sky\n", 9, kNoKana}},
                 1,
                 0x01 | kCross,
                 nullptr,
                 {{EbSearchKind::Cross, "りんご", {}}, {EbSearchKind::ExactWord, "りんご", {"りんご"}, "apple"}},
                 {std::string("Crossword Index...(0)\r\n") + kNoCrossWord + "\r\n"},
                 {},
                 {}});
    // With titleWord off no headword is cut into cross keys, so "sky" finds nothing and the log
    // gives that reason.
    c.push_back({"cross index with titleWord off",
                 {{"z.csv", "漢字,characters\nblue sky,the sky\n", 9, kNoKana}},
                 1,
                 0x01 | kCross,
                 [](CEPWing& w) { w.setBoolOption("titleWord", false); },
                 {{EbSearchKind::Cross, "sky", {}}},
                 {"Crossword Index...(0)\r\nCrossword Index is empty: titleWord is off, so headwords are not cut into "
                  "cross keys, and no source names cross keys (markup KEY type=\"cross\") other than stop words\r\n"},
                 {},
                 {}});
    // The one possible key is made a stop word, leaving the index empty for the same reason as
    // hiragana-only headwords.
    c.push_back({"cross index whose only key is a stop word",
                 {{"s.csv", "sky,the sky\n", 9, kNoKana}},
                 1,
                 0x01 | kCross,
                 [](CEPWing& w) { w.setStringOption("stopWord", "sky"); },
                 {},
                 {std::string("Crossword Index...(0)\r\n") + kNoCrossWord + "\r\n"},
                 {},
                 {}});
    // An EB book gets no cross index; its keys go to the keyword index, where "sky" is found, and
    // no cross index count line is logged.
    c.push_back({"cross index asked for in the EB family, keyword index on",
                 {{"k.csv", "blue sky,あおぞら,the sky\n", 9, kWithKana}},
                 0,
                 0x01 | kKeyword | kCross,
                 nullptr,
                 {{EbSearchKind::Keyword, "sky", {"blue sky【あおぞら】"}, "the sky"}},
                 {"Crossword Index: none in an EB book (EPWING only); its keys are in the keyword index\r\n"},
                 {"Crossword Index..."},
                 {}});
    // With the keyword index also off, the log says the cross keys have nowhere to go, and there
    // are no queries.
    c.push_back({"cross index asked for in the EB family, keyword index off",
                 {{"k.csv", "blue sky,あおぞら,the sky\n", 9, kWithKana}},
                 0,
                 0x01 | kCross,
                 nullptr,
                 {},
                 {"Crossword Index: none in an EB book (EPWING only); its keys go to the keyword index, which is "
                  "off\r\n"},
                 {},
                 {}});
    return c;
}

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// One case: built, its log checked, its book read back (a case that fails
// early leaves the others to run).
void checkCase(const Case& c) {
    lftest::TestDir dir;
    lftest::BookRecipe r;
    r.outDir = dir.path();
    r.ebType = c.ebType;
    r.indexDef = c.indexDef;
    for (const SourceFile& f : c.files) {
        // Each source must have bytes; an empty one would test nothing.
        ASSERT_FALSE(f.content.empty());
        ASSERT_TRUE(lftest::writeFile(dir.file(f.name), f.content));
        r.sources.push_back({dir.file(f.name), "", f.type, f.fields});
    }
    r.configure = c.configure;
    const lftest::BookRun run = lftest::buildBook(r);
    const std::string log = run.log();
    // Every case here must build; only the fault cases elsewhere may give warnings.
    ASSERT_TRUE(run.result.succeeded()) << log;
    for (const std::string& t : c.logHas) EXPECT_TRUE(contains(log, t)) << t << "\n" << log;
    for (const std::string& t : c.logLacks) EXPECT_FALSE(contains(log, t)) << t << "\n" << log;

    lftest::EbProbe probe(dir.path() + "/");
    ASSERT_TRUE(probe.ok()) << probe.error() << log;
    for (const Query& q : c.queries) {
        SCOPED_TRACE(q.word);
        std::vector<std::string> got;
        // Starts true when there is no text to look for, so the check below passes at once.
        bool textFound = q.textHas.empty();
        for (const EbHit& h : probe.searchText(0, q.kind, {sjis(q.word)})) {
            got.push_back(h.heading);
            // The heading is what the entry's text shows first.
            EXPECT_EQ(h.heading, h.text.substr(0, h.text.find('\n')));
            // One hit holding the text is enough; the others need not.
            textFound = textFound || contains(h.text, sjis(q.textHas));
        }
        std::vector<std::string> want;
        for (const std::string& w : q.headings) want.push_back(sjis(w));
        // Both lists are sorted, so the order of hits does not matter, but a duplicate hit still
        // fails the comparison.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        EXPECT_TRUE(textFound) << q.textHas;
    }
    // Only cases that name whole-text checks read the text.
    if (c.textHas.empty()) return;
    int block = 0, offset = 0;
    ASSERT_TRUE(probe.textStart(0, &block, &offset));
    // At most 1 MiB from the text start of the first subbook; the cases' sources are far smaller.
    const std::string text = probe.readWholeText(0, block, offset, 1 << 20);
    for (const std::string& t : c.textHas) EXPECT_TRUE(contains(text, sjis(t))) << t;
}

TEST(SourceReadBack, SmallSourcesThroughTheEbLibrary) {
    // Each case runs inside its own trace, so a failure names the case.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        checkCase(c);
    }
}

}  // namespace
