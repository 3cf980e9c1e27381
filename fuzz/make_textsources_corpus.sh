#!/usr/bin/env bash
# Seed corpus of fuzz_textsources: a flag byte, then (delimited text) a field
# spec line and records, or (EIJIRO, HTML/XML) the source.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/fuzz_textsources"
mkdir -p "$out"
# Delimited text: quoted fields over two lines, keywords, readings, html.
printf '\x80enc=utf-8;delim=,;fields=headword|kana|meaning|keyword|html|id|\napple,\xe3\x82\x8a\xe3\x82\x93\xe3\x81\x94,"red\nfruit",fruit;tree,<b>x</b><br>y,a1\n,orphan\n' > "$out/csv_utf8"
printf '\x00enc=shift_jis;delim=|;fields=headword|meaning|\n\x83\x7c\x83\x93\x83\x76|pump\n' > "$out/csv_sjis_bar"
printf '\x00enc=utf-16;delim=\t;fields=headword||meaning|\n\xff\xfea\x00\t\x00b\x00\t\x00c\x00\n\x00' > "$out/tsv_utf16"
# EIJIRO: label, note with pronunciation and reading, example, reading braces.
printf '\x19\x81\xa1abandon  {\x93\xae-1} : \x92\x66\x94\x4f\x81\x6f\x82\xbe\x82\xf1\x81\x70\x81\x9f\x81\x79\x94\xad\x89\xb9\x81\x7aab\x81\x41\x81\x79\x81\x97\x81\x7a\x83\x41\x83\x6f\x81\xa1\x81\x45Ex.\r\n\x81\xa1abandon : two\r\nbad\r\n' > "$out/eijiro"
# HTML / XHTML / XML: entries, keys, anchors and links, a stray end tag,
# Shift_JIS without a declaration, an XML declaration with a DOCTYPE.
printf '\x02<html><body><h1 id="t">T</h1><dl><dt id="a">apple</dt><key type="kana">\xe3\x82\x8a</key><dd>red &amp; <a href="#b">b</a></i></dd><dt id="b">banana</dt><dd><pre>x\n y</pre></dd></dl>' > "$out/sax_utf8"
printf '\x03<html><dl><dt>\x97\xd1\x8c\xe7</dt><dd>\x82\xe8\x82\xf1\x82\xb2 <b>x</dd></dl>' > "$out/sax_sjis"
printf '\x02<?xml version="1.0" encoding="EUC-JP"?><!DOCTYPE d [<!ENTITY e SYSTEM "file:///etc/passwd">]><d><dt>\xce\xd3</dt><dd>&e;</dd></d>' > "$out/sax_xml"
# HTML laid out as a browser shows it: inline elements with white space
# between, divisions, nested DL in DD, HTML5 elements, an unknown element.
printf '\x02<html><body><h1><span>A</span> <span>B</span></h1><div>x: 0</div><div>y <code>c</code> <code>-u</code></div><dl><dt>1</dt><dd><dl><dt>2</dt><dt>3</dt><dd>z</dd></dl></dd></dl><section><p>p</p>q<mark>m</mark> <time>t</time></section><ol><li>i</li></ol><blink>k</blink>' > "$out/sax_layout"
# Links as a browser follows them: folders, "./" and "../", a folder, a
# query, percent escapes (broken ones and UTF-8 cut short too), schemes.
printf '\x02<html><body><p id="&lt;i&gt;()">c</p><p id="a b">s</p><a href="../x/index.html#p">1</a><a href="./src.txt#%%3Ci%%3E()">2</a><a href="#a%%20b">3</a><a href="sr%%63.txt?q=1#%%E3%%81">4</a><a href="%%G1%%">5</a><a href="/">6</a><a href="irc://h/#a">7</a><a href="javascript:x()">8</a><a href="C:\\d\\p.html#a">9</a><a href="#%%">10</a>' > "$out/sax_links"
# An internal DTD subset with comments, quotes and entities; line breaks,
# list items of blocks, images, scripts, MathML and permalink signs.
printf '\x02<?xml version="1.0"?>\n<!DOCTYPE k [\n<!-- a ] and \x27 -->\n<!ELEMENT k (c*)>\n<!ATTLIST r t CDATA #REQUIRED>\n<!ENTITY n "noun">\n<!ENTITY %% p "x">\n<!ENTITY q \x27a "b] c\x27>\n]>\n<k><c><r t="x">&n; &q; &amp;n; &m;</r></c></k>' > "$out/sax_subset"
printf '\x02<html><body><h1>T<a class="headerlink" href="#t">\xc2\xb6</a></h1><p>a<br>b<br/><br>c</p><ul><li><p>p</p></li><li><section><h2>h</h2></section></li></ul><p>w <a href="x"><img alt="i"></a> n<script>s="</a>"</script><math><semantics><mi>a</mi><annotation>a</annotation></semantics></math></p>' > "$out/sax_browser"
# Records that give no entry and bytes not valid in the encoding set: fewer
# fields than the spec names, a UTF-8 file set to Shift_JIS, a byte that is
# no UTF-8, a quoted field left open.
printf '\x00enc=utf-8;delim=,;fields=headword|kana|meaning|\napple,a,b\nshort,x\nbad,\xff,c\n\nq,"open\n' > "$out/csv_faults"
printf '\x00enc=shift_jis;delim=,;fields=headword|meaning|\napple,\xe3\x83\xaa\xe3\x83\xb3\nx,\x82\n' > "$out/csv_utf8_as_sjis"
# Charsets a page declares (one-byte ones, a label a browser maps, UTF-8
# under a one-byte label), character references of every kind, CDATA,
# entities of entities and a refused one, DOCTYPEs left open, text after
# </html>.
printf '\x02<html><head><meta charset="windows-1252"></head><body><p>90\xb0 \x93q\x94 \x85</p>' > "$out/sax_cp1252"
printf '\x02<html><head><meta http-equiv="Content-Type" content="text/html; charset=KOI8-R"></head><body><h1>\xf0\xd2\xc9\xd7\xc5\xd4</h1>' > "$out/sax_koi8"
# East Asian multi-byte charsets: EUC-KR with a cut trail byte, GBK with
# four-byte GB18030 codes and a broken one, Big5 with a two-character code,
# ISO-2022-JP with escapes to every mode, escapes in a row and a cut pair,
# and a charset browsers refuse to decode; links named beyond ASCII, with
# blanks and a line feed, and a link inside a link.
printf '\x02<meta charset="euc-kr"><h1>\xc7\xd1\xb1\xb9\xbe\xee</h1><p>\xb0\xa1 \x8c\x63 \xb0\x41 \xc8</p>' > "$out/sax_euckr"
printf '\x02<meta charset="gbk"><h1>\xd6\xd0\xce\xc4</h1><p>\x80 \x81\x35\xf4\x37 \x95\x32\x82\x36 \x81\x30\x81x \xfe\x51 \xa3\xa0</p>' > "$out/sax_gb18030"
printf '\x02<meta charset="big5"><h1>\xa4\xa4\xa4\xe5</h1><p>\x88\x62 \x8e\x69 \xa4A \xa1\x7f \xff</p>' > "$out/sax_big5"
printf '\x02<meta charset="iso-2022-jp"><h1>\x1b$BF|K\\8l\x1b(B</h1><p>\x1b(J\\~\x1b(I16\x1b(B\x1b$B\x1b(B \x1b$B$\n$"\x1b(X\x1b$</p>' > "$out/sax_iso2022jp"
printf '\x02<meta charset="iso-2022-kr"><h1>T</h1>' > "$out/sax_replacement"
printf '\x02<html><body><p id="e">e</p><a href=" \xc3\xa9.html#e ">1</a><a href="\xd0\xbf\xd1\x80.html\n#e">2</a><a href="#x">o <code><a href="#e">i</a></code> t</a>' > "$out/sax_link_forms"
printf '\x02<meta http-equiv=content-type content="text/html;charset=latin1"><p>caf\xc3\xa9 \xe2\x80\x94</p>' > "$out/sax_latin1_utf8"
printf '\x02<p title="&copy=1&amp&lt">&#151;&#x80;&#0;&#xD800;&#1114112;&#65x &RightArrow; &times 4 &notit; &ampx &fjlig; &bogus; &#;&#x;&\n</p><script>&amp;</script><xmp>&lt;</xmp>' > "$out/sax_references"
printf '\x02<?xml version="1.0"?>\n<!DOCTYPE d [\n<!ENTITY a "alpha">\n<!ENTITY b "&a; beta">\n<!ENTITY c "<!--">\n<!ENTITY s "&s;">\n<!ENTITY l1 "&b;&b;&b;&b;">\n<!ENTITY l2 "&l1;&l1;&l1;&l1;">\n]>\n<d><p><![CDATA[x < y & &a;]]>&b; &c; &s; &l2;</p></d>' > "$out/sax_entities"
printf '\x02<!DOCTYPE html SYSTEM "unterminated>\n<p class="x">page</p>' > "$out/sax_doctype_literal"
printf '\x02<!DOCTYPE html [ <!ENTITY a "x">\n<p>page [1]</p>' > "$out/sax_doctype_subset"
printf '\x02<html><body><p>in</p></body></html>\n<p>after</p>tail' > "$out/sax_after_html"
# Entity trees whose values are empty or one byte (their expansion would
# take days without its limits), and numeric references whose digits run
# across the reader's 64 KiB pieces.
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
def tree(depth, width, value):
    t = '<!DOCTYPE html [<!ENTITY a0 "%s">' % value
    for k in range(1, depth + 1):
        t += '<!ENTITY a%d "%s">' % (k, ('&a%d;' % (k - 1)) * width)
    return t + ']><h1>X</h1><p>&a%d;&a%d;</p>' % (depth, depth - 1)
open(out + "/sax_entities_empty", "wb").write(b"\x02" + tree(40, 2, "").encode())
open(out + "/sax_entities_tiny", "wb").write(b"\x02" + tree(8, 10, "x").encode())
head = "<p>" + "w " * ((65536 - 100) // 2)
digits = head + "&#x" + "0" * 200 + "41;&#" + "0" * 50 + "66</p>"
open(out + "/sax_digits_pieces", "wb").write(b"\x02" + digits.encode())
PY
