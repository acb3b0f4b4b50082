#include "hardcode/HardcodeManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "support/net_builder.h"
#include "pack_builder.h"

// A test-only compiled-in unit: input "data" (default w 3, h 2, c 1, n 1); layer "double"
// writes "twice" = 2x, layer "plus" writes "sum" = x + 1; outputs 0 "twice", 1 "sum". Widths
// above 64 are refused by its reshape.
struct HardcodeNetContext {
  TensorDesc desc[3];
  std::vector<float> buf[3];
};

namespace {

using protector::BLOB_RESHAPE_SHAPE;
using protector::CaffeModel;
using protector::ShadowBlob;
using namespace sdk_model_test;

std::atomic<int> g_live{0};
std::atomic<int> g_creates{0};
const char* const kBlobs[3] = {"data", "twice", "sum"};

HardcodeNetStatus Out(HardcodeNetContext* c, int b, float** buf, TensorDesc* d) {
  if (buf) *buf = c->buf[b].data();
  if (d) *d = c->desc[b];
  return HARDCODE_NET_OK;
}
HardcodeNetStatus SetInputShape(HardcodeNetContext* c, int32_t i, int32_t w, int32_t h, int32_t ch,
                                int32_t n) {
  if (i != 0) return HARDCODE_NET_BAD_INDEX;
  kl_tensor_desc_set_4d(KL_DATA_FLOAT32, uint32_t(w), uint32_t(h), uint32_t(ch), uint32_t(n),
                        &c->desc[0]);
  return HARDCODE_NET_OK;
}
HardcodeNetStatus GetInput(HardcodeNetContext* c, int32_t i, float** buf, TensorDesc* d) {
  return i == 0 ? Out(c, 0, buf, d) : HARDCODE_NET_BAD_INDEX;
}
HardcodeNetStatus GetOutput(HardcodeNetContext* c, int32_t i, float** buf, TensorDesc* d) {
  return i == 0 || i == 1 ? Out(c, i + 1, buf, d) : HARDCODE_NET_BAD_INDEX;
}
HardcodeNetStatus GetTensor(HardcodeNetContext* c, const char* name, float** buf, TensorDesc* d) {
  for (int b = 0; b < 3; ++b)
    if (std::strcmp(name, kBlobs[b]) == 0) return Out(c, b, buf, d);
  return HARDCODE_NET_UNKNOWN_NAME;
}
HardcodeNetStatus GetLayer(HardcodeNetContext* c, const char* name, int32_t top, float** buf,
                           TensorDesc* d) {
  const int b = std::strcmp(name, "double") == 0 ? 1 : std::strcmp(name, "plus") == 0 ? 2 : -1;
  if (b < 0) return HARDCODE_NET_UNKNOWN_NAME;
  if (top != 0) return HARDCODE_NET_BAD_INDEX;
  return Out(c, b, buf, d);
}
HardcodeNetStatus Reshape(HardcodeNetContext* c) {
  if (c->desc[0].dims[0] > 64) return HARDCODE_NET_BAD_INDEX;
  c->desc[1] = c->desc[2] = c->desc[0];
  for (auto& b : c->buf) b.resize(c->desc[0].count);
  return HARDCODE_NET_OK;
}
HardcodeNetStatus Forward(HardcodeNetContext* c) {
  if (c->buf[0].size() != c->desc[0].count) return HARDCODE_NET_BAD_INDEX;
  for (size_t i = 0; i < c->buf[0].size(); ++i) {
    c->buf[1][i] = 2 * c->buf[0][i];
    c->buf[2][i] = c->buf[0][i] + 1;
  }
  return HARDCODE_NET_OK;
}
int32_t Create(HardcodeNetTable* t) {
  auto* c = new HardcodeNetContext();
  kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 3, 2, 1, 1, &c->desc[0]);
  Reshape(c);
  *t = HardcodeNetTable{1,         2,         c,        SetInputShape, GetInput,
                        GetOutput, GetTensor, GetLayer, Reshape,       Forward};
  ++g_live;
  ++g_creates;
  return 0;
}
void Destroy(HardcodeNetTable* t) {
  delete t->context;
  t->context = nullptr;
  --g_live;
}
int32_t CreateNothing(HardcodeNetTable*) { return 0; }
void DestroyNothing(HardcodeNetTable*) {}

const bool kRegistered = [] {
  CompiledModelTable::Instance().Add("TEST_Pack", "net", "TEST_Pack_net");
  CompiledModelTable::Instance().Add("TEST_Pack", "hollow", "TEST_Pack_hollow");
  HardcodeManager::GetInstance().Register("TEST_Pack_net", Create, Destroy);
  HardcodeManager::GetInstance().Register("TEST_Pack_hollow", CreateNothing, DestroyNothing);
  return true;
}();

