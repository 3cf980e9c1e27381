// The charset of a type-7 page and its bytes as UTF-8, on their own: what
// decides the charset (mark, declaration, the bytes), the notes for the
// log, and the decoder's text whatever the pieces the bytes come in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "builder/sources/DocumentCharset.h"
#include "builder/sources/HtmlInput.h"
#include "tests/common/TestDir.h"

namespace {

using htmlinput::ToUtf8;

TEST(DocumentCharset, MarkThenDeclarationThenTheBytesDecide) {
    const std::string utf8Text = "<p>caf\xC3\xA9</p>";
    const struct {
        const char* name;
        std::string page;
        ToUtf8::Kind kind;
        const char* note;
        int line;
    } cases[] = {
        {"UTF-16LE mark", std::string("\xFF\xFE<\0p\0", 6), ToUtf8::kUtf16LE, "", 1},
        {"UTF-16BE mark", std::string("\xFE\xFF\0<\0p", 6), ToUtf8::kUtf16BE, "", 1},
        {"UTF-8 mark over a declaration", "\xEF\xBB\xBF<meta charset=shift_jis>\x82\xA0", ToUtf8::kUtf8, "", 1},
        {"META charset", "<html>\n<meta charset=\"Shift_JIS\">\x82\xA0", ToUtf8::kShiftJis, "", 2},
        {"http-equiv", "<meta http-equiv=Content-Type content=\"text/html; charset=euc-jp\">\xA4\xA2", ToUtf8::kEucJp,
         "", 1},
        {"XML declaration", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\x82\xA0", ToUtf8::kUtf8, "", 1},
        {"one-byte charset", "<meta charset=latin1>caf\xE9", ToUtf8::kSingleByte, "", 1},
        {"one-byte label, UTF-8 bytes", "\n\n<meta charset=iso-8859-1>" + utf8Text, ToUtf8::kUtf8,
         "declares charset iso-8859-1 but its bytes are UTF-8: read as UTF-8", 3},
        {"one-byte label, ASCII bytes", "<meta charset=iso-8859-1><p>cafe</p>", ToUtf8::kSingleByte, "", 1},
        {"unknown label, UTF-8 bytes", "<meta charset=x-unheard-of>" + utf8Text, ToUtf8::kUtf8,
         "charset x-unheard-of unknown: read as UTF-8", 1},
        {"unknown label, other bytes", "<meta charset=x-unheard-of>\x82\xA0</p>", ToUtf8::kShiftJis,
         "charset x-unheard-of unknown: read as Shift_JIS", 1},
        {"none, UTF-8 bytes", utf8Text, ToUtf8::kUtf8, "", 1},
        {"none, other bytes", "<p>\x82\xA0</p>", ToUtf8::kShiftJis, "", 1},
    };
    lftest::TestDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.path() + "/page.html";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.page.data(), 1, c.page.size(), f);
        // A long tail after the sample: a one-byte label is checked against
        // the whole file, the rest against the sample only.
        const std::string tail(100000, 'x');
        std::fwrite(tail.data(), 1, tail.size(), f);
        std::fclose(f);
        f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<char> head(c.page.size());
        ASSERT_EQ(std::fread(head.data(), 1, head.size(), f), head.size());
        const htmlinput::DocumentCharset d = htmlinput::documentCharset(head, f);
        EXPECT_EQ(d.kind, c.kind) << c.name;
        EXPECT_EQ(d.note, c.note) << c.name;
        if (!d.note.empty() || c.line != 1) {
            EXPECT_EQ(d.line, c.line) << c.name;
        }
        EXPECT_EQ(std::ftell(f), static_cast<long>(head.size())) << c.name;  // the rest is still to read
        if (d.kind == ToUtf8::kSingleByte) {
            EXPECT_EQ(d.table[0xE9], 0xE9u) << c.name;    // é
            EXPECT_EQ(d.table[0x80], 0x20ACu) << c.name;  // windows-1252's euro sign
        }
        std::fclose(f);
    }
}

