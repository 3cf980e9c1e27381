// Tag tokenizer: tag codes, attributes, text runs from files and memory, the
// context stack, line counting and tokens longer than the token buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/CParseTag0.h"
#include "tests/common/TestDir.h"

namespace {

// Copies exactly nameLen bytes, so the name need not end in a NUL; an empty slot gives "<null>",
// which lets a missing attribute be compared like any other string.
std::string attrName(const TAG_ATTR_ITEM& a) {
    return a.name ? std::string(a.name, a.nameLen) : "<null>";
}
// "<null>" for a valueless attribute keeps it apart from an empty value: `<a b>` gives "<null>",
// while `<a b="">` gives "".
std::string attrValue(const TAG_ATTR_ITEM& a) {
    return a.value ? std::string(a.value, a.valueLen) : "<null>";
}

// One expected tokenizer result for a single token in memory.
struct CodeCase {
    const char* what;
    const char* text;
    int code;
    int isEndTag;
    int consumed;  // parseTag's result
};

// A code of 0 marks a text run. The consumed count includes skipped leading control bytes:
// "\r\n<b>" passes over 2 bytes and then reads the 3-byte tag, so it gives 5.
const CodeCase kCodeCases[] = {
    {"lower-case start tag", "<h1>", 12, 0, 4},
    {"upper-case start tag", "<H1>", 12, 0, 4},
    {"end tag takes the close code", "</h1>", 13, 1, 5},
    {"tag without end form", "<br>", 40, 0, 4},
    {"self-closing BR", "<BR/>", 40, 1, 5},
    {"slash after name keeps the open code", "<P/>", 24, 1, 4},
    {"name with a hyphen", "<DIC-ITEM>", 143, 0, 10},
    {"longer name than any row", "<HEADWORDS>", 165, 0, 11},
    {"comment is one token", "<!-- a -- b -->", 163, 0, 15},
    {"xml declaration", "<?xml version=\"1.0\"?>", 164, 0, 21},
    {"doctype is unknown", "<!DOCTYPE html>", 165, 0, 15},
    {"slash in unquoted value", "<A HREF=dir/file.htm>", 26, 1, 21},
    {"quoted '>' does not end the tag", "<a title=\"x>y\">rest", 26, 0, 15},
    {"line break inside the name", "<h1\nclass=x>", 165, 0, 12},
    {"tag stops at the end of the buffer", "<b class=\"x", 41, 0, 11},
    {"unterminated comment", "<!-- never closed", 163, 0, 17},
    {"comment ends at -->, not at '>'", "<!-- a > b -->c", 163, 0, 14},
    {"quotes do not hide a comment's end", "<!-- \" -->c", 163, 0, 10},
    {"'<!-->' does not end the comment", "<!-->x-->y", 163, 0, 9},
    {"text run stops at '<'", "abc<b>", 0, 0, 3},
    {"text run stops at a tab", "ab\tcd", 0, 0, 2},
    {"spaces are kept in memory", "  ab", 0, 0, 4},
    {"leading control characters are skipped", "\r\n<b>", 41, 0, 5},
    {"only control characters", "\r\n\t", 0, 0, 3},
};

// One parser serves every row, so this also checks that parseTag carries no state from one call
// into the next.
TEST(ParseTag, CodesFromMemory) {
    CParseTag0 p;
    for (const CodeCase& c : kCodeCases) {
        SCOPED_TRACE(c.what);
        TAG_ITEM tag;
        // The length comes from the literal itself, so the tokenizer sees the bytes without a
        // terminating NUL; "<b class=\"x" is 11 bytes, and all 11 are consumed.
        int n = p.parseTag(c.text, &tag, static_cast<int>(std::string(c.text).size()));
        EXPECT_EQ(c.code, tag.code);
        EXPECT_EQ(c.isEndTag, tag.isEndTag);
        EXPECT_EQ(c.consumed, n);
    }
}

// Expected attributes of one tag, in slot order.
struct AttrCase {
    const char* what;
    const char* text;
    std::vector<std::pair<std::string, std::string>> attrs;  // value "<null>" when none
};

TEST(ParseTag, Attributes) {
    const AttrCase cases[] = {
        {"quoted value with a space, comma, bare name",
         "<IMG SRC=\"a b.png\" ALT=x,y>",
         {{"SRC", "a b.png"}, {"ALT", "x"}, {"y", "<null>"}}},
        {"unquoted value ends at '/'", "<A HREF=dir/file.htm>", {{"HREF", "dir"}}},
        {"empty quoted value", "<a b=\"\">", {{"b", ""}}},
        // A name ends at white space: one without "=" has no value and the
        // next attribute follows it, as in HTML.
        {"a valueless name before a named value", "<OL reversed start=3>", {{"reversed", "<null>"}, {"start", "3"}}},
        {"a valueless name after blanks and before another", "<a b  c=1>", {{"b", "<null>"}, {"c", "1"}}},
        {"valueless names apart by a line break and a tab", "<td nowrap\nid=x\tcompact>",
         {{"nowrap", "<null>"}, {"id", "x"}, {"compact", "<null>"}}},
        {"a valueless name last, then blanks", "<input checked >", {{"checked", "<null>"}}},
        {"a valueless name before '/'", "<br clear/>", {{"clear", "<null>"}}},
        {"blanks before '='", "<A HREF =\"x y\" NAME\t=z>", {{"HREF", "x y"}, {"NAME", "z"}}},
        {"'=' with nothing after it", "<a b = >", {{"b", ""}}},
        {"valueless names fill the five slots", "<x a b c d e f=1>",
         {{"a", "<null>"}, {"b", "<null>"}, {"c", "<null>"}, {"d", "<null>"}, {"e", "<null>"}}},
        {"unquoted value ends at white space", "<td width=10 align=left>", {{"width", "10"}, {"align", "left"}}},
        {"unquoted name and link both kept", "<A NAME=x HREF=y>", {{"NAME", "x"}, {"HREF", "y"}}},
        {"unquoted value ends at a tab", "<a b=1\tc=2>", {{"b", "1"}, {"c", "2"}}},
        {"only five attributes are kept",
         "<x a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\">",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}},
        {"value cut by the end of the buffer", "<b class=\"x", {{"class", "x"}}},
        {"no white space after the name", "<b/>", {}},
    };
    CParseTag0 p;
    for (const AttrCase& c : cases) {
        SCOPED_TRACE(c.what);
        TAG_ITEM tag;
        p.parseTag(c.text, &tag, static_cast<int>(std::string(c.text).size()));
        // Every listed attribute must be in its slot, in the order it was written.
        size_t i = 0;
        for (; i < c.attrs.size(); ++i) {
            EXPECT_EQ(c.attrs[i].first, attrName(tag.attr[i]));
            EXPECT_EQ(c.attrs[i].second, attrValue(tag.attr[i]));
        }
        // With fewer than five attributes, the slot after the last must have a null name, which is
        // how the end of the list is seen; with five listed there is no further slot to check.
        if (i < 5) {
            EXPECT_EQ(nullptr, tag.attr[i].name);
        }
    }
}