// A pack named TEST_Pack whose network models have no files at all: nothing is read for them.
std::string CompiledPack(const std::string& pack_name, const std::vector<std::string>& outputs) {
  std::vector<ov_model::ModelFile> models;
  for (const char* name : {"net", "hollow", "mean_pose"}) {
    ov_model::ModelFile f = MakeModel(name, ov_model::ModelFile::CAFFE, {});
    for (const auto& o : outputs) f.mutable_caffe_param()->add_output_layer_names(o);
    models.push_back(f);
  }
  return MakePack(MakeMeta(pack_name, models), {});
}

struct Loaded {
  std::string bytes;
  protector::ModelPack pack;
  explicit Loaded(std::string b) : bytes(std::move(b)) {
    auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_EQ(protector::LoadModelPackFromMemory(&pack, u, u + bytes.size()), 0);
  }
  std::unique_ptr<CaffeModel> Model(const std::string& name) {
    return std::unique_ptr<CaffeModel>(
        dynamic_cast<CaffeModel*>(protector::LoadModelByName(&pack, name, false)));
  }
};

std::vector<float> Values(const ShadowBlob& b) {
  return b.data ? std::vector<float>(b.data, b.data + b.count) : std::vector<float>();
}

TEST(CompiledModelTable, ListsTheLibrarysPairs) {
  const auto& t = CompiledModelTable::Instance();
  EXPECT_TRUE(t.Contains("M_Align_occlusion_106", "align"));
  EXPECT_EQ(t.Lookup("M_Verify_Mobilenetv2Pruned_RGB", "net_001"),
            "M_Verify_Mobilenetv2Pruned_RGB_net_001");
  EXPECT_EQ(t.Lookup("M_Align_CalcPose_Ann_106", "mean_pose"),
            "M_Align_CalcPose_Ann_106_mean_pose");
  EXPECT_FALSE(t.Contains("M_Align_occlusion_106", "pose"));
  EXPECT_FALSE(t.Contains("m_align_occlusion_106", "align"));
}

TEST(HardcodeManager, InitDeinitAndTheirRefusals) {
  HardcodeManager& hm = HardcodeManager::GetInstance();
  HardcodeNetTable t{};
  nrx_test::StderrCapture err;
  EXPECT_FALSE(hm.Init("TEST_unregistered", &t));
  EXPECT_NE(err.text().find("init TEST_unregistered: return false. because i == pMap_.end()\n"),
            std::string::npos);
  EXPECT_EQ(t.context, nullptr);
  EXPECT_FALSE(hm.Deinit(&t));
  EXPECT_NE(err.text().find("net not initialized.\n"), std::string::npos);
  const int before = g_live;
  ASSERT_TRUE(hm.Init("TEST_Pack_net", &t));
  EXPECT_EQ(g_live, before + 1);
  EXPECT_FALSE(hm.Init("TEST_Pack_net", &t));  // a second init creates nothing
  EXPECT_NE(err.text().find("net already initialized.\n"), std::string::npos);
  EXPECT_EQ(g_live, before + 1);
  EXPECT_TRUE(hm.Deinit(&t));
  EXPECT_EQ(g_live, before);
  EXPECT_FALSE(hm.Deinit(&t));
  // Registering a name again replaces its functions.
  ASSERT_TRUE(hm.Register("TEST_replaced", CreateNothing, DestroyNothing));
  ASSERT_TRUE(hm.Register("TEST_replaced", Create, Destroy));
  HardcodeNetTable u{};
  ASSERT_TRUE(hm.Init("TEST_replaced", &u));
  EXPECT_NE(u.context, nullptr);
  EXPECT_TRUE(hm.Deinit(&u));
}