// The bytes through a decoder in pieces of `piece` bytes (0: one piece).
std::string decoded(ToUtf8* decoder, const std::string& bytes, size_t piece) {
    std::string text, out;
    const size_t step = piece == 0 ? bytes.size() : piece;
    for (size_t at = 0; at < bytes.size(); at += step) {
        decoder->convert(bytes.data() + at, std::min(step, bytes.size() - at), false, &out);
        text += out;
    }
    decoder->convert("", 0, true, &out);
    return text + out;
}

// The charset of an undeclared page as the reader decides it: from a first
// read of 64 KiB, the file left after it.
ToUtf8::Kind undeclaredKind(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return ToUtf8::kReplacement;
    std::vector<char> head(64 * 1024);
    head.resize(std::fread(head.data(), 1, head.size(), f));
    const ToUtf8::Kind kind = htmlinput::documentCharset(head, f).kind;
    std::fclose(f);
    return kind;
}

// Only the end of a page that goes on past the first read may be a cut
// character; a page read whole is judged whole, its last bytes too. So a
// page reads the same with and without a final line end: Shift_JIS or
// malformed UTF-8 at the very end makes it Shift_JIS, and a UTF-8
// character cut by the 64 KiB read leaves it UTF-8. (The browser the tests
// compare with shows あ for the first page too, and its own guess, GBK, for
// the second: without a declaration the charset is this reader's choice.)
TEST(DocumentCharset, AnUndeclaredPageReadWholeIsJudgedToItsEnd) {
    const std::string a = "\xE3\x81\x82";  // あ in UTF-8
    const struct {
        const char* name;
        size_t at;  // where the end starts: after "<p>" and filler
        std::string end;
        ToUtf8::Kind kind;
        std::string text;  // the end as UTF-8, worked by hand
    } cases[] = {
        {"あ in Shift_JIS", 3, "\x82\xA0", ToUtf8::kShiftJis, a},
        // E3 81 as Shift_JIS: JIS 0x6561, 縺 (as iconv's SHIFT_JIS has it).
        {"UTF-8 cut by the page's end", 3, "\xE3\x81", ToUtf8::kShiftJis, "\xE7\xB8\xBA"},
        {"あ in UTF-8", 3, a, ToUtf8::kUtf8, a},
        // 65535 bytes, and 65536 with the line end: the first read takes
        // them all and reaches the end.
        {"あ in Shift_JIS at 64 KiB", 65533, "\x82\xA0", ToUtf8::kShiftJis, a},
        // The 64 KiB read ends after E3 81: the page goes on.
        {"UTF-8 cut by the first read", 65534, a + "</p>", ToUtf8::kUtf8, a + "</p>"},
    };
    lftest::TestDir dir;
    for (const auto& c : cases) {
        for (const char* lineEnd : {"", "\n"}) {
            const std::string filler = "<p>" + std::string(c.at - 3, 'x');
            const std::string page = filler + c.end + lineEnd, path = dir.file("page.html");
            ASSERT_TRUE(lftest::writeFile(path, page));
            const ToUtf8::Kind kind = undeclaredKind(path);
            EXPECT_EQ(kind, c.kind) << c.name << (*lineEnd ? ", line end" : "");
            ToUtf8 decoder(kind);
            EXPECT_EQ(decoded(&decoder, page, 64 * 1024), filler + c.text + lineEnd)
                << c.name << (*lineEnd ? ", line end" : "");
        }
    }
}

