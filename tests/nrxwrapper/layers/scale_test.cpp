/*
 * Runs the "Scale" layer on small nets and checks its output, its axis split and its refusals. A
 * net is described through NetBuilder, built, filled with seeded random values and run forward,
 * and the result must equal plainScale exactly. The multipliers come either from the layer's
 * weights or from a second input. The refusal tests stop earlier, at model initialisation or at
 * the preparation of a net whose input was reshaped. Where the OpenCV oracle is compiled in, the
 * same settings are also compared with OpenCV.
 */
#include "nrxwrapper/layers/scale.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "nrxwrapper/net.h"
#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/net_builder.h"
#ifdef OV_HAVE_DNN_ORACLE
#include "support/dnn_oracle.h"
#endif

namespace {

using hpc::nrxwrapper::NetModel;
using hpc::nrxwrapper::NetModelOptions;
using nrx_test::NetBuilder;

// Sets all three fields explicitly, so a case that uses this helper doesn't depend on the
// message's own defaults.
caffe::ScaleParameter scaleParam(int axis, int numAxes, bool bias) {
  caffe::ScaleParameter p;
  p.set_axis(axis);
  p.set_num_axes(numAxes);
  p.set_bias_term(bias);
  return p;
}

// Input (n, c, h, w) = (2, 3, 2, 4) in description order.
const int64_t kDims[4] = {2, 3, 2, 4};

// y[o][k][i] = s[k] * x[o][k][i] + b[k], with (outer, covered, inner) from the axes.
std::vector<float> plainScale(const std::vector<float>& x, const std::vector<float>& s,
                              const std::vector<float>& b, size_t outer, size_t covered,
                              size_t inner) {
  // Reads x by index, so outer * covered * inner must equal x.size(); a larger product would run
  // past the end.
  std::vector<float> y(x.size());
  for (size_t o = 0; o < outer; ++o)
    for (size_t k = 0; k < covered; ++k)
      for (size_t i = 0; i < inner; ++i) {
        // Position in row-major order with the inner axes varying fastest. With covered 3 and
        // inner 8, o = 1, k = 2, i = 5 gives (1 * 3 + 2) * 8 + 5 = 45.
        const size_t at = (o * covered + k) * inner + i;
        // An empty b stands for a layer without bias; otherwise b needs one value per covered
        // position, like s.
        y[at] = s[k] * x[at] + (b.empty() ? 0.0f : b[k]);
      }
  return y;
}

// Learned multipliers (and bias) over the covered axes.
TEST(Scale, CoveredAxesAgainstAPlainLoop) {
  // The three counts are the products of the dims before, within and after the covered axes, so
  // they multiply to 48 in each row. Axis 2 with two axes gives 2 * 3 = 6, 2 * 4 = 8 and 1. With
  // num_axes 0 nothing is covered: one multiplier serves all values, and inner begins at the axis
  // itself. A num_axes of -1 runs to the last dim, and axis -3 counts from the end, so it means
  // axis 1.
  const struct {
    const char* what;
    int axis, numAxes;
    bool bias;
    uint32_t outer, covered, inner;
  } cases[] = {{"defaults: channels", 1, 1, false, 2, 3, 8},
               {"num_axes 0: one value", 2, 0, true, 6, 1, 8},
               {"axis -3 to the end", -3, -1, true, 2, 24, 1},
               {"h and w", 2, 2, false, 6, 8, 1},
               {"batch only", 0, 1, true, 1, 2, 24}};
  // The fixed seed makes a failure repeatable. One generator serves the input and the weights of
  // all cases, so reordering the cases changes the weights they draw.
  ov::test::Rng rng(5);
  const std::vector<float> x = rng.floats(48);
  for (const auto& c : cases) {
    NetBuilder b;
    b.input("data", {kDims[0], kDims[1], kDims[2], kDims[3]});
    *b.layer("s", "Scale", {"data"}, {"out"}).mutable_scale_param() =
        scaleParam(c.axis, c.numAxes, c.bias);
    const std::vector<float> s = rng.floats(c.covered);
    const std::vector<float> bias = c.bias ? rng.floats(c.covered) : std::vector<float>{};
    // The weight blobs are ordered: multipliers first, then the bias. Without a bias term only one
    // blob is handed over.
    if (c.bias)
      b.weights("s", {s, bias});
    else
      b.weights("s", {s});
    auto e = b.build();
    ASSERT_TRUE(e.ok) << c.what;
    // Multipliers and bias have the same length, so a bias doubles the count: 24 covered values
    // with bias need 48 weights.
    EXPECT_EQ(e.model->params[0]->getWeightCount(), c.covered * (c.bias ? 2 : 1)) << c.what;
    // The net has a single layer, so index 0 is the Scale layer; the cast itself checks nothing at
    // run time.
    auto* layer = static_cast<hpc::nrxwrapper::Scale*>(e.net->layers.at(0));
    EXPECT_EQ(layer->outerCount, c.outer) << c.what;
    EXPECT_EQ(layer->scaleCount, c.covered) << c.what;
    EXPECT_EQ(layer->innerCount, c.inner) << c.what;
    nrx_test::fill(e.tensor("data"), x);
    e.net->forward();
    // The vectors are compared without a tolerance, so the layer has to round just as s * x + b
    // does in the plain loop.
    EXPECT_EQ(nrx_test::values(e.tensor("out")),
              plainScale(x, s, bias, c.outer, c.covered, c.inner))
        << c.what;
  }
}

// The second input holds the multipliers; only the bias is a weight.
TEST(Scale, SecondInputGivesTheMultipliers) {
  NetBuilder b;
  b.input("data", {kDims[0], kDims[1], kDims[2], kDims[3]});
  // Shape (3, 2) lines up with axes 1 and 2 of the data, c = 3 and h = 2, which makes 6
  // multipliers, each applied to a row of w = 4 values.
  b.input("s", {3, 2});
  *b.layer("sc", "Scale", {"data", "s"}, {"data"}).mutable_scale_param() = scaleParam(1, 2, true);
  ov::test::Rng rng(9);
  const std::vector<float> bias = rng.floats(6), x = rng.floats(48), s = rng.floats(6);
  // The only blob here is the bias, because the multipliers arrive through the tensor "s".
  b.weights("sc", {bias});
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.model->params[0]->getWeightCount(), 6u);
  nrx_test::fill(e.tensor("data"), x);
  nrx_test::fill(e.tensor("s"), s);
  e.net->forward();
  // The layer writes its output over "data", so the input has to be kept in x for the expected
  // values.
  EXPECT_EQ(nrx_test::values(e.tensor("data")), plainScale(x, s, bias, 2, 6, 4));
}

