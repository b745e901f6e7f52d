// Screenshots as PNG files.
#pragma once
#include <cstdint>
#include <string>

namespace studio {
// False, with errno saying why, when the file cannot be written whole; a
// half-written file is removed.
bool WritePng(const std::string& file, const uint8_t* rgb, int width, int height);
}  // namespace studio
