// Whether a file is an Extended Module the player takes: the signature, the
// format version and a complete layout (the replay library itself loads
// files that end early, playing silence or garbage for what is missing).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class XmCheck {
    Complete,
    NotXm,       // no "Extended Module: " at the start
    OldVersion,  // format version below 0x0104
    Truncated,   // the file ends before the header, a pattern, an instrument or a sample does
};

constexpr uint16_t kXmMinVersion = 0x0104;

XmCheck CheckXmLayout(const uint8_t* data, size_t size);

// Modules are a few megabytes at most; a larger file is refused rather than
// read whole into memory.
constexpr uint64_t kXmMaxBytes = 64u << 20;

// Reads a module file whole. False with `problem` saying why, in words that
// follow the file's name: it is missing, not a plain file, too large, or
// cannot be read.
bool ReadModuleFile(const char* fileName, std::vector<uint8_t>& bytes, std::string& problem);
