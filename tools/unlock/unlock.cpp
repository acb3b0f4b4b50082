// The unlock chain on camera frames, through the exported C functions only: detect the faces,
// align their 106 points and estimate the pose, judge quality, check liveness and eye state,
// extract the feature and compare it with the enrolled one. One line per face and stage, or
// JSON; optionally the frames annotated with boxes, points, pose axes and verdicts.
//
//   ov_unlock [--detect P --align P] [--eye P] [--antispoof P] [--verify P]
//             [--enrol IMAGE] [--enrolled FILE] [--json] [--out FILE.png] [--nv21 WxH]
//             [IMAGE...]
//
// Without packs the tool runs on its built-in defaults: demo packs of tiny networks with chosen
// weights on built-in synthetic frames, then packs that route to the library's compiled-in
// networks on a 640x480 camera frame, with the cost of each stage.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <ovfaceunlock.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "demo_data.h"
#include "label_layout.h"

namespace {

using nlohmann::json;

// Verdict thresholds of the tool (the library reports scores; the caller decides).
constexpr float kSpoofBelow = 0.5f;    // a liveness (spoof) score below this is a live face
constexpr float kEyeOpenAbove = 9.5f;  // an eye score above this is an open eye
constexpr float kMatchAtLeast = 0.5f;  // a comparison score from this on is the enrolled face

// Verdict labels keep clear of each frame's outer pixels: its 1-pixel border in the picture and
// one more.
constexpr int kLabelMargin = 2;

struct Options {
  std::string detect, align, eye, antispoof, verify;
  std::string enrol, enrolled, out;
  bool json = false;
  int nv21_w = 0, nv21_h = 0;
  std::vector<std::string> images;
  bool anyPack() const {
    return !detect.empty() || !align.empty() || !eye.empty() || !antispoof.empty() ||
           !verify.empty();
  }
};

int usage(const char* why) {
  std::fprintf(stderr, "ov_unlock: %s\n", why);
  std::fprintf(stderr,
               "usage: ov_unlock [--detect PACK --align PACK] [--eye PACK] [--antispoof PACK]\n"
               "                 [--verify PACK] [--enrol IMAGE] [--enrolled FILE] [--json]\n"
               "                 [--out FILE.png] [--nv21 WxH] [IMAGE...]\n"
               "Without packs it runs on the built-in demo packs and frames.\n");
  return 2;
}

// A frame as the library takes it: BGR from PNG or JPEG, or NV21 (raw files and the built-in
// frames); bgr is the picture that gets annotated.
struct Frame {
  std::string name;
  std::vector<unsigned char> bytes;
  cv_pixel_format format = CV_PIX_FMT_BGR888;
  int width = 0, height = 0, stride = 0;
  cv::Mat bgr;
};

bool readFile(const std::string& path, std::vector<unsigned char>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

void setNv21(Frame* fr, int w, int h) {
  fr->format = CV_PIX_FMT_NV21;
  fr->width = fr->stride = w;
  fr->height = h;
  cv::Mat yuv(h * 3 / 2, w, CV_8UC1, fr->bytes.data());
  cv::cvtColor(yuv, fr->bgr, cv::COLOR_YUV2BGR_NV21);
}

// False with a message for a file that is not an image of the kind asked for.
bool loadFrame(const Options& o, const std::string& path, Frame* fr, std::string* err) {
  fr->name = path;
  if (o.nv21_w > 0) {
    const size_t need = size_t(o.nv21_w) * size_t(o.nv21_h) * 3 / 2;
    if (!readFile(path, &fr->bytes)) return *err = "cannot read " + path, false;
    if (fr->bytes.size() != need)
      return *err = path + ": " + std::to_string(fr->bytes.size()) + " bytes, an NV21 frame of " +
                    std::to_string(o.nv21_w) + "x" + std::to_string(o.nv21_h) + " has " +
                    std::to_string(need),
             false;
    setNv21(fr, o.nv21_w, o.nv21_h);
    return true;
  }
  std::vector<unsigned char> file;
  if (!readFile(path, &file)) return *err = "cannot read " + path, false;
  try {
    if (!file.empty()) fr->bgr = cv::imdecode(file, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    fr->bgr.release();
  }
  if (fr->bgr.empty()) return *err = path + ": not a PNG or JPEG image that can be read", false;
  fr->format = CV_PIX_FMT_BGR888;
  fr->width = fr->bgr.cols;
  fr->height = fr->bgr.rows;
  fr->stride = int(fr->bgr.step[0]);
  fr->bytes.assign(fr->bgr.data, fr->bgr.data + fr->bgr.step[0] * size_t(fr->bgr.rows));
  return true;
}

Frame builtinFrame(const unlockdemo::RawFrame& raw) {
  Frame fr;
  fr.name = raw.name;
  fr.bytes.assign(raw.nv21, raw.nv21 + size_t(raw.width) * size_t(raw.height) * 3 / 2);
  setNv21(&fr, raw.width, raw.height);
  return fr;
}

bool parse(int argc, char** argv, Options* o, std::string* err) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return *err = a + " needs a value", false;
      *v = argv[++i];
      return true;
    };
    std::string* target = a == "--detect"      ? &o->detect
                          : a == "--align"     ? &o->align
                          : a == "--eye"       ? &o->eye
                          : a == "--antispoof" ? &o->antispoof
                          : a == "--verify"    ? &o->verify
                          : a == "--enrol"     ? &o->enrol
                          : a == "--enrolled"  ? &o->enrolled
                          : a == "--out"       ? &o->out
                                               : nullptr;
    if (target != nullptr) {
      if (!value(target)) return false;
    } else if (a == "--json") {
      o->json = true;
    } else if (a == "--nv21") {
      std::string s;
      if (!value(&s)) return false;
      char x = 0;
      std::string rest;
      std::istringstream in(s);
      if (!(in >> o->nv21_w >> x >> o->nv21_h) || x != 'x' || (in >> rest) || o->nv21_w < 2 ||
          o->nv21_h < 2 || o->nv21_w > 8192 || o->nv21_h > 8192 || (o->nv21_w | o->nv21_h) & 1)
        return *err = "--nv21 wants an even WxH of 2 to 8192", false;
    } else if (a == "-h" || a == "--help") {
      return *err = "help", false;
    } else if (!a.empty() && a[0] == '-') {
      return *err = "unknown option " + a, false;
    } else {
      o->images.push_back(a);
    }
  }
  if (o->anyPack() && (o->detect.empty() || o->align.empty()))
    return *err = "--detect and --align are needed with any other pack", false;
  if (!o->out.empty()) {
    const std::string ext = o->out.size() > 4 ? o->out.substr(o->out.size() - 4) : "";
    if (ext != ".png" && ext != ".PNG") return *err = "--out wants a .png file", false;
  }
  if (o->anyPack() && o->images.empty() && o->enrol.empty()) return *err = "no image given", false;
  if (!o->enrol.empty() && o->enrolled.empty() && !o->images.empty())
    return *err = "--enrol with images to compare needs --enrolled FILE", false;
  return true;
}

