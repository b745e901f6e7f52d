// The files a run writes besides the show itself: the trace, the
// screenshots and the recording.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "studio/options.h"

namespace studio {

// A file name as the command line gave it (UTF-8) made a path. A path made
// from a plain string reads it in the C runtime's code page, which on
// Windows is not UTF-8.
inline std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// What the program reads from its run directory: these files, and every
// file there that the DOS mask `mask` matches ("": none). No output may be
// one of them.
struct RunInputs {
    std::vector<std::string> files;
    std::string mask;
};
// Makes relative output names absolute against the current directory (the
// one the program was started in; --data changes it afterwards).
void ResolveOutputs(Options& options);
// Tries every output before the show starts, in the run directory (the
// current one by then): -1 when all can be written, each to a file of its
// own that is none of `inputs` nor the platform's own data file, else
// kUsageStatus after one line naming the file and the reason.
int CheckOutputs(const Options& options, const RunInputs& inputs);
// "telvo-invite: cannot write WHAT FILE: WHY" on standard error.
void ReportOutputFailure(const char* what, const std::string& file, const std::string& why);
// An output that cannot be written ends the run: what was asked for cannot
// be had, and a run that went on would end as if all were well. The
// half-written file is removed; `error` is the errno (0: EIO).
[[noreturn]] void OutputFailed(const char* what, const std::string& file, int error);
}  // namespace studio
