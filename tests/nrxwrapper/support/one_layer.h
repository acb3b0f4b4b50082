// One layer over given inputs, built as a net and run once: for the tests of layer types whose
// inputs are not a feature map and region rows.
#ifndef NRXWRAPPER_TEST_ONE_LAYER_H
#define NRXWRAPPER_TEST_ONE_LAYER_H

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "caffe.pb.h"
#include "support/net_builder.h"

namespace nrx_test {

struct LayerInput {
  std::string name;
  std::vector<int64_t> dims;  // description order (n, c, h, w)
  std::vector<float> data;
};

// Builds inputs -> type -> tops, fills the inputs, runs forward and returns the net (so the
// tops can be read by name). Refusals propagate as the engine throws them.
inline EngineNet runOneLayer(const std::string& type,
                             const std::function<void(caffe::LayerParameter&)>& configure,
                             const std::vector<LayerInput>& inputs,
                             const std::vector<std::string>& tops = {"out"}) {
  NetBuilder b;
  std::vector<std::string> names;
  for (const LayerInput& in : inputs) {
    b.input(in.name, in.dims);
    names.push_back(in.name);
  }
  caffe::LayerParameter& l = b.layer("layer", type, names, tops);
  if (configure) configure(l);
  EngineNet e = b.build();
  if (!e.ok) throw std::runtime_error("network refused");
  for (const LayerInput& in : inputs) fill(e.tensor(in.name), in.data);
  e.net->forward();
  return e;
}

}  // namespace nrx_test

#endif
