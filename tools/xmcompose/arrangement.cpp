#include "arrangement.h"

#include <cmath>
#include <string>
#include <vector>

#include "instruments.h"

namespace {

constexpr int C4 = 49;

// Mix levels (volume column, 0..64).
constexpr int KickLevel = 50, ClapLevel = 60, SnareLevel = 54, HatLevel = 56, OpenHatLevel = 44;
constexpr int CrashLevel = 44, BoomLevel = 50, TomLevel = 48, BassLevel = 52, PadLevel = 20;
constexpr int ArpLevel = 26, LeadLevel = 48, BellLevel = 34, StabLevel = 50;
constexpr double EchoLevel = 0.42, HarmonyLevel = 0.6;
constexpr int EchoPan = 0xC8, HarmonyPan = 0x40;

// Bass lines (one bar): offbeat eighths, a rolling offbeat figure, driving
// sixteenths around the kick, whole notes, and the interlude's riff.
constexpr const char* BassOffbeat = "..R-..R-..R-..R-";
constexpr const char* BassRolling = "..Rr..Or..Rr..Or";
constexpr const char* BassDriving = ".rRr.rOr.rRr.rOr";
constexpr const char* BassWhole = "R.......o.......";
constexpr const char* BassRiff = "R..r..R..r..O.R-";

// Arpeggios (one bar).
constexpr const char* ArpRolling = "0123532101235321";
constexpr const char* ArpTriplets = "0120120120120123";
constexpr const char* ArpEighths = "0.2.1.3.0.2.1.3.";
constexpr const char* ArpHigh = "5321532153215321";

// Drums (one bar).
constexpr const char* KickFour = "X...X...X...X...";
constexpr const char* KickFourPickup = "X...X...X...X.x.";
constexpr const char* KickHalf = "X.......X.......";
constexpr const char* Backbeat = "....X.......X...";
constexpr const char* HatClosed = "xg.gxg.gxg.gxg.g";
constexpr const char* HatOpen = "..X...X...X...X.";
constexpr const char* HatEighths = "g.o.g.o.g.o.g.o.";
constexpr const char* HatOffbeat = "..o...o...o...o.";
constexpr const char* HatSixteenths = "xggoxggoxggoxggo";

void Bars(Score& s, int row, const char* bar, int count, int channel, int instrument, int volume, int note = C4) {
    for (int b = 0; b < count; ++b) Drums(s, row + b * RowsPerBar, channel, instrument, bar, volume, note);
}

void Crash(Score& s, int row, int volume = CrashLevel) { Drums(s, row, ChFx, InsCrash, "X", volume); }
void Boom(Score& s, int row) { Drums(s, row, ChPerc, InsBoom, "X", BoomLevel); }

// Descending toms over the last four rows before `row`.
void TomFill(Score& s, int row) { Melody(s, row - 4, ChPerc, InsTom, "G4 E4 C4 A3", TomLevel); }

// A snare run, one hit every `step` rows over the `rows` rows before `end`,
// getting louder; with `stutter` the last four rows are struck twice each.
void SnareRoll(Score& s, int end, int rows, int step, int from, int to, bool stutter = false) {
    for (int i = 0; i < rows; i += step) {
        const int volume = from + (to - from) * i / rows;
        Drums(s, end - rows + i, ChSnare, InsSnare, stutter && rows - i <= 4 ? "R" : "X", volume);
    }
}

// One chord per bar from `chords`, starting at `row`.
void ChordBars(Score& s, int row, const std::vector<const Chord*>& chords, const char* bass, int bassLevel,
               const char* arp, int arpLevel, PadStyle pad, int padLevel) {
    const Chord* previous = nullptr;
    for (size_t b = 0; b < chords.size(); ++b) {
        const int r = row + static_cast<int>(b) * RowsPerBar;
        const Chord& c = *chords[b];
        if (bass) BassLine(s, r, c, bass, bassLevel);
        if (arp) Arpeggio(s, r, c, arp, arpLevel);
        PadChord(s, r, c, RowsPerBar, padLevel, pad, &c != previous || pad == PadStyle::Swell);
        previous = &c;
    }
}

// A chip-style lead: a held note whose pitch runs through a chord at the
// tick rate (effect 0xy), in the rhythm given: X starts the note, '.' holds
// it, '-' releases it.
void ChipArp(Score& s, int row, int note, uint8_t arpeggio, std::string_view rhythm, int volume) {
    bool sounding = false;
    int r = row;
    for (char step : rhythm) {
        if (step == ' ' || step == '|') continue;
        XmCell& c = CellAt(s, r++, ChLead);
        if (step == 'X') {
            c.note = static_cast<uint8_t>(note);
            c.instrument = InsLead;
            c.volume = VolumeByte(volume);
            sounding = true;
        } else if (step == '-') {
            c.note = KeyOff;
            sounding = false;
            continue;
        }
        if (sounding) c.effect = 0x00, c.param = arpeggio;
    }
}

// --- The melodies: one token per row, bars of 16 rows ---

// The theme over Am F C G | Am F G E: a 3+3+3+3+2+2 figure, answered; the
// second half closes on the leading note, or runs down into the next bar.
const char* ThemeAOpening =
    "E5 . . D5 . . C5 . . B4 . . C5 . E5 . | F5 . . E5 . . C5 . . A4 . . C5 . D5 . |"
    "E5 . . D5 . . C5 . . G4 . . C5 . E5 . | D5 . . . . . . . B4 . C5 . D5 . . - |";
const char* ThemeAClose =
    "E5 . . D5 . . C5 . . B4 . . C5 . E5 . | F5 . . E5 . . C5 . . A4 . . F5 . E5 . |"
    "D5 . . B4 . . G4 . . B4 . . D5 . . . | B4 . . . C5 . B4 . G#4 . . . . . - . |";
const char* ThemeARun =
    "E5 . . D5 . . C5 . . B4 . . C5 . E5 . | F5 . . E5 . . C5 . . A4 . . F5 . E5 . |"
    "D5 . . B4 . . G4 . . B4 . . D5 . G5 . | E5 . D5 . C5 . B4 . C5 . B4 . A4 . G#4 . |";

// The breakdown's tune over F Em Dm Am F G E E: wide, slow steps.
const char* ThemeB =
    "A4 . . . . . C5 . . . . . F5 . . . | E5 . . . . . . . B4 . . . G4 . . . |"
    "A4 . . . . . D5 . . . . . F5 . . . | E5 . . . . . . . . . . . C5 . . . |"
    "A4 . . . . . C5 . . . . . F5 . . . | G5 . . . . . . . D5 . . . B4 . . . |"
    "G#4 . . . . . B4 . . . . . E5 . . . | D5 . . . . . . . B4 . . . . . - . |";

// The climax over F G Em Am Dm G C E: long notes reaching up to A5.
const char* ThemeC =
    "A5 . . . . . G5 . F5 . . . E5 . . . | D5 . . . . . E5 . G5 . . . . . . . |"
    "G5 . . . E5 . . . B4 . . . E5 . G5 . | A5 . . . . . . . E5 . . . C5 . . . |"
    "F5 . . . . . E5 . D5 . . . A4 . . . | B4 . . . D5 . . . G5 . . . F5 . . . |"
    "E5 . . . . . D5 . C5 . . . G4 . . . | G#4 . . . . . . . B4 . . . D5 . . - |";

// The title's slow phrases, one chord per position, positions 3 to 10.
const char* TitleTune[] = {
    "E5 . . . . . . . . . . . D5 . . . | C5 . . . . . . . G4 . . . . . . . |",    // C
    "B4 . . . . . . . . . . . C5 . . . | D5 . . . . . . . . . . . B4 . . . |",    // G
    "C5 . . . . . . . . . . . B4 . . . | A4 . . . . . . . E5 . . . . . . . |",    // Am
    "F5 . . . . . . . . . . . E5 . . . | C5 . . . . . . . A4 . . . . . . . |",    // F
    "E5 . . . . . . . G5 . . . . . . . | E5 . . . . . D5 . C5 . . . . . . . |",   // C
    "D5 . . . . . . . . . . . . . . . | B4 . . . . . . . G4 . . . B4 . . . |",    // G
    "A4 . . . . . . . C5 . . . . . . . | B4 . . . . . . . D5 . . . . . . . |",    // F | G
    "E5 . . . . . . . . . . . . . . . | G#4 . A4 . B4 . C5 . D5 . E5 . F5 . G#5 . |",  // E
};

// Over the interlude's Am G F E, a slow falling line for the bell.
const char* InterludeBells =
    "E5 . . . . . . . . . . . . . . . | C5 . . . . . . . . . . . A4 . . . |"
    "D5 . . . . . . . . . . . . . . . | B4 . . . . . . . . . . . G4 . . . |"
    "C5 . . . . . . . . . . . . . . . | A4 . . . . . . . . . . . F4 . . . |"
    "B4 . . . . . . . . . . . . . . . | G#4 . . . . . . . E4 . . . . . . . |";

// --- Sections ---

void Intro(Score& s) {
    const Chord& am = ChordNamed("Am");
    PadChord(s, At(0, 0), am, RowsPerPosition, PadLevel + 4, PadStyle::Swell);
    Arpeggio(s, At(0, 16), am, ArpEighths, ArpLevel - 8);
    Drums(s, At(0, 16), ChFx, InsReverseCymbal, "X", 30);
}

void Titles(Score& s) {
    const char* chords[] = {"", "Am Am", "F F", "C C", "G G", "Am Am", "F F", "C C", "G G", "F G", "E E7"};
    for (int p = 1; p <= 10; ++p) {
        const int row = At(p, 0);
        const auto bars = Progression(chords[p]);
        // Every scene opens with a white flash: meet it with a downbeat.
        Crash(s, row, p == 1 ? CrashLevel : CrashLevel - 8);
        if (p == 1) Boom(s, row);

        const bool full = p >= 5;
        const int kick = p < 3 ? KickLevel - 20 : p < 5 ? KickLevel - 12 : p < 9 ? KickLevel - 6 : KickLevel;
        Bars(s, row, KickFour, 2, ChKick, InsKick, kick);
        if (p >= 3 && p != 10) Drums(s, row, ChSnare, InsClap, Backbeat, ClapLevel - 4);
        if (p == 9) SnareRoll(s, At(10, 0), 16, 2, 14, 30);
        if (p == 10) {
            SnareRoll(s, At(10, 16), 16, 2, 18, 30);
            SnareRoll(s, At(11, 0), 16, 1, 24, 48, true);
        }

        const char* hats = p == 1 ? HatOffbeat : p == 2 ? HatEighths : full ? HatClosed : HatSixteenths;
        Bars(s, row, hats, 2, ChHat, InsHatClosed, p == 10 ? HatLevel + 4 : HatLevel - 2);
        if (full && p < 9) Bars(s, row, HatOpen, 2, ChHat, InsHatOpen, OpenHatLevel - 2);

        const char* bass = p < 5 ? BassOffbeat : p < 9 ? BassRolling : p == 9 ? BassOffbeat : BassDriving;
        const char* arp = p < 5 ? ArpEighths : p < 9 ? ArpRolling : ArpTriplets;
        const PadStyle pad = full ? PadStyle::Pump : PadStyle::Plain;
        ChordBars(s, row, bars, bass, BassLevel - (p < 5 ? 8 : 2), arp, ArpLevel - (p < 5 ? 6 : 2), pad,
                  PadLevel + 2);
        if (p == 1) {
            // The pad already holds A minor from the intro: keep it sounding,
            // only set its level.
            for (int ch = ChPad1; ch <= ChPad3; ++ch) {
                XmCell& c = CellAt(s, row, ch);
                c = XmCell{.volume = c.volume};
            }
        }
        if (p >= 3) Melody(s, row, ChLead, InsLead, TitleTune[p - 3], LeadLevel - 2);
    }
    // The echo stops short of position 11, whose A minor it would blur.
    EchoOf(s, At(5, 0), At(11, 0) - 3, ChLead, ChEcho, 3, EchoLevel, EchoPan);
    TomFill(s, At(9, 0));
    Drums(s, At(10, 0), ChPerc, InsRiser, "X", 40);
}

// Position 11: the logo. A hit at row 0 with the flash, a held chord, a
// cymbal swelling into the strobe of rows 21 to 28, a stutter on every row
// of it, then three rows of silence before the pages' downbeat.
void Reveal(Score& s) {
    const int row = At(11, 0);
    const Chord& am = ChordNamed("Am");
    Crash(s, row, CrashLevel + 6);
    Boom(s, row);
    Drums(s, row, ChKick, InsKick, "X", KickLevel);
    Drums(s, row, ChArp, InsStab, "X", StabLevel, NoteNumber("A4"));
    BassLine(s, row, am, "R", BassLevel);
    PadChord(s, row, am, 21, PadLevel + 4, PadStyle::Plain);
    Melody(s, row, ChLead, InsLead, "A5", LeadLevel);
    Drums(s, row + 5, ChEcho, InsReverseCymbal, "X", 36);
    Drums(s, row + 4, ChHat, InsHatClosed, "g.g.g.g.ggggoooo.", HatLevel);

    // The stutter, rows 21 to 28: every channel on every row.
    const int stutter = row + 21;
    Drums(s, stutter, ChKick, InsKick, "xxxxXXXX", KickLevel);
    Drums(s, stutter, ChSnare, InsSnare, "xxxxRRRR", SnareLevel);
    Drums(s, stutter, ChHat, InsHatOpen, "oooorrrr", OpenHatLevel + 8);
    Drums(s, stutter, ChArp, InsStab, "xxxxRRRR", StabLevel, NoteNumber("A4"));
    BassLine(s, stutter, am, "RORORORO-", BassLevel);
    for (int ch : {ChPad1, ChPad2, ChPad3, ChLead}) CellAt(s, stutter, ch).note = KeyOff;
    // Row 29 on: everything has been released or dies away by itself.
}

// How a theme section hands over to what follows.
enum class Ending { Snare, Toms, Swell };

struct ThemeOptions {
    std::string melody = std::string(ThemeAOpening) + ThemeAClose;
    const char* chords = "Am F C G Am F G E";
    const char* arp = ArpRolling;
    bool harmony = false;  // a third below instead of the echo
    Ending ending = Ending::Snare;
    bool boom = false;
    bool congas = false;  // high toms between the beats, from the second bar on
};

void ThemeSection(Score& s, int position, const ThemeOptions& o) {
    const int row = At(position, 0);
    const auto bars = Progression(o.chords);
    const int rows = static_cast<int>(bars.size()) * RowsPerBar;
    Crash(s, row);
    if (o.boom) Boom(s, row);
    for (size_t b = 0; b < bars.size(); ++b) {
        const int r = row + static_cast<int>(b) * RowsPerBar;
        const bool last = b + 1 == bars.size();
        Drums(s, r, ChKick, InsKick, last ? KickFourPickup : KickFour, KickLevel);
        Drums(s, r, ChSnare, InsClap, Backbeat, ClapLevel);
        Drums(s, r, ChSnare, InsSnare, b % 2 ? "..............g." : "......g.........", SnareLevel);
        Drums(s, r, ChHat, InsHatClosed, HatClosed, HatLevel);
        Drums(s, r, ChHat, InsHatOpen, HatOpen, OpenHatLevel);
        // The first bar leaves the channel to the boom's tail.
        if (o.congas && b > 0 && !last)
            Drums(s, r, ChPerc, InsTom, "...x..x....x..x.", TomLevel - 18, NoteNumber("C6"));
    }
    ChordBars(s, row, bars, BassRolling, BassLevel, o.arp, ArpLevel, PadStyle::Pump, PadLevel);
    Melody(s, row, ChLead, InsLead, o.melody, LeadLevel);
    if (o.harmony) HarmonyOf(s, row, row + rows, ChLead, ChEcho, HarmonyLevel, HarmonyPan, bars);
    else EchoOf(s, row, row + rows, ChLead, ChEcho, 3, EchoLevel, EchoPan);
    const int end = row + rows;
    switch (o.ending) {
        case Ending::Snare: SnareRoll(s, end, 4, 1, 26, 42); break;
        case Ending::Toms:
            SnareRoll(s, end - 4, 4, 1, 30, 40);
            TomFill(s, end);
            break;
        case Ending::Swell: Drums(s, end - RowsPerBar, ChFx, InsReverseCymbal, "X", 34); break;
    }
}

// Positions 20 to 27: the drums drop out, the bell takes the tune, then
// everything comes back one layer per position.
void Breakdown(Score& s) {
    const auto bars = Progression("F Em Dm Am F G E E");
    int row = At(20, 0);
    Crash(s, row, CrashLevel + 4);
    Boom(s, row);
    ChordBars(s, row, bars, BassWhole, BassLevel - 18, ArpEighths, ArpLevel - 4, PadStyle::Plain, PadLevel + 2);
    Melody(s, row, ChLead, InsBell, ThemeB, BellLevel);
    EchoOf(s, row, row + 4 * RowsPerPosition, ChLead, ChEcho, 3, 0.5, EchoPan);
    Bars(s, At(22, 0), HatOffbeat, 4, ChHat, InsHatClosed, HatLevel - 6);
    Drums(s, At(23, 16), ChFx, InsReverseCymbal, "X", 34);

    row = At(24, 0);
    Crash(s, row);
    Melody(s, row, ChLead, InsLead, ThemeB, LeadLevel - 4);
    EchoOf(s, row, row + 4 * RowsPerPosition, ChLead, ChEcho, 3, EchoLevel, EchoPan);
    const auto first = std::vector<const Chord*>(bars.begin(), bars.begin() + 2);
    const auto rest = std::vector<const Chord*>(bars.begin() + 2, bars.end());
    ChordBars(s, row, first, BassOffbeat, BassLevel - 4, ArpEighths, ArpLevel - 2, PadStyle::Plain, PadLevel + 4);
    ChordBars(s, At(25, 0), rest, BassOffbeat, BassLevel - 2, ArpRolling, ArpLevel - 2, PadStyle::Pump, PadLevel + 2);
    Bars(s, row, KickHalf, 2, ChKick, InsKick, KickLevel - 6);
    Bars(s, row, HatOffbeat, 2, ChHat, InsHatClosed, HatLevel - 4);
    Bars(s, At(25, 0), KickFour, 6, ChKick, InsKick, KickLevel - 2);
    Bars(s, At(25, 0), Backbeat, 3, ChSnare, InsClap, ClapLevel - 2);
    Bars(s, At(25, 0), HatSixteenths, 4, ChHat, InsHatClosed, HatLevel - 2);
    SnareRoll(s, At(27, 0), 16, 4, 18, 28);
    SnareRoll(s, At(27, 16), 16, 2, 22, 34);
    SnareRoll(s, At(28, 0), 16, 1, 30, 50, true);
    Bars(s, At(27, 0), HatSixteenths, 2, ChHat, InsHatClosed, HatLevel + 2);
    Drums(s, At(27, 0), ChPerc, InsRiser, "X", 38);
}

// Positions 36 to 39: Am G F E, two bars each, with a chip arpeggio lead,
// a bass riff and a falling bell line.
void Interlude(Score& s) {
    const int row = At(36, 0);
    const auto bars = Progression("Am Am G G F F E E");
    Crash(s, row);
    ChordBars(s, row, bars, BassRiff, BassLevel, nullptr, 0, PadStyle::Plain, PadLevel + 2);
    struct Step {
        const char* root;
        uint8_t arpeggio;
    };
    const Step steps[] = {{"A4", 0x37}, {"A4", 0x37}, {"G4", 0x47}, {"G4", 0x47},
                          {"F4", 0x47}, {"F5", 0x47}, {"E4", 0x47}, {"E5", 0x4A}};
    for (int b = 0; b < 8; ++b) {
        const int r = row + b * RowsPerBar;
        ChipArp(s, r, NoteNumber(steps[b].root), steps[b].arpeggio, "X.-X.-X..-X-X..-", LeadLevel - 6);
        Drums(s, r, ChKick, InsKick, b == 7 ? KickFourPickup : KickFour, KickLevel);
        Drums(s, r, ChSnare, InsClap, Backbeat, ClapLevel);
        Drums(s, r, ChHat, InsHatClosed, "xggxxggxxggxxgxg", HatLevel - 2);
        Drums(s, r, ChPerc, InsTom, "...x.......x..x.", TomLevel - 14, NoteNumber("C6"));
    }
    Melody(s, row, ChEcho, InsBell, InterludeBells, BellLevel - 6, 0xB0);
    Drums(s, At(39, 16), ChFx, InsReverseCymbal, "X", 34);
    SnareRoll(s, At(40, 0), 8, 1, 22, 40);
}

}  // namespace

Score ComposeSong() {
    Score s = MakeScore(SongLength);
    Intro(s);
    Titles(s);
    Reveal(s);

    const std::string withRun = std::string(ThemeAOpening) + ThemeARun;
    ThemeSection(s, 12, {.boom = true});
    ThemeSection(s, 16, {.melody = withRun, .arp = ArpTriplets, .harmony = true, .ending = Ending::Swell});

    Breakdown(s);

    const char* climax = "F G Em Am Dm G C E";
    ThemeSection(s, 28, {.melody = ThemeC, .chords = climax, .arp = ArpHigh, .boom = true, .congas = true});
    ThemeSection(s, 32, {.melody = ThemeC, .chords = climax, .arp = ArpRolling, .harmony = true,
                         .ending = Ending::Toms, .congas = true});

    Interlude(s);

    ThemeSection(s, 40, {.arp = ArpTriplets});
    ThemeSection(s, 44, {.melody = withRun, .arp = ArpRolling, .harmony = true, .ending = Ending::Toms});
    return s;
}
