// "CTC": the three decoding modes on small label tables, sequence markers, and refusals.
#include "nrxwrapper/layers/ctc.h"

#include <gtest/gtest.h>

#include <sstream>

#include "caffe.pb.h"
#include "nrxwrapper/netmodel.h"
#include "nrxwrapper/tokenparser.h"
#include "support/text_net.h"

namespace {

using nrx_test::EngineNet;

// Probabilities (T frames of K classes) for one stream; class 0 is the blank.
using Frames = std::vector<std::vector<float>>;

std::string ctcText(uint32_t K, uint32_t N, uint32_t T, const char* type, bool markers) {
  std::ostringstream s;
  if (markers) s << "input: m input_shape { dim: " << T << " dim: " << N << " dim: 1 dim: 1 }\n";
  s << "input: p input_shape { dim: " << T << " dim: " << N << " dim: " << K << " dim: 1 }\n"
    << "layer { name: ctc type: CTC " << (markers ? "bottom: m " : "")
    << "bottom: p top: labels top: steps top: scores ctc_param { type: " << type
    << " threshold: 0.7 } }\n";
  return s.str();
}

struct Decoded {
  std::vector<float> labels, steps, scores;
};

Decoded decodeOne(const Frames& f, const char* type) {
  const uint32_t T = uint32_t(f.size()), K = uint32_t(f[0].size());
  EngineNet e = nrx_test::buildFromText(ctcText(K, 1, T, type, false));
  EXPECT_TRUE(e.ok);
  std::vector<float> p;
  for (const auto& frame : f) p.insert(p.end(), frame.begin(), frame.end());
  nrx_test::fill(e.tensor("p"), p);
  e.net->forward();
  return {nrx_test::values(e.tensor("labels")), nrx_test::values(e.tensor("steps")),
          nrx_test::values(e.tensor("scores"))};
}

// One-hot-like frames: the given class at 0.8, the rest sharing 0.2.
Frames peaked(const std::vector<int>& classes, uint32_t K) {
  Frames f;
  for (int c : classes) {
    std::vector<float> v(K, 0.2f / float(K - 1));
    v[size_t(c)] = 0.8f;
    f.push_back(v);
  }
  return f;
}

}  // namespace

TEST(CTC, BestPathMergesRunsAndDropsBlanks) {
  const Decoded d = decodeOne(peaked({0, 3, 3, 0, 3, 5, 5}, 6), "best_path");
  EXPECT_EQ(d.labels, (std::vector<float>{3, 3, 5, -1, -1, -1, -1}));
  EXPECT_EQ(std::vector<float>(d.steps.begin(), d.steps.begin() + 3),
            (std::vector<float>{1, 4, 5}));
}

TEST(CTC, ModesGiveTheirLabelTables) {
  // K = 4. Frames 0-1 and 3-4 are label runs, 2 and 5 confident blanks.
  const Frames f = {{0.20f, 0.10f, 0.60f, 0.10f}, {0.10f, 0.10f, 0.10f, 0.70f},
                    {0.80f, 0.10f, 0.05f, 0.05f}, {0.30f, 0.50f, 0.10f, 0.10f},
                    {0.20f, 0.60f, 0.10f, 0.10f}, {0.90f, 0.05f, 0.03f, 0.02f}};
  Decoded d = decodeOne(f, "best_path");
  EXPECT_EQ(d.labels, (std::vector<float>{2, 3, 1, -1, -1, -1}));
  EXPECT_EQ(std::vector<float>(d.steps.begin(), d.steps.begin() + 3),
            (std::vector<float>{0, 1, 4}));  // the most probable step of the run of 1s
  EXPECT_FLOAT_EQ(d.scores[2], 0.6f);

  // Threshold 0.7: each run gives its most probable non-blank class at the blank after it.
  d = decodeOne(f, "best_path_thres");
  EXPECT_EQ(d.labels, (std::vector<float>{3, 1, -1, -1, -1, -1}));
  EXPECT_EQ(std::vector<float>(d.steps.begin(), d.steps.begin() + 2), (std::vector<float>{2, 5}));
  EXPECT_FLOAT_EQ(d.scores[0], 0.7f);

  // Prefix search over each run between confident blanks.
  const Frames g = {{0.05f, 0.03f, 0.02f, 0.90f}, {0.05f, 0.03f, 0.02f, 0.90f},
                    {0.80f, 0.10f, 0.05f, 0.05f}, {0.05f, 0.90f, 0.03f, 0.02f},
                    {0.05f, 0.90f, 0.03f, 0.02f}, {0.90f, 0.05f, 0.03f, 0.02f}};
  d = decodeOne(g, "prefix_search");
  EXPECT_EQ(d.labels, (std::vector<float>{3, 1, -1, -1, -1, -1}));
}

