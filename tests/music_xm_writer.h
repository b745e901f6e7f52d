// A small XM writer for the music tests: just enough of the format to make
// songs whose positions, row counts, speeds and tempos are known, with one
// looped sample so that they make sound.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace xmtest {

struct Cell {
    uint8_t note = 0;  // 1..96, 97 = key off, 0 = none
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct Pattern {
    int rows = 64;
    // cells[row][channel]; rows left out are empty.
    std::vector<std::vector<Cell>> cells;
    void Set(int row, int channel, Cell cell) {
        if (static_cast<int>(cells.size()) <= row) cells.resize(row + 1);
        if (static_cast<int>(cells[row].size()) <= channel) cells[row].resize(channel + 1);
        cells[row][channel] = cell;
    }
};

struct Song {
    std::vector<uint8_t> orders;
    int restart = 0;
    int channels = 2;
    int speed = 6;
    int tempo = 125;
    uint16_t version = 0x0104;
    bool withInstrument = true;
    std::vector<Pattern> patterns;
};

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline void PutText(std::vector<uint8_t>& out, const char* text, size_t size) {
    std::string s(text);
    s.resize(size, '\0');
    out.insert(out.end(), s.begin(), s.end());
}

inline std::vector<uint8_t> Build(const Song& song) {
    std::vector<uint8_t> out;
    PutText(out, "Extended Module: ", 17);
    PutText(out, "music test", 20);
    out.push_back(0x1A);
    PutText(out, "test writer", 20);
    Put16(out, song.version);
    Put32(out, 276);  // header size, counted from this field
    Put16(out, static_cast<uint32_t>(song.orders.size()));
    Put16(out, song.restart);
    Put16(out, song.channels);
    Put16(out, static_cast<uint32_t>(song.patterns.size()));
    Put16(out, song.withInstrument ? 1 : 0);
    Put16(out, 1);  // linear frequency table
    Put16(out, song.speed);
    Put16(out, song.tempo);
    for (int i = 0; i < 256; ++i) out.push_back(i < static_cast<int>(song.orders.size()) ? song.orders[i] : 0);

    for (const Pattern& p : song.patterns) {
        std::vector<uint8_t> data;
        for (int r = 0; r < p.rows; ++r) {
            for (int c = 0; c < song.channels; ++c) {
                Cell cell;
                if (r < static_cast<int>(p.cells.size()) && c < static_cast<int>(p.cells[r].size()))
                    cell = p.cells[r][c];
                // Packed form: a flag byte saying which of the five follow.
                uint8_t flags = 0x80;
                if (cell.note) flags |= 1;
                if (cell.instrument) flags |= 2;
                if (cell.volume) flags |= 4;
                if (cell.effect) flags |= 8;
                if (cell.param) flags |= 16;
                data.push_back(flags);
                if (cell.note) data.push_back(cell.note);
                if (cell.instrument) data.push_back(cell.instrument);
                if (cell.volume) data.push_back(cell.volume);
                if (cell.effect) data.push_back(cell.effect);
                if (cell.param) data.push_back(cell.param);
            }
        }
        Put32(out, 9);
        out.push_back(0);
        Put16(out, p.rows);
        Put16(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }

    if (song.withInstrument) {
        // One instrument with one looped 8-bit square wave of 32 samples.
        size_t start = out.size();
        Put32(out, 263);
        PutText(out, "square", 22);
        out.push_back(0);
        Put16(out, 1);
        Put32(out, 40);
        for (int i = 0; i < 96; ++i) out.push_back(0);  // every key plays sample 0
        for (int i = 0; i < 96; ++i) out.push_back(0);  // envelopes unused
        for (int i = 0; i < 14; ++i) out.push_back(0);  // envelope settings, vibrato
        Put16(out, 0);                                  // fadeout
        while (out.size() < start + 263) out.push_back(0);
        const int length = 32;
        Put32(out, length);
        Put32(out, 0);
        Put32(out, length);
        out.push_back(48);    // volume
        out.push_back(0);     // finetune
        out.push_back(1);     // forward loop, 8-bit
        out.push_back(0x80);  // panning
        out.push_back(0);     // relative note
        out.push_back(0);
        PutText(out, "square", 22);
        // Delta-coded sample data.
        int8_t previous = 0;
        for (int i = 0; i < length; ++i) {
            int8_t value = i < length / 2 ? 60 : -60;
            out.push_back(static_cast<uint8_t>(static_cast<int8_t>(value - previous)));
            previous = value;
        }
    }
    return out;
}

// A song of `orders.size()` positions over patterns of the given row counts,
// each pattern starting a note on channel 0 at row 0.
inline Song MakeSong(const std::vector<int>& patternRows, const std::vector<uint8_t>& orders,
                     int restart, int speed, int tempo) {
    Song song;
    song.orders = orders;
    song.restart = restart;
    song.speed = speed;
    song.tempo = tempo;
    for (int rows : patternRows) {
        Pattern p;
        p.rows = rows;
        p.Set(0, 0, Cell{49, 1, 0, 0, 0});
        song.patterns.push_back(p);
    }
    return song;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace xmtest
