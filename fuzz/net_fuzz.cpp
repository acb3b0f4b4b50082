// Network models: a description and a weights message (compressed blobs decoded first, as the
// loader does), built, prepared and run on a tiny input, then reshaped and run again on the
// same net in a sequence picked from the input's bytes. Input: u16 description length,
// the description's wire bytes, then the weights' wire bytes.
#include <cstdint>
#include <exception>

#include "BlobCodec.h"
#include "caffe.pb.h"
#include "fuzz_util.h"
#include "net_common.h"

using namespace hpc::nrxwrapper;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ov_fuzz::lower_tensor_limit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov_fuzz::Cursor in(data, size);
  const std::string desc_bytes = in.chunk16();
  const std::string weight_bytes = in.rest();
  caffe::NetParameter description;
  caffe::NetParameter weights;
  if (!description.ParseFromString(desc_bytes)) return 0;
  if (!weights.ParseFromString(weight_bytes)) return 0;
  protector::BlobCodec::DecompressNet(weights);
  try {
    NetModel model{NetModelOptions()};
    if (!model.init(description, weights)) return 0;
    ov_fuzz::run_model(model, ov_fuzz::seed_of(data, size));
  } catch (const std::exception&) {
    // The engine's refusals of model content are exceptions its callers catch.
  }
  return 0;
}
