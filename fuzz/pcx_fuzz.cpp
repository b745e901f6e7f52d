// The PCX loader on any bytes: it must never write outside the block it is
// given, whatever the header claims, and must stop where the file ends.
// Each input is loaded twice: into a texture-sized block, as the show and
// the browser do, and into a block of a size the input chooses, down to 0.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/harness.h"
#include "gfx/pcx.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::SetUpPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzing::WriteInput(".PCX", data, size);
    // The blocks are exactly as large as said, so that a write past the end
    // lands in the sanitizer's red zone.
    const size_t sizes[] = {65536, size > 1 ? (size_t{data[1]} << 8 | data[size - 1]) : 0};
    for (size_t capacity : sizes) {
        auto block = std::make_unique<uint8_t[]>(capacity);
        Palette palette{};
        const int result = LoadPcx(path.c_str(), block.get(), capacity, palette);
        if (result < -1 || result > 1) __builtin_trap();
        for (uint8_t v : palette.rgb)
            if (v > 63) __builtin_trap();  // a DAC takes 6 bits
    }
    return 0;
}
