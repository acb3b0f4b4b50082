// Small networks with chosen weights for algorithm tests: a description and a weights message
// (caffe.NetParameter both), one call per layer with its weights given explicitly.
//
//   TinyNet n;
//   n.input("data", {1, 1, 8, 8});
//   n.pool("gap", "data", "g", PoolMethod::Ave, 0, 1, true);   // global average
//   n.innerProduct("ip", "g", TinyNet::outputName(0, "score"), 2, {2.0f, -1.0f}, {0.5f, 0.25f});
//   PackBuilder("TEST_Tiny").caffe("net", n);
//
// Output order: a network lists its outputs in byte order of their blob names, and many
// algorithms read them by index. outputName(i, stem) gives "o<i>_<stem>" (i below 10), so
// numbering the outputs in the order an algorithm reads them makes the two orders agree.
// Blob shapes: weights carry their shapes (Convolution o x c/g x kh x kw, InnerProduct o x k,
// Scale and biases one dimension), as the packed weight form needs them.
#ifndef OV_TEST_KIT_TINY_NET_H
#define OV_TEST_KIT_TINY_NET_H

#include <cstdint>
#include <string>
#include <vector>

#include "caffe.pb.h"

namespace ov::kit {

enum class PoolMethod { Max = 0, Ave = 1 };
enum class EltwiseOp { Prod = 0, Sum = 1, Max = 2 };

class TinyNet {
 public:
  explicit TinyNet(const std::string& name = "tiny");

  static std::string outputName(int index, const std::string& stem);

  // An input with its shape (n, c, h, w; 1 to 4 dimensions).
  TinyNet& input(const std::string& name, const std::vector<int64_t>& dims);

  // Any layer; the reference stays valid until the next layer is added.
  caffe::LayerParameter& layer(const std::string& name, const std::string& type,
                               const std::vector<std::string>& bottoms,
                               const std::vector<std::string>& tops);
  // The weights of a layer already added: one blob per entry, each with its shape.
  TinyNet& weights(const std::string& layer, const std::vector<std::vector<int64_t>>& shapes,
                   const std::vector<std::vector<float>>& blobs);

  // weights: num_output x (channels / group) x kernel x kernel; an empty bias is stored as zeros
  // (the engine reads a bias blob for every Convolution and InnerProduct).
  TinyNet& conv(const std::string& name, const std::string& bottom, const std::string& top,
                int num_output, int channels, int kernel, int stride, int pad,
                const std::vector<float>& weights, const std::vector<float>& bias, int group = 1);
  // kernel 0 with global true: global pooling.
  TinyNet& pool(const std::string& name, const std::string& bottom, const std::string& top,
                PoolMethod method, int kernel, int stride, bool global = false, int pad = 0);
  // weights: num_output x inputs (row-major); an empty bias is stored as zeros.
  TinyNet& innerProduct(const std::string& name, const std::string& bottom, const std::string& top,
                        int num_output, const std::vector<float>& weights,
                        const std::vector<float>& bias);
  TinyNet& relu(const std::string& name, const std::string& bottom, const std::string& top);
  TinyNet& sigmoid(const std::string& name, const std::string& bottom, const std::string& top);
  TinyNet& softmax(const std::string& name, const std::string& bottom, const std::string& top,
                   int axis = 1);
  // (shift + scale x)^power
  TinyNet& power(const std::string& name, const std::string& bottom, const std::string& top,
                 float power, float scale, float shift);
  // Per-channel scale (and bias when not empty) held as weights.
  TinyNet& scale(const std::string& name, const std::string& bottom, const std::string& top,
                 const std::vector<float>& scale, const std::vector<float>& bias);
  TinyNet& eltwise(const std::string& name, const std::vector<std::string>& bottoms,
                   const std::string& top, EltwiseOp op, const std::vector<float>& coeff = {});
  TinyNet& concat(const std::string& name, const std::vector<std::string>& bottoms,
                  const std::string& top, int axis = 1);
  TinyNet& flatten(const std::string& name, const std::string& bottom, const std::string& top);
  // dims: the new shape (0 copies a dimension, -1 infers one).
  TinyNet& reshape(const std::string& name, const std::string& bottom, const std::string& top,
                   const std::vector<int64_t>& dims);
  TinyNet& slice(const std::string& name, const std::string& bottom,
                 const std::vector<std::string>& tops, int axis,
                 const std::vector<uint32_t>& points);
  // bottoms: feature map, then rois (n x 5: batch index, x1, y1, x2, y2).
  TinyNet& roiPooling(const std::string& name, const std::string& data, const std::string& rois,
                      const std::string& top, int pooled_h, int pooled_w, float spatial_scale);

  const caffe::NetParameter& description() const { return description_; }
  const caffe::NetParameter& weightMessage() const { return weights_; }
  caffe::NetParameter& description() { return description_; }
  caffe::NetParameter& weightMessage() { return weights_; }

 private:
  caffe::NetParameter description_;
  caffe::NetParameter weights_;
};

}  // namespace ov::kit

#endif
