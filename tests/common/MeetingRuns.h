// Helpers of the checks of runs that meet in one folder or are cut short:
// books of Debian's EDICT word list as PDIC one-line text, large enough that
// two runs overlap, and the looks at an output tree such checks need.
#pragma once

#include <string>
#include <vector>

#include "tests/common/JapaneseWordList.h"

namespace lftest {

// Every step-th entry of the list from the first, as PDIC one-line text
// ("headword /// [reading] meaning"), UTF-8. Under the sanitizers a quarter
// of them, to keep the runs short.
std::string wordListPdicText(const std::vector<WordRecord>& records, size_t step);
// A project of one book, folder EDICT, of that text (source type 5) in the
// project's folder, output "out".
std::string wordListProject(const std::string& title, const std::string& source);
// Shift_JIS headwords (beginning with a kanji) from three parts of the list
// that every step-th entry holds (step a multiple of those the books use).
std::vector<std::string> wordListWords(const std::vector<WordRecord>& records, size_t step);

// Regular files below dir by their paths relative to it (links not followed).
std::vector<std::string> treeFiles(const std::string& dir);
// Temporary files of either program below dir, as treeFiles names them.
std::vector<std::string> temporaryFiles(const std::string& dir);
// The two files hold the same bytes (read in pieces: book files are large).
bool sameBytes(const std::string& a, const std::string& b);
// What differs between two trees, as diff -r says it ("" when they are the
// same byte for byte).
std::string treeDifference(const std::string& want, const std::string& got);

// Files under a final name below out (temporary files passed over) that
// hold neither the bytes of the same file below before nor of that below
// after: files a cut run left other than whole.
std::vector<std::string> filesNeitherOf(const std::string& out, const std::string& before, const std::string& after);
// What is wrong with the log of the run after a cut one, that found left
// temporary files: it must say how many it removed, or nothing when there
// were none ("" when it is right).
std::string leftoversReportProblem(const std::string& log, size_t left);

}  // namespace lftest
