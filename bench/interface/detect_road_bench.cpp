// cv_face_detect on 640x480 and 1280x720 NV21 frames with packs that route to the compiled-in
// detector, aligner and pose networks, one thread: the whole call, and each stage run alone on
// the same inputs (resize, grey, detection, the two align passes, pose), so that the glue's own
// share is the call minus its stages. The compiled-in networks carry generated weights: the
// handle's threshold is set just above 0 and the proposal stage keeps one candidate, so every
// call finds exactly one face and runs every stage once; the generated aligner gives points the
// pose fit refuses, so the call ends at the pose step, after every costly stage.
#include <benchmark/benchmark.h>
#include <cv_common.h>
#include <cv_common_image_utilities.h>
#include <cv_common_model.h>
#include <ovfaceunlock.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cv_face_alignment_glue.h"
#include "cv_face_detect_glue.h"
#include "hardcode/PosePack.h"
#include "kit/pack_builder.h"
#include "nrxwrapper/layer_registry.h"

namespace {

// The detector's settings: grey input, all-in-one decoding over three groups of three anchors,
// the longer side capped at 640, one candidate kept.
std::string DetectorParams() {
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
         anchors + R"(],
    "rpn": {"rpn_mod": "proposal_final", "rpn_pre_topk": 300, "rpn_aft_topk": 1,
            "rpn_thres": 0.0, "rpn_nms": 0.4}})";
}

// The aligner's settings: a 106-point mean shape in the 112 x 112 patch, score and occlusion
// outputs; the compiled-in network's heads are named in the order the aligner reads them.
std::string AlignerParam() {
  std::string pose = "[";
  for (int i = 0; i < 106; ++i) {
    const float a = 6.2831853f * float(i) / 106.0f, k = 0.35f + 0.6f * float((i * 37) % 106) / 106;
    char p[64];
    std::snprintf(p, sizeof p, "%s[%.4f, %.4f]", i ? ", " : "", 55.5f + 42.0f * k * std::cos(a),
                  55.5f + 47.0f * k * std::sin(a));
    pose += p;
  }
  pose += "]";
  return R"({"mean_pose": )" + pose +
         R"(, "crop_ratio": 0.1, "has_score": true, "has_occlusion": true})";
}

struct Road {
  ov::kit::TempDir dir;
  DetectorHandle* h = nullptr;
  std::vector<unsigned char> frame;
  int W, H;
  Road(int w, int hgt) : W(w), H(hgt) {
    hpc::nrxwrapper::registerAllLayerTypes();
    ov::kit::PackBuilder det("M_Detect_Vashmire_SmallFace_IR_AND_RGB");
    det.custom("parameters", DetectorParams());
    det.model("proposal_final", ov_model::ModelFile::CAFFE, {});
    ov::kit::PackBuilder align("M_Align_occlusion_106");
    align.custom("param", AlignerParam());
    ov_model::ModelFile& m = align.model("align", ov_model::ModelFile::CAFFE, {});
    for (const char* name : {"result", "face_score", "reshape_ip3"})
      m.mutable_caffe_param()->add_output_layer_names(name);
    const std::string dp = det.write(dir.file("det.tar")), ap = align.write(dir.file("align.tar"));
    if (cv_face_create_detector(&h, dp.c_str(), ap.c_str(), 4) != CV_OK) std::abort();
    cv_face_detect_set_threshold(h, 1e-20f);
    frame.resize(size_t(W) * H * 3 / 2);
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = uint8_t((i % size_t(W) + 3 * (i / size_t(W))) % 251);
  }
  ~Road() { cv_face_destroy_detector(h); }
};

Road& road(int w) {
  static Road vga(640, 480), hd(1280, 720);
  return w == 640 ? vga : hd;
}

void BM_CvFaceDetect(benchmark::State& st) {
  Road& r = road(int(st.range(0)));
  for (auto _ : st) {
    cv_detected_face_t* faces = nullptr;
    int n = 0;
    const int code =
        cv_face_detect(r.h, r.frame.data(), CV_PIX_FMT_NV21, r.W, r.H, r.W, 1, &faces, &n);
    // The generated aligner weights put all 106 points within a fraction of a pixel, which
    // the pose fit refuses (-1): every stage up to and including the pose has run then.
    if (code != CV_OK && code != CV_ERR_INVALID_ARG) {
      st.SkipWithError(("code " + std::to_string(code)).c_str());
      break;
    }
    cv_face_release_detector_result(faces, n);
  }
}