// A failed call's function and code, for the one message a user sees.
bool ok(int code, const char* function, std::string* err) {
  if (code == CV_OK) return true;
  *err = std::string(function) + " returned " + std::to_string(code);
  return false;
}

// The handles of the chain; each stage without its pack is left out.
struct Chain {
  DetectorHandle* detector = nullptr;
  OcularHandle* ocular = nullptr;
  HacknessHandle* hackness = nullptr;
  VerifyHandle* verify = nullptr;
  Chain() = default;
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  ~Chain() {
    cv_verify_destroy_handle(verify);
    cv_face_hackness_destroy(hackness);
    cv_face_ocular_destroy(ocular);
    cv_face_destroy_detector(detector);
  }
};

struct Packs {
  std::string detect, align, eye, antispoof, verify;
};

bool open(const Packs& p, Chain* c, std::string* err) {
  if (!ok(cv_face_create_detector(&c->detector, p.detect.c_str(), p.align.c_str(), 4),
          "cv_face_create_detector", err))
    return false;
  if (!p.eye.empty() && !ok(cv_face_ocular_create(&c->ocular, p.eye.c_str(), p.align.c_str()),
                            "cv_face_ocular_create", err))
    return false;
  if (!p.antispoof.empty() && !ok(cv_face_hackness_create(&c->hackness, p.antispoof.c_str()),
                                  "cv_face_hackness_create", err))
    return false;
  if (!p.verify.empty() &&
      !ok(cv_verify_create_handle(&c->verify, p.verify.c_str()), "cv_verify_create_handle", err))
    return false;
  return true;
}

