// The whole detection pass on NV21 frames of 640x480 and 1280x720 (argument 0 and 1) with the
// compiled-in proposal network, through a pack that routes to it, the longer side capped at 640:
// once with global equalisation and CLAHE always on and a small 48x48 refinement network, once
// with the proposal network alone ("Plain"). Each step of the
// pass runs alone on the same data (image preparation, equalisation, CLAHE, resize, network
// input, forward through the model, decoding, the 48x48 stage), the network's bare forward as
// the anchor of the pass, and OpenCV's equalizeHist, CLAHE and resize beside the image steps.
// OpenCV runs twice: with all its paths and limited to 128 bits (a second copy of the program).
#include <benchmark/benchmark.h>
#include <cv_common.h>
#include <cv_common_image_utilities.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <ov_bench.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CaffeModel.h"
#include "Clahe.h"
#include "hardcode/HardcodeManager.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"
#include "ovsdk/detection/DetectionStages.h"
#include "ovsdk/detection/DetectionVashmire.h"

namespace det = ovsdk::detection;

namespace {

// Width and height, indexed by the benchmark argument. frame() builds its two images with the same
// numbers, so a change here needs the same change there, or the scale target would no longer fit
// the image.
const int kSizes[2][2] = {{640, 480}, {1280, 720}};

// full: global equalisation and CLAHE on; otherwise neither.
std::string Params(bool full) {
  std::string anchors;
  // One group of three square anchors per stride, each centred on a/2, with sides 2a, 3a and 4a.
  // For a = 32 they are (-16, -16, 48, 48), (-32, -32, 64, 64) and (-48, -48, 80, 80). The strides
  // here must stay in step with the "stride" list below.
  for (int s : {32, 64, 128}) {
    const float a = float(s);
    char group[256];
    std::snprintf(group, sizeof group, "[[%g, %g, %g, %g], [%g, %g, %g, %g], [%g, %g, %g, %g]]",
                  -a / 2, -a / 2, a * 1.5f, a * 1.5f, -a, -a, 2 * a, 2 * a, -1.5f * a, -1.5f * a,
                  2.5f * a, 2.5f * a);
    // The separator goes in front of each group but the first, so the JSON list has no trailing
    // comma.
    anchors += (anchors.empty() ? "" : ", ") + std::string(group);
  }
  // The mean of 8-bit pixels is at most 255, so a test of "mean below 256", as BM_StepEqualise
  // makes it, holds for any image. That is what a threshold of 256 is for here.
  return R"({"scale": [[0, 640]], "resize_type": "default", "inputimage_format": "gray",
    "image_mean": [0], "image_std": [1], "equalize_hist": )" +
         std::string(full ? "true" : "false") + R"(, "equalize_threshold": 256,
    "equalize_threshold2": 0, "clahe": )" +
         std::string(full ? "true" : "false") + R"(, "all_in_one": true, "multi_anchors": true,
    "rpn_output_name": [["chance0", "chance1"], ["chance2", "chance3"], ["chance4", "chance5"]],
    "stride": [[32, 32], [64, 64], [128, 128]], "anchors": [)" +
         anchors + R"(],
    "rpn": {"rpn_mod": "proposal_final", "rpn_pre_topk": 300, "rpn_aft_topk": 50,
            "rpn_thres": 0.3, "rpn_nms": 0.4}})";
}

// A small 48x48 network: global pooling, a score and eight offsets.
ov::kit::TinyNet CropNet() {
  // The outputs hardly depend on the crop. The eight offsets have zero weights and so equal their
  // biases, four times 0 and four times 0.01. The second score is 0.5 plus 0.001 times the sum of
  // the three channel means: means of 100 give 0.5 + 0.3 = 0.8, against a constant 0 for the
  // first.
  ov::kit::TinyNet n("x48");
  n.input("data", {1, 3, 48, 48});
  n.pool("gpool", "data", "g", ov::kit::PoolMethod::Ave, 0, 1, true);
  n.innerProduct("bbox", "g", ov::kit::TinyNet::outputName(0, "bbox"), 8,
                 std::vector<float>(24, 0.0f), {0, 0, 0, 0, 0.01f, 0.01f, 0.01f, 0.01f});
  n.innerProduct("cls", "g", ov::kit::TinyNet::outputName(1, "cls"), 2,
                 {0, 0, 0, 0.001f, 0.001f, 0.001f}, {0, 0.5f});
  return n;
}

