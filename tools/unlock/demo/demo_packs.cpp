#include "demo_packs.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "ModelLoader.h"
#include "hardcode/PosePack.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"
#include "ov/json.h"

namespace unlockdemo {

namespace {

using ov::kit::PackBuilder;
using ov::kit::PoolMethod;
using ov::kit::TinyNet;

struct Pt {
  float x, y;
};

// ---- the face shape ----

bool readMeanPose(const std::string&, std::istream& in, void* user) {
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string err;
  const ov::Json j = ov::Json::parse(text, err);
  if (!err.empty()) return false;
  auto* out = static_cast<std::vector<Pt>*>(user);
  for (const ov::Json& p : j["mean_pose"].array_items())
    out->push_back({float(p[size_t(0)].number_value()), float(p[size_t(1)].number_value())});
  return true;
}

// The 106-point mean shape of the library's built-in pose pack: eyes at x -0.2 and 0.2, so one
// unit is two and a half eye distances. Drawing the faces on it makes the pose stage see the
// shape it was built around.
const std::vector<Pt>& MeanShape() {
  static const std::vector<Pt> shape = [] {
    const unsigned char *b = nullptr, *e = nullptr;
    protector::GetBuiltinPosePack(&b, &e);
    ov::kit::LoadedPack pack(std::string(reinterpret_cast<const char*>(b), size_t(e - b)));
    std::vector<Pt> pts;
    if (pack.code != 0 ||
        !protector::LoadCustomModelByName(pack.pack.get(), "mean_pose", readMeanPose, &pts) ||
        pts.size() != 106)
      throw std::runtime_error("the built-in pose pack has no 106-point mean shape");
    return pts;
  }();
  return shape;
}

// The face square of a shape, as cv_face_detect reports it: the least-squares similarity that
// takes both eyes (points 104, 105) and the mouth centre (84, 90) onto a 40 x 40 reference,
// with the reference square mapped back. Returns its top-left corner and side in shape units.
void FaceSquare(const std::vector<Pt>& s, float* x0, float* y0, float* side) {
  static const Pt kRef[3] = {
      {10.651996f, 10.455032f}, {29.486675f, 10.080263f}, {20.422268f, 30.324484f}};
  const Pt src[3] = {s[104], s[105], {(s[84].x + s[90].x) / 2, (s[84].y + s[90].y) / 2}};
  double sx = 0, sy = 0, dx = 0, dy = 0;
  for (int i = 0; i < 3; ++i) sx += src[i].x, sy += src[i].y, dx += kRef[i].x, dy += kRef[i].y;
  sx /= 3, sy /= 3, dx /= 3, dy /= 3;
  double num_a = 0, num_b = 0, den = 0;
  for (int i = 0; i < 3; ++i) {
    const double px = src[i].x - sx, py = src[i].y - sy, qx = kRef[i].x - dx, qy = kRef[i].y - dy;
    num_a += px * qx + py * qy;
    num_b += px * qy - py * qx;
    den += px * px + py * py;
  }
  // q = [a -b; b a] p + t; the square's centre is the reference's (20, 20) mapped back.
  const double a = num_a / den, b = num_b / den, k2 = a * a + b * b;
  const double tx = dx - (a * sx - b * sy), ty = dy - (b * sx + a * sy);
  const double ux = 20 - tx, uy = 20 - ty;
  const double cx = (a * ux + b * uy) / k2, cy = (-b * ux + a * uy) / k2;
  const double sd = 40.0 / std::sqrt(k2);
  *x0 = float(cx - sd / 2);
  *y0 = float(cy - sd / 2);
  *side = float(sd);
}

// The aligner's input side.
constexpr int kAlignSide = 16;

// The face's geometry in the frame. The detector's box of a face is a 128-pixel window of the
// 640 x 480 working image, 64 frame pixels from (cx - 32, cy - 32); the aligner maps patch
// 0 .. 15 onto its pixels 0 .. 126 (63 frame pixels). The template is the mean shape placed so
// that its face square is the whole patch: cv_face_detect then reports that box again, and the
// eye-state handle, which aligns on the reported box, finds the same points.
struct Geometry {
  float unit;    // frame pixels per shape unit
  float ox, oy;  // shape origin relative to (cx - 32, cy - 32)
  float patch;   // patch pixels per shape unit
  float px0, py0;
};
const Geometry& Geo() {
  static const Geometry g = [] {
    float x0, y0, side;
    FaceSquare(MeanShape(), &x0, &y0, &side);
    Geometry r;
    r.patch = float(kAlignSide - 1) / side;
    r.px0 = x0;
    r.py0 = y0;
    r.unit = float(kDemoFaceSide - 1) / side;
    r.ox = -x0 * r.unit;
    r.oy = -y0 * r.unit;
    return r;
  }();
  return g;
}

std::vector<Pt> PatchTemplate() {
  std::vector<Pt> t;
  const Geometry& g = Geo();
  for (const Pt& p : MeanShape()) t.push_back({(p.x - g.px0) * g.patch, (p.y - g.py0) * g.patch});
  return t;
}

std::string Num(float v) {
  std::ostringstream s;
  s.precision(9);
  s << v;
  return s.str();
}

// ---- packs ----

// Working image 640 x 480: 16 x 16 cell means, then per output cell (i, j) the mean of the 8 x 8
// cells at (4 + i, 4 + j) (pixels 64 .. 191 of the 256 x 256 window at (16 j, 16 i)) over one plus
// the mean of the whole window; the anchor is that inner window.
std::string DetectPack() {
  TinyNet n("DEMO_proposal");
  n.input("data", {1, 1, 480, 640});
  n.pool("cells", "data", "cells", PoolMethod::Ave, 16, 16);
  n.pool("outer", "cells", "outer", PoolMethod::Ave, 16, 1);
  std::vector<float> inner(16 * 16, 0.0f);
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) inner[size_t(y * 16 + x)] = 1.0f / 64.0f;
  n.conv("inner", "cells", "inner", 1, 1, 16, 1, 0, inner, {0.0f});
  n.power("inv_outer", "outer", "inv_outer", -1.0f, 1.0f, 1.0f);  // 1 / (1 + outer)
  n.eltwise("ratio", {"inner", "inv_outer"}, "ratio", ov::kit::EltwiseOp::Prod);
  n.conv("bbox", "ratio", TinyNet::outputName(0, "bbox"), 4, 1, 1, 1, 0, {0, 0, 0, 0},
         {0, 0, 0, 0});
  const float gain = 12.0f, at = 1.8f;  // score 0.5 at a ratio of 1.8
  n.conv("cls_raw", "ratio", "cls_raw", 2, 1, 1, 1, 0, {0, gain}, {0, -gain * at});
  n.sigmoid("cls", "cls_raw", TinyNet::outputName(1, "cls"));
  const std::string params = R"({"scale": [[0, 100000]], "resize_type": "none",
    "inputimage_format": "gray", "image_mean": [0, 0, 0], "image_std": [1, 1, 1],
    "stride": [16, 16], "anchors": [[64, 64, 191, 191]],
    "rpn": {"rpn_mod": "proposal", "rpn_pre_topk": 5000, "rpn_aft_topk": 10, "rpn_thres": 0.5,
            "rpn_nms": 0.3}})";
  return PackBuilder("DEMO_Detect").custom("parameters", params).caffe("proposal", n).tar();
}

