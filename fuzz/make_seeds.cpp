// Writes the generated seed corpora: small networks (binary and text routes), weight streams,
// packed and compressed weights, PCA and normaliser records, a meta record and pack, and
// image records. Usage: make_seeds OUT_DIR (one sub-folder per target).
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BlobCodec.h"
#include "caffe.pb.h"
#include "nrxwrapper/layer_registry.h"
#include "ov_model.pb.h"
#include "pack_common.h"
#include "pack_files.h"

namespace {

std::string g_out;

// Writes one seed file, replacing any file of the same name. The mkdir results are ignored because
// the folders usually exist after the first call; a folder that could not be made shows up as a
// failed fopen, which ends the program with status 1. Only the last two levels are created, so the
// parent of OUT_DIR must exist.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
  const std::string dir = g_out + "/" + target;
  mkdir(g_out.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) {
    std::perror(name.c_str());
    std::exit(1);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Low byte first, the order in which ov_fuzz::Cursor reads its fields; bits above the sixteenth
// are dropped.
void u16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void u32(std::string& s, uint32_t v) {
  u16(s, v & 0xFFFF);
  u16(s, v >> 16);
}
// Stores the bit pattern of the float, so infinities and NaNs would pass through unchanged.
void f32(std::string& s, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  u32(s, u);
}
// Lays out a 16-bit length, a, then b with no length of its own, which suits Cursor::chunk16()
// followed by rest(). a must stay below 65536 bytes, or the stored length wraps.
std::string chunk(const std::string& a, const std::string& b) {
  std::string s;
  u16(s, static_cast<uint32_t>(a.size()));
  return s + a + b;
}

// Values repeat every 11 elements, from -5 to 5 times the scale: by default -0.5, -0.4 and so on
// up to 0.5, with an exact zero at index 5.
std::vector<float> ramp(size_t n, float scale = 0.1f) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = scale * static_cast<float>(static_cast<int>(i % 11) - 5);
  return v;
}

// Builds a network as two messages: d holds the input shape and layer settings, w holds the weight
// blobs. A layer's entries in both must carry the same name to belong together.
struct Net {
  caffe::NetParameter d, w;
  explicit Net(std::vector<int64_t> dims) {
    d.set_name("fuzz");
    d.add_input("data");
    caffe::BlobShape* s = d.add_input_shape();
    for (int64_t x : dims) s->add_dim(x);
  }
  // The returned layer is owned by d; callers use it at once to fill in the type's own parameters.
  caffe::LayerParameter* layer(const std::string& name, const std::string& type,
                               std::vector<std::string> bottoms, std::vector<std::string> tops) {
    caffe::LayerParameter* l = d.add_layer();
    l->set_name(name);
    l->set_type(type);
    for (auto& b : bottoms) l->add_bottom(b);
    for (auto& t : tops) l->add_top(t);
    return l;
  }
  // Takes the blobs by value because compression rewrites each vector in place before its floats
  // are copied into the message.
  void weights(const std::string& name, const std::string& type,
               std::vector<std::vector<float>> blobs, bool compress = false) {
    caffe::LayerParameter* l = w.add_layer();
    l->set_name(name);
    l->set_type(type);
    for (auto& b : blobs) {
      if (compress) protector::BlobCodec::Compress(b, 10, 5);
      caffe::BlobProto* p = l->add_blobs();
      for (float v : b) p->add_data(v);
    }
  }
  std::string bytes() const { return chunk(d.SerializeAsString(), w.SerializeAsString()); }
};

void net_seeds() {
  {
    Net n({1, 3, 6, 6});
    auto* c = n.layer("conv", "Convolution", {"data"}, {"c"})->mutable_convolution_param();
    c->set_num_output(4);
    c->set_kernel_size(3);
    c->set_pad(1);
    // 4 outputs x 3 input channels x a 3x3 kernel make 108 weights, followed by 4 biases.
    n.weights("conv", "Convolution", {ramp(4 * 3 * 9), ramp(4)});
    // Runs in place: bottom and top are the same blob.
    n.layer("relu", "ReLU", {"c"}, {"c"});
    auto* p = n.layer("pool", "Pooling", {"c"}, {"p"})->mutable_pooling_param();
    p->set_kernel_size(2);
    p->set_stride(2);
    put("net", "conv_relu_pool", n.bytes());
    // The same network again, with only the weights replaced by their compressed form, so the
    // layer definitions of both seeds match.
    Net m = n;
    m.w.Clear();
    m.weights("conv", "Convolution", {ramp(4 * 3 * 9), ramp(4)}, true);
    put("net", "conv_compressed", m.bytes());
  }
  {
    Net n({2, 8, 1, 1});
    n.layer("fc", "InnerProduct", {"data"}, {"f"})
        ->mutable_inner_product_param()
        ->set_num_output(5);
    // Each of the 2 batch items has 8 values, so 5 outputs need 5 x 8 = 40 weights and 5 biases.
    n.weights("fc", "InnerProduct", {ramp(5 * 8), ramp(5)});
    n.layer("prob", "Softmax", {"f"}, {"prob"});
    put("net", "fc_softmax", n.bytes());
  }
  {
    Net n({1, 2, 4, 4});
    n.layer("sig", "Sigmoid", {"data"}, {"a"});
    n.layer("tanh", "TanH", {"data"}, {"b"});
    n.layer("sum", "Eltwise", {"a", "b"}, {"s"});
    // Joins two blobs of 2 channels into 4, which is why the BatchNorm and Scale blobs below hold
    // 4 values each; the single 1 is BatchNorm's scale factor.
    n.layer("cat", "Concat", {"s", "a"}, {"cat"});
    n.layer("bn", "BatchNorm", {"cat"}, {"bn"});
    n.weights("bn", "BatchNorm", {ramp(4, 0.2f), std::vector<float>(4, 1.f), {1.f}});
    n.layer("scale", "Scale", {"bn"}, {"sc"})->mutable_scale_param()->set_bias_term(true);
    n.weights("scale", "Scale", {ramp(4), ramp(4)});
    put("net", "eltwise_concat_bn_scale", n.bytes());
  }
  // One layer of every type string: most need settings or weights, which mutation supplies.
  for (const std::string& type : hpc::nrxwrapper::engineTypeStrings()) {
    Net n({1, 2, 4, 4});
    n.layer("l", type, {"data"}, {"out"});
    put("net", "type_" + type, n.bytes());
  }
}

// Builds a stream of a 12-byte prefix, then a NUL-terminated name and a value count per record,
// then the floats of all records in the same order. For one record "conv" of 112 values the
// headers take 5 + 4 = 9 bytes, so the stored offset of the floats is 12 + 9 = 21.
std::string weight_stream(const std::vector<std::pair<std::string, std::vector<float>>>& recs) {
  std::string headers;
  for (const auto& r : recs) {
    headers += r.first;
    headers.push_back('\0');
    u32(headers, static_cast<uint32_t>(r.second.size()));
  }
  // A brace list keeps the three zero bytes; a plain string literal would end at the first of
  // them.
  std::string s = {6, 0, 0, 0};
  u32(s, static_cast<uint32_t>(12 + headers.size()));
  u32(s, static_cast<uint32_t>(recs.size()));
  s += headers;
  for (const auto& r : recs)
    for (float f : r.second) f32(s, f);
  return s;
}

void text_seeds() {
  const std::string conv =
      "input: data input_dim: 1 input_dim: 3 input_dim: 6 input_dim: 6\n"
      "layer { name: conv type: Convolution bottom: data top: c\n"
      "  convolution_param { num_output: 4 kernel_size: 3 pad: 1 } }\n"
      "layer { name: relu type: ReLU bottom: c top: c }\n"
      "layer { name: pool type: Pooling bottom: c top: p pooling_param { kernel_size: 2 stride: 2 "
      "} }\n";
  // A record carries one flat list per layer, so the 108 weights and 4 biases are joined into 112
  // values.
  std::vector<float> cw = ramp(4 * 3 * 9 + 4);
  const std::string cs = weight_stream({{"conv", cw}});
  put("textnet", "conv_relu_pool", chunk(conv, cs));
  put("modelstream", "conv", cs);
  const std::string fc =
      "input: x input_shape { dim: 2 dim: 8 dim: 1 dim: 1 }\n"
      "layer { name: fc type: InnerProduct bottom: x top: f inner_product_param { num_output: 5 } "
      "}\n"
      "layer { name: prob type: Softmax bottom: f top: prob }\n";
  const std::string fs = weight_stream({{"fc", ramp(5 * 8 + 5)}});
  put("textnet", "fc_softmax", chunk(fc, fs));
  put("modelstream", "fc", fs);
  // The middle record has an empty name and no values, so it adds five header bytes and no floats.
  put("modelstream", "three", weight_stream({{"a", {1.f}}, {"", {}}, {"bb", ramp(3)}}));
  const std::string lstm =
      "input: x input_shape { dim: 4 dim: 2 dim: 3 dim: 1 }\n"
      "layer { name: lstm type: SLLSTM bottom: x top: h recurrent_param { num_output: 5 } }\n"
      "layer { name: prob type: Softmax bottom: h top: p softmax_param { axis: 2 } }\n";
  // An LSTM has 4 gate blocks, each with 5 outputs fed by 3 inputs, 5 recurrent values and a bias:
  // 4 x 5 x 9 = 180 values.
  put("textnet", "lstm", chunk(lstm, weight_stream({{"lstm", ramp(4 * 5 * (3 + 5 + 1))}})));
  put("tokenparser", "conv_net.txt", conv);
}

// Packed weights: "OVMF", the header-size code (6 bytes of header), flags with a payload, then
// per layer a blob count and per blob its dims and half (BN: float) values.
void packed_seeds() {
  // The packed stream holds no layer names, so the entries written below must follow the order of
  // the layers added here.
  caffe::NetParameter d;
  d.add_layer()->set_name("conv");
  d.mutable_layer(0)->set_type("Convolution");
  d.add_layer()->set_name("bn");
  d.mutable_layer(1)->set_type("BN");
  d.add_layer()->set_name("relu");
  d.mutable_layer(2)->set_type("ReLU");
  std::string e = "OVMF";
  e.push_back(1);
  e.push_back(2);
  u32(e, 2);  // conv: two blobs
  u32(e, 4);
  // Four dims of 2, 1, 1, 1 describe two values, so exactly two halves follow: 1.0 and -1.0.
  for (uint32_t x : {2u, 1u, 1u, 1u}) u32(e, x);
  for (uint16_t h : {0x3C00, 0xBC00}) u16(e, h);
  u32(e, 1);
  u32(e, 2);
  u16(e, 0x3800);
  // Positive infinity as a half, so that a non-finite weight is in the corpus.
  u16(e, 0x7C00);
  u32(e, 1);  // bn: one blob of floats
  u32(e, 1);
  u32(e, 3);
  for (float f : {0.5f, -1.f, 2.f}) f32(e, f);
  u32(e, 0);  // relu: none
  put("packed_weights", "conv_bn_relu", chunk(d.SerializeAsString(), e));
}

void codec_seeds() {
  struct List {
    const char* name;
    std::vector<float> v;
  };
  std::vector<float> repeated(64);
  // Only three distinct values occur: 0, 0.5 and 1.
  for (size_t i = 0; i < repeated.size(); ++i) repeated[i] = (i % 3) * 0.5f;
  std::vector<float> smooth(200);
  for (size_t i = 0; i < smooth.size(); ++i) smooth[i] = std::sin(0.05f * i);
  for (const List& l :
       {List{"ramp", ramp(40)}, List{"repeated", repeated}, List{"smooth", smooth}}) {
    std::vector<float> c[4];
    if (!protector::BlobCodec::EncodeModes(l.v, 10, 5, c)) continue;
    for (int mode = 0; mode < 4; ++mode) {
      std::string s;
      // The count leaves bit 31 clear, which tells the blob_decoder target that the floats are the
      // complete compressed container.
      u32(s, static_cast<uint32_t>(l.v.size()));
      for (float f : c[mode]) f32(s, f);
      put("blob_decoder", std::string(l.name) + "_mode" + std::to_string(mode), s);
      // Inflated in a copy, as InflateWords works in place.
      std::vector<float> raw = c[mode];
      if (!protector::BlobCodec::InflateWords(raw, 1u << 24)) continue;
      std::string r;
      // Bit 31 marks a bare bit stream, which the target wraps again itself. The flag does not
      // disturb the count, since the target takes the word modulo 2^20: 40 with the bit set still
      // reads as 40.
      u32(r, static_cast<uint32_t>(l.v.size()) | 0x80000000u);
      for (float f : raw) f32(r, f);
      put("blob_decoder", std::string(l.name) + "_raw" + std::to_string(mode), r);
    }
  }
}

void record_seeds() {
  put("pca_norm", "pca", std::string(1, '\x06') + ov_fuzz::pca_record());
  ov_model::ModelMeta meta;
  meta.ParseFromString(ov_fuzz::meta_record());
  // Each normaliser entry goes to the same file name, so if the meta record has several, the last
  // one is kept.
  for (const auto& m : meta.model_files())
    if (m.type() == ov_model::ModelFile::NORMALIZE)
      put("pca_norm", "norm", std::string(1, '\x01') + m.SerializeAsString());
  put("meta", "meta", ov_fuzz::meta_record());
  auto files = ov_fuzz::pack_files();
  files.insert(files.begin(), {"meta.conf.bin", ov_fuzz::meta_record()});
  put("pack", "all_kinds.tar", ov_fuzz::tar_archive(files));
  put("tar", "all_kinds.tar", ov_fuzz::tar_archive(files));
}

// op, then records as image_fuzz reads them (format, width, height, stride pad).
void image_seeds() {
  // One byte per field, read back as signed bytes except the format. The pad is added to width
  // times bytes per pixel to give the stride.
  auto rec = [](int fmt, int w, int h, int pad) {
    return std::string{static_cast<char>(fmt), static_cast<char>(w), static_cast<char>(h),
                       static_cast<char>(pad)};
  };
  std::string pixels(2048, '\0');
  // 37 is odd, so the bytes run through all 256 values before they repeat.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i * 37);
  // Source and destination pixel formats. All are below 12, so the target's modulo leaves them as
  // written.
  const int pairs[][2] = {{3, 5}, {2, 4}, {1, 0}, {5, 3}, {4, 9}, {9, 5}, {8, 0}, {7, 10}};
  for (const auto& p : pairs) {
    put("image", "convert_" + std::to_string(p[0]) + "_" + std::to_string(p[1]),
        std::string(1, '\0') + rec(p[0], 6, 4, 3) + rec(p[1], 6, 4, 0) + pixels);
  }
  // The rectangle (left, top, right, bottom) sits between the two records, where the target reads
  // it. Here 5 - 1 and 6 - 2 give the 4 x 4 size of the destination.
  put("image", "crop_bgr",
      std::string(1, '\1') + rec(5, 9, 7, 1) + std::string{1, 2, 5, 6} + rec(5, 4, 4, 0) + pixels);
  put("image", "crop_nv21",
      std::string(1, '\1') + rec(3, 8, 6, 0) + std::string{2, 2, 6, 6} + rec(3, 4, 4, 2) + pixels);
  // A 20 x 3 split. The second record leaves width and height at 0, so its stride is just the pad
  // of 20 and the target sizes its buffer from the call's height: 20 x 3 = 60 bytes.
  put("image", "split", std::string{2, 20, 3} + rec(0, 20, 3, 4) + rec(0, 0, 0, 20) + pixels);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  // Must be set before any generator runs, because put() builds its paths from it.
  g_out = argv[1];
  hpc::nrxwrapper::registerAllLayerTypes();
  net_seeds();
  text_seeds();
  packed_seeds();
  codec_seeds();
  record_seeds();
  image_seeds();
  return 0;
}
