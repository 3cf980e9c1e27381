#!/usr/bin/env python3
"""The stray paragraph ends of HTML pages, by a parser that knows nothing of
ours: the errors a book made of the pages may report, and no other.

Usage: page_stray_ends.py PAGE...

For each page it prints a line "=== PAGE", then, for each end tag of a
paragraph that closes no open paragraph (a stray "</p>", an error of the
page), a line "!", a tab and the line number of the page where it stands.
"""

import html.parser
import sys

# Elements whose start closes an open paragraph.
CLOSE_P = {
    "address", "article", "aside", "blockquote", "details", "div", "dl", "fieldset", "figcaption", "figure",
    "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "main", "menu", "nav", "ol",
    "p", "pre", "section", "table", "ul",
}


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.paragraph = False  # a paragraph is open
        self.stray = []  # lines of end tags of paragraphs that close none

    def handle_starttag(self, tag, attrs):
        if tag in CLOSE_P:
            self.paragraph = tag == "p"

    def handle_endtag(self, tag):
        if tag == "p":
            if not self.paragraph:
                self.stray.append(self.getpos()[0])
            self.paragraph = False


def main(paths):
    out = sys.stdout
    for path in paths:
        with open(path, "rb") as f:
            page = Page()
            page.feed(f.read().decode("utf-8", "replace"))
            page.close()
        out.write("=== %s\n" % path)
        for line in page.stray:
            out.write("!\t%d\n" % line)


if __name__ == "__main__":
    main(sys.argv[1:])