// The pack is declared before the detector, so it is destroyed after it. Keep this order, because
// the detector is initialised from the pack's contents.
struct Pass {
  std::unique_ptr<ov::kit::LoadedPack> pack;
  det::DetectorVashmire detector;
  bool ok = false;
  // full: equalisation, CLAHE and the 48x48 stage; otherwise the proposal network alone.
  explicit Pass(bool full) {
    ov::kit::PackBuilder b("M_Detect_Vashmire_SmallFace_IR_AND_RGB");
    b.custom("parameters", Params(full));
    // The model entry carries no bytes. The pack name, an underscore and this model name together
    // form the name under which BM_ForwardAlone asks HardcodeManager for the compiled-in network.
    b.model("proposal_final", ov_model::ModelFile::CAFFE, {});
    if (full) addStage(b);
    pack = std::make_unique<ov::kit::LoadedPack>(b.tar());
    // Init runs only if the pack loaded with code 0. On either failure ok is false, and the
    // benchmarks that test it skip themselves.
    ok = pack->code == 0 && detector.Init(pack->pack.get());
  }
  static void addStage(ov::kit::PackBuilder& b) {
    b.caffe("face_deploy_x48_bbox", CropNet())
        .custom("stage2_parameters", R"({"score_threshold": [0, 0, 0], "image_means": [0, 0, 0],
            "nms_threshold": 0, "overlap_threshold": 0.5})");
    // Sixteen floats as raw bytes: the first 32 bytes stay zero, which reads as eight times 0.0f,
    // and the copy at offset 32 writes eight times 1.0f. The explicit length of 64 keeps the
    // embedded zero bytes in the string.
    std::string ms(64, '\0');
    const float stds[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    std::memcpy(&ms[32], stds, sizeof stds);
    b.custom("stage2_mean_std", ms);
  }
};
// Built on the first call and then shared by the benchmarks, so the model's blobs hold whatever
// the last Run left in them. A step that reads those blobs must run the model itself first.
Pass& pass() {
  static Pass p(true);
  return p;
}
Pass& plainPass() {
  static Pass p(false);
  return p;
}

// A camera-like NV21 frame: blurred noise with a brighter face-sized block.
struct Frame {
  // rec.data points into this object's own bytes, so a copied Frame would still refer to the
  // buffer of the first. The two frames are statics and are handed out by reference.
  int w, h;
  std::vector<uint8_t> bytes;
  cv_image_t rec{};
  cv::Mat grey;  // its luma, the working image of the pass
  // NV21 needs one and a half bytes per pixel: 640x480 gives 307200 luma bytes and 153600 chroma
  // bytes, 460800 in all.
  Frame(int w_, int h_) : w(w_), h(h_), bytes(size_t(w_) * size_t(h_) * 3 / 2) {
    cv::Mat m(h, w, CV_8UC1);
    std::mt19937 gen(7);
    // The top six bits give 0 to 63, so the background lies between 40 and 103, well below the
    // block's 170. The fixed seed makes the frame the same in each run. A newly created Mat is
    // continuous, which lets one index cover all rows.
    for (size_t i = 0; i < m.total(); ++i) m.data[i] = uint8_t(40 + (gen() >> 26));
    // At 640x480 the block is 160x160 at (213, 120), at 1280x720 it is 240x240 at (426, 180).
    cv::rectangle(m, cv::Rect(w / 3, h / 4, h / 3, h / 3), cv::Scalar(170), cv::FILLED);
    cv::GaussianBlur(m, m, cv::Size(5, 5), 1.5);
    std::memcpy(bytes.data(), m.data, m.total());
    // The rest is the chroma plane. Three random bits keep it between 128 and 135, close to
    // neutral grey.
    for (size_t i = m.total(); i < bytes.size(); ++i) bytes[i] = uint8_t(128 + (gen() >> 29));
    // This shares the pixel buffer and copies nothing. Code that changes the luma has to clone it
    // first, since other benchmarks read the same frame.
    grey = m;
    rec.data = bytes.data();
    rec.pixel_format = CV_PIX_FMT_NV21;
    rec.width = w;
    rec.height = h;
    rec.stride = w;
  }
};
Frame& frame(int i) {
  static Frame f0(640, 480), f1(1280, 720);
  return i == 0 ? f0 : f1;
}

// The target of the scale entry (0, 640) under "default".
det::ScaleTarget target(int i) {
  // The mode "default" and the pair 0, 640 repeat the entries in Params. If they differ, the
  // single steps are timed on another size than the whole pass uses.
  return det::scaleTarget("default", 0, 640, kSizes[i][0], kSizes[i][1], CV_PIX_FMT_GRAY8);
}

