// Where links go: the page part of an href against the files of the
// sources, bare names, schemes, fragments and the anchors they name.
#include "builder/navigation/CLinkResolver.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/codes/jclib.h"
#include "foundation/hexdigits.h"
#include "foundation/pathutil.h"

namespace {

unsigned char foldAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// How a link's file part names a source's file: 3 by its file name or its
// stem, byte for byte; 2 the same with ASCII case ignored; 1 as the
// beginning of its file name (case ignored); 0 not at all. Pages whose
// names differ only in case (index.html, Index.html) stay apart.
int fileMatch(const char* part, size_t partLen, const std::string& name, const std::string& stem) {
    int rank = 0;
    for (const std::string* candidate : {&name, &stem}) {
        if (candidate->size() != partLen) continue;
        if (std::memcmp(candidate->data(), part, partLen) == 0) return 3;
        if (strncasecmp(candidate->data(), part, partLen) == 0) rank = 2;
    }
    if (rank == 0 && partLen > 0 && name.size() > partLen && strncasecmp(name.data(), part, partLen) == 0) rank = 1;
    return rank;
}

// Shift_JIS text as UTF-8 for the build log and for paths.
std::string logText(const char* text, int len) {
    std::string out(static_cast<size_t>(len) * 3 + 1, '\0');
    int n = sjisToUtf8(reinterpret_cast<const unsigned char*>(text), len, &out[0], out.size());
    out.resize(static_cast<size_t>(n));
    return out;
}

// Working text (Shift_JIS, characters beyond it as references "&#x00e9;")
// as UTF-8, the references as the characters they stand for.
std::string workingUtf8(const char* text, int len) {
    const std::string utf8 = logText(text, len);
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        if (utf8.compare(i, 3, "&#x") == 0) {
            size_t k = i + 3;
            uint32_t cp = 0;
            while (k < utf8.size() && k < i + 9 && hexDigitValue(utf8[k]) >= 0)
                cp = cp * 16 + static_cast<uint32_t>(hexDigitValue(utf8[k++]));
            if (k > i + 3 && k < utf8.size() && utf8[k] == ';' && cp > 0 && cp <= 0x10FFFF) {
                jclib::appendUtf8(&out, cp);
                i = k + 1;
                continue;
            }
        }
        out += utf8[i++];
    }
    return out;
}

// The "#" that begins a link's fragment: the first one that is not the
// "#" of a character written as a reference ("&#x00e9;") in working text.
const char* fragmentMark(const char* target, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (target[i] != '#') continue;
        if (i > 0 && target[i - 1] == '&' && i + 1 < length && target[i + 1] == 'x') {
            size_t k = i + 2;
            while (k < length && hexDigitValue(target[k]) >= 0) ++k;
            if (k > i + 2 && k < length && target[k] == ';') {
                i = k;
                continue;
            }
        }
        return target + i;
    }
    return nullptr;
}

// The text with every "%XX" (two hexadecimal digits) turned into its byte;
// a "%" without them stays as written. *high tells whether a decoded byte is
// 0x80 or above (then the text is UTF-8 as a browser takes it), *separator
// whether one is "/", a backslash or NUL, which no file name holds.
std::string percentDecoded(const char* p, size_t n, bool* high, bool* separator = nullptr) {
    std::string out;
    out.reserve(n);
    *high = false;
    if (separator != nullptr) *separator = false;
    for (size_t i = 0; i < n; ++i) {
        const int a = p[i] == '%' && i + 2 < n ? hexDigitValue(p[i + 1]) : -1;
        const int b = a >= 0 ? hexDigitValue(p[i + 2]) : -1;
        if (b < 0) {
            out += p[i];
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(a * 16 + b);
        if (c >= 0x80) *high = true;
        if (separator != nullptr && (c == '/' || c == '\\' || c == 0)) *separator = true;
        out += static_cast<char>(c);
        i += 2;
    }
    return out;
}

// An absolute path with "." and ".." taken out and repeated "/" made one,
// as a browser resolves a URL's path ("/.." stays at the root).
std::string normalPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

// The path made absolute against the working folder.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return "/" + path;
    return std::string(cwd) + "/" + path;
}

// What a path is on disk: 0 nothing, 1 a file, 2 a folder; *id its device
// and inode.
int fileKind(const std::string& path, std::pair<uint64_t, uint64_t>* id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

// Codes of the path cache besides source numbers.
const int kNoFile = -1;
const int kNotInBook = -2;

// Bytes of an href a log line shows; a longer one is cut at a character
// boundary and ends in "...", in every kind of line alike.
const size_t kMaxLogHref = 200;

}  // namespace