TEST(CTC, MarkersSplitStreamsIntoSequences) {
  // Two streams of four steps: stream 0 holds two sequences of two, stream 1 one of four.
  const uint32_t K = 3, N = 2, T = 4;
  EngineNet e = nrx_test::buildFromText(ctcText(K, N, T, "best_path", true));
  ASSERT_TRUE(e.ok);
  const std::vector<float> markers = {-2, -4, 1, 1, -2, 1, 1, 1};  // (t, n) at t·N + n
  // Most probable classes: stream 0: 1, 1 | 2, 0; stream 1: 2, 0, 2, 1.
  const int cls[T][N] = {{1, 2}, {1, 0}, {2, 2}, {0, 1}};
  std::vector<float> p;
  for (uint32_t t = 0; t < T; ++t)
    for (uint32_t n = 0; n < N; ++n)
      for (uint32_t k = 0; k < K; ++k) p.push_back(int(k) == cls[t][n] ? 0.8f : 0.1f);
  nrx_test::fill(e.tensor("m"), markers);
  nrx_test::fill(e.tensor("p"), p);
  e.net->forward();
  // Stream 0: label 1 at row 0, label 2 at row 2 (its second sequence starts there).
  // Stream 1: 2, 2, 1 from row 0.
  EXPECT_EQ(nrx_test::values(e.tensor("labels")), (std::vector<float>{1, 2, -1, 2, 2, 1, -1, -1}));
}

TEST(CTC, InconsistentMarkersFailTheRun) {
  EngineNet e = nrx_test::buildFromText(ctcText(3, 1, 4, "best_path", true));
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("m"), {-3, 1, -1, 1});  // a sequence of 3 with one continuation
  nrx_test::fill(e.tensor("p"), std::vector<float>(12, 0.3f));
  nrx_test::StderrCapture cap;
  EXPECT_THROW(e.net->forward(), std::runtime_error);
  EXPECT_NE(cap.text().find("equence length should be equal"), std::string::npos);
}

TEST(CTC, RefusesProbabilitiesOfAnotherShape) {
  struct Case {
    const char* what;
    const char* text;
  };
  const Case cases[] = {
      {"probabilities wider than 1",
       "input: p input_shape { dim: 4 dim: 1 dim: 3 dim: 2 }\n"
       "layer { name: c type: CTC bottom: p top: a top: b top: c }"},
      {"markers and probabilities disagree on T",
       "input: m input_shape { dim: 4 dim: 1 dim: 1 dim: 1 }\n"
       "input: p input_shape { dim: 5 dim: 1 dim: 3 dim: 1 }\n"
       "layer { name: c type: CTC bottom: m bottom: p top: a top: b top: c }"},
      {"markers not one per step",
       "input: m input_shape { dim: 4 dim: 1 dim: 1 dim: 2 }\n"
       "input: p input_shape { dim: 4 dim: 1 dim: 3 dim: 1 }\n"
       "layer { name: c type: CTC bottom: m bottom: p top: a top: b top: c }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    EXPECT_THROW(model.initFromText(c.text), std::runtime_error);
  }
  // Fewer than three tops is refused before anything is indexed.
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  nrx_test::StderrCapture cap;
  EXPECT_FALSE(
      model.initFromText("input: p input_shape { dim: 4 dim: 1 dim: 3 dim: 1 }\n"
                         "layer { name: c type: CTC bottom: p top: a }"));
}

TEST(CTC, SettingsFromBothForms) {
  hpc::nrxwrapper::CTCParameter p;
  caffe::LayerParameter l;
  p.parseFromCaffe(l);
  EXPECT_FLOAT_EQ(p.threshold, 0.7f);
  EXPECT_EQ(p.decodeMode, 0u);
  l.mutable_ctc_param()->set_type(caffe::CTCParameter::segmented);
  l.mutable_ctc_param()->set_threshold(0.25f);
  p.parseFromCaffe(l);
  EXPECT_EQ(p.decodeMode, 2u);
  EXPECT_FLOAT_EQ(p.threshold, 0.25f);
  for (auto [type, mode] : {std::pair<const char*, uint32_t>{"best_path", 0},
                            {"best_path_thres", 1},
                            {"anything", 2}}) {
    hpc::nrxwrapper::TokenTree t;
    std::istringstream in(std::string("ctc_param { type: ") + type + " }");
    ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(in, t));
    p.parseFromTokens(t);
    EXPECT_EQ(p.decodeMode, mode) << type;
    EXPECT_FLOAT_EQ(p.threshold, 0.7f);
  }
}
