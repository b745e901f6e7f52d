// demo3.xm as the show relies on it: an XM 1.04 file that libxmp loads, with
// 32-row patterns, a steady 3-4 s per song position, a title sequence in
// positions 0 to 11 and page music from 12 on that loops, played without
// clipping and without a silent position.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string ModulePath = std::string(TELVO_RUN_DIR) + "/demo3.xm";

constexpr int TitleEnd = 12;  // the page phase begins at this position
constexpr int Channels = 12;

std::vector<uint8_t> ReadModuleFile() {
    std::ifstream in(ModulePath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DataModuleFile, StartsWithTheXmSignatureAndVersion0104) {
    const std::vector<uint8_t> bytes = ReadModuleFile();
    ASSERT_GE(bytes.size(), 80u) << ModulePath;
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 17), "Extended Module: ");
    EXPECT_EQ(bytes[37], 0x1A);
    EXPECT_EQ(bytes[58] | bytes[59] << 8, 0x0104);
    EXPECT_EQ(bytes[74] & 1, 1) << "linear frequency table";
}

// One load of the module, and one rendering of the song from position 0
// until the player loops, shared by the tests below.
struct Rendering {
    std::vector<int> firstVisits;      // positions in the order they were first played
    std::vector<double> seconds;       // per position
    std::vector<double> sumOfSquares;  // per position, over both channels
    std::vector<double> sampleCount;
    long clipped = 0;
    int positionAfterLoop = -1;
};

class DataModule : public testing::Test {
protected:
    static void SetUpTestSuite() {
        context = xmp_create_context();
        loadResult = xmp_load_module(context, ModulePath.c_str());
        if (loadResult != 0) return;
        xmp_get_module_info(context, &info);
        Render();
    }

    static void TearDownTestSuite() {
        if (loadResult == 0) xmp_release_module(context);
        xmp_free_context(context);
    }

    void SetUp() override { ASSERT_EQ(loadResult, 0) << "libxmp cannot load " << ModulePath; }

    static void Render() {
        const xmp_module& m = *info.mod;
        rendering.seconds.assign(m.len, 0.0);
        rendering.sumOfSquares.assign(m.len, 0.0);
        rendering.sampleCount.assign(m.len, 0.0);
        xmp_start_player(context, 44100, 0);
        xmp_frame_info frame;
        // A bound well past the song's length, should the loop never come.
        for (int frames = 0; frames < 200000 && xmp_play_frame(context) == 0; ++frames) {
            xmp_get_frame_info(context, &frame);
            if (frame.loop_count > 0) {
                rendering.positionAfterLoop = frame.pos;
                break;
            }
            if (rendering.firstVisits.empty() || rendering.firstVisits.back() != frame.pos)
                rendering.firstVisits.push_back(frame.pos);
            const auto* samples = static_cast<const int16_t*>(frame.buffer);
            const int count = frame.buffer_size / 2;
            for (int i = 0; i < count; ++i) {
                const int v = samples[i];
                rendering.sumOfSquares[frame.pos] += double(v) * v;
                if (v >= 32767 || v <= -32768) ++rendering.clipped;
            }
            rendering.sampleCount[frame.pos] += count;
            rendering.seconds[frame.pos] += frame.frame_time / 1e6;
        }
        xmp_end_player(context);
    }

    static const xmp_module& Module() { return *info.mod; }

    static bool RowHasNote(int position, int row) {
        const xmp_module& m = Module();
        const xmp_pattern& p = *m.xxp[m.xxo[position]];
        for (int c = 0; c < m.chn; ++c) {
            const xmp_event& e = m.xxt[p.index[c]]->event[row];
            if (e.note > 0 && e.note <= XMP_MAX_KEYS) return true;
        }
        return false;
    }

    static inline xmp_context context;
    static inline int loadResult = -1;
    static inline xmp_module_info info;
    static inline Rendering rendering;
};

TEST_F(DataModule, IsAnXmSongLongEnoughToLoopOverThePages) {
    const xmp_module& m = Module();
    EXPECT_NE(std::string(m.type).find("XM"), std::string::npos) << m.type;
    EXPECT_GE(m.len, 40);
    EXPECT_GE(m.rst, TitleEnd) << "the loop must not replay the title music";
    EXPECT_LT(m.rst, m.len);
    EXPECT_EQ(m.chn, Channels);
}

