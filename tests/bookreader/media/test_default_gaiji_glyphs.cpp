// Gaiji glyphs of books built by the lexforge program with its default fonts
// (made from Debian's GNU Unifont hex file): the font files read back with
// the EB Library's ebfont and with our reader's font extraction. Every gaiji
// whose character the hex file draws, in either width, shows that glyph (a
// narrow glyph centred in a wide cell, a wide one narrowed to half its width
// in a narrow cell); every other gaiji is named in the build log's one
// "Gaiji without a glyph" line; every code of the fonts has its line in the
// viewer gaiji map. Runs on a page and a delimited source holding characters
// that become gaiji, then on the whole Django manual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bookreader/core/CEBReader.h"
#include "tests/common/RealFiles.h"
#include "tests/common/TestDir.h"

namespace {

const char kUnifont[] = "/usr/share/unifont/unifont_jp.hex";
const char kDjango[] = "/usr/share/doc/python-django-doc/html";

typedef std::vector<unsigned char> Glyph;  // rows of whole bytes, first dot in the top bit

// The glyphs of a hex font file: 16 bytes an 8-dot glyph, 32 a 16-dot one.
struct HexGlyphs {
    std::map<uint32_t, Glyph> narrow, wide;
};

HexGlyphs readHex(const char* path) {
    HexGlyphs out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const uint32_t cp = static_cast<uint32_t>(std::strtoul(line.substr(0, colon).c_str(), nullptr, 16));
        Glyph g;
        for (size_t i = colon + 1; i + 2 <= line.size(); i += 2)
            g.push_back(static_cast<unsigned char>(std::strtoul(line.substr(i, 2).c_str(), nullptr, 16)));
        if (g.size() == 16) out.narrow.emplace(cp, g);
        if (g.size() == 32) out.wide.emplace(cp, g);
    }
    return out;
}

// What a 16-dot-high cell should show for cp: the glyph of its own width,
// else the other width's made to fit; empty when the font has neither.
Glyph expectedGlyph(const HexGlyphs& hex, uint32_t cp, bool wide) {
    const auto& own = wide ? hex.wide : hex.narrow;
    auto it = own.find(cp);
    if (it != own.end()) return it->second;
    const auto& other = wide ? hex.narrow : hex.wide;
    it = other.find(cp);
    if (it == other.end()) return Glyph();
    Glyph g(wide ? 32 : 16, 0);
    for (int y = 0; y < 16; ++y) {
        if (wide) {  // 8 dots centred: 4 clear dots on either side
            const unsigned row = static_cast<unsigned>(it->second[static_cast<size_t>(y)]) << 4;
            g[static_cast<size_t>(2 * y)] = static_cast<unsigned char>(row >> 8);
            g[static_cast<size_t>(2 * y + 1)] = static_cast<unsigned char>(row & 0xFF);
        } else {  // each pair of dots becomes one
            const unsigned row = (static_cast<unsigned>(it->second[static_cast<size_t>(2 * y)]) << 8) |
                                 it->second[static_cast<size_t>(2 * y + 1)];
            unsigned char b = 0;
            for (int x = 0; x < 8; ++x)
                if (row & (0xC000u >> (2 * x))) b = static_cast<unsigned char>(b | (0x80 >> x));
            g[static_cast<size_t>(y)] = b;
        }
    }
    return g;
}

bool blank(const Glyph& g) {
    return std::all_of(g.begin(), g.end(), [](unsigned char b) { return b == 0; });
}

// An XBM file's bits (first dot in the low bit) as a Glyph.
Glyph readXbm(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    Glyph g;
    for (size_t at = text.find('{'); (at = text.find("0x", at)) != std::string::npos; at += 2) {
        unsigned v = static_cast<unsigned>(std::strtoul(text.substr(at, 4).c_str(), nullptr, 16)), r = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (v & (1u << bit)) r |= 0x80u >> bit;
        g.push_back(static_cast<unsigned char>(r));
    }
    return g;
}

