// The unlock tool's built-in packs and frames, compiled in as byte arrays by a source that the
// generator (gen_main.cpp) writes at build time.
//
// kDemoPacks: the demo packs of tiny networks with chosen weights ("detect", "align", "eye",
// "antispoof", "verify"); kDemoFrames: the synthetic NV21 frames they are made for, the one to
// enrol first (see demo_packs.h). kCompiledPacks and kCompiledFrames: packs that route to the
// library's compiled-in networks and a camera frame for them (empty when not built in).
#ifndef OV_TOOLS_UNLOCK_DEMO_DEMO_DATA_H
#define OV_TOOLS_UNLOCK_DEMO_DEMO_DATA_H

namespace unlockdemo {

struct Blob {
  const char* name;
  const unsigned char* data;
  unsigned long size;
};

// An NV21 frame whose stride is its width.
struct RawFrame {
  const char* name;
  int width;
  int height;
  const unsigned char* nv21;
};

extern const Blob kDemoPacks[];
extern const int kDemoPackCount;
extern const RawFrame kDemoFrames[];
extern const int kDemoFrameCount;
extern const Blob kCompiledPacks[];
extern const int kCompiledPackCount;
extern const RawFrame kCompiledFrames[];
extern const int kCompiledFrameCount;

}  // namespace unlockdemo

#endif
