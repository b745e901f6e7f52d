// --record in a browser: the sound alone, as a WAV file in the page's file
// system, where the page (or a test) takes it from. Video needs ffmpeg,
// which a browser does not have.
#include <cctype>
#include <cstdio>
#include <string>

#include "studio/record.h"
#include "studio/wav_header.h"
#include "platform/platform.h"

namespace studio {

using platform::ErrorPrintf;

namespace {
FILE* g_wav = nullptr;
int g_rate = 0;
uint64_t g_frames = 0;
bool g_failed = false;
std::string g_file;
}  // namespace

bool RecordStart(const std::string& file, int mixRate) {
    std::string tail = file.size() >= 4 ? file.substr(file.size() - 4) : "";
    for (char& c : tail) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (tail != ".wav") {
        ErrorPrintf("telvo-invite: cannot record %s: the page records sound alone (a .wav name)\n",
                    file.c_str());
        return false;
    }
    g_wav = fopen(file.c_str(), "wb");
    uint8_t header[kWavHeaderBytes];
    WavHeader(header, mixRate, 0);
    if (!g_wav || fwrite(header, 1, sizeof header, g_wav) != sizeof header) {
        ErrorPrintf("telvo-invite: cannot record %s\n", file.c_str());
        if (g_wav) fclose(g_wav);
        g_wav = nullptr;
        return false;
    }
    g_file = file;
    g_rate = mixRate;
    return true;
}

void RecordFrame(const uint8_t*) {}

void RecordAudio(const int16_t* stereo, int frames) {
    if (!g_wav || g_failed) return;
    g_failed = fwrite(stereo, 4, static_cast<size_t>(frames), g_wav) != static_cast<size_t>(frames);
    g_frames += static_cast<uint64_t>(frames);
}

bool RecordFinish(bool) {
    if (!g_wav) return true;
    uint8_t header[kWavHeaderBytes];
    WavHeader(header, g_rate, g_frames);
    bool ok = !g_failed && fseek(g_wav, 0, SEEK_SET) == 0 &&
              fwrite(header, 1, sizeof header, g_wav) == sizeof header;
    if (fclose(g_wav) != 0) ok = false;
    g_wav = nullptr;
    if (!ok) ErrorPrintf("telvo-invite: cannot record %s\n", g_file.c_str());
    return ok;
}

// No second signal reaches a page.
void RecordAbandon() {}

}  // namespace studio