TEST(DocumentCharset, DecodesToWellFormedUtf8InAnyPieces) {
    const std::string a = "\xE3\x81\x82";  // あ
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        ToUtf8::Kind kind;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UTF-8", ToUtf8::kUtf8, "a" + a + "\xF0\x9F\x98\x80z", "a" + a + "\xF0\x9F\x98\x80z"},
        {"UTF-8 malformed, NUL", ToUtf8::kUtf8, std::string("a\xFF\xC0\x80\0b\xE3\x81", 8),
         "a" + fffd + fffd + fffd + "b" + fffd},
        {"Shift_JIS", ToUtf8::kShiftJis, "x\x82\xA0y\x87\x40", "x" + a + "y\xE2\x91\xA0"},  // ①: a Windows code
        {"EUC-JP", ToUtf8::kEucJp, "x\xA4\xA2y", "x" + a + "y"},
        {"UTF-16LE", ToUtf8::kUtf16LE,
         std::string("\xFF\xFE"
                     "a\0\x42\x30\x3D\xD8\x00\xDE",
                     10),
         "a" + a + "\xF0\x9F\x98\x80"},
        {"UTF-16BE", ToUtf8::kUtf16BE, std::string("\xFE\xFF\0a\x30\x42\0\0", 8), "a" + a},
        {"UTF-16 odd byte", ToUtf8::kUtf16LE, std::string("a\0b", 3), "a" + fffd},
    };
    for (const auto& c : cases) {
        for (size_t piece : {0, 1, 2, 3}) {
            ToUtf8 decoder(c.kind);
            EXPECT_EQ(decoded(&decoder, c.bytes, piece), c.text) << c.name << ", pieces of " << piece;
        }
    }
    // A one-byte charset by its table; NUL and the C1 controls show nothing.
    uint32_t table[256];
    ASSERT_TRUE(htmlinput::singleByteTable("windows-1252", table));
    for (size_t piece : {0, 1}) {
        ToUtf8 decoder(table);
        EXPECT_EQ(decoded(&decoder, std::string("caf\xE9 \x80\x81\0!", 9), piece), "caf\xC3\xA9 \xE2\x82\xAC!");
    }
}

}  // namespace

namespace {

// The East Asian decoders keep their state across pieces: a two- or
// four-byte code, an escape or a JIS X 0208 pair cut anywhere decodes as
// the whole does (the whole's text is checked against the browser in
// test_pageinput), and a code cut by the document's end is one U+FFFD.
TEST(DocumentCharset, MultiByteCodesCutAnywhereDecodeAsWhole) {
    const struct {
        const char* name;
        ToUtf8::Kind kind;
        std::string bytes;
    } cases[] = {
        {"EUC-KR", ToUtf8::kEucKr,
         "a\xB0\xA1\x8C\x63\xB0"
         "A\x80\xC8\xFF\xB0\xA1"},
        {"GB18030", ToUtf8::kGb18030,
         "\x80\xD6\xD0\x81\x35\xF4\x37\x95\x32\x82\x36\x81\x30\x81x\x81\x30"
         "A\xFE\x51\xA3\xA0"},
        {"Big5", ToUtf8::kBig5,
         "\xA4\xA4\x88\x62\x8E\x69\xA4"
         "A\xA1\x7F\xFF\xA4\xE5"},
        {"ISO-2022-JP", ToUtf8::kIso2022Jp,
         "a\x1B$BF|K\\8l\x1B(J\\~\x1B(I16\x1B(B\x1B$B\x1B(Bb\x1B$B$\n$\"\x1B(X\x1B(Bc\x1B$@$\"\x1B(B"},
    };
    for (const auto& c : cases) {
        ToUtf8 whole(c.kind);
        const std::string text = decoded(&whole, c.bytes, 0);
        for (size_t piece : {1, 2, 3}) {
            ToUtf8 decoder(c.kind);
            EXPECT_EQ(decoded(&decoder, c.bytes, piece), text) << c.name << ", pieces of " << piece;
        }
        // Cut by the end: the last code's first bytes give one U+FFFD.
        for (const std::string& cut : {std::string("\xB0"), std::string("\x81\x30"), std::string("\x81\x30\x81")}) {
            if (c.kind == ToUtf8::kIso2022Jp || (c.kind != ToUtf8::kGb18030 && cut.size() > 1)) continue;
            ToUtf8 decoder(c.kind);
            EXPECT_EQ(decoded(&decoder, "x" + cut, 1), "x\xEF\xBF\xBD") << c.name;
        }
    }
    ToUtf8 jis(ToUtf8::kIso2022Jp);
    EXPECT_EQ(decoded(&jis, "\x1B$B$", 1), "\xEF\xBF\xBD");
}

}  // namespace
