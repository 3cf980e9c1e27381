#!/usr/bin/env python3
"""The links of HTML pages as a browser follows them, for checking where the
references of a book made of the pages (one page a source, in the order
given) land, by a reader that knows nothing of ours.

Usage: page_links.py PAGE...

Every page is read with Python's own HTML parser and laid out as
visible_text.py lays it out; its text is kept as its ASCII letters and
digits. For each page it prints a line "=== PAGE", then one line per link
(an "a" element with an "href"; one that starts inside another link ends
that link, as a browser's parser closes it), in document order,
its fields separated by tabs:

    KIND  TARGET  EXPECTED  LABEL  HREF

Each href is resolved as a browser resolves it, by urllib.parse: joined to
the page's file: URL (urljoin; a backslash before the fragment is a "/", as
in any file URL), its path percent-decoded segment by segment into the file
it names (a folder: its index.html), its fragment matched to an element's id
exactly, else to an "a" element's name, as written and then percent-decoded.
KIND is:
  page      a page of the book, at the element its fragment names or at its
            top;
  noanchor  a page of the book whose fragment names no element (the top);
  byname    a bare name (no folder) that names no file but is the name of a
            page of the linking page's folder without its extension
            ("chapter1" for chapter1.html), which the book keeps for markup
            written that way; a browser opens no page ("bynamenoanchor"
            when that page lacks the fragment);
  nofile    a path that names no file, or whose path holds an escaped "/" or
            NUL, which no file name holds;
  outside   an existing file or folder that is no page of the book;
  scheme    a URL with a scheme (http:, mailto:, irc:, g: ...);
  media     a figure, sound or movie file by its extension.
TARGET is the index of the page (page, noanchor, byname; else -1), EXPECTED
the first 16 letters and digits of the text from the target on, LABEL the
first 16 of the link's own text (each "-" when empty).
"""

import os
import pathlib
import re
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import visible_text  # noqa: E402

ALNUM = re.compile(r"[^0-9A-Za-z]+")
MEDIA = {"wav", "mid", "avi", "mpg", "mpeg", "bmp", "dib", "jpg", "jpeg", "png", "gif"}


def alnum(text):
    return ALNUM.sub("", text)


def as_browser(href):
    """An href as the URL parser of a browser takes it: C0 controls and
    blanks at either end left out, and every tab, line feed and carriage
    return inside."""
    return re.sub("[\t\n\r]", "", href.strip("".join(chr(c) for c in range(0x21))))


class LinkPage(visible_text.Page):
    """A page's layout, with where each id starts and each link's text."""

    def __init__(self):
        super().__init__()
        self.done = 0  # letters and digits of the finished lines
        self.ids = {}
        self.names = {}
        self.links = []  # [href, start, end]
        self.open = []  # per open "a": index of its link, or None

    def at(self):
        return self.done + len(alnum(self.line))

    def breakLine(self):
        # The line is finished only when the layout starts a new one (a list
        # item's number alone on its line waits for the item's text).
        line = self.line
        super().breakLine()
        if self.line == "":
            self.done += len(alnum(line))

    def handle_starttag(self, tag, attrs):
        visible = not self.hidden and not self.head and tag not in visible_text.HIDDEN and tag != "head"
        if visible:
            a = dict(attrs)
            for name, found in (("id", self.ids), ("name", self.names if tag == "a" else None)):
                value = a.get(name)
                if found is not None and value and value not in found:
                    found[value] = self.at()
        if tag == "a":
            # A link that starts inside another ends that one, as a
            # browser's parser closes it; the outer end tag ends nothing.
            for k, link in enumerate(self.open):
                if link is not None:
                    self.links[link][2] = self.at()
                    self.open[k] = None
            # The permalink sign of a heading is no text and no link.
            permalink = "headerlink" in (dict(attrs).get("class") or "").split()
            href = dict(attrs).get("href")
            if visible and not permalink and href and all(i is None for i in self.open):
                self.links.append([as_browser(href), self.at(), None])
                self.open.append(len(self.links) - 1)
            else:
                self.open.append(None)
        super().handle_starttag(tag, attrs)

    def handle_startendtag(self, tag, attrs):
        if tag == "a":
            self.handle_starttag(tag, attrs)
            self.handle_endtag(tag)
            return
        super().handle_startendtag(tag, attrs)

    def handle_endtag(self, tag):
        super().handle_endtag(tag)
        if tag == "a" and self.open:
            link = self.open.pop()
            if link is not None:
                self.links[link][2] = self.at()


def read(path):
    with open(path, "rb") as f:
        page = LinkPage()
        page.feed(visible_text.decode(f.read()))
        page.close()
    for link in page.links:
        if link[2] is None:
            link[2] = page.at()
    page.text = alnum("\n".join(page.lines))
    return page


def field(text):
    return text[:16] if text else "-"


def resolve(href, page, index):
    """(kind, target, fragment) of an href of the page at path `page`."""
    if urllib.parse.urlsplit(href).scheme:
        return "scheme", -1, ""
    name = href.split("#", 1)[0]
    if "." in name and name.rsplit(".", 1)[1].lower() in MEDIA:
        return "media", -1, ""
    part, hash, fragment = href.partition("#")
    url = urllib.parse.urljoin(pathlib.Path(page).as_uri(), part.replace("\\", "/") + hash + fragment)
    split = urllib.parse.urlsplit(url)
    segments = [urllib.parse.unquote_to_bytes(s) for s in split.path.split("/")]
    if any(b"/" in s or b"\0" in s for s in segments):
        return "nofile", -1, ""
    file = os.path.normpath(os.fsdecode(b"/".join(segments)))
    if os.path.isdir(file):
        if not os.path.exists(os.path.join(file, "index.html")):
            return "outside", -1, ""
        file = os.path.join(file, "index.html")
    target = index.get(file, -1)
    if target >= 0:
        return "page", target, split.fragment
    if os.path.exists(file):
        return "outside", -1, ""
    # A bare name: the page of the linking page's folder it names without
    # its extension.
    path = urllib.parse.urlsplit(part).path
    if path and "/" not in path.replace("\\", "/"):
        bare = os.fsdecode(urllib.parse.unquote_to_bytes(path))
        folder = os.path.dirname(page)
        for other, i in index.items():
            if os.path.dirname(other) == folder and os.path.splitext(os.path.basename(other))[0] == bare:
                target = i
        if target >= 0:
            return "byname", target, split.fragment
    return "nofile", -1, ""


def main(paths):
    pages = [read(p) for p in paths]
    index = {os.path.normpath(os.path.abspath(p)): i for i, p in enumerate(paths)}
    out = sys.stdout
    for i, path in enumerate(paths):
        page = pages[i]
        out.write("=== %s\n" % path)
        for href, start, end in page.links:
            label = page.text[start:end]
            kind, target, fragment = resolve(href, os.path.normpath(os.path.abspath(path)), index)
            expected = ""
            if target >= 0:
                at = 0
                if fragment:
                    at = element(pages[target], fragment)
                    if at is None:
                        at = 0
                        kind = "noanchor" if kind == "page" else "bynamenoanchor"
                expected = pages[target].text[at:]
            out.write("%s\t%d\t%s\t%s\t%s\n" % (kind, target, field(expected), field(label), href))


def element(page, fragment):
    """Where the element a fragment names starts: an id exactly, else an
    "a" element's name, as written and then percent-decoded."""
    for name in (fragment, urllib.parse.unquote(fragment)):
        for found in (page.ids, page.names):
            if name in found:
                return found[name]
    return None


if __name__ == "__main__":
    main(sys.argv[1:])