// The quality filters of the chain, each judged on its own: yaw and pitch within 30 degrees,
// the face's centre within 0.3 of the frame's half side from the frame's centre, its side at
// least a fifth of the frame's shorter side, mean brightness 0.15 to 0.85, sharpness above 0.3.
struct QualityStep {
  const char* name;
  QualityFilterConfig config;
};
const QualityStep kQuality[] = {{"yaw", {1, -30, 30}},
                                {"pitch", {2, -30, 30}},
                                {"location", {4, 0, 0.3f}},
                                {"size", {8, 0.2f, 1.01f}},
                                {"brightness", {32, 0.15f, 0.85f}},
                                {"sharpness", {64, 0.3f, 0}}};
constexpr int kQualityCount = int(sizeof kQuality / sizeof kQuality[0]);

// Stage costs of one frame, in milliseconds.
struct Cost {
  double detect = 0, quality = 0, liveness = 0, eyes = 0, feature = 0, compare = 0;
  double total() const { return detect + quality + liveness + eyes + feature + compare; }
};

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// What the chain found for one face.
struct FaceResult {
  cv_rect_t rect{};
  float score = 0, yaw = 0, pitch = 0, roll = 0, eye_dist = 0;
  std::vector<cv_pointf_t> points;
  bool quality_pass = true;
  float quality_scores[kQualityCount] = {};
  int quality_ok[kQualityCount] = {};
  float liveness = 0, eyes[2] = {0, 0}, match = 0;
  bool has_liveness = false, has_eyes = false, has_match = false;
  std::string feature;  // base64 record, when extracted
};

// One face through the stages after detection. A stage's failed call ends the face with a
// message naming the function and its code.
bool runFace(Chain& c, const Frame& fr, const cv_detected_face_t& face,
             const cv_feature_header_t* enrolled, bool wantFeature, FaceResult* r, Cost* cost,
             std::string* err) {
  r->rect = face.rect;
  r->score = face.score;
  r->yaw = face.yaw;
  r->pitch = face.pitch;
  r->roll = face.roll;
  r->eye_dist = face.eye_dist;
  for (int i = 0; face.landmarks.points_array && i < face.landmarks.points_count; ++i)
    r->points.push_back({face.landmarks.points_array[i].x, face.landmarks.points_array[i].y});
  auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < kQualityCount; ++k) {
    int pass = 0;
    const int code = ovmobile_faceunlock_quality_detect(&kQuality[k].config, 1, fr.bytes.data(),
                                                        fr.format, fr.width, fr.height, fr.stride,
                                                        &face, &r->quality_scores[k], &pass);
    // A face that fails a filter is a verdict (the filter's own code), not an error.
    const bool verdict = code <= CV_QUALITY_ERR_ANGLE && code >= CV_QUALITY_ERR_BLUR;
    if (!verdict && !ok(code, "ovmobile_faceunlock_quality_detect", err)) return false;
    r->quality_ok[k] = pass;
    r->quality_pass = r->quality_pass && pass != 0;
  }
  cost->quality += msSince(t0);
  if (c.hackness) {
    t0 = std::chrono::steady_clock::now();
    if (!ok(cv_face_hackness_detect(c.hackness, fr.bytes.data(), fr.format, fr.width, fr.height,
                                    fr.stride, &face, &r->liveness, 1),
            "cv_face_hackness_detect", err))
      return false;
    cost->liveness += msSince(t0);
    r->has_liveness = true;
  }
  if (c.ocular) {
    t0 = std::chrono::steady_clock::now();
    if (!ok(cv_face_ocular_detect_with_rect(c.ocular, fr.bytes.data(), fr.format, fr.width,
                                            fr.height, fr.stride, face.rect, r->eyes, 1),
            "cv_face_ocular_detect_with_rect", err))
      return false;
    cost->eyes += msSince(t0);
    r->has_eyes = true;
  }
  if (c.verify && (enrolled || wantFeature)) {
    t0 = std::chrono::steady_clock::now();
    cv_feature_header_t* f = nullptr;
    unsigned size = 0;
    if (!ok(cv_verify_get_feature(c.verify, fr.bytes.data(), fr.format, fr.width, fr.height,
                                  fr.stride, &face, &f, &size),
            "cv_verify_get_feature", err))
      return false;
    cost->feature += msSince(t0);
    int code = CV_OK;
    if (wantFeature) {
      std::vector<char> text((size_t(f->len) + 2) / 3 * 4 + 1);
      code = cv_verify_serialize_feature(f, text.data());
      if (code == CV_OK) r->feature = text.data();
    }
    if (code == CV_OK && enrolled) {
      t0 = std::chrono::steady_clock::now();
      code = cv_verify_compare_feature(c.verify, f, enrolled, &r->match);
      cost->compare += msSince(t0);
      r->has_match = code == CV_OK;
      if (code != CV_OK) ok(code, "cv_verify_compare_feature", err);
    } else if (code != CV_OK) {
      ok(code, "cv_verify_serialize_feature", err);
    }
    cv_verify_release_feature(f);
    if (code != CV_OK) return false;
  }
  return true;
}

