// The display lost while the show runs (its X server ended, the connection
// broke). Xlib then calls its IO error handler and, when that returns,
// exit(1): the recording in progress was dropped, and the status said
// nothing of what happened. SDL has no hook for it, so the handler is set in
// the X library that SDL's x11 driver already uses, found by name, so that
// builds and systems without X need nothing of it. The handler never
// returns: it ends the run itself, as a closed terminal does.
//
// A window destroyed by another X client (a "kill this window" tool) was
// the same exit(1) by another way: the next request on it failed, and
// Xlib's default error handler ends the process. No request of ours fails
// otherwise (any that did would end the run the same way), so a failed
// request now says that the windows are gone: nothing more is drawn, and
// the show ends as when its window is closed.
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
std::atomic<bool> g_windowGone{false};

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

// The head of Xlib's XErrorEvent, as far as it is read here.
struct XErrorHead {
    int type;
    void* display;
    unsigned long resourceId;
    unsigned long serial;
    unsigned char errorCode;
    unsigned char requestCode;
    unsigned char minorCode;
};
using ErrorHandler = int (*)(void* display, XErrorHead* error);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler handler);

int OnRequestFailed(void*, XErrorHead* error) {
    // Xlib goes on when this returns; every later request on the window
    // fails too, and is let go.
    if (!g_windowGone.exchange(true)) {
        fprintf(stderr, "telvo-invite: the window went away (X error %d); the show ends as when it is closed\n",
                error->errorCode);
        fflush(stderr);
    }
    return 0;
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
    if (auto set = reinterpret_cast<SetErrorHandler>(SDL_LoadFunction(x11, "XSetErrorHandler")))
        set(OnRequestFailed);
}

bool DisplayLost() { return g_lost.load(); }

bool WindowGone() { return g_windowGone.load(); }

}  // namespace platform::sdl
