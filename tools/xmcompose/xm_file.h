// The Extended Module file as this tool writes it: version 0x0104, linear
// frequency table, unpacked-then-packed patterns, one sample per instrument,
// 16-bit delta-coded sample data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t KeyOff = 97;  // the note value that releases a note

struct XmCell {
    uint8_t note = 0;        // 1..96 (C-0..B-7), KeyOff, 0 = none
    uint8_t instrument = 0;  // 1..128, 0 = none
    uint8_t volume = 0;      // volume column byte, 0 = none
    uint8_t effect = 0;
    uint8_t param = 0;
    bool operator==(const XmCell&) const = default;
};

struct XmPattern {
    int rows = 32;
    int channels = 0;
    std::vector<XmCell> cells;  // rows * channels, row-major
    bool operator==(const XmPattern&) const = default;
};

struct XmEnvelopePoint {
    uint16_t tick = 0;
    uint16_t value = 0;  // 0..64
};

struct XmEnvelope {
    std::vector<XmEnvelopePoint> points;  // at most 12; empty = off
    int sustain = -1;                     // point index, -1 = none
    int loopStart = -1, loopEnd = -1;     // point indices, -1 = no loop
};

struct XmSample {
    std::string name;
    std::vector<int16_t> data;
    uint32_t loopStart = 0, loopLength = 0;  // in sample frames; length 0 = no loop
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
};

struct XmInstrument {
    std::string name;
    XmSample sample;
    XmEnvelope volumeEnvelope;
    uint16_t fadeout = 0;
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

struct XmModule {
    std::string name;
    std::string tracker;
    int channels = 8;
    int speed = 6;
    int tempo = 125;
    int restart = 0;
    std::vector<uint8_t> orders;
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
};

std::vector<uint8_t> WriteXm(const XmModule& module);
