/*
 * Builds the song as one flat grid of cells (positions × RowsPerPosition rows × ChannelCount
 * channels) and fills it through writers for drums, melodies, bass lines, pad chords, arpeggios,
 * echoes and harmonies. Note and chord names are parsed into note numbers, and chords come from a
 * fixed spelling table that is built on the first lookup. Every write goes through CellAt, which
 * throws on a row or channel outside the grid. ToModule then cuts the grid into one pattern per
 * position, shares identical patterns, and lists them in the order table.
 */
#include "score.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "instruments.h"

Score MakeScore(int positions) {
    Score s;
    s.positions = positions;
    s.cells.resize(static_cast<size_t>(positions) * RowsPerPosition * ChannelCount);
    return s;
}

// Rows run across positions, so row r of position p is p * RowsPerPosition + r; the cells are
// stored row by row with all channels of a row side by side.
XmCell& CellAt(Score& score, int row, int channel) {
    if (row < 0 || row >= score.positions * RowsPerPosition || channel < 0 || channel >= ChannelCount)
        throw std::out_of_range("row " + std::to_string(row) + " channel " + std::to_string(channel));
    return score.cells[static_cast<size_t>(row) * ChannelCount + channel];
}

// Takes a letter, an optional # or b, and one octave digit: "A1" is 1*12 + 9 + 1 = 22 and "C4" is
// 49. A result outside 1..96, such as "Cb0", throws.
int NoteNumber(std::string_view name) {
    if (name == "-") return KeyOff;
    static const int semitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') throw std::invalid_argument(std::string(name));
    int semitone = semitones[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == '#') semitone += 1, ++i;
    else if (name[i] == 'b') semitone -= 1, ++i;
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '7') throw std::invalid_argument(std::string(name));
    const int note = (name[i] - '0') * 12 + semitone + 1;
    if (note < 1 || note > 96) throw std::invalid_argument(std::string(name));
    return note;
}

// Builds an XM volume-column byte, where 0x10..0x50 sets volume 0..64; the clamp keeps scaled
// levels inside that range.
uint8_t VolumeByte(int volume) { return static_cast<uint8_t>(0x10 + std::clamp(volume, 0, 64)); }

namespace {

// Chord notes are spelled as names and turned into numbers by MakeChords; arp holds four ascending
// tones that Arpeggio indexes.
struct ChordSpelling {
    const char* name;
    const char* bass;
    const char* pad[3];
    const char* arp[4];
    bool minor;
};

// Voicings stay between G3 and F4 so that the pad moves by steps.
const ChordSpelling Spellings[] = {
    {"Am", "A1", {"A3", "C4", "E4"}, {"A4", "C5", "E5", "A5"}, true},
    {"F", "F1", {"A3", "C4", "F4"}, {"F4", "A4", "C5", "F5"}, false},
    {"C", "C2", {"G3", "C4", "E4"}, {"G4", "C5", "E5", "G5"}, false},
    {"G", "G1", {"G3", "B3", "D4"}, {"G4", "B4", "D5", "G5"}, false},
    {"E", "E1", {"G#3", "B3", "E4"}, {"G#4", "B4", "E5", "G#5"}, false},
    {"E7", "E1", {"G#3", "B3", "D4"}, {"G#4", "B4", "D5", "E5"}, false},
    {"Dm", "D2", {"A3", "D4", "F4"}, {"A4", "D5", "F5", "A5"}, true},
    {"Em", "E1", {"G3", "B3", "E4"}, {"G4", "B4", "E5", "G5"}, true},
};

std::vector<Chord> MakeChords() {
    std::vector<Chord> chords;
    for (const ChordSpelling& s : Spellings) {
        Chord c{s.name, NoteNumber(s.bass), {}, {}, s.minor};
        for (int i = 0; i < 3; ++i) c.pad[i] = NoteNumber(s.pad[i]);
        for (int i = 0; i < 4; ++i) c.arp[i] = NoteNumber(s.arp[i]);
        chords.push_back(c);
    }
    return chords;
}

// Blank-separated tokens; a bar line '|' is a token of its own even when it
// touches a neighbour.
std::vector<std::string_view> Tokens(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (text[i] == '|') {
            out.push_back(text.substr(i++, 1));
            continue;
        }
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '|') ++j;
        out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// Rows of a one-character-per-row pattern, without the separators.
std::string Steps(std::string_view pattern) {
    std::string out;
    for (char c : pattern)
        if (c != ' ' && c != '|') out += c;
    return out;
}

// Rounds to the nearest step: 48 at 0.28 gives lround(13.44) = 13.
int Scaled(int volume, double fraction) { return static_cast<int>(std::lround(volume * fraction)); }

// Reads back a set-volume byte; an empty or different volume column counts as full volume, 64.
int CellVolume(const XmCell& c) { return c.volume >= 0x10 && c.volume <= 0x50 ? c.volume - 0x10 : 64; }

}  // namespace