const char* eyeWord(float v) { return v < 0 ? "not seen" : v > kEyeOpenAbove ? "open" : "closed"; }

void printText(const std::string& image, int index, const FaceResult& r) {
  const char* n = image.c_str();
  std::printf("%s face %d box %d %d %d %d score %.4f\n", n, index, r.rect.left, r.rect.top,
              r.rect.right, r.rect.bottom, double(r.score));
  std::printf("%s face %d pose yaw %.2f pitch %.2f roll %.2f eye_dist %.2f points %zu\n", n, index,
              double(r.yaw), double(r.pitch), double(r.roll), double(r.eye_dist), r.points.size());
  std::printf("%s face %d quality %s", n, index, r.quality_pass ? "pass" : "fail");
  for (int k = 0; k < kQualityCount; ++k)
    std::printf(" %s %.3f %s", kQuality[k].name, double(r.quality_scores[k]),
                r.quality_ok[k] ? "ok" : "no");
  std::printf("\n");
  if (r.has_liveness)
    std::printf("%s face %d liveness spoof_score %.4f %s\n", n, index, double(r.liveness),
                r.liveness < kSpoofBelow ? "live" : "spoof");
  if (r.has_eyes)
    std::printf("%s face %d eyes left %.2f %s right %.2f %s\n", n, index, double(r.eyes[0]),
                eyeWord(r.eyes[0]), double(r.eyes[1]), eyeWord(r.eyes[1]));
  if (r.has_match)
    std::printf("%s face %d match %.4f %s\n", n, index, double(r.match),
                r.match >= kMatchAtLeast ? "enrolled face" : "not the enrolled face");
}

json faceJson(int index, const FaceResult& r) {
  json q = json::object();
  q["pass"] = r.quality_pass;
  for (int k = 0; k < kQualityCount; ++k)
    q[kQuality[k].name] = {{"score", r.quality_scores[k]}, {"pass", r.quality_ok[k] != 0}};
  json pts = json::array();
  for (const cv_pointf_t& p : r.points) pts.push_back({p.x, p.y});
  json j = {{"face", index},
            {"box", {r.rect.left, r.rect.top, r.rect.right, r.rect.bottom}},
            {"score", r.score},
            {"pose", {{"yaw", r.yaw}, {"pitch", r.pitch}, {"roll", r.roll}}},
            {"eye_dist", r.eye_dist},
            {"points", pts},
            {"quality", q}};
  if (r.has_liveness)
    j["liveness"] = {{"spoof_score", r.liveness}, {"live", r.liveness < kSpoofBelow}};
  if (r.has_eyes)
    j["eyes"] = {{"left", r.eyes[0]},
                 {"right", r.eyes[1]},
                 {"left_state", eyeWord(r.eyes[0])},
                 {"right_state", eyeWord(r.eyes[1])}};
  if (r.has_match) j["match"] = {{"score", r.match}, {"enrolled", r.match >= kMatchAtLeast}};
  return j;
}

