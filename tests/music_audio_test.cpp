// The sound device through SDL's file-writing audio driver: what the device
// plays, in each output mode, with silence where the music ran dry; and a
// device that goes away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "music/music.h"
#include "music/player.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "studio/record.h"
#include "studio/studio.h"
#include "studio/trace.h"
#include "tests/music_xm_writer.h"

namespace {

constexpr platform::Time kMillisecond = 1000000;

void EnsurePlatform() {
    static bool done = false;
    // A test of a virtual run may have come between.
    if (done && !platform::GetSettings().virtualClock) return;
    studio::Options options;
    options.headless = true;
    studio::Init(options);
    done = true;
}

// As the timer does it: sound written, the newest of it taken back (a jump),
// and the sound that follows instead.
void WriteTakeBackWrite(const std::vector<int16_t>& kept, const std::vector<int16_t>& dropped,
                        const std::vector<int16_t>& next) {
    platform::InterruptsOff off;
    platform::AudioWrite(kept.data(), static_cast<int>(kept.size() / 2));
    platform::AudioWrite(dropped.data(), static_cast<int>(dropped.size() / 2));
    EXPECT_EQ(platform::AudioTakeBack(static_cast<int64_t>(dropped.size() / 2)), static_cast<int64_t>(dropped.size() / 2));
    platform::AudioWrite(next.data(), static_cast<int>(next.size() / 2));
}

// Every device of this test is SDL's "disk" driver: it plays into a file, at
// the pace of a real device.
void UseDiskDevice(const std::string& file) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
}

std::string TempFile(const std::string& name) {
    return testing::TempDir() + "music_audio_" + std::to_string(getpid()) + "_" + name;
}

// What the program said on standard error, without the disk driver's own
// warnings ("CRITICAL: ...") about writing to a file.
std::vector<std::string> OurLines(const std::string& said) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = said.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = said.substr(start, end - start);
        if (line.rfind("CRITICAL:", 0) != 0) lines.push_back(line);
    }
    return lines;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stereo frames that say where they come from: left rising from `from`,
// right falling from -`from`.
std::vector<int16_t> Ramp(int frames, int16_t from) {
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        samples.push_back(static_cast<int16_t>(from + i));
        samples.push_back(static_cast<int16_t>(-from - i));
    }
    return samples;
}

