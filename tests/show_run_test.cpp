// The whole show, run as the viewer would run it but without a person:
// headless, on the virtual clock, with no sound, keys from a script, and
// the trace read back. The frames the show must present are composed here
// independently from the same data files and compared through their CRCs.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/pcx.h"
#include "gfx/rotozoom.h"
#include "platform/platform.h"
#include "studio/studio.h"
#include "studio/trace.h"
#include "virtual_platform.h"
#include "program_runner.h"
#include "show/show.h"
#include "show/texts.h"

namespace {

using runner::TraceLine;
namespace fs = std::filesystem;

const std::string kMark = "\xE2\x96\xA0";  // ■ as it reaches a pipe

uint32_t Crc(const std::vector<uint8_t>& bytes) { return studio::Crc32(bytes.data(), bytes.size()); }

// The frames of the title phase, composed from the data files.
struct ExpectedFrames {
    std::vector<uint8_t> texture = std::vector<uint8_t>(65536);
    std::vector<uint8_t> logo = std::vector<uint8_t>(65535);
    std::vector<uint8_t> shake = std::vector<uint8_t>(96000);
    std::vector<uint8_t> logoFrame = std::vector<uint8_t>(65535);
    std::vector<uint8_t> work = std::vector<uint8_t>(64000);

    ExpectedFrames() {
        static bool ready = [] {
            studio::Init(testsupport::VirtualOptions());
            return BuildTexts();
        }();
        EXPECT_TRUE(ready);
        std::string dir = TELVO_RUN_DIR;
        LoadFont(GRANDE, (dir + "/GRANDE.DAT").c_str(), (dir + "/GRANDE.TAB").c_str());
        Palette palette{};
        LoadPcx((dir + "/FONDO.PCX").c_str(), texture.data(), texture.size(), palette);
        LoadPcx((dir + "/LOGO1.PCX").c_str(), logo.data() + kLogoOffset, logo.size() - kLogoOffset, palette);
        BuildTables();
        Show.Texture = texture.data();
        Show.LogoImage = logo.data();
        Show.ShakeBuffer = shake.data();
        Show.LogoFrame = logoFrame.data();
        ScenePictureOffset = kSceneOffset;
        BuildLogoFrame();
    }
    uint32_t Steady(int scene, int line) {
        DrawScene(scene);
        memcpy(work.data(), shake.data() + kSceneOffset, 64000);
        DrawText(work.data(), 159, 99, TitleLines[line], GRANDE);
        return Crc(work);
    }
    uint32_t LogoFrame() { return Crc({logoFrame.begin(), logoFrame.begin() + 64000}); }
};

std::vector<TraceLine> Where(const std::vector<TraceLine>& trace, int position, int rowFrom, int rowTo) {
    std::vector<TraceLine> out;
    for (const auto& t : trace)
        if (t.position == position && t.row >= rowFrom && t.row <= rowTo) out.push_back(t);
    return out;
}

std::set<unsigned> ScreenCrcs(const std::vector<TraceLine>& lines) {
    std::set<unsigned> crcs;
    for (const auto& t : lines) crcs.insert(t.screenCrc);
    return crcs;
}

// The music's length and restart position, from the module's header.
std::pair<int, int> SongLengthAndRestart() {
    std::string xm = runner::ReadFile(fs::path(TELVO_RUN_DIR) / "demo3.xm");
    auto u16 = [&](size_t at) { return uint8_t(xm[at]) | uint8_t(xm[at + 1]) << 8; };
    return {u16(64), u16(66)};
}

TEST(ShowRun, StartupWritesItsLinesAndEscEndsWith255) {
    auto dir = runner::MakeRunDir("startup");
    auto r = runner::Run(dir, {"--key", "60:1"});
    EXPECT_EQ(r.status, 255);
    std::string expected = kMark + " Allocating 65536 bytes .... \n (segment align!)";
    for (int size : {65535, 96000, 64000, 65535, 65535})
        expected += kMark + " Allocating " + std::to_string(size) + " bytes .... \n";
    for (const char* file : {"ARIAL.DAT", "ARIAL.TAB", "GRANDE.DAT", "GRANDE.TAB"}) {
        expected += kMark + " Allocating " + std::to_string(fs::file_size(dir / file)) + " bytes .... \n";
        expected += kMark + " Loading " + file + " ...\n";
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
}

// Where there is no sound card, ALSA's library writes nine lines of its
// configuration's internals as the device fails to open; the program's own
// line is all the person should read. (Where there is a card, the device
// opens and there is nothing to see.)
TEST(ShowRun, ASoundDeviceThatCannotOpenIsOneLineOfOurs) {
    auto dir = runner::MakeRunDir("nocard");
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    auto r = runner::Run(dir, {"--sound", "auto", "--length", "1"}, true);
    unsetenv("SDL_AUDIODRIVER");
    fs::remove_all(dir);
    EXPECT_EQ(r.status, 255);
    if (r.err.empty()) GTEST_SKIP() << "the default sound device opened";
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("telvo-invite: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("playing on silently"), std::string::npos) << r.err;
}

TEST(ShowRun, AMissingFontEndsTheRunWithItsCode) {
    struct Case {
        const char* missing;
        std::string tail;
    };
    const Case cases[] = {
        {"ARIAL.DAT", "NOT FOUND ARIAL.DAT\n"},
        {"GRANDE.TAB", "NOT FOUND GRANDE.TAB\n"},
    };
    for (const auto& c : cases) {
        auto dir = runner::MakeRunDir("nofont");
        fs::remove(dir / c.missing);
        auto r = runner::Run(dir, {});
        EXPECT_EQ(r.status, 5) << c.missing;
        ASSERT_GE(r.out.size(), c.tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << c.missing;
    }
}

TEST(ShowRun, ABrokenModuleIsAPlayerErrorBeforeTheFirstFrame) {
    struct Case {
        const char* name;
        std::string content;  // empty: no file at all
    };
    std::string old = std::string("Extended Module: ") + std::string(41, 'x');
    old += '\x1a';
    old += std::string(18, ' ');
    old += "\x03\x01";  // version 0x0103
    old += std::string(300, '\0');
    const Case cases[] = {
        {"missing", ""},
        {"not a module", "This is not music at all, just some text in a file.\n"},
        {"too old", old},
    };
    for (const auto& c : cases) {
        auto dir = runner::MakeRunDir("badxm");
        fs::remove(dir / "demo3.xm");
        if (!c.content.empty()) {
            std::ofstream(dir / "demo3.xm", std::ios::binary) << c.content;
        }
        auto r = runner::Run(dir, {"--trace", (dir / "trace.csv").string()});
        EXPECT_EQ(r.status, 255) << c.name;
        EXPECT_EQ(r.err.rfind("Player Error: ", 0), 0u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("demo3.xm"), std::string::npos) << c.name << ": " << r.err;
        // Nothing but the mode switch touched the screen.
        uint32_t blank = Crc(std::vector<uint8_t>(64000));
        for (const auto& t : runner::ReadTrace(dir / "trace.csv")) ASSERT_EQ(t.screenCrc, blank) << c.name;
    }
}

// A run of the program that several test cases read. ctest starts every case
// in a process of its own, so the first process to need the run makes it,
// under a lock, and leaves it in a directory of this build with a stamp of
// what it ran; the others wait for the lock and read it back. A rebuilt
// program or changed data files or arguments make the stamp differ, and the
// run is made again.
const char* const kDataFiles[] = {"demo3.xm",   "ARIAL.DAT", "ARIAL.TAB", "GRANDE.DAT",
                                  "GRANDE.TAB", "FONDO.PCX", "LOGO1.PCX"};

struct SharedRun {
    fs::path dir;
    runner::Result result;
};

std::string RunStamp(const std::vector<std::string>& args) {
    std::ostringstream stamp;
    auto describe = [&](const fs::path& file) {
        stamp << file.string() << ' ' << fs::file_size(file) << ' '
              << fs::last_write_time(file).time_since_epoch().count() << '\n';
    };
    describe(TELVO_PROGRAM);
    for (const char* file : kDataFiles)
        describe(fs::path(TELVO_RUN_DIR) / file);
    for (const auto& a : args) stamp << a << '\n';
    return stamp.str();
}

// `args` may name files in the run's directory as "{dir}/name".
SharedRun RunShared(const std::string& name, std::vector<std::string> args) {
    SharedRun run;
    const size_t build = std::hash<std::string>{}(TELVO_PROGRAM);
    run.dir = fs::temp_directory_path() / ("telvo-shared-" + name + "-" + std::to_string(build));
    fs::create_directories(run.dir);
    for (auto& a : args)
        if (a.rfind("{dir}/", 0) == 0) a = (run.dir / a.substr(6)).string();
    const std::string stamp = RunStamp(args);
    const int lock = open((run.dir / "lock").c_str(), O_RDWR | O_CREAT, 0644);
    EXPECT_GE(lock, 0) << run.dir;
    if (lock >= 0) flock(lock, LOCK_EX);
    if (runner::ReadFile(run.dir / "stamp") == stamp) {
        run.result.status = std::stoi(runner::ReadFile(run.dir / "status"));
        run.result.out = runner::ReadFile(run.dir / "stdout.txt");
        run.result.err = runner::ReadFile(run.dir / "stderr.txt");
    } else {
        fs::remove(run.dir / "stamp");
        for (const char* file : kDataFiles)
            fs::copy_file(fs::path(TELVO_RUN_DIR) / file, run.dir / file,
                          fs::copy_options::overwrite_existing);
        run.result = runner::Run(run.dir, args);
        std::ofstream(run.dir / "status") << run.result.status;
        // Written last: a run cut short leaves no stamp and is made again.
        std::ofstream(run.dir / "stamp", std::ios::binary) << stamp;
    }
    if (lock >= 0) close(lock);
    return run;
}

// One run through the title phase into the first pages, shared by the tests
// that read its trace.
class TitleRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SharedRun run = RunShared("title", {"--key", "4800:1", "--trace", "{dir}/trace.csv"});
        dir_ = run.dir;
        result_ = run.result;
        trace_ = runner::ReadTrace(dir_ / "trace.csv");
    }
    static fs::path dir_;
    static runner::Result result_;
    static std::vector<TraceLine> trace_;
};
fs::path TitleRun::dir_;
runner::Result TitleRun::result_;
std::vector<TraceLine> TitleRun::trace_;

TEST_F(TitleRun, EndsWith255AfterEsc) {
    EXPECT_EQ(result_.status, 255);
    ASSERT_FALSE(trace_.empty());
    // The timer stops with the music: no refresh long after the key.
    EXPECT_LT(trace_.back().refresh, 4800 + 10);
    ASSERT_FALSE(Where(trace_, 12, 0, 31).empty()) << "the run must reach the pages";
}

TEST_F(TitleRun, RowsZeroToFiveShowOneFrameTheLastOfThePreviousPosition) {
    // (Position 11 presents the logo frame right after its first frame.)
    for (int p = 2; p <= 10; ++p) {
        auto held = Where(trace_, p, 1, 5);
        ASSERT_FALSE(held.empty()) << p;
        auto previous = Where(trace_, p - 1, 0, 31);
        ASSERT_FALSE(previous.empty()) << p;
        EXPECT_EQ(ScreenCrcs(held), std::set<unsigned>{previous.back().screenCrc}) << "position " << p;
    }
}

TEST_F(TitleRun, EachSceneChangeFlashesThePalette) {
    unsigned plain = Where(trace_, 1, 0, 31).front().dacCrc;
    for (int p = 2; p <= 10; ++p) {
        auto start = Where(trace_, p, 0, 5);
        bool flashed = std::any_of(start.begin(), start.end(),
                                   [&](const TraceLine& t) { return t.flashActive && t.dacCrc != plain; });
        EXPECT_TRUE(flashed) << "position " << p;
        for (const auto& t : Where(trace_, p, 6, 31)) EXPECT_EQ(t.dacCrc, plain) << "position " << p;
    }
    // Position 1 stands without a flash.
    for (const auto& t : Where(trace_, 1, 0, 31)) EXPECT_EQ(t.flashActive, 0);
}

TEST_F(TitleRun, MiddleRowsShakeAndTheEndStandsStill) {
    ExpectedFrames frames;
    for (int p = 1; p <= 10; ++p) {
        auto middle = Where(trace_, p, 7, 27);
        ASSERT_GT(middle.size(), 10u);
        EXPECT_GT(ScreenCrcs(middle).size(), middle.size() * 8 / 10) << "position " << p;
        // Rows 28 and up: the new scene with its line, standing still. Each
        // position p shows text p - 1 over scene 1, 2, 3 in turn from p = 2.
        auto end = Where(trace_, p, 29, 31);
        ASSERT_FALSE(end.empty());
        int scene = p == 1 ? 1 : (p % 3 == 2 ? 1 : p % 3 == 0 ? 2 : 3);
        EXPECT_EQ(ScreenCrcs(end), std::set<unsigned>{frames.Steady(scene, p - 1)}) << "position " << p;
    }
}

TEST_F(TitleRun, PositionElevenShowsTheLogoFrameAndStrobes) {
    ExpectedFrames frames;
    auto logo = Where(trace_, 11, 1, 31);
    ASSERT_FALSE(logo.empty());
    EXPECT_EQ(ScreenCrcs(logo), std::set<unsigned>{frames.LogoFrame()});
    auto calm = Where(trace_, 11, 3, 20);
    for (const auto& t : calm) EXPECT_EQ(t.flashActive, 0) << "row " << t.row;
    auto strobe = Where(trace_, 11, 22, 27);
    int on = 0, changes = 0;
    for (size_t i = 0; i < strobe.size(); ++i) {
        on += strobe[i].flashActive != 0;
        if (i && strobe[i].dacCrc != strobe[i - 1].dacCrc) ++changes;
    }
    EXPECT_GT(on, static_cast<int>(strobe.size()) / 3);
    EXPECT_GT(changes, static_cast<int>(strobe.size()) / 2) << "the palette alternates every refresh";
    for (const auto& t : Where(trace_, 11, 30, 31)) EXPECT_EQ(t.flashActive, 0);
}

TEST_F(TitleRun, ThePagesTurnTheBackgroundByTheRefreshCounter) {
    auto pages = Where(trace_, 12, 0, 31);
    ASSERT_GT(pages.size(), 20u);
    // The page phase sets the counter to 1 and the background moves with it.
    EXPECT_LE(pages.front().frameCounter, 3);
    EXPECT_GT(ScreenCrcs(pages).size(), pages.size() * 8 / 10);
}

TEST_F(TitleRun, EscDuringPositionFiveEndsTheRunAfterTheLogoFrame) {
    auto five = Where(trace_, 5, 10, 10);
    ASSERT_FALSE(five.empty());
    long long at = five.front().refresh;
    auto dir = runner::MakeRunDir("esc5");
    auto r = runner::Run(dir, {"--key", std::to_string(at) + ":1", "--trace", (dir / "trace.csv").string()});
    EXPECT_EQ(r.status, 255);
    auto trace = runner::ReadTrace(dir / "trace.csv");
    ASSERT_FALSE(trace.empty());
    EXPECT_LT(trace.back().refresh, at + 10);
    ExpectedFrames frames;
    EXPECT_EQ(trace.back().screenCrc, frames.LogoFrame());
    // Up to the key the run is the same as the one without it.
    for (size_t i = 0; i + 1 < trace.size() && trace[i].refresh < at; ++i)
        ASSERT_EQ(trace[i].screenCrc, trace_[i].screenCrc) << "refresh " << trace[i].refresh;
}

// A quick tap of Esc, its release one refresh after the press, ends the show
// from every phase, though the release may replace the Esc before the next
// loop looks (the title's last frame waits for a refresh). A second Esc much
// later ends a run that missed the first.
TEST_F(TitleRun, AShortEscTapEndsTheShowInEveryPhase) {
    struct Case {
        const char* name;
        int position, row;
    };
    const Case cases[] = {{"the wait at position 0", 0, 10},
                          {"the title", 5, 10},
                          {"the title's hold", 6, 2},
                          {"the logo and strobe", 11, 24},
                          {"the pages", 14, 10}};
    for (const Case& c : cases) {
        auto at = Where(trace_, c.position, c.row, c.row);
        ASSERT_FALSE(at.empty()) << c.name;
        const long long press = at.front().refresh;
        auto dir = runner::MakeRunDir("tap");
        auto r = runner::Run(dir, {"--key", std::to_string(press) + ":1", "--key", std::to_string(press + 1) + ":129",
                                   "--key", std::to_string(press + 1500) + ":1", "--trace",
                                   (dir / "trace.csv").string()});
        EXPECT_EQ(r.status, 255) << c.name;
        auto trace = runner::ReadTrace(dir / "trace.csv");
        ASSERT_FALSE(trace.empty()) << c.name;
        EXPECT_LT(trace.back().refresh, press + 10) << c.name << ": the show went on after the tap";
        fs::remove_all(dir);
    }
}

TEST_F(TitleRun, KeypadMinusWrapsAtZeroAndPlusAtTheEnd) {
    auto [length, restart] = SongLengthAndRestart();
    long long start = Where(trace_, 12, 4, 4).front().refresh;
    // Keypad minus held for long enough to pass position 0, released, then
    // keypad plus held until the last position has passed.
    long long rowRefreshes = 0;
    {
        auto row4 = Where(trace_, 12, 4, 4), row5 = Where(trace_, 12, 5, 5);
        rowRefreshes = row5.front().refresh - row4.front().refresh;
    }
    long long minusEnd = start + rowRefreshes * 20;
    long long plusStart = minusEnd + 20;
    long long plusEnd = plusStart + rowRefreshes * 20;
    auto dir = runner::MakeRunDir("keypad");
    auto r = runner::Run(dir, {"--key", std::to_string(start) + ":74", "--key", std::to_string(minusEnd) + ":202",
                               "--key", std::to_string(plusStart) + ":78", "--key", std::to_string(plusEnd) + ":206",
                               "--key", std::to_string(plusEnd + 50) + ":1", "--trace", (dir / "trace.csv").string()});
    EXPECT_EQ(r.status, 255);
    auto trace = runner::ReadTrace(dir / "trace.csv");
    std::vector<long long> positions;
    for (const auto& t : trace)
        if (t.refresh >= start && (positions.empty() || positions.back() != t.position)) positions.push_back(t.position);
    auto zero = std::find(positions.begin(), positions.end(), 0);
    ASSERT_NE(zero, positions.end()) << "minus must reach position 0";
    ASSERT_NE(zero + 1, positions.end());
    EXPECT_EQ(*(zero + 1), length - 1) << "minus at position 0 goes to the last position";
    auto last = std::find(zero + 1, positions.end(), length - 1);
    bool wrapped = false;
    for (auto it = last; it + 1 < positions.end(); ++it)
        if (*it == length - 1 && *(it + 1) == restart) wrapped = true;
    EXPECT_TRUE(wrapped) << "plus at the last position goes to the restart position";
}

TEST_F(TitleRun, TheBrowserLoadsAnotherBackgroundOrNothing) {
    auto dir = runner::MakeRunDir("browse");
    // A plain picture of one colour, 256 x 256, with its own palette: colour
    // 200 is pure red. Written here by hand, as any paint program would.
    {
        std::string pcx(128, '\0');
        pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8;
        pcx[8] = char(255), pcx[10] = char(255);  // Xmax = Ymax = 255
        pcx[65] = 1, pcx[66] = 0, pcx[67] = 1;    // one plane, 256 bytes a line
        for (int y = 0; y < 256; ++y) pcx += "\xFF\xC8\xFF\xC8\xFF\xC8\xFF\xC8\xC4\xC8";  // 4 x 63 + 4
        pcx += '\x0C';
        std::string palette(768, '\0');
        palette[200 * 3] = char(255);
        pcx += palette;
        std::ofstream(dir / "RED.PCX", std::ios::binary) << pcx;
    }
    // The browser lists the directory in the order the system gives it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.size() > 4 && n.substr(n.size() - 4) == ".PCX") names.push_back(n);
    }
    int downs = static_cast<int>(std::find(names.begin(), names.end(), "RED.PCX") - names.begin());

    struct Case {
        const char* name;
        uint8_t confirm;  // Enter or Esc in the browser
        bool red;
    };
    for (const Case& c : {Case{"chosen", 28, true}, Case{"cancelled", 1, false}}) {
        long long at = Where(trace_, 13, 0, 31).front().refresh;  // well into the pages
        std::vector<std::string> keys = {"--key", std::to_string(at) + ":38", "--key", std::to_string(at + 2) + ":166"};
        long long k = at + 10;
        for (int i = 0; i < downs; ++i, k += 4) {
            keys.insert(keys.end(), {"--key", std::to_string(k) + ":80", "--key", std::to_string(k + 1) + ":208"});
        }
        keys.insert(keys.end(), {"--key", std::to_string(k + 4) + ":" + std::to_string(c.confirm), "--key",
                                 std::to_string(k + 5) + ":" + std::to_string(c.confirm + 128), "--key",
                                 std::to_string(k + 200) + ":1"});
        fs::path shot = dir / (std::string(c.name) + ".png");
        keys.insert(keys.end(), {"--screenshot", std::to_string(k + 100) + ":" + shot.string(), "--trace",
                                 (dir / "trace.csv").string()});
        auto r = runner::Run(dir, keys);
        EXPECT_EQ(r.status, 255) << c.name;
        auto trace = runner::ReadTrace(dir / "trace.csv");
        ASSERT_FALSE(trace.empty());
        EXPECT_GE(trace.back().refresh, k + 200) << c.name << ": the show goes on after the browser";
        EXPECT_LT(trace.back().refresh, k + 210) << c.name;
        ASSERT_TRUE(fs::exists(shot)) << c.name;
        // The screenshot is a PNG of 320 x 200; with the red picture the
        // background is red wherever no text lies over it.
        std::string png = runner::ReadFile(shot);
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        auto be32 = [&](size_t at) {
            return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                   uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        };
        EXPECT_EQ(be32(16), 320u);
        EXPECT_EQ(be32(20), 200u);
        // The DAC: red's entry is 63, 0, 0 after the load, and the trace's
        // DAC CRC changes exactly when the picture is chosen.
        std::set<unsigned> dacs;
        for (const auto& t : trace)
            if (t.refresh > at - 100) dacs.insert(t.dacCrc);
        EXPECT_EQ(dacs.size(), c.red ? 2u : 1u) << c.name;
    }
}

TEST_F(TitleRun, TwoRunsWithTheSameKeysAreTheSame) {
    auto dir = runner::MakeRunDir("determinism");
    long long at = Where(trace_, 12, 10, 10).front().refresh;
    std::vector<std::string> common = {"--key", std::to_string(at) + ":74", "--key", std::to_string(at + 50) + ":202",
                                       "--key", std::to_string(at + 200) + ":1"};
    auto run = [&](const char* name) {
        auto args = common;
        args.insert(args.end(), {"--trace", (dir / (std::string(name) + ".csv")).string(), "--record",
                                 (dir / (std::string(name) + ".wav")).string()});
        auto r = runner::Run(dir, args);
        EXPECT_EQ(r.status, 255);
    };
    run("one");
    run("two");
    std::string a = runner::ReadFile(dir / "one.csv"), b = runner::ReadFile(dir / "two.csv");
    EXPECT_GT(a.size(), 100000u);
    EXPECT_EQ(a, b);
    std::string wa = runner::ReadFile(dir / "one.wav"), wb = runner::ReadFile(dir / "two.wav");
    EXPECT_GT(wa.size(), 44u + 44100u * 4u * 30u) << "half a minute of sound at least";
    EXPECT_EQ(wa, wb);
}

}  // namespace
