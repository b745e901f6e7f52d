#include "tools/pcxmake/art.h"

namespace pcxmake {

Picture MakeLogo(const std::string& boldFontPath) {
    Picture picture(320, 200);
    DrawWordmark(picture, kScene1, boldFontPath);
    DrawBanner(picture, kScene2);
    // Scene 3 is taller than the free rows; the planet keeps to them, and
    // the rows where the text stands stay empty.
    const int top = kFreeRowsTop - kScene3ScreenRow;
    DrawPlanet(picture, Rect{kScene3.x, kScene3.y + top, kScene3.width, kFreeRowsBottom - kFreeRowsTop + 1});
    return picture;
}

}  // namespace pcxmake