// Boxes, the 106 points, the pose as three axes from the box centre (yaw turns x, pitch turns
// y, roll turns both), and the verdicts above the box.
void annotate(cv::Mat& bgr, const FaceResult& r) {
  const cv::Scalar green(0, 200, 0), red(0, 0, 255), blue(255, 80, 0), yellow(0, 220, 255);
  cv::rectangle(bgr, cv::Point(r.rect.left, r.rect.top), cv::Point(r.rect.right, r.rect.bottom),
                r.quality_pass ? green : red, 1);
  for (const cv_pointf_t& p : r.points)
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < 1e6f && std::fabs(p.y) < 1e6f)
      cv::circle(bgr, cv::Point(int(std::lround(p.x)), int(std::lround(p.y))), 1, yellow, -1);
  const double kRad = 3.14159265358979 / 180.0;
  const double y = std::isfinite(r.yaw) ? r.yaw * kRad : 0;
  const double p = std::isfinite(r.pitch) ? r.pitch * kRad : 0;
  const double ro = std::isfinite(r.roll) ? r.roll * kRad : 0;
  const double len = 0.35 * std::max(1, r.rect.right - r.rect.left);
  const cv::Point c((r.rect.left + r.rect.right) / 2, (r.rect.top + r.rect.bottom) / 2);
  // Rotation R = Rz(roll) Ry(yaw) Rx(pitch) applied to the unit axes, projected on the image.
  const double cy = std::cos(y), sy = std::sin(y), cp = std::cos(p), sp = std::sin(p);
  const double cr = std::cos(ro), sr = std::sin(ro);
  const double ax[3][2] = {{cr * cy, sr * cy},
                           {cr * sy * sp - sr * cp, sr * sy * sp + cr * cp},
                           {cr * sy * cp + sr * sp, sr * sy * cp - cr * sp}};
  const cv::Scalar colours[3] = {red, green, blue};
  for (int k = 0; k < 3; ++k)
    cv::line(bgr, c, c + cv::Point(int(len * ax[k][0]), int(len * ax[k][1])), colours[k], 1);
  std::string text = std::string("q:") + (r.quality_pass ? "ok" : "no");
  char buf[64];
  if (r.has_liveness) {
    std::snprintf(buf, sizeof buf, " live:%.2f", double(r.liveness));
    text += buf;
  }
  if (r.has_eyes) text += std::string(" eyes:") + eyeWord(r.eyes[0])[0] + eyeWord(r.eyes[1])[0];
  if (r.has_match) {
    std::snprintf(buf, sizeof buf, " match:%.2f", double(r.match));
    text += buf;
  }
  const int font = cv::FONT_HERSHEY_PLAIN, thickness = 1;
  const double scale = 0.8;
  int descent = 0;
  const int ascent = cv::getTextSize("q:", font, scale, thickness, &descent).height;
  const auto widthOf = [&](const std::string& s) {
    int unused = 0;
    return cv::getTextSize(s, font, scale, thickness, &unused).width;
  };
  for (const unlocktool::LabelLine& l :
       unlocktool::layoutLabel(text, bgr.cols, bgr.rows, kLabelMargin, r.rect.left, r.rect.bottom,
                               unlocktool::LabelFont{ascent, descent, 2}, widthOf))
    cv::putText(bgr, l.text, cv::Point(l.x, l.baseline), font, scale, yellow, thickness);
}

// The annotated frames side by side in one picture.
bool writePicture(const std::string& path, const std::vector<cv::Mat>& frames, std::string* err) {
  if (frames.empty()) return true;
  int w = 0, h = 0;
  for (const cv::Mat& m : frames) {
    w += m.cols;
    h = std::max(h, m.rows);
  }
  cv::Mat all(h, w, CV_8UC3, cv::Scalar(40, 40, 40));
  int x = 0;
  for (const cv::Mat& m : frames) {
    m.copyTo(all(cv::Rect(x, 0, m.cols, m.rows)));
    cv::rectangle(all, cv::Rect(x, 0, m.cols, m.rows), cv::Scalar(90, 90, 90), 1);
    x += m.cols;
  }
  try {
    if (cv::imwrite(path, all)) return true;
  } catch (const cv::Exception&) {
  }
  *err = "cannot write " + path;
  return false;
}

