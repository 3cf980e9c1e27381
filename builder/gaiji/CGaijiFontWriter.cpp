// Gaiji font areas and the viewer gaiji map.
#include "builder/gaiji/CGaijiFontWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder/CEBBook.h"
#include "builder/gaiji/CGaiji.h"
#include "foundation/FileHandle.h"
#include "foundation/book/CBlockStream.h"
#include "foundation/codes/jclib.h"
#include "foundation/pathutil.h"
#include "foundation/storage/CZOutputFile.h"

namespace {

// Searches every size index for one whose drawn width and height both match exactly; -1 means no
// font area has these dimensions, which makeGaiji turns into an exception.
int sizeIndexOf(int width, int height) {
    for (int s = 0; s < GAIJI_FONT_SIZES; ++s)
        if (CGaiji::sizeWidth(s) == width && CGaiji::sizeHeight(s) == height) return s;
    return -1;
}

}  // namespace

int CGaijiFontWriter::makeGaiji(const CGaiji& gaiji, int width, int height, CBlockStream* stream) {
    const int size = sizeIndexOf(width, height);
    if (size < 0 || stream == nullptr) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "invalid gaiji size:x=%d y=%d (makeGaiji)", width, height);
        throw std::runtime_error(msg);
    }
    const GAIJI_CODE_STATE* st = gaiji.getGaijiMap();
    // Every non-square size except 32x30 takes the narrow code range: 8x16 and 12x24 are narrow,
    // while 16x16, 24x24 and 32x30 are wide.
    const bool narrow = width != height && !(width == 32 && height == 30);
    const uint32_t first = narrow ? st->narrowStart : st->wideStart;
    const uint32_t end = narrow ? st->narrowNext : st->wideNext;
    // Remembered before the header is written, so that the glyph count can be patched into this
    // block once the glyphs are counted.
    const uint32_t firstBlock = stream->startBlock();

    // Header bytes: 1 at offset 0, zeros at 1 to 7, width at 8, height at 9, first code at 10 and
    // 11, and a placeholder at 12 and 13 that later holds the count.
    stream->writeByte(1);
    for (int i = 0; i < 7; ++i) stream->writeByte(0);
    stream->writeByte(static_cast<unsigned>(width));
    stream->writeByte(static_cast<unsigned>(height));
    stream->writeWord16(first);
    stream->writeWord16(0);
    // Glyphs start at the next block; the rest of the header block stays unwritten.
    BLOCK_POS pos = {firstBlock + 1, 0};
    stream->seek(pos);

    // Rows are whole bytes: a 12-dot row is stored as 16 dots, the last four
    // clear (48 bytes a 12x24 glyph), as readers read the 24-dot narrow area.
    const int rowBytes = (width + 7) / 8;
    // One glyph's size in bytes: 8x16 gives 1*16 = 16, 16x16 gives 2*16 = 32, and 24x24 gives 3*24
    // = 72.
    const int glyphBytes = rowBytes * height;
    // Only sizes with a hex font fallback can lack a glyph because a hex font could not be read.
    const bool hasHex = CGaiji::hexIndex(size) >= 0;
    std::vector<unsigned char> glyph(static_cast<size_t>(glyphBytes));
    int count = 0;
    // The loop ends at the range's end or at the first code isGaijiCode rejects, stepping by
    // CGaiji::nextCode rather than by one.
    for (uint32_t code = first; code < end && CGaiji::isGaijiCode(code); code = CGaiji::nextCode(code)) {
        CEBBook::checkAbort();
        const std::string* bitmap = glyphText(gaiji, size, code);
        // A code with a code point but no glyph fails the build only while some hex font is
        // missing; if every hex font was read, the glyph is just written blank.
        if (bitmap == nullptr && hasHex) {
            if (gaiji.unicodeForCode(code) > 0 && !gaiji.missingHexFonts().empty()) {
                // The glyph may be in a font that is not there: a blank one
                // would pass for a good build.
                std::string msg = "the book needs glyphs of the default gaiji fonts, which cannot be read:";
                for (size_t i = 0; i < gaiji.missingHexFonts().size(); ++i)
                    msg += (i ? ", " : " ") + gaiji.missingHexFonts()[i];
                throw std::runtime_error(msg + "\r\n");
            }
        }
        // Cleared for every glyph, so a code without a bitmap is written blank and no dots carry
        // over from the previous glyph.
        std::fill(glyph.begin(), glyph.end(), 0);
        if (bitmap != nullptr) {
            // The text has one character per dot, row after row, so a 16x16 glyph must be exactly
            // 256 characters long.
            if (bitmap->size() != static_cast<size_t>(width * height)) {
                char msg[64];
                std::snprintf(msg, sizeof msg, "invalid font data:ebcode=%4X (makeGaiji)", code);
                throw std::runtime_error(msg);
            }
            for (size_t p = 0; p < bitmap->size(); ++p) {
                char c = (*bitmap)[p];
                // A space or '.' is a clear dot and any other character sets one. For example, p =
                // 45 in a 16-wide glyph is x = 13, y = 2, which sets bit 0x80 >> 5 = 0x04 of byte
                // 2*2 + 1 = 5.
                if (c == ' ' || c == '.') continue;
                const size_t x = p % static_cast<size_t>(width), y = p / static_cast<size_t>(width);
                unsigned char& byte = glyph[y * static_cast<size_t>(rowBytes) + x / 8];
                byte = static_cast<unsigned char>(byte | (0x80 >> (x % 8)));
            }
        }
        // A glyph never crosses from one half of a block into the next.
        int offset = stream->currentOffset();
        // An offset at or past the block size means the last glyph filled the block exactly, so
        // writing moves to the start of the next block.
        if (offset >= kBlockSize) {
            stream->seek(BLOCK_POS{stream->currentBlock() + 1, 0});
            offset = 0;
        }
        const int half = kBlockSize / 2;
        // halfEnd is the end of the half that offset lies in. If the glyph does not fit before it,
        // writing skips to the next half: the second half of this block or the start of the next
        // block.
        int halfEnd = offset < half ? half : kBlockSize;
        if (halfEnd - offset < glyphBytes) {
            if (halfEnd == half)
                stream->seek(BLOCK_POS{stream->currentBlock(), static_cast<uint16_t>(half)});
            else
                stream->seek(BLOCK_POS{stream->currentBlock() + 1, 0});
        }
        stream->writeBytes(glyph.data(), glyph.size());
        ++count;
    }
    // Patches the placeholder at header offset 12 with the low 16 bits of the count.
    stream->seek(BLOCK_POS{firstBlock, 12});
    stream->writeWord16(static_cast<unsigned>(count) & 0xFFFF);
    return count;
}

