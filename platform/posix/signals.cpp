// The signals that end a run: Ctrl+C, kill, a closed terminal.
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

void SignalThread(sigset_t set) {
    bool heard = false;
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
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
    sigset_t set = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (!sigisemptyset(&set)) std::thread(SignalThread, set).detach();
}

void EndAtOnce(int status) {
    TerminalRestore();
    _exit(status);
}

}  // namespace platform::os
