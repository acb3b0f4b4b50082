/*
 * Checks the memory block that owns or wraps a buffer, the budget that limits how far blocks may
 * grow, and the version and error texts. A block grows but does not shrink, and releases its
 * buffer through the deleter stored with it. Budget and live-byte counts are shared by blocks
 * without being passed to them, so the tests compare against a starting value.
 */
#include "nrxwrapper/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace hpc::nrxwrapper {
namespace {

// A global, because the deleter is a plain function pointer and can carry no state. Set it to 0
// before counting.
int g_freed = 0;
void countingFree(void* p) {
  ++g_freed;
  alignedFree(p);
}

// The caller owns the result; the tests hand it to wrap along with countingFree.
void* alignedBytes(uint32_t n) {
  void* p = nullptr;
  EXPECT_EQ(alignedAlloc(&p, n), 1);
  return p;
}

TEST(MemoryBlock, GrowsOnlyAndKeepsDataWhenLargeEnough) {
  MemoryBlock b;
  b.allocate(0);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.bytes, 0u);

  b.allocate(400);
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 64, 0u);
  EXPECT_EQ(b.bytes, 400u);
  std::memset(b.data, 0x5A, 400);
  void* before = b.data;
  b.allocate(40);  // smaller: nothing happens
  b.allocate(400);
  EXPECT_EQ(b.data, before);
  EXPECT_EQ(static_cast<uint8_t*>(b.data)[399], 0x5A);

  // Bytes 9 and 10 sit on either side of the cleared length.
  b.zeroBytes(10);
  EXPECT_EQ(static_cast<uint8_t*>(b.data)[9], 0);
  EXPECT_EQ(static_cast<uint8_t*>(b.data)[10], 0x5A);
  b.zero();
  EXPECT_EQ(static_cast<uint8_t*>(b.data)[399], 0);

  b.reset();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.bytes, 0u);
  EXPECT_EQ(b.deleter, &alignedFreeDeleter);
}

TEST(MemoryBlock, CopiesBothWays) {
  MemoryBlock b;
  b.allocate(16);
  const char in[16] = "fifteen chars..";
  char out[16] = {};
  b.copyFrom(in, 16);
  b.copyTo(out, 16);
  EXPECT_EQ(std::memcmp(in, out, 16), 0);
}

TEST(MemoryBlock, WrapReleasesThroughTheOldDeleter) {
  g_freed = 0;
  {
    MemoryBlock b;
    b.wrap(alignedBytes(64), 64, &countingFree);
    b.wrap(alignedBytes(128), 128, &countingFree);
    // The second wrap frees the first buffer; the other is freed when b goes out of scope.
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(b.bytes, 128u);
    b.allocate(100);  // fits: allowed even on caller memory
  }
  EXPECT_EQ(g_freed, 2);

  // A null deleter never releases.
  static char stackish[64];
  MemoryBlock b;
  b.wrap(stackish, 64, nullptr);
  b.reset();
  EXPECT_EQ(b.data, nullptr);
}

TEST(MemoryBlockDeathTest, GrowingCallerMemoryEndsTheProcess) {
  // 65 bytes do not fit in the wrapped 64. The exit happens in a child process, so the test run
  // goes on.
  EXPECT_EXIT(
      {
        MemoryBlock b;
        b.wrap(alignedBytes(64), 64, &countingFree);
        b.allocate(65);
      },
      testing::ExitedWithCode(255),
      "NRXWrapper err: \\[6.7.1.Jun  8 2018.19:01:30 :nrxwrapper/src/nrxwrapper/memory.cpp "
      "\\+[0-9]+\\]");
}

// A budget counts growth, gives back what a scratch scope grew and what a reset frees, and
// refuses a set of blocks as a whole; the process-wide count follows the aligned allocator's
// blocks only.
TEST(MemoryBudget, ScratchResetAndRequireKeepTheCount) {
  const uint64_t live = MemoryBlock::liveBytes();
  // The budget starts with 100 bytes held and a limit of 1000.
  MemoryBudget budget(100, 1000);
  MemoryBlock kept;
  kept.allocate(300);
  EXPECT_EQ(budget.held(), 400u);
  {
    const MemoryBudget::Scratch scratch;
    // Declared after the scratch scope, so it is destroyed first. The 600 bytes fill the budget
    // exactly, and even 1 more is refused.
    MemoryBlock temporary;
    temporary.allocate(600);
    EXPECT_EQ(budget.held(), 1000u);
    EXPECT_EQ(MemoryBlock::liveBytes(), live + 900);
    EXPECT_THROW(MemoryBudget::require(1), std::runtime_error);
  }
  EXPECT_EQ(budget.held(), 400u);
  // 400 + 600 just reaches the limit, and 601 passes it.
  EXPECT_NO_THROW(MemoryBudget::require(600));
  EXPECT_THROW(MemoryBudget::require(601), std::runtime_error);
  // Adding this to the held count would wrap around to a small number, yet it must be refused.
  EXPECT_THROW(MemoryBudget::require(UINT64_MAX), std::runtime_error);
  EXPECT_EQ(budget.held(), 400u);  // require charges nothing
  kept.reset();
  EXPECT_EQ(budget.held(), 100u);
  MemoryBlock caller;
  caller.wrap(alignedBytes(128), 128, &countingFree);
  // kept is already reset, and wrapped memory is not counted as live.
  EXPECT_EQ(MemoryBlock::liveBytes(), live);
  MemoryBlock::resetPeakBytes();
  {
    MemoryBlock a;
    a.allocate(64);
    a.allocate(128);  // the old data goes before the new is counted
  }
  // If both buffers were counted at once, the peak would be live + 192.
  EXPECT_EQ(MemoryBlock::peakBytes(), live + 128);
  EXPECT_EQ(MemoryBlock::liveBytes(), live);
}

TEST(Version, HasTwoBlanksBeforeTheDay) {
  EXPECT_STREQ(getVersion(), "6.7.1.Jun  8 2018.19:01:30");
}

TEST(Errors, OperatorStatusBecomesTheEngineError) {
  EXPECT_NO_THROW(checkStatus(0));
  try {
    checkStatus(7);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "[6.7.1.Jun  8 2018.19:01:30] nrx error code: 7\n");
  }
}

}  // namespace
}  // namespace hpc::nrxwrapper
