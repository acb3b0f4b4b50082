// Base of the model objects made from a pack, and the per-model network options a pack keeps.
#ifndef OV_SDK_MODEL_MODEL_H
#define OV_SDK_MODEL_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace ov_model {
class ModelFile;
}

// Network options of one model, copied by value. The pointer words widen with the platform.
struct ModelRunConfig {
  int32_t thread_count = 1;           // worker threads of the network's operator handle (>= 1)
  int32_t reserved = 0;               // >= 0, read by nothing
  int32_t conv_setting = 2;           // model-wide convolution setting handed to the network model
  uint8_t* algo_buffer = nullptr;     // caller's buffer of per-convolution algorithm bytes
  uint32_t algo_buffer_capacity = 0;  // its size in bytes
  uint32_t* algo_size_out = nullptr;  // where the length of the algorithm bytes goes
  int32_t reserved2 = 0;
  int32_t reserved3 = 0;
};

namespace protector {

// Held by raw pointer and deleted through this base. The kind of a model is its record's type;
// users downcast to the class they expect.
class Model {
 public:
  explicit Model(const ov_model::ModelFile& file);
  virtual ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  std::string GetName() const;
  // "major.minor.patch-train_date", at most 127 characters.
  std::string GetVersion() const;
  std::vector<std::string> GetFileNames() const;

  const ov_model::ModelFile& GetModelFile() const { return *model_file; }

 protected:
  ov_model::ModelFile* model_file;  // own copy of the meta record's entry
};

}  // namespace protector

#endif
