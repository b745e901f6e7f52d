// The show's two pictures.
#pragma once
#include <string>

#include "tools/pcxmake/picture.h"

namespace pcxmake {

// FONDO: 256 x 256, built only from functions whose period divides 256 in
// both directions, so it tiles without a seam however the rotozoomer turns
// it. Entries kFondoA and kFondoB only.
Picture MakeFondo();

// LOGO1: 320 x 200, colour 0 except the three title scenes.
constexpr Rect kScene1{20, 16, 278, 38};
constexpr Rect kScene2{70, 70, 168, 34};
constexpr Rect kScene3{92, 112, 130, 70};
Picture MakeLogo(const std::string& boldFontPath);

// The pieces of the logo, each painting inside its own rectangle only.
void DrawWordmark(Picture& picture, Rect area, const std::string& boldFontPath);
void DrawBanner(Picture& picture, Rect area);
void DrawPlanet(Picture& picture, Rect area);

}  // namespace pcxmake
