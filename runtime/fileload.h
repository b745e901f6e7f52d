// Whole-file loading into pool blocks, with the bare-name retry and the
// fatal exits 2, 5 and 7.
#pragma once
#include <cstdint>

// destination must hold 13 bytes. A bare name longer than 12 characters is
// cut to 12 and the result is false; the loader refuses such a name.
bool BareFileName(char* destination, const char* name);
// Replaces `name`, in the caller's storage, by its bare name when the first
// open fails.
uint32_t FileSize(char* name);
void* LoadFile(const char* name, uint32_t size, uint32_t offset);
void* LoadFileSegment(const char* name, uint32_t size, uint32_t offset);
void* LoadFileQuiet(const char* name, uint32_t size, uint32_t offset);
void* LoadFileSegmentQuiet(const char* name, uint32_t size, uint32_t offset);
bool FileExists(const char* name);
