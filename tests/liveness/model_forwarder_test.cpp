// The forwarder over identity networks: what the network receives is read back from its outputs.
#include <gtest/gtest.h>

#include <numeric>

#include "CaffeModel.h"
#include "live/model_forwarder.h"
#include "live_pack.h"

namespace {

using live_test::IdentityNet;

// A forwarder over the pack's network "net" with the given inputs.
struct NetFixture {
  live_test::LoadedPack pack;
  live::ModelForwarder fwd;
  explicit NetFixture(const std::vector<std::pair<std::string, std::vector<int>>>& inputs)
      : pack(live_test::MakeLivePack({{}, {{"net", IdentityNet(inputs)}}})) {
    EXPECT_EQ(pack.code, 0);
    fwd.model = protector::LoadModelByName(&pack.pack, "net", false);
    EXPECT_NE(dynamic_cast<protector::CaffeModel*>(fwd.model), nullptr);
  }
  std::vector<float> Out(const std::string& name) {
    std::vector<float> v;
    fwd.GetOutput(name, &v);
    return v;
  }
};

std::vector<float> Iota(size_t n, float start = 1.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

TEST(ModelForwarder, ForwardSeveralInputs) {
  NetFixture f({{"a", {1, 2, 1, 3}}, {"b", {1, 1, 2, 2}}});
  const std::vector<float> a = Iota(6), b = Iota(4, 10.0f);
  ASSERT_EQ(f.fwd.Forward({a, b}), 0);
  EXPECT_EQ(f.Out("out_a"), a);
  EXPECT_EQ(f.Out("out_b"), b);
  EXPECT_TRUE(f.Out("no_such_blob").empty());

  // Refusals leave the outputs of the last run in place.
  EXPECT_EQ(f.fwd.Forward({a}), -8);           // input count
  EXPECT_EQ(f.fwd.Forward({a, Iota(5)}), -8);  // size of input 1
  EXPECT_EQ(f.fwd.Forward({Iota(7), b}), -8);  // size of input 0
  EXPECT_EQ(f.Out("out_a"), a);
  live::ModelForwarder empty;
  EXPECT_EQ(empty.Forward({a, b}), -4);
  std::vector<float> out{1.0f};
  empty.GetOutput("out_a", &out);
  EXPECT_TRUE(out.empty());
}

TEST(ModelForwarder, ImageRunsLayOutPlanar) {
  NetFixture f({{"data", {1, 3, 2, 2}}});
  std::vector<uint8_t> bytes(12);
  std::iota(bytes.begin(), bytes.end(), uint8_t(1));
  const std::vector<float> planar{1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12};
  ASSERT_EQ(f.fwd.ForwardImage(bytes.data(), 12), 0);
  EXPECT_EQ(f.Out("out_data"), planar);

  const std::vector<float> floats = Iota(12, 101.0f);
  ASSERT_EQ(f.fwd.ForwardFloatImage(floats.data(), 12), 0);
  std::vector<float> expect(12);
  for (size_t i = 0; i < 12; ++i) expect[i] = planar[i] + 100.0f;
  EXPECT_EQ(f.Out("out_data"), expect);

  ASSERT_EQ(f.fwd.ForwardBlob(floats.data(), 12), 0);  // already planar: copied as is
  EXPECT_EQ(f.Out("out_data"), floats);

  EXPECT_EQ(f.fwd.ForwardImage(bytes.data(), 11), -8);
  EXPECT_EQ(f.fwd.ForwardFloatImage(floats.data(), 13), -8);
  EXPECT_EQ(f.fwd.ForwardBlob(floats.data(), 11), -8);
  EXPECT_EQ(f.Out("out_data"), floats);
  live::ModelForwarder empty;
  EXPECT_EQ(empty.ForwardImage(bytes.data(), 12), -4);
  EXPECT_EQ(empty.ForwardFloatImage(floats.data(), 12), -4);
  EXPECT_EQ(empty.ForwardBlob(floats.data(), 12), -4);
}

TEST(ModelForwarder, GrayPatchAndBatch) {
  NetFixture gray({{"data", {1, 1, 24, 24}}});
  std::vector<uint8_t> patch(576, 9);
  EXPECT_EQ(gray.fwd.ForwardImage(patch.data(), 576), 0);
  EXPECT_EQ(gray.fwd.ForwardImage(patch.data(), 575), -8);
  EXPECT_EQ(gray.Out("out_data"), std::vector<float>(576, 9.0f));

  NetFixture flat({{"data", {1, 42, 1, 1}}});
  const std::vector<float> v = Iota(42);
  EXPECT_EQ(flat.fwd.ForwardBlob(v.data(), 42), 0);
  EXPECT_EQ(flat.Out("out_data"), v);

  // Two images' worth of values for a batch of two: only one image is laid out, so refused.
  NetFixture batch({{"data", {2, 1, 2, 2}}});
  std::vector<uint8_t> eight(8, 1);
  const std::vector<float> f8(8, 1.0f);
  EXPECT_EQ(batch.fwd.ForwardImage(eight.data(), 8), -8);
  EXPECT_EQ(batch.fwd.ForwardFloatImage(f8.data(), 8), -8);
  EXPECT_EQ(batch.fwd.ForwardBlob(f8.data(), 8), 0);
}

}  // namespace
