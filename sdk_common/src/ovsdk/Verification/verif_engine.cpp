/*
 * Computes face features with a set of networks described by a model pack. Init reads the
 * configurations, loads one network for each, adds an optional PCA model and refuses packs whose
 * shapes do not agree. An image then becomes one patch per configuration (convert, crop, resize,
 * sample), the networks run on the patches, and their outputs are normalised and joined, after
 * which ProjectFeature can reduce them. Configuration i, network slot i and patch i belong
 * together, so their order must not change. FeatureComparator stands apart and maps a score
 * through its own model.
 */
#include "ovsdk/Verification/verif_engine.h"

#include <android/log.h>
#include <cv_common.h>
#include <cv_common_image_utilities.h>
#include <cv_common_model.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "Parallelizer.h"
#include "image_layout.h"
#include "model/NormModel.h"
#include "model/PCAModel.h"
#include "ov/json.h"

namespace ovsdk {
namespace {

// A pack whose configuration does not fit its networks fails the load or the extraction with
// this message instead of ending the process.
void logCheck(int line, const char* expr) {
  __android_log_print(ANDROID_LOG_INFO, "imagefw_android", "WARNING [%s:%d]: Assert failed: %s\n",
                      "sdk_common/src/ovsdk/Verification/verif_engine", line, expr);
}

bool inSide(int32_t v) { return v >= 1 && v <= kVerifMaxSide; }

// Patches are square unless the configuration gives a width of its own; final_size is then the
// height.
int32_t patchWidth(const VerifNetConfig& c) { return c.has_width ? c.final_width : c.final_size; }

// Bounds the fields that size memory. The vertical offset and the normalisation offset are not
// tested here: VerifCropRect and SplitNormalize deal with odd values themselves.
bool validConfig(const VerifNetConfig& c) {
  return inSide(c.crop_size) && inSide(c.final_size) && c.channel >= 1 &&
         c.channel <= kVerifMaxChannel &&
         (!c.has_width || (inSide(c.crop_width) && inSide(c.final_width)));
}

// trunc(v) as an int, false when it does not fit (NaN included).
bool truncToInt(double v, int32_t* out) {
  // The bounds are open and apply before truncation: -2147483648.9 passes, as it truncates to the
  // smallest int, and NaN fails both comparisons.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Images made along the way; the caller's image is never released.
struct TempImage {
  // Stays null when the step that would fill it is skipped.
  cv_image_t* p = nullptr;
  ~TempImage() { cv_image_release(p); }
};

// Byte offsets of the sampled planes within a pixel, by format.
struct PlaneOrder {
  int bytes_per_pixel;
  int planes;
  int offset[4];
};

// Sets the order in which the planes come out. RGBA is read at 2, 1, 0, 3, so its first three
// planes are blue, green and red just as for BGR888, and alpha comes last.
bool planeOrder(cv_pixel_format fmt, PlaneOrder* order) {
  switch (fmt) {
    case CV_PIX_FMT_GRAY8:
      *order = {1, 1, {0, 0, 0, 0}};
      return true;
    case CV_PIX_FMT_BGR888:
      *order = {3, 3, {0, 1, 2, 0}};
      return true;
    case CV_PIX_FMT_RGBA8888:
      *order = {4, 4, {2, 1, 0, 3}};
      return true;
    default:
      return false;
  }
}

// The sample of every byte value, computed once with the same single-precision steps.
const float* sampleTable() {
  // A function-local static is built on first use, and the language guarantees that threads
  // arriving together wait for it.
  static const struct Table {
    float v[256];
    Table() {
      for (int p = 0; p < 256; ++p) v[p] = float(p) * kPatchScale - kPatchShift;
    }
  } table;
  return table.v;
}

// Number of elements in a shape, or -1 for fewer than four dimensions or a negative one. A zero
// dimension gives 0, so callers test for a positive result.
int64_t shapeCount(const std::vector<int>& dims) {
  if (dims.size() < 4) return -1;
  int64_t n = 1;
  for (int d : dims) {
    if (d < 0) return -1;
    n *= d;
  }
  return n;
}

// The network's input 0 is (1, channel, height, width) of the patch.
bool inputFits(const std::vector<int>& dim, int32_t channel, int32_t height, int32_t width,
               bool batch_of_one) {
  if (dim.size() < 4) {
    logCheck(__LINE__, "1 == dim[0]");
    return false;
  }
  // RunNetsBatch passes false here because it replaces the batch dimension itself.
  if (batch_of_one && dim[0] != 1) {
    logCheck(__LINE__, "1 == dim[0]");
    return false;
  }
  if (channel != dim[1]) {
    logCheck(__LINE__, "patch.channel == dim[1]");
    return false;
  }
  if (height != dim[2]) {
    logCheck(__LINE__, "patch.height == dim[2]");
    return false;
  }
  if (width != dim[3]) {
    logCheck(__LINE__, "patch.width == dim[3]");
    return false;
  }
  return true;
}

// Scales to unit Euclidean length: (3, 4) becomes (0.6, 0.8). A part that is all zeros stays so,
// which avoids a division by zero.
void normalizePart(float* v, int64_t n) {
  float s = 0.0f;
  for (int64_t i = 0; i < n; ++i) s += v[i] * v[i];
  if (s == 0.0f) return;
  const float r = 1.0f / std::sqrt(s);
  for (int64_t i = 0; i < n; ++i) v[i] *= r;
}

// The elements of one "param" document, as ParseVerifNetConfigText states.
bool readVerifNetConfigs(const ov::Json& root, std::vector<VerifNetConfig>& configs) {
  const ov::Json net = root["net"];
  if (!net.is_array()) return false;
  const std::vector<ov::Json> items = net.array_items();
  if (items.empty()) return false;
  for (const ov::Json& e : items) {
    // These five fields are required; one that is missing or of the wrong type rejects the whole
    // document.
    if (!e["net_name"].is_string() || !e["crop_size"].is_number() ||
        !e["crop_center_y_offset"].is_number() || !e["final_size"].is_number() ||
        !e["channel"].is_number()) {
      return false;
    }
    VerifNetConfig c;
    c.net_name = e["net_name"].string_value();
    c.crop_size = e["crop_size"].int_value();
    c.crop_center_y_offset = e["crop_center_y_offset"].int_value();
    c.final_size = e["final_size"].int_value();
    c.channel = e["channel"].int_value();
    // Not among the required fields. A value of 0 or less makes SplitNormalize leave the output as
    // the network gave it.
    c.extra_normalize_offset = e["extra_normalize_offset"].int_value();
    // The two widths count as a pair; one without the other is ignored and the patch stays square.
    if (e["crop_width"].is_number() && e["final_width"].is_number()) {
      c.crop_width = e["crop_width"].int_value();
      c.final_width = e["final_width"].int_value();
      c.has_width = true;
    }
    // Sizes and plane counts bound the patch buffers: outside the limits nothing is sized.
    if (!validConfig(c)) return false;
    // Appends, so entries accepted before a bad one remain in the list after a failure.
    configs.push_back(c);
  }
  return true;
}

}  // namespace

// Adds to configs without clearing it first; the caller decides whether to start from an empty
// list.
bool ParseVerifNetConfigText(const std::string& text, std::vector<VerifNetConfig>& configs) {
  ov::Json root;
  return cv_common_parse_settings(text, &root) && readVerifNetConfigs(root, configs);
}

// Pack callback with the engine as user: the parsed entries land in its configs, which
// LoadNetsShared has just cleared.
bool parseVerifNetConfigs(const std::string&, std::istream& stream, void* user) {
  if (user == nullptr) return false;
  ov::Json root;
  return cv_common_parse_settings(stream, &root) &&
         readVerifNetConfigs(root, static_cast<VerifEngine*>(user)->configs);
}

// Places the crop box around the image centre, shifted down by the offset, and shrinks it evenly
// about that centre where it would leave the image. A 200 x 100 image with crop_size 128 and
// offset 10 has its centre at (100, 60); the height goes from 128 to 119 at the top edge and to 79
// at the bottom one, which gives left 36, top 20, right 164, bottom 99.
bool VerifCropRect(int image_width, int image_height, const VerifNetConfig& config,
                   cv_rect_t* rect) {
  const float wi = float(image_width), hi = float(image_height);
  const float cx = wi * 0.5f;
  float cy = float(config.crop_center_y_offset) + hi * 0.5f;
  // A centre pushed past the bottom is held at the edge, where the remaining height comes out as 0
  // and the call fails below.
  if (hi < cy) cy = hi;
  int32_t cw = config.has_width ? config.crop_width : config.crop_size;
  int32_t ch = config.crop_size;
  float hw = float(cw / 2), hh = float(ch / 2);
  if (cx < hw) {
    // Twice the distance to the edge is the widest box that keeps its centre; taking off 0.5
    // before truncating makes it one less when that is a whole number, 119 for 120.
    if (!truncToInt(double(2.0f * cx) - 0.5, &cw)) return false;
    hw = float(cw / 2);
  }
  if (cy < hh) {
    if (!truncToInt(double(2.0f * cy) - 0.5, &ch)) return false;
    hh = float(ch / 2);
  }
  // Uses the half width already reduced by the left edge, so the order of these tests matters.
  if (wi <= cx + hw) {
    if (!truncToInt(double(2.0f * (wi - cx)) - 0.5, &cw)) return false;
    hw = float(cw / 2);
  }
  if (hi <= cy + hh) {
    if (!truncToInt(double(2.0f * (hi - cy)) - 0.5, &ch)) return false;
  }
  // A centre on or outside an edge leaves no box at all.
  if (cw < 1 || ch < 1) return false;
  const float half_w = float(cw) * 0.5f, half_h = float(ch) * 0.5f;
  return truncToInt(cx - half_w, &rect->left) && truncToInt(cy - half_h, &rect->top) &&
         truncToInt(cx + half_w, &rect->right) && truncToInt(cy + half_h, &rect->bottom);
}

// Writes channel * height * width floats, one whole plane after another, while the image keeps its
// pixels interleaved. The caller provides the room.
bool SamplePatchPlanes(const cv_image_t* image, int channel, float* out) {
  PlaneOrder order;
  if (image == nullptr || out == nullptr || !planeOrder(image->pixel_format, &order)) return false;
  // A grey image cannot supply three planes, nor BGR888 four.
  if (channel < 1 || channel > order.planes) {
    logCheck(__LINE__, "input_channel >= entry.channel");
    return false;
  }
  const float* table = sampleTable();
  const size_t w = size_t(image->width), h = size_t(image->height);
  const size_t bpp = size_t(order.bytes_per_pixel);
  for (int c = 0; c < channel; ++c) {
    const size_t off = size_t(order.offset[c]);
    for (size_t y = 0; y < h; ++y) {
      const uint8_t* row = image->data + y * size_t(image->stride) + off;
      for (size_t x = 0; x < w; ++x) *out++ = table[row[x * bpp]];
    }
  }
  return true;
}

// Normalises the first k values and the rest as two separate vectors: (3, 4, 0, 5) with k = 2
// becomes (0.6, 0.8, 0, 1). A k outside 1..n-1 names no split, and the values are left untouched.
void SplitNormalize(float* v, int64_t n, int64_t k) {
  if (v == nullptr || k <= 0 || k >= n) return;
  normalizePart(v, k);
  normalizePart(v + k, n - k);
}

// ---- engine set-up ----

VerifEngine::VerifEngine() = default;

VerifEngine::~VerifEngine() {
  // Joins the workers before anything else goes.
  imgbase::parallelizerStop(parallelizer);
  parallelizer = nullptr;
}

// A second call on a working engine does nothing and returns true, whatever pack it is given.
// After a failed call the engine can be initialised again.
bool VerifEngine::Init(protector::ModelPack* pack_in, const VerifEngine*, int, int threads) {
  if (initialized) return true;
  initialized = LoadNets(pack_in, netinfos, &net_cnt);
  if (!initialized) {
    // A failed load also drops any PCA model still held from before.
    delete pca;
    pca = nullptr;
    return false;
  }
  // The result is ignored: without a PCA model the joined network outputs are the feature.
  LoadPca(pack_in);  // optional
  // A network whose input is not the configured patch, a network whose output is not one blob,
  // or a PCA model that does not take the networks' output, could never compute a feature of
  // the length that records are checked against: such a pack is refused here.
  if (!CheckInputShapes() || !CheckOutputs() || !CheckPca()) {
    // Must run before initialized and net_cnt are reset, since ReleaseModels relies on both to
    // find the networks.
    ReleaseModels();
    initialized = false;
    net_cnt = 0;
    return false;
  }
  if (threads <= 1) {
    thread_count = 1;
    return true;
  }
  parallelizer =
      imgbase::parallelizerStart(std::min(threads, int(imgbase::Parallelizer::kMaxThreads)));
  // A pool that does not start is no error: the engine goes on with a thread count of 1.
  thread_count = parallelizer != nullptr ? threads : 1;
  return true;
}

bool VerifEngine::LoadNets(protector::ModelPack* pack_in, NetInfo* slots, uint32_t* count) {
  return LoadNetsShared(pack_in, nullptr, 0, slots, count);
}

// Fills the slots either by loading each network by name or, given src_slots, by cloning the
// networks there. The configurations are read from the pack in both cases, so their number must
// match the source. count is written on success alone.
bool VerifEngine::LoadNetsShared(protector::ModelPack* pack_in, const NetInfo* src_slots,
                                 uint32_t src_net_cnt, NetInfo* slots, uint32_t* count) {
  if (slots == nullptr || count == nullptr) return false;
  // The parser appends, so entries of an earlier load would otherwise shift the pairing with the
  // slots.
  configs.clear();
  if (!protector::LoadCustomModelByName(pack_in, "param", parseVerifNetConfigs, this)) return false;
  // The version id wraps as 32-bit arithmetic would; a pack's numbers cannot overflow it.
  version = int32_t(uint32_t(protector::GetModelPackVersionMajor(pack_in)) * 10000u +
                    uint32_t(protector::GetModelPackVersionMinor(pack_in)));
  // Tested before the loop, which writes one slot per configuration.
  if (configs.size() > size_t(kVerifNetSlots)) {
    logCheck(__LINE__, "configs.size() <= 200");
    return false;
  }
  if (src_slots != nullptr && configs.size() != src_net_cnt) {
    logCheck(__LINE__, "configs.size() == src_engine_net_cnt");
    return false;
  }
  const size_t n = configs.size();
  for (size_t i = 0; i < n; ++i) {
    slots[i].index = int32_t(i);
    protector::CaffeModel* net = nullptr;
    if (src_slots != nullptr) {
      // An empty source slot makes the whole load fail, because a gap would leave a configuration
      // without its network.
      net = src_slots[i].net != nullptr ? src_slots[i].net->Clone() : nullptr;
    } else {
      protector::Model* m = protector::LoadModelByName(pack_in, configs[i].net_name, false);
      net = dynamic_cast<protector::CaffeModel*>(m);
      // A model of another type is freed here, as no slot will own it.
      if (net == nullptr) delete m;
    }
    if (net == nullptr) {
      // The networks loaded so far go with the failed load: nothing else would free them.
      for (size_t j = 0; j < i; ++j) {
        delete slots[j].net;
        slots[j].net = nullptr;
      }
      return false;
    }
    slots[i].net = net;
  }
  *count = uint32_t(n);
  return true;
}

// Replaces the present PCA model even when the pack has none, in which case pca becomes null.
bool VerifEngine::LoadPca(protector::ModelPack* pack_in) {
  protector::Model* m = protector::LoadModelByName(pack_in, "pca", false);
  auto* p = dynamic_cast<protector::PCAModel*>(m);
  if (p == nullptr) delete m;
  delete pca;
  pca = p;
  return pca != nullptr;
}

// Applies at load time the test that RunNets repeats for each patch, so a mismatch shows before an
// image is processed.
bool VerifEngine::CheckInputShapes() {
  for (uint32_t i = 0; i < net_cnt; ++i) {
    const VerifNetConfig& c = configs[i];
    if (netinfos[i].net == nullptr) return false;
    const std::vector<int> dim = netinfos[i].net->GetInputShape(0);
    if (!inputFits(dim, c.channel, c.final_size, patchWidth(c), true)) return false;
  }
  return true;
}

// A network's part of the feature is its first output, while the feature length counts every
// output: with more than one, no record would ever have the length it is compared by.
bool VerifEngine::CheckOutputs() {
  for (uint32_t i = 0; i < net_cnt; ++i) {
    if (netinfos[i].net == nullptr || netinfos[i].net->GetOutputCount() != 1) {
      logCheck(__LINE__, "netinfos[i].net->GetOutputCount() == 1");
      return false;
    }
  }
  return true;
}

// Projects a zero vector as long as all network outputs together and looks at the size of the
// result. The networks must be loaded by then, since GetNetOutputLength asks them.
bool VerifEngine::CheckPca() {
  if (pca == nullptr) return true;
  const std::vector<float> zero(GetNetOutputLength(), 0.0f);
  const std::vector<float> projected = pca->Project(zero);
  if (pca->OutputDim() < 1 || projected.size() != size_t(pca->OutputDim())) {
    logCheck(__LINE__, "pca input == net output length");
    return false;
  }
  return true;
}

// Clearing each slot after the delete lets the call be repeated without freeing a network twice.
void VerifEngine::ReleaseModels() {
  if (initialized) {
    for (uint32_t i = 0; i < net_cnt; ++i) {
      delete netinfos[i].net;
      netinfos[i].net = nullptr;
    }
  }
  delete pca;
  pca = nullptr;
}

// Calls ReleaseNet on the networks but keeps the objects in their slots, unlike ReleaseModels.
void VerifEngine::ReleaseNets() {
  for (uint32_t i = 0; i < net_cnt; ++i)
    if (netinfos[i].net != nullptr) netinfos[i].net->ReleaseNet();
}

// ---- features ----

bool VerifEngine::PreparePatch(const cv_image_t* image, float* buffer, const VerifNetConfig& c) {
  // The buffer needs channel * final_size * patch width floats. The steps below run in the order
  // convert, crop, resize, and cur points at the newest image, so a step that is not needed costs
  // no copy.
  if (image == nullptr || buffer == nullptr || !validConfig(c)) return false;
  if (img::check_record(image) != CV_OK) return false;
  const int32_t out_w = patchWidth(c), out_h = c.final_size;

  const cv_image_t* cur = image;
  TempImage converted, cropped, resized;
  cv_pixel_format want = CV_PIX_FMT_GRAY8;
  if (c.channel != 1) {
    // RGBA input stays as it is, because planeOrder can read it and four-channel networks need its
    // alpha; other formats become BGR888.
    want = image->pixel_format == CV_PIX_FMT_RGBA8888 ? CV_PIX_FMT_RGBA8888 : CV_PIX_FMT_BGR888;
  }
  if (cur->pixel_format != want) {
    if (cv_image_allocate(cur->width, cur->height, want, &converted.p) != CV_OK) return false;
    if (cv_common_color_convert(cur, converted.p) != CV_OK) return false;
    cur = converted.p;
  }
  // An image that is already a crop_size square skips the crop, and with it the vertical offset.
  if (!(c.crop_size == cur->height && c.crop_size == cur->width)) {
    cv_rect_t r;
    if (!VerifCropRect(cur->width, cur->height, c, &r)) return false;
    if (cv_image_allocate(r.right - r.left, r.bottom - r.top, cur->pixel_format, &cropped.p) !=
        CV_OK)
      return false;
    if (cv_common_image_crop(cur, &r, cropped.p) != CV_OK) return false;
    cur = cropped.p;
  }
  // Brings the image to exactly the patch size, on which the number of floats written by
  // SamplePatchPlanes depends.
  if (cur->width != out_w || cur->height != out_h) {
    if (cv_image_allocate(out_w, out_h, cur->pixel_format, &resized.p) != CV_OK) return false;
    if (cv_common_image_resize(cur, resized.p, 0) != CV_OK) return false;
    cur = resized.p;
  }
  return SamplePatchPlanes(cur, c.channel, buffer);
}

// Adds one entry per configuration even when a step fails, so that index i still belongs to
// network i; the return value tells whether all succeeded. The data comes from calloc, and whoever
// holds the list must free it.
bool VerifEngine::PreparePatches(const cv_image_t* image, std::vector<FeaturePatch>& out) {
  bool ok = true;
  for (const VerifNetConfig& c : configs) {
    FeaturePatch p;
    p.height = c.final_size;
    p.width = patchWidth(c);
    p.channel = c.channel;
    p.extra_normalize_offset = c.extra_normalize_offset;
    if (validConfig(c)) {
      // Zero-filled, so that a patch whose image step failed holds no stale memory.
      p.data = static_cast<float*>(
          std::calloc(size_t(p.channel) * size_t(p.height) * size_t(p.width), sizeof(float)));
    }
    if (p.data == nullptr || !PreparePatch(image, p.data, c)) ok = false;
    try {
      out.push_back(p);
    } catch (...) {
      std::free(p.data);
      throw;
    }
  }
  return ok;
}

// Joins the outputs in network order into one feature. On a failure part way, out may hold the
// parts of the earlier networks.
bool VerifEngine::RunNets(const std::vector<FeaturePatch>& patches, std::vector<float>& out) {
  out.clear();
  if (patches.size() != net_cnt) {
    logCheck(__LINE__, "patches.size() == net_cnt");
    return false;
  }
  for (uint32_t i = 0; i < net_cnt; ++i) {
    const FeaturePatch& p = patches[i];
    protector::CaffeModel* net = netinfos[i].net;
    if (net == nullptr || p.data == nullptr) return false;
    const std::vector<int> dim = net->GetInputShape(0);
    // Tested again because patches come from the caller and the blob would read as many floats as
    // the shape says.
    if (!inputFits(dim, p.channel, p.height, p.width, true)) return false;
    const protector::ShadowBlob input(p.data, dim, protector::BLOB_RESHAPE_BATCH, true);
    const protector::ShadowBlob output = net->RunWithBlob(input, nullptr, nullptr);
    if (output.data == nullptr || output.count <= 0 || output.shape.empty() || output.num() != 1) {
      logCheck(__LINE__, "output_blob.num() == 1");
      return false;
    }
    const size_t start = out.size();
    out.insert(out.end(), output.data, output.data + output.count);
    // Normalises this network's part alone. The address is taken after the insert, which may have
    // moved the vector's storage.
    SplitNormalize(out.data() + start, output.count, p.extra_normalize_offset);
  }
  return true;
}

// Runs each network once for all faces; patches[f][i] is the patch of face f for network i. The
// features have the same layout as those of RunNets.
bool VerifEngine::RunNetsBatch(const std::vector<std::vector<FeaturePatch>>& patches,
                               std::vector<std::vector<float>>& features) {
  const size_t faces = patches.size();
  features.assign(faces, std::vector<float>());
  if (faces == 0) return true;
  // The number of faces becomes an int dimension below.
  if (faces > size_t(INT32_MAX)) return false;
  for (const auto& list : patches) {
    if (list.size() != net_cnt) {
      logCheck(__LINE__, "patches.size() == net_cnt");
      return false;
    }
  }
  for (uint32_t i = 0; i < net_cnt; ++i) {
    protector::CaffeModel* net = netinfos[i].net;
    if (net == nullptr) return false;
    std::vector<int> dim = net->GetInputShape(0);
    if (dim.size() < 4) return false;
    // Elements of a single patch: a shape of (4, 3, 112, 112) holds 150528 values, or 37632 for
    // one face.
    const int64_t per = shapeCount(dim) / std::max(dim[0], 1);
    if (per <= 0) return false;
    std::vector<float> batch;
    batch.reserve(size_t(per) * faces);
    for (const auto& list : patches) {
      const FeaturePatch& p = list[i];
      // The shape test comes before the copy, because per floats are read from p.data.
      if (p.data == nullptr || !inputFits(dim, p.channel, p.height, p.width, false)) return false;
      batch.insert(batch.end(), p.data, p.data + per);
    }
    // Changed after the patches have been collected, so that the input shape now states the real
    // batch.
    dim[0] = int(faces);
    const protector::ShadowBlob input(batch.data(), dim, protector::BLOB_RESHAPE_BATCH, true);
    const protector::ShadowBlob output = net->RunWithBlob(input, nullptr, nullptr);
    // The output must divide evenly among the faces; otherwise the slices taken below would mix
    // values of different faces.
    if (output.data == nullptr || output.shape.empty() || output.num() != input.num() ||
        output.count <= 0 || output.count % int32_t(faces) != 0) {
      logCheck(__LINE__, "output_blob.num() == input_blob.num()");
      return false;
    }
    const int64_t per_out = output.count / int64_t(faces);
    // The offset belongs to the network's configuration, so the first face's value serves for all.
    const int32_t k = patches[0][i].extra_normalize_offset;
    for (size_t f = 0; f < faces; ++f) {
      std::vector<float>& feat = features[f];
      const size_t start = feat.size();
      const float* src = output.data + int64_t(f) * per_out;
      // Appending puts this network's part behind those of the networks before it.
      feat.insert(feat.end(), src, src + per_out);
      SplitNormalize(feat.data() + start, per_out, k);
    }
  }
  return true;
}

// in and out may be the same vector: the projection goes to a temporary first, and an empty result
// leaves out unchanged.
bool VerifEngine::ProjectFeature(const std::vector<float>& in, std::vector<float>& out) {
  if (pca == nullptr) {
    if (&in != &out) out = in;
    return true;
  }
  std::vector<float> projected = pca->Project(in);
  if (projected.empty()) return false;
  out = std::move(projected);
  return true;
}

// 0 tells that there is no PCA model, or that its dimension is not positive.
uint32_t VerifEngine::GetPcaDim() const {
  return pca != nullptr ? uint32_t(std::max(pca->OutputDim(), 0)) : 0u;
}

// Length of the joined feature before PCA: outputs of 512 and 256 give 768. The sum is kept in 64
// bits and capped, so it cannot wrap to a small number.
uint32_t VerifEngine::GetNetOutputLength() const {
  uint64_t total = 0;
  for (uint32_t i = 0; i < net_cnt; ++i) {
    if (netinfos[i].net == nullptr) continue;
    total += uint64_t(std::max(netinfos[i].net->GetOutputLength(), 0));
  }
  return uint32_t(std::min<uint64_t>(total, UINT32_MAX));
}

// ---- score normaliser ----

FeatureComparator::~FeatureComparator() { delete model; }

// Replaces the held model even when loading fails, so after a false return no score can be
// normalised.
bool FeatureComparator::Init(protector::ModelPack* pack) {
  protector::Model* m = protector::LoadModelByName(pack, "normal", false);
  auto* norm = dynamic_cast<protector::NormModel*>(m);
  if (norm == nullptr) delete m;
  delete model;
  model = norm;
  return model != nullptr;
}

bool FeatureComparator::InitFromPack(protector::ModelPack* pack) { return Init(pack); }

// Without a model the score is left as it was, and false tells the caller that it is still the raw
// one.
bool FeatureComparator::NormalizeScore(float* score) const {
  if (model == nullptr || score == nullptr) return false;
  model->Map(*score);
  return true;
}

}  // namespace ovsdk
