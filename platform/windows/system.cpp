// The process on Windows: the console readied at the start and given back
// at the end, and the console's events that end a run.
//
// Windows has no signals. A console program hears Ctrl+C, Ctrl+Break and the
// closing of its console window through a handler that the system calls on
// a thread of its own, a new one for each event; they stand for SIGINT,
// SIGINT and SIGHUP, with their statuses (128 + the signal's number), as
// the end of a session stands for SIGTERM.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/hooks.h"
#include "platform/os.h"
#include "platform/run.h"

namespace platform::os {

namespace {

constexpr int kSigHup = 1;
constexpr int kSigInt = 2;
constexpr int kSigTerm = 15;
// The timer thread waits for each refresh (14.3 ms) and each music tick;
// the system's default tick of 15.6 ms would make those waits far too long.
constexpr UINT kTimerMilliseconds = 1;

std::atomic<bool> g_started{false};
// The console's settings as they were, to be given back: the console is
// shared with the command prompt the program was started from.
UINT g_savedCodePage = 0;
struct SavedMode {
    HANDLE handle = nullptr;
    DWORD mode = 0;
};
SavedMode g_savedOutput;
SavedMode g_savedError;

// Colours and cursor moves are written as the ANSI sequences a POSIX
// terminal takes; the console understands them once asked to.
void AcceptSequences(DWORD which, SavedMode& saved) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode)) return;
    saved = {handle, mode};
    SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::atomic<bool> g_heard{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    int signal = 0;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            signal = kSigInt;
            break;
        case CTRL_CLOSE_EVENT:
            signal = kSigHup;
            break;
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            signal = kSigTerm;
            break;
        default:
            return FALSE;
    }
    // A second event, or one while the run is already on its way out (a
    // recording being finished): the person wants out now.
    if (g_heard.exchange(true) || ExitStarted()) AbandonRun(128 + signal);
    std::thread([signal] { Exit(128 + signal); }).detach();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // For the others the system ends the process as soon as this returns
    // (or a few seconds after the window closed): it must not return before
    // Exit() has finished the outputs and ended the process itself.
    for (;;) Sleep(INFINITE);
}

}  // namespace

void SystemStart() {
    if (g_started.exchange(true)) return;
    // The C runtime's text mode would write "\r\n" for every "\n": the
    // standard streams carry the same bytes as on any other system.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The program writes UTF-8 (code page 437's characters translated).
    g_savedCodePage = GetConsoleOutputCP();
    if (g_savedCodePage != 0) SetConsoleOutputCP(CP_UTF8);
    AcceptSequences(STD_OUTPUT_HANDLE, g_savedOutput);
    AcceptSequences(STD_ERROR_HANDLE, g_savedError);
    timeBeginPeriod(kTimerMilliseconds);
}

void SystemEnd() {
    if (!g_started.exchange(false)) return;
    for (const SavedMode& saved : {g_savedOutput, g_savedError})
        if (saved.handle) SetConsoleMode(saved.handle, saved.mode);
    if (g_savedCodePage != 0) SetConsoleOutputCP(g_savedCodePage);
    timeEndPeriod(kTimerMilliseconds);
}

// A missing standard handle is not a number that the next file opened takes.
bool StandardOutputClosed() { return false; }

void ListenForSignals() {
    // A program started with Ctrl+C ignored (by its parent, or as a new
    // process group) keeps ignoring it: the system then calls no handler
    // for it, and adding one does not change that.
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void EndAtOnce(int status) {
    TerminalRestore();
    SystemEnd();
    // No exit routines, no library's locks: the process goes now.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    for (;;) Sleep(INFINITE);
}

// Windows' sound systems write nothing of their own on standard error.
void QuietSoundLibrary() {}

}  // namespace platform::os
