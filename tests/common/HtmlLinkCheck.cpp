// HTML pages against the book made of them: see HtmlLinkCheck.h.
#include "tests/common/HtmlLinkCheck.h"

#include <dirent.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builder/CEPWing.h"
#include "foundation/pathutil.h"
#include "tests/common/EbProbe.h"
#include "tests/common/MdictFixtures.h"
#include "tests/common/TestDir.h"

namespace lftest {

// Keeps ASCII letters and digits only, so "See fig. 2!" becomes "Seefig2"; the checks compare text
// this way so spacing, punctuation and markup differences do not count.
std::string alnum(const std::string& text) {
    std::string out;
    for (char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += c;
    return out;
}

// Makes one source per page in the order given, each with an empty second field and 7; the
// callback turns on the builder's HTagMenu and topMenu options.
BookRecipe pageBookRecipe(const std::vector<std::string>& pages, const std::string& outDir) {
    BookRecipe r;
    r.outDir = outDir;
    r.indexDef = 0x01 | 0x40;  // prefix word search, menu
    r.configure = [](CEPWing& w) {
        w.setBoolOption("HTagMenu", true);
        w.setBoolOption("topMenu", true);
    };
    for (const std::string& page : pages) r.sources.push_back({page, "", 7});
    return r;
}

namespace {

// The same of Shift_JIS text: the second byte of a two-byte character is
// no letter.
std::string alnumSjis(const std::string& text) {
    std::string ascii;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A Shift_JIS lead byte skips itself and its trail byte, so "\x82\xa0A1" gives "A1"; other
        // bytes from 0x80 up (single-byte katakana) are dropped below.
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            ++i;
            continue;
        }
        if (c < 0x80) ascii += static_cast<char>(c);
    }
    return alnum(ascii);
}

// Case-insensitive through strncasecmp, so "HTTPS:" matches "https:"; false when s is shorter than
// the prefix.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}

// The extensions the system's table of file types (/etc/mime.types, which
// a browser consults for a file: URL) gives an image, audio or video type,
// lower-cased; empty when the table cannot be read.
const std::set<std::string>& mediaExtensions() {
    // Read once at the first call (function-local static); a line such as "image/png png" adds
    // "png", while empty lines and '#' comments are skipped.
    static const std::set<std::string> extensions = [] {
        std::set<std::string> out;
        std::ifstream table("/etc/mime.types");
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string type;
            if (!(fields >> type) || type[0] == '#') continue;
            const std::string major = type.substr(0, type.find('/'));
            if (major != "image" && major != "audio" && major != "video") continue;
            for (std::string ext; fields >> ext;) {
                for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                out.insert(ext);
            }
        }
        return out;
    }();
    return extensions;
}

