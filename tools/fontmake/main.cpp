// fontmake: the show's fonts from TrueType sources.
//
//   fontmake prop --font F.ttf --size PX --tab OUT.TAB --dat OUT.DAT [options]
//       a proportional .TAB/.DAT pair for codes 32..255 (code page 437);
//       options: --max-height N  --line-gap N  --embolden PX  --gamma G
//                --hinting light|full  --tracking PX  --last-code N
//                --outline PX  --shadow PX  --outline-value V  --face TOP BOTTOM
//   fontmake cells --font MONO.ttf [--fallback F.ttf] --size PX
//                  --width W --height H --out CP437.FNT
//       the monitor's fixed-cell font.
//
// The same arguments give the same bytes on every run.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/fontmake/cellfont.h"
#include "tools/fontmake/propfont.h"
#include "tools/fontmake/raster.h"

namespace {

using fontmake::Fail;

// The stream's state is checked once after the write; a file that did not open also fails that
// write, so both cases end in Fail.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("cannot write " + path);
}

// Each lookup removes the option and its values from the list, so whatever remains after all
// lookups was never asked for; ExpectEmpty has to come after the last lookup.
class Args {
public:
    Args(int argc, char** argv, int first) {
        for (int i = first; i < argc; ++i) args_.emplace_back(argv[i]);
    }
    // The values after `name`, or an empty list when it is absent.
    std::vector<std::string> Take(const std::string& name, int count) {
        // Only the first occurrence is taken: a repeated option leaves its second copy in the
        // list, which ExpectEmpty then reports. The bound check needs count values after the name,
        // e.g. {"--face", "3"} with count 2 gives 0 + 2 >= 2 and fails.
        for (size_t i = 0; i < args_.size(); ++i) {
            if (args_[i] != name) continue;
            if (i + static_cast<size_t>(count) >= args_.size())
                Fail(name + " needs " + std::to_string(count) + " value(s)");
            std::vector<std::string> values(args_.begin() + i + 1, args_.begin() + i + 1 + count);
            args_.erase(args_.begin() + i, args_.begin() + i + 1 + count);
            return values;
        }
        return {};
    }
    // An absent option falls back, or fails when required; a value given as an empty string also
    // ends up as the fallback in Int and Real, which test for "".
    std::string Text(const std::string& name, const std::string& fallback, bool required = false) {
        auto v = Take(name, 1);
        if (v.empty() && required) Fail("missing " + name);
        return v.empty() ? fallback : v[0];
    }
    int Int(const std::string& name, int fallback, bool required = false) {
        const std::string v = Text(name, "", required);
        return v.empty() ? fallback : ToInt(name, v);
    }
    // strtod must consume the whole value, so "1.5px" fails while "1.5" passes.
    double Real(const std::string& name, double fallback) {
        const std::string v = Text(name, "");
        if (v.empty()) return fallback;
        char* end = nullptr;
        const double d = std::strtod(v.c_str(), &end);
        if (*end != 0) Fail(name + " wants a number, not " + v);
        return d;
    }
    // Base 10, and the whole string must be digits after an optional sign; the long result is
    // narrowed to int. Static so --face's two values, taken with Take, can use it.
    static int ToInt(const std::string& name, const std::string& v) {
        char* end = nullptr;
        const long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != 0) Fail(name + " wants a whole number, not " + v);
        return static_cast<int>(n);
    }
    void ExpectEmpty() const {
        if (!args_.empty()) Fail("unknown argument " + args_[0]);
    }

private:
    std::vector<std::string> args_;
};

// All options are read before ExpectEmpty, and the ranges are checked after it, so a stray
// argument is reported before a value out of range.
int Prop(Args& args) {
    fontmake::PropRequest request;
    request.fontPath = args.Text("--font", "", true);
    request.pixelSize = args.Int("--size", 0, true);
    const std::string tab = args.Text("--tab", "", true);
    const std::string dat = args.Text("--dat", "", true);
    request.maxHeight = args.Int("--max-height", 0);
    request.lineGap = args.Int("--line-gap", 0);
    request.embolden = args.Real("--embolden", 0.0);
    request.lastCode = args.Int("--last-code", 255);
    const std::string hinting = args.Text("--hinting", "light");
    if (hinting != "light" && hinting != "full") Fail("--hinting is light or full, not " + hinting);
    request.lightHinting = hinting == "light";
    request.style.gamma = args.Real("--gamma", 1.0);
    request.style.tracking = args.Int("--tracking", 0);
    request.style.outline = args.Int("--outline", 0);
    request.style.shadow = args.Int("--shadow", 0);
    request.style.outlineValue = args.Int("--outline-value", 60);
    // --face takes exactly two values; without it the style keeps its default top and bottom.
    const auto face = args.Take("--face", 2);
    if (!face.empty()) {
        request.style.faceTop = Args::ToInt("--face", face[0]);
        request.style.faceBottom = Args::ToInt("--face", face[1]);
    }
    args.ExpectEmpty();
    if (request.pixelSize < 4 || request.pixelSize > 200) Fail("--size must be 4..200 px");
    if (request.lastCode < 173 || request.lastCode > 255) Fail("--last-code must be 173..255");

    const fontmake::PropFont font = fontmake::BuildPropFont(request);
    // The .DAT file is written before the .TAB file; a failure on either ends the program.
    WriteFile(dat, fontmake::DatBytes(font));
    WriteFile(tab, fontmake::TabBytes(font));
    return 0;
}

int Cells(Args& args) {
    fontmake::CellRequest request;
    request.fontPath = args.Text("--font", "", true);
    request.fallbackPath = args.Text("--fallback", "");
    request.pixelSize = args.Int("--size", 13);
    request.width = args.Int("--width", 9);
    request.height = args.Int("--height", 16);
    const std::string out = args.Text("--out", "", true);
    args.ExpectEmpty();
    // The cell sizes are checked after parsing, so --size is passed to the rasterizer unchecked.
    if (request.width < 4 || request.width > 32 || request.height < 6 || request.height > 64)
        Fail("cells must be 4..32 wide and 6..64 high");
    WriteFile(out, fontmake::CellFontBytes(fontmake::BuildCellFont(request)));
    return 0;
}

}  // namespace

// argv[1] picks the mode and Args starts at argv[2]; with no arguments the mode is empty and the
// usage message ends the program, as Fail never returns.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    Args args(argc, argv, 2);
    if (mode == "prop") return Prop(args);
    if (mode == "cells") return Cells(args);
    Fail("usage: fontmake prop|cells ... (see the comment at the top of main.cpp)");
}
