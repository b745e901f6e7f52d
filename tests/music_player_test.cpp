// The module player against the virtual clock: the status the show reads,
// row by row, in time with the tempo; jumps; the endless song; the retrace
// callback; loading; the sound it mixes; and its error reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "music/music.h"
#include "music/player.h"
#include "platform/platform.h"
#include "runtime/debugcon.h"
#include "runtime/sequence.h"
#include "tests/music_test_support.h"
#include "tests/music_xm_writer.h"

using musictest::EnsurePlatform;
using musictest::PlayedSong;
using musictest::Status;
using platform::Time;

namespace {

constexpr int kRate = 44100;  // the player's default mixing rate
constexpr Time kSecond = 1000000000;
// Far longer than a poll, far shorter than a tick: a watch that ends this
// long before a change cannot see it.
constexpr Time kMargin = 1000000;

// Sample frames of one tick at `tempo`, for tempos that divide the rate
// evenly, so that 2.5 / Tempo seconds is a whole number of frames.
int64_t TickFrames(int tempo) {
    EXPECT_EQ(kRate * 5 % (2 * tempo), 0) << "choose a tempo that divides the rate";
    return kRate * 5 / (2 * tempo);
}

// The moment `frames` sample frames after `start` are heard, as the clock
// counts it.
Time After(Time start, int64_t frames) { return start + frames * kSecond / kRate; }

void Advance(Time duration) {
    Time end = platform::Now() + duration;
    while (platform::Now() < end) platform::Charge(platform::Cost::StatusRead);
}

struct Step {
    int position;
    int row;
    bool operator==(const Step&) const = default;
};

// Positions and rows of the song from its start, `count` rows, going on at
// the restart position after the last.
std::vector<Step> ExpectedRows(const std::vector<int>& rowsOfPosition, int restart, int count) {
    std::vector<Step> steps;
    int position = 0;
    while (static_cast<int>(steps.size()) < count) {
        for (int row = 0; row < rowsOfPosition[position] && static_cast<int>(steps.size()) < count;
             ++row)
            steps.push_back({position, row});
        position = position + 1 < static_cast<int>(rowsOfPosition.size()) ? position + 1 : restart;
    }
    return steps;
}

struct Change {
    Time at;
    Step step;
};

// Polls the show's way until `until`, keeping every change of position or
// row and the longest time a poll took. The last poll may end a little past
// `until`: callers stop at least kMargin before a change they must not see.
std::vector<Change> Watch(Time until, Time& longestPoll) {
    std::vector<Change> changes;
    int row, position;
    MusicRowAndPosition(row, position);
    changes.push_back({platform::Now(), {position, row}});
    Time last = platform::Now();
    longestPoll = 0;
    while (platform::Now() < until) {
        MusicRowAndPosition(row, position);
        Time now = platform::Now();
        longestPoll = std::max(longestPoll, now - last);
        last = now;
        if (!(changes.back().step == Step{position, row})) changes.push_back({now, {position, row}});
    }
    return changes;
}

// Expects a change that happened at `expected` to be seen by the first poll
// at or after it.
void ExpectSeenAt(Time seen, Time expected, Time longestPoll, const std::string& what) {
    EXPECT_LE(expected, seen) << what;
    EXPECT_LT(seen - expected, longestPoll) << what;
}

// ---------------------------------------------------------------- status

TEST(MusicStatus, RightAfterPlayShowsTheSongStart) {
    xmtest::Song song = xmtest::MakeSong({8, 8, 8}, {2, 0, 1}, 0, 3, 150);
    PlayedSong played(song);
    PlayerStatus status = Status();
    EXPECT_EQ(status.Position, 0);
    EXPECT_EQ(status.Pattern, 2);
    EXPECT_EQ(status.Row, 0);
    EXPECT_EQ(status.Tempo, 150);
    EXPECT_EQ(status.Speed, 3);
    EXPECT_EQ(status.SyncValue, -1);
    EXPECT_EQ(status.Channels, 2);
}

TEST(MusicStatus, TheRecordFollowsThePlayerBetweenReads) {
    // The show keeps the pointer and reads it later: it must show the rows
    // played since, not a copy.
    xmtest::Song song = xmtest::MakeSong({16}, {0}, 0, 2, 125);
    PlayedSong played(song);
    PlayerStatus* status = nullptr;
    PlayerGetStatus(PlayerCurrentSong, &status);
    ASSERT_NE(status, nullptr);
    Advance(After(0, 5 * 2 * TickFrames(125)) + 1000);
    EXPECT_EQ(status->Row, 5);
}

struct TimingCase {
    const char* name;
    int speed;
    int tempo;
};

class MusicTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(MusicTiming, RowsAndPositionsFollowTheTempoAndWrapToTheRestart) {
    const TimingCase& c = GetParam();
    const std::vector<int> rows{4, 3, 5};
    const int restart = 1;
    xmtest::Song song = xmtest::MakeSong(rows, {0, 1, 2}, restart, c.speed, c.tempo);
    PlayedSong played(song);