// A link to a figure, sound or movie: its file's extension has such a type,
// as a browser types the file it opens (not the builder's list of forms).
bool isMediaTarget(const std::string& href) {
    // Fragment and query are cut first, so "fig.PNG?x#y" gives the extension "png".
    std::string name = href.substr(0, href.find('#'));
    name = name.substr(0, name.find('?'));
    const size_t dot = name.rfind('.');
    // A dot followed by a separator belongs to a folder name, as in "dir.v2/page", so such a href
    // is no media link.
    if (dot == std::string::npos || name.find_first_of("/\\", dot) != std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return mediaExtensions().count(ext) > 0;
}

struct Link {
    std::string href;
    std::string text;  // alnum
};

// One page as the check reads it: its text (alnum), where each id starts in
// it, its links in document order, and its style sheets and scripts.
struct Page {
    std::string name;
    std::string text;
    // Each id maps to the length of text at the moment its element opened, i.e. where its content
    // begins in text.
    std::map<std::string, size_t> ids;
    std::vector<Link> links;
    std::vector<std::string> hidden;  // alnum of each style or script
};

// An absent attribute and an empty one both give ""; the libxml string is freed here.
std::string attr(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (v == nullptr) return std::string();
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
}

bool hasAttr(xmlNode* n, const char* name) {
    return xmlHasProp(n, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

// The concatenated text of the node and all its descendants.
std::string contentOf(xmlNode* n) {
    xmlChar* v = xmlNodeGetContent(n);
    if (v == nullptr) return std::string();
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
}

// Fills one Page by walking sibling lists recursively; m_references counts open reference anchors
// so that an anchor inside one adds no link of its own, and m_ol holds the next item number of
// each open ordered list.
class Walker {
public:
    explicit Walker(Page* page) : m_page(page) {}

    void walk(xmlNode* n, bool inHead) {
        for (; n != nullptr; n = n->next) {
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
                // Text inside head counts only within title.
                if (!inHead || m_inTitle) append(contentOf(n));
                continue;
            }
            if (n->type != XML_ELEMENT_NODE) continue;
            const std::string name = reinterpret_cast<const char*>(n->name);
            // The content of these elements goes to hidden rather than text, and their children
            // are not walked.
            if (name == "style" || name == "script" || name == "template") {
                m_page->hidden.push_back(alnum(contentOf(n)));
                continue;
            }
            // The permalink sign at a heading's end shows only under the
            // pointer: no text, no link of the book.
            if (name == "a" && (" " + attr(n, "class") + " ").find(" headerlink ") != std::string::npos) continue;
            // Children of head are walked with inHead set, where only title elements are entered.
            if (name == "head") {
                walk(n->children, true);
                continue;
            }
            if (inHead && name != "title") continue;
            const std::string id = attr(n, "id");
            // emplace keeps the first element with a given id; a later duplicate is ignored.
            if (!id.empty()) m_page->ids.emplace(id, m_page->text.size());
            if (name == "a" && hasAttr(n, "name")) m_page->ids.emplace(attr(n, "name"), m_page->text.size());
            // An item of an open ordered list adds its number, e.g. "3." which alnum reduces to
            // "3", then advances the counter.
            if (name == "li" && !m_ol.empty()) {
                append(std::to_string(m_ol.back()) + ".");
                ++m_ol.back();
            }
            // An image's alt text counts as shown text, so it also becomes part of an enclosing
            // link's text.
            if (name == "img") append(attr(n, "alt"));
            bool reference = false;
            // Only the outermost anchor with a non-empty href that is neither external nor media
            // becomes a link.
            if (name == "a" && m_references == 0) {
                const std::string href = attr(n, "href");
                if (!href.empty() && !isExternal(href) && !isMediaTarget(href)) {
                    reference = true;
                    m_page->links.push_back({href, std::string()});
                }
            }
            // The start attribute goes through atoi, so a non-numeric value starts the list at 0.
            if (name == "ol") m_ol.push_back(hasAttr(n, "start") ? std::atoi(attr(n, "start").c_str()) : 1);
            if (name == "title") m_inTitle = true;
            if (reference) ++m_references;
            const size_t before = m_page->text.size();
            // The link's index is kept before the recursion so its text can be filled in
            // afterwards.
            const size_t link = reference ? m_page->links.size() - 1 : 0;
            walk(n->children, inHead);
            // The link's text is what its content shows, "alt" texts too.
            if (reference) {
                --m_references;
                // Everything appended while the children were walked, e.g. <a href="b.html">See
                // <img alt="fig 2"></a> gives "Seefig2".
                m_page->links[link].text = m_page->text.substr(before);
            }
            if (name == "title") m_inTitle = false;
            if (name == "ol") m_ol.pop_back();
        }
    }

private:
    static bool isExternal(const std::string& href) {
        // Only these four schemes are external; any other, such as "file:", is treated as a link
        // within the book.
        for (const char* p : {"http:", "https:", "ftp:", "mailto:"})
            if (startsWithNoCase(href, p)) return true;
        return false;
    }
    void append(const std::string& text) { m_page->text += alnum(text); }

    Page* m_page;
    bool m_inTitle = false;
    int m_references = 0;
    std::vector<int> m_ol;
};

bool readPage(const std::string& path, Page* page) {
    page->name = pathFileName(path, PathSeparators::kSlashOrBackslash);
    // No network access, no error output, and recovery from broken markup; false only when libxml
    // returns no document at all.
    htmlDocPtr doc = htmlReadFile(path.c_str(), nullptr,
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER);
    if (doc == nullptr) return false;
    Walker(page).walk(xmlDocGetRootElement(doc), false);
    xmlFreeDoc(doc);
    return true;
}

// Links the build log names ("Link ...") or counts ("... and N more").
int loggedLinks(const std::string& log) {
    // Every 'Link "' counts once, and the number after the first "... and " is added: three named
    // links plus "... and 4 more" give 7.
    int n = 0;
    for (size_t at = log.find("Link \""); at != std::string::npos; at = log.find("Link \"", at + 1)) ++n;
    size_t more = log.find("... and ");
    if (more != std::string::npos) n += std::atoi(log.c_str() + more + 8);
    return n;
}

struct LoggedLink {
    std::string page, href, reason;
};

// The lines 'Link "HREF" in PAGE: REASON' of a build log.
std::vector<LoggedLink> logLines(const std::string& log) {
    std::vector<LoggedLink> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // (A test's log has no line break after "Body...".)
        const size_t start = line.find("Link \"");
        if (start == std::string::npos) continue;
        // Text before "Link" is dropped so the link still parses when other output precedes it on
        // the same line.
        line.erase(0, start);
        const size_t in = line.rfind("\" in ");
        const size_t colon = line.rfind(": ");
        if (in == std::string::npos || colon == std::string::npos || colon < in) continue;
        out.push_back({line.substr(in + 5, colon - in - 5), line.substr(6, in - 6), line.substr(colon + 2)});
    }
    return out;
}

}  // namespace

