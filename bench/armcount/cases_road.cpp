// The detection road through the C interface: one cv_face_detect call on a 640x480 and a
// 1280x720 NV21 frame with packs that route to the compiled-in detector, aligner and pose
// networks (size option 4, one candidate kept, the handle's threshold just above 0), written
// by the pack writer at set-up. No peer runs this work: the count is the project's, for the
// share of the call outside the networks (run with --where).
#include <ovfaceunlock.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PackWriter.h"
#include "cases.h"
#include "cv_common_image_funcs_reg.h"
#include "nrxwrapper/layer_registry.h"

namespace armcount {
namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c == '\n' ? ' ' : c;
  }
  return out + "\"";
}

std::string detectorParams() {
  std::string anchors;
  for (int s : {32, 64, 128}) {
    const float a = float(s);
    char group[256];
    std::snprintf(group, sizeof group, "[[%g, %g, %g, %g], [%g, %g, %g, %g], [%g, %g, %g, %g]]",
                  -a / 2, -a / 2, a * 1.5f, a * 1.5f, -a, -a, 2 * a, 2 * a, -1.5f * a, -1.5f * a,
                  2.5f * a, 2.5f * a);
    anchors += (anchors.empty() ? "" : ", ") + std::string(group);
  }
  return R"({"scale": [[0, 640]], "resize_type": "default", "inputimage_format": "gray",
    "image_mean": [0], "image_std": [1], "all_in_one": true, "multi_anchors": true,
    "rpn_output_name": [["chance0", "chance1"], ["chance2", "chance3"], ["chance4", "chance5"]],
    "stride": [[32, 32], [64, 64], [128, 128]], "anchors": [)" +
         anchors + R"(], "rpn": {"rpn_mod": "proposal_final", "rpn_pre_topk": 300,
    "rpn_aft_topk": 1, "rpn_thres": 0.0, "rpn_nms": 0.4}})";
}

std::string alignerParam() {
  std::string pose = "[";
  for (int i = 0; i < 106; ++i) {
    const float a = 6.2831853f * float(i) / 106.0f, k = 0.35f + 0.6f * float((i * 37) % 106) / 106;
    char p[64];
    std::snprintf(p, sizeof p, "%s[%.4f, %.4f]", i ? ", " : "", 55.5f + 42.0f * k * std::cos(a),
                  55.5f + 47.0f * k * std::sin(a));
    pose += p;
  }
  return R"({"mean_pose": )" + pose +
         R"(], "crop_ratio": 0.1, "has_score": true, "has_occlusion": true})";
}

void writePack(const std::string& manifest, const std::string& path) {
  std::string err;
  if (!packwriter::WritePack(manifest, ".", path, err)) {
    std::fprintf(stderr, "pack %s: %s\n", path.c_str(), err.c_str());
    std::abort();
  }
}

struct Road {
  DetectorHandle* h = nullptr;
  std::vector<unsigned char> frame;
  int W, H;
  Road(int w, int hgt) : W(w), H(hgt) {
    // What the shared library's load-time initialiser does.
    static const bool ready = [] {
      hpc::nrxwrapper::registerAllLayerTypes();
      ovsdk::init_image_funcs();
      return true;
    }();
    (void)ready;
    const std::string det = "/tmp/ov_armcount_det.tar", align = "/tmp/ov_armcount_align.tar";
    writePack(R"({"name": "M_Detect_Vashmire_SmallFace_IR_AND_RGB", "type": "demo",
      "models": [{"name": "parameters", "type": 1, "files": ["parameters"]},
                 {"name": "proposal_final", "type": 2, "files": []}],
      "entries": [{"name": "parameters", "text": )" +
                  quoted(detectorParams()) + "}]}",
              det);
    writePack(R"({"name": "M_Align_occlusion_106", "type": "demo",
      "models": [{"name": "param", "type": 1, "files": ["param"]},
                 {"name": "align", "type": 2, "files": [],
                  "caffe_param": {"output_layer_names": ["result", "face_score", "reshape_ip3"]}}],
      "entries": [{"name": "param", "text": )" +
                  quoted(alignerParam()) + "}]}",
              align);
    if (cv_face_create_detector(&h, det.c_str(), align.c_str(), 4) != CV_OK) std::abort();
    cv_face_detect_set_threshold(h, 1e-20f);
    frame.resize(size_t(W) * H * 3 / 2);
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = uint8_t((i % size_t(W) + 3 * (i / size_t(W))) % 251);
  }
};

}  // namespace

void addRoadCases(std::vector<Case>& cs) {
  for (int w : {640, 1280}) {
    const int h = w == 640 ? 480 : 720;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    cs.push_back({"net_cvdetect" + std::to_string(w), "net cv_face_detect " + size + " NV21",
                  "project", long(w) * h,
                  [w, h] {
                    auto road = std::make_shared<Road>(w, h);
                    return std::function<void()>([road] {
                      cv_detected_face_t* faces = nullptr;
                      int n = 0;
                      // The generated aligner's points are all alike: the call ends at the
                      // pose step (-1), after every costly stage.
                      cv_face_detect(road->h, road->frame.data(), CV_PIX_FMT_NV21, road->W, road->H,
                                     road->W, 1, &faces, &n);
                      cv_face_release_detector_result(faces, n);
                    });
                  },
                  nullptr});
  }
}

}  // namespace armcount
