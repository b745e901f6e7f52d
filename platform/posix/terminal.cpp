// The terminal: raw keys for the text dialogs, written straight out.
//
// The terminal must come back whatever happens: Exit() (also on a signal,
// taken by the signal thread) calls TerminalRestore(), which uses only the
// saved settings and write(), so it works from any thread while a dialog is
// still waiting for a key.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

namespace {
termios g_saved{};
termios g_rawMode{};
std::atomic<bool> g_raw{false};
bool g_fullScreen = false;
// What a full-screen dialog leaves: plain colours, the cursor back, a
// cleared screen.
constexpr char kScreenGivenBack[] = "\x1b[0m\x1b[?25h\x1b[2J\x1b[H";
// A byte down this pipe wakes a dialog waiting for a key, to draw itself
// again: the signal thread writes it.
int g_redraw[2] = {-1, -1};
}  // namespace

namespace os {
bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }
void ErrorWriteAtOnce(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
    (void)ignored;
}

void TerminalHandBack() {
    if (!g_raw.load()) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    if (g_fullScreen) TerminalWrite(kScreenGivenBack);
}

void TerminalTakeAgain() {
    if (!g_raw.load()) return;
    // The shell may have set its own modes meanwhile.
    tcsetattr(STDIN_FILENO, TCSANOW, &g_rawMode);
    // The dialog ended meanwhile (and put the terminal back): it stays back.
    if (!g_raw.load()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        return;
    }
    if (!g_fullScreen) return;
    TerminalWrite("\x1b[?25l");
    const char byte = 1;
    ssize_t ignored = write(g_redraw[1], &byte, 1);  // full: a redraw is asked already
    (void)ignored;
}
}  // namespace os

bool TerminalRaw(bool fullScreen) {
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return false;
    termios raw = g_saved;
    // Keys one at a time, without echo; Ctrl+C still signals.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    if (fullScreen) raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (g_redraw[0] < 0 && pipe2(g_redraw, O_CLOEXEC | O_NONBLOCK) != 0) g_redraw[0] = g_redraw[1] = -1;
    g_rawMode = raw;
    g_fullScreen = fullScreen;
    g_raw.store(true);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    return true;
}

void TerminalRestore() {
    if (!g_raw.exchange(false)) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    if (g_fullScreen) TerminalWrite(kScreenGivenBack);
}

void TerminalWrite(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

bool TerminalByteWaiting(int milliseconds) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, milliseconds) > 0;
}

bool TerminalReadByte(uint8_t& byte) { return read(STDIN_FILENO, &byte, 1) == 1; }

bool TerminalAwaitByte() {
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {g_redraw[0], POLLIN, 0}};
    while (poll(p, 2, -1) < 0 && errno == EINTR) {
    }
    if (!(p[1].revents & POLLIN)) return true;
    char bytes[16];
    while (read(g_redraw[0], bytes, sizeof bytes) > 0) {
    }
    return false;
}

void TerminalSize(int& rows, int& columns) {
    winsize size{};
    rows = 25;
    columns = 80;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
}

}  // namespace platform
