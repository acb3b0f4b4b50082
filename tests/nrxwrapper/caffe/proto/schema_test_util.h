// Helpers for the schema tests: hex literals, and the loader's way of parsing a message.
#pragma once

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message_lite.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace schema_test {

// "0A 01 61" -> the three bytes; spaces are ignored.
inline std::string Hex(const char* text) {
  std::string out;
  int nibbles = 0;
  unsigned acc = 0;
  for (const char* p = text; *p; ++p) {
    // Whitespace is dropped before digits are paired, so "0A01" and "0 A 01" give the same two
    // bytes. The casts matter: the ctype functions are undefined for a negative char.
    if (std::isspace(static_cast<unsigned char>(*p))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) throw std::invalid_argument(text);
    // Digits map to 0 to 9 and letters of either case to 10 to 15: 'f' becomes 'F', and 'F' - 'A'
    // + 10 is 15.
    const unsigned v = std::isdigit(static_cast<unsigned char>(*p))
                           ? unsigned(*p - '0')
                           : unsigned(std::toupper(static_cast<unsigned char>(*p)) - 'A' + 10);
    // The high nibble comes first: "1A" gives 1, then 1 * 16 + 10 = 26.
    acc = acc * 16 + v;
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(acc));
      nibbles = 0;
      acc = 0;
    }
  }
  // An odd digit count, as in "0A 1", throws rather than losing half a byte, so a mistyped literal
  // can't quietly test other bytes.
  if (nibbles != 0) throw std::invalid_argument(text);
  return out;
}

inline std::string ToHex(const std::string& bytes) {
  std::string out;
  // Room for exactly one space, two digits and the terminator.
  char buf[4];
  // Reading as unsigned char keeps 0xFF from being sign-extended and printed as eight digits.
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", c);
    out += buf;
  }
  return out;
}

// The loader's checked parse: a coded stream over the bytes in memory with a 1 GiB limit.
inline bool CheckedParse(google::protobuf::MessageLite& m, const void* data, size_t n) {
  google::protobuf::io::ArrayInputStream raw(data, static_cast<int>(n));
  google::protobuf::io::CodedInputStream in(&raw);
  // 1 << 30 still fits in a signed int, which is what the limit is passed as.
  in.SetTotalBytesLimit(1 << 30);
  // False means either damaged bytes or a missing required field; comparing with PartialParse on
  // the same bytes tells the two apart.
  return m.ParseFromCodedStream(&in);
}
// The length comes from size(), so zero bytes inside the string are parsed too.
inline bool CheckedParse(google::protobuf::MessageLite& m, const std::string& bytes) {
  return CheckedParse(m, bytes.data(), bytes.size());
}

// The same parse without the required-field test.
inline bool PartialParse(google::protobuf::MessageLite& m, const void* data, size_t n) {
  google::protobuf::io::ArrayInputStream raw(data, static_cast<int>(n));
  google::protobuf::io::CodedInputStream in(&raw);
  in.SetTotalBytesLimit(1 << 30);
  // Succeeds even when required fields are missing, so a caller who cares must ask IsInitialized()
  // afterwards.
  return m.ParsePartialFromCodedStream(&in);
}
inline bool PartialParse(google::protobuf::MessageLite& m, const std::string& bytes) {
  return PartialParse(m, bytes.data(), bytes.size());
}

inline std::string Bytes(const google::protobuf::MessageLite& m) {
  // The partial form lets a message without its required fields be encoded, which the round trips
  // rely on.
  return m.SerializePartialAsString();
}

}  // namespace schema_test

#include "caffe.pb.h"

