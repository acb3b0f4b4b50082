/*
 * Checks the pack writer against the library's own reader, so that the two agree on the format.
 * Packs built from a JSON manifest are loaded back as tar and as zip, and manifests that must be
 * refused are tried one by one. The half-float conversion and the packed weights are likewise
 * encoded by packwriter and decoded by protector, then compared exactly.
 */
#include "PackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "BlobCodec.h"
#include "ModelLoader.h"
#include "caffe.pb.h"
#include "model/NormModel.h"
#include "net_pack.h"
#include "ov_model.pb.h"

namespace {

using namespace sdk_model_test;

const char* kManifest = R"({
  "name": "P", "type": "t", "description": "d",
  "version": {"major": 2, "minor": 1, "patch": 0, "train_date": "x"},
  "format": "FORMAT",
  "models": [{"name": "param", "type": 1, "files": ["param.json"]},
             {"name": "normal", "type": 5, "knots": [0, 1], "values": [0, 100]}],
  "entries": [{"name": "param.json", "text": "{\"a\": 1}"}]
})";

std::string Manifest(const std::string& format) {
  std::string m = kManifest;
  // The search is case-sensitive, so it passes over the lower-case key "format" and hits the
  // placeholder value, whose 6 characters are replaced.
  m.replace(m.find("FORMAT"), 6, format);
  return m;
}

// Receives one model file from the loader. It assigns rather than appends, so user keeps only the
// last file; the "param" model lists just one.
bool Collect(const std::string& name, std::istream& in, void* user) {
  std::ostringstream os;
  os << in.rdbuf();
  *static_cast<std::string*>(user) = name + "=" + os.str();
  return true;
}

TEST(PackWriter, TarAndZipPacksLoad) {
  TempDir dir;
  for (const char* format : {"tar", "zip"}) {
    const std::string out = dir.path() + "/pack." + format;
    std::string err;
    ASSERT_TRUE(packwriter::WritePack(Manifest(format), dir.path(), out, err)) << err;
    protector::ModelPack pack;
    ASSERT_EQ(protector::LoadModelPackFromFile(&pack, out.c_str()), 0) << format;
    EXPECT_EQ(protector::GetModelPackName(&pack), "P");
    EXPECT_EQ(protector::GetModelPackVersionMajor(&pack), 2);
    EXPECT_EQ(protector::ListModelNames(&pack), (std::vector<std::string>{"param", "normal"}));
    std::string got;
    EXPECT_TRUE(protector::LoadCustomModelByName(&pack, "param", Collect, &got));
    // The raw string keeps the backslashes for the JSON parser, which removes them, so the stored
    // text has plain quotes.
    EXPECT_EQ(got, "param.json={\"a\": 1}");
    std::unique_ptr<protector::Model> norm(protector::LoadModelByName(&pack, "normal", false));
    // A null result from a failed load and a model of another class both fail here.
    EXPECT_TRUE(dynamic_cast<protector::NormModel*>(norm.get()));
  }
}

TEST(PackWriter, RefusesWhatTheReaderWouldNotFind) {
  // With the 99-character name accepted at the end of this test, this pins the limit from both
  // sides; a tar header's name field has 100 bytes.
  const std::string long_name(100, 'n');
  for (const std::string& name :
       {long_name, std::string("./a"), std::string("/abs"), std::string("a/../b"),
        std::string("../a"), std::string(""), std::string("meta.conf.bin")}) {
    const std::string m = R"({"name": "P", "entries": [{"name": ")" + name + R"(", "text": "x"}]})";
    // Fresh strings each round, so a non-empty err must come from this name's refusal.
    std::string tar, err;
    EXPECT_FALSE(packwriter::BuildTar(m, ".", tar, err)) << name;
    EXPECT_FALSE(err.empty());
  }
  std::string tar, err;
  // In turn: broken JSON, an entry with neither text nor file, a file that does not exist, and a
  // model type that is refused.
  EXPECT_FALSE(packwriter::BuildTar("{", ".", tar, err));
  EXPECT_FALSE(packwriter::BuildTar(R"({"entries": [{"name": "a"}]})", ".", tar, err));
  EXPECT_FALSE(packwriter::BuildTar(R"({"entries": [{"name": "a", "file": "/nonexistent/x"}]})",
                                    ".", tar, err));
  EXPECT_FALSE(packwriter::BuildTar(R"({"models": [{"name": "a", "type": 9}]})", ".", tar, err));
  // This manifest has no pack name or models either, so their absence is not what gets the entry
  // manifests above refused.
  EXPECT_TRUE(packwriter::BuildTar(
      R"({"entries": [{"name": ")" + std::string(99, 'n') + R"(", "text": ""}]})", ".", tar, err))
      << err;
}