// A temporary folder for the built-in packs, removed with its files on the way out.
struct TempPacks {
  std::string dir;
  std::vector<std::string> files;
  TempPacks() {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/ov_unlock.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) dir = buf.data();
  }
  TempPacks(const TempPacks&) = delete;
  TempPacks& operator=(const TempPacks&) = delete;
  ~TempPacks() {
    for (const std::string& f : files) std::remove(f.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
  // The packs of one built-in set under the names the chain opens them by.
  bool write(const unlockdemo::Blob* blobs, int count, Packs* p, std::string* err) {
    if (dir.empty()) return *err = "cannot make a temporary folder", false;
    for (int i = 0; i < count; ++i) {
      const std::string name = blobs[i].name;
      const std::string path = dir + "/" + name + "_" + std::to_string(files.size()) + ".pack";
      std::ofstream f(path, std::ios::binary);
      f.write(reinterpret_cast<const char*>(blobs[i].data), std::streamsize(blobs[i].size));
      f.close();
      if (!f) return *err = "cannot write " + path, false;
      files.push_back(path);
      std::string* slot = name == "detect"      ? &p->detect
                          : name == "align"     ? &p->align
                          : name == "eye"       ? &p->eye
                          : name == "antispoof" ? &p->antispoof
                          : name == "verify"    ? &p->verify
                                                : nullptr;
      if (slot != nullptr) *slot = path;
    }
    if (p->detect.empty() || p->align.empty())
      return *err = "the built-in set has no detector or aligner pack", false;
    return true;
  }
};

// Output of a whole run: text lines as they come, or one JSON document at the end.
struct Report {
  bool as_json = false;
  json doc = {{"notes", json::array()}, {"frames", json::array()}};
  void note(const std::string& s) {
    if (as_json)
      doc["notes"].push_back(s);
    else
      std::printf("# %s\n", s.c_str());
  }
};

// The chain on one frame; fills the annotated picture and the feature of the first face when
// asked. False only for a failed call (message in err).
bool runFrame(Chain& chain, Frame& fr, const cv_feature_header_t* enrolled, bool wantFeature,
              Report& rep, FaceResult* firstFace, Cost* cost, std::string* err,
              const cv_detected_face_t* standIn = nullptr) {
  cv_detected_face_t* faces = nullptr;
  int n = 0;
  auto t0 = std::chrono::steady_clock::now();
  const int code = cv_face_detect(chain.detector, fr.bytes.data(), fr.format, fr.width, fr.height,
                                  fr.stride, 1, &faces, &n);
  cost->detect += msSince(t0);
  json frameJson = {{"image", fr.name}, {"faces", json::array()}};
  const bool useStandIn = standIn != nullptr && (code != CV_OK || n == 0);
  if (code != CV_OK || useStandIn) {
    if (standIn == nullptr) return ok(code, "cv_face_detect", err);
    const std::string why = "cv_face_detect returned " + std::to_string(code) + " with " +
                            std::to_string(n) + " faces" +
                            "; the later stages run on a stand-in face (a fixed box with template "
                            "points)";
    rep.note(fr.name + ": " + why);
    frameJson["detect_error"] = why;
  }
  struct Release {
    cv_detected_face_t* f;
    int n;
    ~Release() { cv_face_release_detector_result(f, n); }
  } release{faces, n};
  const cv_detected_face_t* list = faces;
  int count = n;
  if (useStandIn) {
    list = standIn;
    count = 1;
  }
  if (count == 0 && !rep.as_json) std::printf("%s no face\n", fr.name.c_str());
  for (int k = 0; k < count; ++k) {
    FaceResult r;
    if (!runFace(chain, fr, list[k], enrolled, wantFeature && k == 0, &r, cost, err)) {
      *err = fr.name + ": face " + std::to_string(k) + ": " + *err;
      return false;
    }
    if (k == 0 && firstFace) *firstFace = r;
    if (rep.as_json)
      frameJson["faces"].push_back(faceJson(k, r));
    else
      printText(fr.name, k, r);
    annotate(fr.bgr, r);
  }
  if (rep.as_json) rep.doc["frames"].push_back(frameJson);
  return true;
}

// The enrolled record: base64 text of a feature record, from a file or just extracted.
struct Enrolled {
  cv_feature_header_t* f = nullptr;
  Enrolled() = default;
  Enrolled(const Enrolled&) = delete;
  Enrolled& operator=(const Enrolled&) = delete;
  ~Enrolled() { cv_verify_release_feature(f); }
  bool fromText(const std::string& text, const std::string& where, std::string* err) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
    f = t.empty() ? nullptr : cv_verify_deserialize_feature(t.c_str());
    if (f == nullptr) return *err = where + ": not a feature record", false;
    return true;
  }
};

