// Small signal-building blocks for making the instruments' samples offline:
// a fixed-seed noise source, filters, band-limited periodic waves and the
// conversion to 16-bit sample data. Everything here is deterministic.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr double Pi = 3.14159265358979323846;

// The tracker's C-4 plays a sample at 8363 Hz; our drums are made at four
// times that, so that they play at their own pitch on C-4 with a relative
// note of +24, and keep detail up to 16 kHz.
constexpr double BaseRate = 8363.0;
constexpr double DrumRate = BaseRate * 4;

using Signal = std::vector<double>;

// xorshift32 with a fixed seed per instrument: the same noise every build.
struct Rng {
    uint32_t state;
};
uint32_t NextRandom(Rng& rng);
double NextNoise(Rng& rng);  // uniform in [-1, 1)

// Zero-delay-feedback state-variable filter (stable at any cutoff).
struct Svf {
    double ic1 = 0, ic2 = 0;
};
struct SvfOut {
    double low, band, high;
};
SvfOut RunSvf(Svf& f, double input, double cutoff, double q, double rate);

// One-pole high-pass / low-pass, for gentle tilts.
struct OnePole {
    double z = 0;
};
double RunLowpass(OnePole& f, double input, double cutoff, double rate);
double RunHighpass(OnePole& f, double input, double cutoff, double rate);

// A periodic wave given by the amplitude of each harmonic. `cycles` copies
// of one period of `period` frames; phases come from `rng` so that stacked
// voices do not line up into a spike.
void AddHarmonics(Signal& out, size_t offset, size_t frames, double cyclesPerFrame,
                  const std::vector<double>& amplitudes, Rng& rng, double gain);

// Amplitude of harmonic h (from 1) of a sawtooth and of a pulse of duty d.
double SawHarmonic(int h);
double PulseHarmonic(int h, double duty);

// A low-pass shape over harmonic numbers: 1 below the corner, falling
// 12 dB per octave above it, with an optional resonant bump at the corner.
double HarmonicLowpass(double h, double corner, double resonance);

// Scale to the given peak (fraction of full scale) and round to 16 bits.
std::vector<int16_t> ToPcm16(const Signal& signal, double peak);

// Short linear fades at either end, against clicks.
void FadeEdges(Signal& signal, size_t fadeIn, size_t fadeOut);

// Soft saturation that keeps a signal's sign and bounds it to (-1, 1).
double Saturate(double x, double drive);
