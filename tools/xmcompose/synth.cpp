/*
 * Deterministic building blocks for sample synthesis. A xorshift32 state drives both the noise and
 * the random harmonic phases. The filters keep their memory in small caller-owned structs, so each
 * signal needs its own. Waves are summed into a Signal harmonic by harmonic, then ToPcm16 scales
 * and rounds them to 16 bits.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>

uint32_t NextRandom(Rng& rng) {
    uint32_t x = rng.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng.state = x;
    return x;
}

// Dividing by 2^31 maps 0..2^32-1 onto [0, 2); the largest value stays just below 1.
double NextNoise(Rng& rng) { return NextRandom(rng) / 2147483648.0 - 1.0; }

SvfOut RunSvf(Svf& f, double input, double cutoff, double q, double rate) {
    // Clamping the cutoff to 0.49 of the rate keeps the tangent finite; a cutoff of rate/4 gives g
    // = tan(pi/4) = 1.
    const double g = std::tan(Pi * std::min(cutoff, rate * 0.49) / rate);
    const double k = 1.0 / q;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double v3 = input - f.ic2;
    const double v1 = a1 * f.ic1 + a2 * v3;
    const double v2 = f.ic2 + a2 * f.ic1 + a3 * v3;
    f.ic1 = 2 * v1 - f.ic1;
    f.ic2 = 2 * v2 - f.ic2;
    return {v2, v1, input - k * v1 - v2};
}

double RunLowpass(OnePole& f, double input, double cutoff, double rate) {
    const double a = 1.0 - std::exp(-2.0 * Pi * cutoff / rate);
    f.z += a * (input - f.z);
    return f.z;
}

double RunHighpass(OnePole& f, double input, double cutoff, double rate) {
    return input - RunLowpass(f, input, cutoff, rate);
}

void AddHarmonics(Signal& out, size_t offset, size_t frames, double cyclesPerFrame,
                  const std::vector<double>& amplitudes, Rng& rng, double gain) {
    if (out.size() < offset + frames) out.resize(offset + frames, 0.0);
    for (size_t h = 1; h <= amplitudes.size(); ++h) {
        const double a = amplitudes[h - 1] * gain;
        // A phase is drawn for every harmonic, silent ones included, so later phases do not depend
        // on which amplitudes are zero.
        const double phase = (NextRandom(rng) / 4294967296.0) * 2 * Pi;
        if (a == 0) continue;
        const double step = 2 * Pi * cyclesPerFrame * h;
        for (size_t i = 0; i < frames; ++i) out[offset + i] += a * std::sin(phase + step * i);
    }
}

double SawHarmonic(int h) { return (h % 2 ? 1.0 : -1.0) / h; }

// With duty 0.5, sin(pi*h/2) is 0 for each even h, leaving a square wave's odd harmonics.
double PulseHarmonic(int h, double duty) { return std::sin(Pi * h * duty) / h; }

double HarmonicLowpass(double h, double corner, double resonance) {
    const double x = h / corner;
    // Gaussian bump centred on the corner, where the result is (1 + resonance) / sqrt(2).
    const double bump = 1.0 + resonance * std::exp(-(x - 1) * (x - 1) * 16.0);
    return bump / std::sqrt(1.0 + x * x * x * x);
}

std::vector<int16_t> ToPcm16(const Signal& signal, double peak) {
    double top = 0;
    for (double v : signal) top = std::max(top, std::fabs(v));
    // An all-zero signal gets scale 0 and all-zero output rather than a division by zero.
    const double scale = top > 0 ? peak * 32767.0 / top : 0.0;
    std::vector<int16_t> out(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) out[i] = static_cast<int16_t>(std::lround(signal[i] * scale));
    return out;
}

void FadeEdges(Signal& signal, size_t fadeIn, size_t fadeOut) {
    const size_t n = signal.size();
    // A fade length of 0 skips its loop, so there is no division by zero.
    for (size_t i = 0; i < fadeIn && i < n; ++i) signal[i] *= double(i) / fadeIn;
    for (size_t i = 0; i < fadeOut && i < n; ++i) signal[n - 1 - i] *= double(i) / fadeOut;
}

// Dividing by tanh(drive) maps x = 1 to exactly 1 for any drive.
double Saturate(double x, double drive) { return std::tanh(x * drive) / std::tanh(drive); }
