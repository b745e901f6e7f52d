// The process: options, threads, signals and the one way out.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/internal.h"
#include "platform/options.h"
#include "platform/screen.h"

namespace platform {

namespace {
Options g_options;
std::atomic<bool> g_exiting{false};

// The signals that end a run: Ctrl+C, kill, a closed terminal. One that the
// program was started with ignored stays ignored: under nohup a closed
// terminal must not end the show, nor Ctrl+C one started in the background
// by a shell without job control.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&set, sig);
    }
    return set;
}

// A second ending signal, or one while the run is already on its way out
// (a recording being finished): the person wants out now. Only what cannot
// wait is done, with nothing that another thread may be holding.
[[noreturn]] void EndAtOnce(int status) {
    detail::RecordAbandon();
    detail::TerminalRestore();
    _exit(status);
}

void SignalThread(sigset_t set) {
    bool heard = false;
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (heard || g_exiting.load()) EndAtOnce(128 + sig);
        heard = true;
        // The usual way out, on a thread of its own, so that this one can
        // hear a second signal while the first one's ending runs.
        std::thread([sig] { Exit(128 + sig); }).detach();
    }
}

void BlockSignals() {
    // Every thread inherits this mask; only the signal thread takes them, so
    // an interrupted run always goes out through Exit().
    sigset_t set = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (!sigisemptyset(&set)) std::thread(SignalThread, set).detach();
}

void Setup(const Options& options) {
    g_options = options;
    Clock::virtualMode = options.virtualClock;
    StartRefreshObserver();
}
}  // namespace

const Options& GetOptions() { return g_options; }

void Init(const Options& options) { Setup(options); }

int Run(int argc, char** argv, void (*program)()) {
    Options options;
    int status = ParseOptions(argc, argv, options);
    if (status >= 0) {
        fflush(stdout);
        return status;
    }
    // Outputs are named from where the program was started, whatever --data
    // says, and each is tried before anything runs.
    detail::ResolveOutputs(options);
    status = detail::CheckOutputs(options);
    if (status >= 0) return status;
    if (!options.data.empty()) {
        std::error_code error;
        std::filesystem::current_path(options.data, error);
        if (error) {
            fprintf(stderr, "telvo-invite: cannot use %s as the run directory: %s\n",
                    options.data.c_str(), error.message().c_str());
            return 1;
        }
    }
    BlockSignals();
    if (!options.headless && !detail::WindowStart()) options.headless = true;
    Setup(options);
    if (g_options.monitor) ShowMonitor();
    std::thread([program] {
        program();
        Exit(0);
    }).detach();
    if (!g_options.headless) detail::WindowLoop();
    for (;;) pause();
}

void Exit(int status) {
    if (g_exiting.exchange(true)) {
        // Somebody is already on the way out; wait for the end.
        for (;;) pause();
    }
    // Stop the interrupts, so that nothing writes to the recording or the
    // sound device while they are closed. A handler that never returns (a
    // freeze on a signal) is given up after a moment.
    bool locked = TryDisableInterrupts(500);
    detail::TerminalRestore();
    // An output that cannot be finished turns an ordinary end into a failed
    // one; a run that failed already keeps its own status.
    bool outputsOk = StopRefreshObserver();
    outputsOk &= detail::RecordFinish(status > 128 && status < 160);
    if (!outputsOk && (status == 0 || status == 255)) status = kOutputFailedStatus;
    detail::AudioShutdown();
    detail::WindowShutdown();
    fflush(stdout);
    fflush(stderr);
    (void)locked;
    _exit(status);
}

}  // namespace platform
