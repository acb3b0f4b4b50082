// A small network pack for the network-model tests: data {1,1,4,4} -> conv1 (2 maps, 3x3,
// pad 1) -> relu1 (in place) -> ip1 (3) -> ip2 (2), with weights that are exact halves, written
// through the pack writer in raw, packed or compressed form. Also a plain double-precision
// reference of the network.
#ifndef OV_TESTS_SDK_MODEL_NET_PACK_H
#define OV_TESTS_SDK_MODEL_NET_PACK_H

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ModelLoader.h"
#include "PackWriter.h"
#include "caffe.pb.h"
#include "nrxwrapper/layer_registry.h"
#include "ov_test.h"
#include "pack_builder.h"

namespace sdk_model_test {

// Builds a tiny network pack in memory and computes the values the network should produce.
// MakeNetWeights draws the same weights on each call, so the pack from MakeNetPack and the results
// of Reference agree when given that set. NetDescription holds the layers without weights and
// NetWeightMessage the weights without wiring; the two are tied by layer name. MakeNetPack writes
// both into a temporary folder, lets the pack writer build the tar, and returns its bytes.
// LoadedPack then holds those bytes and loads a ModelPack from them.
struct NetWeights {
  std::vector<float> conv_w, conv_b, ip1_w, ip1_b, ip2_w, ip2_b;
};

inline NetWeights MakeNetWeights() {
  ov::test::Rng rng(7);
  auto q = [&](size_t n) {  // k / 64, |k| <= 32: exact in half precision and in 10 fraction bits
    std::vector<float> v(n);
    // The remainder runs from 0 to 64, so values lie between -0.5 and 0.5; 48, for example,
    // becomes 16 / 64 = 0.25.
    for (float& x : v) x = float(int(rng.next() % 65) - 32) / 64.0f;
    return v;
  };
  NetWeights w;
  // All six arrays come from one generator, so reordering these calls or changing a size alters
  // every array drawn afterwards.
  w.conv_w = q(2 * 9);
  w.conv_b = q(2);
  w.ip1_w = q(3 * 32);
  w.ip1_b = q(3);
  w.ip2_w = q(2 * 3);
  w.ip2_b = q(2);
  return w;
}

inline caffe::NetParameter NetDescription() {
  caffe::NetParameter d;
  d.set_name("small");
  d.add_input("data");
  auto* s = d.add_input_shape();
  for (int v : {1, 1, 4, 4}) s->add_dim(v);
  auto* conv = d.add_layer();
  conv->set_name("conv1");
  conv->set_type("Convolution");
  conv->add_bottom("data");
  conv->add_top("c1");
  conv->mutable_convolution_param()->set_num_output(2);
  conv->mutable_convolution_param()->set_kernel_size(3);
  // Padding by 1 with a 3x3 kernel keeps the 4x4 size: 4 + 2 - 3 + 1 = 4. The two maps therefore
  // give ip1 2 * 4 * 4 = 32 inputs, which the weight sizes depend on.
  conv->mutable_convolution_param()->set_pad(1);
  auto* relu = d.add_layer();
  relu->set_name("relu1");
  relu->set_type("ReLU");
  relu->add_bottom("c1");
  relu->add_top("c1");
  auto* ip1 = d.add_layer();
  ip1->set_name("ip1");
  ip1->set_type("InnerProduct");
  ip1->add_bottom("c1");
  ip1->add_top("ip1");
  ip1->mutable_inner_product_param()->set_num_output(3);
  auto* ip2 = d.add_layer();
  ip2->set_name("ip2");
  ip2->set_type("InnerProduct");
  ip2->add_bottom("ip1");
  ip2->add_top("ip2");
  ip2->mutable_inner_product_param()->set_num_output(2);
  return d;
}

inline caffe::NetParameter NetWeightMessage(const NetWeights& w) {
  caffe::NetParameter m;
  auto layer = [&](const char* name, const char* type, const std::vector<int>& ws,
                   const std::vector<float>& wv, const std::vector<float>& bv) {
    auto* l = m.add_layer();
    l->set_name(name);
    l->set_type(type);
    // Blob 0 is the weights and blob 1 the bias, the order in which Caffe layers expect them.
    // relu1 has no weights and gets no entry.
    auto* b = l->add_blobs();
    for (int d : ws) b->mutable_shape()->add_dim(d);
    for (float v : wv) b->add_data(v);
    auto* bias = l->add_blobs();
    bias->mutable_shape()->add_dim(int(bv.size()));
    for (float v : bv) bias->add_data(v);
  };
  layer("conv1", "Convolution", {2, 1, 3, 3}, w.conv_w, w.conv_b);
  layer("ip1", "InnerProduct", {3, 32}, w.ip1_w, w.ip1_b);
  layer("ip2", "InnerProduct", {2, 3}, w.ip2_w, w.ip2_b);
  return m;
}

// Reference: conv1 (before relu), relu'd c1, ip1 and ip2 for each image of x (n images of 16).
struct NetReference {
  std::vector<double> conv, c1, ip1, ip2;
};

inline NetReference Reference(const NetWeights& w, const std::vector<float>& x, int n) {
  NetReference r;
  for (int b = 0; b < n; ++b) {
    std::vector<double> c(32);
    for (int o = 0; o < 2; ++o)
      for (int y = 0; y < 4; ++y)
        for (int xx = 0; xx < 4; ++xx) {
          double s = w.conv_b[size_t(o)];
          for (int ky = 0; ky < 3; ++ky)
            for (int kx = 0; kx < 3; ++kx) {
              // The -1 is the padding: at y = 0 and ky = 0 the row is -1, outside the image, and
              // is skipped because padded cells are zero.
              const int iy = y + ky - 1, ix = xx + kx - 1;
              if (iy < 0 || iy >= 4 || ix < 0 || ix >= 4) continue;
              s += double(w.conv_w[size_t(o * 9 + ky * 3 + kx)]) * x[size_t(b * 16 + iy * 4 + ix)];
            }
          c[size_t(o * 16 + y * 4 + xx)] = s;
        }
    // Stored before the next line clamps c in place, since afterwards the negative outputs of the
    // convolution are gone.
    r.conv.insert(r.conv.end(), c.begin(), c.end());
    for (double& v : c) v = v > 0 ? v : 0;
    r.c1.insert(r.c1.end(), c.begin(), c.end());
    std::vector<double> i1(3);
    for (int o = 0; o < 3; ++o) {
      double s = w.ip1_b[size_t(o)];
      // Reads c after clamping, as ip1 in the network takes the blob that relu1 has overwritten.
      for (int k = 0; k < 32; ++k) s += double(w.ip1_w[size_t(o * 32 + k)]) * c[size_t(k)];
      i1[size_t(o)] = s;
    }
    r.ip1.insert(r.ip1.end(), i1.begin(), i1.end());
    for (int o = 0; o < 2; ++o) {
      double s = w.ip2_b[size_t(o)];
      for (int k = 0; k < 3; ++k) s += double(w.ip2_w[size_t(o * 3 + k)]) * i1[size_t(k)];
      r.ip2.push_back(s);
    }
  }
  return r;
}

// A temporary folder, removed with its files.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/ov_sdk_model_XXXXXX";
    const char* p = mkdtemp(tmpl);
    // If no folder could be created the path stays empty, and the destructor then runs no command.
    path_ = p ? p : "";
  }
  ~TempDir() {
    if (!path_.empty()) (void)!std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct NetPackOptions {
  std::string pack_name = "TEST_small";
  // Copied as it stands into the weights entry of the manifest, so it must be a name the pack
  // writer knows.
  std::string form = "raw";  // raw, packed or compressed
  std::string caffe_param;   // JSON object text, or empty
};

// The pack's tar bytes, written through the pack writer.
inline std::string MakeNetPack(const NetPackOptions& o = NetPackOptions()) {
  // Must live until BuildTar has read the files, because its destructor deletes the folder.
  TempDir dir;
  WriteFile(dir.path() + "/desc.bin", NetDescription().SerializeAsString());
  WriteFile(dir.path() + "/weights.bin", NetWeightMessage(MakeNetWeights()).SerializeAsString());
  const std::string version = R"({"major": 1, "minor": 2, "patch": 3, "train_date": "d"})";
  std::string model = R"({"name": "net", "type": 2, "files": ["small"], "version": )" + version;
  if (!o.caffe_param.empty()) model += ", \"caffe_param\": " + o.caffe_param;
  model += "}";
  // desc.bin is named twice: as an entry of its own and as the description that goes with the
  // weights.
  const std::string manifest = R"({"name": ")" + o.pack_name + R"(", "type": "test", "version": )" +
                               version + R"(, "models": [)" + model + R"(], "entries": [
      {"name": "small/rel.prototxt.bin", "file": "desc.bin"},
      {"name": "small/model.bin", "weights": {"description": "desc.bin", "source": "weights.bin",
       "form": ")" + o.form + R"("}}]})";
  std::string tar, err;
  // The failure is recorded without stopping, so the caller still receives whatever tar holds.
  if (!packwriter::BuildTar(manifest, dir.path(), tar, err)) ADD_FAILURE() << err;
  return tar;
}

// A loaded pack over bytes that it keeps alive.
struct LoadedPack {
  // Declared before pack, so it is destroyed after it; the pack is loaded from this memory and the
  // bytes must outlast it.
  std::string bytes;
  protector::ModelPack pack;
  int32_t code = 0;
  explicit LoadedPack(std::string b) : bytes(std::move(b)) {
    hpc::nrxwrapper::registerAllLayerTypes();  // as the library does when it is loaded
    // Taken from the member, not from b, whose contents have been moved out by now.
    auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    code = protector::LoadModelPackFromMemory(&pack, u, u + bytes.size());
  }
};

}  // namespace sdk_model_test

#endif
