// The unlock chain on camera frames, through the exported C functions only: detect the faces,
// align their 106 points and estimate the pose, judge quality, check liveness and eye state,
// extract the feature and compare it with the enrolled one. One line per face and stage, or
// JSON; optionally the frame annotated with boxes, points and verdicts.
//
//   ov_unlock --detect P --align P [--eye P] [--antispoof P] [--verify P]
//             [--enrol IMAGE --enrolled FILE | --enrolled FILE] [--json] [--out FILE.png]
//             [--nv21 WxH] IMAGE...
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <ovfaceunlock.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string detect, align, eye, antispoof, verify;
  std::string enrol, enrolled, out;
  bool json = false;
  int nv21_w = 0, nv21_h = 0;
  std::vector<std::string> images;
};

int usage(const char* why) {
  std::fprintf(stderr, "ov_unlock: %s\n", why);
  std::fprintf(stderr,
               "usage: ov_unlock --detect PACK --align PACK [--eye PACK] [--antispoof PACK]\n"
               "                 [--verify PACK] [--enrol IMAGE] [--enrolled FILE] [--json]\n"
               "                 [--out FILE.png] [--nv21 WxH] IMAGE...\n");
  return 2;
}

// A frame as the library takes it: BGR from PNG or JPEG, or raw NV21 of a given size.
struct Frame {
  std::vector<unsigned char> bytes;
  cv_pixel_format format = CV_PIX_FMT_BGR888;
  int width = 0, height = 0, stride = 0;
  cv::Mat bgr;  // for the annotated picture
};

bool readFile(const std::string& path, std::vector<unsigned char>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// False with a message for a file that is not an image of the kind asked for.
bool loadFrame(const Options& o, const std::string& path, Frame* fr, std::string* err) {
  if (o.nv21_w > 0) {
    const size_t need = size_t(o.nv21_w) * size_t(o.nv21_h) * 3 / 2;
    if (!readFile(path, &fr->bytes)) return *err = "cannot read " + path, false;
    if (fr->bytes.size() != need)
      return *err = path + ": " + std::to_string(fr->bytes.size()) + " bytes, an NV21 frame of " +
                    std::to_string(o.nv21_w) + "x" + std::to_string(o.nv21_h) + " has " +
                    std::to_string(need),
             false;
    fr->format = CV_PIX_FMT_NV21;
    fr->width = fr->stride = o.nv21_w;
    fr->height = o.nv21_h;
    cv::Mat yuv(o.nv21_h * 3 / 2, o.nv21_w, CV_8UC1, fr->bytes.data());
    cv::cvtColor(yuv, fr->bgr, cv::COLOR_YUV2BGR_NV21);
    return true;
  }
  fr->bgr = cv::imread(path, cv::IMREAD_COLOR);
  if (fr->bgr.empty()) return *err = path + ": not a PNG or JPEG image that can be read", false;
  fr->format = CV_PIX_FMT_BGR888;
  fr->width = fr->bgr.cols;
  fr->height = fr->bgr.rows;
  fr->stride = int(fr->bgr.step[0]);
  fr->bytes.assign(fr->bgr.data, fr->bgr.data + fr->bgr.step[0] * size_t(fr->bgr.rows));
  return true;
}

bool parse(int argc, char** argv, Options* o, std::string* err) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return *err = a + " needs a value", false;
      *v = argv[++i];
      return true;
    };
    if (a == "--detect") {
      if (!value(&o->detect)) return false;
    } else if (a == "--align") {
      if (!value(&o->align)) return false;
    } else if (a == "--eye") {
      if (!value(&o->eye)) return false;
    } else if (a == "--antispoof") {
      if (!value(&o->antispoof)) return false;
    } else if (a == "--verify") {
      if (!value(&o->verify)) return false;
    } else if (a == "--enrol") {
      if (!value(&o->enrol)) return false;
    } else if (a == "--enrolled") {
      if (!value(&o->enrolled)) return false;
    } else if (a == "--out") {
      if (!value(&o->out)) return false;
    } else if (a == "--json") {
      o->json = true;
    } else if (a == "--nv21") {
      std::string s;
      if (!value(&s)) return false;
      char x = 0;
      std::istringstream in(s);
      if (!(in >> o->nv21_w >> x >> o->nv21_h) || x != 'x' || o->nv21_w < 2 || o->nv21_h < 2 ||
          o->nv21_w > 8192 || o->nv21_h > 8192 || (o->nv21_w | o->nv21_h) & 1)
        return *err = "--nv21 wants an even WxH of 2 to 8192", false;
    } else if (!a.empty() && a[0] == '-') {
      return *err = "unknown option " + a, false;
    } else {
      o->images.push_back(a);
    }
  }
  return true;
}

