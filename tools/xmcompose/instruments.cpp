#include "instruments.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "synth.h"

// Tonal samples are tuned so that a pattern's C-4 sounds at 8363/32 Hz
// (261.3 Hz, a C4 a shade flat, the tracker's own tuning). A sample whose
// fundamental lasts `period` frames therefore needs a relative note of
// 12 * log2(period / 32): 64 frames -> +12, 128 -> +24, 256 -> +36.
// Drums made at DrumRate play at their own pitch on C-4 with +24.

namespace {

double Seconds(size_t frame, double rate) { return frame / rate; }

XmInstrument Named(const char* name, Signal signal, double peak, int relativeNote, uint8_t volume,
                   uint8_t panning = 128) {
    XmInstrument ins;
    ins.name = name;
    ins.sample.name = name;
    ins.sample.data = ToPcm16(signal, peak);
    ins.sample.relativeNote = static_cast<int8_t>(relativeNote);
    ins.sample.volume = volume;
    ins.sample.panning = panning;
    return ins;
}

// --- Drums and effects: one-shot samples ---

XmInstrument MakeKick() {
    const double rate = DrumRate;
    Signal s(static_cast<size_t>(0.42 * rate));
    Rng rng{0x4B1C4u};
    double phase = 0;
    OnePole clickTone;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i, rate);
        const double f = 46.0 + 110.0 * std::exp(-t / 0.032) + 380.0 * std::exp(-t / 0.0035);
        phase += 2 * Pi * f / rate;
        const double body = std::sin(phase) * std::exp(-t / 0.15) * (1.0 - std::exp(-t / 0.0006));
        const double click = RunLowpass(clickTone, NextNoise(rng), 3000, rate) * std::exp(-t / 0.0025);
        s[i] = Saturate(body * 1.1 + click * 0.9, 1.8);
    }
    FadeEdges(s, 0, 400);
    return Named("kick", s, 0.97, 24, 64);
}

XmInstrument MakeSnare() {
    const double rate = DrumRate;
    Signal s(static_cast<size_t>(0.34 * rate));
    Rng rng{0x5A4E3u};
    OnePole hp, lp;
    double p1 = 0, p2 = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i, rate);
        const double bend = 1.0 + 0.25 * std::exp(-t / 0.01);
        p1 += 2 * Pi * 182.0 * bend / rate;
        p2 += 2 * Pi * 331.0 * bend / rate;
        const double tone = 0.65 * std::sin(p1) * std::exp(-t / 0.045) + 0.3 * std::sin(p2) * std::exp(-t / 0.028);
        double n = RunHighpass(hp, NextNoise(rng), 900, rate);
        n = RunLowpass(lp, n, 9500, rate);
        const double noise = n * (0.35 * std::exp(-t / 0.012) + 0.85 * std::exp(-t / 0.095));
        s[i] = Saturate(tone + noise * 1.2, 1.4);
    }
    FadeEdges(s, 8, 300);
    return Named("snare", s, 0.95, 24, 64);
}

XmInstrument MakeClap() {
    const double rate = DrumRate;
    Signal s(static_cast<size_t>(0.38 * rate));
    Rng rng{0xC1A9u};
    Svf band;
    const double bursts[] = {0.0, 0.0105, 0.0215};
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i, rate);
        double env = 0;
        for (double b : bursts)
            if (t >= b) env += std::exp(-(t - b) / 0.0042);
        if (t >= 0.031) env += 0.9 * std::exp(-(t - 0.031) / 0.115);
        const SvfOut f = RunSvf(band, NextNoise(rng), 1250, 1.3, rate);
        s[i] = f.band * env;
    }
    FadeEdges(s, 8, 300);
    return Named("clap", s, 0.95, 24, 64);
}

// Six square oscillators at inharmonic ratios through a high band: the
// metallic part of a hat or a cymbal.
double Metal(double t, double base) {
    static const double ratios[] = {1.0, 1.4826, 1.8003, 2.5461, 2.6303, 3.8966};
    double v = 0;
    for (double r : ratios) v += std::sin(2 * Pi * base * r * t) >= 0 ? 1.0 : -1.0;
    return v / 6.0;
}