// The sixth attribute has no slot, yet the trailing "/" still sets isEndTag and the whole text
// counts as consumed.
TEST(ParseTag, SixthAttributeSlashStillMarksEnd) {
    CParseTag0 p;
    TAG_ITEM tag;
    const std::string t = "<GAIJIMAP a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\"/>";
    EXPECT_EQ(static_cast<int>(t.size()), p.parseTag(t.data(), &tag, static_cast<int>(t.size())));
    EXPECT_EQ(TAG_GAIJIMAP, tag.code);
    EXPECT_EQ(1, tag.isEndTag);
}

// The optional start output gives the offset where the token begins after the skipped controls:
// two line feeds give 2, while the return value of 5 still includes them.
TEST(ParseTag, TokenStartSkipsControls) {
    CParseTag0 p;
    TAG_ITEM tag;
    int start = -1;
    EXPECT_EQ(5, p.parseTag("\n\nabc", &tag, 5, &start));
    EXPECT_EQ(2, start);
    EXPECT_EQ(TAG_TEXT, tag.code);
}

// Reads every token of a file.
struct Token {
    std::string text;
    int code;
    int line;  // line() after the token
};

// Writes content to a fresh temporary file and drains it token by token; keepSpace is handed to
// every nextToken call.
std::vector<Token> readAll(const std::string& content, int keepSpace) {
    lftest::TestDir dir;
    std::string path = dir.file("in.html");
    EXPECT_TRUE(lftest::writeFile(path, content));
    CParseTag0 p;
    EXPECT_EQ(0, p.open(path.c_str()));
    std::vector<Token> out;
    char* text = nullptr;
    TAG_ITEM tag;
    int n;
    // nextToken returns the token length, and 0 or less when no token is left.
    while ((n = p.nextToken(&text, &tag, keepSpace)) > 0) {
        // The returned text must be NUL-terminated exactly at n.
        EXPECT_EQ(n, static_cast<int>(std::string(text).size()));
        out.push_back({std::string(text, n), tag.code, p.line()});
        // A cap of 101 tokens stops a test that would otherwise never end if the reader stopped
        // advancing.
        if (out.size() > 100) break;
    }
    return out;
}