// Waits (a real device plays in real time) until the device has played
// `bytes`, or gives up after a few seconds.
std::vector<uint8_t> WaitForPlayed(const std::string& file, size_t bytes) {
    std::vector<uint8_t> played;
    for (int i = 0; i < 500; ++i) {
        played = ReadFile(file);
        if (played.size() >= bytes) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return played;
}

struct ModeCase {
    const char* name;
    int bits;
    int channels;
    uint8_t silence;
    // The device bytes of the stereo frame (left, right).
    std::vector<uint8_t> (*expected)(int16_t left, int16_t right);
};

std::vector<uint8_t> Le16(int16_t value) {
    uint16_t v = static_cast<uint16_t>(value);
    return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
}

class MusicAudioMode : public testing::TestWithParam<ModeCase> {};

TEST_P(MusicAudioMode, PlaysTheTickInTheDeviceFormatBetweenSilence) {
    EnsurePlatform();
    const ModeCase& c = GetParam();
    std::string file = TempFile(std::string(c.name) + ".raw");
    UseDiskDevice(file);
    ASSERT_TRUE(platform::AudioOpen("", {22050, c.channels, c.bits}));
    platform::Time latency = platform::AudioLatency();
    EXPECT_GE(latency, 30 * kMillisecond);
    EXPECT_LE(latency, 60 * kMillisecond);

    // One tick of a recognisable ramp, both channels different.
    const int frames = 441;
    std::vector<int16_t> tick;
    for (int i = 0; i < frames; ++i) {
        tick.push_back(static_cast<int16_t>(i * 64 - 14000));
        tick.push_back(static_cast<int16_t>(9000 - i * 37));
    }
    platform::AudioWrite(tick.data(), frames);
    int frameBytes = c.channels * c.bits / 8;
    // The tick and a good stretch of silence after it.
    std::vector<uint8_t> played = WaitForPlayed(file, size_t(frames) * frameBytes * 8);
    platform::AudioClose();
    EXPECT_EQ(platform::AudioLatency(), 0);

    std::vector<uint8_t> expected;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> frame = c.expected(tick[2 * i], tick[2 * i + 1]);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    auto at = std::search(played.begin(), played.end(), expected.begin(), expected.end());
    ASSERT_NE(at, played.end()) << "the tick is not in what the device played";
    EXPECT_EQ((at - played.begin()) % frameBytes, 0);
    // Before and after it, the device ran dry: silence, not noise.
    EXPECT_TRUE(std::all_of(played.begin(), at, [&](uint8_t b) { return b == c.silence; }));
    EXPECT_TRUE(std::all_of(at + expected.size(), played.end(), [&](uint8_t b) { return b == c.silence; }));
    unlink(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MusicAudioMode,
    testing::Values(
        ModeCase{"Stereo16", 16, 2, 0,
                 [](int16_t l, int16_t r) {
                     std::vector<uint8_t> out = Le16(l), right = Le16(r);
                     out.insert(out.end(), right.begin(), right.end());
                     return out;
                 }},
        ModeCase{"Mono16", 16, 1, 0,
                 [](int16_t l, int16_t r) { return Le16(static_cast<int16_t>((l + r) >> 1)); }},
        ModeCase{"Stereo8", 8, 2, 0x80,
                 [](int16_t l, int16_t r) {
                     return std::vector<uint8_t>{static_cast<uint8_t>((l >> 8) + 128),
                                                 static_cast<uint8_t>((r >> 8) + 128)};
                 }},
        ModeCase{"Mono8", 8, 1, 0x80,
                 [](int16_t l, int16_t r) {
                     return std::vector<uint8_t>{static_cast<uint8_t>(((l + r) >> 9) + 128)};
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MusicAudio, SoundFarBehindIsDroppedToCatchUp) {
    // When the device's clock runs slower than the program's, sound piles
    // up in the ring; past a quarter of a second the device skips ahead
    // instead of playing ever later.
    EnsurePlatform();
    std::string file = TempFile("drift.raw");
    UseDiskDevice(file);
    ASSERT_TRUE(platform::AudioOpen("", {22050, 2, 16}));
    const int frames = 22050 * 4 / 10;
    std::vector<int16_t> ramp;
    for (int i = 0; i < frames; ++i) {
        ramp.push_back(static_cast<int16_t>(i));
        ramp.push_back(static_cast<int16_t>(-i));
    }
    platform::AudioWrite(ramp.data(), frames);
    std::vector<uint8_t> played = WaitForPlayed(file, size_t(frames) * 4);
    platform::AudioClose();

    auto bytesOf = [&](int first, int count) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(ramp.data() + 2 * first);
        return std::vector<uint8_t>(p, p + 4 * count);
    };
    auto contains = [&](const std::vector<uint8_t>& part) {
        return std::search(played.begin(), played.end(), part.begin(), part.end()) != played.end();
    };
    EXPECT_FALSE(contains(bytesOf(0, 100))) << "the oldest sound was played, late";
    EXPECT_TRUE(contains(bytesOf(frames - 100, 100))) << "the newest sound was not played";
    unlink(file.c_str());
}

// A jump due at the end of the row being heard takes back the sound mixed
// past it: what the device has not taken yet is never played, and the next
// sound follows straight on from what stays.
TEST(MusicAudio, SoundTakenBackIsNeverPlayed) {
    EnsurePlatform();
    std::string file = TempFile("takeback.raw");
    UseDiskDevice(file);
    ASSERT_TRUE(platform::AudioOpen("", {22050, 2, 16}));
    // 100 ms kept, 20 ms taken back, 20 ms that follows.
    std::vector<int16_t> kept = Ramp(2205, 1000), dropped = Ramp(441, 9000), next = Ramp(441, 20000);
    WriteTakeBackWrite(kept, dropped, next);
    std::vector<uint8_t> played = WaitForPlayed(file, size_t(4) * 22050 / 2);
    {
        // Never more than still waits for the device.
        platform::InterruptsOff off;
        platform::AudioWrite(next.data(), 100);
        EXPECT_LE(platform::AudioTakeBack(1 << 20), 100);
    }
    platform::AudioClose();
    auto bytes = [](const std::vector<int16_t>& samples) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(samples.data());
        return std::vector<uint8_t>(p, p + samples.size() * 2);
    };
    auto contains = [&](const std::vector<uint8_t>& part) {
        return std::search(played.begin(), played.end(), part.begin(), part.end()) != played.end();
    };
    std::vector<int16_t> seam(kept.end() - 40, kept.end());
    seam.insert(seam.end(), next.begin(), next.begin() + 40);
    EXPECT_TRUE(contains(bytes(seam))) << "the sound after does not follow straight on";
    EXPECT_FALSE(contains(bytes(std::vector<int16_t>(dropped.begin(), dropped.begin() + 20))))
        << "sound taken back was played";
    unlink(file.c_str());
}

// What a jump takes back from the device (here a device's latency, faked)
// is taken back from the recording too: the recorded sound is what was
// heard, and a video made from it keeps to its picture.
TEST(MusicAudio, SoundTakenBackIsNotRecordedEither) {
    const std::string file = TempFile("heard.wav");
    studio::Options options;
    options.headless = true;
    options.virtualClock = true;
    options.sound = "none";
    options.record = file;
    studio::Init(options);
    platform::FakeAudioLatency(40 * kMillisecond);
    ASSERT_TRUE(studio::RecordStart(file, 22050));
    std::vector<int16_t> kept = Ramp(4410, 1000), dropped = Ramp(441, 9000), next = Ramp(882, 20000);
    WriteTakeBackWrite(kept, dropped, next);
    ASSERT_TRUE(studio::RecordFinish());
    std::vector<int16_t> heard = kept;
    heard.insert(heard.end(), next.begin(), next.end());
    const std::vector<uint8_t> wav = ReadFile(file);
    ASSERT_EQ(wav.size(), 44 + heard.size() * 2);
    EXPECT_EQ(0, memcmp(wav.data() + 44, heard.data(), heard.size() * 2)) << "the recording is not what was heard";
    unlink(file.c_str());
    platform::FakeAudioLatency(0);
}

// Keypad jumps asked for in the last moments of a pattern's last row, with a
// real device (SDL's dummy driver, which plays at a real device's pace): the
// mixing is past the row's end already, yet the status goes straight from
// the heard row to row 0 of the position asked for, and that row lasts. The
// key stays held for a few polls, as a person's would.
TEST(MusicAudio, JumpsWithADeviceFollowTheHeardRow) {
    EnsurePlatform();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string path = TempFile("jumps.xm");
    // Rows of six ticks of 20 ms.
    ASSERT_TRUE(xmtest::WriteFile(path, xmtest::Build(xmtest::MakeSong({4, 4, 4, 4}, {0, 1, 2, 3}, 0, 6, 125))));
    struct Case {
        const char* name;
        int step;  // keypad minus or plus
        int expected;
    };
    for (const Case& c : {Case{"plus", +1, 1}, Case{"minus", -1, 3}}) {
        SCOPED_TRACE(c.name);
        PlayerStartup();
        PlayerConfigure();
        PlayerInit();
        ASSERT_GT(platform::AudioLatency(), 20 * kMillisecond) << "no device";
        MusicModule* module = nullptr;
        ASSERT_EQ(PlayerLoadModule(path.c_str(), 1, nullptr, &module), 0);
        PlayerPlayModule(module, 0);
        std::vector<std::pair<int, int>> seen;  // (position, row) as the status changes after the jump
        std::vector<platform::Time> seenAt;
        // A try counts when the key went down in the last 25 ms of the heard
        // row 3 of position 0 (the mixing is past its end by then) and came
        // up before it ended; a busy machine may need another pass.
        for (int pass = 0; pass < 4 && seen.empty(); ++pass) {
            int row = -1, position = -1;
            platform::Time rowStart = 0;
            while (!(position == 0 && row == 3)) {
                MusicRowAndPosition(row, position);
                rowStart = platform::Now();
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            const platform::Time rowEnd = rowStart + 120 * kMillisecond;
            while (platform::Now() < rowEnd - 25 * kMillisecond)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            std::vector<std::pair<int, int>> changes;
            std::vector<platform::Time> at;
            bool inTime = true;
            // Held until the jump shows (a busy machine may sleep past the
            // row's end inside the hold: a key still down then would ask
            // for the position after the one it got).
            for (platform::Time held = platform::Now();
                 platform::Now() < held + 20 * kMillisecond && changes.size() < 2;) {
                MusicRowAndPosition(row, position);
                if (changes.empty() && !(position == 0 && row == 3)) inTime = false;
                if (!changes.empty() && changes.back() != std::make_pair(position, row)) {
                    changes.push_back({position, row});
                    at.push_back(platform::Now());
                    break;
                }
                PlayerSetPosition(PlayerCurrentSong, position + c.step);
                if (changes.empty() || changes.back() != std::make_pair(position, row)) {
                    changes.push_back({position, row});
                    at.push_back(platform::Now());
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            // The key is up: watch the next two rows.
            while (changes.size() < 4) {
                MusicRowAndPosition(row, position);
                if (changes.back() != std::make_pair(position, row)) {
                    changes.push_back({position, row});
                    at.push_back(platform::Now());
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            if (inTime) seen = changes, seenAt = at;
        }
        PlayerStopModule(module);
        PlayerFreeModule(module);
        PlayerClose();
        ASSERT_FALSE(seen.empty()) << "never asked in time";
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen[0], std::make_pair(0, 3));
        EXPECT_EQ(seen[1], std::make_pair(c.expected, 0)) << "the status showed another position first";
        EXPECT_EQ(seen[2], std::make_pair(c.expected, 1));
        // 120 ms, give or take the device's blocks; played twice it is 240.
        EXPECT_LT(seenAt[2] - seenAt[1], 180 * kMillisecond) << "row 0 did not play once";
    }
    unlink(path.c_str());
}

TEST(MusicAudio, ADeviceThatCannotOpenSaysSoOnce) {
    EnsurePlatform();
    UseDiskDevice(TempFile("unused.raw"));
    // The disk driver takes a device name for the file it writes.
    const std::string name = "/nonexistent directory/sound card";
    testing::internal::CaptureStderr();
    bool opened = platform::AudioOpen(name, {});
    std::vector<std::string> said = OurLines(testing::internal::GetCapturedStderr());
    EXPECT_FALSE(opened);
    EXPECT_EQ(platform::AudioLatency(), 0);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(name), std::string::npos) << said[0];
    // Writing without a device is harmless.
    int16_t tick[2 * 64] = {};
    platform::AudioWrite(tick, 64);
}

TEST(MusicAudio, ADeviceThatGoesAwaySaysSoOnceAndKeepsTheTiming) {
    EnsurePlatform();
    // Every write of the device fails: SDL takes it for gone.
    UseDiskDevice("/dev/full");
    ASSERT_TRUE(platform::AudioOpen("", {22050, 2, 16}));
    platform::Time latency = platform::AudioLatency();
    testing::internal::CaptureStderr();
    std::vector<int16_t> tick(2 * 441, 1000);
    for (int i = 0; i < 50; ++i) {
        platform::AudioWrite(tick.data(), 441);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> said = OurLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("went away"), std::string::npos) << said[0];
    EXPECT_EQ(platform::AudioLatency(), latency);
    platform::AudioClose();
}

std::vector<int16_t> g_sunk;
void Sink(const int16_t* stereo, int frames) { g_sunk.insert(g_sunk.end(), stereo, stereo + 2 * frames); }

TEST(MusicAudio, TheSinkHearsEveryWriteUntilRemoved) {
    EnsurePlatform();
    const int16_t tick[] = {1, -1, 2, -2, 3, -3};
    g_sunk.clear();
    platform::SetAudioSink(Sink);
    platform::AudioWrite(tick, 3);
    platform::AudioWrite(tick, 2);
    platform::SetAudioSink(nullptr);
    platform::AudioWrite(tick, 3);
    EXPECT_EQ(g_sunk, (std::vector<int16_t>{1, -1, 2, -2, 3, -3, 1, -1, 2, -2}));
}

}  // namespace
