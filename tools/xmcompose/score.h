// The song as one long timeline of rows, written by the arrangement with a
// few notation helpers, then cut into 32-row patterns for the file.
#pragma once
#include <string_view>
#include <vector>

#include "xm_file.h"

enum ChannelNumber : int {
    ChKick,
    ChSnare,
    ChHat,
    ChPerc,  // toms, the boom under big downbeats, the riser
    ChBass,
    ChPad1,
    ChPad2,
    ChPad3,
    ChArp,
    ChLead,
    ChEcho,  // the lead's echo or its harmony, or a counter-melody
    ChFx,    // crash and reverse cymbal
    ChannelCount
};

constexpr int RowsPerPosition = 32;
constexpr int RowsPerBar = 16;

struct Score {
    int positions = 0;
    std::vector<XmCell> cells;  // positions * RowsPerPosition rows of ChannelCount cells
};

Score MakeScore(int positions);
constexpr int At(int position, int row) { return position * RowsPerPosition + row; }
XmCell& CellAt(Score& score, int row, int channel);

// "A4", "C#5", "Bb3": octave 4 is the tracker's C-4 octave. 97 for "-".
int NoteNumber(std::string_view name);
uint8_t VolumeByte(int volume);  // volume column "set volume", clamped to 0..64

struct Chord {
    std::string_view name;
    int bass;      // root in the bass register
    int pad[3];    // three voices, led smoothly from chord to chord
    int arp[4];    // chord tones for the arpeggios, low to high
    bool minor;
};
const Chord& ChordNamed(std::string_view name);
// Chord names separated by blanks, one per bar.
std::vector<const Chord*> Progression(std::string_view names);

// Drum line, one character per row ('|' and blanks are ignored):
// X full, x 3/4, o 1/2, g ghost (1/4), R and r retriggered twice within the
// row (full, 1/2), '.' nothing.
void Drums(Score& score, int row, int channel, int instrument, std::string_view pattern, int volume,
           int note = 49);

// Notes as blank-separated tokens, one per row: a note name starts a note,
// '.' holds, '-' releases; '|' between bars is checked to fall every 16 rows.
// `pan` >= 0 adds a set-panning effect to every note.
void Melody(Score& score, int row, int channel, int instrument, std::string_view tokens, int volume,
            int pan = -1);

// Bass line over a chord, one character per row: R root, O octave above,
// F fifth above, lower case for a softer note, '-' release, '.' nothing.
void BassLine(Score& score, int row, const Chord& chord, std::string_view pattern, int volume);

enum class PadStyle { Plain, Pump, Swell };
// The chord on the three pad channels for `rows` rows. Pump ducks the
// volume on every beat (the kick's side-chain); Swell fades in from silence.
void PadChord(Score& score, int row, const Chord& chord, int rows, int volume, PadStyle style,
              bool retrigger = true);

// Arpeggio over the chord's tones, one character per row: '0'..'3' pick a
// tone, '4'..'7' the same an octave up, '.' nothing. Beats are accented.
void Arpeggio(Score& score, int row, const Chord& chord, std::string_view pattern, int volume);

// Copies of the notes of channel `from` in rows [first, last): delayed and
// softer (an echo), or a diatonic third below in A minor (a harmony), with
// G# instead of G in bars whose chord holds G# (`bars`, one chord per bar
// from `first`).
void EchoOf(Score& score, int first, int last, int from, int to, int delay, double level, int pan);
void HarmonyOf(Score& score, int first, int last, int from, int to, double level, int pan,
               const std::vector<const Chord*>& bars);

// Cuts the timeline into patterns, one per song position, sharing
// identical ones.
XmModule ToModule(const Score& score, std::vector<XmInstrument> instruments, int restart);
