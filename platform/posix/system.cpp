// The process's start and end: a POSIX system's standard streams already
// pass bytes unchanged, its terminals take UTF-8 and colours as they are,
// and its timers are fine enough.
#include "platform/os.h"

namespace platform::os {

void SystemStart() {}
void SystemEnd() {}

}  // namespace platform::os
