#include "tools/pcxmake/pcx.h"

#include <stdexcept>

namespace pcxmake {
namespace {

void Put16(std::vector<uint8_t>& out, size_t at, int v) {
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

std::vector<uint8_t> EncodePcx(const Picture& picture, const PaletteBytes& palette) {
    if (picture.width <= 0 || picture.height <= 0 || picture.width % 2 != 0 || picture.width > 65535 ||
        picture.height > 65535)
        throw std::invalid_argument("PCX pictures here are 1..65534 pixels wide, in even widths");
    std::vector<uint8_t> out(128, 0);
    out[0] = 0x0A;  // manufacturer
    out[1] = 5;     // version: with a 256-colour palette
    out[2] = 1;     // run-length encoding
    out[3] = 8;     // bits per pixel
    Put16(out, 4, 0);
    Put16(out, 6, 0);
    Put16(out, 8, picture.width - 1);
    Put16(out, 10, picture.height - 1);
    Put16(out, 12, 72);  // resolution, dots per inch
    Put16(out, 14, 72);
    out[65] = 1;  // planes
    Put16(out, 66, picture.width);  // bytes per line
    Put16(out, 68, 1);  // palette type: colour
    // Runs never cross a line end: every reader of the format takes lines
    // one at a time, and some stop a run at the line's end.
    for (int y = 0; y < picture.height; ++y) {
        int x = 0;
        while (x < picture.width) {
            const uint8_t v = picture.At(x, y);
            int run = 1;
            while (x + run < picture.width && run < 63 && picture.At(x + run, y) == v) ++run;
            // A single byte below 0xC0 stands for itself; anything else is
            // a run, of one if need be.
            if (run > 1 || v >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
            out.push_back(v);
            x += run;
        }
    }
    out.push_back(0x0C);
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

}  // namespace pcxmake
