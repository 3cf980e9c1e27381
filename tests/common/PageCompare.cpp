// Book text against the browser's reading of the same page.
#include "tests/common/PageCompare.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "foundation/codes/jclib.h"

namespace lftest {

namespace {

using Words = std::vector<std::string>;

// Lead bytes of two-byte Shift_JIS characters. The single-byte half-width katakana between them
// fall outside these ranges and count as one byte.
bool sjisLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The ASCII characters of a word (of Shift_JIS text when sjis: two-byte
// characters and the EB Library's "<?>" left out).
std::string asciiOf(const std::string& word, bool sjis) {
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        // Skips all three bytes of "<?>": two here and one by the loop.
        if (sjis && word.compare(i, 3, "<?>") == 0) {
            i += 2;
            continue;
        }
        // Skips the trailing byte with its lead. Any other byte outside printable ASCII is
        // dropped, so "a\xC2\xA0b" as non-Shift_JIS text gives "ab".
        if (sjis && sjisLead(c)) {
            ++i;
            continue;
        }
        if (c > 0x20 && c < 0x7F) out += static_cast<char>(c);
    }
    return out;
}

bool isOrderedMark(const std::string& w) {
    // "12." is a mark, while "." (too short) and "1.2." (a dot among the digits) are not.
    if (w.size() < 2 || w.back() != '.') return false;
    return std::all_of(w.begin(), w.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

// The words of a line: runs between blanks (ASCII ones, and the
// full-width space of Shift_JIS), reduced
// to their ASCII characters, empty ones left out. A list item's number at
// the line's start is left out on both sides alike.
Words wordsOf(const std::string& line, bool sjis) {
    Words out;
    std::string word;
    auto flush = [&]() {
        std::string a = asciiOf(word, sjis);
        word.clear();
        if (!a.empty()) out.push_back(a);
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            flush();
        } else if (sjis && sjisLead(c) && i + 1 < line.size()) {
            // The full-width space ends a word just as an ASCII blank does.
            if (c == 0x81 && static_cast<unsigned char>(line[i + 1]) == 0x40) {
                flush();
            } else {
                word += line.substr(i, 2);
            }
            ++i;
        } else {
            word += static_cast<char>(c);
        }
    }
    flush();
    // Only a number mark such as "3." is dropped here, and only as the first word. The browser
    // shows ordered list numbers, and both sides lose them alike.
    if (!out.empty() && isOrderedMark(out[0])) out.erase(out.begin());
    return out;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// "&amp;" comes last, so "&amp;lt;" becomes "&lt;" and not "<". Each search resumes one byte past
// the replaced spot. Any remaining reference becomes a two-byte non-ASCII pair, which asciiOf then
// drops without splitting the word: "a&eacute;b" gives the single word "ab".
std::string decodeBasic(std::string s) {
    static const std::pair<const char*, const char*> kRefs[] = {
        {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    for (const auto& r : kRefs)
        for (size_t at = s.find(r.first); at != std::string::npos; at = s.find(r.first, at + 1))
            s.replace(at, std::strlen(r.first), r.second);
    // Any other reference is a character beyond ASCII, which the words leave out.
    static const std::regex kOther("&#?[A-Za-z0-9]+;");
    return std::regex_replace(s, kOther, "\xC2\xA0");
}

// The texts of the page's images, and its title, from its source.
void pageTexts(const std::string& page, std::vector<Words>* alts, Words* title) {
    // A page that cannot be read gives an empty source, so there are no alt texts and the title is
    // left unchanged.
    std::ifstream in(page, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string src = buf.str();
    // A double-quoted value lands in group 3 and a single-quoted one in group 4; one of them
    // always matches.
    static const std::regex kAlt("<(img|object|area|input)\\b[^>]*?\\balt\\s*=\\s*(\"([^\"]*)\"|'([^']*)')",
                                 std::regex::icase);
    for (auto it = std::sregex_iterator(src.begin(), src.end(), kAlt); it != std::sregex_iterator(); ++it) {
        const std::string v = (*it)[3].matched ? (*it)[3].str() : (*it)[4].str();
        Words w = wordsOf(decodeBasic(v), false);
        if (!w.empty()) alts->push_back(w);
    }
    // Longest first. std::sort is not stable, so alt texts with equal word counts come in no fixed
    // order.
    std::sort(alts->begin(), alts->end(), [](const Words& a, const Words& b) { return a.size() > b.size(); });
    static const std::regex kTitle("<title[^>]*>([^<]*)</title>", std::regex::icase);
    std::smatch m;
    // Only the first title is used, and its references are decoded before it is split into words.
    if (std::regex_search(src, m, kTitle)) *title = wordsOf(decodeBasic(m[1].str()), false);
}

// An empty needle gives npos, which ends the callers' search loops. Callers resume at at+1, so
// overlapping occurrences are found too.
size_t findRun(const Words& hay, size_t from, const Words& needle) {
    if (needle.empty() || hay.size() < needle.size()) return std::string::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<long>(i))) return i;
    return std::string::npos;
}

// The same where the words marked optional (an image's text) may be passed
// over; *end is past the last word of the run found. A run that starts on
// a word of the text is taken before one that starts inside an image's text.
size_t findRun(const Words& hay, const std::vector<bool>& optional, size_t from, const Words& needle, size_t* end) {
    // needle must not be empty, since needle[0] is read. comparePage only passes non-empty lines.
    // Pass 0 starts runs only on text words and pass 1 only on image words. Within a run, an
    // optional word that does not match is stepped over, while a text word that does not match
    // ends the try: hay "A x y B" with x and y optional and needle "A B" gives 0 with *end 4.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = from; i < hay.size(); ++i) {
            if (hay[i] != needle[0] || optional[i] != (pass == 1)) continue;
            size_t h = i, n = 0;
            while (n < needle.size() && h < hay.size()) {
                if (hay[h] == needle[n]) {
                    ++h;
                    ++n;
                } else if (optional[h]) {
                    ++h;
                } else {
                    break;
                }
            }
            if (n == needle.size()) {
                *end = h;
                return i;
            }
        }
    }
    return std::string::npos;
}

std::string joined(const Words& w) {
    std::string s;
    for (const std::string& x : w) s += (s.empty() ? "" : " ") + x;
    return s;
}

// A list item's mark at p of a Shift_JIS line: its length, or 0.
size_t markAt(const std::string& line, size_t p) {
    // The two bullet bytes, or digits followed by a dot: "12. x" at 0 gives 3, while "12 x" and ".
    // x" give 0 (a dot needs at least one digit before it).
    if (line.compare(p, 2, "\x81\x45") == 0) return 2;
    size_t q = p;
    while (q < line.size() && line[q] >= '0' && line[q] <= '9') ++q;
    if (q > p && q < line.size() && line[q] == '.') return q + 1 - p;
    return 0;
}

size_t skipBlanks(const std::string& line, size_t p) {
    for (;;) {
        if (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
            ++p;
        else if (line.compare(p, 2, "\x81\x40") == 0)
            p += 2;
        else
            return p;
    }
}

}  // namespace

// Counts always add up, but the merged samples stop at 40.
void PageComparison::add(const PageComparison& o) {
    browserLines += o.browserLines;
    missing += o.missing;
    extra += o.extra;
    blankLines += o.blankLines;
    stackedMarks += o.stackedMarks;
    for (const std::string& s : o.samples)
        if (samples.size() < 40) samples.push_back(s);
}

std::string PageComparison::summary() const {
    std::string s = std::to_string(browserLines) + " lines shown, " + std::to_string(missing) +
                    " of them on no line of the book, " + std::to_string(extra) +
                    " lines of the book the browser does not show, " + std::to_string(blankLines) +
                    " lines of blanks alone, " + std::to_string(stackedMarks) + " lines with stacked marks";
    for (const std::string& x : samples) s += "\n  " + x;
    return s;
}

PageComparison comparePage(const std::string& page, const std::string& bookText, const BrowserPage& shown) {
    PageComparison r;
    std::vector<Words> alts;
    Words title;
    pageTexts(page, &alts, &title);
    const std::vector<std::string> raw = splitLines(bookText);
    std::vector<Words> book;
    std::vector<std::vector<bool>> optional;
    for (const std::string& line : raw) {
        // Lines of blanks alone, and lines that begin with two items' marks.
        if (!line.empty() && skipBlanks(line, 0) == line.size()) ++r.blankLines;
        const size_t a = skipBlanks(line, 0);
        const size_t m1 = markAt(line, a);
        if (m1 > 0) {
            // A second mark: a bullet, or a number and its dot ("1." of
            // "1.1." is no mark) after a blank.
            const size_t b = skipBlanks(line, a + m1);
            const size_t m2 = markAt(line, b);
            const size_t after = b + m2;
            const bool bullet = m2 == 2 && line.compare(b, 2, "\x81\x45") == 0;
            // A second mark counts when it is a bullet, or when it is a number mark set off by a
            // blank from the first and followed by a blank or the line's end. "1. 2. text" is
            // stacked. "1.1. text" is not, since no blank lies between the marks. "1. 2.5" is not
            // either, since "2." runs on into "5".
            if (m2 > 0 && (bullet || (b > a + m1 && (after >= line.size() || skipBlanks(line, after) > after)))) {
                ++r.stackedMarks;
                if (r.samples.size() < 10) r.samples.push_back(page + ": stacked marks: " + asciiOf(line, true));
            }
        }
        Words w = wordsOf(line, true);
        // An image's text, which the browser does not give, may be passed over.
        std::vector<bool> skip(w.size(), false);
        // Every occurrence of every alt text marks its words as ones that may be passed over.
        for (const Words& alt : alts)
            for (size_t at = findRun(w, 0, alt); at != std::string::npos; at = findRun(w, at + 1, alt))
                std::fill(skip.begin() + static_cast<long>(at), skip.begin() + static_cast<long>(at + alt.size()), true);
        book.push_back(w);
        optional.push_back(skip);
    }
    // The page's title, at the top of the book's text.
    for (size_t l = 0; l < book.size(); ++l) {
        if (book[l].empty()) continue;
        if (!title.empty() && book[l] == title) {
            book[l].clear();
            optional[l].clear();
        }
        break;
    }
    // A debug dump for the pages whose path contains the variable's value.
    if (const char* dump = std::getenv("LF_DUMP_PAGE"))
        if (page.find(dump) != std::string::npos) {
            std::fprintf(stderr, "=== book\n%s\n=== browser\n", bookText.c_str());
            for (const std::string& l : shown.lines) std::fprintf(stderr, "%s\n", l.c_str());
        }
    // Lines of blanks the page itself shows (in preformatted text) may be
    // in the book too; the browser's lines of tabs alone are its separators
    // of table cells, which no line of the book stands for.
    size_t shownBlank = 0;
    // Counts browser lines that hold at least one space and nothing but spaces and tabs; the
    // book's count is lowered by that many, never below zero.
    for (const std::string& l : shown.lines)
        if (l.find(' ') != std::string::npos && l.find_first_not_of(" \t") == std::string::npos) ++shownBlank;
    r.blankLines = r.blankLines > shownBlank ? r.blankLines - shownBlank : 0;
    if (r.blankLines > 0) r.samples.push_back(page + ": " + std::to_string(r.blankLines) + " lines of blanks alone");
    // covered starts from optional, so the words of an image's text never make a line extra.
    std::vector<std::vector<bool>> covered = optional;
    // Browser lines are matched in order. Each search starts on the line of the last match, at the
    // word after it, and looks at most 400 book lines ahead. A line shown out of order, or too far
    // ahead, is therefore counted as missing.
    const size_t kWindow = 400;
    size_t line = 0, word = 0;
    for (const std::string& shownLine : shown.lines) {
        const Words w = wordsOf(shownLine, false);
        if (w.empty()) continue;
        ++r.browserLines;
        bool found = false;
        for (size_t l = line; l < book.size() && l < line + kWindow && !found; ++l) {
            size_t end = 0;
            size_t at = findRun(book[l], optional[l], l == line ? word : 0, w, &end);
            if (at == std::string::npos) continue;
            // Words found inside an image's text alone: the same words as
            // text of their own on the next line are what the browser shows.
            if (optional[l][at] && l + 1 < book.size()) {
                size_t nextEnd = 0;
                const size_t next = findRun(book[l + 1], optional[l + 1], 0, w, &nextEnd);
                if (next != std::string::npos && !optional[l + 1][next]) {
                    ++l;
                    at = next;
                    end = nextEnd;
                }
            }
            std::fill(covered[l].begin() + static_cast<long>(at), covered[l].begin() + static_cast<long>(end), true);
            line = l;
            word = end;
            found = true;
        }
        if (!found) {
            ++r.missing;
            if (r.samples.size() < 10) r.samples.push_back(page + ": shown, not in the book: " + joined(w));
        }
    }
    for (size_t l = 0; l < book.size(); ++l) {
        // A book line is extra when any of its words went unmatched. An empty line passes all_of
        // and is never extra.
        if (std::all_of(covered[l].begin(), covered[l].end(), [](bool b) { return b; })) continue;
        ++r.extra;
        if (r.samples.size() < 10) r.samples.push_back(page + ": in the book, not shown: " + joined(book[l]));
    }
    return r;
}

namespace {

}  // namespace

TypedHeading typedHeading(const std::string& shown) {
    TypedHeading h;
    std::vector<std::string> words;
    std::string word;
    // i runs up to shown.size() inclusive, so the last word is flushed. A UTF-8 no-break space
    // splits words just as ASCII white space does.
    for (size_t i = 0; i <= shown.size(); ++i) {
        const bool nbsp = i + 1 < shown.size() && static_cast<unsigned char>(shown[i]) == 0xC2 &&
                          static_cast<unsigned char>(shown[i + 1]) == 0xA0;
        if (i == shown.size() || std::isspace(static_cast<unsigned char>(shown[i])) || nbsp) {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (nbsp) ++i;
        } else {
            word += shown[i];
        }
    }
    // Permalink signs ("#", "§", "¶") shown at either end, alone or joined.
    static const char* const kSigns[] = {"#", "\xC2\xA7", "\xC2\xB6", "\xF0\x9F\x94\x97"};
    // Strips signs repeatedly from one end, so "¶#" at a word's end loses both. A word that
    // becomes empty is dropped and the next one is trimmed: "# Title §" gives "Title".
    auto trimSigns = [&](std::string* w, bool back) {
        for (bool again = true; again && !w->empty();) {
            again = false;
            for (const char* sign : kSigns) {
                const size_t n = std::strlen(sign);
                if (w->size() < n) continue;
                const size_t at = back ? w->size() - n : 0;
                if (w->compare(at, n, sign) != 0) continue;
                w->erase(at, n);
                again = true;
            }
        }
    };
    while (!words.empty()) {
        trimSigns(&words.back(), true);
        if (!words.back().empty()) break;
        words.pop_back();
    }
    while (!words.empty()) {
        trimSigns(&words.front(), false);
        if (!words.front().empty()) break;
        words.erase(words.begin());
    }
    for (const std::string& w : words) h.text += (h.text.empty() ? "" : " ") + w;
    // One code point per byte at most, so the buffer is large enough.
    std::vector<uint32_t> cps(h.text.size() + 1);
    const int n = utf8ToWide(h.text.data(), static_cast<int>(h.text.size()), cps.data());
    for (int i = 0; i < n; ++i) {
        unsigned char b[2];
        // A negative length marks a character Shift_JIS cannot hold. The conversion stops there,
        // with whole false, and the spaces at the end of the partial text are then trimmed. A zero
        // length adds nothing and is not counted as a character.
        const int len = unicodeCharToSjis(cps[static_cast<size_t>(i)], b);
        if (len < 0) {
            h.whole = false;
            break;
        }
        h.sjis.append(reinterpret_cast<const char*>(b), static_cast<size_t>(len));
        if (len > 0) ++h.characters;
    }
    while (!h.whole && !h.sjis.empty() && h.sjis.back() == ' ') h.sjis.pop_back();
    return h;
}

// A two-byte character takes two columns, and any single byte (ASCII or half-width katakana) takes
// one. A lead byte alone at the end counts as one.
size_t sjisColumns(const std::string& sjis) {
    size_t n = 0;
    for (size_t i = 0; i < sjis.size(); ++i) {
        if (sjisLead(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size()) {
            n += 2;
            ++i;
        } else {
            ++n;
        }
    }
    return n;
}

GaijiChars gaijiOfLog(const std::string& log) {
    GaijiChars out;
    // Reads only the first such line. Each " U+cp (code)" pair in hex maps code to cp; a pair that
    // does not parse is passed over by moving on three bytes.
    const size_t line = log.find("Gaiji without a glyph(");
    if (line == std::string::npos) return out;
    // Without a newline, find gives npos, and substr takes the rest of the log.
    const std::string text = log.substr(line, log.find('\n', line) - line);
    size_t at = 0;
    while ((at = text.find(" U+", at)) != std::string::npos) {
        unsigned cp = 0, code = 0;
        if (std::sscanf(text.c_str() + at, " U+%X (%X)", &cp, &code) == 2) out[code] = cp;
        at += 3;
    }
    return out;
}

std::string bookTextUtf8(const std::string& sjis, const GaijiChars& gaiji) {
    iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
    std::string out;
    for (size_t i = 0; i < sjis.size();) {
        unsigned code = 0;
        // An unknown character ("<?>") and a gaiji that has no entry in the map both become the
        // byte 0x01.
        if (sjis.compare(i, 3, "<?>") == 0) {
            out += '\x01';
            i += 3;
            continue;
        }
        // "<gXXXX>" is exactly seven bytes; the check for '>' at offset 6 rejects codes with fewer
        // than four hex digits.
        if (sjis.compare(i, 2, "<g") == 0 && std::sscanf(sjis.c_str() + i, "<g%4X>", &code) == 1 &&
            i + 7 <= sjis.size() && sjis[i + 6] == '>') {
            const auto it = gaiji.find(code);
            if (it == gaiji.end()) {
                out += '\x01';
            } else {
                char utf[8];
                out.append(utf, static_cast<size_t>(::wideToUtf8(&it->second, 1, utf)));
            }
            i += 7;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(sjis[i]);
        const size_t n = sjisLead(c) && i + 1 < sjis.size() ? 2 : 1;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            char in[2] = {sjis[i], n == 2 ? sjis[i + 1] : '\0'};
            char buf[8];
            char* ip = in;
            size_t il = n;
            char* op = buf;
            size_t ol = sizeof buf;
            // The conversion state is reset before each character. A character iconv rejects
            // becomes "<?>"; so does every non-ASCII character when iconv_open failed.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (cd != reinterpret_cast<iconv_t>(-1) && iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1))
                out.append(buf, sizeof buf - ol);
            else
                out += "<?>";
        }
        i += n;
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    return out;
}

}  // namespace lftest