std::string AlignPack() {
  const std::vector<Pt> t = PatchTemplate();
  std::vector<float> values;
  std::string pose = "[";
  for (size_t i = 0; i < t.size(); ++i) {
    values.push_back(t[i].x);
    values.push_back(t[i].y);
    pose += (i ? ",[" : "[") + Num(t[i].x) + "," + Num(t[i].y) + "]";
  }
  pose += "]";
  TinyNet n("DEMO_align");
  n.input("data", {1, 1, kAlignSide, kAlignSide});
  n.pool("gp", "data", "gp", PoolMethod::Ave, 0, 1, true);
  n.innerProduct("lm", "gp", TinyNet::outputName(0, "lm"), int(values.size()),
                 std::vector<float>(values.size(), 0.0f), values);
  return PackBuilder("DEMO_Align")
      .custom("param", "{\"mean_pose\": " + pose + ", \"crop_ratio\": 0}")
      .caffe("align", n)
      .tar();
}

// Eye patches 16 x 16, standardised, the eye centre at (8, 8). Per eye: open = 10 sigmoid(5
// darkness - 0.5), the darkness being minus the mean of the rows two above and two below the
// centre (rows 6 and 10, columns 7-8): an iris is dark there, a lid line is not; valid = 10
// sigmoid(8).
constexpr int kEyeSide = 16;
std::string EyePack() {
  const int n2 = kEyeSide * kEyeSide;
  std::vector<float> w(size_t(4 * n2), 0.0f);
  for (int y : {6, 10})
    for (int x : {7, 8}) w[size_t(1 * n2 + y * kEyeSide + x)] = -5.0f / 4.0f;
  TinyNet n("DEMO_eye");
  n.input("data", {2, 1, kEyeSide, kEyeSide});
  n.innerProduct("ip", "data", "raw", 4, w, {0, -0.5f, 0, 8.0f});
  n.sigmoid("prob", "raw", "prob");
  n.power("scale", "prob", TinyNet::outputName(0, "eye"), 1.0f, 10.0f, 0.0f);
  return PackBuilder("DEMO_Eye").caffe("align", n).custom("param", "{}").tar();
}

