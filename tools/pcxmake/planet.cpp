#include <cmath>
#include <cstdint>

#include "tools/pcxmake/art.h"
#include "tools/pcxmake/palette.h"

namespace pcxmake {
namespace {

struct Vec {
    double x, y, z;
};
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Scale(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Normal(Vec a) { return Scale(a, 1.0 / std::sqrt(Dot(a, a))); }

}  // namespace

// A ringed gas giant, ray-cast in three dimensions: banded clouds, lit from
// the upper left, rings that pass behind and in front of the globe and
// carry its shadow, and a scatter of stars around it.
void DrawPlanet(Picture& picture, Rect area) {
    const int w = area.width, h = area.height;
    const double cx = w / 2.0, cy = h / 2.0;
    const double radius = 17.0, ringInner = 23.0, ringOuter = 58.0;
    // The ring plane: seen 14 degrees from its edge, then turned 10
    // degrees on the screen, so that globe and rings stay within a band
    // 40 rows high. Screen x to the right, y down, z towards the viewer.
    const double tip = 14.0 * kPi / 180.0, turn = -10.0 * kPi / 180.0;
    const Vec axis0{0.0, -std::cos(tip), std::sin(tip)};
    const Vec axis = Normal({axis0.x * std::cos(turn) - axis0.y * std::sin(turn),
                             axis0.x * std::sin(turn) + axis0.y * std::cos(turn), axis0.z});
    const Vec light = Normal({-0.62, -0.55, 0.56});

    // Stars first, so the planet and the rings cover them.
    uint32_t seed = 0x7E1F0u;
    for (int i = 0; i < 26; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int x = static_cast<int>((seed >> 8) % static_cast<uint32_t>(w));
        seed = seed * 1664525u + 1013904223u;
        const int y = static_cast<int>((seed >> 8) % static_cast<uint32_t>(h));
        seed = seed * 1664525u + 1013904223u;
        const int bright = static_cast<int>((seed >> 8) % kStar.count);
        picture.At(area.x + x, area.y + y) = static_cast<uint8_t>(kStar.first + bright / 2);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double px = x + 0.5 - cx, py = y + 0.5 - cy;
            // The globe's front surface.
            double sphereZ = -1e9;
            const double d2 = px * px + py * py;
            if (d2 <= radius * radius) sphereZ = std::sqrt(radius * radius - d2);
            // The ring plane along the line of sight.
            double ringZ = -1e9, ringR = 0;
            if (std::abs(axis.z) > 1e-6) {
                const double z = -(axis.x * px + axis.y * py) / axis.z;
                ringR = std::sqrt(px * px + py * py + z * z);
                if (ringR >= ringInner && ringR <= ringOuter) ringZ = z;
            }
            if (sphereZ < -1e8 && ringZ < -1e8) continue;
            uint8_t colour;
            if (ringZ > sphereZ) {
                const Vec p{px, py, ringZ};
                // Shadow of the globe: the way to the light is blocked.
                const double along = Dot(p, light);
                const Vec closest = Sub(p, Scale(light, along));
                const bool shadowed = along < 0 && Dot(closest, closest) < radius * radius;
                const double r = (ringR - ringInner) / (ringOuter - ringInner);
                double albedo = 0.62 + 0.22 * std::sin(r * 31.0) + 0.08 * std::sin(r * 57.0 + 1.0);
                if (r > 0.62 && r < 0.69) albedo = 0.12;  // the dark division between the rings
                const double lit = 0.35 + 0.65 * std::abs(Dot(axis, light));
                const double shade = albedo * lit * (shadowed ? 0.25 : 1.0) * (r < 0.1 ? 0.6 + 4 * r : 1.0);
                colour = RampColour(kRing.first, kRing.count, shade, x, y);
            } else {
                const Vec n = Normal({px, py, sphereZ});
                const double latitude = std::asin(std::clamp(Dot(n, axis), -1.0, 1.0));
                const double bands = 0.82 + 0.1 * std::sin(latitude * 9.0 + 0.6 * std::sin(latitude * 23.0)) +
                                     0.06 * std::sin(latitude * 31.0);
                const double diffuse = std::max(0.0, Dot(n, light));
                const Vec half = Normal({light.x, light.y, light.z + 1.0});
                const double specular = std::pow(std::max(0.0, Dot(n, half)), 24.0);
                // Rim light on the night side, so the disk stays round
                // against a dark background.
                const double rim = std::pow(1.0 - n.z, 3.0) * 0.25;
                // The rings' shadow on the globe: the way to the light
                // crosses the ring plane between the rings' radii.
                const Vec p = Scale(n, radius);
                double ringShadow = 1.0;
                const double t = -Dot(p, axis) / Dot(light, axis);
                if (t > 0) {
                    const Vec q{p.x + light.x * t, p.y + light.y * t, p.z + light.z * t};
                    const double qr = std::sqrt(Dot(q, q));
                    if (qr >= ringInner && qr <= ringOuter) ringShadow = 0.45;
                }
                const double shade = 0.06 + bands * (0.08 + 0.78 * diffuse * ringShadow) + 0.22 * specular * ringShadow + rim;
                colour = RampColour(kPlanet.first, kPlanet.count, shade, x, y);
            }
            picture.At(area.x + x, area.y + y) = colour;
        }
}

}  // namespace pcxmake