size_t CLinkResolver::schemeLength(const char* text, size_t length) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (length == 0 || !letter(text[0])) return 0;
    size_t i = 1;
    while (i < length &&
           (letter(text[i]) || (text[i] >= '0' && text[i] <= '9') || text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    return i < length && text[i] == ':' ? i : 0;
}

void CLinkResolver::addSource(const std::string& path, bool page) {
    char name[kPathSize];
    char stem[kPathSize];
    pathFileName(path.c_str(), name, sizeof name);
    pathStem(path.c_str(), stem, sizeof stem);
    m_sources.push_back({path, page, name, stem});
}

bool CLinkResolver::isPageSource(int source) const {
    return source >= 0 && static_cast<size_t>(source) < m_sources.size() && m_sources[source].page;
}

void CLinkResolver::clear() {
    m_sources.clear();
    m_byFile.clear();
    m_folders.clear();
    m_filesTaken = 0;
    m_byPath.clear();
    m_byName.clear();
}

int CLinkResolver::sourceNamed(const char* part, size_t length, int from) const {
    if (isPageSource(from)) {
        // A page of the linking page's folder whose name without its
        // extension is the name as written ("chapter1" for chapter1.html).
        while (m_folders.size() < m_sources.size()) {
            const std::string page = normalPath(absolutePath(m_sources[m_folders.size()].path));
            m_folders.push_back(page.substr(0, page.rfind('/')));
        }
        int best = -1;
        for (size_t i = 0; i < m_sources.size(); ++i) {
            const std::string& stem = m_sources[i].stem;
            if (m_folders[i] == m_folders[from] && stem.size() == length && std::memcmp(stem.data(), part, length) == 0)
                best = static_cast<int>(i);
        }
        return best;
    }
    // The last path component: "../guide/intro.html" names intro.html.
    for (size_t i = length; i-- > 0;) {
        if (part[i] == '/' || part[i] == '\\') {
            part += i + 1;
            length -= i + 1;
            break;
        }
    }
    if (length == 0) return -1;
    int best = -1, bestRank = 0;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const int rank = fileMatch(part, length, m_sources[i].name, m_sources[i].stem);
        if (rank > 0 && rank >= bestRank) {
            best = static_cast<int>(i);
            bestRank = rank;
        }
    }
    return best;
}

int CLinkResolver::pageOfLink(const char* part, size_t length, int from, int* status) const {
    *status = LINK_OWN_PAGE;
    // A query names no other file.
    const char* query = static_cast<const char*>(std::memchr(part, '?', length));
    if (query != nullptr) length = static_cast<size_t>(query - part);
    if (length == 0) return -1;
    bool high = false, separator = false;
    std::string written = workingUtf8(part, static_cast<int>(length));
    // A backslash as written separates folders, as in a file URL; an escaped
    // "/", backslash or NUL is in no file's name.
    std::replace(written.begin(), written.end(), '\\', '/');
    const std::string path = percentDecoded(written.data(), written.size(), &high, &separator);
    if (separator) {
        *status = LINK_OUTSIDE;
        return -1;
    }
    if (path.empty()) return -1;
    if (from < 0 || static_cast<size_t>(from) >= m_sources.size()) {
        const int named = sourceNamed(path.data(), path.size(), from);
        if (named < 0) *status = LINK_NO_PAGE;
        return named;
    }
    // The files of the sources, taken once.
    for (; m_filesTaken < m_sources.size(); ++m_filesTaken) {
        std::pair<uint64_t, uint64_t> id;
        if (fileKind(m_sources[m_filesTaken].path, &id) == 1) m_byFile[id] = static_cast<int>(m_filesTaken);
    }
    std::string full = path;
    if (full[0] != '/') {
        const std::string page = absolutePath(m_sources[from].path);
        full = page.substr(0, page.rfind('/') + 1) + path;
    }
    full = normalPath(full);
    auto known = m_byPath.find(full);
    int code = kNoFile;
    if (known != m_byPath.end()) {
        code = known->second;
    } else {
        std::pair<uint64_t, uint64_t> id;
        int kind = fileKind(full, &id);
        // A folder shows its index page, as a web server does.
        if (kind == 2) kind = fileKind(full + "/index.html", &id) == 1 ? 1 : 3;
        if (kind != 0) {
            auto source = m_byFile.find(id);
            code = kind == 1 && source != m_byFile.end() ? source->second : kNotInBook;
        }
        m_byPath[full] = code;
    }
    if (code >= 0 && isPageSource(from)) {
        // A page's file name matches as written, also where the file system
        // ignores case: Foo.html is not foo.html.
        const std::string name = full.substr(full.rfind('/') + 1);
        const std::string& real = m_sources[code].name;
        if (name != real && name.size() == real.size() && strncasecmp(name.data(), real.data(), name.size()) == 0)
            code = kNoFile;
    }
    if (code >= 0) return code;
    // A file that is no source, or a path with a folder that names no file:
    // no page of the book (the name is not completed to another file).
    if (code == kNotInBook || path.find('/') != std::string::npos) {
        *status = LINK_OUTSIDE;
        return -1;
    }
    // A bare name that names no file, as markup writes it ("chapter1"); a
    // page's rule looks in its folder, which the path holds.
    const std::string key = (isPageSource(from) ? "7" : "0") + full;
    auto named = m_byName.find(key);
    if (named == m_byName.end()) named = m_byName.emplace(key, sourceNamed(path.data(), path.size(), from)).first;
    if (named->second < 0) *status = LINK_NO_PAGE;
    return named->second;
}

