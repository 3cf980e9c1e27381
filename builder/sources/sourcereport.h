// What the source readers say in the log when a part of a source cannot be
// kept as it is: lines left out (named with their file and line number, the
// first few, then a count), and bytes that are not valid in the encoding the
// source is read in.
#pragma once

#include <cstddef>
#include <string>

#include "builder/sources/SourceCharset.h"
#include "builder/sources/entrywriter.h"

class CEBBook;

// Lines of one kind of fault in one source: the first kNamed are named one
// a line ("WHAT in PATH (Line=N) (READER)"), the rest counted by finish
// ("... and N more: WHAT in PATH (READER)").
class CLineReport {
public:
    static const long kNamed = 10;

    CLineReport(CEBBook* book, const char* path, const char* what, const char* reader);
    void add(long line);
    void finish();
    long count() const { return m_count; }

private:
    CEBBook* m_book;
    std::string m_path;
    std::string m_what;
    std::string m_reader;
    long m_count = 0;
    bool m_finished = false;
};

// Checks the bytes of a text source line by line against the encoding it is
// read in (Shift_JIS or UTF-8; UTF-16 is not checked). Shift_JIS: single
// bytes 0x00-0x7F and 0xA1-0xDF, and pairs of a lead and a trail byte that
// are a character (JIS X 0208 or the Windows additions); UTF-8: well-formed
// sequences. A source read as Shift_JIS that is well-formed UTF-8 holding
// characters beyond ASCII is reported as UTF-8 even when every pair of its
// bytes happens to be a Shift_JIS character; one whose lines beyond ASCII are
// mostly UTF-8 is reported as UTF-8 but for the lines that are not. A source
// read as UTF-8 whose every line is Shift_JIS is reported as such.
class CEncodingCheck {
public:
    explicit CEncodingCheck(SourceEncoding encoding) : m_encoding(encoding) {}
    // Bytes of the source in file order; a line feed ends a line.
    void feed(const char* bytes, size_t n);
    // Ends the source (a last line without its line feed counts) and names
    // what was found in the log; nothing when every line is valid.
    void report(CEBBook* book, const char* path);

    // What was found (after report, or after the last line end).
    long badLines() const { return m_badLines; }
    long firstBadLine() const { return m_firstBad; }
    bool plainlyUtf8() const { return m_fileUtf8 && m_firstNonAscii > 0; }

private:
    void endLine();

    SourceEncoding m_encoding;
    long m_line = 1;
    // The line being read: UTF-8, and Shift_JIS of JIS X 0208 and the
    // Windows additions.
    sourcecharset::Utf8Scan m_utf8Line;
    sourcecharset::SjisScan m_sjisLine{sourcecharset::SjisPairs::kCharacters};
    bool m_fileUtf8 = true;
    long m_firstNonAscii = 0;
    long m_badLines = 0;
    long m_firstBad = 0;
    bool m_firstBadIsUtf8 = false;
    // Lines beyond ASCII that are well-formed UTF-8, lines that are not, and
    // the first of those; whether every line is valid Shift_JIS.
    long m_utf8Lines = 0;
    long m_notUtf8Lines = 0;
    long m_firstNotUtf8 = 0;
    bool m_fileSjis = true;
    bool m_pending = false;  // bytes of a line not yet ended
};

// Reads the file at path once and reports it as CEncodingCheck does.
void reportFileEncoding(CEBBook* book, const char* path, SourceEncoding encoding);
