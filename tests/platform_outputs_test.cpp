// The real program under bad files, bad outputs and signals: each ends
// with its one line and its status, and leaves no broken file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

// The platform's statuses for a window that cannot be shown and a display
// lost during the show.
constexpr int kNoDisplay = 69;
constexpr int kDisplayLost = 129;

// How the program is started: from which folder, with what limits.
struct Launch {
    fs::path cwd;                        // the folder it is started in
    std::vector<std::string> args;       // after the program's name
    std::function<void()> inChild;       // run in the child before exec
};

pid_t Start(const Launch& launch, const fs::path& out, const fs::path& err) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int n = open("/dev/null", O_RDONLY);
    dup2(n, 0);
    dup2(o, 1);
    dup2(e, 2);
    if (chdir(launch.cwd.c_str()) != 0) _exit(98);
    if (launch.inChild) launch.inChild();
    std::vector<std::string> args = {TELVO_PROGRAM};
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(99);
}

int Wait(pid_t pid) { return runner::WaitForEnd(pid); }

runner::Result RunProgram(const Launch& launch) {
    const fs::path logs = fs::temp_directory_path() / ("telvo-outputs-logs-" + std::to_string(getpid()));
    fs::create_directories(logs);
    runner::Result r;
    r.status = Wait(Start(launch, logs / "out", logs / "err"));
    r.out = runner::ReadFile(logs / "out");
    r.err = runner::ReadFile(logs / "err");
    fs::remove_all(logs);
    return r;
}

// The options of a run without a person on the virtual clock.
std::vector<std::string> Virtual(const fs::path& data, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--headless", "--virtual-clock", "--sound", "none", "--data", data.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

bool HaveFfmpeg() { return system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Writes are refused beyond `bytes` (EFBIG), as on a disk that is full.
std::function<void()> FileSizeLimit(rlim_t bytes) {
    return [bytes] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
}

// Root writes into read-only folders: the read-only cases run as nobody.
void AsNobody() {
    if (geteuid() != 0) return;
    setgroups(0, nullptr);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(97);
}

// ---------------------------------------------------------------- bad data files

// The keys of a run that ends with Esc at refresh 300.
const std::vector<std::string> kEscAt300 = {"--key", "300:1"};
// The image browser opened in the pages (L), its first entry taken (Enter),
// then Esc.
const std::vector<std::string> kBrowserFirstEntry = {"--key", "3300:38", "--key", "3302:166", "--key", "3350:28",
                                                     "--key", "3352:156", "--key", "3500:1"};

void MakeFifo(const fs::path& file) {
    fs::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
}

// A FIFO (or anything else that never answers) where a file is read ends the
// run as a folder there does, or is carried on from as a missing picture is,
// at once: its open would wait for a writer for ever. A picture the show
// starts without is named on standard error, and nothing else changes.
TEST(BadFiles, EachEndsWithItsLineAndStatus) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        int status;
        std::string line;  // what standard output or error ends with
        std::vector<std::string> keys = kEscAt300;
    };
    const std::string noPicture = "; the show goes on without it\n";
    const Case cases[] = {
        {"module is a folder",
         [](const fs::path& d) {
             fs::remove(d / "demo3.xm");
             fs::create_directory(d / "demo3.xm");
         },
         255, "Player Error: no module to play: demo3.xm is a folder, not a module\n"},
        {"module is a FIFO", [](const fs::path& d) { MakeFifo(d / "demo3.xm"); }, 255,
         "Player Error: no module to play: demo3.xm is not a plain file\n"},
        {"module over 64 MB",
         [](const fs::path& d) { fs::resize_file(d / "demo3.xm", (64u << 20) + 1); }, 255,
         "Player Error: no module to play: demo3.xm is larger than 64 MB, too large for a module\n"},
        {"page font table cut short",
         [](const fs::path& d) { fs::resize_file(d / "ARIAL.TAB", 900); }, 7,
         "Bad font ARIAL.TAB: glyphs for codes 32 to 142, the texts need 32 to 173\n"},
        {"title font table cut short",
         [](const fs::path& d) { fs::resize_file(d / "GRANDE.TAB", 8 + 8 * 80); }, 7,
         "Bad font GRANDE.TAB: glyphs for codes 32 to 111, the texts need 32 to 121\n"},
        {"font images are a folder",
         [](const fs::path& d) {
             fs::remove(d / "GRANDE.DAT");
             fs::create_directory(d / "GRANDE.DAT");
         },
         7, "Loading GRANDE.DAT ...\n\xE2\x96\xA0  Error while loading! \n"},
        {"font table is a folder",
         [](const fs::path& d) {
             fs::remove(d / "ARIAL.TAB");
             fs::create_directory(d / "ARIAL.TAB");
         },
         7, "Loading ARIAL.TAB ...\n\xE2\x96\xA0  Error while loading! \n"},
        {"page font images are a FIFO", [](const fs::path& d) { MakeFifo(d / "ARIAL.DAT"); }, 7,
         "Loading ARIAL.DAT ...\n\xE2\x96\xA0  Error while loading! \n"},
        {"page font table is a FIFO", [](const fs::path& d) { MakeFifo(d / "ARIAL.TAB"); }, 7,
         "Loading ARIAL.TAB ...\n\xE2\x96\xA0  Error while loading! \n"},
        {"title font images are a FIFO", [](const fs::path& d) { MakeFifo(d / "GRANDE.DAT"); }, 7,
         "Loading GRANDE.DAT ...\n\xE2\x96\xA0  Error while loading! \n"},
        {"title font table is a FIFO", [](const fs::path& d) { MakeFifo(d / "GRANDE.TAB"); }, 7,
         "Loading GRANDE.TAB ...\n\xE2\x96\xA0  Error while loading! \n"},
        {"background is a FIFO", [](const fs::path& d) { MakeFifo(d / "FONDO.PCX"); }, 255,
         "telvo-invite: FONDO.PCX is not a plain file" + noPicture},
        {"logo is a FIFO", [](const fs::path& d) { MakeFifo(d / "LOGO1.PCX"); }, 255,
         "telvo-invite: LOGO1.PCX is not a plain file" + noPicture},
        {"background missing", [](const fs::path& d) { fs::remove(d / "FONDO.PCX"); }, 255,
         "telvo-invite: FONDO.PCX was not found" + noPicture},
        {"logo is a folder",
         [](const fs::path& d) {
             fs::remove(d / "LOGO1.PCX");
             fs::create_directory(d / "LOGO1.PCX");
         },
         255, "telvo-invite: LOGO1.PCX is a folder, not a picture" + noPicture},
        {"background is no PCX", [](const fs::path& d) { std::ofstream(d / "FONDO.PCX") << "GIF89a"; }, 255,
         "telvo-invite: FONDO.PCX is not a PCX picture" + noPicture},
        // The only *.PCX of the folder is the browser's first entry.
        {"a FIFO chosen in the image browser",
         [](const fs::path& d) {
             fs::remove(d / "FONDO.PCX");
             fs::remove(d / "LOGO1.PCX");
             MakeFifo(d / "ZZ.PCX");
         },
         255, "telvo-invite: LOGO1.PCX was not found" + noPicture, kBrowserFirstEntry},
    };
    // What an unspoiled run writes on standard output: a picture the show
    // goes on without changes none of it.
    const fs::path plainDir = runner::MakeRunDir("badfile");
    const runner::Result plain = RunProgram({plainDir, Virtual(plainDir, kEscAt300), {}});
    ASSERT_EQ(plain.status, 255) << plain.err;
    EXPECT_EQ(plain.err, "");
    fs::remove_all(plainDir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = runner::MakeRunDir("badfile");
        c.spoil(dir);
        const runner::Result r = RunProgram({dir, Virtual(dir, c.keys), {}});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        const std::string& text = c.status == 255 ? r.err : r.out;
        EXPECT_TRUE(text.ends_with(c.line)) << text;
        if (c.line.rfind("telvo-invite: ", 0) == 0 && c.keys == kEscAt300) {
            EXPECT_EQ(r.out, plain.out);
        }
        fs::remove_all(dir);
    }
}

