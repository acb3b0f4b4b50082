// Fixed model files of the meta target's pack, and a meta record that lists them.
#ifndef OV_FUZZ_PACK_FILES_H
#define OV_FUZZ_PACK_FILES_H

#include <string>
#include <utility>
#include <vector>

#include "caffe.pb.h"
#include "ov_model.pb.h"
#include "pack_common.h"

namespace ov_fuzz {

// Builds in memory the members of a small pack: an SVM text, a PCA record, a convolution network
// with plain and with packed weights, and a nested tar. pack_files gathers them under fixed paths,
// and meta_record describes models by those same paths, so a renamed entry has to change in both.
// The meta record is not part of pack_files; whoever assembles the archive adds it.
inline const char* svm_text() {
  return "svm_type c_svc\nkernel_type rbf\ngamma 0.5\nnr_class 2\ntotal_sv 2\nrho 0.1\n"
         "label 1 -1\nprobA -1.5\nprobB 0.2\nnr_sv 1 1\nSV\n0.5 1:0.25 3:-1\n-0.5 2:4\n";
}

// The projection's first dimension matches the mean's three values, and its six numbers fill the 3
// by 2 shape.
inline std::string pca_record() {
  ov_model::PCAParam p;
  p.set_aux1(1);
  ov_model::Matrix* mean = p.mutable_mean();
  mean->add_shape(1);
  mean->add_shape(3);
  for (float v : {0.5f, -1.f, 2.f}) mean->add_data(v);
  ov_model::Matrix* proj = p.mutable_projection();
  proj->add_shape(3);
  proj->add_shape(2);
  for (float v : {1.f, 0.f, 0.f, 1.f, 0.5f, 0.5f}) proj->add_data(v);
  return p.SerializeAsString();
}

// A small convolution network: its description and its weights message.
inline std::pair<std::string, std::string> conv_net_files() {
  caffe::NetParameter d;
  d.set_name("conv");
  d.add_input("data");
  caffe::BlobShape* s = d.add_input_shape();
  for (int64_t x : {1, 2, 4, 4}) s->add_dim(x);
  caffe::LayerParameter* c = d.add_layer();
  c->set_name("conv");
  c->set_type("Convolution");
  c->add_bottom("data");
  c->add_top("c");
  // With a 3x3 kernel and a pad of 1 the 4x4 input keeps its size (4 + 2 - 3 + 1 = 4), and two
  // outputs keep the channel count at 2.
  c->mutable_convolution_param()->set_num_output(2);
  c->mutable_convolution_param()->set_kernel_size(3);
  c->mutable_convolution_param()->set_pad(1);
  caffe::LayerParameter* r = d.add_layer();
  r->set_name("relu");
  r->set_type("ReLU");
  r->add_bottom("c");
  r->add_top("out");
  caffe::NetParameter w;
  caffe::LayerParameter* wc = w.add_layer();
  // Name and type repeat those of the description's layer. ReLU has no weights and gets no entry
  // here, unlike in the packed form.
  wc->set_name("conv");
  wc->set_type("Convolution");
  caffe::BlobProto* k = wc->add_blobs();
  // 2 outputs by 2 input channels by 9 kernel cells make 36 values, cycling from -0.2 to 0.2. The
  // blobs carry data only, with no shape set.
  for (int i = 0; i < 2 * 2 * 9; ++i) k->add_data(0.1f * static_cast<float>(i % 5 - 2));
  caffe::BlobProto* b = wc->add_blobs();
  b->add_data(0.5f);
  b->add_data(-0.5f);
  return {d.SerializeAsString(), w.SerializeAsString()};
}

// The same network with packed weights: "OVMF", a 6-byte header with a payload, then per layer
// its blob count and each blob's dims and half-precision values.
inline std::string packed_conv_weights() {
  std::string e = {'O', 'V', 'M', 'F', 1, 2};
  // Integers are written low byte first, so 4 becomes 04 00 00 00; half does the same with two
  // bytes.
  auto i32 = [&e](uint32_t v) {
    for (int k = 0; k < 4; ++k) e.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  };
  auto half = [&e](uint16_t h) {
    e.push_back(static_cast<char>(h & 0xFF));
    e.push_back(static_cast<char>(h >> 8));
  };
  // The convolution's record: two blobs, the first with four dims, 2x2x3x3, and so 36 values.
  i32(2);
  i32(4);
  for (uint32_t x : {2u, 2u, 3u, 3u}) i32(x);
  // Even positions are negative and odd ones positive, so these kernels differ from the plain
  // weights although both networks share one description.
  for (int i = 0; i < 36; ++i) half(i % 2 ? 0x2E66 : 0xAE66);  // +-0.1
  // The bias blob has one dim of 2; its halves 0x3800 and 0xB800 are 0.5 and -0.5, as in the plain
  // weights.
  i32(1);
  i32(2);
  half(0x3800);
  half(0xB800);
  // Records follow the description's layers in order, so a layer without weights still needs its
  // zero blob count.
  i32(0);  // ReLU
  return e;
}

// Both network folders hold the same description and differ only in how the weights are stored.
// The nested tar holds just a meta record that lists no models.
inline std::vector<std::pair<std::string, std::string>> pack_files() {
  ov_model::ModelMeta sub;
  sub.mutable_version()->set_major(1);
  sub.mutable_version()->set_minor(0);
  sub.mutable_version()->set_patch(0);
  sub.mutable_version()->set_train_date("2020");
  sub.set_name("sub");
  sub.set_type("sub");
  const auto net = conv_net_files();
  return {{"net/rel.prototxt.bin", net.first},
          {"net/model.bin", net.second},
          {"pnet/rel.prototxt.bin", net.first},
          {"pnet/model.bin", packed_conv_weights()},
          {"pca.bin", pca_record()},
          {"svm.model", svm_text()},
          {"custom.txt", "a b c\n"},
          {"sub.tar", tar_archive({{"meta.conf.bin", sub.SerializeAsString()}})}};
}

// The returned record belongs to meta; callers use it to fill the parameters of one model kind and
// must not delete it.
inline ov_model::ModelFile* add_model(ov_model::ModelMeta& meta, const std::string& name,
                                      ov_model::ModelFile::Type type,
                                      const std::vector<std::string>& files) {
  ov_model::ModelFile* m = meta.add_model_files();
  m->set_name(name);
  m->set_type(type);
  ov_model::Version* v = m->mutable_version();
  v->set_major(2);
  v->set_minor(0);
  v->set_patch(1);
  v->set_train_date("2020");
  for (const std::string& f : files) m->add_files(f);
  return m;
}

// The meta seed: one model of each kind over the fixed files.
inline std::string meta_record() {
  ov_model::ModelMeta meta;
  ov_model::Version* v = meta.mutable_version();
  v->set_major(1);
  v->set_minor(2);
  v->set_patch(3);
  v->set_train_date("2020");
  meta.set_name("fuzz");
  meta.set_type("face");
  // This model names its input, matching the description's "data", while pnet leaves the names
  // unset, so both cases are covered.
  add_model(meta, "net", ov_model::ModelFile::CAFFE, {"net"})
      ->mutable_caffe_param()
      ->add_input_names("data");
  add_model(meta, "pnet", ov_model::ModelFile::CAFFE, {"pnet"});
  add_model(meta, "pca", ov_model::ModelFile::PCA, {"pca.bin"});
  add_model(meta, "svm", ov_model::ModelFile::SVM, {"svm.model"});
  // Lists two files, one of them shared with the svm model.
  add_model(meta, "custom", ov_model::ModelFile::CUSTOM, {"custom.txt", "svm.model"});
  ov_model::ModelFile* norm = add_model(meta, "norm", ov_model::ModelFile::NORMALIZE, {});
  // Knots and values pair up by position, so both lists need the same length: 0 goes to 0, 0.5 to
  // 0.8 and 1 to 1.
  for (float k : {0.f, 0.5f, 1.f}) norm->mutable_score_normalization_param()->add_knots(k);
  for (float x : {0.f, 0.8f, 1.f}) norm->mutable_score_normalization_param()->add_values(x);
  return meta.SerializeAsString();
}

}  // namespace ov_fuzz

#endif
