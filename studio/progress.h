// The recording's progress line, on a terminal only.
#pragma once
#include <cstdint>
#include <string>

#include "studio/options.h"

namespace studio {
void StartProgress();
void ShowProgress(int64_t refresh, int position, int row);  // once per refresh
void EndProgress();  // ends the line
// The share of the run done (0..1 and beyond), -1 without --length; and the
// line itself, for `elapsedSeconds` of real time.
double ProgressShare(const Options& options, int64_t refresh, int position, int row);
std::string ProgressLine(const Options& options, int64_t refresh, int position, int row,
                         double elapsedSeconds);
}  // namespace studio
