// Tensor descriptors, element sizes, aligned blocks, CPU probe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kl/tensor.h"

namespace {

struct SetCase {
  DataTypeCode type;
  std::vector<uint32_t> ext;
  std::vector<uint32_t> dims, strides;
  uint32_t count, bytes;
};

KernelStatus setN(DataTypeCode t, const std::vector<uint32_t>& e, TensorDesc* d) {
  switch (e.size()) {
    case 1:
      return kl_tensor_desc_set_1d(t, e[0], d);
    case 2:
      return kl_tensor_desc_set_2d(t, e[0], e[1], d);
    case 3:
      return kl_tensor_desc_set_3d(t, e[0], e[1], e[2], d);
    default:
      return kl_tensor_desc_set_4d(t, e[0], e[1], e[2], e[3], d);
  }
}

TEST(TensorDesc, SettersWriteEveryField) {
  const SetCase cases[] = {
      {101, {5, 4, 3, 2}, {5, 4, 3, 2, 1, 1}, {1, 5, 20, 60, 60, 60}, 120, 480},
      {151, {3, 2}, {3, 2, 1, 1, 1, 1}, {1, 3, 3, 3, 3, 3}, 6, 96},
      {7, {10}, {10, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, 10, 0},
      {91, {2, 3, 4}, {2, 3, 4, 1, 1, 1}, {1, 2, 6, 6, 6, 6}, 24, 48},
      {111, {4, 0, 3, 1}, {4, 0, 3, 1, 1, 1}, {1, 4, 0, 0, 0, 0}, 0, 0},
      // The largest count that fits 32 bits, with one-byte elements.
      {0,
       {65535, 65537, 1, 1},
       {65535, 65537, 1, 1, 1, 1},
       {1, 65535, 4294967295u, 4294967295u, 4294967295u, 4294967295u},
       4294967295u,
       4294967295u},
  };
  for (const SetCase& c : cases) {
    TensorDesc d;
    std::memset(&d, 0xEE, sizeof d);
    ASSERT_EQ(setN(c.type, c.ext, &d), 0u);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(d.dims[i], c.dims[i]) << "type " << c.type << " dim " << i;
      EXPECT_EQ(d.strides[i], c.strides[i]) << "type " << c.type << " stride " << i;
    }
    EXPECT_EQ(d.count, c.count);
    EXPECT_EQ(d.bytes, c.bytes);
    EXPECT_EQ(d.rank, c.ext.size());
    EXPECT_EQ(d.dataType, c.type);
    EXPECT_EQ(d.layout, 2u);
  }
}

TEST(TensorDesc, RefusalsWriteNothing) {
  EXPECT_EQ(kl_tensor_desc_create(nullptr), KL_STATUS_NULL_DESC);
  EXPECT_EQ(kl_tensor_desc_destroy(nullptr), KL_STATUS_NULL_DESC);
  EXPECT_EQ(kl_tensor_desc_set_1d(101, 1, nullptr), KL_STATUS_NULL_DESC);
  EXPECT_EQ(kl_tensor_desc_set_2d(101, 1, 1, nullptr), KL_STATUS_NULL_DESC);
  EXPECT_EQ(kl_tensor_desc_set_3d(101, 1, 1, 1, nullptr), KL_STATUS_NULL_DESC);
  EXPECT_EQ(kl_tensor_desc_set_4d(101, 1, 1, 1, 1, nullptr), KL_STATUS_NULL_DESC);
  // Counts or byte sizes past 32 bits would describe a smaller buffer than the shape needs.
  const std::vector<uint32_t> wraps[] = {
      {65536, 65536, 1, 1}, {65536, 65537, 1, 1},  {1u << 16, 1u << 8, 1u << 8, 2},
      {4294967295u, 2},     {70000, 70000, 70000},
  };
  for (const auto& e : wraps) {
    TensorDesc d;
    std::memset(&d, 0xEE, sizeof d);
    EXPECT_EQ(setN(0, e, &d), 7u);
    for (size_t i = 0; i < sizeof d; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(&d)[i], 0xEE);
  }
  // The count fits but the bytes do not.
  TensorDesc d;
  EXPECT_EQ(kl_tensor_desc_set_2d(101, 65536, 16384, &d), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_tensor_desc_set_2d(101, 65536, 16383, &d), KL_STATUS_SUCCESS);
}

TEST(TensorDesc, CreateStartsEmpty) {
  TensorDesc* d = nullptr;
  ASSERT_EQ(kl_tensor_desc_create(&d), KL_STATUS_SUCCESS);
  EXPECT_EQ(d->bytes, 0u);
  EXPECT_EQ(d->count, 0u);
  EXPECT_EQ(d->rank, 0u);
  EXPECT_EQ(kl_tensor_desc_destroy(d), KL_STATUS_SUCCESS);
}

TEST(TensorDesc, ElementSizes) {
  const std::pair<uint32_t, uint32_t> table[] = {
      {0, 1},   {1, 1},    {11, 1},  {51, 1},  {21, 2},         {61, 2}, {91, 2},
      {31, 4},  {71, 4},   {121, 4}, {101, 4}, {4, 8},          {8, 8},  {141, 8},
      {111, 8}, {151, 16}, {2, 0},   {100, 0}, {0xFFFFFFFFu, 0}};
  for (auto [code, size] : table) EXPECT_EQ(kl_data_type_size(code), size) << code;
}

TEST(TensorDesc, Equality) {
  TensorDesc a, b;
  kl_tensor_desc_set_4d(101, 5, 4, 3, 2, &a);
  b = a;
  b.bytes = 7;
  EXPECT_EQ(kl_tensor_desc_equal(&a, &b), 1) << "bytes are not compared";
  kl_tensor_desc_set_2d(101, 6, 2, &a);
  b = a;
  b.dims[3] = 9;
  b.strides[4] = 9;
  EXPECT_EQ(kl_tensor_desc_equal(&a, &b), 1) << "beyond the rank";
  b = a;
  b.dataType = 111;
  EXPECT_EQ(kl_tensor_desc_equal(&a, &b), 0);
  kl_tensor_desc_set_2d(101, 4, 3, &b);
  EXPECT_EQ(kl_tensor_desc_equal(&a, &b), 0) << "same count, other dims";
  b = a;
  b.layout = 3;
  EXPECT_EQ(kl_tensor_desc_equal(&a, &b), 0);
  TensorDesc z0{}, z1{};
  z1.dims[0] = 5;
  EXPECT_EQ(kl_tensor_desc_equal(&z0, &z1), 1) << "rank 0 compares the scalar fields";
  z1.count = 1;
  EXPECT_EQ(kl_tensor_desc_equal(&z0, &z1), 0);
}

TEST(AlignedAlloc, SizesAndAlignment) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(alignedAlloc(&p, 0), 1);
  EXPECT_EQ(p, nullptr);
  for (uint32_t size : {1u, 63u, 64u, 65u, 1000u}) {
    ASSERT_EQ(alignedAlloc(&p, size), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    const uint32_t rounded = (size + 63) / 64 * 64;  // 65 -> 128: every byte is usable
    std::memset(p, 0x5A, rounded);
    EXPECT_EQ(alignedFree(p), 1);
  }
  EXPECT_EQ(alignedFree(nullptr), 1);
  EXPECT_GT(monotonicSeconds(), 0.0);
}

class CpuInfoFile {
 public:
  // A name of its own: the test programs of several build legs run at once in one folder.
  explicit CpuInfoFile(const std::string& text) {
    std::string tmpl = ::testing::TempDir() + "cpuinfo_XXXXXX";
    const int fd = mkstemp(tmpl.data());
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
      EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      close(fd);
    }
    path_ = tmpl;
  }
  ~CpuInfoFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

TEST(CpuProbe, FeaturesLineWords) {
  CpuInfoFile f(
      "processor\t: 0\nmodel name\t: ARMv7 Processor rev 10 (v7l)\n"
      "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls vfpv4\n"
      "Features\t: second line ignored\n");
  struct Case {
    const char* word;
    int32_t want;
  };
  const Case cases[] = {{"half", 1}, {"neon", 1},   {"vfpv4", 1},    {"vfp", 1},
                        {"vfpv", 0}, {"second", 0}, {"Features", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(cpuHasFeatureFile(f.path(), c.word), c.want) << c.word;
  EXPECT_EQ(cpuHasFeatureFile("/nonexistent/cpuinfo", "neon"), 0);
  CpuInfoFile none("processor : 0\n");
  EXPECT_EQ(cpuHasFeatureFile(none.path(), "neon"), 0);
}

TEST(CpuProbe, Vfp3) {
  struct Case {
    const char* text;
    int32_t want;
  };
  const Case cases[] = {
      {"model name\t: ARMv7 Processor rev 4\nFeatures\t: neon vfpv4\n", 1},
      {"Processor\t: ARMv7 Processor rev 2\nFeatures\t: neon vfpv3 tls\n", 1},
      {"Processor\t: ARMv7 Processor rev 2\nFeatures\t: neon vfp\n", 0},
      {"Processor\t: AArch64 Processor rev 4\nFeatures\t: fp asimd\n", 1},
      {"model name\t: Intel(R) Xeon(R)\nflags\t\t: fpu sse\n", 0},
      {"processor\t: 0\n", 0},
  };
  for (const Case& c : cases) {
    CpuInfoFile f(c.text);
    EXPECT_EQ(cpuHasVfp3File(f.path()), c.want) << c.text;
  }
  EXPECT_EQ(cpuHasVfp3File("/nonexistent/cpuinfo"), 0);
  KernelCpuInfo info{};
  EXPECT_EQ(initCpuInfo(-1, &info), 0);
  EXPECT_EQ(initCpuInfo(4, nullptr), 0);
  EXPECT_EQ(initCpuInfo(4, &info), 1);
  EXPECT_EQ(info.count, 4);
  EXPECT_EQ(info.hasVfp3, cpuHasVfp3());
}

}  // namespace