TEST_F(DataModule, EveryPositionIsAPatternOf32Rows) {
    const xmp_module& m = Module();
    for (int pos = 0; pos < m.len; ++pos) {
        ASSERT_LT(m.xxo[pos], m.pat) << "position " << pos;
        EXPECT_EQ(m.xxp[m.xxo[pos]]->rows, 32) << "position " << pos;
    }
}

TEST_F(DataModule, EveryChannelPlaysSomewhere) {
    const xmp_module& m = Module();
    std::vector<bool> used(m.chn, false);
    for (int pos = 0; pos < m.len; ++pos) {
        const xmp_pattern& p = *m.xxp[m.xxo[pos]];
        for (int c = 0; c < m.chn; ++c)
            for (int r = 0; r < p.rows; ++r)
                if (m.xxt[p.index[c]]->event[r].note) used[c] = true;
    }
    for (int c = 0; c < m.chn; ++c) EXPECT_TRUE(used[c]) << "channel " << c;
}

// The show counts song positions and rows: a speed or tempo change, a jump
// or a pattern break anywhere would put the pictures out of step.
TEST_F(DataModule, KeepsOneSpeedAndTempoWithoutJumpsOrBreaks) {
    const xmp_module& m = Module();
    const double seconds = 32 * m.spd * 2.5 / m.bpm;
    EXPECT_GE(seconds, 3.0);
    EXPECT_LE(seconds, 4.0);
    const int forbidden[] = {0x0B /* jump */, 0x0D /* break */, 0x0F /* speed, tempo */};
    for (int pos = 0; pos < m.len; ++pos) {
        const xmp_pattern& p = *m.xxp[m.xxo[pos]];
        for (int c = 0; c < m.chn; ++c)
            for (int r = 0; r < p.rows; ++r) {
                const xmp_event& e = m.xxt[p.index[c]]->event[r];
                for (int fx : forbidden) {
                    EXPECT_NE(e.fxt, fx) << "position " << pos << " channel " << c << " row " << r;
                    EXPECT_NE(e.f2t, fx) << "position " << pos << " channel " << c << " row " << r;
                }
            }
    }
}

TEST_F(DataModule, PlaysEveryPositionOnceInOrderThenLoopsToTheRestart) {
    const xmp_module& m = Module();
    std::vector<int> expected;
    for (int pos = 0; pos < m.len; ++pos) expected.push_back(pos);
    EXPECT_EQ(rendering.firstVisits, expected);
    EXPECT_EQ(rendering.positionAfterLoop, m.rst);
}

TEST_F(DataModule, EveryPositionLastsThreeToFourSeconds) {
    for (size_t pos = 0; pos < rendering.seconds.size(); ++pos) {
        EXPECT_GE(rendering.seconds[pos], 3.0) << "position " << pos;
        EXPECT_LE(rendering.seconds[pos], 4.0) << "position " << pos;
    }
}

TEST_F(DataModule, PlaysWithoutClipping) { EXPECT_EQ(rendering.clipped, 0); }

TEST_F(DataModule, NoPositionAfterTheIntroIsSilent) {
    const double floor = 32768.0 * std::pow(10.0, -40.0 / 20);  // -40 dBFS RMS
    for (size_t pos = 1; pos < rendering.sumOfSquares.size(); ++pos) {
        ASSERT_GT(rendering.sampleCount[pos], 0) << "position " << pos;
        const double rms = std::sqrt(rendering.sumOfSquares[pos] / rendering.sampleCount[pos]);
        EXPECT_GT(rms, floor) << "position " << pos;
    }
}

// The title scenes change with a white flash at row 0 of positions 2 to 11,
// and the page music drops in at row 0 of position 12: each meets a note.
TEST_F(DataModule, SceneChangesFallOnANote) {
    for (int pos = 1; pos <= TitleEnd; ++pos) EXPECT_TRUE(RowHasNote(pos, 0)) << "position " << pos;
}

// The palette strobes during rows 21 to 28 of position 11: the music hits on
// every one of them.
TEST_F(DataModule, StrobeRowsOfPosition11HitOnEveryRow) {
    for (int row = 21; row <= 28; ++row) EXPECT_TRUE(RowHasNote(11, row)) << "row " << row;
}

}  // namespace
