#include "tests/common/BrowserPages.h"

#include <unistd.h>

#include <cstdlib>

#include "foundation/codes/jclib.h"
#include "tests/common/TestDir.h"

namespace lftest {

namespace {

// Encodes one code point with wideToUtf8 into at most four bytes and appends as many bytes as it
// reports.
void appendUtf8(unsigned long c, std::string* out) {
    const uint32_t wide = static_cast<uint32_t>(c);
    char bytes[4];
    out->append(bytes, static_cast<size_t>(wideToUtf8(&wide, 1, bytes)));
}

// Reads exactly four hex digits at s[at], in either case; for example "00e9" gives 0xE9. False
// when fewer than four characters remain or one is not a hex digit, in which case *value may hold
// a partial number.
bool hex4(const std::string& s, size_t at, unsigned long* value) {
    if (at + 4 > s.size()) return false;
    *value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        *value = *value * 16 + static_cast<unsigned long>(d);
    }
    return true;
}

}  // namespace

// Copies bytes up to the first unescaped quote, so raw UTF-8 passes through unchanged. *at is
// moved only on success; out is cleared even when the literal turns out to be bad.
bool jsonString(const std::string& s, size_t* at, std::string* out) {
    size_t i = *at;
    if (i >= s.size() || s[i] != '"') return false;
    out->clear();
    for (++i; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            *at = i + 1;
            return true;
        }
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        // A backslash as the last character cannot start an escape, so the literal is malformed.
        if (++i >= s.size()) return false;
        switch (s[i]) {
            case '"': out->push_back('"'); break;
            case '\\': out->push_back('\\'); break;
            case '/': out->push_back('/'); break;
            case 'b': out->push_back('\b'); break;
            case 'f': out->push_back('\f'); break;
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case 'u': {
                unsigned long c1;
                if (!hex4(s, i + 1, &c1)) return false;
                i += 4;
                unsigned long c2;
                if (c1 >= 0xD800 && c1 < 0xDC00 && i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u' &&
                    hex4(s, i + 3, &c2) && c2 >= 0xDC00 && c2 < 0xE000) {
                    c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                    // Skips the six characters of the second escape; the loop's ++i then moves
                    // past its last digit.
                    i += 6;
                }
                appendUtf8(c1, out);
                break;
            }
            default: return false;
        }
    }
    return false;
}

std::map<std::string, BrowserPage> browserPages(const std::vector<std::string>& pages, std::string* error,
                                               bool columns) {
    std::map<std::string, BrowserPage> result;
    const std::string js = std::string(LF_SOURCE_DIR) + "/tests/common/browser/js";
    // Without the puppeteer-core package the script cannot run, so the caller gets an empty map
    // and this hint.
    if (access((js + "/node_modules/puppeteer-core").c_str(), R_OK) != 0) {
        *error = "puppeteer-core is not installed: run scripts/setup.sh";
        return result;
    }
    TestDir dir;
    std::string list;
    for (const std::string& p : pages) list += p + "\n";
    writeFile(dir.file("pages.txt"), list);
    std::string out;
    const std::string command = "node " + shellQuote(js + "/pagetext.mjs") + (columns ? " --columns" : "") + " --list " +
                                shellQuote(dir.file("pages.txt")) + " > " + shellQuote(dir.file("out.txt")) +
                                " 2> " + shellQuote(dir.file("err.txt"));
    // A non-zero exit from the pipeline reports the script's standard error and returns no pages.
    if (runCommand(command) != 0) {
        const Bytes err = readFile(dir.file("err.txt"));
        *error = "the browser failed: " + std::string(err.begin(), err.end());
        return result;
    }
    const Bytes bytes = readFile(dir.file("out.txt"));
    const std::string text(bytes.begin(), bytes.end());
    BrowserPage* current = nullptr;
    bool ended = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // Skips the two-character tag such as "L " so that jsonString starts at the opening quote.
        size_t pos = 2;
        std::string value;
        bool ok = true;
        if (line == "END") {
            ended = true;
        } else if (line.compare(0, 2, "P ") == 0) {
            ok = jsonString(line, &pos, &value);
            // A path seen twice reuses its map entry, so its later lines are added after the
            // earlier ones.
            current = &result[value];
        } else if (current == nullptr) {
            ok = false;
        } else if (line.compare(0, 2, "L ") == 0) {
            ok = jsonString(line, &pos, &value);
            current->lines.push_back(value);
        } else if (line.compare(0, 2, "A ") == 0) {
            ok = jsonString(line, &pos, &value);
            current->links.push_back(value);
        } else if (line.compare(0, 2, "T ") == 0) {
            // atol yields 0 for text that is not a number, so a malformed count is not reported as
            // an error.
            current->tabLines = static_cast<size_t>(std::atol(line.c_str() + 2));
        } else if (line.compare(0, 2, "M ") == 0) {
            ok = jsonString(line, &pos, &value);
            current->marks.push_back(value);
        } else if (line.compare(0, 2, "C ") == 0) {
            ok = jsonString(line, &pos, &value);
            current->columns.push_back(value);
        } else if (line.compare(0, 2, "E ") == 0) {
            ok = jsonString(line, &pos, &current->error);
        } else if (line.compare(0, 2, "H ") == 0) {
            BrowserHeading h;
            h.level = std::atoi(line.c_str() + 2);
            pos = line.find(' ', 2);
            // Expects "H level "id" "text"": pos moves past the space after the level to the id's
            // quote, and after the id, ++pos skips the one space before the text.
            ok = pos != std::string::npos && jsonString(line, &++pos, &h.id) && ++pos <= line.size() &&
                 jsonString(line, &pos, &h.text);
            current->headings.push_back(h);
        } else {
            ok = false;
        }
        if (!ok) {
            *error = "unreadable line from the browser: " + line.substr(0, 200);
            result.clear();
            return result;
        }
    }
    // Lines after "END" are still parsed; only a missing "END" counts as truncated output.
    if (!ended) {
        *error = "the browser's output ends early";
        result.clear();
    }
    return result;
}

// Asks for a single page without columns; when the browser could not be run, the result is an
// empty BrowserPage and *error explains why.
BrowserPage browserPage(const std::string& page, std::string* error) {
    std::map<std::string, BrowserPage> pages = browserPages({page}, error);
    auto it = pages.find(page);
    return it == pages.end() ? BrowserPage() : it->second;
}

}  // namespace lftest
