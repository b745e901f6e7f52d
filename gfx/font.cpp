// Proportional fonts with 256 coverage levels, and centred text.
//
// A font is a .TAB file (line height, then one 8-byte entry per code from 32
// upwards) and a .DAT file (the glyph images, one coverage byte per pixel).
// Both are loaded whole and used in place; the table's offsets stay file
// offsets into the .DAT block.
#include "gfx/font.h"

#include <cstring>
#include <string>

#include "gfx/cpu.h"
#include "platform/platform.h"

#if TELVO_SSE2
#include <emmintrin.h>
#endif
#include "runtime/fileload.h"
#include "runtime/sequence.h"

FontFace ARIAL;
FontFace GRANDE;

namespace {

// Exit code of the framework's read errors; a font whose table does not fit
// its images is a file that cannot be read as a font.
constexpr int kBadFontExit = 7;

// Loads a file whole through the framework's loader: its size first, then a
// pool block with its contents. The loader ends the run itself when the file
// is missing. `name` may come back as its bare name (the loader's second
// chance), which is then the name of the file actually read.
const uint8_t* LoadWhole(std::string& name, uint32_t& size) {
    size = FileSize(name.data());
    name.resize(std::strlen(name.c_str()));
    return static_cast<const uint8_t*>(LoadFile(name.c_str(), size, 0));
}

// Ends the run after the message that names what is wrong with the font.
[[noreturn]] void RefuseFont() {
    EndSequence(kBadFontExit);
    platform::Exit(kBadFontExit);  // not reached: EndSequence ends the run for a non-zero code
}

}  // namespace

void LoadFont(FontFace& face, const char* datName, const char* tabName, uint8_t lastCode) {
    std::string dat = datName, tab = tabName;
    uint32_t datBytes = 0, tabBytes = 0;
    const uint8_t* bitmaps = LoadWhole(dat, datBytes);
    const uint8_t* table = LoadWhole(tab, tabBytes);

    // DrawText reads glyph images straight from the files with no checks per
    // pixel, so everything the table says is checked once here: a table that
    // leads outside its images would make every later draw read stray memory.
    int32_t height = 0;
    if (tabBytes >= 8) std::memcpy(&height, table + 4, 4);
    if (height <= 0) {
        platform::ConsolePrintf("\xFE Bad font %s: line height %d is not positive\n", tab.c_str(),
                                height);
        RefuseFont();
    }
    const int32_t glyphCount = static_cast<int32_t>((tabBytes - 8) / 8);
    // A short table would leave the texts' last letters undrawn without a
    // word (DrawText takes a code beyond the table as width 0).
    if (lastCode >= 32 && glyphCount < lastCode - 31) {
        platform::ConsolePrintf("\xFE Bad font %s: glyphs for codes 32 to %d, the texts need 32 to %d\n",
                                tab.c_str(), 31 + glyphCount, lastCode);
        RefuseFont();
    }
    const Glyph* glyphs = reinterpret_cast<const Glyph*>(table + 8);
    for (int32_t i = 0; i < glyphCount; ++i) {
        const Glyph g = glyphs[i];
        if (g.width < 0) {
            platform::ConsolePrintf("\xFE Bad font %s: glyph %d has a negative width\n",
                                    tab.c_str(), i + 32);
            RefuseFont();
        }
        const uint64_t end = uint64_t{g.offset} + uint64_t(uint32_t(g.width)) * uint32_t(height);
        if (end > datBytes) {
            platform::ConsolePrintf("\xFE Bad font %s: glyph %d lies outside %s\n", tab.c_str(),
                                    i + 32, dat.c_str());
            RefuseFont();
        }
    }

    face.height = height;
    face.bitmaps = bitmaps;
    face.glyphs = glyphs;
    face.glyphCount = glyphCount;
    face.bitmapBytes = datBytes;
}

namespace {

// The width of one code: a code below 32 or beyond the table has no glyph
// and is taken as width 0, so it neither draws nor moves the pen (the texts
// of the show never hold one, but a stray byte must not read outside the
// table).
inline int32_t GlyphWidth(const FontFace& face, uint8_t c) {
    if (c < 32 || c - 32 >= face.glyphCount) return 0;
    return face.glyphs[c - 32].width;
}

// One row of a glyph over the picture: 256 coverage levels become shades
// 7..31; faint coverage (below 56) leaves the picture's pixel. The large
// font's rows are drawn every frame of the title, so sixteen pixels go at a
// time where the processor can; the rest one by one, to the same bytes.
inline void DrawGlyphRow(uint8_t* out, const uint8_t* in, int64_t n) {
    int64_t k = 0;
#if TELVO_SSE2
    const __m128i threshold = _mm_set1_epi8(56);
    const __m128i low5 = _mm_set1_epi8(0x1F);
    for (; k + 16 <= n; k += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + k));
        // Unsigned b >= 56: the larger of the two is b.
        const __m128i ink = _mm_cmpeq_epi8(_mm_max_epu8(b, threshold), b);
        const __m128i shade = _mm_and_si128(_mm_srli_epi16(b, 3), low5);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_or_si128(_mm_and_si128(ink, shade), _mm_andnot_si128(ink, old)));
    }
#endif
    for (; k < n; ++k) {
        // Writing the old value back keeps the loop free of branches.
        const uint8_t b = in[k];
        out[k] = b >= 56 ? static_cast<uint8_t>(b >> 3) : out[k];
    }
}

}  // namespace

void DrawText(uint8_t* frame, int x, int y, const char* text, const FontFace& face) {
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    const int64_t h = face.height;
    int64_t lines = 1;
    for (const uint8_t* t = s; *t; ++t)
        if (*t == 10) ++lines;
    int64_t y0 = y - (lines * h) / 2;

    for (;;) {
        int64_t w = 0;
        const uint8_t* end = s;
        for (; *end && *end != 10; ++end) w += GlyphWidth(face, *end);
        int64_t pen = x - w / 2;
        for (; s != end; ++s) {
            const int32_t gw = GlyphWidth(face, *s);
            if (gw == 0) continue;
            const uint8_t* image = face.bitmaps + face.glyphs[*s - 32].offset;
            // Text that runs over the frame's edge is cut there: pixels
            // outside the 320 x 200 frame are skipped, the rest is drawn as if
            // the frame went on. Nothing outside the frame is ever written.
            const int64_t k0 = pen < 0 ? -pen : 0;
            const int64_t k1 = pen + gw > 320 ? 320 - pen : gw;
            const int64_t r0 = y0 < 0 ? -y0 : 0;
            const int64_t r1 = y0 + h > 200 ? 200 - y0 : h;
            for (int64_t r = r0; r < r1 && k0 < k1; ++r) {
                const int64_t row = y0 + r;
                DrawGlyphRow(frame + row * 320 + pen + k0, image + r * gw + k0, k1 - k0);
            }
            pen += gw;
        }
        if (*s == 0) break;
        ++s;  // the line feed
        y0 += h;
    }
}
