// The signals that end a run (Ctrl+C, kill, a closed terminal), and those
// of job control (Ctrl+Z, a resized terminal), all taken on a thread of
// their own.
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/hooks.h"
#include "platform/os.h"
#include "platform/run.h"

namespace platform::os {

namespace {

// One that the program was started with ignored stays ignored: under nohup
// a closed terminal must not end the show, nor Ctrl+C one started in the
// background by a shell without job control.
constexpr int kHeardSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH};

sigset_t HeardSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kHeardSignals) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&set, sig);
    }
    return set;
}

// Ctrl+Z: the shell gets its terminal back as it was, the process stops as
// it would have on its own, and once it goes on the keys are the dialog's
// again. The signal is let through on this thread alone, which then stops
// with all the others; in a process group that no shell looks after the
// system drops it, and the dialog is merely drawn again.
void StopHere() {
    TerminalHandBack();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    TerminalTakeAgain();
}

void SignalThread(sigset_t set) {
    bool heard = false;
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (sig == SIGTSTP) {
            StopHere();
            continue;
        }
        if (sig == SIGWINCH) {
            TerminalTakeAgain();
            continue;
        }
        // A second ending signal, or one while the run is already on its way
        // out (a recording being finished): the person wants out now.
        if (heard || ExitStarted()) AbandonRun(128 + sig);
        heard = true;
        // The usual way out, on a thread of its own, so that this one can
        // hear a second signal while the first one's ending runs.
        std::thread([sig] { Exit(128 + sig); }).detach();
    }
}

}  // namespace

void ListenForSignals() {
    // Every thread inherits this mask; only the signal thread takes them, so
    // an interrupted run always goes out through Exit().
    sigset_t set = HeardSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (!sigisemptyset(&set)) std::thread(SignalThread, set).detach();
}

void EndAtOnce(int status) {
    TerminalRestore();
    _exit(status);
}

}  // namespace platform::os