// Axes outside the four dims are refused while the model is built, not read.
TEST(Scale, RefusesAxesOutsideTheFourDims) {
  // A start axis must lie in -4..3, and the start plus the number of axes may not pass 4. The
  // first two rows break the first rule and print the message; 2 + 3 and 3 + 2 both reach 5 from a
  // valid start, and are refused without that message.
  const struct {
    int axis, numAxes;
    bool message;
  } cases[] = {{4, 1, true}, {-5, 1, true}, {2, 3, false}, {3, 2, false}};
  for (const auto& c : cases) {
    NetBuilder b;
    b.input("data", {1, 2, 3, 4});
    *b.layer("s", "Scale", {"data"}, {"out"}).mutable_scale_param() =
        scaleParam(c.axis, c.numAxes, false);
    NetModel model{NetModelOptions()};
    // Must exist before the model is initialised, since the message goes to stderr during that
    // call.
    nrx_test::StderrCapture err;
    EXPECT_THROW(model.initWithoutWeights(b.description()), std::runtime_error)
        << c.axis << " " << c.numAxes;
    EXPECT_EQ(err.text().find("axis out of bound!") != std::string::npos, c.message) << c.axis;
  }
}

// Writing over the multipliers of a second input would change them while they are read.
TEST(Scale, RefusesInPlaceOnTheMultipliers) {
  NetBuilder b;
  b.input("data", {1, 2, 1, 1});
  b.input("s", {1, 2, 1, 1});
  // The top reuses the name of the second bottom, whereas the in-place test above reuses the
  // first, which is allowed.
  b.layer("sc", "Scale", {"data", "s"}, {"s"});
  NetModel model{NetModelOptions()};
  EXPECT_THROW(model.initWithoutWeights(b.description()), std::runtime_error);
}