// ---------------------------------------------------------------- outputs

TEST(Outputs, ADestinationThatCannotBeWrittenIsRefusedBeforeTheShow) {
    const fs::path dir = runner::MakeRunDir("refuse");
    fs::create_directory(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir, fs::perms::all);  // nobody may write the logs of the run
    struct Case {
        std::vector<std::string> option;
        std::string line;
        bool asNobody;
    };
    const std::string d = dir.string();
    std::vector<Case> cases = {
        {{"--trace", d + "/missing/t.csv"}, "cannot write the trace " + d + "/missing/t.csv: No such file or directory", false},
        {{"--trace", d}, "cannot write the trace " + d + ": it is a folder", false},
        {{"--screenshot", "5:" + d + "/missing/a.png"},
         "cannot write the screenshot " + d + "/missing/a.png: No such file or directory", false},
        {{"--record", d + "/missing/a.wav"},
         "cannot write the recording " + d + "/missing/a.wav: No such file or directory", false},
        {{"--record", d + "/ro/a.wav"}, "cannot write the recording " + d + "/ro/a.wav: Permission denied", true},
        {{"--trace", d + "/ro/t.csv"}, "cannot write the trace " + d + "/ro/t.csv: Permission denied", true},
    };
    if (HaveFfmpeg())
        cases.push_back({{"--record", d + "/ro/a.mp4"},
                         "cannot write the recording " + d + "/ro/a.mp4: Permission denied", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto before = Entries(dir / "ro");
        std::vector<std::string> option = c.option;
        option.insert(option.end(), {"--key", "300:1"});  // a run that was let start ends all the same
        const runner::Result r =
            RunProgram({dir, Virtual(dir, option), c.asNobody ? std::function<void()>(AsNobody) : nullptr});
        // At once: nothing was loaded, nothing ran.
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "telvo-invite: " + c.line + "\n");
        EXPECT_EQ(Entries(dir / "ro"), before);
    }
    fs::remove_all(dir);
}