// The record only borrows the pixels, so the Mat must outlive it. The stride is the Mat's row step
// in bytes, which stays right even if rows are padded.
cv_image_t greyRecord(cv::Mat& m) {
  cv_image_t r{};
  r.data = m.data;
  r.pixel_format = CV_PIX_FMT_GRAY8;
  r.width = m.cols;
  r.height = m.rows;
  r.stride = int(m.step);
  return r;
}

// ---- the pass and its steps ----

void BM_Detect(benchmark::State& st) {
  Pass& p = pass();
  if (!p.ok) return st.SkipWithError("detector not initialised");
  Frame& f = frame(int(st.range(0)));
  // The vector's size and the capacity passed to Detect are both 256 and have to change together.
  std::vector<DetectedFaceBox> out(256);
  uint32_t n = 0;
  for (auto _ : st) {
    p.detector.Detect(&f.rec, out.data(), 256, &n);
    ov::bench::keep(out.data());
  }
  // The count comes from the last iteration. The same frame goes in each time, so one value stands
  // for the run.
  st.counters["faces"] = double(n);
}

// The pass without equalisation, CLAHE or the 48x48 stage.
void BM_DetectPlain(benchmark::State& st) {
  Pass& p = plainPass();
  if (!p.ok) return st.SkipWithError("detector not initialised");
  Frame& f = frame(int(st.range(0)));
  std::vector<DetectedFaceBox> out(256);
  uint32_t n = 0;
  for (auto _ : st) {
    p.detector.Detect(&f.rec, out.data(), 256, &n);
    ov::bench::keep(out.data());
  }
  st.counters["faces"] = double(n);
}

void BM_StepConvert(benchmark::State& st) {
  Frame& f = frame(int(st.range(0)));
  for (auto _ : st) {
    // Allocation and release of the target lie inside the timed loop and count towards the step.
    // The pixels are handed to keep before they are released.
    cv_image_t* w = nullptr;
    cv_image_allocate(f.w, f.h, CV_PIX_FMT_GRAY8, &w);
    cv_common_color_convert(&f.rec, w);
    ov::bench::keep(w->data);
    cv_image_release(w);
  }
}

void BM_StepEqualise(benchmark::State& st) {
  Frame& f = frame(int(st.range(0)));
  // Equalisation works in place, so it gets its own copy and the shared frame stays as it was. The
  // copy is made once, outside the timing, and carries over from one iteration to the next.
  cv::Mat work = f.grey.clone();
  for (auto _ : st) {
    const int32_t n = f.w * f.h;
    // The condition holds for any 8-bit image. It stands here so that the cost of computing the
    // mean is part of the step.
    if (det::brightnessMean(work.data, n) < 256) det::equalizeHistogram(work.data, n);
    ov::bench::keep(work.data);
  }
}

void BM_StepClahe(benchmark::State& st) {
  Frame& f = frame(int(st.range(0)));
  cv::Mat work = f.grey.clone();
  for (auto _ : st) {
    const int32_t n = f.w * f.h;
    if (det::brightnessMean(work.data, n) < 256) {
      // The values 8, 8 and 2.0 come back in BM_Clahe_OpenCV as tile grid and clip limit. Change
      // both places together, or the two timings no longer compare the same work.
      imgbase::ClaheParams prm{8, 8, 256, 2.0f};
      imgbase::applyClahe(prm, work.data, uint32_t(f.w), uint32_t(f.h));
    }
    ov::bench::keep(work.data);
  }
}

void BM_StepResize(benchmark::State& st) {
  Frame& f = frame(int(st.range(0)));
  const det::ScaleTarget t = target(int(st.range(0)));
  cv_image_t src = greyRecord(f.grey);
  for (auto _ : st) {
    // A new target per iteration, as in BM_Resize_OpenCV, so both timings include the allocation.
    cv_image_t* s = nullptr;
    cv_image_allocate(t.width, t.height, CV_PIX_FMT_GRAY8, &s);
    cv_common_image_resize(&src, s, 0);
    ov::bench::keep(s->data);
    cv_image_release(s);
  }
}

void BM_StepBlob(benchmark::State& st) {
  Pass& p = pass();
  const det::ScaleTarget t = target(int(st.range(0)));
  // The scaled image is made outside the loop and must live as long as rec, which points into it.
  cv::Mat scaled;
  cv::resize(frame(int(st.range(0))).grey, scaled, cv::Size(t.width, t.height));
  cv_image_t rec = greyRecord(scaled);
  // One float per pixel is enough because the input is grey and has a single channel.
  std::vector<float> blob(size_t(t.width) * size_t(t.height));
  for (auto _ : st) ov::bench::keep(p.detector.ImageToBlob(&rec, blob.data()));
}

