// The process's start and end: a POSIX system's standard streams already
// pass bytes unchanged, its terminals take UTF-8 and colours as they are,
// and its timers are fine enough. What it needs is for the standard
// streams to be there.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os.h"

namespace platform::os {

namespace {
bool g_outputClosed = false;

// A standard stream closed by whoever started the program would lend its
// number to the next file opened (the timer, the trace), and the console's
// text would go into it. Each is held by /dev/null instead, before any
// other file is opened: this runs before the program's static objects are
// made.
__attribute__((constructor(101))) void HoldStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) g_outputClosed = true;
        // The lowest free number: this one.
        const int null = open("/dev/null", O_RDWR);
        if (null > fd) {
            dup2(null, fd);
            close(null);
        }
    }
}
}  // namespace

void SystemStart() {}
void SystemEnd() {}

bool StandardOutputClosed() { return g_outputClosed; }

}  // namespace platform::os
