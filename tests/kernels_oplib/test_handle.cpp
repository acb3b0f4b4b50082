// Kernel handle and worker pool.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "kl/handle.h"

namespace {

// Zero, a negative count and 129 are refused with 7. h starts null, so a refused call that stored
// a handle would show.
TEST(KernelHandle, RefusesBadCounts) {
  KernelHandle* h = nullptr;
  for (int32_t n : {0, -3, 129, 1000}) EXPECT_EQ(kl_handle_create(&h, n), 7u) << n;
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(kl_handle_create(nullptr, 2), 7u);
  EXPECT_EQ(kl_handle_destroy(nullptr), 7u);
}

// A single thread gets a handle without a pool, and destroy has to accept that null pool.
TEST(KernelHandle, OneThreadHasNoPool) {
  KernelHandle* h = nullptr;
  ASSERT_EQ(kl_handle_create(&h, 1), 0u);
  EXPECT_EQ(h->threadCount, 1);
  EXPECT_EQ(h->pool, nullptr);
  EXPECT_EQ(kl_handle_destroy(h), 0u);
}

}  // namespace
