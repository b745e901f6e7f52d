// The G_BUFFER memory pool.
//
// Every large block of the run is booked in one fixed table and given back
// all at once at the end, so the show never frees anything and never has to
// think about who owns a block. Blocks are zeroed before the caller sees them,
// whatever the system allocator handed out.
#include "runtime/pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "runtime/sequence.h"

PoolTable G_BUFFER;
int32_t PoolBytesInUse = 0;
int32_t PoolBytesMax = 0;

namespace {

// The totals are signed 32-bit; the additions are done unsigned so that an
// absurd request wraps instead of being undefined.
void Book(int32_t& total, uint32_t size, bool add) {
    uint32_t t = static_cast<uint32_t>(total);
    total = static_cast<int32_t>(add ? t + size : t - size);
}

struct Alignment {
    uintptr_t slack;  // extra bytes requested so an aligned start always fits
    uintptr_t mask;   // the low bits cleared from the start
};
constexpr Alignment kParagraphs{255, ~uintptr_t{255}};
constexpr Alignment kSegment{0xFFFF, ~uintptr_t{0xFFFF}};

// Takes the system block for an already reserved slot. Null when the system
// allocator has nothing; the slot then stays free.
void* TakeBlock(int slot, uint32_t size, Alignment alignment) {
    // size_t arithmetic: size + slack must not wrap for sizes near 4 GB.
    void* raw = std::malloc(static_cast<size_t>(size) + alignment.slack);
    G_BUFFER.allocated[slot] = raw;
    if (raw == nullptr) return nullptr;
    uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + alignment.slack) & alignment.mask;
    void* aligned = reinterpret_cast<void*>(start);
    std::memset(aligned, 0, size);
    G_BUFFER.aligned[slot] = aligned;
    return aligned;
}

void* Allocate(uint32_t size, Alignment alignment, const char* announce) {
    int slot = PoolReserveSlot(size);
    if (slot < 0) {
        platform::ConsolePrintf("NO FREE POINTERS IN G_BUFFER!!!!\n");
        EndSequence(3);
        return nullptr;  // EndSequence(3) does not return
    }
    platform::ConsolePrintf(announce, size);
    void* block = TakeBlock(slot, size, alignment);
    if (block == nullptr) {
        platform::ConsolePrintf("NOT ALLOCATED!\n");
        EndSequence(1);
    }
    return block;
}

void* AllocateQuiet(uint32_t size, Alignment alignment) {
    int slot = PoolReserveSlot(size);
    if (slot < 0) return nullptr;
    void* block = TakeBlock(slot, size, alignment);
    // The quiet caller goes on running, so a request that got no memory must
    // not stay booked: the slot is free again and nothing could ever take the
    // size back off PoolBytesInUse. The high-water mark keeps what it saw.
    if (block == nullptr) Book(PoolBytesInUse, size, false);
    return block;
}

}  // namespace

int PoolReserveSlot(uint32_t size) {
    for (int slot = 0; slot < kPoolSlots; ++slot) {
        if (G_BUFFER.allocated[slot] != nullptr) continue;
        G_BUFFER.size[slot] = static_cast<int32_t>(size);
        Book(PoolBytesInUse, size, true);
        if (PoolBytesInUse > PoolBytesMax) PoolBytesMax = PoolBytesInUse;
        return slot;
    }
    return -1;
}

void* PoolAlloc(uint32_t size) {
    return Allocate(size, kParagraphs, "\xFE Allocating %u bytes .... \n");
}

// The line end sits in the middle of this message, so whatever is written next
// continues on the line that shows " (segment align!)".
void* PoolAllocSegment(uint32_t size) {
    return Allocate(size, kSegment, "\xFE Allocating %u bytes .... \n (segment align!)");
}

void* PoolAllocQuiet(uint32_t size) { return AllocateQuiet(size, kParagraphs); }

void* PoolAllocSegmentQuiet(uint32_t size) { return AllocateQuiet(size, kSegment); }

void PoolFree(void* pointer) {
    if (pointer == nullptr) return;
    for (int slot = 0; slot < kPoolSlots; ++slot) {
        // Only slots in use are candidates. A free slot keeps its old aligned
        // pointer, and matching that stale value would book the size off a
        // second time, or stop the search before the slot that really holds
        // a block the allocator has since put at the same address.
        if (G_BUFFER.allocated[slot] == nullptr) continue;
        if (G_BUFFER.allocated[slot] != pointer && G_BUFFER.aligned[slot] != pointer) continue;
        std::free(G_BUFFER.allocated[slot]);
        Book(PoolBytesInUse, static_cast<uint32_t>(G_BUFFER.size[slot]), false);
        G_BUFFER.allocated[slot] = nullptr;
        return;
    }
}

void PoolEmpty() {
    for (int slot = 0; slot < kPoolSlots; ++slot) {
        G_BUFFER.allocated[slot] = nullptr;
        G_BUFFER.aligned[slot] = nullptr;
    }
}

void PoolRelease() {
    for (int slot = 0; slot < kPoolSlots; ++slot) {
        if (G_BUFFER.allocated[slot] == nullptr) continue;
        std::free(G_BUFFER.allocated[slot]);
        // Marking the slot free costs nothing and makes a second release (an
        // EndSequence(0) followed by another) harmless instead of a double
        // free. The aligned pointer and the size keep their old values.
        G_BUFFER.allocated[slot] = nullptr;
    }
}