    const int64_t rowFrames = c.speed * TickFrames(c.tempo);
    const int count = 3 * 12 + 2;  // three passes through the song and a bit
    Time longestPoll;
    std::vector<Change> changes =
        Watch(After(played.startedAt(), rowFrames * count) - kMargin, longestPoll);

    std::vector<Step> expected = ExpectedRows(rows, restart, count);
    ASSERT_EQ(changes.size(), expected.size());
    for (size_t k = 0; k < changes.size(); ++k) {
        std::string what = "row " + std::to_string(k);
        EXPECT_EQ(changes[k].step, expected[k]) << what;
        if (k > 0)
            ExpectSeenAt(changes[k].at, After(played.startedAt(), rowFrames * k), longestPoll, what);
    }
    // Speed and tempo stay what the song says.
    PlayerStatus status = Status();
    EXPECT_EQ(status.Speed, c.speed);
    EXPECT_EQ(status.Tempo, c.tempo);
}

INSTANTIATE_TEST_SUITE_P(Tempos, MusicTiming,
                         testing::Values(TimingCase{"speed3_tempo125", 3, 125},
                                         TimingCase{"speed6_tempo150", 6, 150},
                                         TimingCase{"speed1_tempo250", 1, 250},
                                         TimingCase{"speed2_tempo90", 2, 90}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MusicTiming, SpeedAndTempoEffectsChangeTheRowLength) {
    // Row 1 sets speed 2 (F02), row 2 tempo 90 (F5A), row 3 both back.
    xmtest::Song song = xmtest::MakeSong({5}, {0}, 0, 4, 125);
    song.patterns[0].Set(1, 1, {0, 0, 0, 0x0F, 0x02});
    song.patterns[0].Set(2, 1, {0, 0, 0, 0x0F, 0x5A});
    song.patterns[0].Set(3, 1, {0, 0, 0, 0x0F, 0x04});
    song.patterns[0].Set(3, 0, {0, 0, 0, 0x0F, 0x7D});
    PlayedSong played(song);

    struct RowTiming {
        int speed, tempo;
    };
    const RowTiming rows[] = {{4, 125}, {2, 125}, {2, 90}, {4, 125}, {4, 125}};
    Time start = played.startedAt();
    int64_t frames = 0;
    for (int row = 0; row < 5; ++row) {
        Time rowStart = After(start, frames);
        // Seen from its first tick on, with the speed and tempo it sets.
        Time longestPoll;
        std::vector<Change> changes = Watch(rowStart + 1, longestPoll);
        PlayerStatus status = Status();
        EXPECT_EQ(status.Row, row);
        EXPECT_EQ(status.Speed, rows[row].speed) << "row " << row;
        EXPECT_EQ(status.Tempo, rows[row].tempo) << "row " << row;
        frames += rows[row].speed * TickFrames(rows[row].tempo);
        // Still the same row just before the next one is due.
        Watch(After(start, frames) - kMargin, longestPoll);
        EXPECT_EQ(Status().Row, row) << "row " << row << " ended early";
    }
    Advance(kMargin);
    EXPECT_EQ(Status().Row, 0);
}

TEST(MusicTiming, PatternDelayLengthensTheRow) {
    // EE2 plays row 1 three times over: the position and row stay put.
    xmtest::Song song = xmtest::MakeSong({4}, {0}, 0, 3, 125);
    song.patterns[0].Set(1, 1, {0, 0, 0, 0x0E, 0xE2});
    PlayedSong played(song);
    const int64_t tick = TickFrames(125);
    Time longestPoll;
    std::vector<Change> changes = Watch(After(played.startedAt(), 13 * tick) - kMargin, longestPoll);
    ASSERT_EQ(changes.size(), 3u);
    ExpectSeenAt(changes[1].at, After(played.startedAt(), 3 * tick), longestPoll, "row 1");
    ExpectSeenAt(changes[2].at, After(played.startedAt(), 12 * tick), longestPoll, "row 2");
}

TEST(MusicStatus, SyncValueFollowsE8) {
    xmtest::Song song = xmtest::MakeSong({4}, {0}, 0, 2, 125);
    song.patterns[0].Set(2, 1, {0, 0, 0, 0x0E, 0x85});
    PlayedSong played(song);
    const int64_t row = 2 * TickFrames(125);
    Advance(After(0, row) + 1);
    EXPECT_EQ(Status().SyncValue, -1);
    Advance(After(0, row) + 1);
    EXPECT_EQ(Status().SyncValue, 5);
    Advance(After(0, 3 * row));
    EXPECT_EQ(Status().SyncValue, 5) << "the last value met stays";
}

TEST(MusicTiming, NeverEndsAndKeepsLooping) {
    // Many passes at the fastest tempo: never an end, always the restart.
    xmtest::Song song = xmtest::MakeSong({2, 2, 2, 2}, {0, 1, 2, 3}, 2, 1, 250);
    PlayedSong played(song);
    const int64_t rowFrames = TickFrames(250);
    const int count = 8 * 50;
    Time longestPoll;
    std::vector<Change> changes =
        Watch(After(played.startedAt(), rowFrames * count) - kMargin, longestPoll);
    EXPECT_EQ(changes.size(), static_cast<size_t>(count));
    std::vector<Step> expected = ExpectedRows({2, 2, 2, 2}, 2, count);
    for (size_t k = 0; k < std::min(changes.size(), expected.size()); ++k)
        ASSERT_EQ(changes[k].step, expected[k]) << "row " << k;
}

// ---------------------------------------------------------------- jumps

// A sound device's latency, as the platform fakes it for the test's lifetime:
// the ticks are mixed that long before they are heard.
class Latency {
  public:
    explicit Latency(Time latency) { platform::FakeAudioLatency(latency); }
    ~Latency() { platform::FakeAudioLatency(0); }
};

// About what the sound device adds (its buffer and the ring's margin): more
// than one tick of 20 ms, less than a row of 60.
constexpr Time kDeviceLatency = 37'000'000;

struct JumpCase {
    const char* name;
    int fromRowIndex;  // rows since the start (before any jump)
    int tickInRow;
    int request;
    int expected;
    Time latency = 0;
};

class MusicJump : public testing::TestWithParam<JumpCase> {};

// The heard row finishes, then row 0 of the new position plays once, whole,
// and row 1 follows it; the status shows nothing in between, whatever the
// mixing had already reached.
TEST_P(MusicJump, TakesEffectAfterTheRowBeingHeard) {
    const JumpCase& c = GetParam();
    const std::vector<int> rows{4, 3, 5};
    const uint8_t patterns[] = {0, 1, 2};
    xmtest::Song song = xmtest::MakeSong(rows, {0, 1, 2}, 1, 3, 125);
    Latency latency(c.latency);
    PlayedSong played(song);
    const Time heardStart = played.startedAt() + c.latency;
    const int64_t tick = TickFrames(125);
    const int64_t rowFrames = 3 * tick;
    const Time rowTime = rowFrames * kSecond / kRate;
    const Step from = ExpectedRows(rows, 1, c.fromRowIndex + 1).back();

    Time longestPoll;
    Watch(After(heardStart, rowFrames * c.fromRowIndex + tick * c.tickInRow), longestPoll);
    PlayerStatus status = Status();
    ASSERT_EQ((Step{status.Position, status.Row}), from);

    PlayerSetPosition(PlayerCurrentSong, c.request);
    // The row finishes first.
    Time rowEnd = After(heardStart, rowFrames * (c.fromRowIndex + 1));
    std::vector<Change> before = Watch(rowEnd - kMargin, longestPoll);
    ASSERT_EQ(before.size(), 1u) << "the jump came before the row ended";
    EXPECT_EQ(before[0].step, from);
    // Then row 0 of the new position, for a whole row, and then its row 1.
    std::vector<Change> after = Watch(rowEnd + 2 * rowTime - kMargin, longestPoll);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].step, (Step{c.expected, 0}));
    ExpectSeenAt(after[1].at, rowEnd, longestPoll, "the jump");
    EXPECT_EQ(after[2].step, (Step{c.expected, 1}));
    ExpectSeenAt(after[2].at, rowEnd + rowTime, longestPoll, "the row after");
    EXPECT_EQ(Status().Pattern, patterns[c.expected]);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, MusicJump,
    testing::Values(
        // The song: positions of 4, 3 and 5 rows, restart at position 1;
        // rows of three ticks of 20 ms.
        JumpCase{"MinusAtPosition0GoesToTheLast", 0, 0, -1, 2},
        JumpCase{"PlusAtTheLastGoesToTheRestart", 8, 1, 3, 1},
        JumpCase{"FarPastTheEndGoesToTheRestart", 6, 2, 40, 1},
        JumpCase{"MidPatternWaitsForTheRow", 2, 1, 2, 2},
        JumpCase{"OnTheLastTickOfTheSong", 11, 2, 0, 0},
        JumpCase{"BackToTheSamePositionRestartsIt", 5, 0, 1, 1},
        // With a device, the last tick heard of a pattern's last row: the
        // mixing is already in the next position's row 0.
        JumpCase{"PlusAtAPatternEndWithALatency", 3, 2, 1, 1, kDeviceLatency},
        JumpCase{"MinusAtAPatternEndWithALatency", 6, 2, 0, 0, kDeviceLatency},
        JumpCase{"PlusMidPatternWithALatency", 1, 2, 1, 1, kDeviceLatency},
        JumpCase{"EarlyInTheRowWithALatency", 5, 0, 2, 2, kDeviceLatency}),
    [](const auto& info) { return std::string(info.param.name); });