TEST(Outputs, AWriteThatFailsDuringTheShowEndsItWithoutABrokenFile) {
    struct Case {
        const char* what;
        std::vector<std::string> option;
        std::function<void()> limit;
        std::string line;
        bool needsFfmpeg;
    };
    const fs::path dir = runner::MakeRunDir("full");
    const std::string d = dir.string();
    const Case cases[] = {
        // A full disk, through a link to /dev/full: a program that removes
        // what it could not write removes the link, never the device.
        {"trace to a full disk", {"--trace", d + "/full"}, nullptr,
         "cannot write the trace " + d + "/full: No space left on device", false},
        {"screenshot to a full disk", {"--screenshot", "100:" + d + "/full"}, nullptr,
         "cannot write the screenshot " + d + "/full: No space left on device", false},
        {"trace over its size limit", {"--trace", d + "/out/t.csv"}, FileSizeLimit(100000),
         "cannot write the trace " + d + "/out/t.csv: File too large", false},
        {"sound over its size limit", {"--record", d + "/out/a.wav"}, FileSizeLimit(300000),
         "cannot write the recording " + d + "/out/a.wav: File too large; nothing was kept", false},
        {"video over its size limit", {"--record", d + "/out/a.mp4"}, FileSizeLimit(300000),
         "cannot write the recording " + d + "/out/a.mp4: ffmpeg", true},
    };
    fs::create_symlink("/dev/full", dir / "full");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsFfmpeg && !HaveFfmpeg()) continue;
        fs::create_directory(dir / "out");
        std::vector<std::string> option = c.option;
        option.insert(option.end(), {"--key", "3000:1"});
        const runner::Result r = RunProgram({dir, Virtual(dir, option), c.limit});
        EXPECT_EQ(r.status, 74);
        EXPECT_NE(r.err.find("telvo-invite: " + c.line), std::string::npos) << r.err;
        EXPECT_EQ(Entries(dir / "out"), std::set<std::string>{}) << "a broken file or a temporary is left";
        fs::remove_all(dir / "out");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "full")) << "what was there before the run stays";
    fs::remove_all(dir);
}

// Standard output is an output too: its text lost to a full disk, or to a
// stream closed before the start, is a failed run, said in one line. A
// closed one must not lend its number to a file the run opens (a trace
// started in real time took it), or the console's text could go there.
TEST(Outputs, StandardOutputThatCannotBeWrittenFailsTheRun) {
    const fs::path dir = runner::MakeRunDir("stdout");
    const auto full = [] {
        const int f = open("/dev/full", O_WRONLY);
        dup2(f, 1);
        close(f);
    };
    const auto closed = [] {
        close(0);
        close(1);
    };
    const std::vector<std::string> traced = Virtual(dir, {"--trace", "t.csv", "--key", "300:1"});
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::function<void()> inChild;
        const char* reason;
    } cases[] = {
        {"the usage to a full disk", {"--help"}, full, "No space left on device"},
        {"the console to a full disk", traced, full, "No space left on device"},
        {"the usage, closed", {"--help"}, closed, "Bad file descriptor"},
        {"the console, closed", traced, closed, "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "t.csv");
        const runner::Result r = RunProgram({dir, c.args, c.inChild});
        EXPECT_EQ(r.status, 74);
        EXPECT_EQ(r.err, std::string("telvo-invite: cannot write to standard output: ") + c.reason + "\n");
        if (c.args.size() > 1) {
            const std::string trace = runner::ReadFile(dir / "t.csv");
            EXPECT_TRUE(trace.starts_with("refresh,")) << trace.substr(0, 200);
            EXPECT_EQ(trace.find("Allocating"), std::string::npos);
        }
    }
    fs::remove_all(dir);
}

