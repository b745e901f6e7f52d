// PCX images: decoding, padding, runs, the palette and the destination's
// capacity; and files written by another program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fifo.h"
#include "gfx/pcx.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A PCX file: header, the encoded data as given, then optionally the marker
// and palette bytes as given.
Bytes PcxFile(int width, int height, int bpl, const Bytes& data, const Bytes& tail) {
    Bytes file(128, 0);
    file[0] = 0x0A;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    auto word = [&](int at, int v) {
        file[at] = static_cast<uint8_t>(v);
        file[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    word(4, 10);  // Xmin, Ymin away from 0: only the differences count
    word(6, 20);
    word(8, 10 + width - 1);
    word(10, 20 + height - 1);
    file[65] = 1;
    word(66, bpl);
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

// The marker and a palette whose byte i is `i`.
Bytes CountingPalette() {
    Bytes tail{0x0C};
    for (int i = 0; i < 768; ++i) tail.push_back(static_cast<uint8_t>(i));
    return tail;
}

// Encodes lines of bpl bytes the ordinary way: runs of equal bytes up to 63,
// single bytes below 0xC0 as themselves.
Bytes Encode(const Bytes& decoded) {
    Bytes out;
    for (size_t i = 0; i < decoded.size();) {
        size_t n = 1;
        while (i + n < decoded.size() && decoded[i + n] == decoded[i] && n < 63) ++n;
        if (n > 1 || decoded[i] >= 0xC0) {
            out.push_back(static_cast<uint8_t>(0xC0 + n));
        }
        out.push_back(decoded[i]);
        i += n;
    }
    return out;
}

class PcxTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("gfx_pcx_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        for (auto& b : palette.rgb) b = 0x2A;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const Bytes& bytes, const std::string& name = "T.PCX") {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // Decodes into a destination of `capacity` bytes inside a larger buffer
    // filled with 0xEE, so that writes past the capacity show.
    int Load(const Bytes& file, size_t capacity) {
        space.assign(capacity + 4096, 0xEE);
        return LoadPcx(Write(file).c_str(), space.data(), capacity, palette);
    }
    Bytes Pixels(size_t n) const { return Bytes(space.begin(), space.begin() + n); }
    Bytes PaletteBytes() const { return Bytes(palette.rgb, palette.rgb + 768); }
    fs::path dir;
    Bytes space;
    Palette palette;
};

TEST_F(PcxTest, FullTextureFillsAll65536Bytes) {
    Bytes decoded(65536);
    for (int i = 0; i < 65536; ++i)
        decoded[i] = static_cast<uint8_t>((i / 256) * 3 + (i % 256 > 128 ? 0xC0 : 0));
    ASSERT_EQ(Load(PcxFile(256, 256, 256, Encode(decoded), CountingPalette()), 65536), 1);
    EXPECT_EQ(Pixels(65536), decoded);
    EXPECT_EQ(space[65536], 0xEE);
}

TEST_F(PcxTest, PaddingByteOfEveryLineIsDropped) {
    // Width 255, 256 bytes a line: the 256th is dropped, also inside a run.
    const int height = 4;
    Bytes lines, expected;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 256; ++x) {
            const uint8_t v =
                x >= 250 ? static_cast<uint8_t>(0x30 + y) : static_cast<uint8_t>(x ^ y);
            lines.push_back(v);
            if (x < 255) expected.push_back(v);
        }
    }
    ASSERT_EQ(Load(PcxFile(255, height, 256, Encode(lines), CountingPalette()), 65536), 1);
    EXPECT_EQ(Pixels(expected.size()), expected);
    EXPECT_EQ(space[expected.size()], 0xEE);
}

TEST_F(PcxTest, RunAcrossALineEnd) {
    // Width 5, 6 bytes a line: 1 2 3, then a run of five 0x10 with three bytes
    // of the line left: two to this row, one padding, two to the next row.
    const Bytes data{1, 2, 3, 0xC5, 0x10, 4, 5, 6, 7};
    ASSERT_EQ(Load(PcxFile(5, 2, 6, data, CountingPalette()), 100), 1);
    EXPECT_EQ(Pixels(11), (Bytes{1, 2, 3, 0x10, 0x10, 0x10, 0x10, 4, 5, 6, 0xEE}));
}

TEST_F(PcxTest, RunEncodings) {
    struct Case {
        const char* what;
        Bytes data;      // for a 4 x 1 image, bpl 4
        Bytes expected;  // the first 5 destination bytes
    };
    const Case cases[] = {
        {"zero-length run consumes its value", {0xC0, 0x55, 1, 2, 3, 4}, {1, 2, 3, 4, 0xEE}},
        {"high values only as runs of one",
         {0xC1, 0xC0, 0xC1, 0xFF, 0xBF, 0},
         {0xC0, 0xFF, 0xBF, 0, 0xEE}},
        {"run longer than the image is cut", {7, 0xFF, 0x09}, {7, 9, 9, 9, 0xEE}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Load(PcxFile(4, 1, 4, c.data, CountingPalette()), 100), 1) << c.what;
        EXPECT_EQ(Pixels(5), c.expected) << c.what;
        EXPECT_EQ(PaletteBytes()[5], 5 >> 2) << c.what << ": palette found after the data";
    }
}

TEST_F(PcxTest, PaletteIsShiftedToSixBits) {
    Bytes tail{0x0C};
    const uint8_t values[] = {0, 3, 4, 252, 255};
    for (int i = 0; i < 768; ++i) tail.push_back(values[i % 5]);
    ASSERT_EQ(Load(PcxFile(1, 1, 1, {9}, tail), 10), 1);
    const uint8_t shifted[] = {0, 0, 1, 63, 63};
    for (int i = 0; i < 768; ++i) ASSERT_EQ(palette.rgb[i], shifted[i % 5]) << i;
}

TEST_F(PcxTest, ResultsAndWhatIsLeftAlone) {
    struct Case {
        const char* what;
        Bytes file;  // empty: no file at all
        int result;
        Bytes pixels;         // first 5 destination bytes
        int paletteFrom;      // palette bytes from here on keep 0x2A (768: all read)
    };
    Bytes notPcx = PcxFile(4, 1, 4, {1, 2, 3, 4}, CountingPalette());
    notPcx[0] = 0x0B;
    Bytes shortPalette = PcxFile(4, 1, 4, {1, 2, 3, 4}, CountingPalette());
    shortPalette.resize(shortPalette.size() - 700);
    Bytes junkBeforeMarker = PcxFile(4, 1, 4, {1, 2, 3, 4}, {0x33, 0x0D, 0xFF});
    const Bytes palette = CountingPalette();
    junkBeforeMarker.insert(junkBeforeMarker.end(), palette.begin(), palette.end());
    const Case cases[] = {
        {"missing file", {}, -1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0},
        {"first byte 0x0B", notPcx, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0},
        {"empty file", Bytes{}, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0},
        {"ends inside the data", PcxFile(4, 1, 4, {1, 0xC3}, {}), 1,
         {1, 0xEE, 0xEE, 0xEE, 0xEE}, 0},
        {"ends after a pixel", PcxFile(4, 1, 4, {1, 2}, {}), 1, {1, 2, 0xEE, 0xEE, 0xEE}, 0},
        {"no palette marker", PcxFile(4, 1, 4, {1, 2, 3, 4}, {0x01, 0x02}), 1,
         {1, 2, 3, 4, 0xEE}, 0},
        {"palette cut short", shortPalette, 1, {1, 2, 3, 4, 0xEE}, 68},
        {"bytes before the marker skipped", junkBeforeMarker, 1, {1, 2, 3, 4, 0xEE}, 768},
    };
    for (const Case& c : cases) {
        for (auto& b : this->palette.rgb) b = 0x2A;
        int result;
        if (std::string(c.what) == "missing file") {
            space.assign(100, 0xEE);
            result = LoadPcx((dir / "NONE.PCX").string().c_str(), space.data(), 100, this->palette);
        } else {
            result = Load(c.file, 100);
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(Pixels(5), c.pixels) << c.what;
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(this->palette.rgb[i], i < c.paletteFrom ? (i & 255) >> 2 : 0x2A)
                << c.what << " palette byte " << i;
    }
}

// What is no picture is refused with its reason, in words that follow the
// file's name, and leaves the destination and the palette alone. A name that
// is no plain file is never opened (a FIFO's open waits for a writer for
// ever), and a file larger than any picture is never read (a sparse file
// behind a picture's header was read whole, a byte at a time).
TEST_F(PcxTest, WhatIsNoPictureIsRefusedWithItsReason) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;  // nullptr: a FIFO
        int result;
        std::string problem;
    };
    Bytes notPcx = PcxFile(4, 1, 4, {1, 2, 3, 4}, CountingPalette());
    notPcx[0] = 0x0B;
    // A 256 x 256 header over zeros (literal 0 pixels), stretched to `size`.
    auto stretched = [this](uintmax_t size) {
        return [this, size](const fs::path& path) {
            Write(PcxFile(256, 256, 256, {}, {}), path.filename().string());
            fs::resize_file(path, size);
        };
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, -1, "was not found"},
        {"a folder", [](const fs::path& path) { fs::create_directory(path); }, -1, "is a folder, not a picture"},
        {"a FIFO", nullptr, -1, "is not a plain file"},
        {"first byte 0x0B", [&](const fs::path& path) { Write(notPcx, path.filename().string()); }, 0,
         "is not a PCX picture"},
        {"1 MB and a byte", stretched((1u << 20) + 1), -1, "is larger than 1 MB, too large for a picture"},
        {"4 GB, sparse", stretched(uintmax_t{4} << 30), -1, "is larger than 1 MB, too large for a picture"},
        {"1 MB exactly: read", stretched(1u << 20), 1, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / "CASE.PCX";
        fs::remove_all(path);
        std::optional<testfifo::Fifo> fifo;
        if (c.make)
            c.make(path);
        else
            fifo.emplace(path);
        space.assign(100, 0xEE);
        for (auto& b : palette.rgb) b = 0x2A;
        std::string problem = "unchanged";
        EXPECT_EQ(LoadPcx(path.string().c_str(), space.data(), 100, palette, &problem), c.result);
        EXPECT_EQ(problem, c.problem);
        if (fifo) {
            EXPECT_FALSE(fifo->Opened()) << "the FIFO was opened";
        }
        if (c.result == 1) continue;
        EXPECT_EQ(Pixels(100), Bytes(100, 0xEE));
        EXPECT_EQ(PaletteBytes(), Bytes(768, 0x2A));
    }
    fs::remove_all(dir / "CASE.PCX");
}