TEST(PackWriter, HalvesRoundTripAndRoundToNearestEven) {
  // Covers all 65536 bit patterns, both infinities and the subnormals included. The counter is
  // wider than 16 bits because a uint16_t would wrap and never reach the bound.
  for (uint32_t h = 0; h < 0x10000; ++h) {
    if ((h & 0x7c00) == 0x7c00 && (h & 0x3ff)) continue;  // NaNs
    const float f = protector::HalfToFloat(uint16_t(h));
    ASSERT_EQ(packwriter::FloatToHalf(f), h) << h;
  }
  // Halves just above 1 are 1/1024 apart, so 1/2048 lies midway between 0x3c00 and 0x3c01 and goes
  // to the even one; 3/2048 lies midway between 0x3c01 and 0x3c02.
  EXPECT_EQ(packwriter::FloatToHalf(1.0f + 1.0f / 2048), 0x3c00);  // tie to even
  EXPECT_EQ(packwriter::FloatToHalf(1.0f + 3.0f / 2048), 0x3c02);  // tie to even, up
  EXPECT_EQ(packwriter::FloatToHalf(70000.0f), 0x7c00);            // overflow
  EXPECT_EQ(packwriter::FloatToHalf(-1e-10f), 0x8000);             // underflow keeps sign
  // The largest finite half is 65504 and the next step would be 65536, so rounding up to infinity
  // starts at 65520.
  EXPECT_EQ(packwriter::FloatToHalf(65519.0f), 0x7bff);            // just below rounding up
  // Only the exponent bits are compared, which leaves the NaN's sign and payload open.
  EXPECT_EQ(packwriter::FloatToHalf(std::nanf("")) & 0x7c00, 0x7c00);
}

TEST(PackWriter, PackedWeightsDecodeToTheRawValues) {
  const caffe::NetParameter desc = NetDescription();
  const caffe::NetParameter raw = NetWeightMessage(MakeNetWeights());
  const std::string packed = packwriter::PackedWeights(desc, raw);
  const uint8_t* payload = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(protector::PackedWeightsPayload(reinterpret_cast<const uint8_t*>(packed.data()),
                                              packed.size(), &payload, &size));
  ASSERT_NE(payload, nullptr);
  // The weights are read into a copy of the description, which supplies the layers to fill.
  caffe::NetParameter filled = desc;
  ASSERT_TRUE(protector::ReadPackedWeights(filled, payload, size));
  for (int i = 0; i < raw.layer_size(); ++i) {
    const caffe::LayerParameter* l = nullptr;
    // Layers are matched by name, so neither their order nor extra layers in the description
    // matter.
    for (const auto& f : filled.layer())
      if (f.name() == raw.layer(i).name()) l = &f;
    ASSERT_TRUE(l);
    ASSERT_EQ(l->blobs_size(), raw.layer(i).blobs_size());
    for (int b = 0; b < l->blobs_size(); ++b) {
      EXPECT_EQ(l->blobs(b).shape().SerializeAsString(),
                raw.layer(i).blobs(b).shape().SerializeAsString());
      // Compared without a tolerance: the generated weights have to survive the packing with no
      // loss.
      EXPECT_EQ(std::vector<float>(l->blobs(b).data().begin(), l->blobs(b).data().end()),
                std::vector<float>(raw.layer(i).blobs(b).data().begin(),
                                   raw.layer(i).blobs(b).data().end()));
    }
  }
}

}  // namespace
