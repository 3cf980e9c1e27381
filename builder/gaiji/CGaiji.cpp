/*
 * Holds a book's gaiji table: a vector of GAIJI_ITEM slots grown in kCapacityStep steps, of which
 * m_state.count are in use. commitEntry indexes each entry by code point and by code, and counts
 * how many entries hold each code. New codes come from two ranges, narrow and wide. takeCode walks
 * a range's next counter forward, skipping codes that entries from a gaiji map already hold, and
 * stops where the range runs out or reaches the other range. parseGaijiMap clears the table and
 * refills it through a sink that fills the slot at count and then commits it. Glyphs come either
 * from a font definition file, mapped by code per size, or from hex fonts mapped by code point,
 * and hexBitmap caches every glyph it builds. m_state.gaijiMap must be re-pointed whenever the
 * vector reallocates.
 */
#include "builder/gaiji/CGaiji.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "builder/gaiji/CGaijiFontFile.h"
#include "builder/gaiji/CGaijiMapFile.h"
#include "builder/gaiji/CHexFontFile.h"
#include "builder/gaiji/gaijitext.h"

namespace {

const uint16_t kDefaultNarrow = 0xA121;
const uint16_t kDefaultWide = 0xB121;
const uint32_t kLastCode = 0xFE7E;
// Entry arrays beyond this many entries are refused like a failed allocation.
const int kMaxEntries = 1 << 20;

using gaijitext::lowerAscii;

// Compares byte by byte after lowering ASCII letters. It stops at the first difference, or returns
// true when both strings end together.
bool equalNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int ca = lowerAscii(static_cast<unsigned char>(*a));
        int cb = lowerAscii(static_cast<unsigned char>(*b));
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// Code points that take a narrow (half-width) gaiji code.
bool takesNarrowCode(uint32_t cp) {
    // Every other code point, CJK included, takes a wide code.
    return cp <= 0x05FF || (cp >= 0x0E00 && cp <= 0x0EFF) || (cp >= 0x1E00 && cp <= 0x1FFF) ||
           (cp >= 0x2C60 && cp <= 0x2C7F) || (cp >= 0xFB00 && cp <= 0xFB4F) || (cp >= 0xFE20 && cp <= 0xFE2F) ||
           (cp >= 0xFE50 && cp <= 0xFE6F) || (cp >= 0xFF61 && cp <= 0xFF9F);
}

// A code with a cell outside 0x21..0x7E moves to the next valid cell.
uint32_t toValidCell(uint32_t code) {
    // For example, 0xA100 becomes 0xA121, 0xA17F becomes 0xA221, and 0xA150 stays as it is.
    uint32_t low = code & 0xFF;
    if (low < 0x21) return (code & 0xFF00) | 0x21;
    if (low > 0x7E) return ((code + 0x100) & 0xFF00) | 0x21;
    return code;
}

}  // namespace

// The first kCapacityStep slots are made at once, and m_state.gaijiMap points into them.
CGaiji::CGaiji() : m_sizeMask(0), m_callback(nullptr), m_narrowReported(false), m_wideReported(false) {
    try {
        m_items.resize(kCapacityStep);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("memory allocate error!!(gaijiMap)");
    }
    m_state.narrowStart = kDefaultNarrow;
    m_state.narrowNext = kDefaultNarrow;
    m_state.wideStart = kDefaultWide;
    m_state.wideNext = kDefaultWide;
    m_state.gaijiMap = m_items.data();
    m_state.count = 0;
}

CGaiji::~CGaiji() = default;

uint32_t CGaiji::nextCode(uint32_t code) {
    uint32_t c = code + 1;
    // For example, 0xA17E + 1 = 0xA17F has cell 0x7F, so the code moves on: (0xA17E + 0x101) &
    // 0xFF00 = 0xA200, plus 0x21 gives 0xA221. After 0xFE7E comes 0xFF21, which is past every
    // gaiji row.
    if ((c & 0xFF) <= 0x7E) return c;
    return ((code + 0x101) & 0xFF00) + 0x21;
}

bool CGaiji::isGaijiCode(uint32_t code) {
    uint32_t high = code >> 8, low = code & 0xFF;
    // The code <= 0xFFFF test keeps higher bits from passing as a row.
    return code <= 0xFFFF && high >= 0xA1 && high <= 0xFE && low >= 0x21 && low <= 0x7E;
}

int CGaiji::sizeWidth(int size) {
    return size >= 0 && size < GAIJI_FONT_SIZES ? kGaijiFonts[size].width : 0;
}
int CGaiji::sizeHeight(int size) {
    return size >= 0 && size < GAIJI_FONT_SIZES ? kGaijiFonts[size].height : 0;
}
int CGaiji::sizeMaskBit(int size) {
    return size >= 0 && size < GAIJI_FONT_SIZES ? kGaijiFonts[size].maskBit : 0;
}

