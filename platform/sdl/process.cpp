// The process on the desktop: the program runs on a thread of its own, the
// program's "CPU", while the main thread runs the windows.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/backend.h"

namespace platform::backend {

void StartProgram(void (*program)()) {
    std::thread([program] {
        program();
        Exit(0);
    }).detach();
}

void ExitAgain(int) {
    // Somebody is already on the way out; wait for the end.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void EndProcess(int status) { std::_Exit(status); }

}  // namespace platform::backend
