// contactsheet RUN_DIR OUT.png: everything the data tools made, seen the way
// the show will show it. Both fonts through the palette (with the show's
// quantising), both pictures, title scenes with their lines, the show's own
// pages over the turning background at two blur widths, the palette and the
// monitor font. Each panel is also written beside OUT.png on its own, and
// two more sheets go there too: titles-sheet.png, every title line on its
// scene, steady and shaken; pages-sheet.png, every page of the invitation
// over the background at zooms spread over one turn.
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "show/texts.h"
#include "tools/preview/showdata.h"

namespace preview {
namespace {

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    Canvas(int w, int h, Rgb fill = {24, 24, 28}) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {
        for (size_t i = 0; i < rgb.size(); i += 3) std::copy(fill.begin(), fill.end(), rgb.begin() + i);
    }
    void Put(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        std::copy(c.begin(), c.end(), rgb.begin() + (static_cast<size_t>(y) * width + x) * 3);
    }
    Rgb Get(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    void Blit(const Canvas& src, int x0, int y0) {
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x) Put(x0 + x, y0 + y, src.Get(x, y));
    }
};

void WritePng(const Canvas& canvas, const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(canvas.width);
    image.height = static_cast<png_uint_32>(canvas.height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, canvas.rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "contactsheet: cannot write %s: %s\n", path.c_str(), image.message);
        std::exit(1);
    }
}

// An indexed picture through the palette, each pixel scale x scale.
Canvas Show(const std::vector<uint8_t>& pixels, int width, int height, const Palette& palette, int scale) {
    Canvas out(width * scale, height * scale);
    for (int y = 0; y < height * scale; ++y)
        for (int x = 0; x < width * scale; ++x)
            out.Put(x, y, palette[pixels[static_cast<size_t>(y / scale) * width + x / scale]]);
    return out;
}

// Captions in the monitor font.
void Label(Canvas& canvas, int x, int y, const std::string& text, const CellFont& font, Rgb colour) {
    for (unsigned char c : text) {
        for (int r = 0; r < font.height; ++r)
            for (int k = 0; k < font.width; ++k) {
                const int a = font.cells[(static_cast<size_t>(c) * font.height + r) * font.width + k];
                if (a == 0) continue;
                const Rgb bg = canvas.Get(std::clamp(x + k, 0, canvas.width - 1), std::clamp(y + r, 0, canvas.height - 1));
                Rgb mix;
                for (int i = 0; i < 3; ++i) mix[i] = static_cast<uint8_t>((colour[i] * a + bg[i] * (255 - a)) / 255);
                canvas.Put(x + k, y + r, mix);
            }
        x += font.width;
    }
}

struct Data {
    Indexed logo, fondo;
    Font arial, grande;
    CellFont monitor;
};

std::vector<uint8_t> Frame() { return std::vector<uint8_t>(kWidth * kHeight, 0); }

std::vector<uint8_t> PageFrame(const Data& d, int clock, int r, const std::string& text) {
    std::vector<uint8_t> frame = Frame(), layer = Frame();
    PageBackground(frame, d.fondo.pixels, clock);
    DrawText(layer, 159, 99, text, d.arial);
    BlurOverlay(frame, layer, r);
    return frame;
}

std::vector<uint8_t> LogoFrame(const Data& d) {
    std::vector<uint8_t> frame = Frame();
    RotoZoom(frame, d.fondo.pixels, 1, 0, 2, -97, -97);
    for (size_t i = 0; i < frame.size(); ++i)
        if (d.logo.pixels[i]) frame[i] = d.logo.pixels[i];
    return frame;
}

// Every glyph of a font from `first` to `last`, drawn with the show's
// quantising on black, in lines no wider than the frame and as many frames
// as the lines need, so that no glyph is cut.
std::vector<std::vector<uint8_t>> GlyphTables(const Font& font, int first, int last) {
    const int maxWidth = kWidth - 8;
    std::vector<std::string> lines(1);
    int width = 0;
    for (int c = first; c <= last; ++c) {
        if (font.Width(c) <= 0) continue;
        if (width + font.Width(c) > maxWidth) {
            lines.emplace_back();
            width = 0;
        }
        lines.back() += static_cast<char>(c);
        width += font.Width(c);
    }
    // As few frames as the lines need, shared out evenly between them.
    const size_t fit = static_cast<size_t>((kHeight - 4) / font.height);
    const size_t count = (lines.size() + fit - 1) / fit, linesPerFrame = (lines.size() + count - 1) / count;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 0; i < lines.size(); i += linesPerFrame) {
        std::string text;
        for (size_t k = i; k < std::min(lines.size(), i + linesPerFrame); ++k) text += (k > i ? "\n" : "") + lines[k];
        frames.push_back(Frame());
        DrawText(frames.back(), 159, 99, text, font);
    }
    return frames;
}