TEST(Outputs, RelativeNamesAreFromTheFolderTheProgramStartedIn) {
    const fs::path dir = runner::MakeRunDir("relative");
    fs::create_directory(dir / "here");
    const runner::Result r = RunProgram(
        {dir / "here", Virtual(dir, {"--trace", "t.csv", "--screenshot", "50:s.png", "--record", "a.wav",
                                     "--key", "200:1"}),
         {}});
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(Entries(dir / "here"), (std::set<std::string>{"a.wav", "s.png", "t.csv"}));
    for (const char* name : {"a.wav", "s.png", "t.csv"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
    fs::remove_all(dir);
}

// Every file's name, size and a hash of its bytes: what a run must leave as
// it was.
std::string Fingerprint(const fs::path& dir) {
    std::string all;
    for (const std::string& name : Entries(dir))
        if (fs::is_regular_file(dir / name))
            all += name + ":" + std::to_string(fs::file_size(dir / name)) + ":" +
                   std::to_string(std::hash<std::string>{}(runner::ReadFile(dir / name))) + " ";
    return all;
}

TEST(Outputs, OneThatIsAnInputOrAnotherOutputIsRefusedBeforeTheShow) {
    const fs::path dir = runner::MakeRunDir("clash");
    fs::copy_file(fs::path(TELVO_RUN_DIR) / "CP437.FNT", dir / "CP437.FNT");
    fs::copy_file(dir / "FONDO.PCX", dir / "OLD.PCX");  // pictures the browser offers
    fs::copy_file(dir / "LOGO1.PCX", dir / "pics.pcx");
    fs::create_symlink("ARIAL.TAB", dir / "font.wav");
    fs::create_directory(dir / "here");
    const std::string d = dir.string();
    struct Case {
        fs::path cwd;
        std::vector<std::string> options;
        std::string line;
    };
    const Case cases[] = {
        // Data files, by their names and by others that reach them.
        {dir, {"--trace", "ARIAL.TAB"}, "cannot write the trace " + d + "/ARIAL.TAB: the show reads it (ARIAL.TAB)"},
        {dir, {"--screenshot", "100:LOGO1.PCX"},
         "cannot write the screenshot " + d + "/LOGO1.PCX: the show reads it (LOGO1.PCX)"},
        {dir / "here", {"--trace", "../demo3.xm"}, "cannot write the trace " + d + "/demo3.xm: the show reads it (demo3.xm)"},
        {dir, {"--trace", "CP437.FNT"}, "cannot write the trace " + d + "/CP437.FNT: the show reads it (CP437.FNT)"},
        {dir, {"--record", "font.wav"}, "cannot write the recording " + d + "/font.wav: the show reads it (ARIAL.TAB)"},
        // The browser's pictures, in any case.
        {dir, {"--screenshot", "100:OLD.PCX"}, "cannot write the screenshot " + d + "/OLD.PCX: the show reads it (OLD.PCX)"},
        {dir, {"--trace", "pics.pcx"}, "cannot write the trace " + d + "/pics.pcx: the show reads it (pics.pcx)"},
        // A DOS name in other letters is the same file where names ignore case.
        {dir, {"--trace", "grande.tab"}, "cannot write the trace " + d + "/grande.tab: the show reads it (GRANDE.TAB)"},
        // Two outputs to one file.
        {dir, {"--trace", "x.wav", "--record", "x.wav"}, "cannot write the recording " + d + "/x.wav: it is also the trace"},
        {dir, {"--trace", "s.png", "--screenshot", "100:s.png"},
         "cannot write the screenshot " + d + "/s.png: it is also the trace"},
        {dir, {"--screenshot", "100:s.png", "--screenshot", "200:here/../s.png"},
         "cannot write the screenshot " + d + "/s.png: it is also the screenshot at refresh 100"},
    };
    const std::string before = Fingerprint(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--key", "300:1"});
        const runner::Result r = RunProgram({c.cwd, Virtual(dir, options), {}});
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "telvo-invite: " + c.line + "\n");
        EXPECT_EQ(Fingerprint(dir), before);
        EXPECT_EQ(Entries(dir / "here"), std::set<std::string>{});
    }
    fs::remove_all(dir);
}

TEST(Outputs, OneNeverMadeIsNamedAndTheRunDoesNotEndAsUsual) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::function<void(const fs::path&)> spoil;
        int status;
        std::vector<std::string> lines;  // on standard error
        std::set<std::string> made;
    };
    const Case cases[] = {
        {"a screenshot due after the end",
         {"--length", "5", "--screenshot", "100:early.png", "--screenshot", "999999:late.png"}, nullptr, 74,
         {"cannot write the screenshot OUT/late.png: the show ended first, at refresh 350\n"}, {"early.png"}},
        {"a run that fails before its music",
         {"--record", "a.wav", "--screenshot", "100:s.png"},
         [](const fs::path& d) { fs::resize_file(d / "ARIAL.TAB", 900); }, 7,
         {"cannot write the screenshot OUT/s.png: the show ended before its first refresh\n",
          "cannot write the recording OUT/a.wav: the show ended before its music started\n"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = runner::MakeRunDir("unmade");
        fs::create_directory(dir / "out");
        if (c.spoil) c.spoil(dir);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--key", "3000:1"});
        const runner::Result r = RunProgram({dir / "out", Virtual(dir, options), {}});
        EXPECT_EQ(r.status, c.status) << r.err;
        for (std::string line : c.lines) {
            line.replace(line.find("OUT"), 3, (dir / "out").string());
            EXPECT_NE(r.err.find("telvo-invite: " + line), std::string::npos) << r.err;
        }
        EXPECT_EQ(Entries(dir / "out"), c.made);
        fs::remove_all(dir);
    }
}

// The song's length in positions, from the module's header.
int SongLength() {
    const std::string xm = runner::ReadFile(fs::path(TELVO_RUN_DIR) / "demo3.xm");
    return static_cast<uint8_t>(xm.at(64)) | static_cast<uint8_t>(xm.at(65)) << 8;
}

TEST(Length, APositionTheSongNeverReachesIsRefusedLeavingNothing) {
    const int length = SongLength();
    ASSERT_GT(length, 12);
    const fs::path dir = runner::MakeRunDir("pastend");
    fs::create_directory(dir / "out");
    for (int position : {length, 100, 255}) {
        SCOPED_TRACE(position);
        const runner::Result r = RunProgram(
            {dir / "out",
             Virtual(dir, {"--length", "pos:" + std::to_string(position), "--trace", "t.csv", "--record", "a.wav",
                           "--screenshot", "100:s.png", "--key", "3000:1"}),
             {}});
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(r.err, "telvo-invite: --length pos:" + std::to_string(position) + ": the song has " +
                             std::to_string(length) + " positions (0 to " + std::to_string(length - 1) + ")\n");
        EXPECT_EQ(Entries(dir / "out"), std::set<std::string>{});
    }
    // The last position is reached, and ends the run as usual.
    const runner::Result r = RunProgram(
        {dir / "out", Virtual(dir, {"--length", "pos:12", "--trace", "t.csv", "--key", "30000:1"}), {}});
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(runner::ReadTrace(dir / "out" / "t.csv").back().position, 12);
    fs::remove_all(dir);
}

TEST(NothingRuns, ACommandLineThatCannotBeUsedOrAMissingEncoder) {
    const fs::path dir = runner::MakeRunDir("unusable");
    fs::create_directory(dir / "bin");  // a PATH without ffmpeg
    const std::string d = dir.string();
    const std::string bin = (dir / "bin").string();
    struct Case {
        std::vector<std::string> options;
        std::function<void()> inChild;
        int status;
        std::string line;
    };
    const Case cases[] = {
        {{"--data", d + "/missing"}, nullptr, 64,
         "cannot use " + d + "/missing as the run directory: No such file or directory"},
        {{"--data", d + "/ARIAL.DAT"}, nullptr, 64, "cannot use " + d + "/ARIAL.DAT as the run directory: Not a directory"},
        {{"--record", "a.mp4"}, [bin] { setenv("PATH", bin.c_str(), 1); }, 69,
         "cannot record a.mp4: ffmpeg is not installed (apt-get install ffmpeg), or record the sound alone with "
         "a .wav name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const runner::Result r = RunProgram({dir, Virtual(dir, c.options), c.inChild});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "telvo-invite: " + c.line + "\n");
    }
    EXPECT_EQ(Entries(dir / "bin"), std::set<std::string>{});
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- signals

// A real-time run, started with `inChild`, that is sent `signals` one after
// the other once it has been running for a moment.
runner::Result Interrupt(const Launch& launch, std::vector<int> signals, int waitMs = 800) {
    const fs::path logs = fs::temp_directory_path() / ("telvo-signal-logs-" + std::to_string(getpid()));
    fs::create_directories(logs);
    const pid_t pid = Start(launch, logs / "out", logs / "err");
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    for (int sig : signals) {
        kill(pid, sig);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    runner::Result r;
    r.status = Wait(pid);
    r.out = runner::ReadFile(logs / "out");
    r.err = runner::ReadFile(logs / "err");
    fs::remove_all(logs);
    return r;
}

TEST(Signals, OnesIgnoredAtTheStartStayIgnored) {
    const fs::path dir = runner::MakeRunDir("nohup");
    for (int ignored : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(ignored));
        const runner::Result r = Interrupt(
            {dir, {"--headless", "--sound", "none", "--data", dir.string()}, [ignored] { signal(ignored, SIG_IGN); }},
            {ignored, SIGTERM});
        // The ignored one changed nothing; the next one ended the run.
        EXPECT_EQ(r.status, 128 + SIGTERM);
    }
    fs::remove_all(dir);
}

TEST(Signals, AnInterruptedRecordingIsKeptShorterAndASecondSignalDropsIt) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = runner::MakeRunDir("interrupt");
    fs::create_directory(dir / "out");
    const std::string video = (dir / "out" / "a.mp4").string();
    const std::vector<std::string> record = {"--headless", "--sound", "none", "--data", dir.string(),
                                             "--record", video};

    // One signal: the file is finished, shorter, and the run says so.
    runner::Result r = Interrupt({dir, record, {}}, {SIGINT}, 1500);
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_NE(r.err.find("interrupted; " + video + " holds the show up to then"), std::string::npos) << r.err;
    EXPECT_EQ(Entries(dir / "out"), std::set<std::string>{"a.mp4"});
    const std::string probe = "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
                              video + "' 2>&1";
    FILE* p = popen(probe.c_str(), "r");
    char line[64] = {0};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    EXPECT_GT(atoi(line), 0) << line;
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");

    // An encoder that takes nothing: the first signal's ending waits for
    // it, the second ends the run at once and keeps nothing.
    fs::create_directory(dir / "bin");
    std::ofstream(dir / "bin" / "ffmpeg") << "#!/bin/sh\nexec sleep 60\n";
    fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
    const std::string path = (dir / "bin").string() + ":" + getenv("PATH");
    r = Interrupt({dir, record, [path] { setenv("PATH", path.c_str(), 1); }}, {SIGINT, SIGTERM}, 1000);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_NE(r.err.find("stopped at once; the recording was not kept"), std::string::npos) << r.err;
    EXPECT_EQ(Entries(dir / "out"), std::set<std::string>{});
    fs::remove_all(dir);
}

TEST(Signals, AKilledRecordingLeavesNothing) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = runner::MakeRunDir("killed");
    fs::create_directory(dir / "out");
    const std::string video = (dir / "out" / "a.mp4").string();
    const runner::Result r = Interrupt({dir, Virtual(dir, {"--record", video}), {}}, {SIGKILL}, 1500);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    // ffmpeg sees its input end and finishes a file that has no name.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(Entries(dir / "out"), std::set<std::string>{});
    fs::remove_all(dir);
}

// Ctrl+Z in the sound dialog, under a shell's job control: the shell gets
// its terminal back as it was (keys a line at a time, echoed, the cursor
// shown), the program stops; sent on again, the dialog has its keys one at
// a time and draws itself anew, as it does when the terminal changes size.
// The "shell" here is a child of the test in a session of its own, the
// program in its own process group in the foreground, as a shell starts a
// job.
TEST(Signals, CtrlZInTheDialogHandsTheTerminalBackAndFgTakesItAgain) {
    const fs::path dir = runner::MakeRunDir("stop");
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    int events[2], orders[2];  // the shell's news ('S' stopped, 'E' ended), its orders
    ASSERT_EQ(pipe(events), 0);
    ASSERT_EQ(pipe(orders), 0);
    const pid_t shell = fork();
    if (shell == 0) {
        setsid();
        const int tty = open(terminal.c_str(), O_RDWR);  // now the controlling terminal
        signal(SIGTTOU, SIG_IGN);
        const pid_t program = fork();
        if (program == 0) {
            setpgid(0, 0);
            tcsetpgrp(tty, getpid());
            // As a shell starts a job, whatever the test was started with.
            for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH}) signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int fd = 0; fd <= 2; ++fd) dup2(tty, fd);
            if (chdir(dir.c_str()) != 0) _exit(98);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            execl(TELVO_PROGRAM, TELVO_PROGRAM, "--headless", static_cast<char*>(nullptr));
            _exit(99);
        }
        setpgid(program, program);
        tcsetpgrp(tty, program);
        for (int status; waitpid(program, &status, WUNTRACED) == program;) {
            if (!WIFSTOPPED(status)) break;
            // As a shell does: the terminal is its own until `fg`.
            tcsetpgrp(tty, getpid());
            char order;
            if (write(events[1], "S", 1) != 1 || read(orders[0], &order, 1) != 1) break;
            tcsetpgrp(tty, program);
            kill(-program, SIGCONT);
        }
        (void)!write(events[1], "E", 1);
        _exit(0);
    }
    close(events[1]);
    close(orders[0]);
    std::string screen;
    // Reads the terminal until `text` shows after `from`, for at most `seconds`.
    const auto showsUp = [&](const std::string& text, size_t from, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (screen.find(text, from) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            char buffer[4096];
            if (poll(&p, 1, 100) > 0) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0) break;
                screen.append(buffer, static_cast<size_t>(n));
            }
        }
        return screen.find(text, from) != std::string::npos;
    };
    const auto news = [&] {
        pollfd p{events[0], POLLIN, 0};
        char event = 0;
        if (poll(&p, 1, 10000) > 0 && read(events[0], &event, 1) != 1) event = 0;
        return event;
    };
    const auto keysOneAtATime = [&] {
        termios mode{};
        tcgetattr(master, &mode);
        return (mode.c_lflag & (ICANON | ECHO)) == 0;
    };
    const std::string help = "Enter confirm";
    ASSERT_TRUE(showsUp(help, 0, 30)) << screen;
    EXPECT_TRUE(keysOneAtATime());

    (void)!write(master, "\x1a", 1);  // Ctrl+Z
    ASSERT_EQ(news(), 'S') << "the program did not stop";
    const size_t stopped = screen.size();
    EXPECT_TRUE(showsUp("\x1b[0m\x1b[?25h", 0, 2)) << "colours and cursor not given back";
    EXPECT_FALSE(keysOneAtATime()) << "the shell got the dialog's terminal";

    (void)!write(orders[1], "c", 1);  // fg
    EXPECT_TRUE(showsUp(help, stopped, 5)) << "the dialog was not drawn again";
    EXPECT_TRUE(keysOneAtATime()) << "the dialog lost its keys";
    const size_t resized = screen.size();
    winsize size{30, 100, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    EXPECT_TRUE(showsUp(help, resized, 5)) << "the dialog was not drawn for the terminal's new size";

    (void)!write(master, "\x03", 1);  // Ctrl+C ends it as always
    const char end = news();
    EXPECT_EQ(end, 'E');
    EXPECT_FALSE(keysOneAtATime());
    // A program that did not end goes with its shell: the terminal hangs up.
    if (end != 'E') kill(shell, SIGKILL);
    int status = 0;
    waitpid(shell, &status, 0);
    close(master);
    close(events[0]);
    close(orders[1]);
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- the display

bool HaveXvfb() { return system("command -v Xvfb >/dev/null 2>&1") == 0; }

// A display number nobody serves here.
std::string UnservedDisplay() {
    for (int n = 97;; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return ":" + std::to_string(n);
}

// Whether `file` is a whole WAV file: its header's sizes are the file's.
// Its length in seconds, or -1.
double WavSeconds(const fs::path& file) {
    const std::string bytes = runner::ReadFile(file);
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return -1;
    auto u32 = [&bytes](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    if (u32(4) != bytes.size() - 8 || bytes.compare(36, 4, "data") != 0 || u32(40) != bytes.size() - 44) return -1;
    const uint32_t bytesPerSecond = u32(28);
    return bytesPerSecond == 0 ? -1 : double(u32(40)) / bytesPerSecond;
}

// Without --headless a window is asked for: where none can be shown, the run
// says why and what to do in one line and ends with 69 before anything runs,
// never as a show nobody sees. A stand-in driver asked for by name is taken.
TEST(Display, AWindowThatCannotBeShownEndsTheRunWithOneLine) {
    const fs::path dir = runner::MakeRunDir("nodisplay");
    // Where a Wayland display would be: with none set at all, the Wayland
    // library says so on standard error before the program can.
    fs::create_directory(dir / "xdg");
    fs::permissions(dir / "xdg", fs::perms::owner_all);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> environment;  // "" unsets
        std::vector<std::string> options;
        int status;
        std::string why;  // in the line; "" for a run that goes on
    };
    const std::string unserved = UnservedDisplay();
    const Case cases[] = {
        {"DISPLAY with no server", {{"DISPLAY", unserved}}, {}, kNoDisplay, "DISPLAY=" + unserved + " does not answer"},
        {"no display set", {{"DISPLAY", ""}}, {}, kNoDisplay, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"a driver that does not exist", {{"SDL_VIDEODRIVER", "nosuch"}}, {}, kNoDisplay, "nosuch not available"},
        {"the stand-in driver asked for", {{"DISPLAY", unserved}, {"SDL_VIDEODRIVER", "offscreen"}}, {}, 255, ""},
        {"no window asked for", {{"DISPLAY", unserved}}, {"--headless"}, 255, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--virtual-clock", "--sound", "none", "--data", dir.string(),
                                         "--trace", (dir / "t.csv").string(), "--key", "300:1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto environment = c.environment;
        environment.push_back({"WAYLAND_DISPLAY", ""});
        environment.push_back({"XDG_RUNTIME_DIR", (dir / "xdg").string()});
        const runner::Result r = RunProgram({dir, args, [environment] {
                                                 for (const auto& [name, value] : environment)
                                                     value.empty() ? unsetenv(name.c_str())
                                                                   : setenv(name.c_str(), value.c_str(), 1);
                                             }});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.why.empty()) {
            EXPECT_EQ(r.err, "");
            EXPECT_GT(runner::ReadTrace(dir / "t.csv").size(), 290u) << "the show ran";
        } else {
            EXPECT_EQ(r.err, "telvo-invite: no display to show the invitation on (" + c.why +
                                 "); start it on one, or record it instead: --headless --record FILE.mp4\n");
            EXPECT_EQ(r.out, "") << "nothing ran";
            EXPECT_EQ(runner::ReadTrace(dir / "t.csv").size(), 0u) << "nothing ran";
        }
        fs::remove(dir / "t.csv");
    }
    fs::remove_all(dir);
}

// The display lost while the show runs (its X server ends) ends the run as a
// closed terminal does: the recording finished shorter and said so, status
// 128 + SIGHUP. Also during a held Backspace freeze, whose handler holds the
// interrupts the way out takes, and which no key will ever end now; and a
// signal during a freeze ends the run all the same.
TEST(Display, LosingItEndsTheRunAsAClosedTerminalDoes) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        int signal;  // sent to the program; 0: the X server ends instead
        int status;
        bool displayLost;
    };
    const Case cases[] = {
        {"the server ends during the show", {}, 0, kDisplayLost, true},
        {"the server ends during a freeze", {"--key", "100:14"}, 0, kDisplayLost, true},
        {"a signal during a freeze", {"--key", "100:14"}, SIGTERM, 128 + SIGTERM, false},
    };
    const fs::path dir = runner::MakeRunDir("display-lost");
    const std::string wav = (dir / "a.wav").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const runner::XServer server = runner::StartXServer();
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        std::vector<std::string> args = {"--sound", "none", "--data", dir.string(), "--record", wav};
        args.insert(args.end(), c.keys.begin(), c.keys.end());
        const std::string display = server.display;
        const fs::path logs = dir / "logs";
        fs::create_directories(logs);
        const pid_t pid = Start({dir, args, [display] { setenv("DISPLAY", display.c_str(), 1); }},
                                logs / "out", logs / "err");
        // Loaded and well into the show (and the freeze) on a busy machine.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        kill(c.signal ? pid : server.pid, c.signal ? c.signal : SIGTERM);
        const int status = runner::WaitForEnd(pid, 60);
        if (c.signal) kill(server.pid, SIGTERM);
        waitpid(server.pid, nullptr, 0);
        const std::string err = runner::ReadFile(logs / "err");
        EXPECT_EQ(status, c.status) << err;
        if (c.displayLost) {
            EXPECT_NE(err.find("telvo-invite: the display " + display +
                               " went away; the show ends as with a closed terminal\n"),
                      std::string::npos)
                << err;
        }
        EXPECT_NE(err.find("telvo-invite: interrupted; " + wav + " holds the show up to then"), std::string::npos)
            << err;
        const double seconds = WavSeconds(wav);
        EXPECT_GT(seconds, 0) << "no whole WAV file";
        EXPECT_LT(seconds, 7);
        fs::remove(wav);
        fs::remove_all(logs);
    }
    fs::remove_all(dir);
}

