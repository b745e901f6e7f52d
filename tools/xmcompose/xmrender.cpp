// xmrender MODULE.xm OUTPUT.wav [SECONDS]: plays a module through libxmp at
// 44100 Hz, 16-bit stereo, and writes what it hears to a WAV file. Without
// SECONDS it plays the song once through, up to where it would loop.
#include <xmp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void Put16(std::FILE* f, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

// Little-endian, low half first, as WAV requires.
void Put32(std::FILE* f, uint32_t v) {
    Put16(f, v & 0xFFFF);
    Put16(f, v >> 16);
}

bool WriteWav(const char* path, const std::vector<uint8_t>& pcm, int rate) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fwrite("RIFF", 1, 4, f);
    // RIFF size counts the rest of the file: "WAVE", the 24-byte fmt chunk, the 8-byte data header
    // and the samples.
    Put32(f, 36 + pcm.size());
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);  // PCM
    Put16(f, 2);
    Put32(f, rate);
    // Byte rate and block align (4) follow from two channels of 2 bytes each.
    Put32(f, rate * 4);
    Put16(f, 4);
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, pcm.size());
    std::fwrite(pcm.data(), 1, pcm.size(), f);
    // Buffered write errors can surface only on close, so its result decides success.
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s MODULE.xm OUTPUT.wav [SECONDS]\n", argv[0]);
        return 2;
    }
    const int rate = 44100;
    const double seconds = argc == 4 ? std::atof(argv[3]) : 0.0;
    // The limit counts bytes: seconds times rate frames of 4 bytes each; without a duration there
    // is no limit.
    const size_t limit = seconds > 0 ? static_cast<size_t>(seconds * rate) * 4 : SIZE_MAX;

    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, argv[1]) != 0) {
        std::fprintf(stderr, "%s: cannot load %s\n", argv[0], argv[1]);
        xmp_free_context(ctx);
        return 1;
    }
    xmp_start_player(ctx, rate, 0);
    std::vector<uint8_t> pcm;
    xmp_frame_info info;
    while (pcm.size() < limit && xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &info);
        // With no duration, the frame where the loop count first rises is dropped, so the output
        // ends where the song starts over.
        if (seconds <= 0 && info.loop_count > 0) break;
        const auto* bytes = static_cast<const uint8_t*>(info.buffer);
        pcm.insert(pcm.end(), bytes, bytes + info.buffer_size);
    }
    // The last frame's buffer can overshoot the limit, so the output is trimmed to exactly the
    // requested length.
    if (pcm.size() > limit) pcm.resize(limit);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);

    if (!WriteWav(argv[2], pcm, rate)) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
