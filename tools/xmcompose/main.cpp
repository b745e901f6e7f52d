// xmcompose OUTPUT.xm: composes the intro's music and writes it as an
// Extended Module. The same bytes on every run.
#include <cstdio>
#include <exception>
#include <vector>

#include "arrangement.h"
#include "instruments.h"
#include "xm_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.xm\n", argv[0]);
        return 2;
    }
    try {
        XmModule module = ToModule(ComposeSong(), MakeInstruments(), RestartPosition);
        module.name = "telvo invitation";
        module.tracker = "telvo xmcompose";
        module.speed = 6;    // ticks per row
        module.tempo = 125;  // a tick lasts 2.5 / 125 s: 32 rows take 3.84 s
        const std::vector<uint8_t> bytes = WriteXm(module);
        std::FILE* f = std::fopen(argv[1], "wb");
        if (!f) {
            std::perror(argv[1]);
            return 1;
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (std::fclose(f) != 0 || !written) {
            std::perror(argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