bool CGaiji::sizeIsNarrow(int size) {
    // A size is narrow when its width differs from its height, except 32x30, which counts as wide.
    // For example, 8x16 is narrow and 16x16 is wide.
    return sizeWidth(size) != sizeHeight(size) && size != GAIJI_32X30;
}

// Each narrow hex size sits at an even index with its wide partner one above, so h ^ 1 in
// hexBitmap pairs them.
int CGaiji::hexIndex(int size) {
    switch (size) {
        case GAIJI_8X16:
            return 0;
        case GAIJI_16X16:
            return 1;
        case GAIJI_12X24:
            return 2;
        case GAIJI_24X24:
            return 3;
        default:
            return -1;
    }
}

void CGaiji::report(const std::string& text) {
    if (m_callback != nullptr) m_callback(text.c_str());
}

void CGaiji::setStartCodes(uint16_t narrow, uint16_t wide) {
    // Ignored once any entry exists, since codes already handed out would then lie outside the
    // ranges.
    if (m_state.count != 0) return;
    if (!isGaijiCode(narrow) || !isGaijiCode(wide) || narrow > kLastCode || wide > kLastCode) return;
    m_state.narrowStart = m_state.narrowNext = narrow;
    m_state.wideStart = m_state.wideNext = wide;
}

void CGaiji::growIfFull() {
    // Grows only when every slot is in use. The re-pointing below is needed because resize may
    // move the slots, which also invalidates any reference to an earlier slot.
    if (m_state.count < static_cast<int>(m_items.size())) return;
    if (static_cast<int>(m_items.size()) + kCapacityStep > kMaxEntries)
        throw std::runtime_error("gaijiMap overflow(parseGaijiMap)");
    try {
        m_items.resize(m_items.size() + kCapacityStep);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("gaijiMap overflow(parseGaijiMap)");
    }
    m_state.gaijiMap = m_items.data();
}

// Keeps the slots, fonts and code counters; only the entries and their indexes go.
void CGaiji::clearEntries() {
    m_state.count = 0;
    m_firstByUnicode.clear();
    m_takenCodes.clear();
    m_firstByCode.clear();
    m_ownTexts.clear();
}

void CGaiji::commitEntry() {
    const int index = m_state.count;
    const GAIJI_ITEM& e = m_items[index];
    // emplace does not replace an existing key, so the first entry for a code point or code stays
    // the one found. m_takenCodes counts every entry holding a code.
    if (e.unicode != 0) m_firstByUnicode.emplace(e.unicode, index);
    if (e.ebCode != 0) {
        ++m_takenCodes[e.ebCode];
        m_firstByCode.emplace(e.ebCode, index);
    }
    m_state.count = index + 1;
}

// Next free code of one range, passing over codes that entries hold
// already; 0 when the range is used up or meets the other range.
uint16_t CGaiji::takeCode(bool narrow, uint32_t codePoint) {
    uint16_t& next = narrow ? m_state.narrowNext : m_state.wideNext;
    const uint32_t ownStart = narrow ? m_state.narrowStart : m_state.wideStart;
    const uint32_t otherStart = narrow ? m_state.wideStart : m_state.narrowStart;

    // A counter already past 0xFE7F is left alone, so the range reads as used up.
    uint32_t code = next <= 0xFE7F ? toValidCell(next) : next;
    while (code <= 0xFE7F && m_takenCodes.count(code) != 0) code = nextCode(code);
    // A range is used up past 0xFE7F, or when it reaches the start of a range above it. With the
    // defaults, narrow codes stop at 0xB121, while wide codes can run to 0xFE7E.
    bool usedUp = code > 0xFE7F || (code >= otherStart && ownStart <= otherStart);
    if (usedUp) {
        bool& reported = narrow ? m_narrowReported : m_wideReported;
        // Reported only once per range, though every later character of that range gets 0.
        if (!reported) {
            reported = true;
            char text[160];
            std::snprintf(text, sizeof text,
                          "gaiji codes used up: no %s code for U+%04X and later characters(allocateCode)\r\n",
                          narrow ? "narrow" : "wide", static_cast<unsigned>(codePoint));
            report(text);
        }
        return 0;
    }
    next = static_cast<uint16_t>(nextCode(code));
    return static_cast<uint16_t>(code);
}

