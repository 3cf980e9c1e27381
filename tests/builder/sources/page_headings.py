#!/usr/bin/env python3
"""The headings of HTML pages as a browser shows them, for checking that a
book made of the pages finds each by exact search, by a reader that knows
nothing of ours.

Usage: page_headings.py PAGE...

For each page it prints a line "=== PAGE", then each heading (H1 to H6) on
a line of its own: its text in Shift_JIS as hexadecimal digits (when a
character of it has no Shift_JIS form: "-" and the text before that
character), a tab, and the text as UTF-8. The
text has its white space folded to one space and none at the ends, an image
as its "alt" text, and not what a browser shows only under the pointer: the
permalink a generator puts at a heading's end (an A of class "headerlink").
Scripts and style sheets are no text. Then, for each end tag of a
paragraph that closes no open paragraph (a stray "</p>", an error of the
page), a line "!", a tab and the line number of the page where it stands.
"""

import html.parser
import re
import sys

HEADINGS = {"h1", "h2", "h3", "h4", "h5", "h6"}
HIDDEN = {"style", "script", "template"}
# Elements whose start closes an open paragraph.
CLOSE_P = {
    "address", "article", "aside", "blockquote", "details", "div", "dl", "fieldset", "figcaption", "figure",
    "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "main", "menu", "nav", "ol",
    "p", "pre", "section", "table", "ul",
}
SPACE = re.compile(r"[ \t\n\r\f]+")


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.headings = []
        self.heading = None  # the text of the open heading
        self.depth = 0  # elements open inside the heading
        self.hidden = 0  # elements open since one that is not shown
        self.paragraph = False  # a paragraph is open
        self.stray = []  # lines of end tags of paragraphs that close none

    def handle_starttag(self, tag, attrs):
        if tag in CLOSE_P:
            self.paragraph = tag == "p"
        if self.hidden:
            if tag not in ("img", "br", "hr", "meta", "link", "input"):
                self.hidden += 1
            return
        classes = (dict(attrs).get("class") or "").split()
        if tag in HIDDEN or (tag == "a" and "headerlink" in classes):
            self.hidden = 1
            return
        if tag in HEADINGS and self.heading is None:
            self.heading = ""
            return
        if self.heading is not None and tag == "img":
            self.heading += dict(attrs).get("alt") or ""

    def handle_startendtag(self, tag, attrs):
        if tag == "img":
            self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if tag == "p":
            if not self.paragraph:
                self.stray.append(self.getpos()[0])
            self.paragraph = False
        if self.hidden:
            self.hidden -= 1
            return
        if tag in HEADINGS and self.heading is not None:
            text = SPACE.sub(" ", self.heading).strip(" ")
            if text:
                self.headings.append(text)
            self.heading = None

    def handle_data(self, data):
        if self.heading is not None and not self.hidden:
            self.heading += data


def main(paths):
    out = sys.stdout
    for path in paths:
        with open(path, "rb") as f:
            page = Page()
            page.feed(f.read().decode("utf-8", "replace"))
            page.close()
        out.write("=== %s\n" % path)
        for heading in page.headings:
            try:
                sjis = heading.encode("shift_jis").hex()
            except UnicodeEncodeError as e:
                sjis = "-" + heading[: e.start].rstrip(" ").encode("shift_jis").hex()
            out.write("%s\t%s\n" % (sjis, heading))
        for line in page.stray:
            out.write("!\t%d\n" % line)


if __name__ == "__main__":
    main(sys.argv[1:])