// Positions are block:offset with 2048-byte blocks numbered from 1; the text is scanned in 1 MiB
// chunks for the code 0x1F 0x02 at even offsets, and each hit becomes one start, up to count.
std::vector<std::pair<int, int>> pageStarts(EbProbe& probe, size_t count) {
    std::vector<std::pair<int, int>> out;
    int block = 0, offset = 0;
    if (!probe.textStart(0, &block, &offset)) return out;
    const size_t kChunk = 1 << 20;
    // A linear byte position: block 3, offset 100 gives 2*2048+100 = 4196.
    long long at = (static_cast<long long>(block) - 1) * 2048 + offset;
    while (out.size() < count) {
        Bytes raw = probe.readText(0, static_cast<int>(at / 2048 + 1), static_cast<int>(at % 2048), kChunk);
        if (raw.size() < 2) break;
        for (size_t i = 0; i + 1 < raw.size() && out.size() < count; i += 2)
            if (raw[i] == 0x1F && raw[i + 1] == 0x02) {
                long long p = at + static_cast<long long>(i);
                // Back to block:offset: 4206 gives 4206/2048+1 = 3 and 4206%2048 = 110.
                out.push_back({static_cast<int>(p / 2048 + 1), static_cast<int>(p % 2048)});
            }
        // Advances by an even count so the next chunk stays on a two-byte boundary; an odd
        // trailing byte is read again.
        at += static_cast<long long>(raw.size() & ~static_cast<size_t>(1));
        // A chunk shorter than asked means the text ended or a read failed.
        if (raw.size() < kChunk) break;
    }
    return out;
}

namespace {

// The text start of each of the count pages of the book; false, with the
// failure noted, when the book does not open or has another number of texts.
bool pagesOfBook(EbProbe& probe, size_t count, std::vector<std::pair<int, int>>* starts,
                 std::vector<std::string>* failures) {
    // On failure a note goes to failures and the caller stops its checks.
    if (!probe.ok()) {
        failures->push_back("book: " + probe.error());
        return false;
    }
    *starts = pageStarts(probe, count);
    if (starts->size() == count) return true;
    failures->push_back("the book has " + std::to_string(starts->size()) + " texts for " + std::to_string(count) +
                        " pages");
    return false;
}

}  // namespace