// Code point 0 never gets a code or an entry. growIfFull runs first so that the slot at count
// exists. A failed allocation also adds no entry.
int CGaiji::allocateCode(uint32_t codePoint, uint32_t* ebCode) {
    growIfFull();
    uint16_t code = 0;
    if (codePoint != 0) code = takeCode(takesNarrowCode(codePoint), codePoint);
    if (code != 0) {
        GAIJI_ITEM& e = m_items[m_state.count];
        e.name = nullptr;
        e.mojikyo = 0;
        e.unicode = codePoint;
        e.ebCode = code;
        e.alt = nullptr;
        commitEntry();
    }
    if (ebCode != nullptr) *ebCode = code;
    return 0;
}

int CGaiji::lookupUnicode(uint32_t codePoint, uint32_t* ebCode, const char** alt, int create) {
    // Code point 0 is never looked up, so it always goes down the not-found path.
    auto it = codePoint != 0 ? m_firstByUnicode.find(codePoint) : m_firstByUnicode.end();
    if (it != m_firstByUnicode.end()) {
        const GAIJI_ITEM& e = m_items[it->second];
        if (ebCode != nullptr) *ebCode = e.ebCode;
        if (alt != nullptr) *alt = e.alt;
        return 0;
    }
    if (alt != nullptr) *alt = nullptr;
    if (create) allocateCode(codePoint, ebCode);
    return 0;
}

int CGaiji::findByName(const char* name, uint32_t* unicode, uint32_t* ebCode, const char** alt) {
    if (name == nullptr) return -1;
    // A linear scan in entry order, so the first match wins. Every path returns -1, so callers
    // cannot tell a match from a miss by the result.
    for (int i = 0; i < m_state.count; ++i) {
        const GAIJI_ITEM& e = m_items[i];
        if (e.name != nullptr && equalNoCase(e.name, name)) {
            if (unicode != nullptr) *unicode = e.unicode;
            if (ebCode != nullptr) *ebCode = e.ebCode;
            if (alt != nullptr) *alt = e.alt;
            break;
        }
    }
    return -1;
}

uint32_t CGaiji::unicodeForCode(uint32_t code) const {
    auto it = code != 0 ? m_firstByCode.find(code) : m_firstByCode.end();
    return it != m_firstByCode.end() ? m_items[it->second].unicode : 0;
}

bool CGaiji::isNarrowCode(uint32_t code) const {
    // Both tests cover only [start, next), the codes the counters have passed.
    return m_state.narrowStart <= code && code < m_state.narrowNext;
}

bool CGaiji::isWideCode(uint32_t code) const {
    return m_state.wideStart <= code && code < m_state.wideNext;
}

int CGaiji::parseGaijiMap(const char* path, StringStore store, void* owner) {
    clearEntries();
    // Entries go straight into the table; texts to the caller's store or to
    // this object.
    class TableSink : public CGaijiMapFile::Sink {
    public:
        TableSink(CGaiji& gaiji, StringStore store, void* owner) : m_gaiji(gaiji), m_store(store), m_owner(owner) {}
        // The slot at count is reset before the reader fills it. A slot begun but never committed
        // is reused by the next beginEntry.
        GAIJI_ITEM& beginEntry() override {
            m_gaiji.growIfFull();
            GAIJI_ITEM& e = m_gaiji.m_items[m_gaiji.m_state.count];
            e = GAIJI_ITEM();
            return e;
        }
        void commitEntry() override { m_gaiji.commitEntry(); }
        const char* keepText(const char* bytes, int n) override {
            if (m_store != nullptr) {
                // The store receives n + 1 bytes ending in a zero byte.
                std::string copy(bytes, static_cast<size_t>(n));
                copy.push_back('\0');
                return m_store(m_owner, copy.data(), n + 1);
            }
            // A deque keeps the texts in place as more are added, so earlier c_str pointers stay
            // valid.
            m_gaiji.m_ownTexts.emplace_back(bytes, static_cast<size_t>(n));
            return m_gaiji.m_ownTexts.back().c_str();
        }

    private:
        CGaiji& m_gaiji;
        StringStore m_store;
        void* m_owner;
    } sink(*this, store, owner);
    return CGaijiMapFile::read(path, sink);
}

int CGaiji::parseGaijiFont(const char* path) {
    // A non-zero result from the reader becomes mask 0, the same as a file that cannot be opened.
    if (CGaijiFontFile::read(path, m_state, m_font, m_sizeMask) != 0) return 0;
    return m_sizeMask;
}

int CGaiji::loadHexFont(const char* path) {
    return addHexFont(CHexFontFile::read(path));
}

