// Standard output and standard error, the text modes and the system's own
// keyboard input.
#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/key_line.h"
#include "platform/os.h"
#include "platform/video_memory.h"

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

bool ConsoleIsTerminal() { return os::StandardOutputIsTerminal(); }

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
    return os::StandardInputIsTerminal() && os::StandardOutputIsTerminal() && !Clock::virtualMode;
}

void WaitKey() {
    fflush(stdout);
    if (Clock::virtualMode) return;
    bool terminal = os::StandardInputIsTerminal();
    // Keys reach the window only while it is shown (mode 13h).
    bool window = !GetSettings().headless && GraphicsModeOn();
    if (!terminal && !window) return;
    if (terminal) TerminalRaw(false);
    for (;;) {
        uint8_t byte;
        if (window && PopSystemKey(byte, terminal ? 20 : 1000) && byte < 0x80) break;
        // A key, or the end of input: nobody to wait for.
        if (terminal && TerminalByteWaiting(window ? 0 : 1000)) {
            TerminalReadByte(byte);
            break;
        }
    }
    if (terminal) TerminalRestore();
}

}  // namespace platform
