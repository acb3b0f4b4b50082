// The frame's rules, shown on the pose unit (fully connected layers, in-place ReLUs).
#include "hardcode/HardcodeFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "hc_test_util.h"

namespace {

using hctest::Instance;
const char* const kPose = "M_Align_CalcPose_Ann_106_pose";

TEST(HardcodeFrame, CreateFillsTableAtDefaultShape) {
  Instance net(kPose);
  ASSERT_TRUE(net.ok);
  EXPECT_EQ(net.t.inputCount, 1);
  EXPECT_EQ(net.t.outputCount, 1);
  ASSERT_NE(net.c(), nullptr);
  TensorDesc d{};
  net.input(&d);
  hctest::expectDims(d, 1, 1, 212, 1);
  // Straight after create the output descriptor already holds the default output shape.
  net.output(0, &d);
  hctest::expectDims(d, 1, 1, 3, 1);
  // The workspace covers the largest query (384 bytes here) and every buffer is aligned.
  EXPECT_GE(hardcode::bufferCapacity(net.c(), 4), 384u);
  for (const char* name : {"data", "ip1", "ip2", "ip3"}) {
    float* p = nullptr;
    ASSERT_EQ(net.t.getTensorByName(net.c(), name, &p, nullptr), 0) << name;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << name;
  }
}

TEST(HardcodeFrame, LookupStatuses) {
  Instance net(kPose);
  ASSERT_TRUE(net.ok);
  HardcodeNetContext* c = net.c();
  float* p = nullptr;
  TensorDesc d{};
  EXPECT_EQ(net.t.setInputShape(c, 1, 1, 1, 212, 1), 8);
  EXPECT_EQ(net.t.getInput(c, 1, &p, &d), 8);
  EXPECT_EQ(net.t.getOutput(c, 1, &p, &d), 8);
  EXPECT_EQ(net.t.getOutput(c, -1, &p, &d), 8);
  EXPECT_EQ(net.t.getTensorByName(c, "nope", &p, &d), 16);
  EXPECT_EQ(net.t.getLayerByName(c, "nope", 0, &p, &d), 16);
  EXPECT_EQ(net.t.getLayerByName(c, "ip3", 1, &p, &d), 8);
  // Both out-pointers null: found 0, unknown 16.
  EXPECT_EQ(net.t.getTensorByName(c, "ip2", nullptr, nullptr), 0);
  EXPECT_EQ(net.t.getTensorByName(c, "ip9", nullptr, nullptr), 16);
  EXPECT_EQ(net.t.getLayerByName(c, "relu_ip2", 0, nullptr, nullptr), 0);
  // An in-place layer is no blob name, but reports the blob it works on.
  EXPECT_EQ(net.t.getTensorByName(c, "relu_ip1", &p, &d), 16);
  float* ip1 = nullptr;
  ASSERT_EQ(net.t.getTensorByName(c, "ip1", &ip1, nullptr), 0);
  ASSERT_EQ(net.t.getLayerByName(c, "relu_ip1", 0, &p, &d), 0);
  EXPECT_EQ(p, ip1);
  hctest::expectDims(d, 1, 1, 96, 1);
}

// A shape outside the network's valid set refuses reshape with 8, and no operator runs until a
// valid reshape: the output keeps what the last good forward wrote.
TEST(HardcodeFrame, InvalidShapeStopsForwardUntilValidReshape) {
  Instance net(kPose);
  ASSERT_TRUE(net.ok);
  hctest::fillGrid(net.input(), 212, 3);
  ASSERT_EQ(net.t.forward(net.c()), 0);
  const std::vector<float> good = net.output(0);

  struct Case {
    int32_t w, h, c, n, set_status;
  };
  const Case cases[] = {
      {1, 1, 211, 1, 0},                                    // K differs from the weights
      {2, 1, 212, 1, 0},                                    // product 424
      {0, 1, 212, 1, 8},                                    // not a shape
      {1, -1, 212, 1, 8},         {1, 1, 212, 1 << 21, 8},  // over the 1 GiB buffer cap
      {1, 1, 212, 0x7fffffff, 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << "x" << k.c << "x" << k.n);
    EXPECT_EQ(net.t.setInputShape(net.c(), 0, k.w, k.h, k.c, k.n), k.set_status);
    EXPECT_EQ(net.t.reshape(net.c()), 8);
    float* out = nullptr;
    ASSERT_EQ(net.t.getOutput(net.c(), 0, &out, nullptr), 0);
    std::fill(out, out + 3, -7.0f);
    EXPECT_EQ(net.t.forward(net.c()), 8);
    EXPECT_EQ(out[0], -7.0f);
  }
  ASSERT_EQ(net.shape(1, 1, 212, 1), 0);
  hctest::fillGrid(net.input(), 212, 3);
  ASSERT_EQ(net.t.forward(net.c()), 0);
  EXPECT_EQ(net.output(0), good);
}

// A new input shape, even a valid one, leaves every other descriptor and buffer at the old
// shape: forward refuses with 8 until a reshape, and runs after it.
TEST(HardcodeFrame, SetInputShapeStopsForwardUntilReshape) {
  Instance net(kPose);
  ASSERT_TRUE(net.ok);
  hctest::fillGrid(net.input(), 212, 3);
  ASSERT_EQ(net.t.forward(net.c()), 0);
  for (int32_t n : {1, 4, 1}) {  // the same shape, a larger one, and back
    SCOPED_TRACE(n);
    ASSERT_EQ(net.t.setInputShape(net.c(), 0, 1, 1, 212, n), 0);
    EXPECT_EQ(net.t.forward(net.c()), 8);
    ASSERT_EQ(net.t.reshape(net.c()), 0);
    hctest::fillGrid(net.input(), 212 * size_t(n), 3);
    EXPECT_EQ(net.t.forward(net.c()), 0);
  }
}

TEST(HardcodeFrame, BuffersGrowAndNeverShrink) {
  Instance net(kPose);
  ASSERT_TRUE(net.ok);
  float* before[4];
  const char* names[] = {"data", "ip1", "ip2", "ip3"};
  for (int i = 0; i < 4; ++i) net.t.getTensorByName(net.c(), names[i], &before[i], nullptr);
  ASSERT_EQ(net.shape(1, 1, 212, 8), 0);
  float* grown[4];
  for (int i = 0; i < 4; ++i) {
    TensorDesc d{};
    net.t.getTensorByName(net.c(), names[i], &grown[i], &d);
    EXPECT_EQ(d.dims[3], 8u);
    EXPECT_GE(hardcode::bufferCapacity(net.c(), i), d.bytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(grown[i]) % 64, 0u);
  }
  EXPECT_EQ(hardcode::bufferCapacity(net.c(), 1), 96u * 4 * 8);
  // Back to the default: every byte size shrinks, so no buffer is replaced.
  ASSERT_EQ(net.shape(1, 1, 212, 1), 0);
  for (int i = 0; i < 4; ++i) {
    float* p = nullptr;
    net.t.getTensorByName(net.c(), names[i], &p, nullptr);
    EXPECT_EQ(p, grown[i]) << names[i];
  }
  EXPECT_EQ(hardcode::bufferCapacity(net.c(), 1), 96u * 4 * 8);
}

TEST(HardcodeFrame, InstancesShareUnitStateNotBuffers) {
  const hardcode::UnitState* unit = nullptr;
  {
    Instance a(kPose), b(kPose);
    ASSERT_TRUE(a.ok && b.ok);
    unit = hardcode::unitOf(a.c());
    EXPECT_EQ(unit, hardcode::unitOf(b.c()));
    EXPECT_NE(a.input(), b.input());
    hctest::fillGrid(a.input(), 212, 1);
    hctest::fillGrid(b.input(), 212, 2);
    ASSERT_EQ(b.t.forward(b.c()), 0);
    const std::vector<float> rb = b.output(0);
    ASSERT_EQ(a.t.forward(a.c()), 0);
    EXPECT_EQ(b.output(0), rb);
    EXPECT_NE(a.output(0), rb);
  }
  // Every instance gone: the shared state stays and a later create reuses it.
  const KernelHandle* handle = unit->handle;
  Instance c(kPose);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(hardcode::unitOf(c.c()), unit);
  EXPECT_EQ(unit->handle, handle);
  EXPECT_TRUE(unit->ready);
}

// The embedded arrays lie in a mapping the process cannot write, 64-byte aligned.
TEST(HardcodeFrame, WeightsAreReadOnlyData) {
  Instance net(kPose);
  ASSERT_TRUE(net.ok);
  const hardcode::UnitState* unit = hardcode::unitOf(net.c());
  const uintptr_t at = reinterpret_cast<uintptr_t>(unit->weights_begin);
  const uintptr_t end = reinterpret_cast<uintptr_t>(unit->weights_end);
  EXPECT_EQ(at % 64, 0u);
  std::ifstream maps("/proc/self/maps");
  ASSERT_TRUE(maps.good());
  std::string line;
  bool found = false;
  while (std::getline(maps, line)) {
    unsigned long long lo = 0, hi = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &lo, &hi, perms) != 3) continue;
    if (at >= lo && at < hi) {
      found = true;
      EXPECT_EQ(perms[1], '-') << line;
      EXPECT_LE(end, hi) << line;
    }
  }
  EXPECT_TRUE(found);
}

TEST(HardcodeFrame, NullContextAndUnknownUnit) {
  HardcodeNetTable t{};
  EXPECT_FALSE(HardcodeManager::GetInstance().Init("M_Not_A_Net", &t));
  EXPECT_EQ(hardcode::forward(nullptr), 8);
  EXPECT_EQ(hardcode::reshape(nullptr), 8);
  EXPECT_EQ(hardcode::getOutput(nullptr, 0, nullptr, nullptr), 8);
}

}  // namespace