struct StreamCase {
    const char* what;
    const char* content;
    int keepSpace;
    std::vector<Token> tokens;
};

TEST(ParseTag, TokensFromFile) {
    // Without keepSpace, leading blanks collapse to a single space and a line break ends a run.
    // The line column is line() after the token, so a token that spans a line break reports the
    // later line.
    const StreamCase cases[] = {
        {"blanks collapse, line break joins", "  abc def\nghi", 0, {{" abc def", 0, 1}, {"ghi", 0, 2}}},
        {"tag after blanks gives a space token first",
         "x\n  <b>y</b>",
         0,
         {{"x", 0, 1}, {" ", 0, 2}, {"<b>", 41, 2}, {"y", 0, 2}, {"</b>", 42, 2}}},
        {"spaces inside a run are kept", "a <i>", 0, {{"a ", 0, 1}, {"<i>", 43, 1}}},
        {"only blanks at the end give nothing", "<br>\n \t\n", 0, {{"<br>", 40, 1}}},
        {"keepSpace keeps a line feed and spaces", "\n  abc", 1, {{"\n  abc", 0, 2}}},
        {"keepSpace gives kept line breaks before a tag on their own",
         "a\n<b>",
         1,
         {{"a", 0, 1}, {"\n", 0, 2}, {"<b>", 41, 2}}},
        {"line counts lines of a tag", "<a\nhref=x>\nz", 0, {{"<a\nhref=x>", 165, 2}, {"z", 0, 3}}},
        {"UTF-8 byte-order mark is not text", "\xEF\xBB\xBF<b>x", 0, {{"<b>", 41, 1}, {"x", 0, 1}}},
        {"mark-like bytes that are no mark stay", "\xEF\xBBz", 0, {{"\xEF\xBBz", 0, 1}}},
        {"unterminated tag ends at the end of the file", "t<b class=\"x", 0, {{"t", 0, 1}, {"<b class=\"x", 41, 1}}},
        {"comment runs over '>' and lines to -->", "<!-- <b>\n\" -->x", 0, {{"<!-- <b>\n\" -->", 163, 2}, {"x", 0, 2}}},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Token> got = readAll(c.content, c.keepSpace);
        // Sizes are asserted first, so the loop below never indexes past the expected tokens.
        ASSERT_EQ(c.tokens.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.tokens[i].text, got[i].text) << "token " << i;
            EXPECT_EQ(c.tokens[i].code, got[i].code) << "token " << i;
            EXPECT_EQ(c.tokens[i].line, got[i].line) << "token " << i;
        }
    }
}