Signal MakeMetalNoise(double seconds, double decay, double attack, uint32_t seed, double metalBase,
                      double lowCut) {
    const double rate = DrumRate;
    Signal s(static_cast<size_t>(seconds * rate));
    Rng rng{seed};
    Svf hp1, hp2;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i, rate);
        const double raw = 0.55 * Metal(t, metalBase) + 0.7 * NextNoise(rng);
        const double f = RunSvf(hp2, RunSvf(hp1, raw, lowCut, 0.7, rate).high, lowCut * 1.1, 0.9, rate).high;
        const double env = (attack > 0 ? 1.0 - std::exp(-t / attack) : 1.0) * std::exp(-t / decay);
        s[i] = f * env;
    }
    return s;
}

XmInstrument MakeHatClosed() {
    Signal s = MakeMetalNoise(0.1, 0.022, 0, 0x4A7C1u, 410, 7000);
    FadeEdges(s, 4, 200);
    return Named("closed hat", s, 0.9, 24, 64, 150);
}

XmInstrument MakeHatOpen() {
    Signal s = MakeMetalNoise(0.5, 0.14, 0.0008, 0x4A70Fu, 410, 6500);
    FadeEdges(s, 4, 800);
    return Named("open hat", s, 0.9, 24, 64, 150);
}

XmInstrument MakeCrash() {
    Signal s = MakeMetalNoise(2.4, 0.75, 0.002, 0xC4A54u, 520, 3800);
    FadeEdges(s, 0, 3000);
    return Named("crash", s, 0.9, 24, 64, 110);
}

// A crash played backwards: it swells for 16 rows into the next downbeat.
XmInstrument MakeReverseCymbal() {
    const double rows = 16, secondsPerRow = 6 * 2.5 / 125;
    Signal s = MakeMetalNoise(rows * secondsPerRow, 0.55, 0.002, 0xBAC0u, 520, 3500);
    std::reverse(s.begin(), s.end());
    FadeEdges(s, 200, 120);
    return Named("reverse cymbal", s, 0.9, 24, 64, 146);
}

XmInstrument MakeTom() {
    const double rate = DrumRate;
    Signal s(static_cast<size_t>(0.5 * rate));
    Rng rng{0x70Bu};
    OnePole lp;
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i, rate);
        phase += 2 * Pi * (98.0 + 70.0 * std::exp(-t / 0.05)) / rate;
        const double stick = RunLowpass(lp, NextNoise(rng), 4000, rate) * std::exp(-t / 0.004);
        s[i] = Saturate(std::sin(phase) * std::exp(-t / 0.21) + 0.5 * stick, 1.3);
    }
    FadeEdges(s, 0, 400);
    return Named("tom", s, 0.95, 24, 64);
}

// A deep falling sine under the big downbeats, made at half rate: it holds
// nothing above a few hundred hertz.
XmInstrument MakeBoom() {
    const double rate = BaseRate * 2;
    Signal s(static_cast<size_t>(2.2 * rate));
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i, rate);
        phase += 2 * Pi * (31.0 + 75.0 * std::exp(-t / 0.22)) / rate;
        const double env = (1.0 - std::exp(-t / 0.003)) * std::exp(-t / 0.75);
        s[i] = Saturate(std::sin(phase) * env, 2.2);
    }
    FadeEdges(s, 0, 600);
    return Named("boom", s, 0.95, 12, 64);
}

// Band-passed noise whose centre climbs for one whole song position.
XmInstrument MakeRiser() {
    const double rate = BaseRate * 2;
    const double seconds = 32 * 6 * 2.5 / 125;
    Signal s(static_cast<size_t>(seconds * rate));
    Rng rng{0x21553u};
    Svf f;
    for (size_t i = 0; i < s.size(); ++i) {
        const double x = double(i) / s.size();
        const double cutoff = 220.0 * std::pow(6200.0 / 220.0, x);
        const SvfOut o = RunSvf(f, NextNoise(rng), cutoff, 1.5 + 4.0 * x, rate);
        s[i] = o.band * std::pow(x, 1.6) * (0.6 + 0.4 * x);
    }
    FadeEdges(s, 0, 300);
    return Named("riser", s, 0.9, 12, 64);
}

// --- Tonal instruments ---

