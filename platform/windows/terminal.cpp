// The console: raw keys for the text dialogs, written straight out.
//
// Standard input and output are the console only when the console says so
// (GetConsoleMode): the C runtime's isatty() also says yes for the NUL
// device. As on a POSIX terminal, TerminalRestore() uses only the saved mode
// and WriteFile, so it works from any thread while a dialog still waits.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

namespace {
DWORD g_saved = 0;
std::atomic<bool> g_raw{false};
bool g_fullScreen = false;

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

void WriteAll(DWORD which, const char* bytes, size_t length) {
    const HANDLE handle = GetStdHandle(which);
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(length), &written, nullptr) || written == 0) return;
        bytes += written;
        length -= written;
    }
}

// The first waiting input event is a key that gives a character: key
// releases, modifier keys alone, mouse, focus and size events are read and
// dropped here, so that a read that follows never waits.
bool CharacterFirst(HANDLE input) {
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!PeekConsoleInputW(input, &record, 1, &count) || count == 0) return false;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            record.Event.KeyEvent.uChar.UnicodeChar != 0)
            return true;
        ReadConsoleInputW(input, &record, 1, &count);
    }
}
}  // namespace

namespace os {
bool StandardInputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }
bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }
void ErrorWriteAtOnce(const char* text) { WriteAll(STD_ERROR_HANDLE, text, strlen(text)); }
}  // namespace os

bool TerminalRaw(bool fullScreen) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(input, &g_saved)) return false;
    // Keys one at a time, without echo; Ctrl+C still ends the run. The
    // cursor keys arrive as the same escape sequences a POSIX terminal
    // sends, where the console can (Windows 10 and later).
    const DWORD raw = (g_saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                      ENABLE_PROCESSED_INPUT;
    if (!SetConsoleMode(input, raw | ENABLE_VIRTUAL_TERMINAL_INPUT)) SetConsoleMode(input, raw);
    g_fullScreen = fullScreen;
    g_raw.store(true);
    return true;
}

void TerminalRestore() {
    if (!g_raw.exchange(false)) return;
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_saved);
    // Plain colours, the cursor back, a cleared screen.
    if (g_fullScreen) TerminalWrite("\x1b[0m\x1b[?25h\x1b[2J\x1b[H");
}

void TerminalWrite(const std::string& text) { WriteAll(STD_OUTPUT_HANDLE, text.data(), text.size()); }

bool TerminalByteWaiting(int milliseconds) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode))  // a file or a pipe: a read does not wait long
        return WaitForSingleObject(input, milliseconds < 0 ? INFINITE : DWORD(milliseconds)) == WAIT_OBJECT_0;
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        if (CharacterFirst(input)) return true;
        DWORD wait = INFINITE;
        if (milliseconds >= 0) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return false;
            wait = static_cast<DWORD>(deadline - now);
        }
        if (WaitForSingleObject(input, wait) != WAIT_OBJECT_0 && milliseconds >= 0 &&
            GetTickCount64() >= deadline)
            return false;
    }
}

// A console neither stops its program nor loses what was drawn.
bool TerminalAwaitByte() { return true; }

bool TerminalReadByte(uint8_t& byte) {
    DWORD read = 0;
    return ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr) && read == 1;
}

void TerminalSize(int& rows, int& columns) {
    rows = 25;
    columns = 80;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return;
    const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (height > 0 && width > 0) {
        rows = height;
        columns = width;
    }
}

}  // namespace platform
