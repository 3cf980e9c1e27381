// Headwords whose keys need care, from small sources of the dictionary source
// types, read back through the EB Library: a headword longer than an index
// key is named in the log and found by its start, a headword of marks alone
// ("-", "'") is found as typed, a kana headword with middle dots is found
// typed with or without them, and an entry is one hit for a key however many
// times its source names it. Every search gives each entry at most once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/BookBuilder.h"
#include "tests/common/EbProbe.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::EbHit;
using lftest::EbSearchKind;

const int kIndexes = 0x5F;  // prefix and suffix by written form and by kana, keyword, menu
const char kCsvFields[] = "enc=utf-8;delim=,;fields=headword|kana|meaning|";

std::string sjis(const std::string& utf8) {
    return lftest::sjisText(utf8);
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// 70 letters, and the first 64 of them: longer than a key, and as much of
// it as a key holds.
const std::string kLongWord = repeat("Lebensversicherungsgesellschaft", 3).substr(0, 70);
const std::string kLongStart = kLongWord.substr(0, 64);
// 65 kanji (130 bytes), and the first 64.
const std::string kLongKanji = repeat("漢", 65);
const std::string kLongKanjiStart = repeat("漢", 64);

struct Query {
    EbSearchKind kind;
    std::string word;                   // UTF-8
    std::vector<std::string> headings;  // UTF-8: the hits' headings, each once, in any order
};

struct Case {
    const char* what;
    int type;            // source type
    const char* name;    // file name
    std::string text;    // UTF-8 (markup is written as Shift_JIS)
    std::string fields;  // delimited text only
    std::vector<Query> queries;
    std::vector<std::string> logHas;  // texts the build log holds ("%s": the source's path)
};

std::vector<Case> cases() {
    return {
        {"a headword longer than a key is named and found by its start",
         9,
         "long.csv",
         "short,,\"a short one\nover two lines\"\n" + kLongWord + ",,a long one\n" + kLongKanji +
             ",,a long kanji one\n",
         kCsvFields,
         {{EbSearchKind::Word, kLongStart, {kLongWord}},
          // A heading is shown to its 128th byte, then an ellipsis.
          {EbSearchKind::Word, kLongKanjiStart, {kLongKanjiStart + "…"}},
          {EbSearchKind::ExactWord, "short", {"short"}}},
         {"2 headwords are longer than a search key (64 full-width characters, 128 bytes)", "%s line 3: \"Lebens",
          "%s line 4: \"漢漢"}},
        {"a long headword of PDIC one-line text",
         5,
         "long.txt",
         "short /// a short one\n" + kLongWord + " /// a long one\n",
         "",
         {{EbSearchKind::Word, kLongStart, {kLongWord}}},
         {"1 headword is longer than a search key", "%s line 2: \"Lebens"}},
        {"a long headword of PDIC two-line text",
         2,
         "long2.txt",
         "short\na short one\n" + kLongWord + "\na long one\n",
         "",
         {{EbSearchKind::Word, kLongStart, {kLongWord}}},
         {"1 headword is longer than a search key", "%s line 3: \"Lebens"}},
        {"a long headword of markup",
         0,
         "long.html",
         "<DL>\n<DT>short</DT><DD>a short one</DD>\n<DT>" + kLongWord + "</DT><DD>a long one</DD>\n</DL>\n",
         "",
         {{EbSearchKind::Word, kLongStart, {kLongWord}}},
         {"1 headword is longer than a search key", "%s line 3: \"Lebens"}},
        {"a long heading of an HTML page, on its own line and with a character beyond Shift_JIS",
         7,
         "long-page.html",
         "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>t</title></head>\n<body><p>intro</p>\n"
         "<h1 id=\"a\">Page \u2014 " + kLongWord + "</h1>\n<p>text</p>\n</body></html>\n",
         "",
         {},
         {"1 headword is longer than a search key", "%s line 4: \"Page \u2014 Lebens"}},
        {"headwords of marks alone",
         9,
         "marks.csv",
         "-,,minus\n--,,two minus signs\n',,apostrophe\na-b,,a word with a mark\n",
         kCsvFields,
         // Readers drop the marks of a typed word: all words of marks alone
         // find the same entries.
         {{EbSearchKind::ExactWord, "-", {"-", "--", "'"}},
          {EbSearchKind::ExactWord, "--", {"-", "--", "'"}},
          {EbSearchKind::ExactWord, "'", {"-", "--", "'"}},
          {EbSearchKind::ExactWord, "a-b", {"a-b"}},
          {EbSearchKind::ExactWord, "ab", {"a-b"}}},
         {}},
        {"headwords of marks alone in markup",
         0,
         "marks.html",
         "<DL><DT>-</DT><DD>minus</DD>\n<DT>'</DT><DD>apostrophe</DD>\n<DT>apple</DT><DD>a fruit</DD></DL>\n",
         "",
         {{EbSearchKind::ExactWord, "-", {"-", "'"}}, {EbSearchKind::ExactWord, "apple", {"apple"}}},
         {}},
        {"kana headwords with middle dots",
         9,
         "dots.csv",
         "テンション・ピープル,,people\nメキシコ・シティ,,a city\nア・ラ・モード,,in fashion\n"
         "アラモード,,a twin without dots\nサン・マリノ,,a state\n一・二,いち・に,one two\n",
         kCsvFields,
         {{EbSearchKind::ExactWord, "テンション・ピープル", {"テンション・ピープル"}},
          {EbSearchKind::ExactWord, "テンションピープル", {"テンション・ピープル"}},
          {EbSearchKind::ExactWord, "てんしょんぴーぷる", {"テンション・ピープル"}},
          {EbSearchKind::Word, "テンション", {"テンション・ピープル"}},
          {EbSearchKind::Word, "テンション・ピ", {"テンション・ピープル"}},
          {EbSearchKind::EndWord, "ピープル", {"テンション・ピープル"}},
          {EbSearchKind::ExactWord, "メキシコシティ", {"メキシコ・シティ"}},
          {EbSearchKind::ExactWord, "メキシコ・シティ", {"メキシコ・シティ"}},
          {EbSearchKind::ExactWord, "ア・ラ・モード", {"ア・ラ・モード", "アラモード"}},
          {EbSearchKind::ExactWord, "アラモード", {"ア・ラ・モード", "アラモード"}},
          {EbSearchKind::Word, "アラ", {"ア・ラ・モード", "アラモード"}},
          {EbSearchKind::ExactWord, "サンマリノ", {"サン・マリノ"}},
          {EbSearchKind::ExactWord, "いちに", {"一・二【いち・に】"}},
          {EbSearchKind::ExactWord, "イチ・ニ", {"一・二【いち・に】"}}},
         {}},
        {"an entry named twice under one key",
         0,
         "twice.html",
         "<DL><DT id=\"a\">apple</DT><KEY type=\"headword\">apple</KEY><DD>a fruit</DD>\n"
         "<DT id=\"b\">ミルク・ティー</DT><KEY type=\"headword\">ミルク・ティー</KEY><DD>a drink</DD></DL>\n",
         "",
         {{EbSearchKind::ExactWord, "apple", {"apple"}},
          {EbSearchKind::Word, "app", {"apple"}},
          {EbSearchKind::EndWord, "ple", {"apple"}},
          {EbSearchKind::ExactWord, "ミルク・ティー", {"ミルク・ティー"}},
          {EbSearchKind::ExactWord, "みるくてぃー", {"ミルク・ティー"}},
          {EbSearchKind::Word, "ミルク", {"ミルク・ティー"}}},
         {}},
    };
}

const char* kindName(EbSearchKind kind) {
    switch (kind) {
        case EbSearchKind::Word:
            return "word";
        case EbSearchKind::ExactWord:
            return "exact";
        case EbSearchKind::EndWord:
            return "end-word";
        default:
            return "other";
    }
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

}  // namespace

TEST(HeadwordKeys, SourcesAreSearchedAsTyped) {
    for (const Case& c : cases()) {
        for (int ebType : {1, 0}) {
            SCOPED_TRACE(std::string(c.what) + (ebType ? " (EPWING)" : " (EB)"));
            lftest::TestDir dir;
            const std::string path = dir.file(c.name);
            ASSERT_TRUE(lftest::writeFile(path, c.type == 0 ? sjis(c.text) : c.text));
            lftest::BookRecipe recipe;
            recipe.outDir = dir.path();
            recipe.ebType = ebType;
            recipe.indexDef = kIndexes;
            recipe.sources.push_back({path, "", c.type, c.fields});
            const lftest::BookRun run = lftest::buildBook(recipe);
            ASSERT_EQ(run.newBookResult, 0) << run.log();
            ASSERT_TRUE(run.result.written) << run.log();
            for (const std::string& has : c.logHas)
                EXPECT_NE(run.log().find(replaceAll(has, "%s", path)), std::string::npos) << has << "\n" << run.log();
            if (c.logHas.empty()) {
                EXPECT_EQ(run.log().find("longer than a search key"), std::string::npos);
            }

            lftest::EbProbe eb(dir.path());
            ASSERT_TRUE(eb.ok()) << eb.error();
            for (const Query& q : c.queries) {
                SCOPED_TRACE(std::string(kindName(q.kind)) + " " + q.word);
                const std::vector<EbHit> hits = eb.searchText(0, q.kind, {sjis(q.word)});
                std::multiset<std::string> got;
                std::set<std::pair<int, int>> places;
                for (const EbHit& h : hits) {
                    got.insert(h.heading.substr(0, h.heading.find('\n')));
                    EXPECT_TRUE(places.insert({h.textBlock, h.textOffset}).second)
                        << "two hits for the entry at " << h.textBlock << ":" << h.textOffset;
                }
                std::multiset<std::string> want;
                for (const std::string& h : q.headings) want.insert(sjis(h));
                EXPECT_EQ(got, want) << eb.error();
            }
        }
    }
}