// The stages on the call's own inputs: the working frame (640 on the longer side), its grey
// plane, one detection, the two align passes over its box, the pose of its points.
struct Stages {
  cv_image_t input{};
  cv_image_t* work = nullptr;
  cv_image_t* grey = nullptr;
  cv_rect_t box{};
  cv_landmarks_t* first = nullptr;
  std::vector<cv_pointf_t> pts = std::vector<cv_pointf_t>(106);
  ovsdk::DetectorBase* detector = nullptr;
  ovsdk::AlignerBase* aligner = nullptr;
  posesdk::PoseBase* pose = nullptr;
  protector::ModelPack* pose_pack = nullptr;
  explicit Stages(Road& r) {
    input = {r.frame.data(), CV_PIX_FMT_NV21, r.W, r.H, r.W, {0, 0}};
    const int nh = r.W == 640 ? 480 : 360;
    cv_image_allocate(640, nh, CV_PIX_FMT_NV21, &work);
    cv_common_image_resize(&input, work, 0);
    cv_image_allocate(640, nh, CV_PIX_FMT_GRAY8, &grey);
    cv_common_color_convert(work, grey);
    cv_common_detection_vashmire_create_from_path(r.dir.file("det.tar").c_str(), &detector);
    cv_common_alignment_deep_create_from_path(r.dir.file("align.tar").c_str(), &aligner);
    const unsigned char *b = nullptr, *e = nullptr;
    protector::GetBuiltinPosePack(&b, &e);
    cv_common_load_model_from_memory(b, e, &pose_pack);
    cv_common_calcpose_create(pose_pack, &pose);
    DetectedFaceBox* boxes = nullptr;
    int n = 0;
    cv_common_detection_vashmire_detect(detector, grey, &boxes, &n);
    if (n < 1) std::abort();
    box = {boxes[0].left, boxes[0].top, boxes[0].right, boxes[0].bottom};
    cv_common_detection_release_result(boxes, n);
    if (cv_common_alignment_occlusion_align_by_rect(aligner, grey, &box, 1, &first) != CV_OK)
      std::abort();
    for (int i = 0; i < 106; ++i)
      pts[size_t(i)] = {first->points_array[i].x, first->points_array[i].y};
  }
  ~Stages() {
    cv_common_alignment_occlusion_release_result(first, 1);
    cv_common_calcpose_destroy(pose);
    cv_common_unload_model(pose_pack);
    cv_common_alignment_deep_destroy(aligner);
    cv_common_detection_vashmire_destroy(detector);
    cv_image_release(grey);
    cv_image_release(work);
  }
};

Stages& stages(int w) {
  static Stages vga(road(640)), hd(road(1280));
  return w == 640 ? vga : hd;
}

void BM_StageResize(benchmark::State& st) {
  Stages& s = stages(int(st.range(0)));
  for (auto _ : st) {
    cv_image_t* out = nullptr;
    cv_image_allocate(s.work->width, s.work->height, CV_PIX_FMT_NV21, &out);
    cv_common_image_resize(&s.input, out, 0);
    cv_image_release(out);
  }
}

void BM_StageGrey(benchmark::State& st) {
  Stages& s = stages(int(st.range(0)));
  for (auto _ : st) {
    cv_image_t* out = nullptr;
    cv_image_allocate(s.work->width, s.work->height, CV_PIX_FMT_GRAY8, &out);
    cv_common_color_convert(s.work, out);
    cv_image_release(out);
  }
}

void BM_StageDetect(benchmark::State& st) {
  Stages& s = stages(int(st.range(0)));
  for (auto _ : st) {
    DetectedFaceBox* boxes = nullptr;
    int n = 0;
    cv_common_detection_vashmire_detect(s.detector, s.grey, &boxes, &n);
    cv_common_detection_release_result(boxes, n);
  }
}

void BM_StageAlignByRect(benchmark::State& st) {
  Stages& s = stages(int(st.range(0)));
  for (auto _ : st) {
    cv_landmarks_t* lm = nullptr;
    cv_common_alignment_occlusion_align_by_rect(s.aligner, s.grey, &s.box, 1, &lm);
    cv_common_alignment_occlusion_release_result(lm, 1);
  }
}

void BM_StageAlignByPose(benchmark::State& st) {
  Stages& s = stages(int(st.range(0)));
  for (auto _ : st) {
    cv_landmarks_t* lm = nullptr;
    cv_common_alignment_deep_align_by_pose(s.aligner, s.grey, s.first, 1, &lm);
    cv_common_alignment_occlusion_release_result(lm, 1);
  }
}

void BM_StagePose(benchmark::State& st) {
  Stages& s = stages(int(st.range(0)));
  float angles[3];
  for (auto _ : st) {
    cv_common_calcpose_get_pose(s.pose, s.pts.data(), 106, angles);
    benchmark::DoNotOptimize(angles[0]);
  }
}

}  // namespace

BENCHMARK(BM_CvFaceDetect)->Arg(640)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageResize)->Arg(640)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageGrey)->Arg(640)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageDetect)->Arg(640)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageAlignByRect)->Arg(640)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageAlignByPose)->Arg(640)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StagePose)->Arg(640)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