int CLinkResolver::linkPage(const char* target, int length, int source, bool* leaves, bool* logged) const {
    *leaves = *logged = false;
    if (target == nullptr || length <= 0) return -1;
    // In a page any scheme is a URL a browser does not open as a page of the
    // book, one letter too ("g:gnat.html"); markup keeps "C:\\d" a path.
    if (isPageSource(source) && schemeLength(target, static_cast<size_t>(length)) > 0) {
        *leaves = true;
        return -1;
    }
    const char* hash = fragmentMark(target, static_cast<size_t>(length));
    const size_t partLen = hash != nullptr ? static_cast<size_t>(hash - target) : static_cast<size_t>(length);
    if (partLen == 0) return -1;
    int status = LINK_OWN_PAGE;
    const int page = pageOfLink(target, partLen, source, &status);
    // A query alone ("?v=2") names the linking page.
    if (page < 0 && status == LINK_OWN_PAGE) return source;
    // In markup a target without "#" may be an anchor of its own source.
    if (status == LINK_OUTSIDE || (status == LINK_NO_PAGE && (hash != nullptr || isPageSource(source))))
        *leaves = *logged = true;
    return page;
}

std::string CLinkResolver::decodedFragment(const char* name, int length, const ToSjis& toSjis) {
    if (std::memchr(name, '%', static_cast<size_t>(length)) == nullptr) return std::string();
    bool high = false;
    std::string out = percentDecoded(name, static_cast<size_t>(length), &high);
    if (out.size() == static_cast<size_t>(length)) return std::string();
    if (!high) return out;
    // Bytes of UTF-8 as a browser takes them, in the working text of the
    // anchor names. The rest of the name is Shift_JIS; "%" is no second
    // byte of a two-byte character, so the name is taken as UTF-8 whole.
    const std::string utf8 = logText(name, length);
    const std::string decoded = percentDecoded(utf8.data(), utf8.size(), &high);
    std::vector<uint32_t> wide(decoded.size() + 1);
    const int units = utf8ToWide(decoded.data(), static_cast<int>(decoded.size()), wide.data());
    if (units <= 0) return out;
    std::vector<char> sjis(static_cast<size_t>(units) * 10 + 1);
    const int n = toSjis(sjis.data(), static_cast<int>(sjis.size()), wide.data(), units);
    return n > 0 ? std::string(sjis.data(), static_cast<size_t>(n)) : out;
}

CLinkResolver::Split CLinkResolver::split(const char* target, int length, int source, const ToSjis& toSjis) const {
    Split s{target, length, std::string(), source, -1};
    const char* hash = fragmentMark(target, static_cast<size_t>(length));
    const size_t partLen = hash != nullptr ? static_cast<size_t>(hash - target) : static_cast<size_t>(length);
    bool leaves = false, logged = false;
    const int named = linkPage(target, length, source, &leaves, &logged);
    if (hash != nullptr) {
        s.anchor = hash + 1;
        s.anchorLen = length - static_cast<int>(partLen) - 1;
        if (named >= 0) s.source = named;
        // "page.html#" and "#" alone name the top of a page.
        if (s.anchorLen == 0) s.page = partLen == 0 ? source : named;
        s.decoded = decodedFragment(s.anchor, s.anchorLen, toSjis);
    } else {
        s.page = named;
    }
    // A page outside the book has none of the book's anchors.
    if (leaves) s.source = -1;
    return s;
}