// A looped instrument whose tone darkens over its first `attackCycles`
// periods and then repeats its last period for as long as it is held.
// `amplitude(h, x)` gives harmonic h's level at x = 0 (start) .. 1 (end of
// the attack and the whole loop).
XmInstrument MakeEvolvingLoop(const char* name, int period, int harmonics, int attackCycles,
                              double (*amplitude)(int, double), uint32_t seed) {
    const size_t frames = static_cast<size_t>(period) * (attackCycles + 1);
    Signal s(frames, 0.0);
    Rng rng{seed};
    std::vector<double> phases(harmonics);
    for (double& p : phases) p = (NextRandom(rng) / 4294967296.0) * 2 * Pi;
    const size_t attackFrames = static_cast<size_t>(period) * attackCycles;
    for (size_t i = 0; i < frames; ++i) {
        const double x = i < attackFrames ? double(i) / attackFrames : 1.0;
        double v = 0;
        for (int h = 1; h <= harmonics; ++h)
            v += amplitude(h, x) * std::sin(phases[h - 1] + 2 * Pi * h * double(i % period) / period);
        s[i] = v;
    }
    const int relative = static_cast<int>(std::lround(12 * std::log2(period / 32.0)));
    XmInstrument ins = Named(name, s, 0.9, relative, 64);
    ins.sample.loopStart = attackFrames;
    ins.sample.loopLength = period;
    return ins;
}

double BassAmplitude(int h, double x) {
    // Saw through a resonant low-pass whose corner falls from the 22nd to the
    // 7th harmonic; a little extra fundamental for weight.
    const double corner = 7.0 + 15.0 * (1 - x) * (1 - x);
    double a = SawHarmonic(h) * HarmonicLowpass(h, corner, 0.9);
    if (h == 1) a *= 1.35;
    return a;
}

XmInstrument MakeBass() {
    XmInstrument ins = MakeEvolvingLoop("bass", 256, 100, 28, BassAmplitude, 0xBA55u);
    // A short punch, then a held level; key-off ends it within three ticks,
    // which keeps the bass lines staccato.
    ins.volumeEnvelope.points = {{0, 64}, {4, 50}, {7, 0}};
    ins.volumeEnvelope.sustain = 1;
    ins.fadeout = 0x800;
    return ins;
}

double PluckAmplitude(int h, double x) {
    const double corner = 3.5 + 14.0 * (1 - x) * (1 - x);
    return PulseHarmonic(h, 0.3) * HarmonicLowpass(h, corner, 0.5);
}

XmInstrument MakePluck() {
    XmInstrument ins = MakeEvolvingLoop("pluck", 64, 20, 40, PluckAmplitude, 0x9E0Cu);
    ins.sample.panning = 92;
    ins.volumeEnvelope.points = {{0, 64}, {3, 44}, {10, 22}, {24, 8}, {44, 0}};
    ins.fadeout = 0x1000;
    return ins;
}

// Several saws at slightly different whole numbers of cycles in one long
// loop, so that the loop closes without a seam and the voices beat gently
// against each other.
Signal DetunedSaws(int period, int loopCycles, const std::vector<std::pair<int, double>>& voices,
                   int harmonics, double corner, Rng& rng) {
    const size_t frames = static_cast<size_t>(period) * loopCycles;
    Signal s(frames, 0.0);
    for (const auto& [cycles, gain] : voices) {
        std::vector<double> amps(harmonics);
        for (int h = 1; h <= harmonics; ++h) amps[h - 1] = SawHarmonic(h) * HarmonicLowpass(h, corner, 0.0);
        AddHarmonics(s, 0, frames, double(cycles) / frames, amps, rng, gain);
    }
    return s;
}

XmInstrument MakePad() {
    Rng rng{0xFADu};
    // 128 periods per loop: neighbours one cycle apart beat at 1/128 of the
    // note's frequency (about 13 cents).
    Signal s = DetunedSaws(128, 128, {{126, 0.45}, {127, 0.8}, {128, 1.0}, {129, 0.8}, {130, 0.45}}, 34, 7.0, rng);
    XmInstrument ins = Named("pad", s, 0.9, 24, 64);
    ins.sample.loopStart = 0;
    ins.sample.loopLength = static_cast<uint32_t>(s.size());
    ins.volumeEnvelope.points = {{0, 0}, {8, 64}, {24, 54}, {88, 0}};
    ins.volumeEnvelope.sustain = 2;
    return ins;
}