// A project of one book with the given sources (path, type, field spec),
// built by the lexforge program into out; the log of the run.
std::string buildWithLexforge(const lftest::TestDir& dir, const std::string& dirName,
                              const std::vector<std::vector<std::string>>& sources, int* status) {
    const std::string lexforge = lftest::shellQuote(lftest::binDir() + "/lexforge");
    const std::string project = dir.file("book.lfx");
    std::string out;
    *status = lftest::runCommand(lexforge + " new --force --output " + lftest::shellQuote(dir.file("out")) + " " +
                                     lftest::shellQuote(project) + " && " + lexforge + " book add " +
                                     lftest::shellQuote(project) + " --title Glyphs --dir " + dirName + " 2>&1",
                                 &out);
    if (*status != 0) return out;
    // The sources go into the project file at once (a manual has hundreds).
    std::ifstream in(project);
    std::stringstream all;
    all << in.rdbuf();
    std::string xml = all.str();
    std::string list = "<source>\n";
    for (const auto& s : sources) {
        list += "<SourceInfo><inFile>" + s[0] + "</inFile><title></title><sourceTypeID>" + s[1] + "</sourceTypeID>";
        if (s.size() > 2) list += "<fields>" + s[2] + "</fields>";
        list += "</SourceInfo>\n";
    }
    list += "</source>\n";
    const size_t at = xml.find("<BookInfo>");
    if (at == std::string::npos) return "no book in the project:\n" + xml;
    xml.insert(at + 10, list);
    lftest::writeFile(project, xml);
    *status = lftest::runCommand(lexforge + " build " + lftest::shellQuote(project) + " 2>&1", &out);
    return out;
}

struct Counts {
    int gaiji = 0;  // codes in the book's fonts
    int drawn = 0;  // with the default font's glyph
    int named = 0;  // blank and named in the log
};

// Checks the book out/<dirName> against the hex file, through ebfont and our
// reader, and against the log of its build.
Counts checkGlyphs(const lftest::TestDir& dir, const std::string& dirName, const std::string& log,
                   const HexGlyphs& hex) {
    Counts n;
    const std::string out = dir.file("out");
    // The viewer map: code -> code point.
    std::map<uint32_t, uint32_t> map;
    {
        std::ifstream in(out + "/" + dirName + ".map");
        std::string line;
        while (std::getline(in, line)) {
            const uint32_t code = static_cast<uint32_t>(std::strtoul(line.substr(1, 4).c_str(), nullptr, 16));
            const uint32_t cp = line.size() > 7 && line[6] == 'u'
                                    ? static_cast<uint32_t>(std::strtoul(line.c_str() + 7, nullptr, 16))
                                    : 0;
            EXPECT_TRUE(map.emplace(code, cp).second) << "two lines for " << line;
        }
    }
    // The one log line naming gaiji without a glyph.
    std::set<uint32_t> named;
    size_t lines = 0;
    for (size_t at = 0; (at = log.find("Gaiji without a glyph(", at)) != std::string::npos; ++at) {
        ++lines;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        for (size_t u = 0; (u = line.find("U+", u)) != std::string::npos; u += 2)
            named.insert(static_cast<uint32_t>(std::strtoul(line.c_str() + u + 2, nullptr, 16)));
    }
    EXPECT_LE(lines, 1u) << log;

    const std::string fonts = dir.file("ebfont");
    std::string said;
    EXPECT_EQ(lftest::runCommand("mkdir -p " + lftest::shellQuote(fonts) + " && ebfont -o " +
                                     lftest::shellQuote(fonts) + " " + lftest::shellQuote(out) + " 2>&1",
                                 &said),
              0)
        << said;
    std::string lower = dirName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::set<uint32_t> blankCodePoints;
    for (const bool wide : {false, true}) {
        CEBReader reader;
        const std::string fontFile = out + "/" + dirName + "/GAIJI/" + (wide ? "GAI16F00" : "GAI16H00");
        const bool readable = reader.openSingleFile(fontFile.c_str()) == 1;
        const std::string folder = fonts + "/" + lower + "/16/" + (wide ? "wide" : "narrow");
        for (const std::string& file : lftest::listDir(folder)) {
            const uint32_t code = static_cast<uint32_t>(std::strtoul(file.c_str(), nullptr, 16));
            const Glyph theirs = readXbm(folder + "/" + file);
            ++n.gaiji;
            char where[32];
            std::snprintf(where, sizeof where, "%s %04X", wide ? "wide" : "narrow", code);
            auto line = map.find(code);
            if (line == map.end() || line->second == 0) {
                ADD_FAILURE() << where << ": no line with a code point in the viewer map";
                continue;
            }
            const uint32_t cp = line->second;
            char name[48];
            std::snprintf(name, sizeof name, "%s (U+%04X)", where, cp);
            // Our reader's font extraction gives what ebfont gives.
            unsigned char ours[32];
            uint32_t w = 0, h = 0;
            EXPECT_TRUE(readable && reader.readGaijiBitmap(wide ? 16 : 8, 16, code, &w, &h, ours, sizeof ours) == 1)
                << name;
            EXPECT_EQ(Glyph(ours, ours + w * h / 8), theirs) << name << ": our reader";
            const Glyph expected = expectedGlyph(hex, cp, wide);
            if (!expected.empty()) {
                EXPECT_EQ(theirs, expected) << name << ": not the default font's glyph";
                EXPECT_EQ(named.count(cp), 0u) << name << " is drawn but named in the log";
                ++n.drawn;
            } else {
                EXPECT_TRUE(blank(theirs)) << name;
                EXPECT_EQ(named.count(cp), 1u) << name << " has no glyph and is not named in the log";
                blankCodePoints.insert(cp);
            }
        }
    }
    n.named = static_cast<int>(blankCodePoints.size());
    EXPECT_EQ(named, blankCodePoints) << "the log names exactly the gaiji without a glyph";
    // Each code of the fonts has its map line and each map line its code.
    EXPECT_EQ(static_cast<size_t>(n.gaiji), map.size());
    return n;
}

