// Reads HTML pages in a real headless browser and prints what they show, for
// the page checks to compare the type-7 reader with.
//
//   node pagetext.mjs [--jobs N] FILE...
//   node pagetext.mjs [--jobs N] --list LISTFILE     (one path a line)
//
// Scripts and style sheets are off (style elements and attributes included;
// the browser's own default styles stay), and nothing but the page's own file
// is loaded. Disclosures (details) are read open. For each page, in the order given:
//   P "<path>"                    the page (a JSON string)
//   L "<line>"                    each line of document.body.innerText
//   H <level> "<id>" "<text>"     each h1..h6 in document order: its id (or the
//                                 id of the section it opens) and its innerText
//                                 with line breaks turned into spaces
//   A "<text>"                    each link (A with an href) the page shows, in
//                                 document order: its innerText
//   C "<line>"                    with --columns: each line of each PRE as the
//                                 browser places it, every character at the
//                                 column it is drawn at (a run of blanks
//                                 between), measured in the width of a
//                                 character of the PRE's monospace font
//   M "<mark>"                    with --columns: each list item's mark as the
//                                 browser draws it ("9. ", "• "), in document
//                                 order, from its accessibility tree
//   T <count>                     the lines of preformatted text (PRE, LISTING)
//                                 made of tabs alone, which innerText shows as
//                                 it shows the gap between two table cells
//   E "<message>"                 the page could not be read
// then a line "END". Every string is a JSON string, so tabs (which the browser
// puts between table cells) and any other character pass unchanged.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const BROWSERS = ['/usr/bin/chromium-headless-shell', '/usr/lib/chromium/chromium-headless-shell',
                  '/usr/bin/chromium'];

function parseArgs(argv) {
  const files = [];
  let jobs = Math.max(1, Math.min(4, os.cpus().length));
  let columns = false;
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--jobs') jobs = Math.max(1, parseInt(argv[++i], 10) || 1);
    else if (argv[i] === '--columns') columns = true;
    else if (argv[i] === '--list') {
      for (const line of fs.readFileSync(argv[++i], 'utf8').split('\n'))
        if (line.length) files.push(line);
    } else files.push(argv[i]);
  }
  return { files, jobs, columns };
}

function readColumns() {
  const lines = [];
  for (const pre of document.querySelectorAll('pre')) {
    const box = pre.getBoundingClientRect();
    const placed = [];
    let width = 0, height = 0;
    const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.nodeValue;
      for (let i = 0; i < text.length; ++i) {
        if (/\s/.test(text[i])) continue;
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const r = range.getBoundingClientRect();
        if (!width) { width = r.width; height = r.height; }
        placed.push([Math.round((r.top - box.top) / height), Math.round((r.left - box.left) / width), text[i]]);
      }
    }
    const rows = [];
    for (const [row, column, ch] of placed) {
      while (rows.length <= row) rows.push([]);
      rows[row][column] = ch;
    }
    for (const row of rows) lines.push(Array.from(row, (c) => c || ' ').join(''));
  }
  return lines;
}

function readPage() {
  // Style sheets off: those written into the page too, and style attributes.
  for (const el of document.querySelectorAll('style, link[rel~="stylesheet" i]')) el.remove();
  for (const el of document.querySelectorAll('[style]')) el.removeAttribute('style');
  // A book has no pointer to open a disclosure with: its content is read open.
  for (const el of document.querySelectorAll('details')) el.open = true;
  // Nor fields to type in or tick: an input shows nothing a book holds (the
  // blank after a radio button at a line's start is the button's).
  for (const el of document.querySelectorAll('input')) el.remove();
  const body = document.body;
  const text = body ? body.innerText : '';
  const headings = [];
  for (const h of document.querySelectorAll('h1, h2, h3, h4, h5, h6')) {
    let id = h.id;
    if (!id && h.parentElement && h.parentElement.firstElementChild === h)
      id = h.parentElement.id || '';
    headings.push([Number(h.tagName.substring(1)), id || '', h.innerText.replace(/\s*\n\s*/g, ' ')]);
  }
  // The links a reader sees: those drawn on the page (none inside a hidden
  // element), each with the text the browser shows for it.
  const links = [];
  for (const a of document.querySelectorAll('a[href]'))
    if (a.getClientRects().length > 0) links.push(a.innerText);
  let tabLines = 0;
  for (const pre of document.querySelectorAll('pre, listing'))
    for (const line of pre.innerText.split('\n')) if (/^\t+$/.test(line)) ++tabLines;
  return { text, headings, links, tabLines };
}

async function main() {
  const { files, jobs, columns } = parseArgs(process.argv.slice(2));
  const executablePath = BROWSERS.find((p) => fs.existsSync(p));
  if (!executablePath) {
    process.stderr.write('pagetext: no headless browser found (install chromium-headless-shell)\n');
    process.exit(2);
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pagetext-'));
  const browser = await puppeteer.launch({
    executablePath,
    headless: 'shell',
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--allow-file-access-from-files'],
  });
  const results = new Array(files.length);
  let next = 0;
  async function worker() {
    const page = await browser.newPage();
    await page.setJavaScriptEnabled(false);
    await page.setRequestInterception(true);
    page.on('request', (req) => {
      // The page itself only: no style sheets, scripts, images, fonts or frames.
      if (req.isNavigationRequest() && req.frame() === page.mainFrame()) req.continue();
      else req.abort();
    });
    while (next < files.length) {
      const i = next++;
      const file = files[i];
      try {
        await page.goto(pathToFileURL(path.resolve(file)).href, { waitUntil: 'load', timeout: 60000 });
        results[i] = await page.evaluate(readPage);
        if (columns) {
          results[i].columns = await page.evaluate(readColumns);
          results[i].marks = [];
          const walk = (node) => {
            if (node.role === 'ListMarker') results[i].marks.push(node.name);
            for (const child of node.children || []) walk(child);
          };
          walk(await page.accessibility.snapshot({ interestingOnly: false }));
        }
      } catch (e) {
        results[i] = { error: String(e && e.message ? e.message : e) };
      }
    }
    await page.close();
  }
  await Promise.all(Array.from({ length: Math.min(jobs, files.length || 1) }, worker));
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });

  const out = [];
  const j = JSON.stringify;
  for (let i = 0; i < files.length; ++i) {
    out.push('P ' + j(files[i]));
    const r = results[i];
    if (r.error !== undefined) out.push('E ' + j(r.error));
    else {
      for (const line of r.text.split('\n')) out.push('L ' + j(line));
      for (const [level, id, text] of r.headings) out.push(`H ${level} ${j(id)} ${j(text)}`);
      for (const text of r.links) out.push('A ' + j(text));
      out.push('T ' + r.tabLines);
      for (const line of r.columns || []) out.push('C ' + j(line));
      for (const mark of r.marks || []) out.push('M ' + j(mark));
    }
  }
  out.push('END');
  process.stdout.write(out.join('\n') + '\n');
}

main().catch((e) => {
  process.stderr.write('pagetext: ' + (e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
