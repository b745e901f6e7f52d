// The rotozoomer: a 256 x 256 texture, tiled, turned and zoomed.
#pragma once
#include <cstdint>

#include "gfx/cpu.h"

constexpr int kTableSize = 360;
constexpr double kAngleStep = 0.02454369296875;
extern int32_t SinTable[kTableSize];
extern int32_t CosTable[kTableSize];

void BuildTables();
void RotoZoom(uint8_t* destination, const uint8_t* texture, int32_t a, int32_t cx, int32_t cy,
              int32_t p, int32_t q);
// The per-pixel form of the same mapping, for the tests.
void RotoZoomPlain(uint8_t* destination, const uint8_t* texture, int32_t a, int32_t cx,
                   int32_t cy, int32_t p, int32_t q);
// The same on a chosen vector path, which must be one the processor runs:
// the tests and benchmarks compare every path with the plain form.
void RotoZoomOn(gfx::VectorPath path, uint8_t* destination, const uint8_t* texture,
                int32_t a, int32_t cx, int32_t cy, int32_t p, int32_t q);