const std::string kCharacters =
    "em \u2014 en \u2013 le \u2264 ge \u2265 euro \u20AC heart \u2665 bullet \u2023 check \u2713 ni \u4F60 "
    "accents \u00E9 \u00E8 \u00F1 \u00FC \u00C5 \u00F8 \u0151 greek \u03B1 \u03B2 \u03A9 pilcrow \u00B6 "
    "icon \uF179 end";

}  // namespace

TEST(DefaultGaijiGlyphs, PageAndDelimitedSource) {
    LF_REQUIRE_REAL_FILE(kUnifont);
    const HexGlyphs hex = readHex(kUnifont);
    struct Case {
        const char* what;
        const char* file;
        std::string content;
        const char* type;
        const char* fields;
    } cases[] = {
        {"page (type 7)", "page.html",
         "<html><head><meta charset=\"utf-8\"><title>Characters</title></head><body>\n<h1>Characters \u2014 "
         "all</h1>\n<p>" +
             kCharacters + "</p>\n</body></html>\n",
         "7", nullptr},
        {"delimited (type 9)", "words.tsv", "characters\t" + kCharacters + "\n", "9",
         "enc=utf-8;delim=\t;fields=headword|meaning|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lftest::TestDir dir;
        lftest::writeFile(dir.file(c.file), c.content);
        std::vector<std::string> source = {dir.file(c.file), c.type};
        if (c.fields) source.push_back(c.fields);
        int status = -1;
        const std::string log = buildWithLexforge(dir, "GLYPHS", {source}, &status);
        ASSERT_EQ(status, 0) << log;
        EXPECT_NE(log.find("Done."), std::string::npos) << log;
        const Counts n = checkGlyphs(dir, "GLYPHS", log, hex);
        // Characters no JIS X 0208 code holds are among the gaiji; the icon
        // is the one the default font lacks.
        EXPECT_GE(n.gaiji, 6) << log;
        EXPECT_EQ(n.named, 1) << log;
        EXPECT_NE(log.find("U+F179"), std::string::npos) << log;
        std::printf("%s: %d gaiji, %d drawn, %d named\n", c.what, n.gaiji, n.drawn, n.named);
    }
}

TEST(DefaultGaijiGlyphs, WholeDjangoManual) {
    LF_REQUIRE_REAL_FILE(kUnifont);
    LF_REQUIRE_REAL_FILE(kDjango);
    const HexGlyphs hex = readHex(kUnifont);
    std::vector<std::vector<std::string>> sources;
    std::string found;
    ASSERT_EQ(lftest::runCommand("find " + lftest::shellQuote(kDjango) + " -name '*.html' | sort", &found), 0);
    std::istringstream pages(found);
    for (std::string page; std::getline(pages, page);) sources.push_back({page, "7"});
    ASSERT_GT(sources.size(), 500u);
    lftest::TestDir dir;
    int status = -1;
    const std::string log = buildWithLexforge(dir, "DJANGO", sources, &status);
    ASSERT_EQ(status, 0) << log;
    const Counts n = checkGlyphs(dir, "DJANGO", log, hex);
    // Its private-use icons at least have no glyph.
    EXPECT_NE(log.find("U+F179"), std::string::npos);
    EXPECT_GE(n.named, 3);
    std::printf("Django manual (%zu pages): %d gaiji, %d drawn, %d named\n", sources.size(), n.gaiji, n.drawn, n.named);
}
