// The DOCTYPE and internal DTD subset of a page taken care of before the
// parser, which reads no DTD and would show the declarations as text.
// - A DOCTYPE ends at its first ">" unless an internal subset ("[ ... ]")
//   opens before it; the subset is taken out, its line breaks kept so that
//   lines after it keep their numbers.
// - A DOCTYPE that is not closed (a quoted id cut by its ">", a subset
//   holding something other than declarations, comments and processing
//   instructions, or none of it closed at the end) ends at its first ">"
//   as a browser reads it: the parser gets "<!DOCTYPE name>", the rest is
//   the page, and the fault is reported.
// - A DOCTYPE longer than kMaxSubset is read to its end but not kept: the
//   parser gets "<!DOCTYPE name>" (with its line breaks), its subset's
//   entities are not read, and the log names the limit.
// - The general entities the subset declares with a literal value are
//   replaced where the page refers to them, outside CDATA sections
//   (SubsetEntities.h).
// Nothing outside the file is read: an external DTD or entity is never
// opened, and a reference to one stays as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "builder/sources/SubsetEntities.h"

class SubsetFilter {
public:
    using Report = std::function<void(int line, const std::string& text)>;

    // budget: what entity expansions spent in the whole build; error gets
    // the faults of the DOCTYPE, note the refused entities and the limits.
    SubsetFilter(SubsetEntities::Budget* budget, Report error, Report note)
        : m_entities(budget, std::move(note)), m_error(std::move(error)) {}

    // Called every so often while a piece is filtered (it may throw to end
    // the run).
    void setCancelCheck(const std::function<void()>& check) {
        m_check = check;
        m_entities.setCancelCheck(check);
    }

    // Filters the page's UTF-8 text piece by piece (last: the end of it).
    void filter(const std::string& in, bool last, std::string* out);

    // The work entity expansions have cost on this page (SubsetEntities).
    size_t entityWork() const { return m_entities.work(); }

private:
    enum State { kProlog, kDoctype, kSubset, kBody };
    enum Part { kTop, kLess, kBang, kBangDash, kDecl, kComment, kInstruction, kParameter };

    // Before the first element: a "<!DOCTYPE" starts the declaration.
    void prolog(char c, std::string* out);
    // The declaration outside its subset; false when it is faulty.
    bool doctype(char c, std::string* out);
    // Inside the brackets: declarations, comments, processing instructions
    // and parameter entity references; quoted values and comments may hold
    // a "]". False when something else stands there.
    bool subset(char c, std::string* out);
    // The subset's state machine on c; false on a fault.
    bool subsetPart(char c);
    // A fault of a declaration past kMaxSubset, which is no longer kept:
    // it ends at its next ">" (true). False for one that is kept.
    bool oversizedFault(char c, std::string* out);
    // Ends a declaration past kMaxSubset: "<!DOCTYPE name>" for the parser
    // and the limit in the log.
    void endOversized(const char* why, std::string* out);
    // "<!DOCTYPE name" of the declaration as written, with `breaks` line
    // breaks and ">".
    static std::string shortDoctype(const std::string& declaration, int breaks);
    // Keeps c of the declaration while it is shorter than kMaxSubset.
    bool keep(char c);
    // A faulty declaration as a browser reads it: it ends at its first ">".
    // Writes "<!DOCTYPE name>" (with the line breaks it spanned), reports
    // the fault and returns the text after that ">" to be read as the page.
    std::string endAtFirstGreater(std::string* out);
    // After the declaration: references to the subset's entities, but in
    // CDATA sections.
    void body(char c, std::string* out);

    static constexpr size_t kMaxSubset = 16u << 20;
    static constexpr size_t kMaxName = 256;
    static constexpr size_t kCheckEvery = 1u << 16;  // bytes between cancel checks
    SubsetEntities m_entities;
    Report m_error;
    State m_state = kProlog;
    Part m_part = kTop;
    std::string m_pending;  // a "<!DOCTYPE" or a reference being read
    std::string m_raw;      // the declaration as written, while it is read
    std::string m_kept;     // what of it the parser gets
    int m_line = 1;         // of the text being read
    int m_doctypeLine = 1;
    char m_quote = 0;
    bool m_hadSubset = false;
    uint32_t m_last = 0;  // the last four bytes
    std::string m_subset;
    bool m_inCdata = false;
    size_t m_cdataMatch = 0;
    bool m_oversized = false;  // the declaration passed kMaxSubset
    bool m_skipping = false;   // an oversized one with a fault: to its next ">"
    std::function<void()> m_check;
    size_t m_sinceCheck = 0;
};
