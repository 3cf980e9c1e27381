// Kana queries as the EB Library sends them (a word written only in kana
// goes to the kana indexes alone), on books our builder makes: a word found
// with and without its marks (・ ’ − ‐), end-word queries that begin with a
// long vowel mark, and the leading and trailing kana of headwords written
// with kanji; small sources in both families, and the whole Japanese-English
// list of the Debian archive against FreePWING's book of it (a peer used as
// a black box), with our reader and the EB Library finding the same entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bookreader/core/CEBReader.h"
#include "foundation/codes/jclib.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/EbProbe.h"
#include "tests/common/JapaneseWordList.h"
#include "tests/common/RealFiles.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::EbSearchKind;
typedef std::set<std::pair<int, int>> Positions;

const int kIndexes = 0x5F;  // prefix and suffix by written form and by kana, keyword, menu

std::string sjis(const std::string& utf8) {
    return lftest::sjisText(utf8);
}

// Hits taken from either side at most; a search that reaches it is too broad
// to compare.
const int kMaxHits = 100000;

Positions ebFinds(lftest::EbProbe& eb, EbSearchKind kind, const std::string& word, bool* full = nullptr) {
    Positions out;
    const std::vector<lftest::EbHit> hits = eb.search(0, kind, {word}, kMaxHits);
    if (full) *full = hits.size() >= static_cast<size_t>(kMaxHits);
    for (const lftest::EbHit& h : hits) out.insert({h.textBlock, h.textOffset});
    return out;
}

Positions readerFinds(CEBReader& r, EbSearchKind kind, const std::string& word) {
    r.resetHits();
    if (kind == EbSearchKind::EndWord)
        r.endwordSearch(word.c_str(), 0, HIT_ADD);
    else
        r.wordSearch(word.c_str(), kind == EbSearchKind::ExactWord ? 1 : 0, 0, HIT_ADD);
    Positions out;
    for (int i = 0; i < r.hitCount(); ++i) {
        const HIT_ITEM* h = r.hits().at(i);
        out.insert({static_cast<int>(h->textBlock), h->textOffset});
    }
    return out;
}

const char* kindName(EbSearchKind k) {
    return k == EbSearchKind::ExactWord ? "exact" : k == EbSearchKind::Word ? "prefix" : "end-word";
}

std::u32string wide(const std::string& utf8) {
    return lftest::wideText(utf8);
}

std::string utf8(const std::u32string& w) {
    return lftest::utf8Text(w);
}

// The marks readers drop from a kana query.
bool isMark(char32_t c) {
    return c == 0x30FB || c == 0x2019 || c == 0x2212 || c == 0x2010;
}

// Builds a book of the records (a delimited source "headword,reading,
// meaning") into outDir, the source file in dir.
void buildWordBook(lftest::TestDir& dir, const std::string& outDir, const std::vector<lftest::WordRecord>& records,
                   int ebType) {
    ASSERT_TRUE(lftest::writeFile(dir.file("words.csv"), lftest::csvWordSource(records)));
    lftest::BookRecipe recipe;
    recipe.outDir = outDir;
    recipe.ebType = ebType;
    recipe.indexDef = kIndexes;
    recipe.sources.push_back({dir.file("words.csv"), "", 9, lftest::kCsvWordFields});
    const lftest::BookRun run = lftest::buildBook(recipe);
    ASSERT_EQ(run.newBookResult, 0) << run.log();
}

}  // namespace

