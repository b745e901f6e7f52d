// Closing the window, or the system asking the program to end, ends the show
// with the status Esc gives, from every phase: the whole program runs in a
// child with a real window on an X server of the test's own (Xvfb), and the
// close comes through SDL's event queue while the program is held still in
// the phase under test.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "studio/studio.h"
#include "studio/trace.h"
#include "program_runner.h"
#include "show/show.h"

namespace {

using Clock = std::chrono::steady_clock;

// An X server for the test's windows, unless there is a display already.
class XServer : public testing::Environment {
  public:
    void SetUp() override {
        const char* display = getenv("DISPLAY");
        if (display && *display) return;
        server_ = runner::StartXServer();
        ASSERT_FALSE(server_.display.empty()) << "Xvfb did not start (is the xvfb package installed?)";
        setenv("DISPLAY", server_.display.c_str(), 1);
    }
    void TearDown() override {
        if (server_.pid <= 0) return;
        kill(server_.pid, SIGTERM);
        waitpid(server_.pid, nullptr, 0);
    }

  private:
    runner::XServer server_;
};

const testing::Environment* const g_xserver = testing::AddGlobalTestEnvironment(new XServer);

enum class Ending { CloseWindow, SystemQuit };

struct CloseCase {
    const char* name;
    bool virtualClock;
    std::vector<std::string> keys;  // --key arguments
    int64_t refresh;                // the close comes at this refresh or just after
    Ending ending;
    bool inBrowser;  // the image browser's window is on the monitor then
};

// The graphics window, found by its title.
Uint32 GraphicsWindowId() {
    for (Uint32 id = 1; id < 32; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id))
            if (strcmp(SDL_GetWindowTitle(window), "telvo-invite") == 0) return id;
    return 0;
}

bool BrowserShown() {
    // The top left corner of the browser's frame, column 60 of row 0.
    uint8_t corner = std::atomic_ref<uint8_t>(platform::MonitorCells()[60 * 2]).load(std::memory_order_relaxed);
    return corner == 0xD5;
}

// In the child: waits for the refresh, holds the program still (the interrupt
// flag stops its clock, its timer and its next call into the platform), closes
// and gives the window a moment to take the event before letting go.
void CloseAt(const CloseCase& c) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (platform::RefreshCount() < c.refresh) continue;
        platform::InterruptsOff still;
        if (c.inBrowser && !BrowserShown()) {
            fprintf(stderr, "not in the browser at refresh %lld\n", static_cast<long long>(platform::RefreshCount()));
            _exit(98);
        }
        SDL_Event event{};
        if (c.ending == Ending::SystemQuit) {
            event.type = SDL_QUIT;
        } else {
            event.type = SDL_WINDOWEVENT;
            event.window.event = SDL_WINDOWEVENT_CLOSE;
            event.window.windowID = GraphicsWindowId();
        }
        SDL_PushEvent(&event);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return;
    }
}

class WindowClose : public testing::TestWithParam<CloseCase> {};

TEST_P(WindowClose, EndsTheShowWithTheStatusOfEsc) {
    const CloseCase& c = GetParam();
    auto dir = runner::MakeRunDir("close");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        std::vector<std::string> args = {"telvo-invite", "--sound", "none", "--data", dir.string()};
        if (c.virtualClock) args.push_back("--virtual-clock");
        for (const std::string& key : c.keys) args.insert(args.end(), {"--key", key});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::thread(CloseAt, c).detach();
        studio::Main(static_cast<int>(args.size()), argv.data(), ShowMain);
        _exit(97);
    }
    // A close that is lost leaves the show running for ever.
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the show went on after the close";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    std::filesystem::remove_all(dir);
}

// A song position lasts 268 refreshes; position 1 begins at refresh 269,
// position 11 at 2949 and 12 at 3217. Real runs start the music after the
// data has loaded, a few refreshes later.
INSTANTIATE_TEST_SUITE_P(
    Phases, WindowClose,
    testing::Values(CloseCase{"RealTimeTheWaitAtPosition0", false, {}, 120, Ending::CloseWindow, false},
                    CloseCase{"RealTimeTheTitle", false, {}, 420, Ending::CloseWindow, false},
                    CloseCase{"RealTimeTheTitleAskedBySystem", false, {}, 420, Ending::SystemQuit, false},
                    CloseCase{"TheWaitAtPosition0", true, {}, 120, Ending::CloseWindow, false},
                    CloseCase{"TheLogoAndStrobe", true, {}, 3100, Ending::CloseWindow, false},
                    CloseCase{"ThePages", true, {}, 3400, Ending::CloseWindow, false},
                    CloseCase{"ThePagesAskedBySystem", true, {}, 3400, Ending::SystemQuit, false},
                    // L held: the browser stays open until Enter or Esc.
                    CloseCase{"TheImageBrowser", true, {"3300:38"}, 3400, Ending::CloseWindow, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
