// Fixed model files of the meta target's pack, and a meta record that lists them.
#ifndef OV_FUZZ_PACK_FILES_H
#define OV_FUZZ_PACK_FILES_H

#include <string>
#include <utility>
#include <vector>

#include "ov_model.pb.h"
#include "pack_common.h"

namespace ov_fuzz {

inline const char* svm_text() {
  return "svm_type c_svc\nkernel_type rbf\ngamma 0.5\nnr_class 2\ntotal_sv 2\nrho 0.1\n"
         "label 1 -1\nprobA -1.5\nprobB 0.2\nnr_sv 1 1\nSV\n0.5 1:0.25 3:-1\n-0.5 2:4\n";
}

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

inline std::vector<std::pair<std::string, std::string>> pack_files() {
  ov_model::ModelMeta sub;
  sub.mutable_version()->set_major(1);
  sub.mutable_version()->set_minor(0);
  sub.mutable_version()->set_patch(0);
  sub.mutable_version()->set_train_date("2020");
  sub.set_name("sub");
  sub.set_type("sub");
  return {{"pca.bin", pca_record()},
          {"svm.model", svm_text()},
          {"custom.txt", "a b c\n"},
          {"sub.tar", tar_archive({{"meta.conf.bin", sub.SerializeAsString()}})}};
}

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
  add_model(meta, "pca", ov_model::ModelFile::PCA, {"pca.bin"});
  add_model(meta, "svm", ov_model::ModelFile::SVM, {"svm.model"});
  add_model(meta, "custom", ov_model::ModelFile::CUSTOM, {"custom.txt", "svm.model"});
  ov_model::ModelFile* norm = add_model(meta, "norm", ov_model::ModelFile::NORMALIZE, {});
  for (float k : {0.f, 0.5f, 1.f}) norm->mutable_score_normalization_param()->add_knots(k);
  for (float x : {0.f, 0.8f, 1.f}) norm->mutable_score_normalization_param()->add_values(x);
  return meta.SerializeAsString();
}

}  // namespace ov_fuzz

#endif
