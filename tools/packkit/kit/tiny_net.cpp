/*
 * Builds small Caffe networks in memory as two messages: one lists the inputs and layers, the
 * other holds the weight blobs. The typed helpers append a layer through layer() and fill in its
 * type's parameters. Helpers that carry weights then hand them to weights(), which ties the two
 * messages together by layer name. The order of calls becomes the order of layers, and a layer has
 * to be added before its weights so that its type can be copied across.
 */
#include "kit/tiny_net.h"

#include <stdexcept>

namespace ov::kit {

TinyNet::TinyNet(const std::string& name) {
  description_.set_name(name);
  weights_.set_name(name);
}

// One digit is the limit because names sort by bytes: "o10_x" would come before "o2_x", so the
// numeric and the byte order would part from index 10 on. outputName(2, "box") gives "o2_box".
std::string TinyNet::outputName(int index, const std::string& stem) {
  if (index < 0 || index > 9) throw std::invalid_argument("outputName: index 0 to 9");
  return "o" + std::to_string(index) + "_" + stem;
}

TinyNet& TinyNet::input(const std::string& name, const std::vector<int64_t>& dims) {
  description_.add_input(name);
  // Names and shapes are separate repeated fields paired by position, so each input adds exactly
  // one of both.
  caffe::BlobShape* s = description_.add_input_shape();
  for (int64_t d : dims) s->add_dim(d);
  return *this;
}

caffe::LayerParameter& TinyNet::layer(const std::string& name, const std::string& type,
                                      const std::vector<std::string>& bottoms,
                                      const std::vector<std::string>& tops) {
  caffe::LayerParameter* l = description_.add_layer();
  l->set_name(name);
  l->set_type(type);
  for (const auto& b : bottoms) l->add_bottom(b);
  for (const auto& t : tops) l->add_top(t);
  return *l;
}

TinyNet& TinyNet::weights(const std::string& layer_name,
                          const std::vector<std::vector<int64_t>>& shapes,
                          const std::vector<std::vector<float>>& blobs) {
  if (shapes.size() != blobs.size()) throw std::invalid_argument("weights: one shape per blob");
  caffe::LayerParameter* l = weights_.add_layer();
  l->set_name(layer_name);
  // The type is found by name in the description. Without a match it stays unset, and if a name
  // occurs twice the later layer's type wins.
  for (const auto& d : description_.layer())
    if (d.name() == layer_name) l->set_type(d.type());
  for (size_t i = 0; i < blobs.size(); ++i) {
    caffe::BlobProto* b = l->add_blobs();
    // Starting at 1 means that an empty shape asks for exactly one value. A shape of {2, 3} gives
    // n = 6 and needs six floats.
    int64_t n = 1;
    for (int64_t d : shapes[i]) {
      b->mutable_shape()->add_dim(d);
      n *= d;
    }
    if (n != int64_t(blobs[i].size()))
      throw std::invalid_argument("weights of " + layer_name + ": shape and values disagree");
    for (float v : blobs[i]) b->add_data(v);
  }
  return *this;
}

TinyNet& TinyNet::conv(const std::string& name, const std::string& bottom, const std::string& top,
                       int num_output, int channels, int kernel, int stride, int pad,
                       const std::vector<float>& w, const std::vector<float>& bias, int group) {
  auto* p = layer(name, "Convolution", {bottom}, {top}).mutable_convolution_param();
  p->set_num_output(uint32_t(num_output));
  p->set_kernel_size(uint32_t(kernel));
  p->set_stride(uint32_t(stride));
  p->set_pad(uint32_t(pad));
  p->set_group(uint32_t(group));
  // Each filter sees only its own group's channels. With 8 outputs, 4 channels, group 2 and kernel
  // 3 the shape is {8, 2, 3, 3}, so w must hold 144 values or weights() throws.
  return weights(name, {{num_output, channels / group, kernel, kernel}, {num_output}},
                 {w, bias.empty() ? std::vector<float>(size_t(num_output), 0.0f) : bias});
}

TinyNet& TinyNet::pool(const std::string& name, const std::string& bottom, const std::string& top,
                       PoolMethod method, int kernel, int stride, bool global, int pad) {
  auto* p = layer(name, "Pooling", {bottom}, {top}).mutable_pooling_param();
  // The cast works because PoolMethod uses the same numbers as Caffe's enum, so the two must stay
  // in step.
  p->set_pool(caffe::PoolingParameter::PoolMethod(int(method)));
  // In global mode kernel, stride and pad are ignored and left unset, as Caffe refuses a kernel
  // size together with global pooling.
  if (global) {
    p->set_global_pooling(true);
  } else {
    p->set_kernel_size(uint32_t(kernel));
    p->set_stride(uint32_t(stride));
    p->set_pad(uint32_t(pad));
  }
  return *this;
}

TinyNet& TinyNet::innerProduct(const std::string& name, const std::string& bottom,
                               const std::string& top, int num_output, const std::vector<float>& w,
                               const std::vector<float>& bias) {
  auto* p = layer(name, "InnerProduct", {bottom}, {top}).mutable_inner_product_param();
  p->set_num_output(uint32_t(num_output));
  // The test for num_output below 1 comes first so that the modulo never divides by zero. The
  // input count is derived from the weights: 6 values with num_output 2 give a {2, 3} blob, while
  // 5 values are refused.
  if (num_output < 1 || w.size() % size_t(num_output) != 0)
    throw std::invalid_argument("innerProduct " + name + ": weights not num_output rows");
  return weights(name, {{num_output, int64_t(w.size()) / num_output}, {num_output}},
                 {w, bias.empty() ? std::vector<float>(size_t(num_output), 0.0f) : bias});
}

TinyNet& TinyNet::relu(const std::string& name, const std::string& bottom, const std::string& top) {
  layer(name, "ReLU", {bottom}, {top});
  return *this;
}

TinyNet& TinyNet::sigmoid(const std::string& name, const std::string& bottom,
                          const std::string& top) {
  layer(name, "Sigmoid", {bottom}, {top});
  return *this;
}

TinyNet& TinyNet::softmax(const std::string& name, const std::string& bottom,
                          const std::string& top, int axis) {
  layer(name, "Softmax", {bottom}, {top}).mutable_softmax_param()->set_axis(axis);
  return *this;
}

TinyNet& TinyNet::power(const std::string& name, const std::string& bottom, const std::string& top,
                        float pw, float scale, float shift) {
  auto* p = layer(name, "Power", {bottom}, {top}).mutable_power_param();
  p->set_power(pw);
  p->set_scale(scale);
  p->set_shift(shift);
  return *this;
}

TinyNet& TinyNet::scale(const std::string& name, const std::string& bottom, const std::string& top,
                        const std::vector<float>& s, const std::vector<float>& bias) {
  // Unlike conv and innerProduct, an empty bias is not replaced by zeros. bias_term has to agree
  // with the number of blobs: three scales without a bias give bias_term false and a single blob
  // of shape {3}.
  layer(name, "Scale", {bottom}, {top}).mutable_scale_param()->set_bias_term(!bias.empty());
  std::vector<std::vector<int64_t>> shapes{{int64_t(s.size())}};
  std::vector<std::vector<float>> blobs{s};
  if (!bias.empty()) {
    shapes.push_back({int64_t(bias.size())});
    blobs.push_back(bias);
  }
  return weights(name, shapes, blobs);
}

TinyNet& TinyNet::eltwise(const std::string& name, const std::vector<std::string>& bottoms,
                          const std::string& top, EltwiseOp op, const std::vector<float>& coeff) {
  auto* p = layer(name, "Eltwise", bottoms, {top}).mutable_eltwise_param();
  // EltwiseOp carries the same numbers as Caffe's enum, which this cast relies on. With no
  // coefficients given, Caffe's sum weights every bottom by 1.
  p->set_operation(caffe::EltwiseParameter::EltwiseOp(int(op)));
  for (float c : coeff) p->add_coeff(c);
  return *this;
}

TinyNet& TinyNet::concat(const std::string& name, const std::vector<std::string>& bottoms,
                         const std::string& top, int axis) {
  layer(name, "Concat", bottoms, {top}).mutable_concat_param()->set_axis(axis);
  return *this;
}

TinyNet& TinyNet::flatten(const std::string& name, const std::string& bottom,
                          const std::string& top) {
  layer(name, "Flatten", {bottom}, {top});
  return *this;
}

TinyNet& TinyNet::reshape(const std::string& name, const std::string& bottom,
                          const std::string& top, const std::vector<int64_t>& dims) {
  auto* s = layer(name, "Reshape", {bottom}, {top}).mutable_reshape_param()->mutable_shape();
  for (int64_t d : dims) s->add_dim(d);
  return *this;
}

TinyNet& TinyNet::slice(const std::string& name, const std::string& bottom,
                        const std::vector<std::string>& tops, int axis,
                        const std::vector<uint32_t>& points) {
  auto* p = layer(name, "Slice", {bottom}, tops).mutable_slice_param();
  p->set_axis(axis);
  // Points are the indices where a new top starts, so there is one fewer than there are tops. An
  // axis of size 6 with points {2, 5} splits into parts of 2, 3 and 1.
  for (uint32_t v : points) p->add_slice_point(v);
  return *this;
}

TinyNet& TinyNet::roiPooling(const std::string& name, const std::string& data,
                             const std::string& rois, const std::string& top, int pooled_h,
                             int pooled_w, float spatial_scale) {
  auto* p = layer(name, "ROIPooling", {data, rois}, {top}).mutable_roi_pooling_param();
  p->set_pooled_h(uint32_t(pooled_h));
  p->set_pooled_w(uint32_t(pooled_w));
  // The factor takes roi coordinates from image to feature map units: with 1/16, an x of 160 falls
  // on column 10.
  p->set_spatial_scale(spatial_scale);
  return *this;
}

}  // namespace ov::kit