TEST_F(PcxTest, LargerImageIsCutAtTheCapacityAndItsPaletteStillRead) {
    Bytes decoded(20 * 10);
    for (size_t i = 0; i < decoded.size(); ++i) decoded[i] = static_cast<uint8_t>(i % 190);
    for (size_t capacity : {size_t{0}, size_t{1}, size_t{50}, size_t{199}, size_t{200}}) {
        ASSERT_EQ(Load(PcxFile(20, 10, 20, Encode(decoded), CountingPalette()), capacity), 1);
        EXPECT_EQ(Pixels(capacity), Bytes(decoded.begin(), decoded.begin() + capacity)) << capacity;
        for (size_t i = capacity; i < space.size(); ++i) ASSERT_EQ(space[i], 0xEE) << capacity;
        EXPECT_EQ(PaletteBytes()[767], 767 % 256 >> 2) << capacity;
    }
}

TEST_F(PcxTest, ImagesWrittenByAnotherProgram) {
    // The first Python on the path may be one without Pillow (a private
    // installation); the system's own comes second.
    std::string python;
    for (const char* candidate : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(candidate) + " -c 'import PIL' 2>/dev/null").c_str()) == 0) {
            python = candidate;
            break;
        }
    if (python.empty()) GTEST_SKIP() << "python3 with Pillow is not installed";
    // Pillow writes each image, and its raw pixels and palette beside it.
    const std::string script = R"(
