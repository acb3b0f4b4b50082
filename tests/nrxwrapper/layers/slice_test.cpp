/*
 * Checks how the "Slice" layer cuts one tensor into several along an axis. A SliceSetting is
 * turned into a one-layer net by sliceNet; the size tests only initialise the model and read the
 * shapes of its tops, while the copy test builds the net and runs it. Bad cut points must already
 * fail at initialisation. Where the OpenCV oracle is compiled in, the copied values are compared
 * with OpenCV as well.
 */
#include "nrxwrapper/layers/slice.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/net_builder.h"
#ifdef OV_HAVE_DNN_ORACLE
#include "support/dnn_oracle.h"
#endif

namespace {

using nrx_test::NetBuilder;

// The flags keep "not given" apart from a given 0, since an absent axis selects the width while
// axis 0 is the batch. Empty points ask for equal parts.
struct SliceSetting {
  bool hasAxis = false;
  int32_t axis = 0;
  bool hasSliceDim = false;
  uint32_t sliceDim = 0;
  std::vector<uint32_t> points;
};

// The number of tops is independent of the number of points, so a test can describe a mismatch on
// purpose.
NetBuilder sliceNet(const std::vector<int64_t>& dims, const SliceSetting& s, int tops) {
  NetBuilder b;
  b.input("data", dims);
  std::vector<std::string> names;
  for (int i = 0; i < tops; ++i) names.push_back("t" + std::to_string(i));
  caffe::SliceParameter* p = b.layer("s", "Slice", {"data"}, names).mutable_slice_param();
  if (s.hasAxis) p->set_axis(s.axis);
  if (s.hasSliceDim) p->set_slice_dim(s.sliceDim);
  for (uint32_t v : s.points) p->add_slice_point(v);
  return b;
}

// Slice sizes along the axis in effect, top by top.
std::vector<uint32_t> sizes(const std::vector<int64_t>& dims, const SliceSetting& s, int tops,
                            uint32_t engineDim) {
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  // A failed initialisation gives an empty list, which then differs from the sizes a test expects.
  if (!model.initWithoutWeights(sliceNet(dims, s, tops).description())) return {};
  std::vector<uint32_t> out;
  // The engine's dims run the other way round from the description: index 0 is the width and 2 the
  // channels.
  for (const auto* t : model.params.at(0)->tops) out.push_back(t->desc.dims[engineDim]);
  return out;
}

TEST(Slice, SizesAlongTheAxisInEffect) {
  SliceSetting channels;
  channels.hasAxis = true;
  channels.axis = 1;
  // Without points the axis is shared out equally: 6 channels over 3 tops give 2 each.
  EXPECT_EQ(sizes({2, 6, 4, 5}, channels, 3, 2), (std::vector<uint32_t>{2, 2, 2}));
  SliceSetting points = channels;
  points.points = {1, 4};
  // The points are the starts of the second and later tops, so 1 and 4 on 6 channels give 1 - 0, 4
  // - 1 and 6 - 4.
  EXPECT_EQ(sizes({2, 6, 4, 5}, points, 3, 2), (std::vector<uint32_t>{1, 3, 2}));
  // The division rounds down: 7 channels over 2 tops give 3 each, and the last channel goes to
  // neither.
  EXPECT_EQ(sizes({1, 7, 1, 1}, channels, 2, 2), (std::vector<uint32_t>{3, 3}));
  // Neither axis nor slice_dim: the width.
  EXPECT_EQ(sizes({1, 2, 3, 8}, SliceSetting(), 2, 0), (std::vector<uint32_t>{4, 4}));
  // slice_dim wins over axis.
  SliceSetting both;
  both.hasAxis = true;
  both.axis = 2;
  both.hasSliceDim = true;
  both.sliceDim = 1;
  // Had the axis won, the height would be cut and the channel count read here would still be 6.
  EXPECT_EQ(sizes({1, 6, 3, 8}, both, 2, 2), (std::vector<uint32_t>{3, 3}));
}

TEST(Slice, CopiesEachPartOfEverySample) {
  SliceSetting channels;
  channels.hasAxis = true;
  channels.axis = 1;
  // Each sample holds 6 * 2 = 12 values and each top takes 2 channels, or 4 values. Top 1
  // therefore starts at 4 in the first sample and at 12 + 4 = 16 in the second.
  auto e = sliceNet({2, 6, 1, 2}, channels, 3).build();
  ASSERT_TRUE(e.ok);
  std::vector<float> x(24);
  for (size_t i = 0; i < x.size(); ++i) x[i] = float(i);
  nrx_test::fill(e.tensor("data"), x);
  e.net->forward();
  // Top 1 holds channels 2 and 3 of both samples.
  EXPECT_EQ(nrx_test::values(e.tensor("t1")), (std::vector<float>{4, 5, 6, 7, 16, 17, 18, 19}));
  // With a single top the whole input has to arrive unchanged.
  auto one = sliceNet({1, 2, 2, 2}, channels, 1).build();
  ASSERT_TRUE(one.ok);
  nrx_test::fill(one.tensor("data"), {1, 2, 3, 4, 5, 6, 7, 8});
  one.net->forward();
  EXPECT_EQ(nrx_test::values(one.tensor("t0")), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
  // An empty input (a zero batch) has no memory: one top copies nothing.
  auto empty = sliceNet({0, 2, 4, 4}, channels, 1).build();
  ASSERT_TRUE(empty.ok);
  empty.net->forward();
  EXPECT_TRUE(nrx_test::values(empty.tensor("t0")).empty());
}

// Points out of order, past the axis or of the wrong number would copy outside the tensors.
TEST(Slice, RefusesPointsThatDoNotCutTheAxis) {
  SliceSetting s;
  s.hasAxis = true;
  s.axis = 1;
  // On 6 channels, 3 tops need exactly 2 rising points strictly between 0 and 6. The rows break
  // this by falling order, by a last top of 6 - 6 = 0 channels, by a first top of 0 channels, by
  // one point too few and by one too many.
  for (const auto& [points, tops] : std::vector<std::pair<std::vector<uint32_t>, int>>{
           {{4, 2}, 3}, {{2, 6}, 3}, {{0, 3}, 3}, {{2}, 3}, {{1, 2, 3}, 3}}) {
    s.points = points;
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    EXPECT_THROW(model.initWithoutWeights(sliceNet({1, 6, 2, 2}, s, tops).description()),
                 std::runtime_error)
        << points.size() << " points";
  }
  SliceSetting tooMany;
  tooMany.hasAxis = true;
  tooMany.axis = 1;
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  // An equal split of 2 channels over 3 tops would round down to 0 channels each.
  EXPECT_THROW(model.initWithoutWeights(sliceNet({1, 2, 2, 2}, tooMany, 3).description()),
               std::runtime_error);
}

#ifdef OV_HAVE_DNN_ORACLE
// The cases cut each of the four axes once or more, the batch included; the one without points
// splits 6 channels equally in three.
TEST(SliceOracle, AgreesWithOpenCv) {
  namespace oracle = ov::test::oracle;
  struct Case {
    int axis;
    std::vector<int> points;
    int tops;
  } cases[] = {{1, {3}, 2}, {1, {}, 3}, {2, {1, 4}, 3}, {3, {2}, 2}, {0, {1}, 2}};
  for (const Case& c : cases) {
    oracle::OracleNet net;
    net.addInput("data", 2, 6, 5, 4);
    std::vector<std::string> tops;
    for (int i = 0; i < c.tops; ++i) tops.push_back("t" + std::to_string(i));
    oracle::addSlice(net, "s", "data", tops, c.axis, c.points);
    EXPECT_TRUE(oracle::agreesWithOpenCv(net, {})) << "axis " << c.axis;
  }
}
#endif

}  // namespace
