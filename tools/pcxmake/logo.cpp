#include "tools/pcxmake/art.h"

namespace pcxmake {

Picture MakeLogo(const std::string& boldFontPath) {
    Picture picture(320, 200);
    DrawWordmark(picture, kScene1, boldFontPath);
    DrawBanner(picture, kScene2);
    DrawPlanet(picture, kScene3);
    return picture;
}

}  // namespace pcxmake