// A jump back to the position being mixed, asked for in a row that breaks
// the pattern or jumps elsewhere: the song stays at the position asked for,
// until the row's effect comes round again.
TEST(MusicJumpBack, ForgetsTheBreakOfTheRowBeingMixed) {
    const xmtest::Cell effects[] = {{0, 0, 0, 0x0D, 0x00}, {0, 0, 0, 0x0B, 0x00}};
    for (const xmtest::Cell& effect : effects) {
        SCOPED_TRACE(effect.effect == 0x0D ? "pattern break" : "position jump");
        xmtest::Song song = xmtest::MakeSong({4, 4, 4}, {0, 1, 2}, 0, 3, 125);
        song.patterns[1].Set(2, 1, effect);
        PlayedSong played(song);
        const int64_t rowFrames = 3 * TickFrames(125);
        const Time rowTime = rowFrames * kSecond / kRate;
        Time longestPoll;
        // Position 1, row 2, its second tick.
        Watch(After(played.startedAt(), rowFrames * 6 + TickFrames(125)), longestPoll);
        ASSERT_EQ((Step{Status().Position, Status().Row}), (Step{1, 2}));
        PlayerSetPosition(PlayerCurrentSong, 1);
        const Time rowEnd = After(played.startedAt(), rowFrames * 7);
        Watch(rowEnd - kMargin, longestPoll);
        std::vector<Change> after = Watch(rowEnd + 3 * rowTime - kMargin, longestPoll);
        std::vector<Step> steps;
        for (const Change& change : after) steps.push_back(change.step);
        EXPECT_EQ(steps, (std::vector<Step>{{1, 2}, {1, 0}, {1, 1}, {1, 2}}));
    }
}

