/*
 * Keeps a heap copy of the record it is built from, owned from constructor to destructor, and
 * answers the name, version and file list queries from that copy.
 */
#include "model/Model.h"

#include <cstdio>

#include "ov_model.pb.h"

namespace protector {

Model::Model(const ov_model::ModelFile& file) : model_file(new ov_model::ModelFile(file)) {}

Model::~Model() { delete model_file; }

std::string Model::GetName() const { return model_file->name(); }

std::string Model::GetVersion() const {
  const ov_model::Version& v = model_file->version();
  // Major 2, minor 1, patch 0 and train_date "x" give "2.1.0-x".
  char buf[128];
  // train_date comes from the pack: bounded, never sprintf.
  std::snprintf(buf, sizeof buf, "%d.%d.%d-%s", v.major(), v.minor(), v.patch(),
                v.train_date().c_str());
  return buf;
}

std::vector<std::string> Model::GetFileNames() const {
  return std::vector<std::string>(model_file->files().begin(), model_file->files().end());
}

}  // namespace protector
