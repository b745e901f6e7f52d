// The image file browser on the debug monitor.
#pragma once
#include <string>
#include <optional>

// Returns the directory prefix followed by the chosen name, or nothing when
// the viewer cancels with Esc. LastScanCode is 0 on return.
std::optional<std::string> BrowseFiles(const char* mask);