TEST(MusicJumpRequests, TheLastRequestInARowWins) {
    xmtest::Song song = xmtest::MakeSong({4, 4, 4}, {0, 1, 2}, 0, 3, 125);
    PlayedSong played(song);
    Advance(1);
    PlayerSetPosition(PlayerCurrentSong, 2);
    PlayerSetPosition(PlayerCurrentSong, 1);
    Advance(After(0, 3 * TickFrames(125)));
    PlayerStatus status = Status();
    EXPECT_EQ(status.Position, 1);
    EXPECT_EQ(status.Row, 0);
}

// ---------------------------------------------------------------- retrace

std::atomic<int> g_retraces{0};
void CountRetrace() { ++g_retraces; }

TEST(MusicRetrace, OncePerRefreshFromSyncUntilClose) {
    EnsurePlatform();
    const Time refresh = platform::RefreshTime(1);
    g_retraces = 0;
    PlayerStartup();
    PlayerConfigure();
    PlayerInit();
    Advance(10 * refresh);
    EXPECT_EQ(g_retraces, 0) << "called before PlayerSyncToRetrace";

    PlayerSyncToRetrace(FrameTicks, CountRetrace, nullptr, nullptr);
    const int64_t base = platform::RefreshCount();
    // Loading: no module plays yet.
    Advance(20 * refresh);
    EXPECT_EQ(g_retraces, platform::RefreshCount() - base);
    EXPECT_NEAR(g_retraces, 20, 1);

    std::string path = musictest::WriteSong("retrace.xm", xmtest::Build(xmtest::MakeSong({8}, {0}, 0, 6, 125)));
    MusicModule* module = nullptr;
    ASSERT_EQ(PlayerLoadModule(path.c_str(), 1, nullptr, &module), 0);
    PlayerPlayModule(module, 0);
    Advance(30 * refresh);
    EXPECT_EQ(g_retraces, platform::RefreshCount() - base);
    EXPECT_NEAR(g_retraces, 50, 1);

    PlayerStopModule(module);
    PlayerFreeModule(module);
    Advance(5 * refresh);
    EXPECT_EQ(g_retraces, platform::RefreshCount() - base) << "stopped with the music";
    PlayerClose();
    int closed = g_retraces;
    Advance(20 * refresh);
    EXPECT_EQ(g_retraces, closed) << "called after PlayerClose";
    unlink(path.c_str());
}