// The network input of a frame's scaled luma, and one run of the model so that its blobs hold
// that frame's outputs.
protector::ShadowBlob inputBlob(int i) {
  // This builds only the input, in the order batch, channel, height, width. The run of the model
  // is left to the callers. Params sets mean 0 and deviation 1, so the raw grey value is already
  // the normalised one: a pixel of 170 becomes 170.0.
  const det::ScaleTarget t = target(i);
  cv::Mat scaled;
  cv::resize(frame(i).grey, scaled, cv::Size(t.width, t.height));
  protector::ShadowBlob b({1, 1, t.height, t.width});
  for (int k = 0; k < b.count; ++k) b.data[k] = float(scaled.data[k]);
  return b;
}

void BM_StepForward(benchmark::State& st) {
  Pass& p = pass();
  if (!p.ok) return st.SkipWithError("detector not initialised");
  // The input is prepared once, so the loop times the model object's Run without resize or
  // conversion.
  const protector::ShadowBlob in = inputBlob(int(st.range(0)));
  for (auto _ : st) {
    auto out = p.detector.rpnNet()->Run({in}, nullptr, nullptr);
    ov::bench::keep(&out);
  }
}

void BM_StepDecode(benchmark::State& st) {
  Pass& p = pass();
  if (!p.ok) return st.SkipWithError("detector not initialised");
  const int i = int(st.range(0));
  const det::ScaleTarget t = target(i);
  // This must come before the decoding, which takes its scores and offsets from the network object
  // and not from an argument. One run is enough, since the loop does not run the model again.
  p.detector.rpnNet()->Run({inputBlob(i)}, nullptr, nullptr);
  std::vector<det::CandidateBox> list;
  for (auto _ : st) {
    // The decoder gets the size of the frame first and the size of the scaled input second.
    // Swapping them would invert the scale of the boxes.
    list = p.detector.decodeAllInOne(p.detector.rpnNet(), float(kSizes[i][0]), float(kSizes[i][1]),
                                     float(t.width), float(t.height));
    ov::bench::keep(list.data());
  }
  st.counters["candidates"] = double(list.size());
}

void BM_StepStages(benchmark::State& st) {
  Pass& p = pass();
  if (!p.ok) return st.SkipWithError("detector not initialised");
  const int i = int(st.range(0));
  const det::ScaleTarget t = target(i);
  p.detector.rpnNet()->Run({inputBlob(i)}, nullptr, nullptr);
  // Decoded once, outside the timing, and const, so each iteration refines the same candidates.
  const auto list = p.detector.decodeAllInOne(p.detector.rpnNet(), float(kSizes[i][0]),
                                              float(kSizes[i][1]), float(t.width), float(t.height));
  // The full-size luma and not the scaled image, to match the frame size given to the decoder.
  cv_image_t work = greyRecord(frame(i).grey);
  std::vector<det::CandidateBox> out;
  for (auto _ : st) {
    out = p.detector.refineOnFaceCrops(list, &work);
    ov::bench::keep(out.data());
  }
  // This counts the candidates that go into the stage, not the boxes that come out.
  st.counters["crops"] = double(list.size());
}

// The anchor: the compiled-in network's forward alone, on the same input size.
void BM_ForwardAlone(benchmark::State& st) {
  const det::ScaleTarget t = target(int(st.range(0)));
  HardcodeNetTable table{};
  if (!HardcodeManager::GetInstance().Init("M_Detect_Vashmire_SmallFace_IR_AND_RGB_proposal_final",
                                           &table))
    return st.SkipWithError("compiled-in detector not available");
  // The order matters: set the shape, reshape, and only then ask for the input, so that the
  // pointer and the count belong to the new size.
  table.setInputShape(table.context, 0, t.width, t.height, 1, 1);
  table.reshape(table.context);
  float* in = nullptr;
  TensorDesc d{};
  table.getInput(table.context, 0, &in, &d);
  const protector::ShadowBlob src = inputBlob(int(st.range(0)));
  // The smaller of the two counts limits the copy, so it neither reads past the source nor writes
  // past the network's input.
  std::memcpy(in, src.data, sizeof(float) * size_t(std::min<int64_t>(d.count, src.count)));
  for (auto _ : st) {
    if (table.forward(table.context) != 0) st.SkipWithError("forward failed");
  }
  HardcodeManager::GetInstance().Deinit(&table);
}

// ---- OpenCV ----

