// The spine of the run: start-up, title phase, page phase.
#include <cstdio>

#include "gfx/fade.h"
#include "music/music.h"
#include "platform/platform.h"
#include "runtime/keyboard.h"
#include "show/show.h"
#include "show/texts.h"

namespace {
// One line of the trace per refresh, read in the timer's context.
void TraceProbe(int64_t fields[5]) {
    fields[0] = Fade.FrameCounter.load(std::memory_order_relaxed);
    if (PlayerCurrentSong && CurrentStatus) {
        fields[1] = CurrentStatus->Position;
        fields[2] = CurrentStatus->Row;
    }
    fields[3] = Fade.FlashActive.load(std::memory_order_relaxed);
    fields[4] = LastScanCode.load(std::memory_order_relaxed);
}
}  // namespace

void ShowMain() {
    if (!BuildTexts()) {
        // Only an edit of the texts can cause this; say so before anything runs.
        platform::ErrorPrintf("telvo-invite: a title line or page holds a character the fonts lack, or is too long\n");
        platform::Exit(1);
    }
    platform::SetTraceProbe(TraceProbe);
    ShowStartup();
    TitlePhase();
    PagePhase();
}
