// The process in a browser: one thread, the page around it.
//
// The program runs on the page's own thread. Its loops give the browser its
// turn at the platform's poll points (pace.cpp), so nothing here blocks, and
// the timer's events run on the program's thread, as the virtual clock runs
// them. There are no signals and no terminal; the end of the run is shown by
// the page, which can start a fresh one.
#include <emscripten.h>

#include <cstdio>

#include "platform/clock.h"
#include "platform/internal.h"
#include "platform/options.h"
#include "platform/screen.h"
#include "platform/web/page.h"

namespace platform {

namespace {
Options g_options;
bool g_exiting = false;

void Setup(const Options& options) {
    g_options = options;
    // The clock is always the virtual one: without the test's option it is
    // paced by the sound being heard.
    Clock::virtualMode = true;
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
        fflush(stderr);
        web::PageExit(status);
        return status;
    }
    // The page stands in for the window; "headless" only hides the picture.
    detail::WindowStart();
    Setup(options);
    if (g_options.monitor) ShowMonitor();
    program();
    Exit(0);
}

void Exit(int status) {
    if (g_exiting) emscripten_force_exit(status);
    g_exiting = true;
    StopRefreshObserver();
    detail::RecordFinish();
    detail::AudioShutdown();
    detail::WindowShutdown();
    fflush(stdout);
    fflush(stderr);
    web::PageExit(status);
    emscripten_force_exit(status);
    __builtin_unreachable();
}

}  // namespace platform
