// Compiled-in networks under hostile shape sequences: one unit (chosen by the first byte), then
// a sequence of input shapes, reshapes, forwards and output reads on one instance. A forward
// may run only after a reshape that succeeded since the last new input shape; every buffer it
// touches must match the descriptors (ASan catches an over-read).
#include <cstdint>
#include <cstring>

#include "fuzz_util.h"
#include "hardcode/HardcodeFrame.h"
#include "hardcode/HardcodeManager.h"

namespace {

const char* const kUnits[] = {
    "M_Align_CalcPose_Ann_106_pose",
    "M_Align_Ulbrask_Eye_State_Analysis_align",
    "M_Align_occlusion_106_align",
    "M_Liveness_Antispoofing_General_caffe_model",
    "M_Detect_Vashmire_SmallFace_IR_AND_RGB_proposal_final",
    "M_Verify_Mobilenetv2Pruned_RGB_net_001",
};
constexpr int kUnitCount = sizeof kUnits / sizeof kUnits[0];
constexpr int kMaxSteps = 24;

// A dimension near the default, or a hostile one.
int32_t dim(ov_fuzz::Cursor& in, uint32_t def) {
  const uint8_t k = in.u8();
  switch (k % 8) {
    case 0:
      return int32_t(def);
    case 1:
      return 0;
    case 2:
      return -int32_t(k);
    case 3:
      return int32_t(def) + 1;
    case 4:
      return int32_t(def) * 2;
    case 5:
      return int32_t(in.u32() & 0x7fffffff);
    default:
      return int32_t(k % 17 + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov_fuzz::Cursor in(data, size);
  const int unit = in.u8() % kUnitCount;
  HardcodeNetTable t{};
  if (!HardcodeManager::GetInstance().Init(kUnits[unit], &t)) return 0;
  HardcodeNetContext* c = t.context;
  TensorDesc def{};
  float* buf = nullptr;
  if (t.getInput(c, 0, &buf, &def) != 0) __builtin_trap();
  // The instance is created at its default shape, ready to run.
  bool ready = true;
  int runs = 0;
  for (int step = 0; step < kMaxSteps && in.left() > 0; ++step) {
    switch (in.u8() % 4) {
      case 0: {
        const int32_t w = dim(in, def.dims[0]), h = dim(in, def.dims[1]);
        const int32_t ch = dim(in, def.dims[2]), n = dim(in, def.dims[3]);
        if (t.setInputShape(c, 0, w, h, ch, n) == 0) ready = false;
        if (t.forward(c) == 0) __builtin_trap();  // nothing runs on a stale shape
        ready = false;
        break;
      }
      case 1:
        ready = t.reshape(c) == 0;
        break;
      case 2: {
        // The large units run at most once per input, so that an input stays quick.
        if (ready && unit >= 3 && runs > 0) break;
        TensorDesc d{};
        if (ready && t.getInput(c, 0, &buf, &d) == 0 && buf)
          for (uint64_t i = 0; i < d.count; ++i) buf[i] = float(int(i % 13) - 6) / 8.0f;
        const int32_t s = t.forward(c);
        if (s == 0 && !ready) __builtin_trap();
        if (s == 0) ++runs;
        break;
      }
      default: {
        TensorDesc d{};
        float* out = nullptr;
        for (int32_t i = 0; i < t.outputCount; ++i)
          if (t.getOutput(c, i, &out, &d) == 0 && out && ready && d.count > 0) {
            volatile float last = out[d.count - 1];
            (void)last;
          }
        break;
      }
    }
  }
  HardcodeManager::GetInstance().Deinit(&t);
  return 0;
}
