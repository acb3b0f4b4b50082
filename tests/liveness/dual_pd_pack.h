// Dual-pixel test packs: "config.json" texts of the three versions over tiny networks whose
// outputs are the means of their inputs' planes (and the inputs themselves, for read-back).
#ifndef OV_TESTS_LIVENESS_DUAL_PD_PACK_H
#define OV_TESTS_LIVENESS_DUAL_PD_PACK_H

#include <string>

#include "kit/pack_builder.h"
#include "kit/tiny_net.h"

namespace dual_pd_test {

// Inputs (name, channels), 8 x 8 each, named in their order; "g_<name>" the plane means,
// "out_<name>" the input.
inline ov::kit::TinyNet MeansNet(const std::vector<std::pair<std::string, int>>& inputs) {
  ov::kit::TinyNet n;
  for (const auto& in : inputs) n.input(in.first, {1, in.second, 8, 8});
  for (const auto& in : inputs) {
    n.pool("gap_" + in.first, in.first, "g_" + in.first, ov::kit::PoolMethod::Ave, 0, 1, true);
    n.power("id_" + in.first, in.first, "out_" + in.first, 1, 1, 0);
  }
  return n;
}

// Scores: the means of planes 0 and 1 of blob, raw.
inline std::string Outputs(const std::string& blob, int first = 0) {
  return R"("output": [{"score_blob": ")" + blob + R"(", "score_index": )" + std::to_string(first) +
         R"(, "score_map": ""}, {"score_blob": ")" + blob + R"(", "score_index": )" +
         std::to_string(first + 1) + R"(, "score_map": ""}])";
}

inline std::string ConfigV1(const std::string& input = R"(["left", "right"])") {
  return R"({"model_name": "dp1", "input": )" + input + ", " + Outputs("g_b_planes") +
         R"(, "combine": {"score_map": ""}})";
}

inline std::string ConfigV2(bool enhance_dark) {
  return std::string(R"({"type": "v2", "model_name": "dp2", "enhance_dark": )") +
         (enhance_dark ? "true" : "false") +
         R"(, "input": [["color_gray_face", "pd_left_face", "pd_right_face"]], )" +
         Outputs("g_b_faces", 1) + R"(, "combine": {"score_map": ""}})";
}

inline std::string ConfigV3(const std::string& normalize = "[false, false]",
                            const std::string& combine = "") {
  return R"({"type": "v3", "model_name": "dp3",
             "input": [["pd_left_face", "pd_right_face"], ["color_bgr_face"]],
             "input_normalize": )" +
         normalize + ", " + Outputs("g_a_pd") + R"(, "combine": {"score_map": ")" + combine +
         R"("}})";
}

// The three networks, a combine map (0 -> 0, 100 -> 1) and the given configuration.
inline std::string DualPack(const std::string& config) {
  return ov::kit::PackBuilder("TEST_dual_pd")
      .custom("config.json", config)
      .custom("cmap", "0 0 100 1")
      .caffe("dp1", MeansNet({{"a_rgb", 3}, {"b_planes", 2}}))
      .caffe("dp2", MeansNet({{"a_frame", 3}, {"b_faces", 3}}))
      .caffe("dp3", MeansNet({{"a_pd", 2}, {"b_rgb", 3}}))
      .tar();
}

}  // namespace dual_pd_test

#endif