// Enrols the first face of one frame: its feature as base64 text, into file when one is named.
bool enrol(Chain& chain, Frame& fr, const std::string& file, Report& rep, Enrolled* out,
           std::vector<cv::Mat>* pictures, std::string* err, FaceResult* enrolledFace = nullptr) {
  if (!chain.verify) return *err = "--enrol needs --verify", false;
  FaceResult face;
  Cost cost;
  if (!runFrame(chain, fr, nullptr, true, rep, &face, &cost, err)) return false;
  const std::string& text = face.feature;
  if (text.empty()) return *err = fr.name + ": no face to enrol", false;
  if (enrolledFace) *enrolledFace = face;
  if (!file.empty()) {
    std::ofstream f(file, std::ios::binary);
    f << text << "\n";
    f.close();
    if (!f) return *err = "cannot write " + file, false;
    rep.note("enrolled the first face of " + fr.name + " into " + file);
  } else {
    rep.note("enrolled the first face of " + fr.name);
  }
  if (rep.as_json) rep.doc["enrolled"] = text;
  pictures->push_back(fr.bgr);
  return out->fromText(text, fr.name, err);
}

// The built-in defaults: the demo set end to end, then the compiled-in set's cost per stage.
int runBuiltin(const Options& o, Report& rep) {
  std::string err;
  std::vector<cv::Mat> pictures;
  auto fail = [&](const std::string& e) {
    std::fprintf(stderr, "ov_unlock: %s\n", e.c_str());
    return 1;
  };
  FaceResult demoFace;
  rep.note(
      "built-in demo: packs of tiny networks with chosen weights and synthetic frames; they "
      "show what each stage answers, they do not recognise real faces (that needs trained model "
      "packs, which the library does not ship)");
  rep.note(
      "the pose comes from the library's built-in pose network, whose weights are generated: "
      "its angles are finite but not a real head pose");
  {
    TempPacks tmp;
    Packs p;
    if (!tmp.write(unlockdemo::kDemoPacks, unlockdemo::kDemoPackCount, &p, &err)) return fail(err);
    Chain chain;
    if (!open(p, &chain, &err)) return fail(err);
    if (unlockdemo::kDemoFrameCount < 1) return fail("no built-in frames");
    Enrolled enrolled;
    Frame first = builtinFrame(unlockdemo::kDemoFrames[0]);
    if (!enrol(chain, first, o.enrolled, rep, &enrolled, &pictures, &err, &demoFace))
      return fail(err);
    for (int i = 1; i < unlockdemo::kDemoFrameCount; ++i) {
      Frame fr = builtinFrame(unlockdemo::kDemoFrames[i]);
      Cost cost;
      if (!runFrame(chain, fr, enrolled.f, false, rep, nullptr, &cost, &err)) return fail(err);
      pictures.push_back(fr.bgr);
    }
  }
  if (unlockdemo::kCompiledPackCount > 0 && unlockdemo::kCompiledFrameCount > 0) {
    rep.note(
        "compiled-in networks: packs that route to the library's six built-in networks, whose "
        "weights are generated, not trained; their answers are meaningless, the run shows the "
        "chain's cost per stage");
    TempPacks tmp;
    Packs p;
    if (!tmp.write(unlockdemo::kCompiledPacks, unlockdemo::kCompiledPackCount, &p, &err))
      return fail(err);
    Chain chain;
    if (!open(p, &chain, &err)) return fail(err);
    // The generated detector's scores are tiny: a threshold just above 0 keeps its candidate,
    // so that the call runs every step it would run on a real face.
    if (!ok(cv_face_detect_set_threshold(chain.detector, 1e-20f), "cv_face_detect_set_threshold",
            &err))
      return fail(err);
    Frame fr = builtinFrame(unlockdemo::kCompiledFrames[0]);
    // The generated networks may give no usable face; the stand-in is the demo's enrolled face
    // (its box and 106 points) scaled onto a centred box of 5/12 of the frame's height.
    const int side = fr.height * 5 / 12;
    cv_detected_face_t stand{};
    stand.rect = {(fr.width - side) / 2, (fr.height - side) / 2, (fr.width + side) / 2,
                  (fr.height + side) / 2};
    const float bw = float(std::max(1, demoFace.rect.right - demoFace.rect.left));
    const float bh = float(std::max(1, demoFace.rect.bottom - demoFace.rect.top));
    std::vector<cv_point3f_t> pts;
    for (const cv_pointf_t& q : demoFace.points)
      pts.push_back({float(stand.rect.left) + (q.x - float(demoFace.rect.left)) * float(side) / bw,
                     float(stand.rect.top) + (q.y - float(demoFace.rect.top)) * float(side) / bh,
                     0.0f});
    stand.score = 1;
    stand.id = -1;
    stand.landmarks.points_array = pts.data();
    stand.landmarks.points_count = int(pts.size());
    FaceResult face;
    Cost cost;
    if (!runFrame(chain, fr, nullptr, true, rep, &face, &cost, &err, &stand)) return fail(err);
    if (!face.feature.empty()) {
      Enrolled self;
      if (!self.fromText(face.feature, fr.name, &err)) return fail(err);
      float score = 0;
      const auto t0 = std::chrono::steady_clock::now();
      if (!ok(cv_verify_compare_feature(chain.verify, self.f, self.f, &score),
              "cv_verify_compare_feature", &err))
        return fail(err);
      cost.compare += msSince(t0);
    }
    pictures.push_back(fr.bgr);
    char line[256];
    std::snprintf(line, sizeof line,
                  "cost per stage on %s (%dx%d NV21), ms: detect %.2f quality %.2f liveness %.2f "
                  "eyes %.2f feature %.2f compare %.3f total %.2f",
                  fr.name.c_str(), fr.width, fr.height, cost.detect, cost.quality, cost.liveness,
                  cost.eyes, cost.feature, cost.compare, cost.total());
    rep.note(line);
    if (rep.as_json)
      rep.doc["cost_ms"] = {{"detect", cost.detect},     {"quality", cost.quality},
                            {"liveness", cost.liveness}, {"eyes", cost.eyes},
                            {"feature", cost.feature},   {"compare", cost.compare},
                            {"total", cost.total()}};
  }
  if (!o.out.empty()) {
    if (!writePicture(o.out, pictures, &err)) return fail(err);
    rep.note("annotated picture: " + o.out);
  }
  return 0;
}

