// The web toolchain brings no zlib, and the program uses only its CRC-32
// (the trace's checksums): the same IEEE CRC, a byte at a step. Found by
// the web build's include path in place of the system's zlib.h.
#pragma once
#include <cstddef>
#include <cstdint>

inline unsigned long crc32_z(unsigned long crc, const unsigned char* data, size_t length) {
    static const auto table = [] {
        struct Table {
            uint32_t entry[256];
        } t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.entry[i] = c;
        }
        return t;
    }();
    uint32_t c = static_cast<uint32_t>(crc) ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) c = table.entry[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}