XmInstrument MakeLead() {
    Rng rng{0x1EADu};
    // Two saws 1/128 of the pitch apart (13 cents), period 64 frames, with a
    // square one octave down for body.
    const int period = 64, loopCycles = 128;
    Signal s = DetunedSaws(period, loopCycles, {{128, 1.0}, {129, 0.75}}, 20, 9.0, rng);
    std::vector<double> square(10);
    for (int h = 1; h <= 10; ++h) square[h - 1] = (h % 2) ? 1.0 / h : 0.0;
    AddHarmonics(s, 0, s.size(), 64.0 / s.size(), square, rng, 0.45);
    XmInstrument ins = Named("lead", s, 0.9, 12, 64);
    ins.sample.loopStart = 0;
    ins.sample.loopLength = static_cast<uint32_t>(s.size());
    ins.volumeEnvelope.points = {{0, 0}, {1, 64}, {10, 52}, {18, 0}};
    ins.volumeEnvelope.sustain = 2;
    ins.fadeout = 0x400;
    // A delayed, gentle vibrato on held notes.
    ins.vibratoType = 0;
    ins.vibratoSweep = 40;
    ins.vibratoDepth = 4;
    ins.vibratoRate = 10;
    return ins;
}

// A two-operator FM bell, fundamental at C5 (64-frame period at DrumRate).
XmInstrument MakeBell() {
    const double rate = DrumRate, f = rate / 64;
    Signal s(static_cast<size_t>(2.4 * rate));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i, rate);
        const double index = 0.3 + 2.2 * std::exp(-t / 0.35);
        const double mod = std::sin(2 * Pi * f * 3.5 * t) * index;
        const double tine = std::sin(2 * Pi * f * t + mod);
        const double body = 0.4 * std::sin(2 * Pi * f * t + 0.6 * std::sin(2 * Pi * f * t) * std::exp(-t / 0.8));
        s[i] = (tine + body) * (1.0 - std::exp(-t / 0.002)) * std::exp(-t / 0.75);
    }
    FadeEdges(s, 0, 2000);
    return Named("bell", s, 0.9, 12, 64, 160);
}

// A minor chord of detuned saws whose brightness dies with it, on root C4:
// the notes A-4 and E-5 give A minor and E minor.
XmInstrument MakeStab() {
    const double rate = DrumRate, root = rate / 128;
    Signal s(static_cast<size_t>(0.7 * rate));
    Rng rng{0x57ABu};
    const double tones[] = {0.5, 1.0, std::pow(2.0, 3 / 12.0), std::pow(2.0, 7 / 12.0), 2.0};
    const double detune[] = {0.9966, 1.0, 1.0034};
    std::vector<double> corner(s.size());
    for (size_t i = 0; i < s.size(); ++i) corner[i] = 2.0 + 20.0 * std::exp(-Seconds(i, rate) / 0.09);
    for (double tone : tones) {
        for (double d : detune) {
            const double f = root * tone * d;
            const int harmonics = static_cast<int>(7000.0 / f);
            for (int h = 1; h <= harmonics; ++h) {
                const double phase = (NextRandom(rng) / 4294967296.0) * 2 * Pi;
                const double a = SawHarmonic(h) * (tone < 1 ? 0.7 : 0.45);
                const double step = 2 * Pi * f * h / rate;
                for (size_t i = 0; i < s.size(); ++i)
                    s[i] += a * HarmonicLowpass(h, corner[i], 0.3) * std::sin(phase + step * i);
            }
        }
    }
    for (size_t i = 0; i < s.size(); ++i) s[i] *= std::exp(-Seconds(i, rate) / 0.2);
    FadeEdges(s, 30, 600);
    return Named("chord stab", s, 0.9, 24, 64);
}

}  // namespace

std::vector<XmInstrument> MakeInstruments() {
    std::vector<XmInstrument> all(InstrumentCount);
    all[InsKick - 1] = MakeKick();
    all[InsSnare - 1] = MakeSnare();
    all[InsClap - 1] = MakeClap();
    all[InsHatClosed - 1] = MakeHatClosed();
    all[InsHatOpen - 1] = MakeHatOpen();
    all[InsCrash - 1] = MakeCrash();
    all[InsTom - 1] = MakeTom();
    all[InsBoom - 1] = MakeBoom();
    all[InsRiser - 1] = MakeRiser();
    all[InsReverseCymbal - 1] = MakeReverseCymbal();
    all[InsBass - 1] = MakeBass();
    all[InsPad - 1] = MakePad();
    all[InsPluck - 1] = MakePluck();
    all[InsLead - 1] = MakeLead();
    all[InsBell - 1] = MakeBell();
    all[InsStab - 1] = MakeStab();
    return all;
}
