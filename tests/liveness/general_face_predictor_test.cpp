// The adapter's newest-first choice over stand-in predictors that recognise their packs the way
// the real versions do ("config.json" major 9, "type" v8 / v7, else "hackness_conf").
#include <gtest/gtest.h>

#include <istream>
#include <iterator>
#include <string>

#include <ov/json.h>

#include "live/general_face_predictor.h"
#include "live_pack.h"

namespace {

bool ReadText(const std::string&, std::istream& in, void* user) {
  static_cast<std::string*>(user)->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

ov::Json Config(protector::ModelPack* pack, const char* entry) {
  std::string text, err;
  if (!protector::LoadCustomModelByName(pack, entry, ReadText, &text)) return ov::Json();
  return ov::Json::parse(text, err);
}

int g_alive = 0;

class StandIn final : public live::GeneralFacePredictorBase {
 public:
  explicit StandIn(std::string version) : version_(std::move(version)) { ++g_alive; }
  ~StandIn() { --g_alive; }
  int Init(protector::ModelPack* pack) override {
    if (version_ == "default") return Config(pack, "hackness_conf").is_object() ? 0 : -1000;
    const ov::Json c = Config(pack, "config.json");
    if (version_ == "v9") return c["config_version_major"].int_value() == 9 ? 0 : -8;
    return c["type"].string_value() == version_ ? 0 : -8;
  }
  int SetImage(const cv_image_t* image) override { return image ? 0 : -1; }
  int Predict(const cv_landmarks_t*, std::vector<float>* scores) override {
    scores->assign({0.25f, 0.5f});
    return 0;
  }
  int Reset() override { return 7; }
  void ReleaseNets() override { released = true; }
  const std::string& version() const { return version_; }
  bool released = false;

 private:
  std::string version_;
};

std::vector<live::GeneralFacePredictorFactory> Versions() {
  std::vector<live::GeneralFacePredictorFactory> v;
  for (const char* name : {"v9", "v8", "v7", "default"})
    v.push_back([name] { return std::make_shared<StandIn>(name); });
  return v;
}

TEST(GeneralFacePredictorAdapter, PicksTheNewestSupported) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> custom;
    const char* chosen;  // null: none
    int code;
  };
  const Case cases[] = {
      {{{"config.json", R"({"config_version_major": 9, "config_version_minor": 1})"}}, "v9", 0},
      {{{"config.json", R"({"type": "v8"})"}, {"hackness_conf", "{}"}}, "v8", 0},
      {{{"config.json", R"({"type": "v7"})"}}, "v7", 0},
      {{{"config.json", R"({"config_version_major": 8})"}, {"hackness_conf", "{}"}}, "default", 0},
      {{{"hackness_conf", R"({"each": []})"}}, "default", 0},
      {{{"config.json", "not json"}}, nullptr, -1000},  // the last candidate's code as it is
  };
  for (const Case& c : cases) {
    live_test::LoadedPack p(live_test::MakeLivePack({c.custom, {}}));
    ASSERT_EQ(p.code, 0);
    auto adapter = std::make_shared<live::GeneralFacePredictorAdapter>(Versions());
    EXPECT_EQ(adapter->Init(&p.pack), c.code);
    if (c.chosen == nullptr) {
      EXPECT_EQ(adapter->predictor, nullptr);
      EXPECT_EQ(g_alive, 0);  // every rejected candidate is gone
      continue;
    }
    EXPECT_EQ(g_alive, 1);
    auto* chosen = static_cast<StandIn*>(adapter->predictor.get());
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->version(), c.chosen);
    // Forwarded unchanged.
    cv_image_t img{};
    std::vector<float> scores;
    EXPECT_EQ(adapter->SetImage(&img), 0);
    EXPECT_EQ(adapter->SetImage(nullptr), -1);
    EXPECT_EQ(adapter->Predict(nullptr, &scores), 0);
    EXPECT_EQ(scores, (std::vector<float>{0.25f, 0.5f}));
    EXPECT_EQ(adapter->Reset(), 7);
    adapter->ReleaseNets();
    EXPECT_TRUE(chosen->released);
    live::PredictorHolder holder{adapter};
    adapter.reset();
    EXPECT_EQ(g_alive, 1);  // the holder keeps adapter and predictor
    holder.adapter.reset();
    EXPECT_EQ(g_alive, 0);
  }
}

TEST(GeneralFacePredictorAdapter, BeforeInit) {
  live::GeneralFacePredictorAdapter a({});
  std::vector<float> scores;
  EXPECT_EQ(a.Init(nullptr), -8);
  EXPECT_EQ(a.SetImage(nullptr), -1);
  EXPECT_EQ(a.Predict(nullptr, &scores), -1);
  a.ReleaseNets();
}

}  // namespace