// The pairs and words of the kana search faults, in both families: each
// query finds the entries a reader expects (named by their meanings)
// through the EB Library, and our reader finds the same entries.
TEST(KanaQueries, SmallSourcesInBothFamilies) {
    const std::vector<lftest::WordRecord> records = {
        {"インフォーマル・ドレス", "", "dotted"},
        {"インフォーマルドレス", "", "undotted"},
        {"ア・ラ・モード", "", "a la mode"},
        {"アラモード", "", "a la mode undotted"},
        {"アラカルト", "", "a la carte"},
        {"ロックン’ロール", "", "apostrophe"},
        {"ロックンロール", "", "no apostrophe"},
        {"コーン", "", "corn"},
        {"アイスバーン", "", "ice"},
        {"キーボード", "", "keyboard"},
        {"お茶", "", "tea"},
        {"まんが喫茶", "", "manga cafe"},
        {"日焼けサロン", "", "tanning salon"},
        {"お金", "おかね", "money"},
        {"がっこう", "", "school"},
        {"メトロポリス・ヘイスティングス法", "めとろぽりすへいすてぃんぐすほう", "law"},
    };
    struct Query {
        EbSearchKind kind;
        std::string word;
        std::set<std::string> meanings;
    } queries[] = {
        {EbSearchKind::ExactWord, "インフォーマル・ドレス", {"dotted", "undotted"}},
        {EbSearchKind::ExactWord, "インフォーマルドレス", {"dotted", "undotted"}},
        {EbSearchKind::ExactWord, "いんふぉーまる・どれす", {"dotted", "undotted"}},
        {EbSearchKind::Word, "インフォーマル・ド", {"dotted", "undotted"}},
        {EbSearchKind::Word, "インフォーマル・", {"dotted", "undotted"}},
        {EbSearchKind::EndWord, "・ドレス", {"dotted", "undotted"}},
        {EbSearchKind::EndWord, "ドレス", {"dotted", "undotted"}},
        {EbSearchKind::Word, "ア・ラ", {"a la mode", "a la mode undotted", "a la carte"}},
        {EbSearchKind::Word, "アラ", {"a la mode", "a la mode undotted", "a la carte"}},
        {EbSearchKind::ExactWord, "ア・ラ・モード", {"a la mode", "a la mode undotted"}},
        {EbSearchKind::ExactWord, "ロックン’ロール", {"apostrophe", "no apostrophe"}},
        {EbSearchKind::ExactWord, "ロックンロール", {"apostrophe", "no apostrophe"}},
        {EbSearchKind::EndWord, "ーン", {"corn", "ice"}},
        {EbSearchKind::EndWord, "ーボード", {"keyboard"}},
        {EbSearchKind::EndWord, "ボード", {"keyboard"}},
        {EbSearchKind::ExactWord, "コーン", {"corn"}},
        {EbSearchKind::EndWord, "ン", {"corn", "ice", "tanning salon"}},
        {EbSearchKind::Word, "お", {"tea", "money"}},  // お金 once, through its reading
        {EbSearchKind::ExactWord, "お", {}},
        {EbSearchKind::Word, "おち", {}},
        {EbSearchKind::Word, "まんが", {"manga cafe"}},
        {EbSearchKind::Word, "まんか", {}},
        {EbSearchKind::EndWord, "サロン", {"tanning salon"}},
        {EbSearchKind::EndWord, "けサロン", {"tanning salon"}},
        {EbSearchKind::ExactWord, "がっこう", {"school"}},
        {EbSearchKind::ExactWord, "かっこう", {}},
        // Its reading, written without the dot, does not give the dotted
        // beginning of the headword.
        {EbSearchKind::Word, "メトロポリス・ヘイ", {"law"}},
        {EbSearchKind::Word, "メトロポリスヘイ", {"law"}},
    };
    for (int ebType : {1, 0}) {
        SCOPED_TRACE(ebType ? "EPWING" : "EB");
        lftest::TestDir dir;
        buildWordBook(dir, dir.path(), records, ebType);
        if (HasFatalFailure()) return;
        lftest::EbProbe eb(dir.path());
        ASSERT_TRUE(eb.ok()) << eb.error();
        CEBReader reader;
        ASSERT_EQ(reader.open(dir.file(ebType ? "TEST/DATA/HONMON" : "TEST/START").c_str(), ebType, 0), 1);
        // Text position -> meaning, from the exact search of each headword.
        std::map<std::pair<int, int>, std::string> meaningAt;
        for (const lftest::WordRecord& r : records)
            for (const lftest::EbHit& h : eb.searchText(0, EbSearchKind::ExactWord, {sjis(r.headword)}))
                if (h.text.find(sjis(r.meaning)) != std::string::npos)
                    meaningAt[{h.textBlock, h.textOffset}] = r.meaning;
        ASSERT_EQ(meaningAt.size(), records.size());
        for (const Query& q : queries) {
            SCOPED_TRACE(std::string(kindName(q.kind)) + " " + q.word);
            const Positions got = ebFinds(eb, q.kind, sjis(q.word));
            EXPECT_EQ(eb.search(0, q.kind, {sjis(q.word)}).size(), got.size()) << "an entry found twice";
            std::set<std::string> meanings;
            for (const auto& p : got) meanings.insert(meaningAt.count(p) ? meaningAt[p] : "?");
            EXPECT_EQ(meanings, q.meanings);
            EXPECT_EQ(readerFinds(reader, q.kind, sjis(q.word)), got) << "our reader";
        }
    }
}

namespace {

// text as EUC-JP when every character has a JIS X 0208 code (FreePWING
// takes no other); false otherwise.
bool eucOf(const std::string& utf8text, std::string* euc) {
    euc->clear();
    if (utf8text.empty()) return true;
    for (char32_t c : wide(utf8text)) {
        unsigned char b[2];
        if (c >= 0x80 && unicodeCharToSjis(c, b) != 2) return false;
        if (c >= 0xFF61 && c <= 0xFF9F) return false;  // half-width katakana
    }
    *euc = lftest::sjisToEuc(sjis(utf8text));
    return true;
}

// The entry number a text starts with ("#123 ..." after the headword line),
// -1 when none.
long entryNumber(const std::string& text) {
    // "#", digits and a blank: a headword may hold a "#" of its own.
    for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > at + 1 && end < text.size() && text[end] == ' ')
            return std::strtol(text.c_str() + at + 1, nullptr, 10);
    }
    return -1;
}

