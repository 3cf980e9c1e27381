// The delimited text reader: the field spec, the record splitter, and books
// built from CSV, TSV and "|" sources read back through the EB Library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/sources/CCSVParser.h"
#include "foundation/book/CBlockStream.h"
#include "tests/common/BookBuilder.h"
#include "tests/common/EbProbe.h"
#include "tests/common/TestDir.h"

namespace {

using lftest::EbSearchKind;

// A spec is "key=value" pairs separated by ";". The fields are separated by "|". An empty field or
// "-" is an unused column. A final "|" ends the list, so "headword||meaning|" gives three roles,
// not four. Missing keys default to utf-8 and comma.
TEST(CsvFieldSpec, ReadsEveryForm) {
    struct Case {
        const char* name;
        const char* spec;
        CCSVParser::Encoding encoding;
        char delimiter;
        std::vector<CCSVParser::Role> roles;
    };
    using R = CCSVParser::Role;
    const Case cases[] = {
        {"wizard form, final bar ends the list",
         "enc=shift_jis;delim=\t;fields=headword||meaning|",
         CCSVParser::kShiftJis,
         '\t',
         {R::kHeadword, R::kUnused, R::kMeaning}},
        {"bar delimiter",
         "enc=utf-16;delim=|;fields=kana|headword|html|id|keyword|",
         CCSVParser::kUtf16,
         '|',
         {R::kKana, R::kHeadword, R::kHtml, R::kId, R::kKeyword}},
        {"no final bar",
         "enc=utf-8;delim=,;fields=headword|meaning",
         CCSVParser::kUtf8,
         ',',
         {R::kHeadword, R::kMeaning}},
        {"dash is an unused column, defaults utf-8 and comma",
         "fields=-|headword|",
         CCSVParser::kUtf8,
         ',',
         {R::kUnused, R::kHeadword}},
    };
    for (const Case& c : cases) {
        CCSVParser::FieldSpec spec;
        std::string error;
        ASSERT_TRUE(CCSVParser::parseFieldSpec(c.spec, &spec, &error)) << c.name << ": " << error;
        EXPECT_EQ(spec.encoding, c.encoding) << c.name;
        EXPECT_EQ(spec.delimiter, c.delimiter) << c.name;
        EXPECT_EQ(spec.roles, c.roles) << c.name;
    }
}

TEST(CsvFieldSpec, FaultsNameWhatIsWrong) {
    const struct {
        const char* spec;
        const char* named;
    } cases[] = {
        {"enc=latin1;fields=headword|", "latin1"},
        {"enc=utf-8;delim=;;fields=headword|", "delim"},
        {"enc=utf-8;fields=headword|body|", "body"},
        {"enc=utf-8;colour=red;fields=headword|", "colour"},
        {"enc=utf-8;delim=,", "no fields"},
        {"", "empty"},
        {"enc=utf-8;delim=:;fields=headword|", "\":\""},
    };
    // Each failing spec must be rejected, and its error must contain the word or value at fault,
    // such as an unknown key, an unknown role, an empty or ":" delimiter, or missing fields.
    for (const auto& c : cases) {
        CCSVParser::FieldSpec spec;
        std::string error;
        EXPECT_FALSE(CCSVParser::parseFieldSpec(c.spec, &spec, &error)) << c.spec;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.spec << " -> " << error;
    }
}

TEST(CsvRecords, SplitsWithQuotes) {
    const struct {
        const char* name;
        std::string line;
        char delimiter;
        bool complete;
        std::vector<std::string> fields;
    } cases[] = {
        {"plain", "a,b,c", ',', true, {"a", "b", "c"}},
        {"empty fields", ",,", ',', true, {"", "", ""}},
        {"quoted delimiter and doubled quote", "\"a,b\",\"say \"\"hi\"\"\"", ',', true, {"a,b", "say \"hi\""}},
        {"quote inside an unquoted field is text", "a\"b,c", ',', true, {"a\"b", "c"}},
        {"text after a closing quote is kept", "\"a\"b,c", ',', true, {"ab", "c"}},
        {"open quote continues the record", "x,\"line one", ',', false, {"x", "line one"}},
        {"tab", "a\tb c\t", '\t', true, {"a", "b c", ""}},
        // ポ is 83 7C: its second byte is "|" and must not split the field.
        {"bar inside a two-byte character", "\x83\x7C\x83\x93|b", '|', true, {"\x83\x7C\x83\x93", "b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> fields;
        // The return value is false while the line ends inside an open quote. A doubled quote in a
        // quoted field gives one quote. A trailing delimiter gives a final empty field.
        EXPECT_EQ(CCSVParser::splitRecord(c.line, c.delimiter, &fields, false), c.complete) << c.name;
        EXPECT_EQ(fields, c.fields) << c.name;
    }
    // A quoted line break: the open field goes on with the next line.
    std::vector<std::string> fields;
    ASSERT_FALSE(CCSVParser::splitRecord("w,\"first", ',', &fields, false));
    // Passing true carries on the open quoted field left in fields by the previous call. The two
    // lines are joined with CRLF, and the record closes at "z".
    ASSERT_TRUE(CCSVParser::splitRecord("second\",z", ',', &fields, true));
    EXPECT_EQ(fields, (std::vector<std::string>{"w", "first\r\nsecond", "z"}));
}

// Builds one book from one delimited source; the log in *log.
std::string buildCsvBook(const lftest::TestDir& dir, const std::string& name, const std::string& content,
                         const std::string& spec, std::string* log, int indexDef = 0x01 | 0x02 | 0x10) {
    // Writes the source and builds a book from it alone. Type 9 is the delimited-text source, and
    // spec goes in as its fields. The return value is the output folder with a trailing "/", the
    // form EbProbe opens.
    std::string path = dir.file(name);
    EXPECT_TRUE(lftest::writeFile(path, content));
    lftest::BookRecipe r;
    r.outDir = dir.path();
    r.indexDef = indexDef;
    lftest::BookSource s;
    s.path = path;
    s.type = 9;
    s.fields = spec;
    r.sources.push_back(s);
    lftest::BookRun run = lftest::buildBook(r);
    if (log) *log = run.log();
    return dir.path() + "/";
}

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

TEST(CsvBook, Utf8CommaWithQuotedLineBreaksIsSearchable) {
    lftest::TestDir dir;
    // apple: a quoted meaning over two lines; banana: a keyword list; a record
    // with extra columns and one that lacks its columns after the headword.
    const std::string csv =
        "apple,\xE3\x82\x8A\xE3\x82\x93\xE3\x81\x94,\"a fruit,\nred or green\",fruit;tree,extra,more\n"
        "banana,\xE3\x81\xB0\xE3\x81\xAA\xE3\x81\xAA,yellow,fruit\n"
        "cherry\n";
    std::string log;
    // Four roles, so a record needs at least four fields. Apple has six, and the last two are
    // ignored.
    std::string book = buildCsvBook(dir, "d.csv", csv, "enc=utf-8;delim=,;fields=headword|kana|meaning|keyword|", &log);
    lftest::EbProbe probe(book);
    ASSERT_TRUE(probe.ok()) << probe.error();
    auto apple = probe.searchText(0, EbSearchKind::Word, {"apple"});
    ASSERT_EQ(apple.size(), 1u) << log;
    EXPECT_TRUE(contains(apple[0].text, "a fruit,")) << apple[0].text;
    EXPECT_TRUE(contains(apple[0].text, "red or green")) << apple[0].text;
    // Reading in the head, kana search by it.
    EXPECT_TRUE(contains(apple[0].text, "\x82\xe8\x82\xf1\x82\xb2")) << apple[0].text;
    EXPECT_EQ(probe.searchText(0, EbSearchKind::Word, {"\x82\xe8\x82\xf1\x82\xb2"}).size(), 1u);
    // Keywords of both records; the second keyword of apple alone.
    EXPECT_EQ(probe.searchText(0, EbSearchKind::Keyword, {"fruit"}).size(), 2u);
    // The keyword field "fruit;tree" gives two keywords, split at ";". So "fruit" finds apple and
    // banana, and "tree" finds apple alone.
    EXPECT_EQ(probe.searchText(0, EbSearchKind::Keyword, {"tree"}).size(), 1u);
    // A record without the meaning column is named and left out.
    EXPECT_EQ(probe.searchText(0, EbSearchKind::Word, {"cherry"}).size(), 0u);
    EXPECT_TRUE(contains(log, "record with fewer than 4 fields left out in " + dir.file("d.csv") + " (Line=4)")) << log;
    // Extra columns are ignored, not written.
    EXPECT_FALSE(contains(apple[0].text, "extra"));
}

// UTF-16LE bytes with the byte-order mark.
std::string utf16le(const std::u16string& text) {
    // Starts with the byte-order mark FF FE. Each UTF-16 unit is then written low byte first.
    std::string out("\xFF\xFE", 2);
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// Every case holds the same two records in another encoding or with another delimiter, and must
// find both by their Shift_JIS headwords.
TEST(CsvBook, EveryEncodingAndDelimiter) {
    struct Case {
        const char* name;
        std::string content;
        std::string spec;
    };
    // 辞書 (dictionary) and ポンプ (pump, whose first character ends in the byte "|").
    const Case cases[] = {
        {"shift_jis tab", "\x8e\xab\x8f\x91\tdictionary\t-\n\x83\x7C\x83\x93\x83\x76\tpump\t-\n",
         "enc=shift_jis;delim=\t;fields=headword|meaning||"},
        {"shift_jis bar", "\x8e\xab\x8f\x91|dictionary\r\n\x83\x7C\x83\x93\x83\x76|pump\r\n",
         "enc=shift_jis;delim=|;fields=headword|meaning|"},
        {"utf-16 bar, quoted", utf16le(u"\u8F9E\u66F8|dictionary\r\n\u30DD\u30F3\u30D7|\"pump\"\r\n"),
         "enc=utf-16;delim=|;fields=headword|meaning|"},
        {"utf-8 with mark, comma",
         "\xEF\xBB\xBF\xE8\xBE\x9E\xE6\x9B\xB8,dictionary\n\xE3\x83\x9D\xE3\x83\xB3\xE3\x83\x97,pump",
         "enc=utf-8;delim=,;fields=headword|meaning|"},
        {"mark wins over the spec", utf16le(u"\u8F9E\u66F8,dictionary\n\u30DD\u30F3\u30D7,pump\n"),
         "enc=shift_jis;delim=,;fields=headword|meaning|"},
    };
    for (const Case& c : cases) {
        lftest::TestDir dir;
        std::string log;
        std::string book = buildCsvBook(dir, "d.txt", c.content, c.spec, &log);
        lftest::EbProbe probe(book);
        ASSERT_TRUE(probe.ok()) << c.name << probe.error();
        // The book's headwords are Shift_JIS, whatever encoding the source was in.
        auto hits = probe.searchText(0, EbSearchKind::Word, {"\x8e\xab\x8f\x91"});
        ASSERT_EQ(hits.size(), 1u) << c.name << log;
        EXPECT_TRUE(contains(hits[0].text, "dictionary")) << c.name;
        auto pump = probe.searchText(0, EbSearchKind::Word, {"\x83\x7C\x83\x93\x83\x76"});
        ASSERT_EQ(pump.size(), 1u) << c.name << log;
        EXPECT_TRUE(contains(pump[0].text, "pump")) << c.name << pump[0].text;
        // The quotes around "pump" in the UTF-16 case are CSV quoting. They must not reach the
        // text.
        EXPECT_FALSE(contains(pump[0].text, "\"")) << c.name;
    }
}

TEST(CsvBook, RecordsWithoutHeadwordAreNamedAndSkipped) {
    lftest::TestDir dir;
    std::string csv = "alpha,first\n,orphan\nbeta,second\n";
    for (int i = 0; i < 25; ++i) csv += ",more\n";
    std::string log;
    std::string book = buildCsvBook(dir, "d.csv", csv, "enc=utf-8;delim=,;fields=headword|meaning|", &log);
    EXPECT_TRUE(contains(log, "record without a headword in " + dir.file("d.csv") + " (Line=2)")) << log;
    EXPECT_TRUE(contains(log, "(Line=22)")) << log;   // the 20th one named
    EXPECT_FALSE(contains(log, "(Line=23)")) << log;  // then counted
    EXPECT_TRUE(contains(log, "6 more records without a headword")) << log;
    lftest::EbProbe probe(book);
    ASSERT_TRUE(probe.ok()) << probe.error();
    EXPECT_EQ(probe.searchText(0, EbSearchKind::Word, {"alpha"}).size(), 1u);
    EXPECT_EQ(probe.searchText(0, EbSearchKind::Word, {"beta"}).size(), 1u);
}

TEST(CsvBook, BadSpecSkipsTheSourceWithAMessage) {
    lftest::TestDir dir;
    std::string log;
    // "gloss" is no known role, so parseFieldSpec fails. The whole source is skipped, and the log
    // names the field and the file.
    buildCsvBook(dir, "d.csv", "alpha,first\n", "enc=utf-8;fields=headword|gloss|", &log);
    EXPECT_TRUE(contains(log, "unknown field type \"gloss\"")) << log;
    EXPECT_TRUE(contains(log, dir.file("d.csv"))) << log;
}

TEST(CsvBook, HtmlFieldsAndVeryLongFields) {
    lftest::TestDir dir;
    const std::string big(1 << 20, 'x');
    // Known tags become formatting and are dropped from the text. An unknown tag's content is
    // kept, and the record ends with an unclosed <b>.
    std::string csv = "term,<b>bold</b> and <i>it</i><br>H<sub>2</sub>O <unknown>kept</unknown> <b>open\n";
    // A quoted field of 1 MiB. The records after it must still be read, so "after" is checked
    // below.
    csv += "long,\"" + big + "\"\n";
    csv += "after,end\n";
    std::string log;
    std::string book = buildCsvBook(dir, "d.csv", csv, "enc=utf-8;delim=,;fields=headword|html|", &log);
    lftest::EbProbe probe(book);
    ASSERT_TRUE(probe.ok()) << probe.error();
    auto term = probe.searchText(0, EbSearchKind::Word, {"term"});
    ASSERT_EQ(term.size(), 1u) << log;
    EXPECT_TRUE(contains(term[0].text, "bold and it")) << term[0].text;
    EXPECT_TRUE(contains(term[0].text, "kept")) << term[0].text;
    EXPECT_FALSE(contains(term[0].text, "<b>")) << term[0].text;
    EXPECT_EQ(probe.searchText(0, EbSearchKind::Word, {"long"}).size(), 1u);
    EXPECT_EQ(probe.searchText(0, EbSearchKind::Word, {"after"}).size(), 1u);
}

TEST(CsvBook, IdsAreAnchorsAndHtmlLinksReachThem) {
    lftest::TestDir dir;
    // Quotes are doubled inside the quoted html field. The id column makes a1 and b2 anchors. Only
    // "#b2" counts as a link; the http one stays text.
    const std::string csv =
        "apple,\"See <a href=\"\"#b2\"\">banana</a>, <a href=\"\"http://x.example/\"\">web</a>.\",a1\n"
        "banana,yellow,b2\n";
    std::string log;
    std::string book = buildCsvBook(dir, "d.csv", csv, "enc=utf-8;delim=,;fields=headword|html|id|", &log);
    EXPECT_TRUE(contains(log, "# of Anchors(2)")) << log;
    EXPECT_TRUE(contains(log, "# of Links(1)")) << log;
    lftest::EbProbe probe(book);
    ASSERT_TRUE(probe.ok()) << probe.error();
    auto apple = probe.searchText(0, EbSearchKind::Word, {"apple"});
    auto banana = probe.search(0, EbSearchKind::Word, {"banana"});
    ASSERT_EQ(apple.size(), 1u);
    ASSERT_EQ(banana.size(), 1u);
    EXPECT_TRUE(contains(apple[0].text, "web")) << apple[0].text;  // external: text only
    lftest::Bytes raw = probe.readText(0, apple[0].textBlock, apple[0].textOffset, 256);
    int references = 0;
    // Steps by two bytes, the width of an EB code, until the 1F03 end code. Stopping at i + 7
    // keeps the four BCD block bytes and two offset bytes after the code inside raw.
    for (size_t i = 0; i + 7 < raw.size(); i += 2) {
        if (raw[i] == 0x1F && raw[i + 1] == 0x03) break;
        if (raw[i] == 0x1F && raw[i + 1] == 0x62) {
            auto bcd = [&](size_t at, int n) {
                int v = 0;
                // Each byte holds two decimal digits, high nibble first. For example, bytes 00 00
                // 01 23 read as 123.
                for (int k = 0; k < n; ++k) v = v * 100 + (raw[at + k] >> 4) * 10 + (raw[at + k] & 15);
                return v;
            };
            EXPECT_EQ(bcd(i + 2, 4), banana[0].textBlock);
            EXPECT_EQ(bcd(i + 6, 2), banana[0].textOffset);
            ++references;
        }
    }
    // Exactly one reference is written: the link to b2, placed at banana's text.
    EXPECT_EQ(references, 1);
}

}  // namespace
