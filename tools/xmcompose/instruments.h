// The module's instruments, all made by this tool: numbers as the patterns
// use them (1-based, as in the file) and the function that builds them.
#pragma once
#include <vector>

#include "xm_file.h"

enum InstrumentNumber : int {
    InsKick = 1,
    InsSnare,
    InsClap,
    InsHatClosed,
    InsHatOpen,
    InsCrash,
    InsTom,
    InsBoom,
    InsRiser,
    InsReverseCymbal,
    InsBass,
    InsPad,
    InsPluck,
    InsLead,
    InsBell,
    InsStab,
    InstrumentCount = InsStab
};

// Indexed by InstrumentNumber - 1.
std::vector<XmInstrument> MakeInstruments();
