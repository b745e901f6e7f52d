// The system's sound library, kept quiet: ALSA's library writes its own
// complaints on standard error (nine lines of its configuration's internals
// when there is no sound card), where the program already says in one line
// what failed and goes on silently.
#include <dlfcn.h>

#include "platform/os.h"

namespace platform::os {

namespace {
void Silent(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void QuietSoundLibrary() {
#if defined(__linux__)
    static bool done = false;
    if (done) return;
    done = true;
    // SDL loads the same library when it tries ALSA and gets this instance,
    // whose error handler is then ours. It stays loaded, for SDL; where it
    // is not installed there is nothing to quiet.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(Silent);
#endif
}

}  // namespace platform::os
