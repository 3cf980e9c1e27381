/*
 * Encodes and decodes the header and posting lists of the full-text file in two forms: a plain
 * form of fixed 32-bit little-endian words, and a compact form of LEB128 counts and gaps between
 * rising positions. It also handles the grouped shift table of joined text. Writers append to one
 * byte vector: putHeader, then one appendListOfPairs per key, then appendShiftTable. Readers call
 * formatOf on the file start, then readHead on each list to learn its count and body span, then
 * decodeBody. advanceShift walks one shift group's packed pairs with a cursor kept between calls.
 */
#include "bookreader/fts/FtsPostingList.h"

#include <algorithm>
#include <cstring>

#include "foundation/byteorder.h"

namespace ftslist {

namespace {

const char kPlainMagic[4] = {'F', 'T', 'S', '4'};
const char kCompactMagic[4] = {'F', 'T', 'S', '5'};

// Writes v seven bits at a time, low bits first, with the top bit set on every byte but the last.
// For example, 300 becomes 0xAC 0x02. The caller must leave room for up to 10 bytes.
uint8_t* putVarint(uint8_t* p, uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    return p;
}

// Counts the bytes putVarint would write, so a compact list's byte length is known before it is
// written: 127 takes 1 byte, 128 takes 2.
size_t varintSize(uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Reads a number of at most 64 bits; 0 bytes when it does not end within size.
size_t getVarint(const uint8_t* p, size_t size, uint64_t* v) {
    uint64_t r = 0;
    // Ten bytes carry 70 bits, enough for any 64-bit value. A tenth byte that still has its top
    // bit set gives 0, as for a number that runs past size.
    for (size_t i = 0; i < size && i < 10; ++i) {
        r |= static_cast<uint64_t>(p[i] & 0x7F) << (7 * i);
        if (!(p[i] & 0x80)) {
            *v = r;
            return i + 1;
        }
    }
    return 0;
}

}  // namespace

// Both forms fill the same 16-byte buffer, but the plain form appends only its first 8 bytes
// (magic and key count), so its heading count is not written.
void putHeader(std::vector<uint8_t>* out, Format format, uint32_t keyCount, uint64_t headingCount) {
    uint8_t head[kCompactHeaderSize];
    std::memcpy(head, format == kPlain ? kPlainMagic : kCompactMagic, 4);
    byteorder::putLe32(head + 4, keyCount);
    byteorder::putLe32(head + 8, static_cast<uint32_t>(headingCount));
    byteorder::putLe32(head + 12, static_cast<uint32_t>(headingCount >> 32));
    out->insert(out->end(), head, head + (format == kPlain ? kPlainHeaderSize : kCompactHeaderSize));
}

// A buffer shorter than a form's header is treated as not being that form.
int formatOf(const uint8_t* head, size_t size, uint64_t* headingCount) {
    *headingCount = 0;
    if (size >= kPlainHeaderSize && std::memcmp(head, kPlainMagic, 4) == 0) return kPlain;
    if (size >= kCompactHeaderSize && std::memcmp(head, kCompactMagic, 4) == 0) {
        *headingCount = byteorder::le32(head + 8) | (static_cast<uint64_t>(byteorder::le32(head + 12)) << 32);
        return kCompact;
    }
    return 0;
}

// The compact lead must hold the list's byte length, so the gaps are sized first and the vector
// grows once. Positions 5, 9, 200 give gaps 5, 4, 191 of 1, 1 and 2 bytes; the lead is 3 and 4,
// six bytes in all.
void appendListOfPairs(std::vector<uint8_t>* out, Format format, const uint64_t* pairs, size_t n) {
    auto get = [pairs](size_t i) { return static_cast<uint32_t>(pairs[i]); };
    const size_t at = out->size();
    if (format == kPlain) {
        out->resize(at + 4 + 4 * n);
        uint8_t* p = out->data() + at;
        byteorder::putLe32(p, static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i) byteorder::putLe32(p + 4 + 4 * i, get(i));
        return;
    }
    uint64_t bytes = 0;
    for (size_t i = 0; i < n; ++i) bytes += varintSize(get(i) - (i ? get(i - 1) : 0));
    out->resize(at + varintSize(n) + varintSize(bytes) + static_cast<size_t>(bytes));
    uint8_t* p = putVarint(putVarint(out->data() + at, n), bytes);
    for (size_t i = 0; i < n; ++i) p = putVarint(p, get(i) - (i ? get(i - 1) : 0));
}

bool readHead(const uint8_t* p, size_t size, uint64_t available, Format format, ListHead* head) {
    // Clamping size to available keeps the lead reads inside the list, so head->body never exceeds
    // available and the final subtraction cannot wrap.
    if (size > available) size = static_cast<size_t>(available);
    if (format == kPlain) {
        if (size < 4) return false;
        head->count = byteorder::le32(p);
        head->body = 4;
        head->bodySize = head->count * 4;
    } else {
        uint64_t count = 0, bytes = 0;
        size_t a = getVarint(p, size, &count);
        size_t b = a ? getVarint(p + a, size - a, &bytes) : 0;
        if (!b) return false;
        head->count = count;
        head->body = a + b;
        head->bodySize = bytes;
        // Every position takes one byte at least and five at most.
        if (count > bytes || bytes > count * 5) return false;
    }
    return head->bodySize <= available - head->body;
}

bool decodeBody(const uint8_t* body, const ListHead& head, Format format, size_t limit, uint32_t upTo,
                std::vector<uint32_t>* out) {
    // This list's positions start at `at`, so a damaged body is undone by shrinking back to it.
    const size_t at = out->size();
    const uint64_t want = head.count < limit ? head.count : limit;
    // Lists are often appended one after another: room grows by doubling.
    if (out->capacity() < at + want)
        out->reserve(std::max<size_t>(at + static_cast<size_t>(want), 2 * out->capacity()));
    uint64_t previous = 0;
    size_t used = 0;
    for (uint64_t i = 0; i < head.count && i < limit; ++i) {
        uint64_t p;
        if (format == kPlain) {
            p = byteorder::le32(body + 4 * i);
        } else {
            uint64_t delta;
            size_t len = getVarint(body + used, static_cast<size_t>(head.bodySize - used), &delta);
            // A gap that does not end inside the body, or that exceeds 32 bits, stops the loop;
            // the check after the loop then rejects the list.
            if (!len || delta > UINT32_MAX) break;
            used += len;
            p = previous + delta;
        }
        if (p > UINT32_MAX || (i && p <= previous)) {  // positions must rise
            out->resize(at);
            return false;
        }
        // Stopping at upTo counts as success even with fewer than want positions taken.
        if (p > upTo) return true;
        out->push_back(static_cast<uint32_t>(p));
        previous = p;
    }
    const bool whole = out->size() - at == head.count;
    // A compact list read whole must use every body byte. A list cut short before limit or upTo
    // can only have been ended by a bad gap.
    if (format == kCompact && ((whole && used != head.bodySize) || (!whole && out->size() - at < want))) {
        out->resize(at);
        return false;
    }
    return true;
}

// Each group's first pair is stored whole in its row and later pairs as gaps, so a reader can jump
// to one group and decode only it. For example, 130 pairs make 3 rows (64, 64 and 2 pairs). The
// gap offsets count from the end of the rows.
void appendShiftTable(std::vector<uint8_t>* out, const std::vector<uint32_t>& pairs) {
    const size_t n = pairs.size() / 2;
    const size_t groups = (n + kShiftGroup - 1) / kShiftGroup;
    const size_t rows = out->size();
    out->resize(rows + groups * kShiftRow);
    std::vector<uint8_t> rest;
    uint8_t buf[20];
    for (size_t g = 0; g < groups; ++g) {
        const size_t first = g * kShiftGroup, end = std::min(n, first + kShiftGroup);
        uint8_t* row = out->data() + rows + g * kShiftRow;
        byteorder::putLe32(row, pairs[2 * first]);
        byteorder::putLe32(row + 4, pairs[2 * first + 1]);
        byteorder::putLe32(row + 8, static_cast<uint32_t>(rest.size()));
        const size_t at = rest.size();
        for (size_t i = first + 1; i < end; ++i) {
            uint8_t* p = putVarint(buf, pairs[2 * i] - pairs[2 * i - 2]);
            p = putVarint(p, pairs[2 * i + 1] - pairs[2 * i - 1]);
            rest.insert(rest.end(), buf, p);
        }
        byteorder::putLe32(row + 12, static_cast<uint32_t>(rest.size() - at));
    }
    out->insert(out->end(), rest.begin(), rest.end());
}

bool advanceShift(const uint8_t* bytes, size_t size, uint32_t position, ShiftCursor* cursor) {
    while (cursor->used < size) {
        uint64_t dp, ds;
        const size_t used = cursor->used;
        // Mostly both distances are below 128: one byte each.
        if (used + 1 < size && (bytes[used] | bytes[used + 1]) < 0x80 && bytes[used]) {
            if (cursor->position + bytes[used] > position) break;
            cursor->position += bytes[used];
            cursor->shift += bytes[used + 1];
            cursor->used += 2;
            continue;
        }
        const size_t a = getVarint(bytes + used, size - used, &dp);
        const size_t b = a ? getVarint(bytes + used + a, size - used - a, &ds) : 0;
        if (!b || dp == 0 || cursor->position + dp > UINT32_MAX || cursor->shift + ds > UINT32_MAX) return false;
        // The cursor stops before the first pair beyond position without consuming it, so the
        // next, higher request resumes there.
        if (cursor->position + dp > position) break;
        cursor->position += dp;
        cursor->shift += ds;
        cursor->used += a + b;
    }
    return true;
}

}  // namespace ftslist
