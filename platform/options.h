// The command line.
#pragma once
#include <string>
#include "platform/platform.h"

namespace platform {
// Fills `options`. Returns -1 to run, or the exit status to end with at once
// (0 after --help, 64 after a bad option, with its one-line reason).
int ParseOptions(int argc, char** argv, Options& options);
// What --record makes of a file name, by its extension (in any case).
enum class RecordKind { None, Wav, Mp4, QuickTime, Matroska, Unknown };
RecordKind RecordKindOf(const std::string& file);
// DOS file masks: * and ? over the whole name, case-insensitively. A name
// without a dot matches "NAME.*" and "*.*" as DOS did.
bool DosMaskMatches(const std::string& mask, const std::string& name);
}  // namespace platform