import random, sys
from PIL import Image
out = sys.argv[1]
random.seed(5)
for name, (w, h) in (('SQUARE', (256, 256)), ('ODD', (255, 37)), ('TINY', (3, 2))):
    im = Image.new('P', (w, h))
    im.putpalette([random.randrange(256) for _ in range(768)])
    # Long runs, single bytes and values of 0xC0 and above.
    im.putdata([(x // 7 + y * 3) % 256 if (x + y) % 5 else random.randrange(256)
                for y in range(h) for x in range(w)])
    im.save(f'{out}/{name}.PCX')
    back = Image.open(f'{out}/{name}.PCX')
    open(f'{out}/{name}.RAW', 'wb').write(back.tobytes())
    open(f'{out}/{name}.PAL', 'wb').write(bytes(back.getpalette()[:768]))
)";
    const std::string scriptPath = (dir / "make.py").string();
    std::ofstream(scriptPath) << script;
    ASSERT_EQ(std::system((python + " " + scriptPath + " " + dir.string()).c_str()), 0);
    for (const char* name : {"SQUARE", "ODD", "TINY"}) {
        auto read = [&](const char* ext) {
            std::ifstream in(dir / (std::string(name) + ext), std::ios::binary);
            return Bytes(std::istreambuf_iterator<char>(in), {});
        };
        const Bytes raw = read(".RAW"), pal = read(".PAL");
        ASSERT_FALSE(raw.empty()) << name;
        ASSERT_EQ(pal.size(), 768u) << name;
        Bytes destination(65536, 0xEE);
        ASSERT_EQ(LoadPcx((dir / (std::string(name) + ".PCX")).string().c_str(), destination.data(),
                          destination.size(), palette),
                  1)
            << name;
        EXPECT_EQ(Bytes(destination.begin(), destination.begin() + raw.size()), raw) << name;
        if (raw.size() < destination.size()) {
            EXPECT_EQ(destination[raw.size()], 0xEE) << name;
        }
        for (int i = 0; i < 768; ++i) ASSERT_EQ(palette.rgb[i], pal[i] >> 2) << name << " " << i;
    }
}

}  // namespace
