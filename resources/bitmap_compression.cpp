/*
 * Packs bytes into LZ77 sequences and unpacks them again. compressBitmap is greedy: at each
 * position it follows a chain of earlier positions with the same hash, emits the longest match
 * found and jumps past it, while unmatched bytes pile up as literals for the next sequence.
 * expandBitmap appends the literals, then copies each match out of its own output. readLength and
 * writeLength mirror each other, so a change to the coding of one needs the same change in the
 * other.
 */
#include "resources/bitmap_compression.h"

#include <cstring>

namespace {

constexpr unsigned char kMagic[4] = {'T', 'M', 'Z', '1'};
constexpr size_t kHeaderSize = 8;
constexpr size_t kMinMatch = 4;
constexpr size_t kMaxDistance = (size_t(1) << 24) - 1;
// Largest expanded size accepted: far above the largest bitmap (4.7 MB), small enough to
// refuse a damaged header before allocating.
constexpr uint32_t kMaxExpanded = 64u << 20;
// Candidates tried per position when compressing (the most recent first).
constexpr int kChainDepth = 48;
constexpr int kHashBits = 18;

uint32_t readLength(const unsigned char*& p, const unsigned char* end, uint32_t length, bool& ok)
{
    if (length != 15)
        return length;
    unsigned char b;
    // A nibble of 15 followed by bytes 255 and 30 gives 300. The limit on length keeps a long run
    // of 255 bytes from wrapping the 32-bit sum.
    do {
        if (p >= end) {
            ok = false;
            return 0;
        }
        b = *p++;
        length += b;
    } while (b == 255 && length < kMaxExpanded);
    return length;
}

void writeLength(std::vector<unsigned char>& out, size_t length)
{
    if (length < 15)
        return;
    length -= 15;
    while (length >= 255) {
        out.push_back(255);
        length -= 255;
    }
    // Written even when it is 0, because the reader expects a byte after every 15 and stops at the
    // first one below 255: a length of 270 becomes 255, 0.
    out.push_back(static_cast<unsigned char>(length));
}

uint32_t hashAt(const unsigned char* p)
{
    uint32_t v;
    // Reads four bytes at any alignment, so callers make sure that many remain.
    std::memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

bool isCompressedBitmap(const unsigned char* data, size_t size)
{
    return data && size >= kHeaderSize && std::memcmp(data, kMagic, 4) == 0;
}

bool expandBitmap(const unsigned char* data, size_t size, std::vector<unsigned char>& out)
{
    out.clear();
    if (!isCompressedBitmap(data, size))
        return false;
    const uint32_t expanded = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                              uint32_t(data[7]) << 24;
    if (expanded > kMaxExpanded)
        return false;
    out.reserve(expanded);
    const unsigned char* p = data + kHeaderSize;
    const unsigned char* end = data + size;
    bool ok = true;
    while (ok && p < end) {
        const unsigned char token = *p++;
        const uint32_t literals = readLength(p, end, token >> 4, ok);
        if (!ok || literals > static_cast<size_t>(end - p) || out.size() + literals > expanded)
            break;
        out.insert(out.end(), p, p + literals);
        p += literals;
        // Ending right after the literals is the regular close of a stream whose last bytes found
        // no match.
        if (p == end)
            break;
        if (end - p < 3) {
            ok = false;
            break;
        }
        const size_t distance = size_t(p[0]) | size_t(p[1]) << 8 | size_t(p[2]) << 16;
        p += 3;
        const uint32_t length = readLength(p, end, token & 15u, ok) + kMinMatch;
        if (!ok || distance == 0 || distance > out.size() || out.size() + length > expanded) {
            ok = false;
            break;
        }
        // Byte by byte: a match may overlap the bytes it produces.
        size_t from = out.size() - distance;
        // With distance 1 and length 10 each step reads the byte just pushed, repeating the last
        // one ten times.
        for (uint32_t i = 0; i < length; ++i)
            out.push_back(out[from + i]);
    }
    if (!ok || p != end || out.size() != expanded) {
        out.clear();
        return false;
    }
    return true;
}

std::vector<unsigned char> compressBitmap(const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char> out(kMagic, kMagic + 4);
    const size_t n = bytes.size();
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>((n >> (8 * i)) & 0xffu));
    // head holds the newest position for each hash and previous links each position to the one
    // before it in the same chain; -1 ends a chain.
    std::vector<int64_t> head(size_t(1) << kHashBits, -1);
    std::vector<int64_t> previous(n, -1);
    const unsigned char* data = bytes.data();
    size_t literalStart = 0;
    size_t i = 0;
    const auto insert = [&](size_t at) {
        if (at + kMinMatch > n)
            return;
        const uint32_t h = hashAt(data + at);
        previous[at] = head[h];
        head[h] = static_cast<int64_t>(at);
    };
    const auto emit = [&](size_t literalEnd, size_t distance, size_t length) {
        const size_t literals = literalEnd - literalStart;
        const size_t matchCode = length ? length - kMinMatch : 0;
        // 20 literals and a match of 6 give the nibbles 15 and 2; writeLength then adds a byte of
        // 5 for the literals.
        out.push_back(static_cast<unsigned char>((literals < 15 ? literals : 15) << 4 | (matchCode < 15 ? matchCode : 15)));
        writeLength(out, literals);
        out.insert(out.end(), data + literalStart, data + literalEnd);
        if (length) {
            out.push_back(static_cast<unsigned char>(distance & 0xffu));
            out.push_back(static_cast<unsigned char>((distance >> 8) & 0xffu));
            out.push_back(static_cast<unsigned char>((distance >> 16) & 0xffu));
            writeLength(out, matchCode);
        }
    };
    while (i + kMinMatch <= n) {
        size_t bestLength = 0, bestDistance = 0;
        // Looked up before position i is inserted, so a candidate lies before i and the distance
        // is at least 1.
        int64_t candidate = head[hashAt(data + i)];
        for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
            const size_t c = static_cast<size_t>(candidate);
            // Chains run from newest to oldest, so all further candidates would be farther away
            // still.
            if (i - c > kMaxDistance)
                break;
            size_t length = 0;
            // The match may run on past i into the bytes being matched, which expandBitmap's
            // bytewise copy reproduces.
            while (i + length < n && data[c + length] == data[i + length])
                ++length;
            if (length > bestLength) {
                bestLength = length;
                bestDistance = i - c;
            }
            candidate = previous[c];
        }
        if (bestLength >= kMinMatch) {
            emit(i, bestDistance, bestLength);
            // Positions inside the match are indexed too, so that later matches can start there.
            for (size_t k = 0; k < bestLength; ++k)
                insert(i + k);
            i += bestLength;
            literalStart = i;
        } else {
            insert(i);
            ++i;
        }
    }
    // Includes the last three bytes at most that the loop could not hash; nothing is added when a
    // match reached the end.
    if (literalStart < n)
        emit(n, 0, 0);  // the remaining literals, the end
    return out;
}
