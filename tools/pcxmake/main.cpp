// pcxmake --font BOLD.ttf --out DIR: writes DIR/LOGO1.PCX (the title art)
// and DIR/FONDO.PCX (the page background), both with the show's palette.
// The same font gives the same bytes on every run.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/pcxmake/art.h"
#include "tools/pcxmake/palette.h"
#include "tools/pcxmake/pcx.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string font, dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--font") font = argv[i + 1];
        else if (name == "--out") dir = argv[i + 1];
    }
    if (font.empty() || dir.empty() || argc != 5) {
        std::fprintf(stderr, "usage: pcxmake --font BOLD.ttf --out DIR\n");
        return 1;
    }
    const pcxmake::PaletteBytes palette = pcxmake::ShowPalette();
    const struct {
        const char* name;
        pcxmake::Picture picture;
    } files[] = {{"LOGO1.PCX", pcxmake::MakeLogo(font)}, {"FONDO.PCX", pcxmake::MakeFondo()}};
    for (const auto& f : files) {
        const std::string path = dir + "/" + f.name;
        if (!WriteFile(path, pcxmake::EncodePcx(f.picture, palette))) {
            std::fprintf(stderr, "pcxmake: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
