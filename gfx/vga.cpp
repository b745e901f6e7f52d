// Screen access. The screen memory, the DAC and the mode switches are kept by
// the platform; these operations are the program's only way to them, so the
// rest of the program composes frames in memory and never touches the screen.
#include "gfx/vga.h"

#include "platform/platform.h"

void SetMode13h() { platform::SetGraphicsMode(true); }

// Text mode 3 first, so that the terminal is ready before the graphics window
// goes away and anything printed next lands on a clean text screen.
void SetTextMode() {
    platform::SetTextMode3();
    platform::SetGraphicsMode(false);
}

// Always all 256 colours from colour 0, as the DAC's write index starts at 0
// and runs on by itself; there is no partial upload.
void UploadPalette(const Palette& palette) { platform::UploadDac(palette.rgb); }

// A whole frame replaces the whole screen: nothing of the previous one stays.
void PresentFrame(const uint8_t* frame) { platform::PresentScreen(frame); }