// A net whose input no longer matches the multipliers gets the engine's error report as an
// exception; the process goes on.
TEST(Scale, CountMismatchThrowsTheEngineReport) {
  // The whole report is compared, version and closing newline included, so a change in its wording
  // or in the number after the plus breaks this test. That number differs between learned and
  // input multipliers and so shows which check refused.
  const std::string prefix = std::string("NRXWrapper err: [") + hpc::nrxwrapper::getVersion() +
                             " :nrxwrapper/src/nrxwrapper/layers/scale +";
  for (bool twoInputs : {false, true}) {
    NetBuilder b;
    b.input("data", {1, 2, 2, 2});
    std::vector<std::string> bottoms{"data"};
    if (twoInputs) {
      b.input("s", {2});
      bottoms.push_back("s");
    }
    b.layer("sc", "Scale", bottoms, {"out"});
    if (!twoInputs) b.weights("sc", {{1, 2}});
    auto e = b.build();
    ASSERT_TRUE(e.ok);
    // A second net on the same model can be reshaped without touching the one that build() made.
    // It gets a plain pointer, so e has to outlive it.
    hpc::nrxwrapper::Net other;
    ASSERT_TRUE(other.loadNetModel(e.model.get(), {}, {}));
    // The engine's order starts with the width, so this asks for 3 channels where there are still
    // only 2 multipliers.
    other.getInputTensors()[0]->reshape(2, 2, 3, 1);
    try {
      // The mismatch is reported while preparing, before any forward pass could read a third
      // multiplier.
      other.prepare(false);
      ADD_FAILURE() << "no refusal";
    } catch (const std::runtime_error& ex) {
      EXPECT_EQ(ex.what(), prefix + (twoInputs ? "218]\n" : "213]\n"));
    }
  }
}

#ifdef OV_HAVE_DNN_ORACLE
// Each shape spells out the dims that the axes cover in the (2, 4, 3, 5) input: axis 2 to the end
// is {3, 5}, and two axes from 1 are {4, 3}.
TEST(ScaleOracle, AgreesWithOpenCv) {
  namespace oracle = ov::test::oracle;
  // OpenCV finds the covered axes from the multipliers' count.
  const struct {
    int axis, numAxes;
    std::vector<int> shape;
    bool bias;
  } cases[] = {{1, 1, {4}, false}, {1, 1, {4}, true}, {2, -1, {3, 5}, true}, {1, 2, {4, 3}, false}};
  for (const auto& c : cases) {
    oracle::OracleNet net;
    net.addInput("data", 2, 4, 3, 5);
    oracle::OracleLayer& l = net.addLayer("Scale", "s", {"data"}, {"out"});
    *l.engine.mutable_scale_param() = scaleParam(c.axis, c.numAxes, c.bias);
    l.cv.set("axis", c.axis);
    l.cv.set("bias_term", c.bias);
    net.weight(c.shape);
    // The bias blob has the multipliers' shape and must follow them.
    if (c.bias) net.weight(c.shape);
    EXPECT_TRUE(oracle::agreesWithOpenCv(net, {})) << c.axis << " " << c.numAxes << " " << c.bias;
  }
  // Two inputs: per (c, h) multipliers from the second.
  oracle::OracleNet net;
  net.addInput("data", 2, 4, 3, 5);
  net.addInput("m", 1, 4, 3, 1);
  oracle::OracleLayer& l = net.addLayer("Scale", "s", {"data", "m"}, {"out"});
  // Only the engine is told the number of axes; its start axis stays at the default, which has to
  // match the 1 given to OpenCV.
  l.engine.mutable_scale_param()->set_num_axes(2);
  l.cv.set("axis", 1);
  EXPECT_TRUE(oracle::agreesWithOpenCv(net, {}));
}
#endif

}  // namespace
