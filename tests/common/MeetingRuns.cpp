/*
 * Turns the word list's records into PDIC text, a one-book project and sample headwords for runs
 * that meet in one folder, and looks at the output trees such runs leave. treeFiles walks a tree
 * through the recursive listFiles. temporaryFiles filters those names by prefix. filesNeitherOf
 * combines both with sameBytes to find files that match neither the before tree nor the after
 * tree. wordListPdicText and wordListWords scale their step the same way under AddressSanitizer,
 * so a word picked from the list is one the text holds whenever the caller's steps agree.
 */
#include "tests/common/MeetingRuns.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "foundation/pathutil.h"
#include "tests/common/TestDir.h"

namespace lftest {

namespace {

// rel starts as "" and grows as "/a/b"; the leading slash is cut when a file is recorded, so a
// file at the top comes out as "name". lstat keeps a symbolic link from being followed, and a link
// is neither a directory nor a regular file, so it is not listed. A name whose lstat fails, such
// as one removed after the listing, is passed over.
void listFiles(const std::string& dir, const std::string& rel, std::vector<std::string>* out) {
    for (const std::string& name : listDir(dir + rel)) {
        struct stat st;
        const std::string path = rel + "/" + name;
        if (lstat((dir + path).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            listFiles(dir, path, out);
        else if (S_ISREG(st.st_mode))
            out->push_back(path.substr(1));
    }
}

}  // namespace

std::string wordListPdicText(const std::vector<WordRecord>& records, size_t step) {
#if defined(__SANITIZE_ADDRESS__)
    // Scaled here and in wordListWords alike, so both functions visit the same entries.
    step *= 4;
#endif
    std::string text;
    for (size_t i = 0; i < records.size(); i += step) {
        const WordRecord& r = records[i];
        // The reading is bracketed only when there is one: headword "X", reading "" and meaning
        // "/a/" give "X /// /a/\r\n".
        text += r.headword + " /// " + (r.reading.empty() ? "" : "[" + r.reading + "] ") + r.meaning + "\r\n";
    }
    return text;
}

std::string wordListProject(const std::string& title, const std::string& source) {
    // title and source go into the XML as they are, so they must hold no markup characters.
    return "<?xml version=\"1.0\"?>\n<BookSet>\n<booklist>\n<BookInfo><source><SourceInfo><inFile>$(BASE)/" + source +
           "</inFile><sourceTypeID>5</sourceTypeID></SourceInfo></source><bookTitle>" + title +
           "</bookTitle><dirName>EDICT</dirName></BookInfo>\n</booklist>\n<outputPath>out</outputPath>\n"
           "<ebType>1</ebType>\n<indexDef>1</indexDef>\n</BookSet>\n";
}

std::vector<std::string> wordListWords(const std::vector<WordRecord>& records, size_t step) {
#if defined(__SANITIZE_ADDRESS__)
    step *= 4;
#endif
    std::vector<std::string> words;
    // The parts start at a quarter, a half and three quarters of the list, rounded down to a
    // multiple of step so that i only meets entries the text holds: with 1000 records and step 8,
    // part 1 starts at 1000/4/8*8 = 248. A part whose remaining entries hold no kanji headword
    // adds nothing, so fewer than three words may come back.
    for (size_t part = 1; part <= 3; ++part)
        for (size_t i = records.size() * part / 4 / step * step; i < records.size(); i += step) {
            const std::string word = sjisText(records[i].headword);
            // For an empty conversion word[0] is the string's terminating null, which neither
            // range accepts.
            const unsigned char lead = static_cast<unsigned char>(word[0]);
            // The Shift_JIS lead-byte ranges this code takes as the start of a kanji.
            if ((lead >= 0x89 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xE9)) {
                words.push_back(word);
                break;
            }
        }
    return words;
}

std::vector<std::string> treeFiles(const std::string& dir) {
    std::vector<std::string> out;
    listFiles(dir, "", &out);
    return out;
}

std::vector<std::string> temporaryFiles(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& f : treeFiles(dir)) {
        const std::string name = pathFileName(f);
        // Both prefixes are ten characters long, and a shorter name simply compares unequal.
        if (name.compare(0, 10, ".lexforge-") == 0 || name.compare(0, 10, ".packwell-") == 0) found.push_back(f);
    }
    return found;
}

bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    // Each file is read in 1 MiB pieces. At end of file the read sets failbit, but gcount still
    // gives the partial piece, so unequal counts mean unequal lengths. Once both streams are
    // exhausted, both counts are 0 and the files match.
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
        if (fa.gcount() == 0) return true;
    }
}

std::string treeDifference(const std::string& want, const std::string& got) {
    std::string out;
    // stderr is merged so that a failing diff still shows why. The command's status is ignored,
    // and only its output counts.
    runCommand("diff -r --no-dereference " + shellQuote(want) + " " + shellQuote(got) + " 2>&1", &out);
    return out;
}

std::vector<std::string> filesNeitherOf(const std::string& out, const std::string& before, const std::string& after) {
    const std::vector<std::string> temporary = temporaryFiles(out);
    std::vector<std::string> neither;
    for (const std::string& f : treeFiles(out)) {
        if (std::find(temporary.begin(), temporary.end(), f) != temporary.end()) continue;
        // A counterpart that is missing makes sameBytes false, so a file that is in neither tree
        // is reported.
        if (!sameBytes(out + "/" + f, before + "/" + f) && !sameBytes(out + "/" + f, after + "/" + f))
            neither.push_back(f);
    }
    return neither;
}

std::string leftoversReportProblem(const std::string& log, size_t left) {
    // With nothing left, any "Removed" in the log is wrong. Otherwise the exact line with its
    // count must appear, singular for one: left 1 wants "Removed 1 temporary file left by an
    // interrupted run\n".
    if (left == 0)
        return log.find("Removed") == std::string::npos ? "" : "a removal is reported where nothing was left:\n" + log;
    const std::string line = "Removed " + std::to_string(left) + (left == 1 ? " temporary file" : " temporary files") +
                             " left by an interrupted run\n";
    return log.find(line) != std::string::npos ? "" : "no line \"" + line + "\" in:\n" + log;
}

}  // namespace lftest