// The table is built once, and a bad spelling throws on the first lookup. The returned reference
// points into that static vector and stays valid for the whole run.
const Chord& ChordNamed(std::string_view name) {
    static const std::vector<Chord> chords = MakeChords();
    for (const Chord& c : chords)
        if (c.name == name) return c;
    throw std::invalid_argument("unknown chord " + std::string(name));
}

std::vector<const Chord*> Progression(std::string_view names) {
    std::vector<const Chord*> out;
    for (std::string_view n : Tokens(names)) out.push_back(&ChordNamed(n));
    return out;
}

// Each step character fills one row from `row` on. A step writes note, instrument and volume, so
// an effect already in the cell stays unless the step is a retrigger. With volume 48, 'x' gives
// 36.
void Drums(Score& score, int row, int channel, int instrument, std::string_view pattern, int volume, int note) {
    const std::string steps = Steps(pattern);
    for (size_t i = 0; i < steps.size(); ++i) {
        double level = 0;
        bool retrigger = false;
        switch (steps[i]) {
            case 'X': level = 1.0; break;
            case 'x': level = 0.75; break;
            case 'o': level = 0.5; break;
            case 'g': level = 0.28; break;
            case 'R': level = 1.0, retrigger = true; break;
            case 'r': level = 0.5, retrigger = true; break;
            case '.': continue;
            default: throw std::invalid_argument("drum step " + std::string(1, steps[i]));
        }
        XmCell& c = CellAt(score, row + static_cast<int>(i), channel);
        c.note = static_cast<uint8_t>(note);
        c.instrument = static_cast<uint8_t>(instrument);
        c.volume = VolumeByte(Scaled(volume, level));
        if (retrigger) c.effect = 0x0E, c.param = 0x93;  // again on the row's fourth tick
    }
}

// Each token takes one row and '.' leaves its cell untouched; '|' takes no row and must fall a
// whole bar after `row`. A key-off token sets only the note, and a negative pan adds no panning
// effect.
void Melody(Score& score, int row, int channel, int instrument, std::string_view tokens, int volume, int pan) {
    int r = row;
    for (std::string_view t : Tokens(tokens)) {
        if (t == "|") {
            if ((r - row) % RowsPerBar != 0) throw std::invalid_argument("bar line off the beat in a melody");
            continue;
        }
        if (t != ".") {
            XmCell& c = CellAt(score, r, channel);
            c.note = static_cast<uint8_t>(NoteNumber(t));
            if (c.note != KeyOff) {
                c.instrument = static_cast<uint8_t>(instrument);
                c.volume = VolumeByte(volume);
                if (pan >= 0) c.effect = 0x08, c.param = static_cast<uint8_t>(pan);
            }
        }
        ++r;
    }
}

// R is the chord's bass note, O an octave up, F a fifth up; lowercase plays at 70%. Over Am (A1 =
// 22), 'f' writes 29, E2, at 0.7 of the volume.
void BassLine(Score& score, int row, const Chord& chord, std::string_view pattern, int volume) {
    const std::string steps = Steps(pattern);
    for (size_t i = 0; i < steps.size(); ++i) {
        const char s = steps[i];
        if (s == '.') continue;
        XmCell& c = CellAt(score, row + static_cast<int>(i), ChBass);
        if (s == '-') {
            c.note = KeyOff;
            continue;
        }
        int note = chord.bass;
        switch (s) {
            case 'R': case 'r': break;
            case 'O': case 'o': note += 12; break;
            case 'F': case 'f': note += 7; break;
            default: throw std::invalid_argument("bass step " + std::string(1, s));
        }
        c.note = static_cast<uint8_t>(note);
        c.instrument = InsBass;
        c.volume = VolumeByte(s >= 'a' ? Scaled(volume, 0.7) : volume);
    }
}

// Writes to ChPad1 and the two channels after it. Without retrigger, only volume bytes change, so
// notes already sounding carry on. Plain sets volume only on the first row; Pump cycles by the
// row's offset from `row`, so it meets the kick only when `row` starts a beat; Swell over 16 rows
// rises from (1/16)^1.5 ≈ 0.016 to 1.
void PadChord(Score& score, int row, const Chord& chord, int rows, int volume, PadStyle style, bool retrigger) {
    static const int pans[3] = {0x48, 0x80, 0xB8};
    // Volume over the four rows of a beat: down on the kick, back by the offbeat.
    static const double pump[4] = {0.35, 0.7, 0.95, 1.0};
    for (int v = 0; v < 3; ++v) {
        const int channel = ChPad1 + v;
        for (int i = 0; i < rows; ++i) {
            XmCell& c = CellAt(score, row + i, channel);
            double level = 1.0;
            if (style == PadStyle::Pump) level = pump[i % 4];
            if (style == PadStyle::Swell) level = std::pow(double(i + 1) / rows, 1.5);
            if (i == 0 && retrigger) {
                c.note = static_cast<uint8_t>(chord.pad[v]);
                c.instrument = InsPad;
                c.effect = 0x08;
                c.param = static_cast<uint8_t>(pans[v]);
                c.volume = VolumeByte(Scaled(volume, level));
            } else if (style != PadStyle::Plain || i == 0) {
                c.volume = VolumeByte(Scaled(volume, level));
            }
        }
    }
}

