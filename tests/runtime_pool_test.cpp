// The G_BUFFER pool: alignment, zeroing, the byte totals, slot order, the
// quiet variants, PoolFree, and the fatal ends 3 and 1.
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "runtime/pool.h"
#include "runtime_test_support.h"

namespace {

using runtimetest::kMark;

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtimetest::InitPlatformOnce();
        runtimetest::ResetFramework();
        Verbose = 0;
    }
    void TearDown() override { runtimetest::ResetFramework(); }
};

int SlotOf(void* aligned) {
    for (int slot = 0; slot < kPoolSlots; ++slot)
        if (G_BUFFER.allocated[slot] != nullptr && G_BUFFER.aligned[slot] == aligned) return slot;
    return -1;
}

struct AlignmentCase {
    const char* label;
    void* (*allocate)(uint32_t);
    uint32_t size;
    uintptr_t alignment;
    const char* message;  // the exact line(s), "" for the quiet variants
};

const AlignmentCase kAlignmentCases[] = {
    {"paragraph 0", PoolAlloc, 0, 256, "\xE2\x96\xA0 Allocating 0 bytes .... \n"},
    {"paragraph 1", PoolAlloc, 1, 256, "\xE2\x96\xA0 Allocating 1 bytes .... \n"},
    {"paragraph 1000", PoolAlloc, 1000, 256, "\xE2\x96\xA0 Allocating 1000 bytes .... \n"},
    {"paragraph 64000", PoolAlloc, 64000, 256, "\xE2\x96\xA0 Allocating 64000 bytes .... \n"},
    // The line end stands in the middle of this message, none at its end.
    {"segment 0", PoolAllocSegment, 0, 65536, "\xE2\x96\xA0 Allocating 0 bytes .... \n (segment align!)"},
    {"segment 65536", PoolAllocSegment, 65536, 65536,
     "\xE2\x96\xA0 Allocating 65536 bytes .... \n (segment align!)"},
    {"segment 3", PoolAllocSegment, 3, 65536, "\xE2\x96\xA0 Allocating 3 bytes .... \n (segment align!)"},
    {"quiet paragraph", PoolAllocQuiet, 777, 256, ""},
    {"quiet segment", PoolAllocSegmentQuiet, 777, 65536, ""},
};

TEST_F(PoolTest, BlocksAreAlignedInsideTheirSystemBlockAndAnnounced) {
    for (const AlignmentCase& c : kAlignmentCases) {
        SCOPED_TRACE(c.label);
        void* block = nullptr;
        std::string output = runtimetest::CaptureStdout([&] { block = c.allocate(c.size); });
        EXPECT_EQ(output, c.message);
        ASSERT_NE(block, nullptr);
        int slot = SlotOf(block);
        ASSERT_GE(slot, 0);
        auto aligned = reinterpret_cast<uintptr_t>(block);
        auto raw = reinterpret_cast<uintptr_t>(G_BUFFER.allocated[slot]);
        EXPECT_EQ(aligned % c.alignment, 0u);
        EXPECT_GE(aligned, raw);
        EXPECT_LT(aligned - raw, c.alignment);
        EXPECT_EQ(G_BUFFER.size[slot], static_cast<int32_t>(c.size));
    }
}

TEST_F(PoolTest, SegmentMessageLeavesTheLineOpenForTheNextOutput) {
    std::string output = runtimetest::CaptureStdout([] {
        PoolAllocSegment(5);
        PoolAlloc(6);
    });
    EXPECT_EQ(output, kMark + " Allocating 5 bytes .... \n (segment align!)" + kMark + " Allocating 6 bytes .... \n");
}

TEST_F(PoolTest, BlocksReadZeroEvenWhenTheAllocatorReusesDirtyMemory) {
    // Each round fills its block, gives it back and asks again for the same
    // size, which the allocator tends to answer with the same memory.
    for (auto allocate : {PoolAllocQuiet, PoolAllocSegmentQuiet}) {
        for (int round = 0; round < 4; ++round) {
            constexpr uint32_t kSize = 70000;
            auto* block = static_cast<uint8_t*>(allocate(kSize));
            ASSERT_NE(block, nullptr);
            for (uint32_t i = 0; i < kSize; ++i) ASSERT_EQ(block[i], 0) << "byte " << i << " round " << round;
            std::memset(block, 0xA5, kSize);
            PoolFree(block);
        }
    }
}

