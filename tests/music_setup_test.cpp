// The sound set-up dialog in a pseudo-terminal: keys typed into it, the
// choices it returns, the screen it draws and the terminal it leaves.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "music/player.h"
#include "music/setup_dialog.h"
#include "platform/platform.h"
#include "studio/studio.h"
#include "studio/trace.h"

namespace {

// As the player builds them: "No Sound" ends the dialog.
std::vector<SetupList> Lists() {
    std::vector<SetupList> lists(3);
    lists[0].title = "Sound device";
    lists[0].items = {"Speakers", "Headphones", "No Sound"};
    lists[0].finalItem = 2;
    lists[1].title = "Mixing rate";
    lists[1].items = {"22050 Hz", "44100 Hz", "48000 Hz"};
    lists[1].selected = 1;
    lists[2].title = "Output mode";
    lists[2].items = {"16-bit stereo", "8-bit mono"};
    return lists;
}

// What the dialog gave back, as the child reports it.
struct Outcome {
    bool confirmed = false;
    std::vector<int> selected;
    bool terminalRestored = false;
    std::string screen;  // everything written to the terminal
    bool exited = false;
};

constexpr const char* kEscape = "\x1b";  // typed alone, then a pause
constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kUpApplicationMode = "\x1bOA";
constexpr const char* kEnter = "\r";

// Reads what the child draws for `milliseconds`.
void Drain(int master, std::string& screen, int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        end - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) return;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return;
        screen.append(buffer, static_cast<size_t>(n));
    }
}

// The dialog as the tests run it, in the child: its report is "1" or "0"
// (confirmed) and the selected entries.
std::string DialogReport(bool restoreAfter) {
    std::vector<SetupList> lists = Lists();
    if (restoreAfter) {
        std::thread([&] { RunSetupDialog("Sound System configuration", lists); }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        platform::TerminalRestore();
        return "x";
    }
    bool confirmed = RunSetupDialog("Sound System configuration", lists);
    std::string report = confirmed ? "1" : "0";
    for (const auto& list : lists) report += " " + std::to_string(list.selected);
    return report;
}

// Runs `body` in a child on a pseudo-terminal and types `keys`, one after
// the other. With `restoreAfter`, the dialog is left waiting and the
// terminal is put back from another thread, as Exit() does when the
// process is killed.
Outcome RunInTerminal(const std::function<std::string()>& body, const std::vector<std::string>& keys,
                      bool restoreAfter = false) {
    int results[2];
    EXPECT_EQ(pipe(results), 0);
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        close(results[0]);
        termios before{};
        tcgetattr(STDIN_FILENO, &before);
        std::string report = body();
        termios after{};
        tcgetattr(STDIN_FILENO, &after);
        bool restored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag;
        report += restored ? " restored" : " raw";
        (void)!write(results[1], report.data(), report.size());
        _exit(0);
    }
    close(results[1]);
    Outcome outcome;
    if (child < 0) return outcome;
    Drain(master, outcome.screen, 200);
    for (const std::string& key : keys) {
        (void)!write(master, key.data(), key.size());
        // A lone Esc is told from a key's escape sequence by the pause after it.
        Drain(master, outcome.screen, key == kEscape ? 150 : 30);
    }
    Drain(master, outcome.screen, restoreAfter ? 400 : 100);
    int status = 0;
    for (int i = 0; i < 300 && !outcome.exited; ++i) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) outcome.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done == child || (done < 0 && errno != EINTR)) break;
        // Once the child has closed the terminal, reading ends at once.
        Drain(master, outcome.screen, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!outcome.exited) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(master);

    char buffer[256] = {};
    ssize_t n = read(results[0], buffer, sizeof buffer - 1);
    close(results[0]);
    std::string report(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    outcome.terminalRestored = report.find("restored") != std::string::npos;
    outcome.confirmed = !report.empty() && report[0] == '1';
    size_t at = 1;
    while (at < report.size() && report[at] == ' ' && std::isdigit(static_cast<unsigned char>(report[at + 1]))) {
        size_t end = report.find(' ', at + 1);
        outcome.selected.push_back(std::stoi(report.substr(at + 1, end - at - 1)));
        at = end;
    }
    return outcome;
}

Outcome RunDialog(const std::vector<std::string>& keys, bool restoreAfter = false) {
    return RunInTerminal([restoreAfter] { return DialogReport(restoreAfter); }, keys, restoreAfter);
}

struct DialogCase {
    const char* name;
    std::vector<std::string> keys;
    bool confirmed;
    std::vector<int> selected;
};

class MusicSetupDialog : public testing::TestWithParam<DialogCase> {};

