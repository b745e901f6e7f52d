// Standard output and standard error, the text modes and the system's own
// keyboard input.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/internal.h"
#include "platform/screen.h"

namespace platform {

namespace {
std::mutex g_consoleMutex;
bool g_topRowColoured = false;  // the banner row is being written

void WriteTo(FILE* stream, const char* text, size_t length) {
    std::string utf8 = Cp437String(text, length);
    if (stream == stdout && g_topRowColoured) {
        // The PC kept the attribute in the cells; a terminal keeps it in the
        // pen, so the pen goes back to normal at the end of the row.
        size_t end = utf8.find('\n');
        if (end != std::string::npos) {
            utf8.insert(end, "\x1b[0m");
            g_topRowColoured = false;
        }
    }
    fwrite(utf8.data(), 1, utf8.size(), stream);
}
}  // namespace

void ConsoleWrite(const char* cp437, size_t length) {
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    WriteTo(stdout, cp437, length);
}

void ConsoleVPrintf(const char* format, va_list args) {
    char buffer[1024];
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return;
    ConsoleWrite(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

void ConsolePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(format, args);
    va_end(args);
}

void ErrorPrintf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    fflush(stdout);
    WriteTo(stderr, buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
    fflush(stderr);
}

bool ConsoleIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void SetTextMode80x28() {
    SetGraphicsMode(false);
    if (!ConsoleIsTerminal()) return;
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    fputs("\x1b[0m\x1b[2J\x1b[H", stdout);
    fflush(stdout);
}

void SetTextMode3() { SetGraphicsMode(false); }

void ColourTopRow(uint8_t attribute) {
    if (!ConsoleIsTerminal()) return;
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // CGA order to ANSI order
    int fg = kAnsi[attribute & 7] + ((attribute & 8) ? 90 : 30);
    int bg = kAnsi[(attribute >> 4) & 7] + 40;
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    // Home, the colours, the whole row painted, back to its start.
    fprintf(stdout, "\x1b[H\x1b[%d;%dm\x1b[2K", fg, bg);
    g_topRowColoured = true;
}

bool TerminalIsInteractive() {
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 && !Clock::virtualMode;
}

void WaitKey() {
    fflush(stdout);
    if (Clock::virtualMode) return;
    bool terminal = isatty(STDIN_FILENO) == 1;
    // Keys reach the window only while it is shown (mode 13h).
    bool window = !GetOptions().headless && GraphicsModeOn();
    if (!terminal && !window) return;
    termios saved{};
    if (terminal) {
        tcgetattr(STDIN_FILENO, &saved);
        termios raw = saved;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    for (;;) {
        uint8_t byte;
        if (window && detail::PopSystemKey(byte, terminal ? 20 : 1000) && byte < 0x80) break;
        if (terminal) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (poll(&p, 1, window ? 0 : 1000) > 0) {
                char c;
                if (read(STDIN_FILENO, &c, 1) <= 0) break;  // end of input: nobody to wait for
                break;
            }
        }
    }
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace platform
