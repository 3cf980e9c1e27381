#include "bookreader/backends/CMDictBackend.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bookreader/backends/BackendSearch.h"
#include "bookreader/backends/BackendText.h"
#include "bookreader/core/CEBReader.h"
#include "bookreader/hits/CItemList.h"
#include "foundation/FileHandle.h"
#include "foundation/pathutil.h"

namespace {

const char kLinkMarker[] = "@@@LINK=";
constexpr size_t kMaxLinkTarget = 255;
constexpr size_t kMaxResourceName = 254;
// Redirections followed one after another before the chain counts as broken.
constexpr int kMaxRedirections = 8;
// Room kept for the text that closes a record ("</div>\n").
const char kRecordEnd[] = "</div>\n";

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// The target of a "@@@LINK=" marker in text (the marker must be followed by
// at least one character), or "" when there is none.
std::string linkTarget(const std::string& text) {
    const size_t m = sizeof kLinkMarker - 1;
    for (size_t i = 0; i + m < text.size(); ++i) {
        size_t k = 0;
        while (k < m && lowerAscii(text[i + k]) == lowerAscii(kLinkMarker[k])) ++k;
        if (k < m) continue;
        size_t start = i + m, end = start;
        while (end < text.size() && end - start < kMaxLinkTarget && text[end] && text[end] != '\r' && text[end] != '\n')
            ++end;
        return text.substr(start, end - start);
    }
    return std::string();
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The text at p begins with the name s (ASCII case folded) followed by a
// character that cannot go on a name.
bool startsWithName(const char* p, const char* s) {
    const size_t n = strlen(s);
    if (strncasecmp(p, s, n) != 0) return false;
    const char c = p[n];
    return c == 0 || isSpace(c) || c == '>' || c == '/' || c == '=';
}

// The value of attribute name in the start tag at tag ("<" then its name):
// attributes are taken one by one, names compared without regard to case,
// each value in double or single quotes or bare. value points at its first
// character, end past its last; delimiter is its quote (0 when bare). False
// when the tag has no such attribute; *tagEnd is then the tag's ">" (or the
// end of the text).
bool findAttribute(char* tag, const char* name, char** value, char** end, char* delimiter, char** tagEnd) {
    char* p = tag + 1;
    while (*p && !isSpace(*p) && *p != '>' && *p != '/') ++p;  // the tag's name
    for (;;) {
        while (*p && (isSpace(*p) || *p == '/')) ++p;
        if (!*p || *p == '>') break;
        char* attribute = p;
        while (*p && !isSpace(*p) && *p != '>' && *p != '=' && *p != '/') ++p;
        const size_t nameLength = static_cast<size_t>(p - attribute);
        if (nameLength == 0) {
            ++p;  // a stray "=" or quote
            continue;
        }
        while (isSpace(*p)) ++p;
        if (*p != '=') continue;  // an attribute without a value
        ++p;
        while (isSpace(*p)) ++p;
        const char quote = (*p == '"' || *p == '\'') ? *p : 0;
        char* start = quote ? p + 1 : p;
        char* stop = start;
        while (*stop && (quote ? *stop != quote : !isSpace(*stop) && *stop != '>')) ++stop;
        if (nameLength == strlen(name) && strncasecmp(attribute, name, nameLength) == 0) {
            *value = start;
            *end = stop;
            *delimiter = quote;
            return true;
        }
        p = (quote && *stop) ? stop + 1 : stop;
    }
    *tagEnd = p;
    return false;
}

// The length of the longest start of the n bytes of text that ends neither
// inside a tag, an entity nor a UTF-8 character.
size_t wholePrefix(const char* text, size_t n) {
    size_t keep = n;
    while (keep > 0 && (static_cast<unsigned char>(text[keep - 1]) & 0xC0) == 0x80) --keep;
    if (keep > 0 && static_cast<unsigned char>(text[keep - 1]) >= 0xC0) {
        const size_t lead = keep - 1;
        const unsigned char c = static_cast<unsigned char>(text[lead]);
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        keep = lead + len <= n ? lead + len : lead;
    }
    for (size_t i = keep; i > 0; --i) {
        const char c = text[i - 1];
        if (c == '>' || c == ';') break;
        if (c == '<' || c == '&') return i - 1;
    }
    return keep;
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// A resource name that would leave the folder even with its separators
// turned into "_": one with a ".." component, or one that names the folder
// itself.
bool leavesFolder(const std::string& value) {
    if (value == ".") return true;
    for (size_t start = 0; start <= value.size();) {
        size_t end = start;
        while (end < value.size() && !isSeparator(value[end])) ++end;
        if (value.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

enum class WriteResult { Written, Kept, Failed };

// The prefix of a resource's temporary name (a name of its own: a resource's
// name may be as long as the folder takes).
const char kResourceTempPrefix[] = ".mdd-";

// Writes the resource under a temporary name in the folder and moves it to
// its name, so that a link already standing at the name is replaced, never
// written through. Without replace, anything already at the name is kept.
WriteResult writeResource(const std::string& directory, const std::string& file, const uint8_t* data, uint64_t size,
                          bool replace) {
    const std::string path = directory + "/" + file;
    struct stat st;
    if (!replace && lstat(path.c_str(), &st) == 0) return WriteResult::Kept;
    std::string tmp;
    const int fd = createTemporaryIn(directory, kResourceTempPrefix, &tmp);
    if (fd < 0) return WriteResult::Failed;
    bool ok = true;
    for (uint64_t done = 0; ok && done < size;) {
        const ssize_t n = write(fd, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<uint64_t>(n);
    }
    // Synced before it takes the name and the folder after. Without replace
    // a hard link puts it there, which never replaces what appeared at the
    // name meanwhile (a rename while the name is free on a file system
    // without hard links).
    if (commitTemporary(fd, tmp, path, 0644, ok, replace) == 0) return WriteResult::Written;
    return ok && !replace && errno == EEXIST ? WriteResult::Kept : WriteResult::Failed;
}

}  // namespace

CMDictBackend::CMDictBackend(CEBReader& reader) : m_reader(reader) {}

CMDictBackend::~CMDictBackend() {
    for (auto& m : m_mdict)
        if (m) m->close();
}

int CMDictBackend::open(const char* path) {
    if (m_mdict[0] || !path) return 0;
    std::unique_ptr<CMDictReader> mdx(new CMDictReader);
    if (!mdx->open(path)) return 0;
    const size_t n = strlen(path);
    if (n >= 3) {
        const std::string stem(path, n - 3);
        const std::string names[2] = {
            stem + "mdd", n >= 4 && path[n - 4] == '.' ? std::string(path, n - 4) + ".1.mdd" : stem + "1.mdd"};
        for (int i = 0; i < 2; ++i) {
            if (!fileExists(names[i].c_str())) continue;
            std::unique_ptr<CMDictReader> mdd(new CMDictReader);
            if (mdd->open(names[i].c_str())) m_mdict[i + 1] = std::move(mdd);
        }
    }
    m_mdict[0] = std::move(mdx);
    return 1;
}

int CMDictBackend::search(const char* word, int exact, int maxHits) {
    if (!m_mdict[0] || !word || !backend::beginSearch(m_reader)) return 0;
    uint32_t more = 0;
    int n = m_mdict[0]->search(word, exact, backend::hitLimit(m_reader, maxHits), &more);
    return backend::endSearch(m_reader, n, more != 0);
}

int CMDictBackend::fullTextSearch(const char* text, MdictProgress progress, void* data) {
    if (!m_mdict[0] || !text || !backend::beginSearch(m_reader)) return 0;
    uint32_t more = 0;
    int n = m_mdict[0]->searchText(text, backend::fullTextLimit(m_reader), &more, backend::cancelFlag(m_reader),
                                   progress, data);
    return backend::endSearch(m_reader, n, more != 0);
}

int CMDictBackend::collect(CItemList* list, int start) {
    if (!m_mdict[0] || !list) return 0;
    MDICT_HIT* hits = nullptr;
    uint32_t count = 0;
    if (m_mdict[0]->getResults(&hits, &count) != 0 || count == 0 || count > 0x7FFFFFFF) return 0;
    const int n = static_cast<int>(count);
    backend::writeItems(list, start, list->mdictHitCount(), n);
    list->appendMDictHits(hits, n);
    m_mdict[0]->clearResults();
    return n;
}

int CMDictBackend::hitHeadword(const CItemList* list, int hit, char* out, uint32_t outSize, uint32_t* outLength) {
    backend::clearOutput(out, outSize, outLength);
    if (!m_mdict[0] || !list || !out) return 0;
    const MDICT_HIT* h = list->mdictHit(hit);
    if (!h || h->instance != m_mdict[0]->instance()) return 0;
    const char* key = m_mdict[0]->keyText(h->keyPos);
    if (!key) return 0;
    CBoundedText text(out, outSize);
    backend::appendEscaped(text, key, strlen(key));
    if (outLength) *outLength = static_cast<uint32_t>(text.length());
    return static_cast<int>(text.length());
}

bool CMDictBackend::appendRecord(CBoundedText& text, const std::string& record) {
    std::string body = record;
    // Redirections are followed as a chain, up to a bound and never back to
    // a word already visited; a target that does not resolve becomes a link
    // to it, never the marker itself.
    std::vector<std::string> visited;
    for (std::string target = linkTarget(body); !target.empty(); target = linkTarget(body)) {
        uint64_t keyPos = 0, offset = 0;
        const char* linked = nullptr;
        bool seen = false;
        for (const std::string& v : visited) seen = seen || strcasecmp(v.c_str(), target.c_str()) == 0;
        if (!seen && static_cast<int>(visited.size()) < kMaxRedirections &&
            m_mdict[0]->findKey(target.c_str(), &keyPos, &offset, 1) >= 0) {
            // Of the keys equal to the target but for case and punctuation,
            // the one written exactly as the target, when there is one.
            uint64_t exactPos = keyPos, exactOffset = offset;
            for (bool more = true; more;) {
                const char* key = m_mdict[0]->keyText(exactPos);
                if (key && target == key) {
                    offset = exactOffset;
                    break;
                }
                more = m_mdict[0]->findNextKey(target.c_str(), &exactPos, &exactOffset, 1) >= 0;
            }
            linked = m_mdict[0]->recordText(offset);
        }
        if (!linked) {
            char buffer[6 * kMaxLinkTarget + 1];
            CBoundedText escaped(buffer, sizeof buffer);
            backend::appendEscaped(escaped, target.data(), target.size(), true);
            body = std::string("<a href=\"entry://") + buffer + "\">" + buffer + "</a>";
            break;
        }
        visited.push_back(target);
        body = linked;
    }
    if (!text.append("<p></p><div>")) return false;
    // The record gets the room that is left once its end is kept back; a
    // record cut short ends on a whole tag, entity and character.
    const size_t closing = sizeof kRecordEnd - 1;
    bool whole = true;
    if (text.room() > closing) {
        char* start = text.end();
        const uint32_t capacity = static_cast<uint32_t>(text.room() - closing + 1);
        whole = m_mdict[0]->applyStyleSheet(body.c_str(), static_cast<uint32_t>(body.size()), start, capacity) != 0;
        size_t n = strlen(start);
        if (!whole) {
            n = wholePrefix(start, n);
            start[n] = 0;
        }
        text.grow(n);
    } else {
        whole = body.empty();
    }
    text.append(kRecordEnd);
    return whole;
}

int CMDictBackend::renderHits(const CItemList* list, int hit, char* out, uint32_t limit, uint32_t outSize,
                              uint32_t* outLength, int single, int withHead) {
    backend::clearOutput(out, outSize, outLength);
    if (!m_mdict[0] || !list || !out || outSize == 0) return 0;
    const uint32_t instance = m_mdict[0]->instance();
    CBoundedText text(out, outSize);
    m_cut = false;
    for (int i = hit; i < list->mdictHitCount() && text.length() < limit && !text.stopped() && !m_cut; ++i) {
        const MDICT_HIT* h = list->mdictHit(i);
        if (!h || h->instance != instance) break;
        char* key = nullptr;
        char* record = nullptr;
        if (m_mdict[0]->readHit(h, &key, &record) != 0) break;
        // Both live in the reader's buffers, which the redirection refills.
        const std::string keyCopy(key), recordCopy(record);
        if (withHead) {
            const size_t before = text.length();
            if (!text.append("<b><div class=\"head\">") ||
                !backend::appendEscaped(text, keyCopy.data(), keyCopy.size()) || !text.append("</div></b>")) {
                // A head that does not fit is taken back whole.
                text = CBoundedText(out, outSize, before);
                m_cut = true;
                break;
            }
        }
        if (!appendRecord(text, recordCopy)) m_cut = true;
        if (single) break;
    }
    if (outLength) *outLength = static_cast<uint32_t>(text.length());
    return static_cast<int>(text.length());
}

int CMDictBackend::renderRecord(uint64_t recordOffset, char* out, uint32_t outSize, uint32_t* outLength) {
    backend::clearOutput(out, outSize, outLength);
    if (!m_mdict[0] || !out || outSize == 0) return 0;
    const char* record = m_mdict[0]->recordText(recordOffset);
    if (!record) return 0;
    CBoundedText text(out, outSize);
    m_cut = !appendRecord(text, std::string(record));
    if (outLength) *outLength = static_cast<uint32_t>(text.length());
    return static_cast<int>(text.length());
}

int CMDictBackend::extractResources(char* html, const char* directory, bool replace,
                                    std::vector<std::string>* refused) {
    if (!html || !directory || !m_mdict[1]) return 0;
    int written = 0;
    for (char* p = html; *p;) {
        const char* attribute = nullptr;
        const char* prefix = nullptr;  // passed over when the value begins with it
        bool soundOnly = false;
        if (*p != '<') {
            ++p;
            continue;
        }
        if (startsWithName(p + 1, "img")) {
            attribute = "src";
            prefix = "file://";
        } else if (startsWithName(p + 1, "a")) {
            attribute = "href";
            prefix = "sound://";
            soundOnly = true;
        } else if (startsWithName(p + 1, "link")) {
            attribute = "href";
        } else {
            ++p;
            continue;
        }
        char* value = nullptr;
        char* end = nullptr;
        char* tagEnd = nullptr;
        char delimiter = 0;
        if (!findAttribute(p, attribute, &value, &end, &delimiter, &tagEnd)) {
            p = *tagEnd ? tagEnd + 1 : tagEnd;
            continue;
        }
        if (prefix && strncasecmp(value, prefix, strlen(prefix)) == 0 && value + strlen(prefix) <= end) {
            value += strlen(prefix);
        } else if (soundOnly) {
            p = end;
            continue;
        }
        const std::string raw(value, static_cast<size_t>(end - value));
        p = end;
        if (raw.empty() || raw.size() > kMaxResourceName) continue;
        if (leavesFolder(raw)) {
            if (refused) refused->push_back(raw);
            continue;
        }
        // The stored name begins with a separator; one is added when the
        // reference has none.
        std::string name = isSeparator(raw[0]) ? "" : "\\";
        for (char c : raw) name += isSeparator(c) ? '\\' : c;
        uint64_t size = 0;
        const uint8_t* data = m_mdict[1]->resourceData(name.c_str(), &size);
        if (!data && m_mdict[2]) data = m_mdict[2]->resourceData(name.c_str(), &size);
        if (!data) continue;
        std::string file = raw;
        for (char& c : file)
            if (isSeparator(c)) c = '_';
        const WriteResult result = writeResource(directory, file, data, size, replace);
        if (result == WriteResult::Failed) continue;
        memcpy(value, file.data(), file.size());
        if (result == WriteResult::Written) ++written;
    }
    return written;
}

const char* CMDictBackend::description() const {
    return m_mdict[0] ? m_mdict[0]->description().c_str() : nullptr;
}

int CMDictBackend::information(char* buf, uint32_t size, int crlf) {
    if (!m_mdict[0] || !buf || size == 0) return 0;
    m_mdict[0]->formatInfo(buf, size);
    if (!crlf) backend::crOnlyLineEnds(buf);
    return static_cast<int>(strlen(buf));
}
