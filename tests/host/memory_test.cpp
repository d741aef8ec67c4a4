// The DOS-like memory arena and the small heap.
#include <string.h>

#include <gtest/gtest.h>

#include "host/host.h"

namespace {

TEST(HostMemory, BlocksByParagraphsAndSegments) {
    uint16_t a = HostAllocate(0x2E60);
    uint16_t b = HostAllocate(16);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_GE(b, a + 0x2E60);  // blocks never overlap
    uint8_t* pa = HostResolveAddress(FarPointer{0, a});
    uint8_t* pb = HostResolveAddress(FarPointer{0, b});
    ASSERT_NE(pa, nullptr);
    memset(pa, 0xAB, 0x2E60 * 16);
    memset(pb, 0xCD, 16 * 16);
    EXPECT_EQ(HostResolveAddress(FarPointer{0x10, a}), pa + 0x10);
    EXPECT_EQ(HostResolveAddress(FarPointer{0, uint16_t(a + 1)}), pa + 16);
    EXPECT_EQ(pa[0x2E60 * 16 - 1], 0xAB);

    EXPECT_FALSE(HostFree(uint16_t(a + 1)));  // not a block's segment
    EXPECT_EQ(HostLastError(), DosErrorInvalidBlock);
    EXPECT_TRUE(HostFree(a));
    EXPECT_FALSE(HostFree(a));  // twice
    EXPECT_EQ(HostLastError(), DosErrorInvalidBlock);

    // A freed block is used again, first fit from low memory.
    uint16_t c = HostAllocate(100);
    EXPECT_EQ(c, a);
    EXPECT_EQ(HostAllocate(0xFFFF), 0);
    EXPECT_EQ(HostLastError(), DosErrorNotEnoughMemory);
    EXPECT_TRUE(HostFree(c));
    EXPECT_TRUE(HostFree(b));
    // Freed neighbours join: the whole first stretch is available again.
    uint16_t d = HostAllocate(0x2E60 + 17);
    EXPECT_EQ(d, a);
    EXPECT_TRUE(HostFree(d));
    EXPECT_EQ(HostResolveAddress(FarPointer{0, 0}), nullptr);
}

TEST(HostMemory, AnOverrunIntoTheNextControlBlockIsReported) {
    uint16_t a = HostAllocate(4);
    uint16_t b = HostAllocate(4);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    uint8_t* pa = HostResolveAddress(FarPointer{0, a});
    uint8_t saved[16];
    memcpy(saved, pa + 64, 16);
    memset(pa + 64, 0, 16);  // the header before b
    EXPECT_EQ(HostAllocate(1), 0);
    EXPECT_EQ(HostLastError(), DosErrorArenaTrashed);
    memcpy(pa + 64, saved, 16);
    EXPECT_TRUE(HostFree(b));
    EXPECT_TRUE(HostFree(a));
}

TEST(HostMemory, SmallHeap) {
    void* save = HostHeapAllocate(4000);
    void* cells = HostHeapAllocate(74);
    ASSERT_NE(save, nullptr);
    ASSERT_NE(cells, nullptr);
    memset(save, 1, 4000);
    memset(cells, 2, 74);
    EXPECT_EQ(static_cast<uint8_t*>(save)[3999], 1);
    HostHeapFree(save);
    HostHeapFree(cells);
    HostHeapFree(nullptr);
    EXPECT_EQ(HostHeapAllocate(60000), nullptr);
    void* again = HostHeapAllocate(8000);
    EXPECT_EQ(again, save);  // the two freed blocks joined
    HostHeapFree(again);
}

}  // namespace