int CGaiji::addHexFont(std::shared_ptr<const CHexFontFile> font) {
    // A font with no size is not kept and yields 0. A null font fails in shareHexFont and yields
    // -1.
    if (font && font->status() == CHexFontFile::kNoSize) return 0;
    if (shareHexFont(font) != 0) return -1;
    // Ended early: the number of glyphs this font added.
    const int h = font->hexIndex();
    // Only a font that ended early reports a count: its glyphs that no earlier font of the same
    // size has.
    if (font->status() != CHexFontFile::kEndedEarly) return 0;
    return static_cast<int>(newHexGlyphs(h, m_hexFonts[h].size() - 1));
}

int CGaiji::shareHexFont(std::shared_ptr<const CHexFontFile> font) {
    if (!font) return -1;
    const int h = font->hexIndex();
    if (h < 0 || h >= 4) return -1;
    m_hexFonts[h].push_back(std::move(font));
    return 0;
}

void CGaiji::noteMissingHexFont(const std::string& path, const std::string& why) {
    m_missingHexFonts.push_back(path + " (" + why + ")");
}

size_t CGaiji::newHexGlyphs(int h, size_t i) const {
    const CHexFontFile& font = *m_hexFonts[h][i];
    // The first font counts all its glyphs. A later font counts those whose code point no earlier
    // font has, checking each earlier font in turn.
    if (i == 0) return font.glyphCount();
    size_t n = 0;
    for (size_t g = 0; g < font.glyphCount(); ++g) {
        const uint32_t cp = font.codePointAt(g);
        bool earlier = false;
        for (size_t e = 0; e < i && !earlier; ++e) earlier = m_hexFonts[h][e]->has(cp);
        if (!earlier) ++n;
    }
    return n;
}

const std::string* CGaiji::fontBitmap(int size, uint32_t code) const {
    if (size < 0 || size >= GAIJI_FONT_SIZES) return nullptr;
    auto it = m_font[size].find(code);
    return it == m_font[size].end() ? nullptr : &it->second;
}

bool CGaiji::ownHexBitmap(int h, uint32_t codePoint, std::string* text) const {
    for (const auto& font : m_hexFonts[h])
        if (font->bitmap(codePoint, text)) return true;
    return false;
}

const std::string* CGaiji::hexBitmap(int size, uint32_t codePoint) const {
    int h = hexIndex(size);
    if (h < 0) return nullptr;
    // Built glyphs are kept in m_hexMade. A std::map does not move its nodes, so a returned
    // pointer stays valid as more glyphs are added.
    auto made = m_hexMade[h].find(codePoint);
    if (made != m_hexMade[h].end()) return &made->second;
    std::string text;
    if (ownHexBitmap(h, codePoint, &text)) return &m_hexMade[h].emplace(codePoint, std::move(text)).first->second;
    // The hex fonts of the other width of the same height: a narrow glyph
    // stands centred in the wide cell; a wide glyph is narrowed by taking each
    // pair of dots as one (set when either is set).
    const int other = h ^ 1;  // 8x16 <-> 16x16, 12x24 <-> 24x24
    std::string from;
    if (!ownHexBitmap(other, codePoint, &from)) return nullptr;
    const int width = sizeWidth(size), height = sizeHeight(size);
    const bool narrow = sizeIsNarrow(size);
    // For an 8x16 glyph taken from 16x16, fromWidth is 16 and dot x is set when dot 2x or 2x+1 is.
    // For 16x16 from 8x16, fromWidth is 8, and the offset (16 - 8) / 2 = 4 places source dots 0..7
    // at x 4..11.
    const int fromWidth = narrow ? width * 2 : width / 2;
    // A source glyph whose text length does not match fromWidth * height gives no glyph and is not
    // cached.
    if (from.size() != static_cast<size_t>(fromWidth * height)) return nullptr;
    text.assign(static_cast<size_t>(width * height), ' ');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto set = [&](int fx) {
                return fx >= 0 && fx < fromWidth && from[static_cast<size_t>(y * fromWidth + fx)] != ' ';
            };
            const bool on = narrow ? set(2 * x) || set(2 * x + 1) : set(x - (width - fromWidth) / 2);
            if (on) text[static_cast<size_t>(y * width + x)] = '#';
        }
    return &m_hexMade[h].emplace(codePoint, std::move(text)).first->second;
}

size_t CGaiji::fontGlyphCount(int size) const {
    // An out-of-range size counts as 0 glyphs.
    return size >= 0 && size < GAIJI_FONT_SIZES ? m_font[size].size() : 0;
}

size_t CGaiji::hexGlyphCount(int size) const {
    // Sums, over each font of the size, the glyphs no earlier font has, so shared code points
    // count once.
    int h = hexIndex(size);
    if (h < 0) return 0;
    size_t n = 0;
    for (size_t i = 0; i < m_hexFonts[h].size(); ++i) n += newHexGlyphs(h, i);
    return n;
}
