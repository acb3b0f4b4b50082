#include "live/face_input.h"

#include <cv_common.h>
#include <cv_common_image_utilities.h>

#include <cstring>
#include <limits>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "live/blob.h"
#include "live/config.h"
#include "live/face_crop.h"
#include "live/face_mask.h"
#include "live/messages.h"
#include "live/model_forwarder.h"
#include "live/score_mapper.h"

namespace live {

void ImageRelease::operator()(cv_image_t* image) const { cv_image_release(image); }

int workingColourOf(int channels) {
  if (channels == 1) return CV_PIX_FMT_GRAY8;
  if (channels == 3) return CV_PIX_FMT_BGR888;
  return -1;
}

ImagePtr convertedImage(const cv_image_t* src, cv_pixel_format format, int* code) {
  cv_image_t* out = nullptr;
  int rc = cv_image_allocate(src->width, src->height, format, &out);
  if (rc == CV_OK) {
    rc = cv_common_color_convert(src, out);
    if (rc != CV_OK) {
      cv_image_release(out);
      out = nullptr;
    }
  }
  if (code) *code = rc;
  return ImagePtr(rc == CV_OK ? out : nullptr);
}

void applyMaskInPlace(cv_image_t* image, const cv_image_t* mask) {
  const size_t c = image->pixel_format == CV_PIX_FMT_GRAY8 ? 1 : 3;
  const size_t w = static_cast<size_t>(image->width);
  const size_t pitch = image->stride > 0 ? static_cast<size_t>(image->stride) : w * c;
  for (int y = 0; y < image->height; ++y) {
    uint8_t* row = image->data + static_cast<size_t>(y) * pitch;
    const uint8_t* m = mask->data + static_cast<size_t>(y) * w;
    // mask / 255 is 1 only for a full mask value. Most of a frame lies outside the face: the
    // runs before the first and after the last full value are cleared at once, and inside the
    // face whole words of full values are passed over.
    const void* hit = std::memchr(m, 255, w);
    if (hit == nullptr) {
      std::memset(row, 0, w * c);
      continue;
    }
    const size_t first = static_cast<size_t>(static_cast<const uint8_t*>(hit) - m);
    size_t last = w;
    while (m[last - 1] != 255) --last;
    std::memset(row, 0, first * c);
    std::memset(row + last * c, 0, (w - last) * c);
    size_t x = first;
    while (x < last) {
      if (x + 8 <= last) {
        uint64_t word;
        std::memcpy(&word, m + x, 8);
        if (word == ~uint64_t{0}) {
          x += 8;
          continue;
        }
      }
      if (m[x] != 255)
        for (size_t k = 0; k < c; ++k) row[c * x + k] = 0;
      ++x;
    }
  }
}

int maskFaceInPlace(cv_image_t* image, const cv_landmarks_t* landmarks) {
  if (landmarks == nullptr || landmarks->points_count != 106 || landmarks->points_array == nullptr)
    return CV_ERR_INVALID_ARG;
  cv_image_t* m = nullptr;
  const int rc = cv_image_allocate(image->width, image->height, CV_PIX_FMT_GRAY8, &m);
  if (rc != CV_OK) return rc;
  ImagePtr mask(m);
  const int drawn = buildFaceMask(landmarks, mask.get());
  if (drawn != 0) return drawn;
  applyMaskInPlace(image, mask.get());
  return 0;
}

int prepareFaceBlob(const cv_image_t* image, const cv_landmarks_t* landmarks,
                    const FaceInputRecipe& recipe, const std::vector<int>& shape,
                    std::vector<float>* blob) {
  if (image == nullptr || image->data == nullptr) return CV_ERR_INVALID_ARG;
  if (blob == nullptr || shape.size() != 4) return CV_ERR_UNSUPPORTED;
  const int colour = workingColourOf(shape[1]);
  if (colour < 0) return CV_ERR_UNSUPPORTED;
  const int w = shape[3], h = shape[2];
  if (w < 1 || h < 1 ||
      static_cast<int64_t>(w) * h * shape[1] > std::numeric_limits<int>::max() / 4)
    return CV_ERR_UNSUPPORTED;
  const auto format = static_cast<cv_pixel_format>(colour);

  // The working image: the given one while it is in the working colour, else owned copies.
  ImagePtr owned;
  cv_image_t* working = const_cast<cv_image_t*>(image);
  int rc = 0;
  if (image->pixel_format != format) {
    owned = convertedImage(image, format, &rc);
    if (!owned) return rc;
    working = owned.get();
  }
  if (recipe.mask) {
    // Rows shorter than the pixels they hold would be written past.
    if (working->stride != 0 && working->stride < working->width * shape[1])
      return CV_ERR_UNSUPPORTED;
    rc = maskFaceInPlace(working, landmarks);
    if (rc != 0) return rc;
  }
  if (recipe.crop_turn_on) {
    cv_image_t* out = nullptr;
    rc = cropFaceByLandmarkBox(working, landmarks, recipe.multi_w, recipe.ratio_w, recipe.ratio_h,
                               &out);
    if (rc != 0) return rc;
    owned.reset(out);
    working = out;
  }
  if (recipe.warp_turn_on) {
    cv_image_t* out = nullptr;
    rc = warpFaceByThreePoints(working, landmarks, static_cast<float>(recipe.face_len),
                               recipe.crop_x, recipe.crop_y, recipe.crop_w, recipe.crop_h, 1, &out);
    if (rc != 0) return rc;
    owned.reset(out);
    working = out;
  }
  if (working->width != w || working->height != h) {
    cv_image_t* out = nullptr;
    rc = cv_image_allocate(w, h, format, &out);
    if (rc != CV_OK) return rc;
    ImagePtr resized(out);
    rc = cv_common_image_resize(working, out, 0);
    if (rc != CV_OK) return rc;
    owned = std::move(resized);
    working = out;
  }
  if (working->pixel_format != format) return CV_ERR_UNSUPPORTED;
  return imageToPlanarBlob(working, blob, recipe.normalize);
}

protector::CaffeModel* forwarderNet(const ModelForwarder& forwarder) {
  return dynamic_cast<protector::CaffeModel*>(forwarder.model);
}

void releaseForwarderNet(const ModelForwarder* forwarder) {
  if (forwarder == nullptr) return;
  if (protector::CaffeModel* net = forwarderNet(*forwarder)) net->ReleaseNet();
}

bool readConfigEntry(protector::ModelPack* pack,
                     bool (*parse)(const std::string& file_name, std::istream& stream, void* user),
                     void* config) {
  return protector::LoadCustomModelByName(pack, "config.json", parse, config);
}

int loadFaceNet(protector::ModelPack* pack, const std::string& model_name, size_t inputs,
                std::shared_ptr<ModelForwarder>* forwarder) {
  auto f = std::make_shared<ModelForwarder>();
  f->model = protector::LoadModelByName(pack, model_name, false);
  if (f->model == nullptr) {
    printError(std::string(msg::kModelNotFound) + model_name);
    return CV_ERR_UNSUPPORTED;
  }
  protector::CaffeModel* net = forwarderNet(*f);
  if (net == nullptr || net->GetInputCount() < 0 ||
      static_cast<size_t>(net->GetInputCount()) != inputs)
    return CV_ERR_UNSUPPORTED;
  *forwarder = std::move(f);
  return 0;
}

std::vector<std::shared_ptr<ScoreMapper>> loadOutputTables(
    protector::ModelPack* pack, const std::vector<FaceOutputRule>& rules) {
  std::vector<std::shared_ptr<ScoreMapper>> tables(rules.size());
  for (size_t i = 0; i < rules.size(); ++i)
    if (!rules[i].score_map.empty()) tables[i] = LoadScoreMapper(pack, rules[i].score_map);
  return tables;
}

int scoreFaceOutputs(ModelForwarder& forwarder, const std::vector<FaceOutputRule>& rules,
                     const std::vector<std::shared_ptr<ScoreMapper>>& tables,
                     std::vector<float>* scores) {
  std::vector<float> out(rules.size());
  std::vector<float> values;
  for (size_t i = 0; i < rules.size(); ++i) {
    forwarder.GetOutput(rules[i].blob_name, &values);
    const ScoreMapper* table = i < tables.size() ? tables[i].get() : nullptr;
    // An unknown blob reads as empty, so its index lies outside it too.
    const int rc = scoreOutputValues(std::move(values), rules[i].external_softmax,
                                     rules[i].score_index, table, &out[i]);
    if (rc != 0) return rc;
  }
  *scores = std::move(out);
  return 0;
}

int predictFaceScores(ModelForwarder& forwarder, const cv_image_t* frame,
                      const cv_landmarks_t* landmarks, const std::vector<FaceInputRecipe>& recipes,
                      const std::vector<FaceOutputRule>& rules,
                      const std::vector<std::shared_ptr<ScoreMapper>>& tables,
                      const ScoreMapper* final_table, std::vector<float>* scores) {
  if (scores == nullptr) return CV_ERR_INVALID_ARG;
  if (frame == nullptr) return CV_ERR_INVALID_ARG;
  protector::CaffeModel* net = forwarderNet(forwarder);
  if (net == nullptr) return CV_ERR_FAILED;
  std::vector<std::vector<float>> blobs(recipes.size());
  for (size_t i = 0; i < recipes.size(); ++i) {
    const std::vector<int> shape = net->GetInputShape(static_cast<unsigned>(i));
    const int rc = prepareFaceBlob(frame, landmarks, recipes[i], shape, &blobs[i]);
    if (rc != 0) return rc;
  }
  int rc = forwarder.Forward(blobs);
  if (rc != 0) return rc;
  std::vector<float> each;
  rc = scoreFaceOutputs(forwarder, rules, tables, &each);
  if (rc != 0) return rc;
  std::vector<float> out = *scores;
  out.resize(rules.size() + 1, 0.0f);
  for (size_t i = 0; i < each.size(); ++i) {
    out[i + 1] = each[i];
    if (out[0] < each[i]) out[0] = each[i];
  }
  if (final_table != nullptr) out[0] = final_table->Map(out[0]);
  *scores = std::move(out);
  return 0;
}

bool readWarpSettings(const ov::Json& warp, FaceInputRecipe* r) {
  if (!readConfigBool(warp, "turn_on", &r->warp_turn_on, true)) return false;
  if (!r->warp_turn_on) return true;
  return readConfigInt(warp, "face_len", &r->face_len, true) &&
         readConfigInt(warp, "crop_x", &r->crop_x, true) &&
         readConfigInt(warp, "crop_y", &r->crop_y, true) &&
         readConfigInt(warp, "crop_w", &r->crop_w, true) &&
         readConfigInt(warp, "crop_h", &r->crop_h, true);
}

bool readCropSettings(const ov::Json& crop, FaceInputRecipe* r) {
  if (!readConfigBool(crop, "turn_on", &r->crop_turn_on, true)) return false;
  if (!r->crop_turn_on) return true;
  return readConfigFloat(crop, "multi_w", &r->multi_w, true) &&
         readConfigInt(crop, "ratio_w", &r->ratio_w, true) &&
         readConfigInt(crop, "ratio_h", &r->ratio_h, true);
}

bool readOutputRule(const ov::Json& obj, FaceOutputRule* rule) {
  if (!readConfigString(obj, "blob_name", &rule->blob_name, true)) return false;
  readConfigBool(obj, "external_softmax", &rule->external_softmax, false);
  return readConfigInt(obj, "score_index", &rule->score_index, true) &&
         readConfigString(obj, "score_map", &rule->score_map, true);
}

int loadFaceNetParts(protector::ModelPack* pack, const std::string& model_name, size_t inputs,
                     const std::vector<FaceOutputRule>& rules, const std::string& final_map,
                     FaceNetParts* parts) {
  FaceNetParts p;
  const int rc = loadFaceNet(pack, model_name, inputs, &p.forwarder);
  if (rc != 0) return rc;
  // Without an output rule every face would get the same fixed score.
  if (rules.empty()) {
    printError(msg::kEmptyOutput);
    return CV_ERR_UNSUPPORTED;
  }
  p.output_tables = loadOutputTables(pack, rules);
  if (!final_map.empty()) p.final_table = LoadScoreMapper(pack, final_map);
  *parts = std::move(p);
  return 0;
}

int copyFrame(const cv_image_t* image, ImagePtr* frame) {
  frame->reset();
  if (image == nullptr || image->data == nullptr) return CV_ERR_INVALID_ARG;
  int rc = 0;
  ImagePtr copy = convertedImage(image, image->pixel_format, &rc);
  if (!copy) return rc;
  *frame = std::move(copy);
  return 0;
}

}  // namespace live
