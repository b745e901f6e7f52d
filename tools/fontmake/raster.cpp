/*
 * Wraps one FreeType library and one face per Rasterizer, with the settings copied into Impl so
 * every later Render call uses them. The constructor checks the file, starts FreeType, opens face
 * 0 and sets the pixel size, and ends the program through Fail at the first step that fails.
 * Render maps a code point to a glyph index, loads its outline with the chosen hinting, may
 * embolden it, renders it to 8-bit coverage and copies the rows into a GlyphImage. Ascender reads
 * the face's scaled metrics.
 */
#include "tools/fontmake/raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fontmake {

// Status 1 and the message on standard error; Rasterizer and the tools' argument checks all stop
// through here.
void Fail(const std::string& message) {
    std::fprintf(stderr, "fontmake: %s\n", message.c_str());
    std::exit(1);
}

struct Rasterizer::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    RenderSettings settings;
};

Rasterizer::Rasterizer(const std::string& fontPath, const RenderSettings& settings)
    : impl_(new Impl) {
    impl_->settings = settings;
    if (!std::filesystem::is_regular_file(fontPath))
        Fail("source font " + fontPath + " is missing (install fonts-dejavu-core)");
    if (FT_Init_FreeType(&impl_->library) != 0) Fail("FreeType does not start");
    if (FT_New_Face(impl_->library, fontPath.c_str(), 0, &impl_->face) != 0)
        Fail("source font " + fontPath + " cannot be read as a TrueType font");
    if (FT_Set_Pixel_Sizes(impl_->face, 0, static_cast<FT_UInt>(settings.pixelSize)) != 0)
        Fail("source font " + fontPath + " cannot be set to " + std::to_string(settings.pixelSize) + " px");
}

// The face is released before the library that owns it.
Rasterizer::~Rasterizer() {
    if (impl_->face) FT_Done_Face(impl_->face);
    if (impl_->library) FT_Done_FreeType(impl_->library);
    delete impl_;
}

int Rasterizer::Ascender() const {
    // Metrics are 26.6 fixed point, and adding 63 rounds up: an ascender of 760 (11.875 px) gives
    // (760 + 63) >> 6 = 12.
    return static_cast<int>((impl_->face->size->metrics.ascender + 63) >> 6);
}

GlyphImage Rasterizer::Render(uint32_t unicode) const {
    GlyphImage image;
    FT_Face face = impl_->face;
    const FT_UInt index = FT_Get_Char_Index(face, unicode);
    // Index 0 means the face has no glyph for this code point, so the image goes back with present
    // false.
    if (index == 0) return image;
    const FT_Int32 target = impl_->settings.lightHinting ? FT_LOAD_TARGET_LIGHT : FT_LOAD_TARGET_NORMAL;
    // FT_LOAD_NO_BITMAP loads the outline rather than an embedded bitmap, which emboldening needs.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | target) != 0) return image;
    FT_GlyphSlot slot = face->glyph;
    // Emboldening grows the outline by the strength, half on each side of
    // every stroke; lifting it by half keeps the letters standing on the
    // baseline instead of sinking below it.
    const FT_Pos strength = static_cast<FT_Pos>(std::lround(impl_->settings.embolden * 64.0));
    // The strength is in 26.6 units: embolden 1.0 gives 64.
    if (strength > 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline_EmboldenXY(&slot->outline, strength, strength);
        FT_Outline_Translate(&slot->outline, 0, strength / 2);
    }
    if (FT_Render_Glyph(slot, impl_->settings.lightHinting ? FT_RENDER_MODE_LIGHT : FT_RENDER_MODE_NORMAL) != 0)
        return image;
    image.present = true;
    // The advance is rounded to the nearest pixel (+32 before the shift), then the rounded
    // emboldening is added to match the wider strokes.
    image.advance = static_cast<int>((slot->advance.x + 32) >> 6) +
                    static_cast<int>(std::lround(impl_->settings.embolden));
    const FT_Bitmap& bitmap = slot->bitmap;
    image.left = slot->bitmap_left;
    image.top = slot->bitmap_top;
    image.width = static_cast<int>(bitmap.width);
    image.rows = static_cast<int>(bitmap.rows);
    image.coverage.assign(static_cast<size_t>(image.width) * image.rows, 0);
    for (int y = 0; y < image.rows; ++y) {
        // Rows are read through the bitmap's pitch, which need not equal its width, and packed
        // into width bytes each.
        const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        for (int x = 0; x < image.width; ++x) image.coverage[static_cast<size_t>(y) * image.width + x] = row[x];
    }
    return image;
}

}  // namespace fontmake
