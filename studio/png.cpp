// Screenshots as PNG files.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include "studio/png.h"
#include "platform/os.h"

namespace studio {

namespace {

// libpng reports errors by longjmp; the file is closed by the caller.
bool WriteRows(FILE* file, png_structp png, png_infop info, const uint8_t* rgb, int width,
               int height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // No time chunk: the same picture always gives the same file.
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * width * 3));
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool WritePng(const std::string& file, const uint8_t* rgb, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    FILE* out = fopen(file.c_str(), "wb");
    if (!out) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && WriteRows(out, png, info, rgb, width, height);
    int error = ok ? 0 : (errno != 0 ? errno : EIO);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        // Half a picture is no picture; a device written to (/dev/full)
        // stays where it is.
        platform::os::RemoveBrokenOutput(file);
        errno = error;
    }
    return ok;
}

}  // namespace studio
