// The web toolchain brings no libdeflate, and the program uses only its
// CRC-32 (the trace's checksums): the same IEEE CRC, a byte at a step. Found
// by the web build's include path in place of the system's libdeflate.h.
#pragma once
#include <cstddef>
#include <cstdint>

inline uint32_t libdeflate_crc32(uint32_t crc, const void* buffer, size_t length) {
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
    const auto* data = static_cast<const unsigned char*>(buffer);
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) c = table.entry[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}
