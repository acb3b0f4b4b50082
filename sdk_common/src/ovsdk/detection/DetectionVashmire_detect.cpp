// The detection pass: working image, equalisation, the scales, the networks and the stages.
#include <cv_common.h>
#include <cv_common_image_utilities.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "CImageRef.h"
#include "CaffeModel.h"
#include "Clahe.h"
#include "ImageResize.h"
#include "image_layout.h"
#include "hardcode/HardcodeFrame.h"
#include "nrxwrapper/shape_guard.h"
#include "ov/checked.h"
#include "ovsdk/detection/DetectionStages.h"
#include "ovsdk/detection/DetectionVashmire.h"

namespace ovsdk::detection {
namespace {

struct ImageRelease {
  void operator()(cv_image_t* p) const { cv_image_release(p); }
};
using ImagePtr = std::unique_ptr<cv_image_t, ImageRelease>;

// The settings' format codes are cast straight to the enum, so the table in formatCode has to
// agree with it. Null means that the allocation failed.
ImagePtr allocImage(int32_t w, int32_t h, int32_t format) {
  cv_image_t* p = nullptr;
  if (cv_image_allocate(w, h, static_cast<cv_pixel_format>(format), &p) != CV_OK) return nullptr;
  return ImagePtr(p);
}

// Frees an owned framework image when it goes out of scope.
template <typename T>
struct OwnedRef : imgbase::CImageRef<T> {
  // The base starts with null pixels and is allocated afterwards; callers detect a failed
  // allocation with IsNull. Copies are deleted because two owners would release the same pixels.
  OwnedRef(int32_t w, int32_t h) : imgbase::CImageRef<T>(nullptr, w, h) { this->Allocate(); }
  ~OwnedRef() override { this->Release(); }
  OwnedRef(const OwnedRef&) = delete;
  OwnedRef& operator=(const OwnedRef&) = delete;
};

// Network inputs above this many floats (1 GiB) are not built.
constexpr int64_t kMaxBlobValues = (int64_t(1) << 30) / int64_t(sizeof(float));

// The products are overflow-checked before the comparison. The limit is 268435456 floats, so 48 x
// 48 crops of three channels (6912 floats each) fit up to 38836 at a time.
bool blobFits(int64_t n, int64_t c, int64_t h, int64_t w) {
  int64_t v = 0;
  return ov_size_mul3(n, c, h, &v) && ov_size_mul(v, w, &v) && v <= kMaxBlobValues;
}

// Whether the network can take an input of c x h x w floats: an engine network holds its input
// within its memory bound, the compiled-in frame any buffer up to its own bound. An input over
// it is refused by the run; it is refused here before the image is scaled and copied for it.
bool inputFits(const protector::CaffeModel& net, int64_t c, int64_t h, int64_t w) {
  const uint64_t bound =
      net.hardcode_table != nullptr ? hardcode::kMaxBufferBytes : hpc::nrxwrapper::netByteLimit();
  int64_t bytes = 0;
  // The size is in bytes here, not in floats: 3 x 480 x 640 values need 3686400 bytes.
  return ov_size_mul3(c, h, w, &bytes) && ov_size_mul(bytes, int64_t(sizeof(float)), &bytes) &&
         static_cast<uint64_t>(bytes) <= bound;
}

constexpr int32_t kFilterSide = 48;
constexpr int32_t kFilterPixels = kFilterSide * kFilterSide;

}  // namespace

// The count is zeroed before the other arguments are checked, so a refused or failed pass reads as
// zero faces. A null count leaves nowhere to report, and nothing is done.
void DetectorVashmire::Detect(cv_image_t* image, DetectedFaceBox* out, uint32_t capacity,
                              uint32_t* count) {
  if (count == nullptr) return;
  *count = 0;
  if (!initialized_ || image == nullptr || image->data == nullptr || out == nullptr) return;
  std::vector<CandidateBox> list;
  try {
    if (!detectCandidates(*image, capacity, &list)) return;
  } catch (const std::exception&) {
    return;  // a buffer that could not be had ends the pass like any failed step
  }
  *count = writeFaceBoxes(list, out, capacity);
}

// Returns true with an empty list when nothing was found, and false when a step failed. The pass
// writes the image size and equalize_level into members, so two passes must not overlap on one
// detector.
bool DetectorVashmire::detectCandidates(const cv_image_t& image, uint32_t capacity,
                                        std::vector<CandidateBox>* list) {
  DetectorSettings& s = settings_;
  image_width = image.width;
  image_height = image.height;
  // The level picks lower score thresholds for dark images; a value left from the previous image
  // would apply them to this one.
  s.equalize_level = 0;
  const bool global = s.equalize_hist && s.equalize_hist_global;

  // The caller's record with its stride made explicit; a stride that is not the packed row
  // length is read through a packed copy.
  cv_image_t src = image;
  const int bpp = img::bytes_per_pixel(src.pixel_format);
  if (bpp == 0 || src.width < 1 || src.height < 1) return false;
  const int64_t row = static_cast<int64_t>(src.width) * bpp;
  // Bounds twice the image's bytes to 32 bits, which the int32 products below rely on. A 1920 x
  // 1080 image of 3 bytes per pixel gives 12441600 and passes.
  if (!ov::CheckedSize(row).mul(src.height).mul(2).fits_i32()) return false;
  if (src.stride == 0) src.stride = static_cast<int32_t>(row);
  const bool packed = src.stride == row;

  ImagePtr own_work;
  cv_image_t* work = &src;
  // Global equalisation and CLAHE write into the pixels, so either one forces a copy even when the
  // format already matches. The colour conversion doubles as that copy.
  if (global || src.pixel_format != s.inputimage_format || s.clahe || !packed) {
    own_work = allocImage(src.width, src.height, s.inputimage_format);
    if (!own_work || cv_common_color_convert(&src, own_work.get()) != CV_OK) return false;
    work = own_work.get();
  }
  const int32_t W = work->width;
  const int32_t H = work->height;
  const int32_t plane = W * H;  // fits: the image's bytes do

  if (global) {
    const int32_t level =
        equalizeIfDark(work->data, plane, s.equalize_threshold, s.equalize_threshold2);
    if (level > 0) s.equalize_level = level;
  }
  // Brightness is measured after any global equalisation, and a dark result replaces its level.
  // With thresholds 80 and 40, a mean of 60 gives level 1, a mean of 30 gives level 2, and a mean
  // of 80 leaves image and level alone.
  if (s.clahe) {
    const int32_t mean = brightnessMean(work->data, plane);
    if (mean < s.equalize_threshold) {
      imgbase::ClaheParams params{8, 8, 256, 2.0f};
      imgbase::applyClahe(params, work->data, static_cast<uint32_t>(W), static_cast<uint32_t>(H));
      s.equalize_level = mean < s.equalize_threshold2 ? 2 : 1;
    }
  }

  // Scales are tried in the order of the settings, and the first one that yields a box ends the
  // pass, so their order matters. Both elements of an entry exist because validateDetectorSettings
  // checked them. With no entries the result is an empty list.
  for (const std::vector<int32_t>& entry : s.scale) {
    const ScaleTarget t = scaleTarget(s.resize_type, entry[0], entry[1], W, H, work->pixel_format);
    if (!t.usable) continue;
    const int channels = inputChannelsForFormat(work->pixel_format);
    // Unlike an unusable target, which is skipped, an input that the network cannot take ends the
    // whole pass.
    if (channels == 0 || !inputFits(*rpn_net, channels, t.height, t.width)) return false;
    ImagePtr own_scaled;
    cv_image_t* scaled = work;
    if (t.resize) {
      own_scaled = allocImage(t.width, t.height, work->pixel_format);
      if (!own_scaled || cv_common_image_resize(work, own_scaled.get(), 0) != CV_OK) return false;
      scaled = own_scaled.get();
    }
    // In this mode darkness is judged on the pixels the network will see. It has to happen before
    // proposeOnScale, where decodeAllInOne chooses its threshold by the level.
    if (s.equalize_hist && !s.equalize_hist_global) {
      const int32_t level = equalizeIfDark(scaled->data, t.width * t.height, s.equalize_threshold,
                                           s.equalize_threshold2);
      if (level > 0) s.equalize_level = level;
    }
    if (!proposeOnScale(*scaled, *work, t.ratio, capacity, list)) return false;
    // The list is tested after the later stages have run, so a scale whose proposals were all
    // rejected still lets the next one try.
    if (!list->empty()) break;
  }
  return true;
}

// Runs the first network on one scale, decodes its proposals into working-image coordinates, then
// lets each enabled stage replace the list. False is kept for a failure up to and including the
// network run; a later stage that fails just shortens or empties the list.
bool DetectorVashmire::proposeOnScale(const cv_image_t& scaled, const cv_image_t& work, float ratio,
                                      uint32_t capacity, std::vector<CandidateBox>* list) {
  const DetectorSettings& s = settings_;
  const int channels = inputChannelsForFormat(scaled.pixel_format);
  if (channels == 0 || !blobFits(1, channels, scaled.height, scaled.width)) return false;
  protector::ShadowBlob input({1, channels, scaled.height, scaled.width});
  if (ImageToBlob(&scaled, input.data) == nullptr) return false;
  const std::vector<protector::ShadowBlob> outputs = rpn_net->Run({input}, nullptr, nullptr);
  if (outputs.empty()) return false;

  const float W = static_cast<float>(work.width);
  const float H = static_cast<float>(work.height);
  const float Ws = static_cast<float>(scaled.width);
  const float Hs = static_cast<float>(scaled.height);
  // Proposals that no later stage rescores are the output: past the first capacity that it
  // writes none can reach it. At least one is kept, so that the scale still ends the pass.
  const bool final_list = s.rpn_only && stage2 == nullptr && !s.filter_enabled;
  const size_t reach = final_list ? std::max<size_t>(capacity, 1) : kNoKeepLimit;
  // A single group is decoded from the blobs that Run returned, by position. The other layouts
  // fetch theirs by name from rpn_net, so they depend on the run just made.
  if (s.rpn_output_count == 1) {
    *list = decodeSingleGroup(outputs, W, H, Ws, Hs, reach);
  } else if (s.all_in_one) {
    *list = decodeAllInOne(rpn_net, W, H, Ws, Hs, reach);
  } else {
    *list = decodeMultiGroup(rpn_net, W, H, Ws, Hs, reach);
  }
  if (!s.rpn_only && !list->empty()) *list = refineWithDetNet(*list, ratio);
  if (stage2 != nullptr) *list = refineOnFaceCrops(*list, &work);
  if (s.filter_enabled) *list = filterStage(*list, &work);
  return true;
}

// Reads feature maps that the last run left inside rpn_net, so it must follow that run before
// another scale replaces them. An empty result stands for failure as well as for no surviving box.
std::vector<CandidateBox> DetectorVashmire::refineWithDetNet(
    const std::vector<CandidateBox>& proposals, float r) {
  if (det_net == nullptr || rpn_net == nullptr || proposals.empty()) return {};
  std::vector<protector::ShadowBlob> inputs;
  for (const std::string& name : settings_.shared_rpn_layer) {
    protector::ShadowBlob b = rpn_net->GetBlobByName(name);
    if (b.data == nullptr || b.count <= 0) return {};
    // The feature maps change size with the scale: the second network follows their shape.
    b.mode = protector::BLOB_RESHAPE_SHAPE;
    inputs.push_back(b);
  }
  const int64_t n = static_cast<int64_t>(proposals.size());
  if (!blobFits(n, 5, 1, 1)) return {};
  std::vector<float> rois(static_cast<size_t>(n) * 5);
  for (size_t i = 0; i < proposals.size(); ++i) {
    const CandidateBox& c = proposals[i];
    float* row = rois.data() + 5 * i;
    row[0] = 0.0f;
    // Proposals are in working-image coordinates, while the feature maps belong to the scaled
    // image. With r = 0.5, the box (100, 40, 200, 120) becomes the row 0, 50, 20, 100, 60.
    row[1] = c.left * r;
    row[2] = c.top * r;
    row[3] = c.right * r;
    row[4] = c.bottom * r;
  }
  // The box rows go last, after the shared layers in their settings order; the second network
  // receives its inputs by position.
  inputs.emplace_back(rois.data(), std::vector<int>{static_cast<int>(n), 5, 1, 1},
                      protector::BLOB_RESHAPE_SHAPE, true);
  const std::vector<protector::ShadowBlob> outputs = det_net->Run(inputs, nullptr, nullptr);
  if (outputs.size() < 2) return {};
  return refineDetOutputs(settings_, image_width, image_height, proposals, outputs[0], outputs[1]);
}

// Cuts each candidate out of the image, scales it to S x S and rescores all of them in one batch.
// Candidate i owns slot i throughout, which is how the outputs are matched to boxes.
std::vector<CandidateBox> DetectorVashmire::refineOnFaceCrops(
    const std::vector<CandidateBox>& candidates, const cv_image_t* image) {
  if (candidates.empty() || stage2 == nullptr || stage2->net == nullptr || image == nullptr) {
    return {};
  }
  const int32_t S = stage2->input_size;
  const int64_t n = static_cast<int64_t>(candidates.size());
  if (S < 1 || !blobFits(n, 3, S, S)) return {};
  ImagePtr own_bgr;
  const cv_image_t* bgr = image;
  // The pixels are read below as three-byte BGR records, so another format is converted first.
  // own_bgr keeps the converted image alive while the view uses it.
  if (image->pixel_format != CV_PIX_FMT_BGR888) {
    own_bgr = allocImage(image->width, image->height, CV_PIX_FMT_BGR888);
    if (!own_bgr || cv_common_color_convert(image, own_bgr.get()) != CV_OK) return {};
    bgr = own_bgr.get();
  }
  using Bgr = imgbase::Pixel_BGR_888;
  const imgbase::CImageRef<Bgr> whole(reinterpret_cast<Bgr*>(bgr->data), bgr->width, bgr->height,
                                      bgr->stride);
  OwnedRef<Bgr> resized(S, S);
  if (resized.IsNull()) return {};

  protector::ShadowBlob input({static_cast<int>(n), 3, S, S});
  // A candidate whose crop fails keeps an all-zero slot and filled[i] = false. The slot stays in
  // the batch so that later candidates do not shift.
  std::fill(input.data, input.data + input.count, 0.0f);
  const size_t side = static_cast<size_t>(S) * static_cast<size_t>(S);
  std::vector<bool> filled(candidates.size(), false);
  for (size_t i = 0; i < candidates.size(); ++i) {
    cv_rect_t r{};
    if (!refineCropRect(candidates[i], bgr->width, bgr->height, &r)) continue;
    OwnedRef<Bgr> crop(r.right - r.left, r.bottom - r.top);
    if (crop.IsNull()) continue;
    whole.CopyRegionTo(crop, r.left, r.top, r.right, r.bottom);
    imgbase::resizeBGR888(crop, resized);
    // Each slot holds three planes of side values. With S = 48, side is 2304 and candidate 2
    // starts at 13824.
    float* slot = input.data + i * 3 * side;
    for (int32_t y = 0; y < S; ++y) {
      const Bgr* px = resized.Row(y);
      for (int32_t x = 0; x < S; ++x) {
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(S) + static_cast<size_t>(x);
        // Interleaved pixels become separate b, g and r planes, each less its own mean. For S =
        // 48, the pixel x = 5, y = 1 goes to offsets 53, 2357 and 4661 of the slot.
        slot[at] = static_cast<float>(px[x].b) - stage2->image_means[0];
        slot[side + at] = static_cast<float>(px[x].g) - stage2->image_means[1];
        slot[2 * side + at] = static_cast<float>(px[x].r) - stage2->image_means[2];
      }
    }
    filled[i] = true;
  }
  const std::vector<protector::ShadowBlob> outputs = stage2->net->Run({input}, nullptr, nullptr);
  if (outputs.size() < 2) return {};
  return refineCropOutputs(*stage2, candidates, filled, &outputs[0], outputs[1]);
}

// Candidates in direct bypass the network and survive when the setup below fails; those in checked
// are then dropped. The other two refinement stages return nothing in that case.
std::vector<CandidateBox> DetectorVashmire::filterStage(const std::vector<CandidateBox>& candidates,
                                                        const cv_image_t* image) {
  DetectorSettings& s = settings_;
  std::vector<CandidateBox> direct;
  std::vector<CandidateBox> checked;
  splitForFilter(s, candidates, &direct, &checked);
  if (checked.empty()) return direct;
  if (image == nullptr || image->data == nullptr || filter_net == nullptr) return direct;
  const int64_t m = static_cast<int64_t>(checked.size());
  if (!blobFits(m, 1, kFilterSide, kFilterSide)) return direct;
  protector::ShadowBlob input({static_cast<int>(m), 1, kFilterSide, kFilterSide});
  std::fill(input.data, input.data + input.count, 0.0f);
  ImagePtr small = allocImage(kFilterSide, kFilterSide, CV_PIX_FMT_GRAY8);
  if (!small) return direct;
  const bool per_crop = s.equalize_hist && !s.equalize_hist_global;
  std::vector<bool> filled(checked.size(), false);
  for (size_t k = 0; k < checked.size(); ++k) {
    cv_rect_t r{};
    if (!filterCropRect(checked[k], image->width, image->height, &r)) continue;
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    // Cropping comes first, so the conversion and the scaling touch only the candidate's region. A
    // failed step skips this candidate and leaves its slot unfilled.
    ImagePtr crop = allocImage(w, h, image->pixel_format);
    if (!crop || cv_common_image_crop(image, &r, crop.get()) != CV_OK) continue;
    ImagePtr grey = allocImage(w, h, CV_PIX_FMT_GRAY8);
    if (!grey || cv_common_color_convert(crop.get(), grey.get()) != CV_OK) continue;
    if (cv_common_image_resize(grey.get(), small.get(), 0) != CV_OK) continue;
    if (per_crop) {
      const int32_t level =
          equalizeIfDark(small->data, kFilterPixels, s.equalize_threshold, s.equalize_threshold2);
      if (level > 0) s.equalize_level = level;
    }
    float* slot = input.data + k * kFilterPixels;
    // Grey values 0 to 255 become -128 to 127. The 2304 values are read in one run, which relies
    // on small having no padding between rows.
    for (int32_t i = 0; i < kFilterPixels; ++i) slot[i] = static_cast<float>(small->data[i]) - 128;
    filled[k] = true;
  }
  const std::vector<protector::ShadowBlob> outputs = filter_net->Run({input}, nullptr, nullptr);
  // Chosen after the crop loop because equalising a dark crop can still change the level.
  const float f =
      thresholdForLevel(s.equalize_level, s.filter_thres, s.filter_thres_low, s.filter_thres_low2);
  return selectFiltered(direct, checked, filled, outputs.empty() ? nullptr : &outputs[0], f);
}

// The result has count entries whatever the number of candidate lists: with count 3 and two lists,
// the third entry stays empty. Without images, only candidates that need no check are returned.
std::vector<std::vector<CandidateBox>> DetectorVashmire::FilterCandidates(
    const std::vector<std::vector<CandidateBox>>& candidates, cv_image_t** images, int32_t count) {
  std::vector<std::vector<CandidateBox>> result;
  if (count < 1) return result;
  result.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < result.size() && i < candidates.size(); ++i) {
    result[i] = filterStage(candidates[i], images != nullptr ? images[i] : nullptr);
  }
  return result;
}

}  // namespace ovsdk::detection