namespace {

// Names are sorted so the order is the same on every run; names starting with '.' (also "." and
// "..") are skipped, stat follows links, and folders are entered only when deep and the filter, if
// any, accepts the name.
void collectPages(const std::string& folder, bool deep, bool (*enters)(const std::string&),
                  std::vector<std::string>* out) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.empty() || name[0] == '.') continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (deep && (enters == nullptr || enters(name))) collectPages(path, deep, enters, out);
        } else if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0) {
            out->push_back(path);
        }
    }
}

}  // namespace

// Depth-first, in sorted name order inside each folder.
std::vector<std::string> htmlPages(const std::string& folder, bool deep, bool (*enters)(const std::string& name)) {
    std::vector<std::string> out;
    collectPages(folder, deep, enters, &out);
    return out;
}

std::string HtmlLinkReport::summary() const {
    std::string s = std::to_string(pages) + " pages, " + std::to_string(links) + " links, " + std::to_string(checked) +
                    " checked (" + std::to_string(pageLinks) + " to whole pages), " + std::to_string(missing) +
                    " to missing targets, " + std::to_string(loggedMissing) + " in the log; " +
                    std::to_string(failures.size()) + " failures";
    // At most the first 30 failures are listed.
    for (size_t i = 0; i < failures.size() && i < 30; ++i) s += "\n  " + failures[i];
    return s;
}

// Runs the script with the pages as arguments and its stderr merged into stdout; on a non-zero
// exit the output goes to *error and the map is empty.
std::map<std::string, std::vector<std::string>> pageLines(const char* script, const std::vector<std::string>& pages,
                                                          std::string* error) {
    std::string command = lftest::mdictPython() + " " +
                          lftest::shellQuote(std::string(LF_SOURCE_DIR) + "/tests/builder/sources/" + script);
    for (const std::string& p : pages) command += " " + lftest::shellQuote(p);
    std::string out;
    std::map<std::string, std::vector<std::string>> lines;
    if (lftest::runCommand(command + " 2>&1", &out) != 0) {
        *error = out;
        return lines;
    }
    std::vector<std::string>* current = nullptr;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        // A "=== NAME" line starts NAME's list; lines before the first header are dropped, and a
        // repeated header appends to the same list.
        if (line.compare(0, 4, "=== ") == 0)
            current = &lines[line.substr(4)];
        else if (current != nullptr)
            current->push_back(line);
    }
    return lines;
}

