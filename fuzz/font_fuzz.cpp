// The font loader on any pair of files, then DrawText of every code with
// what it accepted: a table the loader lets through must never lead a draw
// outside its images or outside the frame. A table it refuses ends the run
// (code 7), which the harness turns back into a return.
//
// Input: two bytes, little-endian, with the length of the .TAB file; the
// .TAB bytes; the rest is the .DAT file. The highest code the table must
// cover is the page font's, the title font's or none, by the input's length.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/harness.h"
#include "gfx/font.h"

namespace {

constexpr int kFrameBytes = 320 * 200;

// Every code from 1 to 255 in one text (10 is a line feed in it), then each
// code on its own.
std::string EveryCode() {
    std::string text;
    for (int c = 1; c < 256; ++c) text += static_cast<char>(c);
    return text;
}

// Centred, at the corners and well off the frame: DrawText cuts at the edges.
constexpr int kPlaces[][2] = {{160, 100}, {0, 0}, {319, 199}, {-400, 300}, {700, -250}};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::SetUpPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t tabBytes = std::min<size_t>(size - 2, data[0] | data[1] << 8);
    const std::string tab = fuzzing::WriteInput(".TAB", data + 2, tabBytes);
    const std::string dat = fuzzing::WriteInput(".DAT", data + 2 + tabBytes, size - 2 - tabBytes);

    FontFace face;
    try {
        const uint8_t lastCodes[] = {173, 121, 0};
        LoadFont(face, dat.c_str(), tab.c_str(), lastCodes[size % 3]);
    } catch (const fuzzing::FatalExit&) {
        return 0;  // refused, with its message; the pool is released
    }
    auto frame = std::make_unique<uint8_t[]>(kFrameBytes);
    const std::string all = EveryCode();
    for (const auto& place : kPlaces) DrawText(frame.get(), place[0], place[1], all.c_str(), face);
    for (int c = 1; c < 256; ++c) {
        const char one[2] = {static_cast<char>(c), 0};
        DrawText(frame.get(), 160, 100, one, face);
    }
    PoolRelease();
    return 0;
}