TEST_F(PoolTest, TotalsCountRequestedBytesWithoutSlack) {
    struct Step {
        const char* label;
        void* (*allocate)(uint32_t);  // null: free the block of step `freed`
        uint32_t size;
        int freed;
        int32_t inUse, max;
    };
    const Step steps[] = {
        {"100", PoolAlloc, 100, 0, 100, 100},
        {"300", PoolAlloc, 300, 0, 400, 400},
        {"free the 100", nullptr, 0, 0, 300, 400},
        {"50 segment aligned", PoolAllocSegment, 50, 0, 350, 400},
        {"free the 300", nullptr, 0, 1, 50, 400},
        {"1000", PoolAlloc, 1000, 0, 1050, 1050},
    };
    std::vector<void*> blocks;
    runtimetest::CaptureStdout([&] {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.label);
            if (step.allocate == nullptr)
                PoolFree(blocks[step.freed]);
            else
                blocks.push_back(step.allocate(step.size));
            EXPECT_EQ(PoolBytesInUse, step.inUse);
            EXPECT_EQ(PoolBytesMax, step.max);
        }
    });
}

TEST_F(PoolTest, TheFirstFreeSlotWins) {
    void* a = PoolAllocQuiet(10);
    void* b = PoolAllocQuiet(20);
    void* c = PoolAllocQuiet(30);
    EXPECT_EQ(SlotOf(a), 0);
    EXPECT_EQ(SlotOf(b), 1);
    EXPECT_EQ(SlotOf(c), 2);
    PoolFree(b);
    EXPECT_EQ(G_BUFFER.allocated[1], nullptr);
    void* d = PoolAllocQuiet(40);
    EXPECT_EQ(SlotOf(d), 1);
    EXPECT_EQ(G_BUFFER.size[1], 40);
    EXPECT_EQ(SlotOf(PoolAllocQuiet(50)), 3);
}

TEST_F(PoolTest, FreeFindsBlocksByEitherPointerAndIgnoresStrangers) {
    void* a = PoolAllocQuiet(100);
    void* b = PoolAllocQuiet(200);
    ASSERT_EQ(PoolBytesInUse, 300);

    int stranger = 0;
    PoolFree(&stranger);
    PoolFree(nullptr);
    EXPECT_EQ(PoolBytesInUse, 300);
    EXPECT_NE(G_BUFFER.allocated[0], nullptr);
    EXPECT_NE(G_BUFFER.allocated[1], nullptr);

    // The pointer as the system allocator returned it finds the slot too.
    PoolFree(G_BUFFER.allocated[SlotOf(b)]);
    EXPECT_EQ(G_BUFFER.allocated[1], nullptr);
    EXPECT_EQ(PoolBytesInUse, 100);

    // A second free of the same block finds only a free slot with a stale
    // pointer: nothing more is booked off.
    PoolFree(b);
    EXPECT_EQ(PoolBytesInUse, 100);

    PoolFree(a);
    EXPECT_EQ(PoolBytesInUse, 0);
    EXPECT_EQ(PoolBytesMax, 300);
}

TEST_F(PoolTest, ReleaseGivesBackEveryBlockOnceAndKeepsTheRest) {
    void* a = PoolAllocQuiet(100);
    PoolAllocQuiet(200);
    PoolRelease();
    for (int slot = 0; slot < kPoolSlots; ++slot) EXPECT_EQ(G_BUFFER.allocated[slot], nullptr) << slot;
    EXPECT_EQ(G_BUFFER.aligned[0], a);
    EXPECT_EQ(G_BUFFER.size[1], 200);
    PoolRelease();  // a second release must not free anything again
}

TEST_F(PoolTest, EmptyForgetsEveryBlockButKeepsSizesAndTotals) {
    PoolAllocQuiet(100);
    void* raw = G_BUFFER.allocated[0];
    PoolEmpty();
    EXPECT_EQ(G_BUFFER.allocated[0], nullptr);
    EXPECT_EQ(G_BUFFER.aligned[0], nullptr);
    EXPECT_EQ(G_BUFFER.size[0], 100);
    EXPECT_EQ(PoolBytesInUse, 100);
    std::free(raw);  // the pool has forgotten it; the test gives it back
}