namespace schema_test {

// A small description in the shape the face networks use: inputs by input_dim, a dilated
// convolution, floor-mode pooling, PReLU, a fully connected layer, an eltwise sum with
// coefficients, a slice, and a position-sensitive pooling with its required fields.
inline caffe::NetParameter SampleNet() {
  caffe::NetParameter net;
  net.set_name("sample");
  net.add_input("data");
  for (int d : {1, 3, 32, 32}) net.add_input_dim(d);

  caffe::LayerParameter* conv = net.add_layer();
  conv->set_name("conv1");
  conv->set_type("Convolution");
  conv->add_bottom("data");
  conv->add_top("conv1");
  caffe::ConvolutionParameter* cp = conv->mutable_convolution_param();
  cp->set_num_output(8);
  cp->set_kernel_size(3);
  cp->set_pad(2);
  // A kernel of 3 with hole 2 spans 2 * (3 - 1) + 1 = 5 cells, so pad 2 keeps 32 by 32 at stride
  // 1.
  cp->set_hole_h(2);
  cp->set_hole_w(2);
  cp->set_bias_term(false);

  caffe::LayerParameter* pool = net.add_layer();
  pool->set_name("pool1");
  pool->set_type("Pooling");
  pool->add_bottom("conv1");
  pool->add_top("pool1");
  pool->mutable_pooling_param()->set_pool(caffe::PoolingParameter::AVE);
  pool->mutable_pooling_param()->set_kernel_size(2);
  pool->mutable_pooling_param()->set_stride(2);
  pool->mutable_pooling_param()->set_ceil_mode(false);

  caffe::LayerParameter* prelu = net.add_layer();
  prelu->set_name("prelu1");
  prelu->set_type("PReLU");
  prelu->add_bottom("pool1");
  // Top and bottom share a name, so the activation is in place and later readers of "pool1" see
  // its result.
  prelu->add_top("pool1");
  prelu->mutable_prelu_param()->set_channel_shared(true);

  caffe::LayerParameter* fc = net.add_layer();
  fc->set_name("fc1");
  fc->set_type("InnerProduct");
  fc->add_bottom("pool1");
  fc->add_top("fc1");
  fc->mutable_inner_product_param()->set_num_output(10);
  fc->mutable_inner_product_param()->set_axis(-1);

  caffe::LayerParameter* sum = net.add_layer();
  sum->set_name("sum");
  sum->set_type("Eltwise");
  sum->add_bottom("fc1");
  // The same bottom is listed twice on purpose: repeated names must survive, one coefficient for
  // each, giving 0.5 * fc1 - 1.5 * fc1.
  sum->add_bottom("fc1");
  sum->add_top("sum");
  sum->mutable_eltwise_param()->add_coeff(0.5f);
  sum->mutable_eltwise_param()->add_coeff(-1.5f);

  caffe::LayerParameter* slice = net.add_layer();
  slice->set_name("slice");
  slice->set_type("Slice");
  slice->add_bottom("sum");
  slice->add_top("s0");
  slice->add_top("s1");
  slice->mutable_slice_param()->set_axis(1);
  // One cut makes two tops: indices 0 to 3 go to s0 and the rest to s1.
  slice->mutable_slice_param()->add_slice_point(4);

  caffe::LayerParameter* ps = net.add_layer();
  ps->set_name("psroi");
  ps->set_type("PSROIPooling");
  ps->add_bottom("conv1");
  ps->add_bottom("rois");
  ps->add_top("ps");
  ps->mutable_psroi_pooling_param()->set_spatial_scale(0.0625f);
  ps->mutable_psroi_pooling_param()->set_output_dim(2);
  // Without group_size the checked parse would reject the whole description.
  ps->mutable_psroi_pooling_param()->set_group_size(7);
  return net;
}

// The weights description that goes with it: one blob per weighted layer, shape and values.
inline caffe::NetParameter SampleWeights() {
  caffe::NetParameter w;
  caffe::LayerParameter* conv = w.add_layer();
  conv->set_name("conv1");
  caffe::BlobProto* b = conv->add_blobs();
  for (int d : {8, 3, 3, 3}) b->mutable_shape()->add_dim(d);
  // 8 * 27 matches the shape 8 x 3 x 3 x 3; the values run from -1.0 to about 1.15, so both signs
  // occur.
  for (int i = 0; i < 8 * 27; ++i) b->add_data(0.01f * static_cast<float>(i - 100));
  caffe::LayerParameter* fc = w.add_layer();
  fc->set_name("fc1");
  caffe::BlobProto* fb = fc->add_blobs();
  fb->mutable_shape()->add_dim(10);
  fb->mutable_shape()->add_dim(128);
  // 1280 is 10 * 128; the values cycle through -3 to 3.
  for (int i = 0; i < 1280; ++i) fb->add_data(static_cast<float>(i % 7) - 3.0f);
  return w;
}

}  // namespace schema_test
