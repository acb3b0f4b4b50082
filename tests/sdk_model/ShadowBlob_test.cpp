#include "ShadowBlob.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <stdexcept>
#include <vector>

using namespace protector;

namespace {

TEST(ShadowBlob, OverCallerMemory) {
  std::vector<float> mem(37632, 1.5f);
  {
    ShadowBlob b(mem.data(), 1, 3, 112, 112, BLOB_RESHAPE_BATCH, true);
    EXPECT_EQ(b.shape, (std::vector<int>{1, 3, 112, 112}));
    EXPECT_EQ(b.count, 37632);
    EXPECT_EQ(b.data, mem.data());
    EXPECT_EQ(b.mode, BLOB_RESHAPE_BATCH);
    EXPECT_TRUE(b.name.empty());
    EXPECT_EQ(b.extra, 0);
    EXPECT_EQ(b.num(), 1);
    ShadowBlob copy(b);
    copy.data[5] = 7.0f;
  }
  EXPECT_EQ(mem[5], 7.0f);  // written through the shallow copy; nothing was freed
  EXPECT_EQ(mem[6], 1.5f);
  ShadowBlob v(mem.data(), std::vector<int>{2, 1, 3, 4, 99}, BLOB_RESHAPE_SHAPE, false);
  EXPECT_EQ(v.count, 24);  // the first four entries
}

TEST(ShadowBlob, OwnedBufferLivesWithTheLastCopy) {
  ShadowBlob* src = new ShadowBlob(std::vector<int>{2, 3, 4, 5});
  EXPECT_EQ(src->count, 120);
  EXPECT_EQ(src->mode, BLOB_RESHAPE_SHAPE);
  EXPECT_TRUE(src->copy_data);
  for (int i = 0; i < src->count; ++i) src->data[i] = float(i);
  src->extra = 9;
  src->name = "n";
  ShadowBlob copy(*src);
  ShadowBlob deep = ShadowBlob::DeepCopy(*src);
  EXPECT_EQ(copy.data, src->data);
  EXPECT_NE(deep.data, src->data);
  EXPECT_EQ(deep.extra, 9);
  EXPECT_EQ(deep.name, "n");
  EXPECT_EQ(deep.shape, src->shape);
  delete src;
  EXPECT_EQ(copy.data[119], 119.0f);  // still valid (ASan checks the access)
  copy.data[0] = -1.0f;
  EXPECT_EQ(deep.data[0], 0.0f);  // independent values
  EXPECT_EQ(deep.data[119], 119.0f);
}

TEST(ShadowBlob, ZeroAndOutOfRangeShapes) {
  ShadowBlob empty(std::vector<int>{1, 0, 4, 4}, BLOB_RESHAPE_BATCH, true);
  EXPECT_EQ(empty.count, 0);
  EXPECT_NE(empty.data, nullptr);
  ShadowBlob deep = ShadowBlob::DeepCopy(empty);
  EXPECT_EQ(deep.count, 0);
  EXPECT_THROW(ShadowBlob(std::vector<int>{INT_MAX, 2, 1, 1}), std::bad_alloc);
  EXPECT_THROW(ShadowBlob(std::vector<int>{-1, 2, 1, 1}), std::bad_alloc);
  float f = 0;
  EXPECT_THROW(ShadowBlob(&f, 65536, 65536, 1, 1, BLOB_RESHAPE_SHAPE, true), std::length_error);
  EXPECT_THROW(ShadowBlob(&f, std::vector<int>{1, 1, 1}, BLOB_RESHAPE_SHAPE, true),
               std::invalid_argument);
}

}  // namespace
