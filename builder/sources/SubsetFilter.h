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

    // budget: the bytes entity values added in the whole build; error gets
    // the faults of the DOCTYPE, note the refused entities and the limit.
    SubsetFilter(size_t* budget, Report error, Report note)
        : m_entities(budget, std::move(note)), m_error(std::move(error)) {}

    // Filters the page's UTF-8 text piece by piece (last: the end of it).
    void filter(const std::string& in, bool last, std::string* out);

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
    bool subset(char c);
    // A faulty declaration as a browser reads it: it ends at its first ">".
    // Writes "<!DOCTYPE name>" (with the line breaks it spanned), reports
    // the fault and returns the text after that ">" to be read as the page.
    std::string endAtFirstGreater(std::string* out);
    // After the declaration: references to the subset's entities, but in
    // CDATA sections.
    void body(char c, std::string* out);

    static constexpr size_t kMaxSubset = 16u << 20;
    static constexpr size_t kMaxName = 256;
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
};
