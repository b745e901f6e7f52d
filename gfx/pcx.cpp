// PCX images: one plane of 8 bits per pixel, run-length encoded, the
// 256-colour palette after a 0x0C byte at the end.
//
// The file is read one byte at a time through the C library's buffered
// stream: images are loaded at start-up or when the viewer picks one, never
// inside a frame, and a byte-wise decoder can stop exactly where the data
// ends.
#include "gfx/pcx.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// The largest file taken for a picture. The largest picture the show holds,
// the 256 x 256 texture, is under 133 KB even with a padding byte on every
// line and every byte written as a run of one (two bytes each), the worst an
// encoder can do. 1 MB leaves room for larger pictures, which are cut to
// fit, and still refuses, before a byte of it is read, a file that can only
// be something else (a sparse file behind a picture's header was once read
// whole, a byte at a time, for a minute while the show stood still).
constexpr long kMaxPcxBytes = 1L << 20;

// Where decoded bytes go: the padding byte at the end of each encoded line is
// dropped when the line is longer than the image, and nothing is written past
// the destination's capacity. The browser offers any *.PCX of the directory,
// so an image larger than its destination is cut there rather than written
// beyond it; decoding still consumes all of its data so that the palette
// behind it is found.
struct PcxSink {
    uint8_t* out;
    size_t written;
    size_t capacity;
    bool padded;          // bpl differs from the width
    uint32_t bpl;
    uint32_t remaining;   // bytes left in the current encoded line

    void Emit(uint8_t value, uint32_t times) {
        for (uint32_t i = 0; i < times; ++i) {
            if (padded && --remaining == 0) {
                remaining = bpl;  // the padding byte: not written
                continue;
            }
            if (written < capacity) out[written++] = value;
        }
    }
};

uint16_t Word(const uint8_t* header, int offset) {
    return static_cast<uint16_t>(header[offset] | (header[offset + 1] << 8));
}

// Opens `name` if it may be a picture: a plain file of a size a picture can
// have. Anything else is refused unopened (a FIFO's open would wait for a
// writer for ever, a device's read might never end), with the reason.
std::FILE* OpenPicture(const char* name, std::string& problem) {
    switch (platform::KindOfFile(name)) {
        case platform::FileKind::Missing: problem = "was not found"; return nullptr;
        case platform::FileKind::Folder: problem = "is a folder, not a picture"; return nullptr;
        case platform::FileKind::Other: problem = "is not a plain file"; return nullptr;
        case platform::FileKind::Plain: break;
    }
    std::FILE* file = std::fopen(name, "rb");
    if (!file) {
        problem = std::string("cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    // The size of what was opened, whatever the name stands for by now.
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    if (size < 0 || size > kMaxPcxBytes) {
        std::fclose(file);
        problem = size < 0 ? std::string("cannot be read: ") + std::strerror(errno)
                           : "is larger than " + std::to_string(kMaxPcxBytes >> 20) +
                                 " MB, too large for a picture";
        return nullptr;
    }
    std::rewind(file);
    return file;
}

}  // namespace

int LoadPcx(const char* name, uint8_t* destination, size_t capacity, Palette& palette,
            std::string* problem) {
    std::string why;
    std::FILE* file = OpenPicture(name, why);
    if (!file) {
        if (problem) *problem = why;
        return -1;
    }
    // A file shorter than the header reads as zeros past its end, which is
    // what a single block read into a zeroed buffer gives.
    uint8_t header[128] = {};
    const size_t headerBytes = std::fread(header, 1, sizeof header, file);
    if (headerBytes == 0 || header[0] != 0x0A) {
        std::fclose(file);
        if (problem) *problem = "is not a PCX picture";
        return 0;
    }
    // Width and height are kept to 16 bits, as the fields are.
    const uint16_t width = static_cast<uint16_t>(Word(header, 8) - Word(header, 4) + 1);
    const uint16_t height = static_cast<uint16_t>(Word(header, 10) - Word(header, 6) + 1);
    const uint16_t bpl = Word(header, 66);
    // Positioned on the image data whatever the header read left behind.
    std::fseek(file, 128, SEEK_SET);

    uint32_t count = static_cast<uint32_t>(bpl) * height;
    PcxSink sink{destination, 0, capacity, bpl != width, bpl, bpl};
    while (count > 0) {
        const int b = std::fgetc(file);
        if (b == EOF) break;
        if (b >= 0xC0) {
            uint32_t n = static_cast<uint32_t>(b - 0xC0);
            if (n > count) n = count;
            count -= n;
            const int v = std::fgetc(file);
            if (v == EOF) break;
            sink.Emit(static_cast<uint8_t>(v), n);
        } else {
            sink.Emit(static_cast<uint8_t>(b), 1);
            --count;
        }
    }

    int b;
    while ((b = std::fgetc(file)) != EOF && b != 0x0C) {
    }
    if (b == 0x0C) {
        for (int i = 0; i < kPaletteBytes; ++i) {
            const int c = std::fgetc(file);
            if (c == EOF) break;
            palette.rgb[i] = static_cast<uint8_t>(c >> 2);
        }
    }
    std::fclose(file);
    return 1;
}
