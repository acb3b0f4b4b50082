// The unlock chain's built-in route to the six compiled-in networks: model packs whose names
// route the detector, the 106-point aligner (with occlusion), the eye-state, anti-spoofing and
// verification handles to the networks compiled into the library (the pose network is built
// into the detector handle), a synthetic 640 x 480 NV21 camera frame, and a stand-in face on it.
//
// The compiled-in networks carry generated weights, not trained ones: they show what the chain
// costs stage by stage, not what it finds. The generated aligner puts all 106 points within a
// pixel of each other, so the pose fit refuses them and cv_face_detect stops at its pose step
// (-1, after detection and alignment have run); the stages after detection then work on the
// stand-in face, a fixed box with the library's own mean face shape mapped onto it.
//
// The packs are written with the pack writer at run time, so this is a static library for
// programs that link the library's modules (the build-time generator of the tool's built-in
// packs, the chain's benchmarks), never the shared library as well.
#ifndef OV_TOOLS_UNLOCK_DEMO_COMPILED_PACKS_H
#define OV_TOOLS_UNLOCK_DEMO_COMPILED_PACKS_H

#include <ovfaceunlock.h>

#include <string>
#include <vector>

namespace unlockdemo {

// The packs by name: "detect", "align", "eye", "antispoof", "verify". A detector handle made
// from "detect" and "align" keeps its one candidate once its threshold is set just above 0
// (cv_face_detect_set_threshold(h, 1e-20f)): the generated scores are tiny.
const std::vector<std::string>& CompiledPackNames();
// The tar bytes of the named pack; false with a reason in err for an unknown name or a pack
// the writer refuses.
bool CompiledPack(const std::string& name, std::string& tar, std::string& err);

// The camera frame: NV21, stride = width.
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
std::vector<unsigned char> CameraFrame();

// The stand-in face's box on the frame (right and bottom exclusive).
constexpr cv_rect_t kStandInBox = {220, 140, 420, 340};

// A face record over the stand-in box: the 106 points of the mean face shape of the library's
// built-in pose pack scaled to the box's width, centred in it, upright and frontal (yaw, pitch
// and roll 0), score 1, eye distance between points 104 and 105. The record's landmarks point
// into points, which must outlive it. false (record untouched) when the shape cannot be read.
bool StandInFace(std::vector<cv_point3f_t>& points, cv_detected_face_t& face);

}  // namespace unlockdemo

#endif