TEST_F(PoolTest, ReserveSlotBooksOnlyWhenASlotIsFree) {
    EXPECT_EQ(PoolReserveSlot(123), 0);
    EXPECT_EQ(PoolBytesInUse, 123);
    // Reserving does not take the slot: it is free until a block is stored.
    EXPECT_EQ(PoolReserveSlot(7), 0);
    EXPECT_EQ(PoolBytesInUse, 130);
    EXPECT_EQ(G_BUFFER.size[0], 7);

    for (int slot = 0; slot < kPoolSlots; ++slot) G_BUFFER.allocated[slot] = &G_BUFFER;
    EXPECT_EQ(PoolReserveSlot(1000), -1);
    EXPECT_EQ(PoolBytesInUse, 130);
    EXPECT_EQ(PoolBytesMax, 130);
    PoolEmpty();
}

TEST_F(PoolTest, QuietVariantsReturnNullWhenTheSlotsRunOut) {
    std::string output = runtimetest::CaptureStdout([] {
        for (int i = 0; i < kPoolSlots; ++i) ASSERT_NE(PoolAllocQuiet(1), nullptr);
        EXPECT_EQ(PoolAllocQuiet(1), nullptr);
        EXPECT_EQ(PoolAllocSegmentQuiet(1), nullptr);
    });
    EXPECT_EQ(output, "");
    EXPECT_EQ(PoolBytesInUse, kPoolSlots);
}

TEST_F(PoolTest, The1025thAllocationEndsTheProgramWithCode3) {
    for (auto allocate : {PoolAlloc, PoolAllocSegment}) {
        runtimetest::ChildResult child = runtimetest::RunInChild([allocate] {
            for (int i = 0; i < kPoolSlots; ++i) PoolAlloc(1);
            allocate(1);
        });
        std::string expected;
        for (int i = 0; i < kPoolSlots; ++i) expected += kMark + " Allocating 1 bytes .... \n";
        expected += "NO FREE POINTERS IN G_BUFFER!!!!\n";
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.status, 3);
        EXPECT_EQ(child.output, expected);
    }
}

// The address space of the child is limited so that the system allocator
// really has nothing to give. An address sanitizer needs far more address
// space than any limit that makes malloc fail, so those runs skip.
// (GCC says so with __SANITIZE_ADDRESS__, clang through __has_feature.)
#if defined(__SANITIZE_ADDRESS__)
#define POOL_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(POOL_TEST_UNDER_ASAN)
#define SKIP_WITHOUT_ADDRESS_LIMIT() GTEST_SKIP() << "address space limits do not work under the address sanitizer"
#else
#define SKIP_WITHOUT_ADDRESS_LIMIT() (void)0
#endif

void LimitAddressSpace() {
    rlimit limit{size_t{1} << 30, size_t{1} << 30};
    setrlimit(RLIMIT_AS, &limit);
}

TEST_F(PoolTest, NoMemoryEndsTheProgramWithCode1AfterTheAllocatingLine) {
    SKIP_WITHOUT_ADDRESS_LIMIT();
    struct Case {
        void* (*allocate)(uint32_t);
        std::string expected;
    };
    const Case cases[] = {
        {PoolAlloc, kMark + " Allocating 2000000000 bytes .... \nNOT ALLOCATED!\n"},
        {PoolAllocSegment, kMark + " Allocating 2000000000 bytes .... \n (segment align!)NOT ALLOCATED!\n"},
    };
    for (const Case& c : cases) {
        runtimetest::ChildResult child = runtimetest::RunInChild([&c] {
            LimitAddressSpace();
            c.allocate(2000000000u);
        });
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.status, 1);
        EXPECT_EQ(child.output, c.expected);
    }
}

TEST_F(PoolTest, QuietVariantsWithoutMemoryReturnNullAndBookNothing) {
    SKIP_WITHOUT_ADDRESS_LIMIT();
    for (auto allocate : {PoolAllocQuiet, PoolAllocSegmentQuiet}) {
        runtimetest::ChildResult child = runtimetest::RunInChild([allocate] {
            LimitAddressSpace();
            PoolAllocQuiet(100);
            void* block = allocate(2000000000u);
            // The answer travels back as the exit status.
            bool ok = block == nullptr && PoolBytesInUse == 100 && G_BUFFER.allocated[1] == nullptr &&
                      SlotOf(PoolAllocQuiet(5)) == 1;
            std::fflush(stdout);
            _exit(ok ? 0 : 10);
        });
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.status, 0);
        EXPECT_EQ(child.output, "");
    }
}

}  // namespace