std::string g_order;
void Before() { g_order += 'b'; }
void At() { g_order += 'a'; }
void In() { g_order += 'i'; }

TEST(MusicRetrace, TheThreeCallbacksRunInOrderEachRefresh) {
    EnsurePlatform();
    PlayerStartup();
    PlayerConfigure();
    PlayerInit();
    g_order.clear();
    PlayerSyncToRetrace(FrameTicks, Before, At, In);
    const int64_t base = platform::RefreshCount();
    Advance(5 * platform::RefreshTime(1));
    std::string expected;
    for (int64_t i = base; i < platform::RefreshCount(); ++i) expected += "bai";
    EXPECT_EQ(g_order, expected);
    EXPECT_GE(expected.size(), 12u);
    PlayerClose();
}

// ---------------------------------------------------------------- the status line

std::string ConsoleRow(int row) {
    const uint8_t* cells = DebugConsole();
    std::string text;
    for (int column = 0; column < kConsoleColumns; ++column)
        text += static_cast<char>(cells[(row * kConsoleColumns + column) * 2]);
    return text;
}

struct StatusLineCase {
    const char* name;
    xmtest::Song song;
    int jumpTo;   // -1: none
    int waitRow;  // polls until this row shows
    const char* expected;
};

xmtest::Song FastLongSong() {
    // Twelve positions of 32 rows; row 26 sets speed 31.
    xmtest::Song song = xmtest::MakeSong({32}, std::vector<uint8_t>(12, 0), 0, 1, 255);
    song.patterns[0].Set(26, 1, {0, 0, 0, 0x0F, 0x1F});
    return song;
}

class MusicStatusLine : public testing::TestWithParam<StatusLineCase> {};