// Another X client destroys the show's window (as a "kill this window" tool
// does): the requests on it fail from then on, which Xlib's default handler
// answered with exit(1), dropping the recording. The show ends as when the
// window is closed instead: status 255, the recording whole, one line.
TEST(Display, AWindowDestroyedByAnotherProgramEndsTheShowAsClosingItDoes) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    if (system("command -v xwininfo >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xwininfo or python3 is not installed";
    const fs::path dir = runner::MakeRunDir("window-destroyed");
    const fs::path wav = dir / "a.wav";
    const fs::path logs = dir / "logs";
    fs::create_directories(logs);
    const runner::XServer server = runner::StartXServer();
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    const std::string display = server.display;
    const pid_t pid = Start({dir, {"--sound", "none", "--data", dir.string(), "--record", wav.string()},
                             [display] { setenv("DISPLAY", display.c_str(), 1); }},
                            logs / "out", logs / "err");
    // Loaded and well into the show on a busy machine.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const std::string info = runner::Capture("xwininfo -display " + display + " -name telvo-invite 2>&1");
    const size_t at = info.find("Window id: ");
    EXPECT_NE(at, std::string::npos) << info;
    const std::string window = at == std::string::npos ? "0" : info.substr(at + 11, info.find(' ', at + 11) - at - 11);
    const std::string destroy =
        "python3 -c 'import ctypes, sys\n"
        "x = ctypes.cdll.LoadLibrary(\"libX11.so.6\")\n"
        "x.XOpenDisplay.restype = ctypes.c_void_p\n"
        "x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]\n"
        "x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]\n"
        "d = x.XOpenDisplay(sys.argv[1].encode())\n"
        "x.XDestroyWindow(d, int(sys.argv[2], 16))\n"
        "x.XSync(d, 0)' " +
        display + " " + window;
    EXPECT_EQ(system(destroy.c_str()), 0) << destroy;
    const int status = runner::WaitForEnd(pid, 60);
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    const std::string err = runner::ReadFile(logs / "err");
    EXPECT_EQ(status, 255) << err;
    EXPECT_NE(err.find("telvo-invite: the window went away (X error "), std::string::npos) << err;
    EXPECT_NE(err.find("); the show ends as when it is closed\n"), std::string::npos) << err;
    const double seconds = WavSeconds(wav);
    EXPECT_GT(seconds, 1) << "no whole WAV file";
    EXPECT_LT(seconds, 15);
    fs::remove_all(dir);
}

}  // namespace