Canvas MonitorPanel(const CellFont& font) {
    // The 256 characters in a 16 x 16 grid, then a small dialog of box
    // characters that must join without gaps, in green phosphor.
    const int cols = 16, rows = 16;
    Canvas out(cols * font.width * 2 + 40 + 24 * font.width * 2, rows * font.height * 2, {8, 12, 8});
    auto cell = [&](int c, int x0, int y0) {
        for (int r = 0; r < font.height; ++r)
            for (int k = 0; k < font.width; ++k) {
                const int a = font.cells[(static_cast<size_t>(c) * font.height + r) * font.width + k];
                const Rgb g = {static_cast<uint8_t>(8 + a * 40 / 255), static_cast<uint8_t>(12 + a * 243 / 255),
                               static_cast<uint8_t>(8 + a * 80 / 255)};
                for (int s = 0; s < 4; ++s) out.Put(x0 + 2 * k + (s & 1), y0 + 2 * r + (s >> 1), g);
            }
    };
    for (int c = 0; c < 256; ++c) cell(c, (c % cols) * font.width * 2, (c / cols) * font.height * 2);
    const std::string dialog[] = {
        "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xD1\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
        "\xBA *.PCX    \xB3 FONDO   \xBA",
        "\xC7\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB6",
        "\xBA\xDB\xDB\xB2\xB2\xB1\xB1\xB0\xB0  \xB3 LOGO1   \xBA",
        "\xCC\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xD8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB9",
        "\xBA\xDA\xC4\xC4\xC2\xC4\xC4\xBF\xD5\xCD\xB8\xB3\xD6\xC4\xB7\xDC\xDC\xDF\xDF\xDD\xDE\xBA",
        "\xBA\xC3\xC4\xC4\xC5\xC4\xC4\xB4\xC6\xCD\xB5\xB3\xC7\xC4\xB6\xDD\xDE\xDD\xDE\xDB\xDB\xBA",
        "\xBA\xC0\xC4\xC4\xC1\xC4\xC4\xD9\xD4\xCD\xBE\xB3\xD3\xC4\xBD\xDF\xDF\xDC\xDC\xDE\xDD\xBA",
        "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCF\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC",
        "\xFE Loading ARIAL.DAT ...",
        "Row: 1F/0C [13] BPM: 07D",
        "\xAD\xA8" "Cu\xA0ntos a\xA4os? \xE0\xE1\xE3 \x01\x02\x03\x0E",
    };
    int y = 0;
    for (const std::string& line : dialog) {
        int x = cols * font.width * 2 + 40;
        for (unsigned char c : line) {
            cell(c, x, y);
            x += font.width * 2;
        }
        y += font.height * 2;
    }
    return out;
}

Canvas PalettePanel(const Palette& palette, const CellFont& font) {
    Canvas out(640, 400);
    for (int i = 0; i < 256; ++i) {
        const int x0 = (i % 16) * 40, y0 = (i / 16) * 25;
        for (int y = 1; y < 24; ++y)
            for (int x = 1; x < 39; ++x) out.Put(x0 + x, y0 + y, palette[i]);
        if (i % 16 == 0 || i == 6 || i == 31 || i == 32) {
            const Rgb c = palette[i];
            const Rgb ink = (c[0] + c[1] + c[2] > 300) ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
            Label(out, x0 + 4, y0 + 4, std::to_string(i), font, ink);
        }
    }
    return out;
}

struct Panel {
    std::string name, caption;
    Canvas canvas;
};

// Panels in `columns` columns, each under its caption.
Canvas Sheet(const std::vector<Panel>& panels, int columns, const CellFont& font) {
    const int margin = 16, caption = 24;
    int sheetHeight = margin;
    std::vector<int> rowTop;
    for (size_t i = 0; i < panels.size(); i += columns) {
        rowTop.push_back(sheetHeight);
        int h = 0;
        for (size_t k = i; k < std::min(panels.size(), i + columns); ++k) h = std::max(h, panels[k].canvas.height);
        sheetHeight += caption + h + margin;
    }
    std::vector<int> colLeft(columns + 1, margin);
    for (int c = 0; c < columns; ++c) {
        int w = 0;
        for (size_t k = c; k < panels.size(); k += columns) w = std::max(w, panels[k].canvas.width);
        colLeft[c + 1] = colLeft[c] + w + margin;
    }
    Canvas sheet(colLeft[columns], sheetHeight);
    for (size_t i = 0; i < panels.size(); ++i) {
        const int x = colLeft[i % columns];
        const int y = rowTop[i / columns];
        Label(sheet, x, y + 4, panels[i].caption, font, {220, 220, 200});
        sheet.Blit(panels[i].canvas, x, y + caption);
    }
    return sheet;
}

// A title line's text for a caption under a panel `width` pixels wide:
// line feeds shown as "/", cut short with ".." where it would not fit.
std::string OneLine(const std::string& text, int width, const CellFont& font) {
    std::string out;
    for (char c : text) out += c == '\n' ? '/' : c;
    const size_t fits = static_cast<size_t>(width / font.width);
    return out.size() <= fits ? out : out.substr(0, fits - 2) + "..";
}

}  // namespace
}  // namespace preview

