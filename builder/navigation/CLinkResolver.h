// Where a link of a book's source goes, as a browser takes an href: its page
// part (before the first "#", without a "?" query, "%XX" decoded) names a
// file relative to the folder of the linking source, a URL with a scheme
// leaves the book, a bare name ("chapter1") names a page by its stem, and
// the fragment names an anchor, exactly as written, else "%XX" decoded.
// The book keeps the lists of sources, anchors and links; the resolver
// keeps what it learned of the files on disk, until clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "builder/navigation/NavigationEntries.h"

class CLinkResolver {
public:
    // What the page part of a link names (pageOfLink's *status).
    enum { LINK_OWN_PAGE = 0, LINK_NO_PAGE = 1, LINK_OUTSIDE = 2 };

    // Wide text to the working text of anchor names (the book's conversion,
    // gaiji included); bytes written, 0 or less when none.
    using ToSjis = std::function<int(char* out, int outSize, const uint32_t* units, int count)>;

    // The length of the scheme a URL begins with ("http:", "mailto:", "g:"):
    // a letter, then letters, digits, "+", "-" or ".", up to a ":"; 0 for none.
    static size_t schemeLength(const char* text, size_t length);

    // Sources are numbered in the order added; page: an HTML page (type 7),
    // whose links follow a browser's rules, else dictionary markup.
    void addSource(const std::string& path, bool page);
    size_t sourceCount() const { return m_sources.size(); }
    bool isPageSource(int source) const;
    // Forgets the sources and every file looked up (a new book).
    void clear();

    // The source that the page part of a link (length bytes, "%XX" not yet
    // decoded) of source `from` names: the file it names relative to the
    // folder of that source, when that file is a source (a folder: its
    // "index.html"); in an HTML page the file name as written, case
    // included. Else -1, with *status LINK_OUTSIDE for an existing file or
    // folder that is no source, a path with a folder that names no file and
    // a path holding an escaped "/", backslash or NUL; a bare name that
    // names no file ("chapter1", as markup writes it) goes to sourceNamed,
    // and LINK_NO_PAGE when that finds none. An empty part: LINK_OWN_PAGE.
    int pageOfLink(const char* part, size_t length, int from, int* status) const;
    // The source that a bare name of a link of source `from` names. From an
    // HTML page: the last page in the linking page's folder whose file name
    // without its extension is the name, byte for byte. From markup: the
    // last source whose file name or stem equals the name's last path
    // component (byte for byte before ASCII case ignored), else the last one
    // whose file name begins with it (case ignored). -1 for none.
    int sourceNamed(const char* part, size_t length, int from) const;
    // The source the page part of a LINK_ANCHOR target names (the link's own
    // for a query alone; -1 for none or no page part), and whether the link
    // leads out of the book: a URL with a scheme from an HTML page (any
    // scheme; the readers refuse those of two letters and more themselves),
    // a page part that is LINK_OUTSIDE, or LINK_NO_PAGE from a page or with
    // a "#" (in markup a target without "#" may name an anchor). *logged:
    // the build log names it (all but the schemes).
    int linkPage(const char* target, int length, int source, bool* leaves, bool* logged) const;

    // A LINK_ANCHOR target of source `source` taken apart.
    struct Split {
        const char* anchor;   // the fragment (after the first "#"), else the
        int anchorLen;        // whole target
        std::string decoded;  // the fragment "%XX" decoded, when that differs
        int source;           // source whose anchors the fragment names; -1
                              // for a page outside the book
        int page;             // source a target without "#" (or with nothing
                              // after it) names as a whole, -1 for none
    };
    Split split(const char* target, int length, int source, const ToSjis& toSjis) const;
    // The anchor part of a link with "%XX" decoded (UTF-8 bytes in the
    // working text of anchor names); empty when it holds no escape.
    static std::string decodedFragment(const char* name, int length, const ToSjis& toSjis);
    // A link's href as the page writes it, for the log: the working text as
    // UTF-8, the characters it holds as references ("&#x00e9;") as
    // themselves, "%XX" not decoded, cut to 200 bytes ending in "...".
    static std::string shownHref(const char* text, int length);
    // An href as a browser takes it: blanks and controls (C0) at either end
    // left out, and every tab, line feed and carriage return inside.
    static std::string hrefAsBrowser(const std::string& href);
    // The record a LINK_RECORD target names: its leading decimal number;
    // text that does not start with a number names record 0.
    static long long recordNumber(const char* target, int length);

    // Anchor order: source number, then the names compared without ASCII
    // case over the shorter length (two-byte characters compared as they
    // are), then the shorter name first. <0, 0 or >0.
    static int compareAnchors(int sourceA, const char* a, int lenA, int sourceB, const char* b, int lenB);
    // Sorts anchors into that order, those equal in it staying in the order
    // registered.
    static void sortAnchors(std::vector<ANCHOR_ENTRY>* anchors);
    // The anchor of exactly the name among the sorted anchors of a source;
    // null for none.
    static const ANCHOR_ENTRY* findAnchor(const std::vector<ANCHOR_ENTRY>& sorted, int source, const char* name,
                                          int len);

    // Where a LINK_ANCHOR link lands among the sorted anchors, when
    // `pagesStarted` sources have a text start: an anchor of exactly its
    // name (as written, else decoded), else the top of the page it names.
    // In an HTML page a target without "#" is always a page; in dictionary
    // markup it is an anchor name first. A link that finds neither has a
    // problem for the build log and goes to the top of the page its
    // fragment was looked up in, when that is another page of the book;
    // with no anchor and no page it goes to its own source's top.
    struct Landing {
        const ANCHOR_ENTRY* anchor;  // null for none
        int page;                    // source whose top it lands on, -1
        const char* problem;         // "no anchor", "page not in the book"
    };
    Landing land(const LINK_ENTRY& link, const std::vector<ANCHOR_ENTRY>& sorted, size_t pagesStarted) const;

private:
    struct Source {
        std::string path;
        bool page;
        std::string name;  // file name
        std::string stem;  // file name without its extension
    };
    std::vector<Source> m_sources;
    // Files of the sources by device and inode (the last source of a file
    // wins), and the pages that link paths named, by normalized path.
    mutable std::map<std::pair<uint64_t, uint64_t>, int> m_byFile;
    mutable size_t m_filesTaken = 0;
    mutable std::map<std::string, int> m_byPath;
    mutable std::map<std::string, int> m_byName;  // the source a bare name names, by page or markup and path
    mutable std::vector<std::string> m_folders;   // of each source, absolute and normalized
};