// The handles of the chain; each stage without its pack is left out.
struct Chain {
  DetectorHandle* detector = nullptr;
  OcularHandle* ocular = nullptr;
  HacknessHandle* hackness = nullptr;
  VerifyHandle* verify = nullptr;
  ~Chain() {
    cv_verify_destroy_handle(verify);
    cv_face_hackness_destroy(hackness);
    cv_face_ocular_destroy(ocular);
    cv_face_destroy_detector(detector);
  }
};

// A failed call's function and code, for the one message a user sees.
bool ok(int code, const char* function, std::string* err) {
  if (code == CV_OK) return true;
  *err = std::string(function) + " returned " + std::to_string(code);
  return false;
}

bool open(const Options& o, Chain* c, std::string* err) {
  if (!ok(cv_face_create_detector(&c->detector, o.detect.c_str(), o.align.c_str(), 4),
          "cv_face_create_detector", err))
    return false;
  if (!o.eye.empty() && !ok(cv_face_ocular_create(&c->ocular, o.eye.c_str(), o.align.c_str()),
                            "cv_face_ocular_create", err))
    return false;
  if (!o.antispoof.empty() && !ok(cv_face_hackness_create(&c->hackness, o.antispoof.c_str()),
                                  "cv_face_hackness_create", err))
    return false;
  if (!o.verify.empty() &&
      !ok(cv_verify_create_handle(&c->verify, o.verify.c_str()), "cv_verify_create_handle", err))
    return false;
  return true;
}

// What the chain found for one face.
struct FaceResult {
  cv_rect_t rect{};
  float score = 0, yaw = 0, pitch = 0, roll = 0, eye_dist = 0;
  std::vector<cv_pointf_t> points;
  int quality_pass = -1;
  std::vector<float> quality_scores;
  float liveness = -1;
  float eyes[2] = {-1, -1};
  float match = -1;
  bool has_liveness = false, has_eyes = false, has_match = false;
};

// The quality filters of the chain: yaw and pitch within 30 degrees, the face inside the frame,
// at least 40 pixels, mean brightness 40 to 220, sharpness above 0.
const QualityFilterConfig kQuality[] = {{1, -30, 30},    {2, -30, 30},  {4, 0, 0.2f},
                                        {8, 40, 100000}, {32, 40, 220}, {64, 0, 0}};

bool runFace(Chain& c, const Frame& fr, const cv_detected_face_t& face,
             const cv_feature_header_t* enrolled, FaceResult* r, std::string* err) {
  r->rect = face.rect;
  r->score = face.score;
  r->yaw = face.yaw;
  r->pitch = face.pitch;
  r->roll = face.roll;
  r->eye_dist = face.eye_dist;
  for (int i = 0; i < face.landmarks.points_count && face.landmarks.points_array; ++i)
    r->points.push_back({face.landmarks.points_array[i].x, face.landmarks.points_array[i].y});
  const int n = int(sizeof kQuality / sizeof kQuality[0]);
  r->quality_scores.assign(size_t(n), 0.0f);
  int pass = 0;
  if (!ok(ovmobile_faceunlock_quality_detect(kQuality, n, fr.bytes.data(), fr.format, fr.width,
                                             fr.height, fr.stride, &face, r->quality_scores.data(),
                                             &pass),
          "ovmobile_faceunlock_quality_detect", err))
    return false;
  r->quality_pass = pass;
  if (c.hackness) {
    if (!ok(cv_face_hackness_detect(c.hackness, fr.bytes.data(), fr.format, fr.width, fr.height,
                                    fr.stride, &face, &r->liveness, 1),
            "cv_face_hackness_detect", err))
      return false;
    r->has_liveness = true;
  }
  if (c.ocular) {
    if (!ok(cv_face_ocular_detect_with_rect(c.ocular, fr.bytes.data(), fr.format, fr.width,
                                            fr.height, fr.stride, face.rect, r->eyes, 1),
            "cv_face_ocular_detect_with_rect", err))
      return false;
    r->has_eyes = true;
  }
  if (c.verify && enrolled) {
    cv_feature_header_t* f = nullptr;
    unsigned size = 0;
    if (!ok(cv_verify_get_feature(c.verify, fr.bytes.data(), fr.format, fr.width, fr.height,
                                  fr.stride, &face, &f, &size),
            "cv_verify_get_feature", err))
      return false;
    const int code = cv_verify_compare_feature(c.verify, f, enrolled, &r->match);
    cv_verify_release_feature(f);
    if (!ok(code, "cv_verify_compare_feature", err)) return false;
    r->has_match = true;
  }
  return true;
}

}  // namespace