std::string CLinkResolver::hrefAsBrowser(const std::string& href) {
    size_t b = 0, e = href.size();
    while (b < e && static_cast<unsigned char>(href[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(href[e - 1]) <= 0x20) --e;
    std::string out;
    out.reserve(e - b);
    for (size_t i = b; i < e; ++i)
        if (href[i] != '\t' && href[i] != '\n' && href[i] != '\r') out += href[i];
    return out;
}

long long CLinkResolver::recordNumber(const char* target, int length) {
    std::string digits(target, static_cast<size_t>(length));
    const char* s = digits.c_str();
    char* end = nullptr;
    // Text that does not start with a number names record 0.
    long long n = std::strtoll(s, &end, 10);
    if (end == s) n = 0;
    return n;
}

int CLinkResolver::compareAnchors(int sourceA, const char* a, int lenA, int sourceB, const char* b, int lenB) {
    if (sourceA != sourceB) return sourceA < sourceB ? -1 : 1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    const int n = std::min(lenA, lenB);
    for (int i = 0; i < n; ++i) {
        // The second byte of a two-byte character is compared as it is: its
        // range overlaps the ASCII letters.
        const bool lead = jclib::isSjisLead(p[i]) && jclib::isSjisLead(q[i]) && p[i] == q[i] && i + 1 < n;
        if (lead) {
            ++i;
            if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
            continue;
        }
        unsigned char x = foldAscii(p[i]);
        unsigned char y = foldAscii(q[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (lenA != lenB) return lenA < lenB ? -1 : 1;
    return 0;
}

void CLinkResolver::sortAnchors(std::vector<ANCHOR_ENTRY>* anchors) {
    std::stable_sort(anchors->begin(), anchors->end(), [](const ANCHOR_ENTRY& a, const ANCHOR_ENTRY& b) {
        return compareAnchors(a.source, a.name, a.nameLen, b.source, b.name, b.nameLen) < 0;
    });
}

const ANCHOR_ENTRY* CLinkResolver::findAnchor(const std::vector<ANCHOR_ENTRY>& sorted, int source, const char* name,
                                              int len) {
    // They are sorted with ASCII case ignored, so the name is among the
    // names equal to it but for case.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), 0, [&](const ANCHOR_ENTRY& a, int) {
        return compareAnchors(a.source, a.name, a.nameLen, source, name, len) < 0;
    });
    for (; it != sorted.end() && compareAnchors(it->source, it->name, it->nameLen, source, name, len) == 0; ++it)
        if (std::memcmp(it->name, name, static_cast<size_t>(len)) == 0) return &*it;
    return nullptr;
}

CLinkResolver::Landing CLinkResolver::land(const LINK_ENTRY& link, const std::vector<ANCHOR_ENTRY>& sorted,
                                           size_t pagesStarted) const {
    Landing l{nullptr, -1, nullptr};
    // The fragment as written, else decoded as a browser does.
    const ANCHOR_ENTRY* exact = findAnchor(sorted, link.source, link.target, link.targetLen);
    if (exact == nullptr && link.decoded != nullptr)
        exact = findAnchor(sorted, link.source, link.decoded, link.decodedLen);
    // In an HTML page a target without "#" is always a page; in dictionary
    // markup it is an anchor name first. Only an anchor of the link's name
    // counts: the next name in the order would be an unrelated place.
    const bool html = isPageSource(link.from);
    if ((html || exact == nullptr) && link.page >= 0 && static_cast<size_t>(link.page) < pagesStarted) {
        l.page = link.page;
    } else if (exact != nullptr) {
        l.anchor = exact;
    } else {
        l.problem = link.source < 0 ? "page not in the book" : "no anchor";
        // Another page of the book without the anchor: its top, as a
        // browser shows it.
        if (link.source != link.from && link.source >= 0 && static_cast<size_t>(link.source) < pagesStarted)
            l.page = link.source;
    }
    return l;
}

std::string CLinkResolver::shownHref(const char* text, int len) {
    // Only the head of a long href is converted.
    int take = len;
    if (static_cast<size_t>(len) > 4 * kMaxLogHref) {
        take = 0;
        while (static_cast<size_t>(take) < 4 * kMaxLogHref)
            take += jclib::isSjisLead(static_cast<unsigned char>(text[take])) && take + 1 < len ? 2 : 1;
    }
    std::string out = workingUtf8(text, take);
    if (out.size() > kMaxLogHref || take < len) {
        size_t cut = std::min(out.size(), kMaxLogHref);
        while (cut > 0 && cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        out += "...";
    }
    return out;
}
