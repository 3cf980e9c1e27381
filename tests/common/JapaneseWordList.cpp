/*
 * Reads a Japanese word list in EUC-JP from a fixed path and converts it line by line with iconv.
 * One reader turns each entry into UTF-8 records of headword, reading and gloss text, filtered by
 * a caller's predicate. The other writes Shift_JIS lines "headword /// rest" to a file and picks
 * sample headwords from it. csvWordSource turns records into quoted CSV rows in the field order
 * kCsvWordFields names. Both readers skip the list's first line as its header.
 */
#include "tests/common/JapaneseWordList.h"

#include <iconv.h>

#include <fstream>

#include "tests/common/TestDir.h"

namespace lftest {

const char kJapaneseWordList[] = "/usr/share/edict/edict";
const char kCsvWordFields[] = "enc=utf-8;delim=,;fields=headword|kana|meaning|";

// Under AddressSanitizer only every tenth line number passes, to cut the work; otherwise every
// line passes.
bool wholeOrTenthUnderSanitizer(long line) {
#if defined(__SANITIZE_ADDRESS__)
    return line % 10 == 0;
#else
    (void)line;
    return true;
#endif
}

bool readJapaneseWordList(std::vector<WordRecord>* records,
                          const std::function<bool(long line, const WordRecord&)>& keep) {
    std::ifstream in(kJapaneseWordList, std::ios::binary);
    if (!in) return false;
    iconv_t cd = iconv_open("UTF-8", "EUC-JP");
    if (cd == reinterpret_cast<iconv_t>(-1)) return true;  // no records: the caller's count check fails
    std::string line;
    long lineNo = 0;
    while (std::getline(in, line)) {
        // The header is skipped, so keep receives the file's 1-based line number, 2 for the first
        // entry.
        if (lineNo++ == 0) continue;
        // A two-byte EUC-JP character becomes three UTF-8 bytes, so twice the input length plus
        // slack is ample room.
        std::vector<char> out(line.size() * 2 + 4);
        char* ip = &line[0];
        size_t il = line.size();
        char* op = out.data();
        size_t ol = out.size();
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) continue;  // not EUC-JP: not an entry
        const std::string u(out.data(), static_cast<size_t>(op - out.data()));
        // "headword [reading] /gloss/gloss/" or "headword /gloss/"
        const size_t space = u.find(' ');
        // At least two bytes must follow the space so the checks at space + 1 stay inside the
        // line.
        if (space == std::string::npos || u.size() < space + 3) continue;
        WordRecord r;
        r.headword = u.substr(0, space);
        size_t glossAt = space + 1;
        // Example: for "語 [ご] /word/" the reading is "ご" and meaning becomes "word/", keeping the
        // slashes after the first one.
        if (u.compare(space + 1, 1, "[") == 0) {
            const size_t close = u.find("] ", space);
            if (close == std::string::npos) continue;
            r.reading = u.substr(space + 2, close - space - 2);
            glossAt = close + 2;
        }
        if (u.compare(glossAt, 1, "/") != 0) continue;
        r.meaning = u.substr(glossAt + 1);
        if (keep && !keep(lineNo, r)) continue;
        records->push_back(r);
    }
    iconv_close(cd);
    return true;
}

size_t writePdicWordList(const std::string& path, std::vector<std::string>* words) {
    std::ifstream in(kJapaneseWordList, std::ios::binary);
    if (!in) return 0;
    iconv_t cd = iconv_open("SHIFT_JIS", "EUC-JP");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    std::string text, line;
    std::vector<std::string> heads;
    long lineNo = 0;
    while (std::getline(in, line)) {
        if (lineNo++ == 0) continue;  // the list's own header
#if defined(__SANITIZE_ADDRESS__)
        // Under AddressSanitizer only every fourth line is converted.
        if (lineNo % 4 != 0) continue;
#endif
        std::vector<char> buf(line.size() * 2 + 4);
        char* ip = &line[0];
        size_t il = line.size();
        char* op = buf.data();
        size_t ol = buf.size();
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
            // Resets the conversion state after a failed line so the next line starts from the
            // initial state.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        const std::string s(buf.data(), static_cast<size_t>(op - buf.data()));
        const size_t space = s.find(' ');
        if (space == std::string::npos || space == 0) continue;
        heads.push_back(s.substr(0, space));
        text += s.substr(0, space) + " /// " + s.substr(space + 1) + "\r\n";
    }
    iconv_close(cd);
    if (heads.empty() || !writeFile(path, text)) return 0;
    // For the starts of the second, third and fourth quarters, takes the first later headword
    // whose lead byte is a Shift_JIS kanji lead. With 100 heads the searches start at 25, 50 and
    // 75, giving at most three words.
    for (size_t part = 1; part <= 3; ++part) {
        for (size_t i = heads.size() * part / 4; i < heads.size(); ++i) {
            const unsigned char lead = static_cast<unsigned char>(heads[i][0]);
            if ((lead >= 0x89 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xE9)) {
                words->push_back(heads[i]);
                break;
            }
        }
    }
    // Returns the number of entries written; 0 means nothing was written.
    return heads.size();
}

// Doubles each quote inside, so a"b becomes "a""b".
std::string csvField(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string csvWordSource(const std::vector<WordRecord>& records) {
    std::string csv;
    for (const WordRecord& r : records)
        csv += csvField(r.headword) + "," + csvField(r.reading) + "," + csvField(r.meaning) + "\n";
    return csv;
}

}  // namespace lftest
