// Tagged dictionary markup reader.
#include "builder/sources/CHTMLParser.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "builder/CEBBook.h"
#include "builder/gaiji/CGaiji.h"
#include "builder/navigation/CLinkResolver.h"
#include "builder/sources/MarkupContext.h"
#include "builder/sources/SourceCharset.h"
#include "builder/sources/sourcereport.h"
#include "foundation/book/escapecodes.h"
#include "foundation/charref.h"
#include "foundation/codes/jclib.h"
#include "foundation/logtext.h"
#include "foundation/pathutil.h"

namespace markup {

// Bytes of a Shift_JIS text that fit in limit without splitting a character.
int sjisCut(const char* s, int len, int limit) {
    // A lead byte at the very end, with no trail byte, counts as one byte. With limit 3 and the
    // bytes lead, trail, lead, trail, a, the result is 2, because the next pair would end at 4.
    if (len <= limit) return len;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    int i = 0;
    while (i < len) {
        int step = jclib::isSjisLead(p[i]) && i + 1 < len ? 2 : 1;
        if (i + step > limit) break;
        i += step;
    }
    return i;
}

}  // namespace markup

namespace {

// The text with its numeric references to a surrogate, which name no
// character, made references to U+FFFD as a browser reads them; false
// (and *out untouched) when it has none.
bool withoutSurrogates(const char* text, int len, std::string* out) {
    // The writer reads a reference whose ";" comes within 16 bytes; the
    // digits are read up to the 16th.
    CharRefRules rules;
    rules.digitsBefore = 17;
    bool found = false;
    int copied = 0;
    // i + 3 < len asks for at least four bytes from the '&'. out is cleared only at the first
    // surrogate reference, so it stays untouched when there is none.
    for (int i = 0; i + 3 < len; ++i) {
        CharRef ref;
        if (text[i] != '&' || !readCharRef(text + i, static_cast<size_t>(len - i), rules, &ref)) continue;
        if (ref.value < 0xD800 || ref.value > 0xDFFF) continue;
        if (!found) out->clear();
        found = true;
        // Copies the text between the last replaced reference and this one. i then moves to the
        // reference's last byte, so the loop goes on right after it: "a&#xD800;b" gives
        // "a&#xFFFD;b".
        out->append(text + copied, static_cast<size_t>(i - copied));
        out->append("&#xFFFD;");
        copied = i + static_cast<int>(ref.length);
        i = copied - 1;
    }
    if (found) out->append(text + copied, static_cast<size_t>(len - copied));
    return found;
}

// A META content or XML encoding that names UTF-8.
bool containsUtf8Name(const std::string& v) {
    return sourcecharset::mentionsUtf8(v);
}

// Valid UTF-8 of at most limit bytes from text that is UTF-8 or Shift_JIS.
std::string safeUtf8(const char* text, int len, int limit) {
    if (text == nullptr || len <= 0) return std::string();
    // For UTF-8, the cut steps back over continuation bytes so no character is split: "ab"
    // followed by a three-byte character, with limit 4, gives "ab".
    if (isUtf8Text(text, len)) {
        int n = std::min(len, limit);
        while (n > 0 && n < len && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        return std::string(text, static_cast<size_t>(n));
    }
    // Any other text is taken as Shift_JIS, cut at a character boundary, and converted into a
    // buffer of three bytes per input byte plus one.
    int n = markup::sjisCut(text, len, limit);
    std::string out(static_cast<size_t>(n) * 3 + 1, '\0');
    int w = sjisToUtf8(reinterpret_cast<const unsigned char*>(text), n, &out[0], out.size());
    out.resize(static_cast<size_t>(w));
    // A zero byte ends the conversion early; what came out is still valid.
    return out;
}

}  // namespace

using namespace markup;

// ---- free functions ----

bool isAbsolutePath(const char* path) {
    // A path is absolute when it starts with "/" or "\\", or with a drive letter followed by ":"
    // and a slash or backslash. "C:x" and null are not absolute.
    if (path == nullptr) return false;
    const size_t n = std::strlen(path);
    if (n >= 1 && path[0] == '/') return true;
    if (n >= 2 && path[0] == '\\' && path[1] == '\\') return true;
    const unsigned char c = static_cast<unsigned char>(path[0]);
    return n >= 3 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':' &&
           (path[2] == '/' || path[2] == '\\');
}

bool isExternalTarget(const std::string& target) {
    // One letter alone is a drive ("C:\\dict\\a.html"), not a scheme.
    return CLinkResolver::schemeLength(target.data(), target.size()) >= 2;
}

// ---- CHTMLParser ----

CHTMLParser::CHTMLParser() = default;
CHTMLParser::~CHTMLParser() = default;

void CHTMLParser::reportError(const char* file, const CParseTag0* tokenizer, const char* message, const char* context,
                              int contextLen) {
    // Only one error is reported. The callback is cleared before it is called, so any later call,
    // the callback's own included, returns here at once.
    if (m_callback == nullptr) return;
    // The file name and the context are made valid UTF-8, with the name cut at 1024 bytes and the
    // context at kMaxErrorContext.
    const std::string name = logName(safeUtf8(file, file ? static_cast<int>(std::strlen(file)) : 0, 1024));
    char head[1200];
    // The line of the current event is used first, then the tokenizer's line, then 0.
    const int line = m_eventLine > 0 ? m_eventLine : tokenizer ? tokenizer->line() : 0;
    std::snprintf(head, sizeof head, " Error in %s (Line=%d) : %s\n\n", name.c_str(), line, message);
    std::string text = head + safeUtf8(context, contextLen, kMaxErrorContext);
    void (*cb)(const char*) = m_callback;
    m_callback = nullptr;
    cb(text.c_str());
}

void CHTMLParser::error(const char* message) {
    // The token being handled is quoted as context. Outside tagEvent and textEvent m_token is
    // null, and no context is added.
    reportError(m_path.c_str(), m_tok.get(), message, m_token, m_tokenLen);
}

void CHTMLParser::registerIds(CEBBook* book, const TAG_ITEM* tag, CBlockStream* writer, int sourceNumber) {
    // The attribute list ends at the first item with no name. Each non-empty "id", in any letter
    // case, becomes an anchor at the writer's current position, in the working encoding.
    for (const TAG_ATTR_ITEM& a : tag->attr) {
        if (a.name == nullptr) break;
        // "id" only: idref and the like name the target of a link, not an
        // anchor here.
        if (a.nameLen != 2 || strncasecmp(a.name, "id", 2) != 0 || a.value == nullptr || a.valueLen <= 0) continue;
        std::string value;
        toWorking(a.value, a.valueLen, &value);
        BLOCK_POS pos;
        writer->tell(&pos);
        book->addAnchor(value.data(), static_cast<int>(value.size()), &pos, sourceNumber);
    }
}

void CHTMLParser::reserveGaiji(CGaiji* gaiji, const char* text, int length) {
    // A reference is looked up in gaiji when its code point lies from 1 to 0x10FFFF, is not
    // invisible, and either has no Shift_JIS form or maps to a code from 0xFA40 to 0xFC4F. The
    // lookup's results are discarded.
    if (gaiji == nullptr || text == nullptr) return;
    // Up to 8 digits; the end of the text closes a reference as ";" does.
    CharRefRules rules;
    rules.maxDigits = 8;
    rules.endOfTextCloses = true;
    for (int i = 0; i + 2 < length; ++i) {
        CharRef ref;
        if (text[i] != '&' || !readCharRef(text + i, static_cast<size_t>(length - i), rules, &ref)) continue;
        const uint32_t value = ref.value;
        if (value < 1 || value > 0x10FFFF || jclib::isInvisible(value)) continue;
        unsigned char b[2];
        int n = unicodeCharToSjis(value, b);
        unsigned code = n == 2 ? (static_cast<unsigned>(b[0]) << 8 | b[1]) : 0;
        if (n < 1 || (code >= 0xFA40 && code <= 0xFC4F)) {
            uint32_t ebCode = 0;
            const char* alt = nullptr;
            gaiji->lookupUnicode(value, &ebCode, &alt, 1);
        }
        // Skips the rest of the reference, so its digits are not read again.
        i += static_cast<int>(ref.length) - 1;
    }
}

void CHTMLParser::toWorking(const char* p, int n, std::string* out) {
    out->clear();
    if (n <= 0) return;
    // Shift_JIS text goes through the book's conversion, and is copied unchanged when that
    // conversion fails.
    if (!m_utf8) {
        if (!m_book->sjisToWorking(p, static_cast<size_t>(n), out)) out->assign(p, static_cast<size_t>(n));
        return;
    }
    // Chunks of whole characters, each converted into the run buffer: a
    // unit becomes at most a 9-byte reference, so a chunk of kRunBuffer / 10
    // units always fits and nothing is cut.
    const int kChunk = kRunBuffer / 10;
    uint32_t wide[kRunBuffer / 10];
    int done = 0;
    while (done < n) {
        int take = std::min(n - done, kChunk);
        const unsigned char* u = reinterpret_cast<const unsigned char*>(p + done);
        // A chunk that is not the last ends before a continuation byte, so no character is split
        // between chunks.
        if (done + take < n)
            while (take > 1 && (u[take] & 0xC0) == 0x80) --take;
        int units = utf8ToWide(p + done, take, wide);
        // A chunk that does not decode is shortened one byte at a time until it decodes or one
        // byte remains. The dropped bytes become one marker character and are skipped, since done
        // moves past the whole chunk.
        int used = take;
        while (units < 0 && used > 1) units = utf8ToWide(p + done, --used, wide);
        if (units > 0) {
            int w = m_book->ucsToSjis(m_sjisBuf.data(), static_cast<int>(m_sjisBuf.size()), wide, units, 0);
            out->append(m_sjisBuf.data(), static_cast<size_t>(w));
        }
        if (used < take || units < 0) out->append("\x81\xac");  // a sequence cut by the end of the text
        done += take;
    }
}

// Names match in any letter case and at full length, and the first match wins. A valueless
// attribute gives true with an empty value; a missing one gives false and leaves *value as it was.
bool CHTMLParser::attribute(const TAG_ITEM& tag, const char* name, std::string* value) {
    const size_t n = std::strlen(name);
    for (const TAG_ATTR_ITEM& a : tag.attr) {
        if (a.name == nullptr) break;
        if (static_cast<size_t>(a.nameLen) != n || strncasecmp(a.name, name, n) != 0) continue;
        if (a.value == nullptr) {
            value->clear();
        } else {
            toWorking(a.value, a.valueLen, value);
        }
        return true;
    }
    return false;
}

bool CHTMLParser::popIf(int code, const char* message) {
    // Pops only when the top context is code. Otherwise the stack is left as it is and message,
    // when given, is reported.
    if (m_tok->top() == code) {
        m_tok->pop();
        return true;
    }
    if (message != nullptr) error(message);
    return false;
}

void CHTMLParser::addTitle(const char* text, int len) {
    // The title is capped at kMaxTitle bytes, cut at a character boundary, and flagged as too
    // long. A title already over the cap takes nothing more.
    const int room = kMaxTitle - static_cast<int>(m_title.size());
    if (len > room) {
        m_titleTooLong = true;
        len = sjisCut(text, len, room < 0 ? 0 : room);
    }
    if (len > 0) m_title.append(text, static_cast<size_t>(len));
}

std::string CHTMLParser::resolvePath(const std::string& path) const {
    // A relative path is joined to the source's directory with "/". An absolute path, or any path
    // when the directory is empty, is returned as given.
    if (isAbsolutePath(path.c_str()) || m_dir.empty()) return path;
    return m_dir + "/" + path;
}

void CHTMLParser::handleText(const char* text, int len) {
    if (len <= 0) return;
    std::string mended;
    if (withoutSurrogates(text, len, &mended)) {
        text = mended.data();
        len = static_cast<int>(mended.size());
    }
    const int top = m_tok->top();
    // Text inside a key is only gathered in m_keyText, not written. Once m_keyText holds 4096
    // bytes, later runs are dropped, although the last run accepted may carry it past that size.
    if (top == CTX_KEY_WORD || top == CTX_KEY_OTHER) {
        if (m_keyText.size() < 4096) m_keyText.append(text, static_cast<size_t>(len));
        return;
    }
    reserveGaiji(m_gaiji, text, len);
    m_joinLine = false;  // the line goes on with this text
    writeCellGaps();
    int lead = 0;
    // While a link waits for its first text, leading blanks are written before the link's
    // reference opens. A run of blanks alone leaves the link pending.
    if (std::any_of(m_links.begin(), m_links.end(), [](const LinkState& l) { return l.pending; })) {
        // The blanks before a link's first text stand before its reference.
        while (lead < len && text[lead] == ' ') ++lead;
        if (lead > 0) m_writer->writeText(text, lead, 1, 1);
        if (lead < len) beginPendingLinks();
    }
    if (lead < len) m_writer->writeText(text + lead, len - lead, 1, 1);
    // Heading text also builds the title unless the heading is keyless. Other text, in full mode
    // and under an entry heading, feeds the book's automatic index.
    if (m_inHeading) {
        if (!m_keyless) addTitle(text, len);
    } else if (m_full && m_entryHeading != nullptr) {
        m_book->autoIndexText(text, len, m_entryHeading, m_entryHeadingLen, entryPos(), m_sourceNumber);
    }
}

void CHTMLParser::closeAll() {
    // Whatever the file left open is closed, so that the text stays whole.
    while (!m_links.empty()) {
        LinkState link = m_links.back();
        m_links.pop_back();
        finishLink(link);
    }
    if (m_keyType != KEY_NONE) endKey();
    if (m_keywordOpen) {
        m_writer->writeCode(EB_END_KEYWORD);
        m_keywordOpen = false;
    }
    while (m_inHeading > 0) registerHeading();
    for (; m_decoration > 0; --m_decoration) m_writer->writeCode(EB_END_DECORATION);
    for (; m_sup > 0; --m_sup) m_writer->writeCode(EB_END_SUPERSCRIPT);
    for (; m_sub > 0; --m_sub) m_writer->writeCode(EB_END_SUBSCRIPT);
    for (; m_rt > 0; --m_rt) m_writer->writeCode(EB_END_SUBSCRIPT);
    for (; m_nobr > 0; --m_nobr) m_writer->writeCode(EB_END_NO_BREAK);
}

void CHTMLParser::parse(CEBBook* book, ConvertOpt* opt, SOURCE_INFO* source, CBlockStream* writer, int full,
                        int sourceNumber) {
    // Null arguments return before anything is written.
    if (book == nullptr || source == nullptr || writer == nullptr) return;
    beginEvents(book, opt, source, writer, full, sourceNumber, false, false);
    // open returns 0 on success. On failure the loop is skipped, but endEvents still closes the
    // text that beginEvents began.
    const bool opened = m_tok->open(source->path) == 0;
    // A UTF-16 file comes from the tokenizer as UTF-8, whatever it declares.
    const bool utf16 = opened && m_tok->isUtf16();
    // m_utf8Fixed keeps a META tag from changing how UTF-16 input is decoded.
    if (utf16) m_utf8 = m_utf8Fixed = true;
    CLineReport longTags(book, source->path, "tag longer than 65535 bytes passed over", "CHTMLParser");
    char* token = nullptr;
    TAG_ITEM tag;
    int n;
    // The third argument tells the tokenizer whether it is inside PRE. Reading stops when
    // nextToken returns 0 or less.
    while (opened && (n = m_tok->nextToken(&token, &tag, m_tok->top() == CTX_PRE)) > 0) {
        book->setSourceLine(m_tok->tokenLine());
        if (m_tok->tagWasCut()) longTags.add(m_tok->tokenLine());
        m_consumed += n;
        // Progress stays at 99 or below while tokens are read; endEvents sets it to 100.
        if (m_progress <= 99) {
            int p = CEBBook::percentOf(m_consumed, m_size);
            m_progress = std::min(p, 99);
            book->setProgress(m_progress);
        }
        CEBBook::checkAbort();
        if (tag.code == TAG_TEXT)
            textEvent(token, n);
        else
            tagEvent(tag, token, n);
    }
    m_tok->close();
    longTags.finish();
    // The encoding is reported only for files read as UTF-8 or Shift_JIS, not for UTF-16 ones.
    if (opened && !utf16) reportFileEncoding(book, source->path, m_utf8 ? kSourceUtf8 : kSourceShiftJis);
    endEvents();
}

void CHTMLParser::beginEvents(CEBBook* book, ConvertOpt* opt, SOURCE_INFO* source, CBlockStream* writer, int full,
                              int sourceNumber, bool utf8, bool balanced) {
    m_book = book;
    m_opt = opt;
    m_writer = writer;
    m_full = full;
    m_sourceNumber = sourceNumber;
    m_path = source->path;
    m_size = source->fileSize;
    m_utf8 = utf8;
    m_utf8Fixed = utf8;
    m_balanced = balanced;
    // Each source gets a fresh tokenizer and a run buffer of kRunBuffer bytes, which toWorking
    // converts into.
    m_tok.reset(new CParseTag0);
    m_sjisBuf.assign(kRunBuffer, 0);
    book->clearRecentEntries();

    // Options are reset, then taken from opt; the link, definition, ruby, heading and menu options
    // are set only in full mode. A table width above 10000 is held to 10000, and one that is not
    // positive gives 480.
    m_o = Options();
    m_joinLine = false;
    m_markPending = false;
    m_inCell = false;
    m_cellGaps = 0;
    m_openCells.clear();
    m_keyless = false;
    if (opt != nullptr) {
        m_o.single = opt->singleLine != 0;
        m_o.figures = opt->makeFig != 0;
        m_o.epwing = opt->ebType == 1;
        m_o.pageWidth = opt->tableWidth > 0 ? std::min(opt->tableWidth, 10000) : 480;
        if (full) {
            m_o.linkChar = opt->linkChar;
            m_o.dfnTitle = opt->dfnStyle != 0;
            m_o.ruby = opt->ruby != 0;
            m_o.newlineAfterHeading = opt->paraBr != 0;
            m_o.dtHeadings = opt->DTTagIndex != 0;
            m_o.menu = opt->HTagMenu != 0;
        }
    }
    m_gaiji = book->getGaiji();
    if (m_gaiji != nullptr) writer->setGaijiMap(m_gaiji->getGaijiMap());

    m_tok->reset();
    m_tok->push(CTX_BOTTOM);
    // m_sourceStart is the position before EB_BEGIN_TEXT. m_textStart is the position after it,
    // where the first entry starts.
    writer->tell(&m_sourceStart);
    writer->writeCode(EB_BEGIN_TEXT);
    writer->tell(&m_textStart);
    m_entryPos = m_textStart;
    char dir[kPathSize];
    pathDirName(source->path, dir, sizeof dir);
    m_dir = dir;

    // The top menu item is labelled with the source's title, or with pathStem of its path when the
    // title is empty.
    if (full && opt != nullptr && opt->topMenu) {
        std::string label = source->title;
        if (label.empty()) {
            char stem[kPathSize];
            pathStem(source->path, stem, sizeof stem);
            label = stem;
        }
        const char* stored = book->addStringT(label.data(), label.size());
        book->addMenuItem(0, m_textStart, stored, static_cast<int>(label.size()), nullptr, 0);
    }
}

void CHTMLParser::tagEvent(const TAG_ITEM& tag, const char* token, int len) {
    // m_token holds the current token while it is handled, so error() can quote it.
    m_token = token;
    m_tokenLen = len;
    // Only codes from 1 to TAG_XML reach handleTag. Between TAG_KEY and TAG_KEY_END, m_prevTag is
    // frozen, so rules that look back see the tag that came before the key.
    if (tag.code >= 1 && tag.code <= TAG_XML) handleTag(tag, token, len);
    if (tag.code == TAG_KEY) m_keyHold = true;
    if (tag.code == TAG_KEY_END) m_keyHold = false;
    if (!m_keyHold) m_prevTag = tag.code;
    m_token = nullptr;
    m_tokenLen = 0;
}

void CHTMLParser::textEvent(const char* text, int len) {
    m_token = text;
    m_tokenLen = len;
    // Text is converted into m_run, in the working encoding, before it is handled.
    toWorking(text, len, &m_run);
    handleText(m_run.data(), static_cast<int>(m_run.size()));
    // Text is an item of its own for the rules that look at what came
    // before (BR after P); blanks between tags are not.
    if (!m_keyHold && std::any_of(text, text + len, [](char c) { return c != ' ' && c != '\t'; }))
        m_prevTag = TAG_TEXT;
    m_token = nullptr;
    m_tokenLen = 0;
}

void CHTMLParser::endEvents() {
    // Open structures are closed before EB_END_TEXT, and then the run buffer is freed.
    closeAll();
    m_writer->writeCode(EB_END_TEXT);
    m_sjisBuf.clear();
    m_progress = 100;
    m_book->setProgress(100);
}

void CHTMLParser::handleTag(const TAG_ITEM& tag, const char*, int) {
    // Each handler returns true when it takes the tag, and the first that does ends the chain.
    // Only tags that none of them took reach the charset checks.
    if (listTag(tag) || tableTag(tag) || definitionTag(tag) || linkTag(tag) || lineBreakTag(tag) || headingTag(tag) ||
        decorationTag(tag) || blockTag(tag) || mediaTag(tag))
        return;
    // The charset of markup: a META or XML declaration naming UTF-8.
    std::string v;
    switch (tag.code) {
        case TAG_META:
            if (m_utf8Fixed) break;
            // A content naming UTF-8 switches to UTF-8. A charset attribute, read after it, sets
            // UTF-8 only when it equals "utf-8" in any letter case, so it can switch back to
            // Shift_JIS. Text after the tag is converted accordingly.
            if (attribute(tag, "content", &v) && containsUtf8Name(v)) m_utf8 = true;
            if (attribute(tag, "charset", &v)) m_utf8 = strcasecmp(v.c_str(), "utf-8") == 0;
            break;
        case TAG_XML:
            // An XML declaration can only switch to UTF-8, and does so even when m_utf8Fixed is
            // set.
            if (attribute(tag, "encoding", &v) && containsUtf8Name(v)) m_utf8 = true;
            break;
        default:
            break;
    }
}
