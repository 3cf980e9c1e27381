#!/usr/bin/env bash
# Installs, on a Debian machine, everything the build and the tests need.
# Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libsqlite3-dev libxml2-dev liblzo2-dev
  eb-utils libeb16-dev
  clang libclang-rt-dev
  python3 python3-lzo sqlite3
  dictzip sdcv stardict-tools dict-gcide dict-freedict-eng-deu stardict-czech
  freepwing unifont
)
packages+=(media-types)  # the system's table of file types: the page link check tells figures, sounds and movies by it, as a browser does
packages+=(wamerican)  # a real English word list: the text scan and the MDict and user-dictionary whole-file checks
packages+=(wamerican-huge)  # 348k words, some accented: the MDict raw-order and accented-headword whole checks
packages+=(libffi-dev)  # its multi-page HTML manual (exported by Texinfo) for the HTML source check
packages+=(m4-doc)  # another Texinfo manual (105 pages), for the same check
packages+=(python-itsdangerous-doc python-jinja2-doc)  # multi-page HTML manuals exported by Sphinx, for the same check
packages+=(aptitude-doc-en)  # a DocBook manual (89 pages: inline code, div layouts) for the same check
packages+=(edict)  # Japanese-English word list: the headword search check builds a book from it
packages+=(stardict-xmlittre)  # a second real StarDict dictionary (French) for the whole-file checks
packages+=(python3-doc python-django-doc)  # large Sphinx manuals: HTML links, headings and characters checked whole
packages+=(libsdl2-doc)  # a Doxygen manual, for the HTML text check
packages+=(vim-doc)  # vim's help as HTML pages: 150 declare ISO-8859-1, 24 of them hold UTF-8 (the page charset check)
packages+=(libglib2.0-doc)  # a gtk-doc manual (GLib's): function tables of blocks in cells, for the HTML text check
packages+=(apache2-doc)  # Apache's manual in 11 languages: Korean pages in EUC-KR, the others UTF-8 and ISO-8859-1 (the page charset check)
packages+=(libxml2-doc libgtk-3-doc)  # manuals whose pages sit in layout tables (libxml2's) and whose navigation cells hold links (GTK 3's), for the HTML text check
packages+=(chromium-headless-shell)  # a real browser: the oracle of what an HTML page shows (driven by puppeteer-core)
# Node.js runs the independent MDict reader the tests compare with; a machine
# that has its own Node.js keeps it.
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian packages the tests unpack themselves, fetched once (not installed)
# into a cache folder.
fetched=(openjdk-17-doc)  # javadoc pages (java.util): the HTML link check across folders
fetched+=(libglib2.0-doc)  # GLib's gtk-doc manual, for the same check
fetched+=(libghc-extra-doc)  # a Haddock manual, for the same check
mkdir -p build/debs
for p in "${fetched[@]}"; do
  if ! ls build/debs/"${p}"_*.deb >/dev/null 2>&1; then
    echo "setup: fetching $p"
    (cd build/debs && apt-get download -qq "$p") || echo "setup: could not fetch $p"
  fi
done

# Test-only npm packages, pinned by their lockfiles.
for dir in tests/*/*/js tests/*/js; do
  [ -f "$dir/package-lock.json" ] || continue
  if [ ! -d "$dir/node_modules" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --silent)
  fi
done