TEST_P(MusicSetupDialog, ReturnsTheChoices) {
    const DialogCase& c = GetParam();
    Outcome outcome = RunDialog(c.keys);
    ASSERT_TRUE(outcome.exited) << "the dialog did not return";
    EXPECT_EQ(outcome.confirmed, c.confirmed);
    EXPECT_EQ(outcome.selected, c.selected);
    EXPECT_TRUE(outcome.terminalRestored);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MusicSetupDialog,
    testing::Values(
        DialogCase{"EnterTakesThePreselection", {kEnter, kEnter, kEnter}, true, {0, 1, 0}},
        DialogCase{"ArrowsMove", {kDown, kEnter, kDown, kEnter, kDown, kEnter}, true, {1, 2, 1}},
        DialogCase{"UpFromTheTopWrapsToTheBottom", {kEnter, kUp, kUp, kEnter, kUp, kEnter}, true, {0, 2, 1}},
        DialogCase{"ApplicationModeArrows", {kEnter, kUpApplicationMode, kEnter, kEnter}, true, {0, 0, 0}},
        // No sound needs no rate and no mode: the dialog ends there,
        // confirmed, the later lists as detected.
        DialogCase{"NoSoundEndsTheDialog", {kUp, kEnter}, true, {2, 1, 0}},
        DialogCase{"OtherKeysAreIgnored", {"x", " ", kDown, "q", kEnter, kEnter, kEnter}, true, {1, 1, 0}},
        // Esc cancels: the list it was pressed in, and those after it, keep
        // their preselection; the lists confirmed before keep the choice.
        DialogCase{"EscInTheFirstList", {kDown, kEscape}, false, {0, 1, 0}},
        DialogCase{"EscInTheSecondList", {kDown, kEnter, kUp, kEscape}, false, {1, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MusicSetupDialogScreen, ShowsTheTitleTheListsAndEndsCleared) {
    Outcome outcome = RunDialog({kDown, kEnter, kEnter, kEnter});
    ASSERT_TRUE(outcome.exited);
    const std::string& screen = outcome.screen;
    EXPECT_NE(screen.find("Sound System configuration"), std::string::npos);
    for (const auto& list : Lists()) {
        EXPECT_NE(screen.find(list.title), std::string::npos) << list.title;
        for (const auto& item : list.items) EXPECT_NE(screen.find(item), std::string::npos) << item;
    }
    // The choice made shows while the next list is asked.
    EXPECT_NE(screen.find("Sound device: Headphones"), std::string::npos);
    // Esc says what it does: the program goes on, with what was detected.
    EXPECT_NE(screen.find("Esc use the detected settings"), std::string::npos);
    EXPECT_NE(screen.find("Esc keep the rest as detected"), std::string::npos);
    // Last of all: plain colours, the cursor back, a cleared screen.
    const std::string cleared = "\x1b[0m\x1b[?25h\x1b[2J\x1b[H";
    ASSERT_GE(screen.size(), cleared.size());
    EXPECT_EQ(screen.substr(screen.size() - cleared.size()), cleared);
}

TEST(MusicSetupDialogScreen, TerminalRestoreWhileWaitingPutsTheTerminalBack) {
    Outcome outcome = RunDialog({}, true);
    ASSERT_TRUE(outcome.exited);
    EXPECT_TRUE(outcome.terminalRestored);
    const std::string cleared = "\x1b[0m\x1b[?25h\x1b[2J\x1b[H";
    EXPECT_NE(outcome.screen.find(cleared), std::string::npos);
}

// The player's own dialog with no sound device to offer: one line says why,
// "No Sound" is the only entry, and taking it asks nothing more.
TEST(MusicSetupDialogScreen, WithoutADeviceSaysWhyAndOffersOnlyNoSound) {
    Outcome outcome = RunInTerminal(
        [] {
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
            studio::Options options;
            options.headless = true;
            studio::Init(options);
            PlayerStartup();
            return std::to_string(PlayerConfigure());
        },
        {kEnter});
    ASSERT_TRUE(outcome.exited) << "the dialog did not end after No Sound:\n" << outcome.screen;
    EXPECT_TRUE(outcome.confirmed);
    EXPECT_NE(outcome.screen.find("No sound device found: the sound system did not start"), std::string::npos)
        << outcome.screen;
    EXPECT_NE(outcome.screen.find("No Sound"), std::string::npos);
    EXPECT_EQ(outcome.screen.find("Mixing rate"), std::string::npos);
    EXPECT_EQ(outcome.screen.find("Output mode"), std::string::npos);
}

}  // namespace