bool realFilesRequired() {
    // True only when CI is exactly "true".
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

HtmlLinkReport checkHtmlLinks(const std::vector<std::string>& paths, const std::string& bookDir,
                              const std::string& log) {
    HtmlLinkReport r;
    // Without the table isMediaTarget never holds, so media links would be counted as references.
    if (mediaExtensions().empty()) r.failures.push_back("no table of file types in /etc/mime.types (media-types)");
    std::vector<Page> pages(paths.size());
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!readPage(paths[i], &pages[i])) r.failures.push_back("cannot parse " + paths[i]);
        // Pages are keyed by file name alone; when two share a name, emplace keeps the first, and
        // a page that failed to parse is still registered with empty text.
        byName.emplace(pages[i].name, i);
    }
    r.pages = static_cast<int>(pages.size());
    // A link to a file that is no page of the book is no reference: its
    // text stays and the log names it.
    for (Page& page : pages) {
        std::vector<Link> kept;
        for (const Link& link : page.links) {
            std::string file = link.href.substr(0, link.href.find('#'));
            file = file.substr(0, file.find('?'));
            // A fragment-only href such as "#x" has an empty file part and stays.
            if (file.empty() || byName.count(pathFileName(file, PathSeparators::kSlashOrBackslash)) > 0) {
                kept.push_back(link);
            } else {
                ++r.missing;
            }
        }
        page.links.swap(kept);
    }
    EbProbe probe(bookDir);
    std::vector<std::pair<int, int>> starts;
    // Page i is compared with text i of the book, so paths must come in the order the pages were
    // built.
    if (!pagesOfBook(probe, pages.size(), &starts, &r.failures)) return r;
    const size_t kCompare = 16;  // letters and digits compared at each target
    for (size_t i = 0; i < pages.size(); ++i) {
        const Page& page = pages[i];
        const std::string where = page.name + ": ";
        const std::string pageText = alnumSjis(probe.readWholeText(0, starts[i].first, starts[i].second));
        for (const std::string& hidden : page.hidden) {
            // The first 24 letters and digits of each style or script; shorter probes than 12 are
            // not looked for.
            const std::string probeText = hidden.substr(0, 24);
            if (probeText.size() >= 12 && pageText.find(probeText) != std::string::npos)
                r.failures.push_back(where + "style or script text in the book: " + probeText);
        }
        const std::vector<EbReference> refs = probe.references(0, starts[i].first, starts[i].second);
        r.links += static_cast<int>(page.links.size());
        // References and links are paired one to one in order; a different count skips the rest of
        // this page's checks.
        if (refs.size() != page.links.size()) {
            r.failures.push_back(where + std::to_string(refs.size()) + " references for " +
                                 std::to_string(page.links.size()) + " links");
            continue;
        }
        for (size_t k = 0; k < refs.size(); ++k) {
            const Link& link = page.links[k];
            const std::string what = where + "link " + std::to_string(k) + " \"" + link.href + "\": ";
            // Up to 16 letters and digits of both texts are compared, so they must agree in length
            // too when either is shorter than 16.
            if (alnumSjis(refs[k].text).compare(0, kCompare, link.text, 0, kCompare) != 0) {
                r.failures.push_back(what + "reference text \"" + refs[k].text + "\"");
                continue;
            }
            const size_t hash = link.href.find('#');
            std::string file = link.href.substr(0, hash);
            file = pathFileName(file.substr(0, file.find('?')), PathSeparators::kSlashOrBackslash);
            const std::string id = hash == std::string::npos ? std::string() : link.href.substr(hash + 1);
            // A link with no file part targets the same page.
            size_t target = i;
            if (!file.empty()) {
                auto it = byName.find(file);
                if (it == byName.end()) {
                    ++r.missing;
                    continue;
                }
                target = it->second;
            }
            size_t from = 0;
            // A missing anchor counts as missing; an href without '#' targets the whole page and
            // is compared from its start.
            if (!id.empty()) {
                auto it = pages[target].ids.find(id);
                if (it == pages[target].ids.end()) {
                    ++r.missing;
                    continue;
                }
                from = it->second;
            } else {
                ++r.pageLinks;
            }
            // The first 16 letters and digits from the target's anchor must begin what the
            // reference's position reads; an anchor at the page's very end gives "" and always
            // passes.
            const std::string expected = pages[target].text.substr(from, kCompare);
            const std::string got = alnumSjis(probe.readWholeText(0, refs[k].block, refs[k].offset, 1024));
            ++r.checked;
            if (got.compare(0, expected.size(), expected) != 0)
                r.failures.push_back(what + "leads to \"" + got.substr(0, kCompare) + "\", not \"" + expected + "\"");
        }
    }
    // The log must name or count exactly the dropped links plus the missing anchors.
    r.loggedMissing = loggedLinks(log);
    if (r.loggedMissing != r.missing)
        r.failures.push_back("the log names " + std::to_string(r.loggedMissing) + " links for " +
                             std::to_string(r.missing) + " links to missing targets");
    return r;
}

std::string BrowserLinkReport::summary() const {
    std::string s =
        std::to_string(pages) + " pages, " + std::to_string(links) + " links: " + std::to_string(toPages) +
        " to pages of the book (" + std::to_string(landed) + " landed, " + std::to_string(wrongPage) + " wrong page, " +
        std::to_string(wrongPlace) + " wrong place; " + std::to_string(notReferences) + " no reference; " +
        std::to_string(missingAnchor) + " to anchors their page lacks), " + std::to_string(unwanted) +
        " references for links that lead out of the book, " + std::to_string(outside) + " to files outside the book, " +
        std::to_string(noFile) + " to paths naming no file, " + std::to_string(byName) +
        " bare names of a page without its extension, " + std::to_string(scheme) + " with a scheme, " +
        std::to_string(media) + " to media; " + std::to_string(logged) + " in the log (" + std::to_string(namedInLog) +
        " named by page and href); " + std::to_string(failures.size()) + " failures";
    // At most the first 30 failures are listed.
    for (size_t i = 0; i < failures.size() && i < 30; ++i) s += "\n  " + failures[i];
    return s;
}