int main(int argc, char** argv) {
    using namespace preview;
    if (argc != 3) {
        std::fprintf(stderr, "usage: contactsheet RUN_DIR OUT.png\n");
        return 1;
    }
    const std::string run = argv[1], out = argv[2];
    const std::string folder = out.substr(0, out.find_last_of('/') + 1);
    if (!BuildTexts()) {
        std::fprintf(stderr, "contactsheet: the show's texts do not encode\n");
        return 1;
    }
    Data d;
    d.logo = ReadPcx(run + "/LOGO1.PCX");
    d.fondo = ReadPcx(run + "/FONDO.PCX");
    d.arial = ReadFont(run + "/ARIAL.TAB", run + "/ARIAL.DAT");
    d.grande = ReadFont(run + "/GRANDE.TAB", run + "/GRANDE.DAT");
    d.monitor = ReadCellFont(run + "/CP437.FNT");
    const Palette& pal = d.logo.palette;  // the show's palette
    PrepareTitles(d.logo);

    // The overview: every data file once, as the show shows it.
    std::vector<Panel> panels;
    auto frame = [&](std::vector<Panel>& to, const std::string& name, const std::string& caption,
                     const std::vector<uint8_t>& f, int scale) {
        to.push_back({name, caption, Show(f, kWidth, kHeight, pal, scale)});
    };
    frame(panels, "logo", "LOGO1.PCX (colour 0 shows as black)", d.logo.pixels, 2);
    frame(panels, "logoframe", "LOGO1 over the first rotozoom frame", LogoFrame(d), 2);
    for (int line : {2, 4, 6}) {
        const std::string name = "title" + std::to_string(SceneOfTitleLine(line));
        frame(panels, name, "Title line " + std::to_string(line) + " on scene " + std::to_string(SceneOfTitleLine(line)),
              TitleFrame(line, 0, 0, TitleLines[line], d.grande), 2);
    }
    frame(panels, "page1", "Page 5 over FONDO, blur r = 1", PageFrame(d, 200, 1, TextPages[5]), 2);
    frame(panels, "page2", "Page 2 at another turn, r = 1", PageFrame(d, 60, 1, TextPages[2]), 2);
    frame(panels, "page3", "Page 21 fading out, r = 4", PageFrame(d, 330, 4, TextPages[21]), 2);
    {
        std::vector<uint8_t> tiled = Frame();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                tiled[static_cast<size_t>(y) * kWidth + x] = d.fondo.pixels[static_cast<size_t>((y + 200) % 256) * 256 + (x + 200) % 256];
        frame(panels, "fondo", "FONDO.PCX, wrapped across both seams", tiled, 2);
    }
    for (const auto& font : {std::make_pair(std::string("arial"), &d.arial), std::make_pair(std::string("grande"), &d.grande)}) {
        const int last = font.second == &d.arial ? 255 : 121;
        const auto tables = GlyphTables(*font.second, 32, last);
        for (size_t i = 0; i < tables.size(); ++i) {
            std::string upper = font.first;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            frame(panels, font.first + std::to_string(i + 1),
                  upper + ", codes 32.." + std::to_string(last) + " (" + std::to_string(i + 1) + "/" +
                      std::to_string(tables.size()) + ")",
                  tables[i], 2);
        }
    }
    panels.push_back({"palette", "The show's palette", PalettePanel(pal, d.monitor)});
    panels.push_back({"monitor", "CP437.FNT in green phosphor", MonitorPanel(d.monitor)});
    for (const Panel& p : panels) WritePng(p.canvas, folder + p.name + ".png");
    WritePng(Sheet(panels, 2, d.monitor), out);

    // Every title line on its scene, steady and at four shakes (columns,
    // rows): the far corners of the shake and two halfway.
    static const int kShakes[4][2] = {{-25, -25}, {49, -50}, {-50, 49}, {25, 25}};
    std::vector<Panel> titles;
    for (int line = 0; line < kTitleLineCount; ++line) {
        const std::string head = std::to_string(line) + ", scene " + std::to_string(SceneOfTitleLine(line)) + ": ";
        frame(titles, "", head + OneLine(TitleLines[line], kWidth - static_cast<int>(head.size()) * d.monitor.width, d.monitor),
              TitleFrame(line, 0, 0, TitleLines[line], d.grande), 1);
        for (const auto& s : kShakes)
            frame(titles, "", "shaken " + std::to_string(s[0]) + ", " + std::to_string(s[1]),
                  TitleFrame(line, s[0], s[1], TitleLines[line], d.grande), 1);
    }
    WritePng(Sheet(titles, 5, d.monitor), folder + "titles-sheet.png");

    // Every page that is not empty, sharp, at clocks spread over one turn of
    // the background, so that every zoom of the page phase is seen once.
    std::vector<Panel> pages;
    for (int page = 0; page < kPageCount; ++page) {
        if (!TextPages[page][0]) continue;
        const int clock = 8 * page;
        frame(pages, "", "page " + std::to_string(page) + ", clock " + std::to_string(clock), PageFrame(d, clock, 1, TextPages[page]), 1);
    }
    WritePng(Sheet(pages, 4, d.monitor), folder + "pages-sheet.png");
    return 0;
}