// Digits 0-3 pick chord tones and 4-7 the same tones an octave up: over Am, '5' is C5 + 12 = C6.
// Accents follow the step's place in the pattern: every fourth step full, other even steps 0.8,
// odd steps 0.62.
void Arpeggio(Score& score, int row, const Chord& chord, std::string_view pattern, int volume) {
    const std::string steps = Steps(pattern);
    for (size_t i = 0; i < steps.size(); ++i) {
        const char s = steps[i];
        if (s == '.') continue;
        if (s < '0' || s > '7') throw std::invalid_argument("arpeggio step " + std::string(1, s));
        const int index = s - '0';
        XmCell& c = CellAt(score, row + static_cast<int>(i), ChArp);
        c.note = static_cast<uint8_t>(chord.arp[index % 4] + (index / 4) * 12);
        c.instrument = InsPluck;
        const double accent = (i % 4 == 0) ? 1.0 : (i % 2 == 0 ? 0.8 : 0.62);
        c.volume = VolumeByte(Scaled(volume, accent));
    }
}

// Each note in rows [first, last) of `from` replaces the whole cell `delay` rows later on `to`.
// Echoes past the end of the score are dropped, and key-offs are copied without volume or pan.
void EchoOf(Score& score, int first, int last, int from, int to, int delay, double level, int pan) {
    for (int r = first; r < last; ++r) {
        const XmCell src = CellAt(score, r, from);
        if (!src.note || r + delay >= score.positions * RowsPerPosition) continue;
        XmCell& c = CellAt(score, r + delay, to);
        c = XmCell{};
        c.note = src.note;
        if (src.note != KeyOff) {
            c.instrument = src.instrument;
            c.volume = VolumeByte(Scaled(CellVolume(src), level));
            c.effect = 0x08;
            c.param = static_cast<uint8_t>(pan);
        }
    }
}

// Puts each note a third lower within A minor. A source C5 (61) has pitch class 0, degree 2; the
// target scale[0] = 9 lies above 0, so the octave drops: 4*12 + 9 + 1 = 58, A4. The chord for each
// row is `bars` at the bar counted from `first`; too few bars throws. Over a chord holding G#
// (pitch class 8), G and G# both become G#.
void HarmonyOf(Score& score, int first, int last, int from, int to, double level, int pan,
               const std::vector<const Chord*>& bars) {
    for (int r = first; r < last; ++r) {
        const XmCell src = CellAt(score, r, from);
        if (!src.note) continue;
        XmCell& c = CellAt(score, r, to);
        c = XmCell{};
        c.note = src.note;
        if (src.note == KeyOff) continue;
        // A minor, natural or with the leading note G# over the dominant.
        const Chord& chord = *bars.at(static_cast<size_t>((r - first) / RowsPerBar));
        const bool leading = std::any_of(chord.pad, chord.pad + 3, [](int n) { return (n - 1) % 12 == 8; });
        const int scale[7] = {9, 11, 0, 2, 4, 5, leading ? 8 : 7};
        const int n = src.note - 1;
        int pc = n % 12, octave = n / 12;
        if (pc == 8 || pc == 7) pc = scale[6];
        const int degree = static_cast<int>(std::find(scale, scale + 7, pc) - scale);
        if (degree == 7) throw std::invalid_argument("harmony of a note outside A minor");
        const int target = scale[(degree + 5) % 7];  // two steps down
        if (target > pc) --octave;
        c.note = static_cast<uint8_t>(octave * 12 + target + 1);
        c.instrument = src.instrument;
        c.volume = VolumeByte(Scaled(CellVolume(src), level));
        c.effect = 0x08;
        c.param = static_cast<uint8_t>(pan);
    }
}

// Patterns are compared whole, so positions with equal cells share one pattern index; the orders
// are stored as bytes.
XmModule ToModule(const Score& score, std::vector<XmInstrument> instruments, int restart) {
    XmModule m;
    m.channels = ChannelCount;
    m.restart = restart;
    m.instruments = std::move(instruments);
    const size_t perPattern = static_cast<size_t>(RowsPerPosition) * ChannelCount;
    for (int p = 0; p < score.positions; ++p) {
        XmPattern pattern;
        pattern.rows = RowsPerPosition;
        pattern.channels = ChannelCount;
        pattern.cells.assign(score.cells.begin() + p * perPattern, score.cells.begin() + (p + 1) * perPattern);
        auto same = std::find(m.patterns.begin(), m.patterns.end(), pattern);
        if (same == m.patterns.end()) {
            m.patterns.push_back(pattern);
            same = m.patterns.end() - 1;
        }
        m.orders.push_back(static_cast<uint8_t>(same - m.patterns.begin()));
    }
    return m;
}