// page_links.py prints "=== " before each page and then one line per link: kind, target page
// index, expected text, label, and the rest of the line as the href; "-" stands for an empty text
// or label.
BrowserLinkReport checkBrowserLinks(const std::vector<std::string>& paths, const std::string& bookDir,
                                    const std::string& log) {
    BrowserLinkReport r;
    r.pages = static_cast<int>(paths.size());
    // The links as the browser's reading gives them, page by page.
    std::string command =
        mdictPython() + " " + shellQuote(std::string(LF_SOURCE_DIR) + "/tests/builder/sources/page_links.py");
    for (const std::string& p : paths) command += " " + shellQuote(p);
    std::string out;
    if (runCommand(command + " 2>&1", &out) != 0) {
        r.failures.push_back("page_links.py: " + out.substr(0, 2000));
        return r;
    }
    struct Link {
        std::string kind;
        int target;
        std::string expected, label, href;
    };
    std::vector<std::vector<Link>> links;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 4, "=== ") == 0) {
            links.emplace_back();
            continue;
        }
        std::vector<std::string> f;
        size_t at = 0;
        for (int i = 0; i < 4; ++i) {
            const size_t tab = line.find('\t', at);
            if (tab == std::string::npos) break;
            f.push_back(line.substr(at, tab - at));
            at = tab + 1;
        }
        // A line before any page header, or with fewer than four tabs, is reported instead of
        // read.
        if (f.size() != 4 || links.empty()) {
            r.failures.push_back("page_links.py: " + line);
            continue;
        }
        for (std::string* s : {&f[2], &f[3]})
            if (*s == "-") s->clear();
        links.back().push_back({f[0], std::atoi(f[1].c_str()), f[2], f[3], line.substr(at)});
    }
    if (links.size() != paths.size()) {
        r.failures.push_back("page_links.py read " + std::to_string(links.size()) + " pages");
        return r;
    }
    EbProbe probe(bookDir);
    std::vector<std::pair<int, int>> starts;
    if (!pagesOfBook(probe, paths.size(), &starts, &r.failures)) return r;
    std::vector<LoggedLink> unlogged;  // links without a target not yet found in the log
    std::vector<long long> at;  // each page's start as one number
    // Starts come from a forward scan and so ascend, which upper_bound below relies on.
    for (const auto& s : starts) at.push_back((static_cast<long long>(s.first) - 1) * 2048 + s.second);
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::vector<EbReference> refs = probe.references(0, starts[i].first, starts[i].second);
        const std::string where = paths[i] + ": ";
        // The references follow the links in order: a link that should be
        // one takes the next reference when its text is the link's; a link
        // that should be none takes it only when more references are left
        // than links that should be one.
        auto wanted = [](const Link& link) {
            return link.kind == "page" || link.kind == "noanchor" || link.kind == "byname" ||
                   link.kind == "bynamenoanchor";
        };
        // How many wanted links of this page still wait for a reference.
        size_t left = static_cast<size_t>(std::count_if(links[i].begin(), links[i].end(), wanted));
        size_t k = 0;
        for (const Link& link : links[i]) {
            ++r.links;
            if (link.kind == "page" || link.kind == "noanchor") {
                ++r.toPages;
                if (link.kind == "noanchor") ++r.missingAnchor;
            } else if (link.kind == "byname" || link.kind == "bynamenoanchor") {
                ++r.byName;
                if (link.kind == "bynamenoanchor") ++r.missingAnchor;
            } else if (link.kind == "outside") {
                ++r.outside;
            } else if (link.kind == "nofile") {
                ++r.noFile;
            } else if (link.kind == "scheme") {
                ++r.scheme;
            } else if (link.kind == "media") {
                ++r.media;
            }
            if (link.kind == "outside" || link.kind == "nofile")
                unlogged.push_back({paths[i], link.href, "page not in the book"});
            else if (link.kind == "noanchor" || link.kind == "bynamenoanchor")
                unlogged.push_back({paths[i], link.href, "no anchor"});
            const std::string what = where + "\"" + link.href + "\": ";
            // The next reference matches when its first 16 letters and digits equal the label,
            // which therefore matches only when it has at most 16 characters.
            const bool has = k < refs.size() && alnumSjis(refs[k].text).compare(0, 16, link.label) == 0;
            if (!wanted(link)) {
                // An unwanted link takes a matching reference only when more references remain
                // than wanted links; with 3 left and 3 wanted it does not, so it cannot take a
                // later wanted link's reference; media links never take one.
                if (has && link.kind != "media" && refs.size() - k > left) {
                    ++r.unwanted;
                    r.failures.push_back(what + "a reference, though it leads out of the book");
                    ++k;
                }
                continue;
            }
            // Counted down before the match test, so a wanted link that found no reference is no
            // longer waited for.
            --left;
            if (!has) {
                ++r.notReferences;
                r.failures.push_back(what + "no reference" +
                                     (k < refs.size() ? " (next one: \"" + refs[k].text + "\")" : std::string()));
                continue;
            }
            const EbReference& ref = refs[k++];
            const long long pos = (static_cast<long long>(ref.block) - 1) * 2048 + ref.offset;
            // The page is the last one starting at or before pos: starts {0, 5000, 9000} and pos
            // 6000 give 2-1 = 1; a pos before the first start gives -1.
            const long page = static_cast<long>(std::upper_bound(at.begin(), at.end(), pos) - at.begin()) - 1;
            if (page != link.target) {
                ++r.wrongPage;
                r.failures.push_back(what + "lands on page " + std::to_string(page) + ", not " +
                                     std::to_string(link.target));
                continue;
            }
            const std::string got = alnumSjis(probe.readWholeText(0, ref.block, ref.offset, 1024));
            if (got.compare(0, link.expected.size(), link.expected) != 0) {
                ++r.wrongPlace;
                r.failures.push_back(what + "lands on \"" + got.substr(0, 16) + "\", not \"" + link.expected + "\"");
                continue;
            }
            ++r.landed;
        }
        // References left over after every link belong to no link.
        if (k < refs.size())
            r.failures.push_back(where + std::to_string(refs.size() - k) + " references that no link explains");
    }
    // Every line of the log that names a link names one without a target,
    // by its page's path and its href as written (a long one cut alike in
    // every line); the rest are counted.
    r.logged = loggedLinks(log);
    for (const LoggedLink& line : logLines(log)) {
        // A log line matches a link of the same page and reason whose href equals its own, or,
        // when the logged href ends in "...", one that is longer and begins with what comes before
        // the dots, so "long-na..." matches "long-name.html".
        auto same = [&](const LoggedLink& l) {
            if (l.page != line.page || l.reason != line.reason) return false;
            if (l.href == line.href) return true;
            const size_t cut = line.href.size() - 3;
            return line.href.size() > 3 && line.href.compare(cut, 3, "...") == 0 && l.href.size() > cut &&
                   l.href.compare(0, cut, line.href, 0, cut) == 0;
        };
        auto it = std::find_if(unlogged.begin(), unlogged.end(), same);
        if (it == unlogged.end()) {
            r.failures.push_back("the log names a link that has a target, or not by its page and href: Link \"" +
                                 line.href + "\" in " + line.page + ": " + line.reason);
            continue;
        }
        ++r.namedInLog;
        // Each match is removed, so two identical log lines need two such links.
        unlogged.erase(it);
    }
    // The log's total, with its "... and N more" count, must equal every link without a target.
    const int unmatched = r.outside + r.noFile + r.missingAnchor;
    if (r.logged != unmatched)
        r.failures.push_back("the log names " + std::to_string(r.logged) + " links for " + std::to_string(unmatched) +
                             " links without a target");
    return r;
}

}  // namespace lftest