// The face warped to 32 x 32 by eyes and mouth (face length 32), grey, standardised. Edge
// strength: the mean of |Laplacian| (ReLU of the kernel and of its negative); spoof score
// sigmoid(3 - 6 strength).
std::string AntispoofPack() {
  const std::vector<float> lap = {0, -1, 0, -1, 4, -1, 0, -1, 0};
  std::vector<float> both(lap);
  for (float v : lap) both.push_back(-v);
  TinyNet n("DEMO_live_net");
  n.input("data", {1, 1, 32, 32});
  n.conv("lap", "data", "lap", 2, 1, 3, 1, 0, both, {0, 0});
  n.relu("abs", "lap", "abs");
  n.pool("energy", "abs", "energy", PoolMethod::Ave, 0, 1, true);
  n.innerProduct("logit", "energy", "logit", 2, {0, 0, -6.0f, -6.0f}, {0, 3.0f});
  n.sigmoid("score", "logit", "score");
  ov::kit::CaffeOptions by_name;  // the predictor reads "score" by name
  by_name.has_caffe_param = true;
  by_name.caffe_param.set_output_specified(false);
  const std::string config = R"({"config_version_major": 9, "config_version_minor": 1,
    "model": "DEMO_live_net",
    "input": [{"warp": {"turn_on": true, "face_len": 32, "crop_x": 0, "crop_y": 0, "crop_w": 32,
                        "crop_h": 32}, "normalize": true}],
    "output": [{"blob_name": "score", "score_index": 1, "score_map": ""}], "final_map": ""})";
  return PackBuilder("DEMO_Liveness")
      .custom("config.json", config)
      .caffe("DEMO_live_net", n, by_name)
      .tar();
}

// The aligned face is 178 x 218 with the eyes at y 112 and the mouth at 153.5; the crop is the
// 64 x 64 square around (89, 126) (brows to mouth), halved to 32 x 32.
std::string VerifyPack() {
  const std::vector<float> kernels = {-1, 0,  1,  -2, 0, 2, -1, 0, 1,   // d/dx
                                      -1, -2, -1, 0,  0, 0, 1,  2, 1};  // d/dy
  TinyNet n("DEMO_verify_net");
  n.input("data", {1, 1, 32, 32});
  n.conv("grad", "data", "grad", 2, 1, 3, 1, 0, kernels, {0, 0});
  n.pool("pool", "grad", TinyNet::outputName(0, "feature"), PoolMethod::Ave, 2, 2);
  const std::string param =
      R"({"net": [{"net_name": "DEMO_verify_net", "crop_size": 64, "crop_center_y_offset": 17,
                    "final_size": 32, "channel": 1}]})";
  return PackBuilder("DEMO_Verify")
      .version(1, 0, 0)
      .custom("param", param)
      .caffe("DEMO_verify_net", n)
      .norm("normal", {0.0f, 1.0f}, {0.0f, 1.0f})
      .tar();
}

