// The G_BUFFER memory pool: every large block of the run, 1024 slots, each
// block zeroed and aligned to 256 bytes or 64 KB, all released at once by
// the end sequence.
#pragma once
#include <cstdint>

constexpr int kPoolSlots = 1024;

struct PoolTable {
    void* allocated[kPoolSlots];  // as the system allocator returned it; null = free slot
    void* aligned[kPoolSlots];    // as the caller received it
    int32_t size[kPoolSlots];     // as the caller requested it
};
extern PoolTable G_BUFFER;
extern int32_t PoolBytesInUse;
extern int32_t PoolBytesMax;

void* PoolAlloc(uint32_t size);
void* PoolAllocSegment(uint32_t size);
void* PoolAllocQuiet(uint32_t size);
void* PoolAllocSegmentQuiet(uint32_t size);
int PoolReserveSlot(uint32_t size);
void PoolFree(void* pointer);
// The two table-wide operations of the start and end sequences.
void PoolEmpty();
void PoolRelease();
