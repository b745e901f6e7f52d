#include "tools/preview/showdata.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace preview {
namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
int U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "contactsheet: %s\n", message.c_str());
    std::exit(1);
}

int SinTable(int i) { return static_cast<int>(std::sin(i * 0.02454369296875) * 256.0); }
int CosTable(int i) { return static_cast<int>(std::cos(i * 0.02454369296875) * 256.0); }

}  // namespace

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Font::Offset(int code) const { return U32(tab, 8 + 8 * static_cast<size_t>(code - 32)); }
int Font::Width(int code) const {
    return static_cast<int32_t>(U32(tab, 8 + 8 * static_cast<size_t>(code - 32) + 4));
}

Indexed ReadPcx(const std::string& path) {
    const std::vector<uint8_t> file = ReadFile(path);
    if (file.size() < 128 + 769 || file[0] != 0x0A) Fail(path + " is not a PCX file");
    Indexed image;
    image.width = U16(file, 8) - U16(file, 4) + 1;
    image.height = U16(file, 10) - U16(file, 6) + 1;
    const int bpl = U16(file, 66);
    size_t at = 128;
    std::vector<uint8_t> decoded;
    while (decoded.size() < static_cast<size_t>(bpl) * image.height && at < file.size()) {
        const uint8_t b = file[at++];
        if (b >= 0xC0) {
            if (at >= file.size()) break;
            const uint8_t v = file[at++];
            decoded.insert(decoded.end(), b - 0xC0, v);
        } else {
            decoded.push_back(b);
        }
    }
    decoded.resize(static_cast<size_t>(bpl) * image.height, 0);
    for (int y = 0; y < image.height; ++y)
        image.pixels.insert(image.pixels.end(), decoded.begin() + static_cast<ptrdiff_t>(y) * bpl,
                            decoded.begin() + static_cast<ptrdiff_t>(y) * bpl + image.width);
    const size_t pal = file.size() - 768;
    if (file[pal - 1] != 0x0C) Fail(path + " has no 256-colour palette");
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            const int v6 = file[pal + 3 * i + c] >> 2;  // the loader keeps 6 bits
            image.palette[i][c] = static_cast<uint8_t>(v6 << 2 | v6 >> 4);
        }
    return image;
}

Font ReadFont(const std::string& tabPath, const std::string& datPath) {
    Font font;
    font.tab = ReadFile(tabPath);
    font.dat = ReadFile(datPath);
    font.height = static_cast<int32_t>(U32(font.tab, 4));
    return font;
}

CellFont ReadCellFont(const std::string& path) {
    const std::vector<uint8_t> file = ReadFile(path);
    CellFont font;
    font.width = file[8];
    font.height = file[9];
    font.cells.assign(file.begin() + 10, file.end());
    return font;
}

void DrawText(std::vector<uint8_t>& frame, int x, int y, const std::string& text, const Font& font) {
    int lines = 1;
    for (char c : text) lines += c == '\n';
    int row0 = y - lines * font.height / 2;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        int width = 0;
        for (unsigned char c : line) width += font.Width(c);
        int pen = x - width / 2;
        for (unsigned char c : line) {
            const int w = font.Width(c);
            const uint32_t off = font.Offset(c);
            for (int r = 0; r < font.height; ++r)
                for (int k = 0; k < w; ++k) {
                    const uint8_t b = font.dat[off + static_cast<size_t>(r) * w + k];
                    const int px = pen + k, py = row0 + r;
                    if (b >= 56 && px >= 0 && px < kWidth && py >= 0 && py < kHeight)
                        frame[static_cast<size_t>(py) * kWidth + px] = b >> 3;
                }
            pen += w;
        }
        if (end == std::string::npos) break;
        row0 += font.height;
        start = end + 1;
    }
}

void RotoZoom(std::vector<uint8_t>& frame, const std::vector<uint8_t>& texture, int angle, int cx, int cy,
              int p, int q) {
    const int sn = SinTable(angle & 255), cs = CosTable(angle & 255);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int32_t u = (cy - y) * (sn + p) + (x - cx) * (cs + q);
            const int32_t v = (y - cy) * (cs + p) + (x - cx) * (sn + q);
            const int row = ((v >> 8) + 128) & 255, col = ((u >> 8) + 128) & 255;
            frame[static_cast<size_t>(y) * kWidth + x] = texture[static_cast<size_t>(row) * 256 + col];
        }
}

void BlurOverlay(std::vector<uint8_t>& frame, const std::vector<uint8_t>& text, int r) {
    const int h = 1 << (r - 1);
    auto at = [&](int i) { return i >= 0 && i < kWidth * kHeight ? text[i] : 0; };
    int sum = 0;
    for (int i = 320 - h; i < 320 + h; ++i) sum += at(i);
    for (int j = 320; j < 63680; ++j) {
        const int v = sum >> r;
        if (v > 5) frame[j] = static_cast<uint8_t>(v);
        sum += at(j + h) - at(j - h);
    }
}

void PageBackground(std::vector<uint8_t>& frame, const std::vector<uint8_t>& texture, int clock) {
    const double s = std::sin(clock * 0.02454369296875);
    const int pq = static_cast<int>(100.0 * s - 100.0);
    RotoZoom(frame, texture, clock & 255, static_cast<int>(10.0 * s), static_cast<int>(15.0 * s), pq, pq);
}

}  // namespace preview