const std::string* CGaijiFontWriter::glyphText(const CGaiji& gaiji, int size, uint32_t code) {
    const std::string* bitmap = gaiji.fontBitmap(size, code);
    // A bitmap from the font definition always wins; hex fonts are asked only for sizes that have
    // one.
    if (bitmap != nullptr || CGaiji::hexIndex(size) < 0) return bitmap;
    const uint32_t cp = gaiji.unicodeForCode(code);
    // Code point 0 means the code has none, so no hex glyph is looked up.
    return cp > 0 ? gaiji.hexBitmap(size, cp) : nullptr;
}

std::string CGaijiFontWriter::withoutGlyphMessage(const CGaiji& gaiji, int mask) {
    const GAIJI_CODE_STATE* st = gaiji.getGaijiMap();
    std::vector<const GAIJI_ITEM*> blank;
    std::set<uint32_t> seen;
    for (int i = 0; i < st->count; ++i) {
        const GAIJI_ITEM& g = st->gaijiMap[i];
        // Entries with code 0 are skipped, and a code shared by several entries is judged and
        // reported once.
        if (g.ebCode == 0 || !seen.insert(g.ebCode).second) continue;
        // A font area holds the codes of its own range only.
        const bool narrow = gaiji.isNarrowCode(g.ebCode);
        bool drawn = false;
        // A code outside both ranges is never drawn and is always reported.
        if (narrow || gaiji.isWideCode(g.ebCode))
            for (int s = 0; s < GAIJI_FONT_SIZES && !drawn; ++s)
                drawn = (mask & CGaiji::sizeMaskBit(s)) && CGaiji::sizeIsNarrow(s) == narrow &&
                        glyphText(gaiji, s, g.ebCode) != nullptr;
        if (!drawn) blank.push_back(&g);
    }
    if (blank.empty()) return "";
    // Sorted by code so that the message lists codes in ascending order.
    std::sort(blank.begin(), blank.end(),
              [](const GAIJI_ITEM* a, const GAIJI_ITEM* b) { return a->ebCode < b->ebCode; });
    std::string msg = "Gaiji without a glyph(" + std::to_string(blank.size()) + "):";
    char one[40];
    for (const GAIJI_ITEM* g : blank) {
        // The code point of the entry the font writer takes for the code.
        const uint32_t cp = gaiji.unicodeForCode(g->ebCode);
        if (cp != 0)
            std::snprintf(one, sizeof one, " U+%04X (%04X)", static_cast<unsigned>(cp), g->ebCode & 0xFFFF);
        else
            std::snprintf(one, sizeof one, " %04X", g->ebCode & 0xFFFF);
        msg += one;
    }
    return msg + "\r\n";
}