// ---------------------------------------------------------------- recording

namespace {

std::string Probe(const std::string& file) {
    const std::string command = "ffprobe -v error -show_entries stream=codec_name,width,height,r_frame_rate,"
                                "pix_fmt,sample_rate,sample_aspect_ratio -of default=noprint_wrappers=1 'file:" +
                                file + "' 2>&1";
    return runner::Capture(command);
}

TEST(Recording, EachFormHasItsSizeCodecAndRateAndTheLengthEndsTheRun) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* file;
        std::vector<std::string> options;
        std::vector<std::string> expected;  // lines of ffprobe's answer
    };
    const Case cases[] = {
        {"standard.mp4", {},
         {"codec_name=h264", "width=640", "height=480", "pix_fmt=yuv420p", "r_frame_rate=1193180/17093",
          "codec_name=aac", "sample_rate=44100"}},
        {"compact.mp4", {"--compact"}, {"codec_name=h264", "width=640", "height=480", "pix_fmt=yuv420p"}},
        {"big.mov", {"--scale", "3", "--fps60"}, {"width=960", "height=720", "r_frame_rate=60/1"}},
        {"archive.mkv", {"--lossless"},
         {"codec_name=h264", "width=320", "height=200", "sample_aspect_ratio=5:6", "pix_fmt=gbrp",
          "codec_name=flac"}},
    };
    const fs::path dir = runner::MakeRunDir("forms");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> options = {"--record", c.file, "--length", "1"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const runner::Result r = RunProgram({dir, Virtual(dir, options), {}});
        // The length's end is the show's ordinary end.
        EXPECT_EQ(r.status, 255) << r.err;
        const std::string probe = Probe((dir / c.file).string());
        for (const std::string& line : c.expected)
            EXPECT_NE(probe.find(line + "\n"), std::string::npos) << line << " in\n" << probe;
    }
    fs::remove_all(dir);
}

}  // namespace
