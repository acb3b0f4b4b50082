// Detector test packs: a single-group proposal network that scores 16x16 cells by brightness,
// and the second, 48x48 and filter networks the stages run, with the "parameters" text built
// from a base and a few overrides.
#ifndef OV_TESTS_OVSDK_DET_PACK_H
#define OV_TESTS_OVSDK_DET_PACK_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/images.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"
#include "ovsdk/detection/DetectionVashmire.h"

namespace ovsdk_test {

using ov::kit::PoolMethod;
using ov::kit::TinyNet;

// Proposal network: "pool16" averages 16x16 cells; the face score of a cell is
// sigmoid(k * mean + bias); the box offsets are the biases given (zero: boxes are the anchors).
// The input has `channels` planes; only plane 0 is scored.
inline TinyNet ProposalNet(float k = 20.0f / 255.0f, float bias = -10.0f, int channels = 1,
                           std::vector<float> offsets = {0, 0, 0, 0}) {
  TinyNet n("proposal");
  n.input("data", {1, channels, 120, 160});
  n.pool("pool16", "data", "pool16", PoolMethod::Ave, 16, 16);
  std::vector<float> w0(size_t(4 * channels), 0.0f);
  n.conv("bbox", "pool16", TinyNet::outputName(0, "bbox"), 4, channels, 1, 1, 0, w0, offsets);
  std::vector<float> w1(size_t(2 * channels), 0.0f);
  w1[size_t(channels)] = k;
  n.conv("cls_raw", "pool16", "cls_raw", 2, channels, 1, 1, 0, w1, {0, bias});
  n.sigmoid("cls", "cls_raw", TinyNet::outputName(1, "cls"));
  return n;
}

// The "parameters" text: one scale entry, grey input, 16-pixel cells with one 16x16 anchor;
// `extra` is spliced in as further top-level members (a leading comma is added).
inline std::string DetParams(const std::string& extra = "",
                             const std::string& scale = R"([[0, 100000]])",
                             const std::string& resize = "none", const std::string& format = "gray",
                             int aft_topk = 10) {
  std::string s = R"({"scale": )" + scale + R"(, "resize_type": ")" + resize +
                  R"(", "inputimage_format": ")" + format +
                  R"(", "image_mean": [0, 0, 0], "image_std": [1, 1, 1], "stride": [16, 16],
    "anchors": [[0, 0, 15, 15]],
    "rpn": {"rpn_mod": "proposal", "rpn_pre_topk": 5000, "rpn_aft_topk": )" +
                  std::to_string(aft_topk) + R"(, "rpn_thres": 0.5, "rpn_nms": 0.3})";
  if (!extra.empty()) s += ", " + extra;
  return s + "}";
}

// Second network: its input "pool16" is the proposal network's cell map, "rois" the regions;
// one ROI-pooled value per region (the cell maximum), three class scores (class 0 a constant
// `c0`, class 1 the value / 255, class 2 0.05) and twelve offsets (biases).
inline TinyNet DetNet(const std::vector<float>& offset_bias, float c0 = 1.5f,
                      bool doubled_rows = false) {
  TinyNet n("detnet");
  n.input("pool16", {1, 1, 8, 10});
  n.input("rois", {1, 5, 1, 1});
  n.roiPooling("roipool", "pool16", "rois", "roi", 1, 1, 1.0f / 16.0f);
  std::string src = "roi";
  if (doubled_rows) {  // twice as many rows as regions
    n.concat("twice", {"roi", "roi"}, "roi2", 0);
    src = "roi2";
  }
  n.innerProduct("bbox", src, TinyNet::outputName(0, "bbox"), 12, std::vector<float>(12, 0.0f),
                 offset_bias);
  n.innerProduct("cls", src, TinyNet::outputName(1, "cls"), 3, {0, 1.0f / 255.0f, 0},
                 {c0, 0, 0.05f});
  return n;
}

// 48x48 network on (n, 3, 48, 48): score (position 1) = mean of the three channel means / 255;
// offsets: eight biases.
inline TinyNet CropNet(const std::vector<float>& offset_bias) {
  TinyNet n("x48");
  n.input("data", {1, 3, 48, 48});
  n.pool("gpool", "data", "g", PoolMethod::Ave, 0, 1, true);
  const float third = 1.0f / (3.0f * 255.0f);
  n.innerProduct("bbox", "g", TinyNet::outputName(0, "bbox"), 8, std::vector<float>(24, 0.0f),
                 offset_bias);
  n.innerProduct("cls", "g", TinyNet::outputName(1, "cls"), 2, {0, 0, 0, third, third, third},
                 {0, 0});
  return n;
}

// Filter network on (m, 1, 48, 48): a constant face score `score` (the second value).
inline TinyNet FilterNet(float score) {
  TinyNet n("filter");
  n.input("data", {1, 1, 48, 48});
  n.pool("gpool", "data", "g", PoolMethod::Ave, 0, 1, true);
  n.innerProduct("score", "g", TinyNet::outputName(0, "score"), 2, {0, 0}, {0, score});
  return n;
}

// "stage2_mean_std": 8 means then 8 stds, little-endian floats.
inline std::string MeanStd(const std::vector<float>& means, const std::vector<float>& stds) {
  std::string bytes(64, '\0');
  std::memcpy(&bytes[0], means.data(), 32);
  std::memcpy(&bytes[32], stds.data(), 32);
  return bytes;
}

// A detector initialised from a pack that it keeps loaded.
struct Detector {
  ov::kit::LoadedPack pack;
  ovsdk::detection::DetectorVashmire det;
  bool ok = false;
  explicit Detector(const ov::kit::PackBuilder& b) : pack(b.tar()) {
    ok = pack.code == 0 && det.Init(pack.pack.get());
  }
  // The faces of an image, capacity records at most.
  std::vector<DetectedFaceBox> detect(ov::kit::Image& img, uint32_t capacity = 256) {
    cv_image_t rec = img.record();
    return detect(rec, capacity);
  }
  std::vector<DetectedFaceBox> detect(cv_image_t& rec, uint32_t capacity = 256) {
    std::vector<DetectedFaceBox> out(capacity + 1);
    for (DetectedFaceBox& b : out) std::memset(&b, 0x5a, sizeof b);
    uint32_t count = 12345;
    det.Detect(&rec, out.data(), capacity, &count);
    if (count > capacity) count = capacity + 1;  // let the caller see the overrun
    out.resize(count);
    return out;
  }
};

inline ov::kit::PackBuilder SinglePack(const std::string& params, const TinyNet& proposal) {
  ov::kit::PackBuilder b("TEST_Det_Single");
  b.custom("parameters", params).caffe("proposal", proposal);
  return b;
}

}  // namespace ovsdk_test

#endif
