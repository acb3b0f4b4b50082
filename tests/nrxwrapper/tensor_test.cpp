#include "nrxwrapper/tensor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "nrxwrapper/shape_guard.h"

namespace hpc::nrxwrapper {
namespace {

TEST(Tensor, DefaultIsSharedWithoutBlockAndOnlyChangesItsDescriptor) {
  Tensor t;
  EXPECT_TRUE(t.sharedMemory);
  EXPECT_FALSE(t.shapeChanged);
  EXPECT_EQ(t.desc.dataType, 101u);
  EXPECT_EQ(t.desc.count, 0u);
  t.reshape(5, 4, 3, 2);
  EXPECT_EQ(t.memory, nullptr);
  EXPECT_EQ(t.desc.count, 120u);
  EXPECT_EQ(t.desc.bytes, 480u);
  EXPECT_EQ(t.desc.rank, 4u);
  EXPECT_EQ(t.desc.strides[3], 60u);
  t.reshape2D(7, 3);
  EXPECT_EQ(t.desc.rank, 2u);
  EXPECT_EQ(t.desc.dims[2], 1u);
}

TEST(Tensor, ShrinkKeepsBlockAndData) {
  Tensor t(false);
  ASSERT_NE(t.memory, nullptr);
  t.reshape1D(100);
  EXPECT_EQ(t.memory->bytes, 400u);
  float* data = t.floatData();
  for (int i = 0; i < 100; ++i) data[i] = float(i);
  t.reshape3D(10, 1, 1);
  EXPECT_EQ(t.memory->bytes, 400u);
  EXPECT_EQ(t.floatData(), data);
  t.reshape(100, 1, 1, 1);
  EXPECT_EQ(t.floatData(), data);
  EXPECT_EQ(t.floatData()[99], 99.0f);
  // A larger shape reallocates (contents are not carried over).
  t.reshape(200, 1, 1, 1);
  EXPECT_EQ(t.memory->bytes, 800u);
}

TEST(Tensor, ReshapeKeepsTheDataTypeAndReshapeLikeCopiesIt) {
  Tensor a, b;
  a.desc.dataType = 111;
  a.reshape(2, 2, 1, 1);
  EXPECT_EQ(a.desc.dataType, 111u);
  EXPECT_EQ(a.desc.bytes, 32u);
  b.reshapeLike(a);
  EXPECT_EQ(b.desc.dataType, 111u);
  EXPECT_EQ(b.desc.count, 4u);
  const uint32_t dims[4] = {3, 1, 1, 2};
  b.reshapeDims(dims);
  EXPECT_EQ(b.desc.count, 6u);
  EXPECT_EQ(b.desc.dataType, 111u);
}

TEST(Tensor, ShareMemoryFreesAnOwnedBlockOnlyWhenOwned) {
  MemoryBlock shared;
  shared.allocate(64);
  Tensor owner(false);
  owner.reshape1D(16);  // its own block (freed by shareMemory; ASan would see a leak otherwise)
  owner.shareMemory(&shared, true);
  EXPECT_EQ(owner.memory, &shared);
  EXPECT_TRUE(owner.sharedMemory);

  Tensor viewer;
  viewer.shareMemory(&shared, true);
  EXPECT_EQ(viewer.memory, &shared);
  // Attaching a tensor's own block to itself leaves it in place.
  Tensor self(false);
  MemoryBlock* own = self.memory;
  self.shareMemory(own, true);
  EXPECT_EQ(self.memory, own);
  EXPECT_FALSE(self.sharedMemory);
}

TEST(Tensor, CopiesTheDescriptorsByteSize) {
  Tensor t(false);
  t.reshape(3, 1, 1, 1);
  const float in[3] = {1, 2, 3};
  float out[4] = {0, 0, 0, -7};
  t.copyFrom(in);
  t.copyTo(out);
  EXPECT_EQ(out[2], 3.0f);
  EXPECT_EQ(out[3], -7.0f);
}

int g_released = 0;
void release(void* p) {
  ++g_released;
  alignedFree(p);
}

TEST(Tensor, SetDataOnASharedTensorMakesItsOwnBlock) {
  g_released = 0;
  MemoryBlock other;
  void* p = nullptr;
  ASSERT_EQ(alignedAlloc(&p, 256), 1);
  {
    Tensor t;
    t.shareMemory(&other, true);
    t.setData(p, 256, &release);
    EXPECT_NE(t.memory, &other);
    EXPECT_FALSE(t.sharedMemory);
    EXPECT_EQ(t.memory->data, p);
    t.reshape(64, 1, 1, 1);  // fits: no growth
  }
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(other.data, nullptr);
}

TEST(Tensor, ShapesAboveTheLimitAreRefusedBeforeAnythingChanges) {
  Tensor t(false);
  t.reshape(4, 1, 1, 1);
  const TensorDesc before = t.desc;
  // 2^28 floats is exactly 1 GiB; one more element is refused. 2^16 x 2^16 wraps 32 bits.
  EXPECT_THROW(t.reshape(1 << 14, 1 << 14, 1, 2), std::runtime_error);
  EXPECT_THROW(t.reshape(65536, 65536, 1, 1), std::runtime_error);
  EXPECT_THROW(t.reshape(0xFFFFFFFFu, 1, 1, 1), std::runtime_error);
  EXPECT_EQ(std::memcmp(&before, &t.desc, sizeof before), 0);
  EXPECT_EQ(t.memory->bytes, 16u);
  Tensor shapeOnly;
  EXPECT_NO_THROW(shapeOnly.reshape(1 << 14, 1 << 14, 1, 1));
  EXPECT_EQ(guardedCount({-1, 2}), -1);
  EXPECT_EQ(guardedCount({0, 7}), 0);
}

TEST(TensorDeathTest, MisalignedCallerMemoryEndsTheProcess) {
  alignas(64) static uint8_t bytes[256];
  EXPECT_EXIT(
      {
        Tensor t;
        t.setData(bytes + 32, 128, nullptr);
      },
      testing::ExitedWithCode(255),
      "NRXWrapper err: \\[6.7.1.Jun  8 2018.19:01:30 :nrxwrapper/src/nrxwrapper/tensor.cpp "
      "\\+[0-9]+\\]");
}

TEST(TensorDeathTest, GrowingPastCallerMemoryEndsTheProcess) {
  alignas(64) static uint8_t bytes[256];
  EXPECT_EXIT(
      {
        Tensor t;
        t.setData(bytes, 256, nullptr);
        t.reshape(65, 1, 1, 1);
      },
      testing::ExitedWithCode(255), "nrxwrapper/src/nrxwrapper/memory.cpp");
}

}  // namespace
}  // namespace hpc::nrxwrapper
