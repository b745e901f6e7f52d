// The show's two pictures.
#pragma once
#include <string>

#include "tools/pcxmake/picture.h"

namespace pcxmake {

// FONDO: 256 x 256, built only from functions whose period divides 256 in
// both directions, so it tiles without a seam however the rotozoomer turns
// it. Entries of kFondo only.
Picture MakeFondo();

// LOGO1: 320 x 200, colour 0 except the three title scenes.
constexpr Rect kScene1{20, 16, 278, 38};
constexpr Rect kScene2{70, 70, 168, 34};
constexpr Rect kScene3{92, 112, 130, 70};

// The title lines stand still in the middle of the screen, lines of 36 rows
// centred on row 99, while the scene behind them shakes. A line of text
// takes screen rows 81 to 116; a text of three lines with an empty middle
// one leaves rows 78 to 121 free between its two lines of letters. So the
// art is made for that: the wordmark (scene 1, screen rows 80 to 117) and
// the planet (scene 3, from screen row 60) stay inside the free rows, and
// the banner (scene 2, screen rows 80 to 113) is a dark ribbon for one line
// to stand on.
constexpr int kFreeRowsTop = 78;
constexpr int kFreeRowsBottom = 121;  // inclusive
constexpr int kScene3ScreenRow = 60;
Picture MakeLogo(const std::string& boldFontPath);

// The pieces of the logo, each painting inside its own rectangle only.
void DrawWordmark(Picture& picture, Rect area, const std::string& boldFontPath);
void DrawBanner(Picture& picture, Rect area);
void DrawPlanet(Picture& picture, Rect area);

}  // namespace pcxmake
