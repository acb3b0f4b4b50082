// One region-pooling layer over a feature map (n, c, h, w) and region rows (r rows of k values,
// the engine's (1, 1, k, r) tensor), built as a net and run once. Shared by the tests of the
// ROI pooling family.
#ifndef NRXWRAPPER_TEST_REGION_NET_H
#define NRXWRAPPER_TEST_REGION_NET_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "caffe.pb.h"
#include "support/net_builder.h"

namespace nrx_test {

// Features in engine order: element (x, y, ch, b) at x + w * (y + h * (ch + c * b)).
struct FeatureMap {
  int n, c, h, w;
  std::vector<float> data;
  float at(int b, int ch, int y, int x) const {
    return data[((size_t(b) * c + ch) * h + y) * w + x];
  }
};

struct RegionRows {
  int count, values;  // r rows of k values
  std::vector<float> data;
};

// Builds "data" + "rois" -> type -> "out", fills both inputs and runs forward. configure sets the
// layer's sub-message. Throws what the engine throws (refusals included); returns the output.
inline std::vector<float> runRegionLayer(
    const std::string& type, const std::function<void(caffe::LayerParameter&)>& configure,
    const FeatureMap& f, const RegionRows& rows) {
  NetBuilder b;
  b.input("data", {f.n, f.c, f.h, f.w});
  b.input("rois", {rows.count, rows.values, 1, 1});
  caffe::LayerParameter& l = b.layer("pool", type, {"data", "rois"}, {"out"});
  configure(l);
  EngineNet e = b.build();
  if (!e.ok) throw std::runtime_error("network refused");
  fill(e.tensor("data"), f.data);
  fill(e.tensor("rois"), rows.data);
  e.net->forward();
  return values(e.tensor("out"));
}

}  // namespace nrx_test

#endif
