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

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string err;
  if (!parse(argc, argv, &o, &err)) return usage(err.c_str());
  if (o.detect.empty() || o.align.empty()) return usage("--detect and --align are needed");
  if (o.images.empty() && o.enrol.empty()) return usage("no image given");
  // The chain itself comes with the next change: packs, handles, stages and output.
  for (const std::string& path : o.images) {
    Frame fr;
    if (!loadFrame(o, path, &fr, &err)) {
      std::fprintf(stderr, "ov_unlock: %s\n", err.c_str());
      return 1;
    }
  }
  return 0;
}