// Entry numbers of the hits of a search, reading each new text position once.
class EntryMap {
public:
    EntryMap(lftest::EbProbe& eb) : m_eb(eb) {}
    std::set<long> entries(const Positions& positions) {
        std::set<long> out;
        for (const auto& p : positions) {
            auto found = m_numbers.find(p);
            if (found == m_numbers.end())
                found = m_numbers.emplace(p, entryNumber(m_eb.readRenderedText(0, p.first, p.second, 400))).first;
            out.insert(found->second);
        }
        return out;
    }

private:
    lftest::EbProbe& m_eb;
    std::map<std::pair<int, int>, long> m_numbers;
};

}  // namespace

// The whole list built by us and by FreePWING, both read through the EB
// Library: 2,000 exact, 1,000 prefix and 1,000 end-word queries drawn from
// the headwords and readings by a fixed seed (kana, kanji and Latin; a
// quarter from words with a middle dot, each also typed without its marks,
// and a quarter from words with a long vowel mark, end-word queries then
// beginning with the mark). Every entry FreePWING's book finds, ours finds
// (ours also finds words that differ in voiced or small kana); FreePWING's
// own hiragana copy of a katakana part of a word with kanji (毛がに finds
// 毛ガニ) is counted apart. Our reader finds what the EB Library finds on
// our book for every query.
TEST(KanaQueries, WordListAgainstFreePwing) {
    LF_REQUIRE_REAL_FILE(lftest::kJapaneseWordList);
    std::vector<lftest::WordRecord> records;
    ASSERT_TRUE(lftest::readJapaneseWordList(
        &records, [](long line, const lftest::WordRecord&) { return lftest::wholeOrTenthUnderSanitizer(line); }));
    ASSERT_GE(records.size(), 10000u);

    lftest::TestDir dir;
    // Both books hold the entries FreePWING can take, each with its number.
    std::vector<lftest::WordRecord> kept;
    std::string fpwData;
    for (const lftest::WordRecord& r : records) {
        std::string head, reading, gloss;
        const std::string meaning = "#" + std::to_string(kept.size()) + " " + utf8(wide(r.meaning).substr(0, 40));
        if (!eucOf(r.headword, &head) || !eucOf(r.reading, &reading) || !eucOf(meaning, &gloss)) continue;
        if (gloss.find('\t') != std::string::npos || gloss.find('{') != std::string::npos) continue;
        fpwData += head + "\t" + gloss + (reading.empty() ? "" : "\t" + reading) + "\n";
        kept.push_back({r.headword, r.reading, meaning});
    }
    ASSERT_TRUE(lftest::writeFile(dir.file("fpw.txt"), fpwData));
    const std::string fpwDir = dir.file("fpw");
    ASSERT_EQ(lftest::runCommand("bash '" LF_SOURCE_DIR "/tests/bookreader/freepwing/make_freepwing_book.sh' '" +
                                 fpwDir + "' '" + dir.file("fpw.txt") + "' >/dev/null 2>&1"),
              0)
        << "FreePWING did not build the book (scripts/setup.sh installs freepwing)";

    const std::string oursDir = dir.file("ours");
    buildWordBook(dir, oursDir, kept, 1);
    if (HasFatalFailure()) return;

    lftest::EbProbe ours(oursDir), fpw(fpwDir);
    ASSERT_TRUE(ours.ok()) << ours.error();
    ASSERT_TRUE(fpw.ok()) << fpw.error();
    CEBReader reader;
    ASSERT_EQ(reader.open((oursDir + "/TEST/DATA/HONMON").c_str(), 1, 0), 1);
    EntryMap oursEntries(ours), fpwEntries(fpw);

    // Words to draw from: all, with a middle dot, with a long vowel mark.
    std::vector<std::u32string> all, dotted, longVowel;
    for (const lftest::WordRecord& r : kept) {
        for (const std::string* w : {&r.headword, &r.reading}) {
            if (w->empty()) continue;
            const std::u32string s = wide(*w);
            all.push_back(s);
            if (s.find(U'・') != std::u32string::npos) dotted.push_back(s);
            if (s.find(U'ー') != std::u32string::npos) longVowel.push_back(s);
        }
    }
    ASSERT_FALSE(dotted.empty());
    ASSERT_FALSE(longVowel.empty());
    std::mt19937 random(71);
    auto pick = [&](const std::vector<std::u32string>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    struct Tally {
        size_t queries = 0, withMarks = 0, tooBroad = 0, fpwHits = 0, oursHits = 0, missed = 0, katakanaCopies = 0,
               readerDiffers = 0, unnumbered = 0, shown = 0;
    };
    std::map<EbSearchKind, Tally> tally;
    std::vector<std::string> shown;
    auto run1 = [&](EbSearchKind kind, const std::u32string& q) {
        const std::string query = sjis(utf8(q));
        Tally& t = tally[kind];
        ++t.queries;
        bool marks = false;
        for (char32_t c : q) marks = marks || isMark(c);
        t.withMarks += marks;
        bool oursFull = false, fpwFull = false;
        const Positions oursAt = ebFinds(ours, kind, query, &oursFull);
        const Positions fpwAt = ebFinds(fpw, kind, query, &fpwFull);
        if (oursFull || fpwFull) {
            ++t.tooBroad;
            return;
        }
        const std::set<long> theirs = fpwEntries.entries(fpwAt);
        const std::set<long> mine = oursEntries.entries(oursAt);
        t.fpwHits += theirs.size();
        t.oursHits += mine.size();
        t.unnumbered += theirs.count(-1) + mine.count(-1);
        bool kanji = false;
        for (char32_t c : q) kanji = kanji || (c >= 0x4E00 && c <= 0x9FFF);
        for (long e : theirs) {
            if (mine.count(e)) continue;
            // FreePWING keys a word with kanji and katakana in hiragana too.
            const std::u32string head = e >= 0 && static_cast<size_t>(e) < kept.size() ? wide(kept[e].headword) : U"";
            bool katakana = false;
            for (char32_t c : head) katakana = katakana || (c >= 0x30A1 && c <= 0x30FA);
            if (kanji && katakana) {
                ++t.katakanaCopies;
                continue;
            }
            ++t.missed;
            if (t.shown++ < 10)
                shown.push_back(std::string(kindName(kind)) + " " + utf8(q) + " misses " +
                                (e >= 0 && static_cast<size_t>(e) < kept.size() ? kept[e].headword : "?"));
        }
        if (readerFinds(reader, kind, query) != oursAt) {
            ++t.readerDiffers;
            if (t.shown++ < 10) shown.push_back(std::string(kindName(kind)) + " " + utf8(q) + ": our reader differs");
        }
    };
    // Without its marks, the query finds the same entries.
    auto withoutMarks = [](const std::u32string& q) {
        std::u32string out;
        for (char32_t c : q)
            if (!isMark(c)) out += c;
        return out;
    };
    const struct {
        EbSearchKind kind;
        size_t count;
    } plan[] = {{EbSearchKind::ExactWord, 2000}, {EbSearchKind::Word, 1000}, {EbSearchKind::EndWord, 1000}};
    for (const auto& p : plan) {
        while (tally[p.kind].queries < p.count) {
            const int from = std::uniform_int_distribution<int>(0, 3)(random);
            const std::u32string w = pick(from == 0 ? dotted : from == 1 ? longVowel : all);
            std::u32string q = w;
            if (p.kind != EbSearchKind::ExactWord) {
                // Two characters at least: a single kana begins (ends) tens of
                // thousands of words.
                if (w.size() < 3) continue;
                size_t n = std::uniform_int_distribution<size_t>(2, w.size() - 1)(random);
                if (p.kind == EbSearchKind::Word) {
                    q = w.substr(0, n);
                } else {
                    // From a long vowel mark on, when the word has one.
                    const size_t mark = w.find(U'ー', 1);
                    if (from == 1 && mark != std::u32string::npos) n = w.size() - mark;
                    q = w.substr(w.size() - n);
                }
                if (q.size() < 2) continue;
            }
            if (withoutMarks(q).empty()) continue;
            run1(p.kind, q);
            if (withoutMarks(q) != q) run1(p.kind, withoutMarks(q));
        }
    }
    for (const auto& k : tally) {
        const Tally& t = k.second;
        std::printf(
            "%s: %zu queries (%zu with marks, %zu too broad to compare); entries found by FreePWING's book %zu, by "
            "ours %zu; missed by ours %zu (FreePWING's hiragana copies %zu); our reader differs %zu\n",
            kindName(k.first), t.queries, t.withMarks, t.tooBroad, t.fpwHits, t.oursHits, t.missed, t.katakanaCopies,
            t.readerDiffers);
    }
    std::string list;
    for (const std::string& s : shown) list += s + "\n";
    for (const auto& k : tally) {
        EXPECT_LT(k.second.tooBroad, k.second.queries / 100) << kindName(k.first);
        EXPECT_EQ(k.second.unnumbered, 0u) << kindName(k.first) << ": hits whose text names no entry";
        EXPECT_EQ(k.second.missed, 0u) << kindName(k.first) << "\n" << list;
        EXPECT_EQ(k.second.readerDiffers, 0u) << kindName(k.first) << "\n" << list;
    }
}