void BM_EqualizeHist_OpenCV(benchmark::State& st) {
  Frame& f = frame(int(st.range(0)));
  // Declared outside the loop, so OpenCV allocates it on the first call and reuses it while size
  // and type stay the same. The frame itself is only read.
  cv::Mat dst;
  for (auto _ : st) {
    cv::equalizeHist(f.grey, dst);
    ov::bench::keep(dst.data);
  }
}

void BM_Clahe_OpenCV(benchmark::State& st) {
  Frame& f = frame(int(st.range(0)));
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
  cv::Mat dst;
  for (auto _ : st) {
    clahe->apply(f.grey, dst);
    ov::bench::keep(dst.data);
  }
}

void BM_Resize_OpenCV(benchmark::State& st) {
  Frame& f = frame(int(st.range(0)));
  const det::ScaleTarget t = target(int(st.range(0)));
  for (auto _ : st) {
    cv::Mat dst;
    cv::resize(f.grey, dst, cv::Size(t.width, t.height), 0, 0, cv::INTER_LINEAR);
    ov::bench::keep(dst.data);
  }
}

void BM_ConvertNv21Grey_OpenCV(benchmark::State& st) {
  Frame& f = frame(int(st.range(0)));
  // OpenCV takes NV21 as one single-channel image of one and a half times the height: 720 rows for
  // a 480-row frame. This header wraps the frame's bytes without copying them.
  cv::Mat nv21(f.h * 3 / 2, f.w, CV_8UC1, f.bytes.data());
  for (auto _ : st) {
    cv::Mat dst;
    cv::cvtColor(nv21, dst, cv::COLOR_YUV2GRAY_NV21);
    ov::bench::keep(dst.data);
  }
}

void registerAll() {
  // The 128-bit copy registers only the OpenCV benchmarks, and under another suffix, so that the
  // results of the two processes can be told apart by name.
  const bool cv128 = ov::bench::opencv128Copy();
  // Each benchmark gets both frame sizes and shows up twice, with /0 and /1 after its name.
  auto both = [](benchmark::internal::Benchmark* b) { b->Arg(0)->Arg(1); };
  if (!cv128) {
    both(benchmark::RegisterBenchmark("BM_Detect", BM_Detect)->Unit(benchmark::kMillisecond));
    both(benchmark::RegisterBenchmark("BM_DetectPlain", BM_DetectPlain)
             ->Unit(benchmark::kMillisecond));
    both(benchmark::RegisterBenchmark("BM_ForwardAlone", BM_ForwardAlone)
             ->Unit(benchmark::kMillisecond));
    both(benchmark::RegisterBenchmark("BM_StepConvert", BM_StepConvert));
    both(benchmark::RegisterBenchmark("BM_StepEqualise", BM_StepEqualise));
    both(benchmark::RegisterBenchmark("BM_StepClahe", BM_StepClahe));
    both(benchmark::RegisterBenchmark("BM_StepResize", BM_StepResize));
    both(benchmark::RegisterBenchmark("BM_StepBlob", BM_StepBlob));
    both(benchmark::RegisterBenchmark("BM_StepForward", BM_StepForward)
             ->Unit(benchmark::kMillisecond));
    both(benchmark::RegisterBenchmark("BM_StepDecode", BM_StepDecode));
    both(benchmark::RegisterBenchmark("BM_StepStages", BM_StepStages));
  }
  const std::string sfx = cv128 ? "_OpenCV128" : "_OpenCV";
  both(benchmark::RegisterBenchmark(("BM_ConvertNv21Grey" + sfx).c_str(),
                                    BM_ConvertNv21Grey_OpenCV));
  both(benchmark::RegisterBenchmark(("BM_EqualizeHist" + sfx).c_str(), BM_EqualizeHist_OpenCV));
  both(benchmark::RegisterBenchmark(("BM_Clahe" + sfx).c_str(), BM_Clahe_OpenCV));
  both(benchmark::RegisterBenchmark(("BM_Resize" + sfx).c_str(), BM_Resize_OpenCV));
}

}  // namespace

int main(int argc, char** argv) {
  // This comes first, while argv still holds the complete command line. benchmark::Initialize
  // further down removes the flags it recognises.
  ov::bench::opencvRun128Copy(argv);
  // One thread keeps OpenCV's timings from depending on the number of cores.
  cv::setNumThreads(1);
  ov::bench::opencvNoteDispatch();
  if (!ov::bench::opencv128Copy()) {
    // This also builds the detectors before any timing starts. The second is built here only if
    // the first is ok.
    ov::bench::note("detector", pass().ok && plainPass().ok ? "initialised" : "NOT initialised");
  }
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