int runPacks(const Options& o, Report& rep) {
  std::string err;
  auto fail = [&](const std::string& e) {
    std::fprintf(stderr, "ov_unlock: %s\n", e.c_str());
    return 1;
  };
  Chain chain;
  Packs p{o.detect, o.align, o.eye, o.antispoof, o.verify};
  TempPacks tmp;
  if (!o.anyPack()) {
    rep.note("no packs given: the built-in demo packs (tiny networks with chosen weights)");
    p = Packs{};
    if (!tmp.write(unlockdemo::kDemoPacks, unlockdemo::kDemoPackCount, &p, &err)) return fail(err);
  }
  if (!open(p, &chain, &err)) return fail(err);
  std::vector<cv::Mat> pictures;
  Enrolled enrolled;
  if (!o.enrol.empty()) {
    Frame fr;
    if (!loadFrame(o, o.enrol, &fr, &err)) return fail(err);
    if (!enrol(chain, fr, o.enrolled, rep, &enrolled, &pictures, &err)) return fail(err);
  } else if (!o.enrolled.empty()) {
    if (!chain.verify) return fail("--enrolled needs --verify");
    std::vector<unsigned char> text;
    if (!readFile(o.enrolled, &text)) return fail("cannot read " + o.enrolled);
    if (!enrolled.fromText(std::string(text.begin(), text.end()), o.enrolled, &err))
      return fail(err);
  }
  for (const std::string& path : o.images) {
    Frame fr;
    if (!loadFrame(o, path, &fr, &err)) return fail(err);
    Cost cost;
    if (!runFrame(chain, fr, enrolled.f, false, rep, nullptr, &cost, &err)) return fail(err);
    pictures.push_back(fr.bgr);
  }
  if (!o.out.empty() && !writePicture(o.out, pictures, &err)) return fail(err);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string err;
  if (!parse(argc, argv, &o, &err)) return usage(err.c_str());
  Report rep;
  rep.as_json = o.json;
  int rc = 1;
  try {
    rc = (o.anyPack() || !o.images.empty() || !o.enrol.empty()) ? runPacks(o, rep)
                                                                : runBuiltin(o, rep);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ov_unlock: %s\n", e.what());
    return 1;
  }
  if (rc == 0 && rep.as_json) std::printf("%s\n", rep.doc.dump(2).c_str());
  return rc;
}
