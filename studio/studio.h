// The program's camera and bench: its options, and what a run writes
// besides the show (the trace, the screenshots, the recording), watched
// through the platform's hooks.
#pragma once
#include "studio/options.h"
#include "studio/outputs.h"

namespace studio {

// The program's main: parses the options, resolves the outputs, changes to
// the run directory, tries the outputs (none may be one of the `inputs`
// the program reads there) and runs `program` on the platform. Returns only
// when the run never starts (help, a usage error).
int Main(int argc, char** argv, void (*program)(), const RunInputs& inputs = {});

// Sets the platform up for the tests with `options` (no window, no program
// thread: the caller is the program's thread), the outputs watched.
void Init(const Options& options);

// The options of this run.
const Options& GetOptions();

}  // namespace studio