TEST(CompiledInModel, RunsThroughTheTable) {
  Loaded p(CompiledPack("TEST_Pack", {}));
  const int before = g_live;
  auto m = p.Model("net");
  ASSERT_TRUE(m);
  EXPECT_NE(m->hardcode_table, nullptr);
  EXPECT_EQ(m->net_holder, nullptr);
  EXPECT_EQ(g_live, before + 1);
  EXPECT_EQ(m->GetInputCount(), 1);
  EXPECT_EQ(m->GetInputShape(0), (std::vector<int>{1, 1, 2, 3}));
  EXPECT_EQ(m->GetInputShape(1), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(m->GetOutputCount(), 2);
  EXPECT_EQ(m->GetOutputShape(1), (std::vector<int>{1, 1, 2, 3}));
  EXPECT_EQ(m->GetOutputShape(2), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(m->GetOutputLength(), 12);

  std::vector<float> x = {1, 2, 3, 4, 5, 6};
  auto out = m->Run({ShadowBlob(x.data(), 1, 1, 2, 3, protector::BLOB_RESHAPE_BATCH, true)},
                    "ignored", nullptr);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Values(out[0]), (std::vector<float>{2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(Values(out[1]), (std::vector<float>{2, 3, 4, 5, 6, 7}));
  // Another height reshapes whatever the blob's mode; the queries follow.
  std::vector<float> y(9, 1.5f);
  out = m->Run({ShadowBlob(y.data(), 1, 1, 3, 3, protector::BLOB_RESHAPE_BATCH, true)}, nullptr,
               nullptr);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].shape, (std::vector<int>{1, 1, 3, 3}));
  EXPECT_EQ(Values(out[0]), std::vector<float>(9, 3.0f));
  EXPECT_EQ(m->GetInputShape(0), (std::vector<int>{1, 1, 3, 3}));
  EXPECT_EQ(m->GetOutputLength(), 18);

  ShadowBlob sum = m->GetBlobByName("sum");
  EXPECT_EQ(sum.name, "sum");
  EXPECT_EQ(Values(sum), std::vector<float>(9, 2.5f));
  ShadowBlob none = m->GetBlobByName("nope");
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.data, nullptr);
  m->ReleaseNet();  // nothing to release
  EXPECT_EQ(
      m->Run({ShadowBlob(y.data(), 1, 1, 3, 3, BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr).size(),
      2u);

  // Refused: a shape the unit rejects, fewer values than the input holds, two inputs.
  std::vector<float> wide(65);
  EXPECT_TRUE(
      m->Run({ShadowBlob(wide.data(), 1, 1, 1, 65, BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr)
          .empty());
  ShadowBlob short_blob(x.data(), 1, 1, 3, 3, BLOB_RESHAPE_SHAPE, true);
  short_blob.count = 6;
  EXPECT_TRUE(m->Run({short_blob}, nullptr, nullptr).empty());
  ShadowBlob ok(y.data(), 1, 1, 3, 3, BLOB_RESHAPE_SHAPE, true);
  EXPECT_TRUE(m->Run({ok, ok}, nullptr, nullptr).empty());
  EXPECT_EQ(m->Run({ok}, nullptr, nullptr).size(), 2u);

  // A clone is a second instance with a table of its own.
  std::unique_ptr<CaffeModel> clone(m->Clone());
  ASSERT_TRUE(clone);
  EXPECT_NE(clone->hardcode_table, m->hardcode_table);
  EXPECT_EQ(g_live, before + 2);
  EXPECT_EQ(
      Values(
          clone->Run({ShadowBlob(x.data(), 1, 1, 2, 3, BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr)
              .at(1)),
      (std::vector<float>{2, 3, 4, 5, 6, 7}));
  m.reset();
  EXPECT_EQ(g_live, before + 1);
  EXPECT_EQ(clone->Run({ok}, nullptr, nullptr).size(), 2u);
  clone.reset();
  EXPECT_EQ(g_live, before);
}

TEST(CompiledInModel, OutputLayerNames) {
  Loaded p(CompiledPack("TEST_Pack", {"plus", "double"}));
  auto m = p.Model("net");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetOutputCount(), 2);
  EXPECT_EQ(m->GetOutputShape(0), (std::vector<int>{1, 1, 2, 3}));
  EXPECT_EQ(m->GetOutputLength(), 12);
  std::vector<float> x = {1, 2, 3, 4, 5, 6};
  auto out = m->Run({ShadowBlob(x.data(), 1, 1, 2, 3, BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Values(out[0]), (std::vector<float>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Values(out[1]), (std::vector<float>{2, 4, 6, 8, 10, 12}));

  // An output layer the unit does not know: no outputs, no shape.
  Loaded q(CompiledPack("TEST_Pack", {"plus", "nope"}));
  auto n = q.Model("net");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->GetOutputShape(1), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_TRUE(n->Run({ShadowBlob(x.data(), 1, 1, 2, 3, BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr)
                  .empty());
}

TEST(CompiledInModel, UnusableTablesAreRefused) {
  // The pair of an unregistered network, and a unit whose create leaves the table empty.
  Loaded p(CompiledPack("M_Align_CalcPose_Ann_106", {}));
  nrx_test::StderrCapture err;
  EXPECT_FALSE(p.Model("mean_pose"));
  Loaded q(CompiledPack("TEST_Pack", {}));
  const int before = g_live;
  EXPECT_FALSE(q.Model("hollow"));
  EXPECT_EQ(g_live, before);  // the empty table was given back
  // The same model name in a pack of another name is built by the engine (and has no files).
  Loaded r(CompiledPack("TEST_Other", {}));
  EXPECT_FALSE(r.Model("net"));
}

}  // namespace
