// The pose pack the library carries: a plain tar in read-only data that loads from memory,
// routes "pose" to the compiled-in regressor and holds a 106-point mean shape.
#include "hardcode/PosePack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <istream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "ov/json.h"

namespace {

bool collect(const std::string&, std::istream& in, void* user) {
  static_cast<std::string*>(user)->assign(std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>());
  return true;
}

TEST(PosePack, LoadsFromMemoryAndRoutesPoseToTheCompiledInUnit) {
  const unsigned char *begin = nullptr, *end = nullptr;
  protector::GetBuiltinPosePack(&begin, &end);
  ASSERT_TRUE(begin && end > begin);
  EXPECT_EQ((end - begin) % 512, 0);  // a tar: whole records
  protector::ModelPack pack;
  ASSERT_EQ(protector::LoadModelPackFromMemory(&pack, begin, end), 0);
  EXPECT_EQ(protector::GetModelPackName(&pack), "M_Align_CalcPose_Ann_106");
  const std::vector<std::string> names = protector::ListModelNames(&pack);
  EXPECT_NE(std::find(names.begin(), names.end(), "pose"), names.end());

  std::unique_ptr<protector::Model> m(protector::LoadModelByName(&pack, "pose", false));
  auto* pose = dynamic_cast<protector::CaffeModel*>(m.get());
  ASSERT_NE(pose, nullptr);
  ASSERT_NE(pose->hardcode_table, nullptr);  // no description entry: only the table can run it
  std::vector<float> x(212, 0.25f);
  protector::ShadowBlob in(x.data(), {1, 212, 1, 1}, protector::BLOB_RESHAPE_SHAPE, false);
  const protector::ShadowBlob out = pose->RunWithBlob(in, nullptr, nullptr);
  EXPECT_EQ(out.count, 3);
  EXPECT_EQ(out.shape, (std::vector<int>{1, 3, 1, 1}));

  std::string text;
  ASSERT_TRUE(protector::LoadCustomModelByName(&pack, "mean_pose", collect, &text));
  std::string err;
  const ov::Json j = ov::Json::parse(text, err);
  ASSERT_TRUE(err.empty()) << err;
  const std::vector<ov::Json> points = j["mean_pose"].array_items();
  ASSERT_EQ(points.size(), 106u);  // the regressor's 212 inputs
  for (const ov::Json& p : points) {
    ASSERT_EQ(p.array_items().size(), 2u);
    EXPECT_TRUE(p[size_t(0)].is_number() && p[size_t(1)].is_number());
  }
}

}  // namespace
