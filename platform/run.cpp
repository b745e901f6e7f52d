// The run: the settings, the start, and the one way out.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/key_line.h"
#include "platform/os.h"
#include "platform/run.h"

namespace platform {

namespace {
Settings g_settings;
std::atomic<bool> g_exiting{false};
ExitHooks g_exitHooks;
SongObserver g_songObserver = nullptr;  // set before the program starts

// The text for standard output (the usage, the console's lines) is an
// output like any other: lost to a full disk or a closed stream, the run
// says so and has failed. A reader that went away (a closed pipe) wanted
// no more of it.
bool StandardOutputWritten() {
    if (os::StandardOutputClosed()) {
        fprintf(stderr, "telvo-invite: cannot write to standard output: %s\n", strerror(EBADF));
        return false;
    }
    errno = 0;
    const bool flushed = fflush(stdout) == 0;
    if (!ferror(stdout) || errno == EPIPE) return true;
    if (flushed || errno == 0)
        fprintf(stderr, "telvo-invite: part of the text for standard output could not be written\n");
    else
        fprintf(stderr, "telvo-invite: cannot write to standard output: %s\n", strerror(errno));
    return false;
}

void Setup(const Settings& settings) {
    g_settings = settings;
    Clock::virtualMode = settings.virtualClock || backend::ClockIsPaced();
}
}  // namespace

const Settings& GetSettings() { return g_settings; }

void Init(const Settings& settings) {
    os::SystemStart();
    Setup(settings);
}

bool ExitStarted() { return g_exiting.load(); }

void SetExitHooks(const ExitHooks& hooks) { g_exitHooks = hooks; }

void SetSongObserver(SongObserver observer) { g_songObserver = observer; }

void SongLoaded(int positions) {
    if (g_songObserver) g_songObserver(positions);
}

void Run(const Settings& settings, void (*program)()) {
    os::SystemStart();
    os::ListenForSignals();
    if (!settings.headless && !backend::DisplayStart()) Exit(kUnavailableStatus);
    Setup(settings);
    if (g_settings.monitor) ShowMonitor();
    backend::StartProgram(program);
    backend::DisplayLoop();
    for (;;) backend::ExitAgain(0);  // the program's Exit() ends the process
}

void Exit(int status) {
    if (g_exiting.exchange(true)) {
        // The first way out must not wait for this thread, which may have
        // come here from an interrupt handler (an output that failed).
        LetGoOfInterrupts();
        backend::ExitAgain(status);
    }
    // Stop the interrupts, so that nothing writes to the recording or the
    // sound device while they are closed. A freeze ends first: its handler
    // holds them until Backspace is let go. A handler that still does not
    // return is given up after a moment.
    KeyLineEnd();
    TryDisableInterrupts(500);
    TerminalRestore();
    // An output that cannot be finished turns an ordinary end into a failed
    // one; a run that failed already keeps its own status.
    const bool interrupted = status > 128 && status < 160;
    const bool outputsOk = !g_exitHooks.finish || g_exitHooks.finish(interrupted);
    if (!outputsOk && (status == 0 || status == 255)) status = kOutputFailedStatus;
    AudioShutdown();
    backend::DisplayStop();
    if ((status == 0 || status == 255) && !StandardOutputWritten()) status = kOutputFailedStatus;
    fflush(stdout);
    fflush(stderr);
    os::SystemEnd();
    backend::EndProcess(status);
}

void AbandonRun(int status) {
    if (g_exitHooks.abandon) g_exitHooks.abandon();
    os::EndAtOnce(status);
}

}  // namespace platform
