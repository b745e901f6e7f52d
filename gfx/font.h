// Proportional fonts with 256 coverage levels (.TAB/.DAT pairs) and centred
// text.
#pragma once
#include <cstdint>

struct Glyph {
    uint32_t offset;  // of the image in the .DAT file
    int32_t width;    // also the advance
};
struct FontFace {
    int32_t height = 0;
    const uint8_t* bitmaps = nullptr;  // the whole .DAT file
    const Glyph* glyphs = nullptr;     // the .TAB file from offset 8: entry c - 32
    // Kept for the checks made at load time (not part of the file format).
    int32_t glyphCount = 0;
    uint32_t bitmapBytes = 0;
};
extern FontFace ARIAL;
extern FontFace GRANDE;

// Loads the .DAT file, then the .TAB file, through the file loader. A table
// that points outside its .DAT file, or that has no entry for some code from
// 32 to `lastCode` (the highest code the texts drawn in the font use), ends
// the run with code 7. lastCode 0 asks for no code in particular (tools and
// benchmarks that load a font to look at it).
void LoadFont(FontFace& face, const char* datName, const char* tabName, uint8_t lastCode = 0);
// Draws the lines of `text` centred on (x, y) into a 320 x 200 frame,
// clipped to the frame.
void DrawText(uint8_t* frame, int x, int y, const char* text, const FontFace& face);