// ---- frames ----

// A luma canvas painted with shapes; coverage is sampled 4 x 4 per pixel so edges are soft.
class Canvas {
 public:
  Canvas(int w, int h, float ground) : w_(w), h_(h), y_(size_t(w) * size_t(h), ground) {}

  template <typename Inside>
  void paint(float x0, float y0, float x1, float y1, float value, Inside inside) {
    const int ix0 = std::max(0, int(std::floor(x0))), ix1 = std::min(w_ - 1, int(std::ceil(x1)));
    const int iy0 = std::max(0, int(std::floor(y0))), iy1 = std::min(h_ - 1, int(std::ceil(y1)));
    for (int y = iy0; y <= iy1; ++y)
      for (int x = ix0; x <= ix1; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx)
            hits += inside(float(x) + (float(sx) + 0.5f) / 4.0f - 0.5f,
                           float(y) + (float(sy) + 0.5f) / 4.0f - 0.5f);
        if (hits == 0) continue;
        float& p = y_[size_t(y) * size_t(w_) + size_t(x)];
        p += (value - p) * float(hits) / 16.0f;
      }
  }
  void ellipse(float cx, float cy, float rx, float ry, float value) {
    paint(cx - rx, cy - ry, cx + rx, cy + ry, value, [&](float x, float y) {
      const float u = (x - cx) / rx, v = (y - cy) / ry;
      return u * u + v * v <= 1.0f;
    });
  }
  // A stroke of the given half-width from a to b.
  void line(Pt a, Pt b, float half, float value) {
    const float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    paint(std::min(a.x, b.x) - half, std::min(a.y, b.y) - half, std::max(a.x, b.x) + half,
          std::max(a.y, b.y) + half, value, [&](float x, float y) {
            float t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0.0f;
            t = std::min(1.0f, std::max(0.0f, t));
            const float ex = x - (a.x + t * dx), ey = y - (a.y + t * dy);
            return ex * ex + ey * ey <= half * half;
          });
  }
  // The part of an ellipse below the curve y(x) (a beard under the mouth line).
  template <typename Curve>
  void ellipseBelow(float cx, float cy, float rx, float ry, Curve top, float value) {
    paint(cx - rx, cy - ry, cx + rx, cy + ry, value, [&](float x, float y) {
      const float u = (x - cx) / rx, v = (y - cy) / ry;
      return u * u + v * v <= 1.0f && y >= top(x);
    });
  }

  std::vector<unsigned char> nv21(float gain) const {
    std::vector<unsigned char> out(size_t(w_) * size_t(h_) * 3 / 2, 128);
    for (size_t i = 0; i < y_.size(); ++i)
      out[i] =
          static_cast<unsigned char>(std::lround(std::min(255.0f, std::max(0.0f, y_[i] * gain))));
    return out;
  }

 private:
  int w_, h_;
  std::vector<float> y_;
};

constexpr float kGround = 40.0f;

struct Look {
  float skin, hair, brow_lift, brow_slant, brow_half;
  bool eyes_open;
  float nose_half;  // half-width of the nose's base
  float mouth_half, mouth_open;
  bool beard;
  float chin;  // jaw scale below the eyes
};

const Look kFaceA = {190, 52, 0.0f, 0.0f, 1.0f, true, 0.05f, 0.13f, 0.035f, false, 1.0f};
const Look kFaceB = {175, 60, -0.05f, 0.06f, 2.2f, false, 0.11f, 0.07f, 0.0f, true, 1.08f};

