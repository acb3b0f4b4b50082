// The engine's own route: a network in its text form and a weight stream, built, prepared and
// run once on a tiny input. Input: u16 text length, the text, then the weight stream.
#include <cstdint>
#include <exception>

#include "fuzz_util.h"
#include "net_common.h"

using namespace hpc::nrxwrapper;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ov_fuzz::lower_tensor_limit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov_fuzz::Cursor in(data, size);
  const std::string text = in.chunk16();
  const std::string weights = in.rest();
  try {
    NetModel model{NetModelOptions()};
    if (!model.initFromStrings(text, weights)) return 0;
    ov_fuzz::run_model(model, ov_fuzz::seed_of(data, size));
  } catch (const std::exception&) {
  }
  return 0;
}
