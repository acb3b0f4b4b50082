// Settings of the face detector, filled from the pack entries "parameters",
// "stage2_parameters" and "stage2_mean_std", and the checks that make them safe to use.
#ifndef OVSDK_DETECTION_DETECTOR_SETTINGS_H
#define OVSDK_DETECTION_DETECTOR_SETTINGS_H

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace protector {
class CaffeModel;
}

namespace ovsdk::detection {

struct DetectorSettings {
  std::string resize_type;
  int32_t inputimage_format = 0;
  std::vector<std::vector<int32_t>> scale;
  std::string rpn_mod;
  std::string det_mod;
  std::vector<std::string> shared_rpn_layer;
  int32_t rpn_output_count = 0;
  bool filter_enabled = false;
  float filter_low_thres = 0;
  float det_thres_high = 0;
  float filter_thres = 0;
  float filter_thres_low = 0;
  float filter_thres_low2 = 0;
  bool equalize_hist_global = false;
  std::vector<std::vector<std::string>> rpn_output_name;
  std::vector<int32_t> stride_y;
  std::vector<int32_t> stride_x;
  // Per output group, per anchor: left, top, right, bottom relative to the grid cell.
  std::vector<std::vector<std::vector<float>>> anchors;
  bool equalize_hist = false;
  bool clahe = false;
  int32_t equalize_level = 0;
  int32_t equalize_threshold = 0;
  int32_t equalize_threshold2 = 0;
  bool rpn_drop_boxes_runoff_image = false;
  int32_t rpn_pre_topk = 0;
  int32_t rpn_aft_topk = 0;
  bool rpn_output_orientation = false;
  float rpn_thres = 0;
  float rpn_thres_low = 0;
  float rpn_thres_low2 = 0;
  float rpn_nms = 0;
  float det_nms = 0;
  float det_thres = 0;
  float det_thres_low = 0;
  float det_thres_low2 = 0;
  float image_mean[3] = {0, 0, 0};
  float image_std[3] = {0, 0, 0};
  bool rpn_only = false;
  bool all_in_one = false;
  bool multi_anchors = false;
  float detection_stds[4] = {0, 0, 0, 0};
};

// The 48x48 refinement stage.
struct Stage2Settings {
  int32_t input_size = 0;
  float score_threshold = 0;
  protector::CaffeModel* net = nullptr;  // owned by the detector
  float offset_means[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  float offset_stds[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  float image_means[3] = {0, 0, 0};
  float nms_threshold = 0;
  float overlap_threshold = 0;
};

// Callbacks of the loader's custom-entry reader. The two parsers return 0 when the text is not
// valid JSON, else 1; the mean/std reader always returns 1 (a short entry leaves the floats it
// did not reach unchanged).
int parseDetectorParameters(const std::string& file_name, std::istream& stream,
                            DetectorSettings* settings);
int parseStage2Parameters(const std::string& file_name, std::istream& stream,
                          Stage2Settings* settings);
int readStage2MeanStd(const std::string& file_name, std::istream& stream, Stage2Settings* settings);

// Fills the record from a JSON text as parseDetectorParameters does; false for invalid JSON.
bool parseDetectorParametersText(const std::string& text, DetectorSettings* settings);

// The array lengths the detection pass relies on: at least one output group, a stride, a group
// of anchors of four values each and (with several groups) two output names per group, every
// group with as many anchors as group 0, two values per "scale" entry and a non-zero divisor
// for every input channel. Settings that fail this are refused at initialisation.
bool validateDetectorSettings(const DetectorSettings& settings);

// Input channels of the proposal network for a pixel format (0 for an unknown format).
int inputChannelsForFormat(int32_t format);

}  // namespace ovsdk::detection

#endif