void DrawFace(Canvas& c, float fx, float fy, const Look& k) {
  const std::vector<Pt>& s = MeanShape();
  const float unit = Geo().unit;
  // The shape's origin in the frame.
  const float cx = fx - kDemoFaceSide / 2 + Geo().ox, cy = fy - kDemoFaceSide / 2 + Geo().oy;
  auto at = [&](float u, float v) { return Pt{cx + u * unit, cy + v * unit}; };
  auto pt = [&](int i) { return at(s[size_t(i)].x, s[size_t(i)].y); };
  // Hair behind, then the head: the oval through the jaw (x +-0.46) from the brows up.
  c.ellipse(cx, cy - 0.16f * unit, 0.54f * unit, 0.42f * unit, k.hair);
  c.ellipse(cx, cy + 0.02f * unit, 0.47f * unit, 0.44f * k.chin * unit, k.skin);
  c.ellipse(cx, cy - 0.08f * unit, 0.46f * unit, 0.32f * unit, k.skin);
  if (k.beard)
    c.ellipseBelow(
        cx, cy + 0.02f * unit, 0.47f * unit, 0.44f * k.chin * unit,
        [&](float x) {
          const float u = (x - cx) / unit;
          return cy + (0.17f + 0.25f * u * u) * unit;
        },
        110);
  // Brows over each eye.
  for (int side : {-1, 1}) {
    const float ex = 0.2f * float(side), ey = -0.3f + k.brow_lift;
    const Pt a = at(ex - 0.1f * float(side), ey + k.brow_slant);
    const Pt b = at(ex + 0.1f * float(side), ey - k.brow_slant);
    c.line(a, b, k.brow_half, 55);
  }
  // Eyes at points 104 and 105.
  for (int i : {104, 105}) {
    const Pt e = pt(i);
    if (k.eyes_open) {
      c.ellipse(e.x, e.y, 0.12f * unit, 0.085f * unit, 235);
      c.ellipse(e.x, e.y, 0.085f * unit, 0.085f * unit, 45);
    } else {
      c.line(at((e.x - cx) / unit - 0.09f, (e.y - cy) / unit),
             at((e.x - cx) / unit + 0.09f, (e.y - cy) / unit), 0.8f, 45);
    }
  }
  // Nose from the bridge to a base.
  const Pt top = at(0.0f, -0.12f), tip = at(0.0f, 0.06f);
  c.line(top, tip, 0.8f, 120);
  c.line(at(-k.nose_half, 0.08f), at(k.nose_half, 0.08f), 1.0f, 110);
  // Mouth between points 84 and 90 (its centre is the aligned crop's third point).
  const Pt m0 = pt(84), m1 = pt(90);
  const float mx = (m0.x + m1.x) / 2, my = (m0.y + m1.y) / 2;
  if (k.mouth_open > 0)
    c.ellipse(mx, my, k.mouth_half * unit, k.mouth_open * unit, 60);
  else
    c.line({mx - k.mouth_half * unit, my}, {mx + k.mouth_half * unit, my}, 1.2f, 70);
  if (!k.beard) c.ellipse(cx - 0.27f * unit, cy + 0.12f * unit, 1.6f, 1.6f, 90);  // a mole
}

DemoFrame Frame(const DemoFaceSpot& spot, const Look& look, float gain) {
  Canvas c(kDemoWidth, kDemoHeight, kGround);
  DrawFace(c, float(spot.cx), float(spot.cy), look);
  DemoFrame f;
  f.name = spot.frame;
  f.width = kDemoWidth;
  f.height = kDemoHeight;
  f.nv21 = c.nv21(gain);
  return f;
}

}  // namespace

std::vector<NamedBytes> DemoPackBytes() {
  return {{"detect", DetectPack()},
          {"align", AlignPack()},
          {"eye", EyePack()},
          {"antispoof", AntispoofPack()},
          {"verify", VerifyPack()}};
}

std::vector<DemoFrame> DemoFrames() {
  return {Frame(kDemoSpots[0], kFaceA, 1.0f), Frame(kDemoSpots[1], kFaceA, kDemoDarker),
          Frame(kDemoSpots[2], kFaceB, 1.0f)};
}

}  // namespace unlockdemo