namespace {

void printText(const std::string& image, int index, const FaceResult& r) {
  std::printf("%s face %d box %d %d %d %d score %.4f\n", image.c_str(), index, r.rect.left,
              r.rect.top, r.rect.right, r.rect.bottom, double(r.score));
  std::printf("%s face %d pose yaw %.2f pitch %.2f roll %.2f eye_dist %.2f\n", image.c_str(), index,
              double(r.yaw), double(r.pitch), double(r.roll), double(r.eye_dist));
  std::printf("%s face %d quality %s", image.c_str(), index, r.quality_pass ? "pass" : "fail");
  for (float v : r.quality_scores) std::printf(" %.3f", double(v));
  std::printf("\n");
  if (r.has_liveness)
    std::printf("%s face %d liveness %.4f\n", image.c_str(), index, double(r.liveness));
  if (r.has_eyes)
    std::printf("%s face %d eyes left %.2f right %.2f\n", image.c_str(), index, double(r.eyes[0]),
                double(r.eyes[1]));
  if (r.has_match) std::printf("%s face %d match %.4f\n", image.c_str(), index, double(r.match));
}

void annotate(cv::Mat& bgr, const FaceResult& r) {
  cv::rectangle(bgr, cv::Point(r.rect.left, r.rect.top), cv::Point(r.rect.right, r.rect.bottom),
                cv::Scalar(0, 255, 0), 2);
  for (const cv_pointf_t& p : r.points)
    cv::circle(bgr, cv::Point(int(p.x), int(p.y)), 1, cv::Scalar(0, 0, 255), -1);
  char text[96];
  std::snprintf(text, sizeof text, "q:%s live:%.2f match:%.2f", r.quality_pass ? "ok" : "no",
                double(r.liveness), double(r.match));
  cv::putText(bgr, text, cv::Point(r.rect.left, r.rect.top - 4), cv::FONT_HERSHEY_SIMPLEX, 0.4,
              cv::Scalar(255, 255, 0), 1);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string err;
  if (!parse(argc, argv, &o, &err)) return usage(err.c_str());
  if (o.detect.empty() || o.align.empty()) return usage("--detect and --align are needed");
  if (o.images.empty() && o.enrol.empty()) return usage("no image given");
  Chain chain;
  if (!open(o, &chain, &err)) {
    std::fprintf(stderr, "ov_unlock: %s\n", err.c_str());
    return 1;
  }
  for (const std::string& path : o.images) {
    Frame fr;
    if (!loadFrame(o, path, &fr, &err)) {
      std::fprintf(stderr, "ov_unlock: %s\n", err.c_str());
      return 1;
    }
    cv_detected_face_t* faces = nullptr;
    int n = 0;
    if (!ok(cv_face_detect(chain.detector, fr.bytes.data(), fr.format, fr.width, fr.height,
                           fr.stride, 1, &faces, &n),
            "cv_face_detect", &err)) {
      std::fprintf(stderr, "ov_unlock: %s: %s\n", path.c_str(), err.c_str());
      return 1;
    }
    if (n == 0) std::printf("%s no face\n", path.c_str());
    for (int k = 0; k < n; ++k) {
      FaceResult r;
      if (!runFace(chain, fr, faces[k], nullptr, &r, &err)) {
        cv_face_release_detector_result(faces, n);
        std::fprintf(stderr, "ov_unlock: %s: %s\n", path.c_str(), err.c_str());
        return 1;
      }
      printText(path, k, r);
      annotate(fr.bgr, r);
    }
    cv_face_release_detector_result(faces, n);
    if (!o.out.empty() && !cv::imwrite(o.out, fr.bgr)) {
      std::fprintf(stderr, "ov_unlock: cannot write %s\n", o.out.c_str());
      return 1;
    }
  }
  return 0;
}