TEST_P(MusicStatusLine, IsHexadecimalAndPadded) {
    EnsurePlatform();
    const StatusLineCase& c = GetParam();
    std::string path = musictest::WriteSong("status.xm", xmtest::Build(c.song));
    ASSERT_EQ(MusicStart(path.c_str()), 0);
    MusicPlay();
    if (c.jumpTo >= 0) PlayerSetPosition(PlayerCurrentSong, c.jumpTo);
    for (int guard = 0; MusicRow() != c.waitRow && guard < 10000000; ++guard) {
    }
    MusicShowStatus();
    std::string line(kConsoleColumns, '\xC4');
    EXPECT_EQ(ConsoleRow(0), line);
    EXPECT_EQ(ConsoleRow(1).substr(0, std::strlen(c.expected)), c.expected);
    EXPECT_EQ(ConsoleRow(2), line);
    MusicStop();
    EXPECT_EQ(LoadedModule, nullptr);
    unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Values, MusicStatusLine,
    testing::Values(
        StatusLineCase{"AtTheStart", xmtest::MakeSong({8}, {0}, 0, 6, 125), -1, 0,
                       "Row:  0/ 0 [13] BPM:  7D SPEED:  6"},
        StatusLineCase{"TwoDigitsAndLetters", FastLongSong(), 11, 26,
                       "Row: 1A/ B [13] BPM:  FF SPEED: 1F"},
        StatusLineCase{"SlowestTempo", xmtest::MakeSong({8}, {0}, 0, 3, 32), -1, 1,
                       "Row:  1/ 0 [13] BPM:  20 SPEED:  3"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- loading

std::vector<uint8_t> ModFile() {
    // A four-channel module of the older format: 20-byte title, 31 sample
    // headers, the order list, "M.K.", one empty pattern.
    std::vector<uint8_t> bytes(20 + 31 * 30, 0);
    bytes.push_back(1);
    bytes.push_back(0x7F);
    bytes.resize(bytes.size() + 128, 0);
    for (char c : std::string("M.K.")) bytes.push_back(static_cast<uint8_t>(c));
    bytes.resize(bytes.size() + 1024, 0);
    return bytes;
}

std::vector<uint8_t> GoodXm() { return xmtest::Build(xmtest::MakeSong({4, 6}, {0, 1, 0}, 1, 6, 125)); }

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t dropped) {
    bytes.resize(bytes.size() - dropped);
    return bytes;
}

std::vector<uint8_t> WithVersion(uint16_t version) {
    xmtest::Song song = xmtest::MakeSong({4}, {0}, 0, 6, 125);
    song.version = version;
    return xmtest::Build(song);
}

std::vector<uint8_t> TooManyChannels() {
    xmtest::Song song = xmtest::MakeSong({4}, {0}, 0, 6, 125);
    song.channels = 100;
    return xmtest::Build(song);
}

struct RefusalCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

class MusicLoadRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(MusicLoadRefusal, ReturnsAnErrorAndLeavesTheModule) {
    EnsurePlatform();
    std::string path = musictest::WriteSong("refused.xm", GetParam().bytes);
    MusicModule* module = reinterpret_cast<MusicModule*>(&path);  // any recognisable value
    EXPECT_NE(PlayerLoadModule(path.c_str(), 1, nullptr, &module), 0);
    EXPECT_EQ(module, reinterpret_cast<MusicModule*>(&path));
    unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Files, MusicLoadRefusal,
    testing::Values(RefusalCase{"ModFile", ModFile()},
                    RefusalCase{"Empty", {}},
                    RefusalCase{"SignatureOnly", Cut(GoodXm(), GoodXm().size() - 17)},
                    RefusalCase{"CutInTheHeader", Cut(GoodXm(), GoodXm().size() - 200)},
                    RefusalCase{"CutInAPattern", Cut(GoodXm(), GoodXm().size() - 340)},
                    RefusalCase{"CutInTheInstrument", Cut(GoodXm(), 100)},
                    RefusalCase{"CutInTheSample", Cut(GoodXm(), 1)},
                    RefusalCase{"Version0103", WithVersion(0x0103)},
                    RefusalCase{"Version0102", WithVersion(0x0102)},
                    RefusalCase{"TooManyChannels", TooManyChannels()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MusicLoad, MissingFileIsRefused) {
    EnsurePlatform();
    MusicModule* module = nullptr;
    EXPECT_NE(PlayerLoadModule(musictest::TempFile("absent.xm").c_str(), 1, nullptr, &module), 0);
    EXPECT_EQ(module, nullptr);
}

int g_samplesSeen = 0;
void SampleSeen() { ++g_samplesSeen; }

TEST(MusicLoad, AcceptsACompleteModuleAndReportsEachSample) {
    EnsurePlatform();
    std::string path = musictest::WriteSong("good.xm", GoodXm());
    MusicModule* module = nullptr;
    g_samplesSeen = 0;
    ASSERT_EQ(PlayerLoadModule(path.c_str(), 1, SampleSeen, &module), 0);
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(g_samplesSeen, 1);
    EXPECT_EQ(PlayerFreeModule(module), 0);
    EXPECT_NE(PlayerFreeModule(nullptr), 0);
    // A newer minor version is an Extended Module all the same.
    std::string newer = musictest::WriteSong("newer.xm", WithVersion(0x0105));
    ASSERT_EQ(PlayerLoadModule(newer.c_str(), 1, nullptr, &module), 0);
    PlayerFreeModule(module);
    unlink(path.c_str());
    unlink(newer.c_str());
}

// ---------------------------------------------------------------- sound

std::vector<int16_t> g_heard;
void Listen(const int16_t* stereo, int frames) { g_heard.insert(g_heard.end(), stereo, stereo + 2 * frames); }

std::vector<int16_t> RenderTwoSeconds() {
    xmtest::Song song = xmtest::MakeSong({8, 8}, {0, 1}, 0, 3, 125);
    song.patterns[1].Set(4, 0, {61, 1, 0, 0, 0});
    song.patterns[1].Set(4, 1, {37, 1, 0, 0, 0});
    g_heard.clear();
    platform::SetAudioSink(Listen);
    {
        PlayedSong played(song);
        Advance(2 * kSecond);
    }
    platform::SetAudioSink(nullptr);
    return g_heard;
}

TEST(MusicSound, TwoVirtualRunsMixTheSameSound) {
    EnsurePlatform();
    std::vector<int16_t> first = RenderTwoSeconds();
    std::vector<int16_t> second = RenderTwoSeconds();
    // Two seconds of ticks (the last may reach past the end).
    EXPECT_GE(first.size(), 2u * 2 * kRate);
    EXPECT_LE(first.size(), 2u * (2 * kRate + 2 * TickFrames(125)));
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](int16_t s) { return s != 0; }))
        << "the song is silent";
    EXPECT_TRUE(first == second) << "two virtual runs mixed different sound";
}

TEST(MusicSound, ForcedExitSilencesThePlayer) {
    EnsurePlatform();
    std::string path = musictest::WriteSong("forced.xm", GoodXm());
    PlayerStartup();
    PlayerConfigure();
    PlayerInit();
    ASSERT_NE(ForcedExitHook, nullptr);
    g_retraces = 0;
    PlayerSyncToRetrace(FrameTicks, CountRetrace, nullptr, nullptr);
    MusicModule* module = nullptr;
    ASSERT_EQ(PlayerLoadModule(path.c_str(), 1, nullptr, &module), 0);
    PlayerPlayModule(module, 0);
    Advance(kSecond / 10);

    ForcedExitHook();
    int retraces = g_retraces;
    g_heard.clear();
    platform::SetAudioSink(Listen);
    Advance(kSecond / 10);
    platform::SetAudioSink(nullptr);
    EXPECT_TRUE(g_heard.empty()) << "music still mixed after a forced exit";
    EXPECT_EQ(g_retraces, retraces) << "retrace callback still called after a forced exit";
    EXPECT_EQ(PlayerCurrentSong, nullptr);

    PlayerFreeModule(module);
    PlayerClose();
    EXPECT_EQ(ForcedExitHook, nullptr);
    unlink(path.c_str());
}

// ---------------------------------------------------------------- error reports

class MusicPlayerError : public testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void PlayAfterLoading(const std::string& path) {
    EnsurePlatform();
    PlayerStartup();
    PlayerConfigure();
    PlayerInit();
    PlayerLoadModule(path.c_str(), 1, nullptr, &LoadedModule);
    MusicPlay();
}

TEST_F(MusicPlayerError, MissingModuleEndsWith255) {
    std::string path = musictest::TempFile("demo3.xm");
    EXPECT_EXIT(PlayAfterLoading(path), testing::ExitedWithCode(255),
                "Player Error: no module to play: .*demo3\\.xm was not found\n");
}

TEST_F(MusicPlayerError, ModuleThatIsNotAnXmEndsWith255) {
    std::string path = musictest::WriteSong("demo3.xm", ModFile());
    EXPECT_EXIT(PlayAfterLoading(path), testing::ExitedWithCode(255),
                "Player Error: no module to play: .*demo3\\.xm is not an Extended Module\n");
    unlink(path.c_str());
}

TEST_F(MusicPlayerError, StoppingWithoutASongEndsWith255) {
    EXPECT_EXIT(
        {
            EnsurePlatform();
            PlayerStartup();
            PlayerConfigure();
            PlayerInit();
            PlayerStopModule(nullptr);
        },
        testing::ExitedWithCode(255), "Player Error: [^\n]+\n");
}

TEST_F(MusicPlayerError, InitWithoutStartupEndsWith255) {
    EXPECT_EXIT(
        {
            EnsurePlatform();
            PlayerInit();
        },
        testing::ExitedWithCode(255), "Player Error: [^\n]+\n");
}

}  // namespace
