// The display lost while the show runs (its X server ended, the connection
// broke). Xlib then calls its IO error handler and, when that returns,
// exit(1): the recording in progress was dropped, and the status said
// nothing of what happened. SDL has no hook for it, so the handler is set in
// the X library that SDL's x11 driver already uses, found by name, so that
// builds and systems without X need nothing of it. The handler never
// returns: it ends the run itself, as a closed terminal does.
#include <SDL.h>
#include <SDL_loadso.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/sdl/display_lost.h"

namespace platform::sdl {

namespace {

std::atomic<bool> g_lost{false};

// Xlib's XIOErrorHandler, taking its Display* as an opaque pointer.
using IoErrorHandler = int (*)(void* display);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler handler);

int OnDisplayLost(void*) {
    // Nothing more is asked of the display on the way out: a request would
    // come back here, on the thread that is ending the run.
    g_lost = true;
    const char* name = SDL_getenv("DISPLAY");
    fprintf(stderr, "telvo-invite: the display %s went away; the show ends as with a closed terminal\n",
            name ? name : "");
    fflush(stderr);
    Exit(kDisplayLostStatus);
}

}  // namespace

void WatchForLostDisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    // Loaded already by the driver: this finds it, and it is never unloaded,
    // since the handler stays X's until the process ends.
    void* x11 = SDL_LoadObject("libX11.so.6");
    if (!x11) return;
    if (auto set = reinterpret_cast<SetIoErrorHandler>(SDL_LoadFunction(x11, "XSetIOErrorHandler")))
        set(OnDisplayLost);
}

bool DisplayLost() { return g_lost.load(); }

}  // namespace platform::sdl
