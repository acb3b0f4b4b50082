// The unlock tool's built-in demo: five model packs of tiny networks with chosen weights and
// three synthetic NV21 frames, made so that every stage of the chain gives an answer that can
// be checked by eye.
//
// Frames (320 x 240, stride = width): "enrol" shows face A at the centre, "shifted_darker" the
// same face moved 16 pixels right and 8 up with its luma at 3/5, "second_face" a different
// face B (other brows, closed eyes, another nose and mouth, a beard) 16 left and 8 down. The
// faces are drawn on the 106-point mean shape of the library's built-in pose pack, so the
// landmarks fall on what is drawn.
//
// Packs:
//   "detect"    the detector works on the frame scaled to 640 x 480 (size option 4). Its
//               proposal network averages 16 x 16 cells, then scores each 128 x 128 window by
//               the ratio of its mean to the mean of the 256 x 256 window around it: a bright
//               face on a dark ground, whatever the exposure. Windows sit on a 16-pixel grid,
//               which the faces are drawn on, so each frame gives one box around its face.
//   "align"     the 106 points are a constant template (the mean shape mapped onto the box).
//   "eye"       each eye patch (standardised) scores open when it is dark above and below its
//               centre: an open eye's iris, not a closed eye's lid line.
//   "antispoof" the face warped by its eyes and mouth and standardised; the spoof score falls
//               with the mean strength of its edges: sigmoid(3 - 6 mean |Laplacian|).
//   "verify"    the feature is the horizontal and vertical gradients of the aligned crop's
//               centre (brows to mouth), pooled 2 x 2: zero-sum kernels ignore the samples'
//               offset and scale with the contrast, so a brighter or darker frame of the same
//               face gives the same feature once it is normalised. Scores are the cosine of
//               two features (clipped below 0).
#ifndef OV_TOOLS_UNLOCK_DEMO_DEMO_PACKS_H
#define OV_TOOLS_UNLOCK_DEMO_DEMO_PACKS_H

#include <string>
#include <vector>

namespace unlockdemo {

// The frames' size.
constexpr int kDemoWidth = 320;
constexpr int kDemoHeight = 240;

// Where a frame's face is drawn: the centre of the square the detector's window covers (left =
// cx - side / 2, top = cy - side / 2), and whether its eyes are open.
struct DemoFaceSpot {
  const char* frame;
  int cx, cy;
  bool eyes_open;
};
constexpr int kDemoFaceSide = 64;
constexpr DemoFaceSpot kDemoSpots[] = {{"enrol", 160, 120, true},
                                       {"shifted_darker", 176, 112, true},
                                       {"second_face", 144, 128, false}};
// Luma of the shifted frame relative to the enrolment frame.
constexpr float kDemoDarker = 0.6f;

struct NamedBytes {
  std::string name;
  std::string bytes;
};

// The five packs as tar bytes, named "detect", "align", "eye", "antispoof", "verify".
std::vector<NamedBytes> DemoPackBytes();

struct DemoFrame {
  std::string name;
  int width = 0, height = 0;
  std::vector<unsigned char> nv21;  // width x height luma, then interleaved V, U at half size
};

// "enrol", "shifted_darker", "second_face", in that order (the first is the one to enrol).
std::vector<DemoFrame> DemoFrames();

}  // namespace unlockdemo

#endif