TEST(ParseTag, CommentLongerThanTheBufferIsOneToken) {
    // Its start is kept; the rest up to "-->" is passed over, never text.
    const std::string comment = "<!--" + std::string(CParseTag0::kBufferSize + 100, '>') + "-->";
    // The "x" after the comment shows that the reader resumes right after "-->".
    std::vector<Token> got = readAll(comment + "x", 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, 163);
    // Only the first kBufferSize - 1 bytes of the comment are kept in the token.
    EXPECT_EQ(got[0].text.size(), static_cast<size_t>(CParseTag0::kBufferSize - 1));
    EXPECT_EQ(got[1].text, "x");
}

// UTF-16 bytes of ASCII text in either byte order, with the mark.
std::string utf16Of(const std::string& ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    return out;
}

// Text is converted to UTF-8 before tokenizing, so tag codes and line counts match those of
// single-byte files. A lone surrogate and an odd final byte each become EF BF BD, the UTF-8 form
// of U+FFFD.
TEST(ParseTag, Utf16FilesComeOutAsUtf8) {
    const struct {
        const char* what;
        std::string content;
        std::vector<Token> tokens;
    } cases[] = {
        {"little-endian", utf16Of("<b>x</b>\ny", false), {{"<b>", 41, 1}, {"x", 0, 1}, {"</b>", 42, 1}, {"y", 0, 2}}},
        {"big-endian", utf16Of("<i>x", true), {{"<i>", 43, 1}, {"x", 0, 1}}},
        {"beyond ASCII and a surrogate pair",
         std::string("\xFF\xFE\xE5\x65\x3D\xD8\x00\xDE", 8),
         {{"\xE6\x97\xA5\xF0\x9F\x98\x80", 0, 1}}},
        {"a lone surrogate and an odd last byte",
         std::string("\xFF\xFE\x3D\xD8x\0z", 7),
         {{"\xEF\xBF\xBDx\xEF\xBF\xBD", 0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Token> got = readAll(c.content, 0);
        ASSERT_EQ(c.tokens.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.tokens[i].text, got[i].text) << "token " << i;
            EXPECT_EQ(c.tokens[i].code, got[i].code) << "token " << i;
            EXPECT_EQ(c.tokens[i].line, got[i].line) << "token " << i;
        }
    }
}

TEST(ParseTag, TagLongerThanTheBufferIsPassedOverToItsEnd) {
    // The element stays; the attribute the cut leaves open does not, nor
    // do those after it; a '>' inside quotes does not end the tag.
    const std::string big(CParseTag0::kBufferSize + 10, 'q');
    const struct {
        const char* what;
        std::string tag;
        int code;
        std::vector<std::string> attributes;
    } cases[] = {
        {"quoted value cut", "<a name=n href=\"" + big + "\" title=t>", 26, {"name"}},
        {"quote holding '>'", "<img alt=\">\" src=\"" + big + ">\">", 10, {"alt"}},
        {"unquoted value cut", "<span id=" + big + ">", 63, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lftest::TestDir dir;
        const std::string path = dir.file("t.html");
        ASSERT_TRUE(lftest::writeFile(path, "x\n" + c.tag + "after"));
        CParseTag0 p;
        ASSERT_EQ(0, p.open(path.c_str()));
        char* text = nullptr;
        TAG_ITEM tag;
        // The first call returns "x"; the second returns the cut tag, which the checks below
        // inspect.
        ASSERT_GT(p.nextToken(&text, &tag, 0), 0);
        ASSERT_GT(p.nextToken(&text, &tag, 0), 0);
        EXPECT_EQ(1, p.tagWasCut());
        EXPECT_EQ(2, p.tokenLine());
        EXPECT_EQ(c.code, tag.code);
        std::vector<std::string> names;
        // Collects the names of filled slots; an attribute left open by the cut must not appear.
        for (const TAG_ATTR_ITEM& a : tag.attr)
            if (a.name != nullptr) names.emplace_back(a.name, static_cast<size_t>(a.nameLen));
        EXPECT_EQ(c.attributes, names);
        // The following token is ordinary text, the cut flag is cleared again, and after it the
        // file has no tokens left.
        ASSERT_GT(p.nextToken(&text, &tag, 0), 0);
        EXPECT_EQ(0, p.tagWasCut());
        EXPECT_EQ(std::string("after"), text);
        EXPECT_EQ(0, p.nextToken(&text, &tag, 0));
    }
}

// Before open, and after an open that failed with -1, nextToken finds no file and returns 0. close
// is then called twice on a parser that holds nothing.
TEST(ParseTag, NoFileGivesNoTokens) {
    CParseTag0 p;
    char* text = nullptr;
    TAG_ITEM tag;
    EXPECT_EQ(0, p.nextToken(&text, &tag, 0));
    lftest::TestDir dir;
    EXPECT_EQ(-1, p.open(dir.file("missing.html").c_str()));
    EXPECT_EQ(0, p.nextToken(&text, &tag, 0));
    p.close();
    p.close();  // harmless twice
}

// A text run longer than the token buffer is cut at a character boundary and
// its rest comes as the next token.
TEST(ParseTag, LongRunsAreCutAtCharacterBoundaries) {
    struct Case {
        const char* what;
        std::string prefix;
        std::string unit;  // repeated character
        int repeat;
        // Expected byte length of the first piece.
        int firstLength;
    };
    // For ASCII, 70000 bytes split into 65535 and 4465. Shift_JIS stops at 65534 so no pair is
    // split. In the UTF-8 row, 65533 = 1 + 3 × 21844, the last whole sequence.
    const Case cases[] = {
        // 65535 bytes would end on the lead byte of a Shift_JIS pair.
        {"Shift_JIS pairs", "", "\x82\xA0", 35000, 65534},
        // 1 + 3k bytes: 65535 would cut the last UTF-8 sequence after 2 bytes.
        {"UTF-8 sequences", "a", "\xE3\x81\x82", 23000, 65533},
        {"ASCII", "", "x", 70000, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string content = c.prefix;
        for (int i = 0; i < c.repeat; ++i) content += c.unit;
        std::vector<Token> got = readAll(content, 0);
        ASSERT_EQ(2u, got.size());
        EXPECT_EQ(c.firstLength, static_cast<int>(got[0].text.size()));
        // Joining the two pieces gives back the content, so the cut neither drops nor repeats a
        // byte.
        EXPECT_EQ(content, got[0].text + got[1].text);
    }
}

// A 70000-byte tag name: the kept tag is 65535 bytes, tagWasCut is set and tokenWasCut is not, and
// the name matches no tag.
TEST(ParseTag, CutFlagAndLongTag) {
    lftest::TestDir dir;
    std::string path = dir.file("long.html");
    std::string content = "<" + std::string(70000, 'a') + ">";
    ASSERT_TRUE(lftest::writeFile(path, content));
    CParseTag0 p;
    ASSERT_EQ(0, p.open(path.c_str()));
    char* text = nullptr;
    TAG_ITEM tag;
    EXPECT_EQ(65535, p.nextToken(&text, &tag, 0));
    EXPECT_EQ(1, p.tagWasCut());
    EXPECT_EQ(0, p.tokenWasCut());
    EXPECT_EQ(1, p.tokenLine());
    EXPECT_EQ(TAG_UNKNOWN, tag.code);
    // The rest of the tag is passed over, none of it is text.
    EXPECT_EQ(0, p.nextToken(&text, &tag, 0));
}

// An empty stack answers 28 from both top and pop. It holds 40 entries, pops them in reverse order
// of pushing, and after reset it is empty again with the line count back at 1.
TEST(ParseTag, ContextStack) {
    CParseTag0 p;
    EXPECT_EQ(28, p.top());
    EXPECT_EQ(28, p.pop());
    // The push of 41 is dropped silently, so top stays at 40.
    for (int i = 1; i <= 41; ++i) p.push(i);  // the 41st is ignored
    EXPECT_EQ(40, p.top());
    for (int i = 40; i >= 1; --i) EXPECT_EQ(i, p.pop());
    EXPECT_EQ(28, p.pop());
    p.push(7);
    p.reset();
    EXPECT_EQ(28, p.top());
    EXPECT_EQ(1, p.line());
}

}  // namespace
