/*
 * Turns class ids into words and hex text, and copies text between 8-bit and 16-bit buffers,
 * cutting what doesn't fit and terminating the result.
 */
#include "platform/vst3/vst3_base.h"

#include <cstdio>

namespace vst3 {

void uidWords(const Uid& uid, uint32_t words[4])
{
    const uint8_t* b = uid.bytes;
    auto big = [b](int at) {
        return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | uint32_t(b[at + 3]);
    };
#if defined(_WIN32)
    // Windows stores the leading GUID fields (32, 16 and 16 bits) little-endian, so word 1 takes
    // its bytes in the order 5, 4, 7, 6.
    words[0] = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    words[1] = (uint32_t(b[5]) << 24) | (uint32_t(b[4]) << 16) | (uint32_t(b[7]) << 8) | uint32_t(b[6]);
#else
    words[0] = big(0);
    words[1] = big(4);
#endif
    words[2] = big(8);
    words[3] = big(12);
}

void uidText(const Uid& uid, char text[33])
{
    uint32_t w[4];
    uidWords(uid, w);
    // Four words of eight digits plus the terminator fill the 33 bytes.
    std::snprintf(text, 33, "%08X%08X%08X%08X", static_cast<unsigned>(w[0]), static_cast<unsigned>(w[1]),
                  static_cast<unsigned>(w[2]), static_cast<unsigned>(w[3]));
}

void copyText(char8* to, size_t capacity, const char* text)
{
    if (!to || capacity == 0)
        return;
    size_t i = 0;
    // Keeps one place for the terminator: capacity 4 turns "abcd" into "abc". A null text gives an
    // empty string.
    for (; text && text[i] && i + 1 < capacity; ++i)
        to[i] = text[i];
    to[i] = '\0';
}

void copyText(char16* to, size_t capacity, const char* text)
{
    if (!to || capacity == 0)
        return;
    size_t i = 0;
    // Going through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (; text && text[i] && i + 1 < capacity; ++i)
        to[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
    to[i] = 0;
}

void narrowText(char* to, size_t capacity, const char16* text, size_t maxUnits)
{
    if (!to || capacity == 0)
        return;
    size_t i = 0;
    // maxUnits is tested before text[i], so an unterminated source is not read past its end.
    for (; text && i < maxUnits && text[i] && i + 1 < capacity; ++i)
        to[i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
    to[i] = '\0';
}

}  // namespace vst3
