#!/usr/bin/env python3
"""The links of HTML pages as a browser follows them, for checking where the
references of a book made of the pages (one page a source, in the order
given) land, by a reader that knows nothing of ours.

Usage: page_links.py PAGE...

Every page is read with Python's own HTML parser and laid out as
visible_text.py lays it out; its text is kept as its ASCII letters and
digits. For each page it prints a line "=== PAGE", then one line per link
(an "a" element with an "href", not inside another link), in document order,
its fields separated by tabs:

    KIND  TARGET  EXPECTED  LABEL  HREF

KIND is how a browser takes the href:
  page      a page of the book, at the element its fragment names (an id or
            an "a name", as written, else "%XX" decoded) or at its top;
  noanchor  a page of the book whose fragment names no element (the top);
  byname    a bare name that names no existing file ("chapter1");
  nopath    a path with a folder that names no existing file;
  outside   an existing file or folder that is no page of the book;
  scheme    a URL with a scheme (http:, mailto:, irc:, javascript: ...);
  media     a figure, sound or movie file by its extension.
TARGET is the index of the page (page, noanchor; else -1), EXPECTED the first
16 letters and digits of the text from the target on, LABEL the first 16 of
the link's own text (each "-" when empty).
"""

import os
import re
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import visible_text  # noqa: E402

ALNUM = re.compile(r"[^0-9A-Za-z]+")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]+:")
MEDIA = {"wav", "mid", "avi", "mpg", "mpeg", "bmp", "dib", "jpg", "jpeg", "png", "gif"}


def alnum(text):
    return ALNUM.sub("", text)


class LinkPage(visible_text.Page):
    """A page's layout, with where each id starts and each link's text."""

    def __init__(self):
        super().__init__()
        self.done = 0  # letters and digits of the finished lines
        self.ids = {}
        self.links = []  # [href, start, end]
        self.open = []  # per open "a": index of its link, or None

    def at(self):
        return self.done + len(alnum(self.line))

    def breakLine(self):
        self.done += len(alnum(self.line))
        super().breakLine()

    def handle_starttag(self, tag, attrs):
        visible = not self.hidden and not self.head and tag not in visible_text.HIDDEN and tag != "head"
        if visible:
            a = dict(attrs)
            for name in ("id",) + (("name",) if tag == "a" else ()):
                value = a.get(name)
                if value and value not in self.ids:
                    self.ids[value] = self.at()
        if tag == "a" and visible:
            href = dict(attrs).get("href")
            if href and all(i is None for i in self.open):
                self.links.append([href.strip(), self.at(), None])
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


def main(paths):
    pages = [read(p) for p in paths]
    index = {os.path.normpath(os.path.abspath(p)): i for i, p in enumerate(paths)}
    out = sys.stdout
    for i, path in enumerate(paths):
        page = pages[i]
        folder = os.path.dirname(os.path.abspath(path))
        out.write("=== %s\n" % path)
        for href, start, end in page.links:
            label = page.text[start:end]
            target, expected = -1, ""
            part, _, fragment = href.partition("#")
            part = part.split("?", 1)[0]
            name = href.split("#", 1)[0]
            if SCHEME.match(href):
                kind = "scheme"
            elif "." in name and name.rsplit(".", 1)[1].lower() in MEDIA:
                kind = "media"
            else:
                if part:
                    file = os.path.normpath(os.path.join(folder, urllib.parse.unquote(part).replace("\\", "/")))
                    if os.path.isdir(file):
                        file = os.path.join(file, "index.html")
                    target = index.get(file, -1)
                    kind = "page" if target >= 0 else "outside" if os.path.exists(file) else \
                        "nopath" if "/" in urllib.parse.unquote(part).replace("\\", "/") else "byname"
                else:
                    target, kind = i, "page"
                if target >= 0:
                    at = 0
                    if fragment:
                        at = page_ids(pages[target], fragment)
                        if at is None:
                            kind, at = "noanchor", 0
                    expected = pages[target].text[at:]
            out.write("%s\t%d\t%s\t%s\t%s\n" % (kind, target, field(expected), field(label), href))


def page_ids(page, fragment):
    if fragment in page.ids:
        return page.ids[fragment]
    return page.ids.get(urllib.parse.unquote(fragment))


if __name__ == "__main__":
    main(sys.argv[1:])
