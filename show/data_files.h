// The files the show reads from the run directory, by the DOS names it
// opens them with, and the mask of the pictures the image browser offers.
// A run's outputs may be none of them: a trace written over a font breaks
// this run and the next.
#pragma once

constexpr const char* kMusicFile = "demo3.xm";
constexpr const char* kPageFontImages = "ARIAL.DAT";
constexpr const char* kPageFontTable = "ARIAL.TAB";
constexpr const char* kTitleFontImages = "GRANDE.DAT";
constexpr const char* kTitleFontTable = "GRANDE.TAB";
constexpr const char* kTextureFile = "FONDO.PCX";
constexpr const char* kLogoFile = "LOGO1.PCX";
constexpr const char* kShowDataFiles[] = {kMusicFile,       kPageFontImages, kPageFontTable, kTitleFontImages,
                                          kTitleFontTable,  kTextureFile,    kLogoFile};
constexpr const char* kPictureMask = "*.PCX";
