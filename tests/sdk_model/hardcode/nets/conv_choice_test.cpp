// The convolution algorithms that the engine models of the compiled-in networks choose: the
// settings that choose by shape give these ids, and every setting, the timed one too, builds
// each model within the memory bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "equivalence.h"
#include "hardcode/nets/antispoof_layout.h"
#include "hardcode/nets/detector_layout.h"
#include "hardcode/nets/eye_state_layout.h"
#include "hardcode/nets/occlusion_layout.h"
#include "hardcode/nets/pose_layout.h"
#include "hardcode/nets/verify_layout.h"
#include "nrxwrapper/memory.h"
#include "nrxwrapper/netmodel.h"
#include "nrxwrapper/shape_guard.h"

namespace {

// The ids of an algorithm string (header 6, 7, 0, 1, then one id per Convolution in model
// order) as digits.
std::string Ids(const std::string& bytes) {
  if (bytes.substr(0, 4) != std::string("\x06\x07\x00\x01", 4)) return "no header";
  std::string ids;
  for (size_t i = 4; i < bytes.size(); ++i) ids += char('0' + uint8_t(bytes[i]));
  return ids;
}

TEST(EngineConvChoice, ShapeSettingsKeepTheirIds) {
  const std::string direct(64, '3');
  struct Row {
    const hardcode::NetSpec& spec;
    const char* model;
    // Setting 0 (the direct id where it applies, else im2col) and setting 8 (the smallest
    // workspace plus packing); 3 is the direct id, 2 im2col.
    std::string fixed, smallest;
  } rows[] = {
      {hardcode::nets::detector::kSpec, "proposal_final", direct.substr(0, 61),
       direct.substr(0, 61)},
      {hardcode::nets::antispoof::kSpec, "caffe_model", direct.substr(0, 48), direct.substr(0, 48)},
      {hardcode::nets::eye_state::kSpec, "align", direct.substr(0, 12), direct.substr(0, 12)},
      {hardcode::nets::occlusion::kSpec, "align", direct.substr(0, 9), direct.substr(0, 9)},
      {hardcode::nets::pose::kSpec, "pose", "", ""},
      // Four layers of the verifier need less workspace and packing under im2col.
      {hardcode::nets::verify::kSpec, "net_001", direct.substr(0, 53),
       direct.substr(0, 42) + "23323323323"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.spec.name);
    for (int setting : {0, 8, 2}) {
      const uint64_t before = hpc::nrxwrapper::MemoryBlock::liveBytes();
      hpc::nrxwrapper::MemoryBlock::resetPeakBytes();
      hctest::LoadedModel m =
          hctest::engineModel(r.spec, r.model, hctest::WeightForm::Raw, setting);
      ASSERT_TRUE(m.model) << setting;
      EXPECT_LE(hpc::nrxwrapper::MemoryBlock::peakBytes() - before, hpc::nrxwrapper::netByteLimit())
          << "setting " << setting;
      const std::string ids = Ids(m.model->net_holder->net_model->getConvAlgorithms());
      if (setting == 2)
        EXPECT_EQ(ids.size(), r.fixed.size());  // timed: the machine decides which
      else
        EXPECT_EQ(ids, setting == 0 ? r.fixed : r.smallest) << "setting " << setting;
    }
  }
}

}  // namespace
