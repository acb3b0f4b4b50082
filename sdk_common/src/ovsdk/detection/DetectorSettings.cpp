/*
 * Reads JSON settings and a small binary table into the plain records that the detector works
 * from, and checks the detector record before use. The parse functions return 1 or 0 and take the
 * stream and the record to fill. Many absent keys get a fallback, often the value of a related key
 * read just before, so the reading order matters. Lists are appended to, so a record must start
 * out empty. Shape errors are mostly left to validateDetectorSettings, which has to pass before
 * the decoders index anything.
 */
#include "ovsdk/detection/DetectorSettings.h"

#include <algorithm>
#include <cstring>

#include "cv_common_model.h"
#include "ov/json.h"

namespace ovsdk::detection {
namespace {

float numberAsFloat(const ov::Json& v) { return static_cast<float>(v.number_value()); }

// Element i of the array to dst[i], at most n elements. Returns the number of elements.
size_t fillFloats(const ov::Json& array, float* dst, size_t n) {
  const std::vector<ov::Json> items = array.array_items();
  // Extra elements are ignored and missing ones leave dst unchanged. The full length is still
  // returned: four numbers with n = 3 write three and return 4.
  const size_t k = std::min(items.size(), n);
  for (size_t i = 0; i < k; ++i) dst[i] = numberAsFloat(items[i]);
  return items.size();
}

std::vector<float> floatsOf(const ov::Json& array) {
  std::vector<float> out;
  for (const ov::Json& v : array.array_items()) out.push_back(numberAsFloat(v));
  return out;
}

// Names match exactly, including case. An absent or unknown name gives 5, the code of bgr.
int32_t formatCode(const ov::Json& v) {
  static const struct {
    const char* name;
    int32_t code;
  } kFormats[] = {{"gray", 0}, {"yuv420p", 1}, {"nv12", 2}, {"nv21", 3}, {"bgra", 4}, {"bgr", 5}};
  for (const auto& f : kFormats) {
    if (v.string_value() == f.name) return f.code;
  }
  return 5;
}

// The record from a parsed detector settings document.
bool readDetectorParameters(const ov::Json& root, DetectorSettings* s) {
  for (const ov::Json& row : root["scale"].array_items()) {
    std::vector<int32_t> entry;
    for (const ov::Json& v : row.array_items()) entry.push_back(v.int_value());
    s->scale.push_back(entry);
  }
  s->inputimage_format = formatCode(root["inputimage_format"]);
  // Equalisation needs both keys. CLAHE compares against the same threshold, so without them it
  // runs on any image whose mean is below 255.
  if (!root["equalize_hist"].is_null() && !root["equalize_threshold"].is_null()) {
    s->equalize_hist = root["equalize_hist"].bool_value();
    s->equalize_threshold = root["equalize_threshold"].int_value();
    // With the fallback both limits are equal, so CLAHE reports level 2 for every image it treats.
    s->equalize_threshold2 = root["equalize_threshold2"].is_null()
                                 ? s->equalize_threshold
                                 : root["equalize_threshold2"].int_value();
  } else {
    s->equalize_hist = false;
    s->equalize_threshold = 255;
  }
  s->clahe = root["clahe"].bool_value();
  s->equalize_level = 0;
  s->resize_type = root["resize_type"].string_value();
  const size_t mean_count = fillFloats(root["image_mean"], s->image_mean, 3);
  if (!root["image_std"].is_null()) {
    fillFloats(root["image_std"], s->image_std, 3);
  } else {
    // Only as many divisors as there are means become 1: a single grey mean sets image_std[0]
    // alone. The cap is needed because mean_count can exceed 3.
    for (size_t c = 0; c < std::min<size_t>(mean_count, 3); ++c) s->image_std[c] = 1.0f;
  }

  const ov::Json rpn = root["rpn"].is_object() ? root["rpn"] : ov::Json();
  s->rpn_mod = rpn["rpn_mod"].string_value();
  s->rpn_drop_boxes_runoff_image = rpn["rpn_drop_boxes_runoff_image"].bool_value();
  s->rpn_pre_topk = rpn["rpn_pre_topk"].int_value();
  s->rpn_output_orientation = rpn["rpn_output_orientation"].bool_value();
  s->rpn_aft_topk = rpn["rpn_aft_topk"].int_value();
  s->rpn_thres = numberAsFloat(rpn["rpn_thres"]);
  // The thresholds fall back in a chain: rpn_thres 0.7 alone gives 0.7 three times, while adding
  // rpn_thres_low 0.5 makes rpn_thres_low2 0.5 too.
  s->rpn_thres_low =
      rpn["rpn_thres_low"].is_null() ? s->rpn_thres : numberAsFloat(rpn["rpn_thres_low"]);
  s->rpn_thres_low2 =
      rpn["rpn_thres_low2"].is_null() ? s->rpn_thres_low : numberAsFloat(rpn["rpn_thres_low2"]);
  s->rpn_nms = numberAsFloat(rpn["rpn_nms"]);

  if (!root["rpn_output_name"].is_null()) {
    for (const ov::Json& group : root["rpn_output_name"].array_items()) {
      std::vector<std::string> names;
      for (const ov::Json& n : group.array_items()) names.push_back(n.string_value());
      s->rpn_output_name.push_back(names);
    }
    // The group count comes from the name list, and the forms of stride and anchors below depend
    // on it. An empty list gives 0, which validation refuses.
    s->rpn_output_count = static_cast<int32_t>(s->rpn_output_name.size());
  } else {
    s->rpn_output_count = 1;
  }

  const ov::Json stride = root["stride"];
  if (s->rpn_output_count == 1) {
    // One group: [x, y]. Without both values nothing is appended and initialisation refuses.
    if (stride.array_items().size() >= 2) {
      s->stride_x.push_back(stride[0].int_value());
      s->stride_y.push_back(stride[1].int_value());
    }
  } else {
    // Several groups use one pair each: [[8, 8], [16, 16]] gives stride_x {8, 16} and stride_y {8,
    // 16}.
    for (const ov::Json& xy : stride.array_items()) {
      s->stride_x.push_back(xy[0].int_value());
      s->stride_y.push_back(xy[1].int_value());
    }
  }

  s->multi_anchors = root["multi_anchors"].bool_value();
  const ov::Json anchors = root["anchors"];
  // Anchors come in three forms, all stored as group, anchor, values. With multi_anchors the
  // document is already nested that way, even for one group. Otherwise a flat list holds the
  // anchors of the only group, or exactly one anchor for each of several groups.
  if (s->multi_anchors) {
    for (const ov::Json& group : anchors.array_items()) {
      std::vector<std::vector<float>> list;
      for (const ov::Json& a : group.array_items()) list.push_back(floatsOf(a));
      s->anchors.push_back(list);
    }
  } else if (s->rpn_output_count == 1) {
    std::vector<std::vector<float>> list;
    for (const ov::Json& a : anchors.array_items()) list.push_back(floatsOf(a));
    s->anchors.push_back(list);
  } else {
    for (const ov::Json& a : anchors.array_items()) s->anchors.push_back({floatsOf(a)});
  }
  // "horizontal_padding" is accepted and not used.
  s->all_in_one = root["all_in_one"].bool_value();

  const ov::Json det = root["det"];
  // The presence of a det object switches the second network on; Init then requires det_mod to
  // load.
  s->rpn_only = !det.is_object();
  if (!s->rpn_only) {
    const ov::Json shared = det["shared_rpn_layer"];
    // A single layer may be written as a plain string. The order of a list is kept, as it becomes
    // the input order of the second network.
    if (shared.is_string()) {
      s->shared_rpn_layer.push_back(shared.string_value());
    } else {
      for (const ov::Json& n : shared.array_items())
        s->shared_rpn_layer.push_back(n.string_value());
    }
    s->det_mod = det["det_mod"].string_value();
    s->det_thres = numberAsFloat(det["det_thres"]);
    s->det_thres_low =
        det["det_thres_low"].is_null() ? s->det_thres : numberAsFloat(det["det_thres_low"]);
    s->det_thres_low2 =
        det["det_thres_low2"].is_null() ? s->det_thres_low : numberAsFloat(det["det_thres_low2"]);
    s->det_nms = numberAsFloat(det["det_nms"]);
    if (!det["detection_stds"].is_null()) {
      fillFloats(det["detection_stds"], s->detection_stds, 4);
    } else {
      std::fill(std::begin(s->detection_stds), std::end(s->detection_stds), 1.0f);
    }
  }

  const ov::Json filter = root["filter"];
  s->filter_enabled = filter.is_object();
  if (s->filter_enabled) {
    s->det_thres_high = numberAsFloat(filter["det_thres_high"]);
    // Depends on rpn_only and det_thres, so the det block has to be read first.
    s->filter_low_thres = s->rpn_only ? 0.1f : s->det_thres;
    s->filter_thres = numberAsFloat(filter["filter_thres"]);
    // False moves equalisation from the whole working image to each scaled image and each filter
    // crop. The key is read only from the filter block; without that block the mode is global.
    s->equalize_hist_global = filter["equalize_hist_global"].bool_value();
    s->filter_thres_low = filter["filter_thres_low"].is_null()
                              ? s->filter_thres
                              : numberAsFloat(filter["filter_thres_low"]);
    s->filter_thres_low2 = filter["filter_thres_low2"].is_null()
                               ? s->filter_thres_low
                               : numberAsFloat(filter["filter_thres_low2"]);
  } else {
    s->equalize_hist_global = true;
    s->filter_low_thres = 0;
    s->det_thres_high = 0;
    s->filter_thres = 0;
    s->filter_thres_low = 0;
    s->filter_thres_low2 = 0;
  }
  return true;
}

}  // namespace

bool parseDetectorParametersText(const std::string& text, DetectorSettings* s) {
  ov::Json root;
  // Text that does not parse leaves the record untouched, because the reader runs only after a
  // successful parse.
  return cv_common_parse_settings(text, &root) && readDetectorParameters(root, s);
}

int parseDetectorParameters(const std::string& /*file_name*/, std::istream& stream,
                            DetectorSettings* settings) {
  ov::Json root;
  return cv_common_parse_settings(stream, &root) && readDetectorParameters(root, settings) ? 1 : 0;
}

int parseStage2Parameters(const std::string& /*file_name*/, std::istream& stream,
                          Stage2Settings* settings) {
  ov::Json root;
  if (!cv_common_parse_settings(stream, &root)) return 0;
  settings->input_size = 48;
  // Only the third element of the array is used.
  settings->score_threshold = numberAsFloat(root["score_threshold"][2]);
  fillFloats(root["image_means"], settings->image_means, 3);
  settings->nms_threshold = numberAsFloat(root["nms_threshold"]);
  settings->overlap_threshold = numberAsFloat(root["overlap_threshold"]);
  return 1;
}

int readStage2MeanStd(const std::string& /*file_name*/, std::istream& stream,
                      Stage2Settings* settings) {
  // Little-endian floats, as the target stores them.
  char bytes[32];
  stream.read(bytes, sizeof bytes);
  // Copies just the bytes that arrived, so a short stream cannot spread unread buffer bytes into
  // the record. The second block of 32 bytes is tried only after a complete first one, and the
  // function returns 1 either way.
  std::memcpy(settings->offset_means, bytes, static_cast<size_t>(stream.gcount()));
  if (stream.gcount() == static_cast<std::streamsize>(sizeof bytes)) {
    stream.read(bytes, sizeof bytes);
    std::memcpy(settings->offset_stds, bytes, static_cast<size_t>(stream.gcount()));
  }
  return 1;
}

// Zero marks a format that cannot be fed to a network; the detection pass stops on it.
int inputChannelsForFormat(int32_t format) {
  switch (format) {
    case 0:
    case 1:
    case 2:
      return 1;
    case 3:
    case 5:
      return 3;
    case 4:
      return 4;
    default:
      return 0;
  }
}

// Establishes the lengths that the detection pass and the decoders index by. An empty scale list
// passes, and the pass then finds nothing.
bool validateDetectorSettings(const DetectorSettings& s) {
  if (s.rpn_output_count < 1) return false;
  const size_t groups = static_cast<size_t>(s.rpn_output_count);
  if (s.stride_x.size() < groups || s.stride_y.size() < groups) return false;
  if (s.anchors.size() < groups || s.anchors[0].empty()) return false;
  // Group 0 sets the anchor count for all groups, and it must not be zero because the decoders
  // divide by it. Other groups may hold more but not fewer: counts 3 and 4 pass, 3 and 2 do not.
  const size_t A = s.anchors[0].size();
  for (size_t g = 0; g < groups; ++g) {
    if (s.anchors[g].size() < A) return false;
    for (const std::vector<float>& a : s.anchors[g]) {
      if (a.size() < 4) return false;
    }
  }
  // A single group is read by position and needs no names; several groups need a score blob and an
  // offset blob each.
  if (groups > 1) {
    if (s.rpn_output_name.size() < groups) return false;
    for (size_t g = 0; g < groups; ++g) {
      if (s.rpn_output_name[g].size() < 2) return false;
    }
  }
  for (const std::vector<int32_t>& entry : s.scale) {
    if (entry.size() < 2) return false;
  }
  // Only formats whose channels the input conversion divides by.
  const int channels = s.inputimage_format == 3 || s.inputimage_format == 5 ? 3 : 1;
  for (int c = 0; c < channels; ++c) {
    // A zero here would be a division by zero for every pixel of that channel.
    if (s.image_std[c] == 0.0f) return false;
  }
  return true;
}

}  // namespace ovsdk::detection