std::string CGaijiFontWriter::plistPath(const char* mapPath) {
    // The list goes beside the text file, its extension replaced by ".plist".
    std::string plist(mapPath);
    std::string extension(plist.size() + 1, '\0');
    // n is taken as the extension's length, and that many bytes plus the dot are cut: "map.txt"
    // gives n = 3, then "map" + ".plist". With n = 0 the suffix is simply appended.
    int n = pathExtension(mapPath, &extension[0], extension.size());
    if (n > 0) plist.erase(plist.size() - static_cast<size_t>(n) - 1);
    return plist + ".plist";
}

void CGaijiFontWriter::glossviewGaijiMap(const CGaiji& gaiji, std::string* map, std::string* plist) {
    map->clear();
    plist->clear();
    const GAIJI_CODE_STATE* st = gaiji.getGaijiMap();
    std::vector<const GAIJI_ITEM*> items;
    for (int i = 0; i < st->count; ++i) items.push_back(&st->gaijiMap[i]);
    // A stable sort keeps entries that share a code in map order.
    std::stable_sort(items.begin(), items.end(),
                     [](const GAIJI_ITEM* a, const GAIJI_ITEM* b) { return a->ebCode < b->ebCode; });

    *plist += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    *plist +=
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    *plist += "<plist version=\"1.0\">\n<dict>\n";
    char line[64];
    for (const GAIJI_ITEM* g : items) {
        // Private-use characters too: the viewer needs every code the text
        // holds, and their code points are all that names them.
        if (g->ebCode == 0) continue;
        // Codes from narrowStart through narrowNext inclusive are tagged 'h', and all others 'z'.
        const bool narrow = g->ebCode >= st->narrowStart && g->ebCode <= st->narrowNext;
        const char kind = narrow ? 'h' : 'z';
        std::snprintf(line, sizeof line, "%c%04X\t", kind, g->ebCode & 0xFFFF);
        *map += line;
        if (g->unicode == 0)
            std::snprintf(line, sizeof line, "-\t");
        else if (g->unicode < 0x10000)
            std::snprintf(line, sizeof line, "u%04x\t", g->unicode);
        else
            std::snprintf(line, sizeof line, "u%05x\t", g->unicode);
        *map += line;
        if (g->alt != nullptr) *map += g->alt;
        *map += '\n';

        // Zeroed so that an entry without a code point gets an empty string in the property list.
        char utf8[8] = {0};
        if (g->unicode != 0) {
            uint32_t cp = g->unicode;
            int n = ::wideToUtf8(&cp, 1, utf8);
            // Ends the text after the n bytes written, or empties it when n is outside 1 to 7.
            utf8[n > 0 && n < 8 ? n : 0] = 0;
        }
        std::snprintf(line, sizeof line, "<key>%c%04X</key><string>%s</string>\n", kind, g->ebCode & 0xFFFF, utf8);
        *plist += line;
    }
    *plist += "</dict>\n</plist>\n";
}

int CGaijiFontWriter::saveGlossviewGaijiMap(const CGaiji& gaiji, const char* path) {
    // A null or empty path writes nothing.
    if (path == nullptr || path[0] == 0) return -1;
    std::string map, plist;
    glossviewGaijiMap(gaiji, &map, &plist);
    int rc = 0;
    if (!CZOutputFile::writeWhole(path, map.data(), map.size())) rc = -1;
    // The property list is attempted even when the map failed, so either file failing gives -1.
    if (!CZOutputFile::writeWhole(plistPath(path), plist.data(), plist.size())) rc = -1;
    return rc;
}
