// The kit's own checks: packs round-trip through the loader, tiny networks build and compute
// what their weights say, images have the layouts the library reads, the references agree with
// hand-computed values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "kit/images.h"
#include "kit/oracles.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"
#include "model/NormModel.h"
#include "model/PCAModel.h"

namespace {

using namespace ov::kit;

bool Collect(const std::string& name, std::istream& in, void* user) {
  std::ostringstream os;
  os << in.rdbuf();
  *static_cast<std::string*>(user) += name + "=" + os.str() + ";";
  return true;
}

TinyNet TwoLayer() {
  TinyNet n;
  n.input("data", {1, 1, 4, 4});
  n.pool("gap", "data", "g", PoolMethod::Ave, 0, 1, true);
  n.innerProduct("ip", "g", TinyNet::outputName(0, "score"), 2, {2.0f, -1.0f}, {0.5f, 0.25f});
  return n;
}

TEST(KitPack, RoundTripThroughTheLoader) {
  const std::string binary("a\0b\xff", 4);
  PackBuilder b("TEST_Kit");
  b.version(2, 1, 0)
      .custom("param", {{"p1.json", "{\"a\": 1}"}, {"p2.bin", binary}})
      .caffe("net", TwoLayer(), {})
      .pca("pca", {1.0f, 2.0f}, {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}, 2, 3)
      .norm("normal", {0.0f, 1.0f}, {0.0f, 100.0f});
  for (bool zipped : {false, true}) {
    TempDir dir;
    const std::string path = b.write(dir.file(zipped ? "p.zip" : "p.tar"));
    protector::ModelPack pack;
    ASSERT_EQ(protector::LoadModelPackFromFile(&pack, path.c_str()), 0) << zipped;
    EXPECT_EQ(protector::GetModelPackName(&pack), "TEST_Kit");
    EXPECT_EQ(protector::GetModelPackVersionMajor(&pack), 2);
    EXPECT_EQ(protector::ListModelNames(&pack),
              (std::vector<std::string>{"param", "net", "pca", "normal"}));
    std::string got;
    EXPECT_TRUE(protector::LoadCustomModelByName(&pack, "param", Collect, &got));
    EXPECT_EQ(got, "p1.json={\"a\": 1};p2.bin=" + binary + ";");
    std::unique_ptr<protector::Model> pca(protector::LoadModelByName(&pack, "pca", false));
    auto* p = dynamic_cast<protector::PCAModel*>(pca.get());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Project({2.0f, 4.0f}), (std::vector<float>{3.0f, 2.0f, 2.0f}));  // (1, 2) . P
    std::unique_ptr<protector::Model> norm(protector::LoadModelByName(&pack, "normal", false));
    auto* nm = dynamic_cast<protector::NormModel*>(norm.get());
    ASSERT_TRUE(nm);
    float s = 0.25f;
    nm->Map(s);
    EXPECT_FLOAT_EQ(s, 25.0f);
  }
}

// Each weight form gives the same outputs for weights exact in half precision.
TEST(KitPack, NetworkInEveryWeightForm) {
  for (WeightForm form : {WeightForm::Raw, WeightForm::Packed, WeightForm::Compressed}) {
    CaffeOptions o;
    o.form = form;
    LoadedPack lp(PackBuilder("TEST_Kit").caffe("net", TwoLayer(), o).tar());
    ASSERT_EQ(lp.code, 0);
    std::unique_ptr<protector::CaffeModel> cm = LoadNet(lp.pack.get(), "net");
    ASSERT_TRUE(cm) << int(form);
    std::vector<float> x(16);
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(i);  // mean 7.5
    const std::vector<float> out =
        Values(cm->RunWithBlob(MakeBlob({1, 1, 4, 4}, x), nullptr, nullptr));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0], 2.0 * 7.5 + 0.5, 1e-6);
    EXPECT_NEAR(out[1], -7.5 + 0.25, 1e-6);
  }
}

TEST(KitPack, MetaFaultsAndNestedPacks) {
  PackBuilder inner("TEST_Inner");
  inner.custom("param", "{}");
  LoadedPack outer(PackBuilder("TEST_Outer").subPack("inner.tar", inner).tar());
  ASSERT_EQ(outer.code, 0);
  protector::ModelPack* sub = nullptr;
  ASSERT_EQ(protector::GetSubModelPack(outer.pack.get(), "inner.tar", &sub), 0);
  EXPECT_EQ(protector::GetModelPackName(sub), "TEST_Inner");
  EXPECT_EQ(LoadedPack(PackBuilder().withoutMeta().entry("x", "y").tar()).code, -8);
  EXPECT_EQ(LoadedPack(PackBuilder().rawMeta("\xff\xff\xff").tar()).code, -8);
}

TEST(KitNet, OutputNamesSortInReadOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back(TinyNet::outputName(i, i % 2 ? "a" : "zz"));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(TinyNet::outputName(2, "orient"), "o2_orient");
  EXPECT_THROW(TinyNet::outputName(10, "x"), std::invalid_argument);
}

// One small network per layer type, run through a pack and the loader, against values worked
// out by hand from the weights.
struct LayerCase {
  const char* name;
  std::function<void(TinyNet&)> build;  // input(s) "data" (and "rois"), output "out"
  std::vector<std::vector<int>> shapes;
  std::vector<std::vector<float>> inputs;
  std::vector<float> want;
};

class KitNet : public ::testing::TestWithParam<LayerCase> {};

TEST_P(KitNet, ComputesWhatItsWeightsSay) {
  const LayerCase& c = GetParam();
  TinyNet n;
  for (size_t i = 0; i < c.shapes.size(); ++i)
    n.input(i == 0 ? "data" : "rois", std::vector<int64_t>(c.shapes[i].begin(), c.shapes[i].end()));
  c.build(n);
  LoadedPack lp(PackBuilder("TEST_Layer").caffe("net", n).tar());
  ASSERT_EQ(lp.code, 0);
  std::unique_ptr<protector::CaffeModel> net = LoadNet(lp.pack.get(), "net");
  ASSERT_TRUE(net);
  std::vector<protector::ShadowBlob> in;
  for (size_t i = 0; i < c.shapes.size(); ++i) in.push_back(MakeBlob(c.shapes[i], c.inputs[i]));
  const std::vector<protector::ShadowBlob> out = net->Run(in, nullptr, nullptr);
  ASSERT_EQ(out.size(), 1u);
  const std::vector<float> got = Values(out[0]);
  ASSERT_EQ(got.size(), c.want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-6) << i;
}

const float kLn3 = std::log(3.0f);

INSTANTIATE_TEST_SUITE_P(
    Layers, KitNet,
    ::testing::Values(
        LayerCase{"Convolution",
                  [](TinyNet& n) {
                    n.conv("c", "data", "out", 1, 1, 2, 1, 0, {1, 0, 0, 1}, {0.5f});
                  },
                  {{1, 1, 2, 2}},
                  {{1, 2, 3, 4}},
                  {5.5f}},
        LayerCase{"PoolingMax",
                  [](TinyNet& n) { n.pool("p", "data", "out", PoolMethod::Max, 2, 2); },
                  {{1, 1, 2, 2}},
                  {{1, 4, 3, 2}},
                  {4}},
        LayerCase{"ReLU",
                  [](TinyNet& n) { n.relu("r", "data", "out"); },
                  {{1, 2, 1, 1}},
                  {{-1, 2}},
                  {0, 2}},
        LayerCase{"Sigmoid",
                  [](TinyNet& n) { n.sigmoid("s", "data", "out"); },
                  {{1, 1, 1, 1}},
                  {{0}},
                  {0.5f}},
        LayerCase{"Softmax",
                  [](TinyNet& n) { n.softmax("s", "data", "out"); },
                  {{1, 2, 1, 1}},
                  {{0, kLn3}},
                  {0.25f, 0.75f}},
        LayerCase{"Power",
                  [](TinyNet& n) { n.power("p", "data", "out", 2, 2, 1); },
                  {{1, 2, 1, 1}},
                  {{1, 2}},
                  {9, 25}},
        LayerCase{"Scale",
                  [](TinyNet& n) {
                    n.scale("s", "data", "out", {2, 3}, {1, 0});
                  },
                  {{1, 2, 1, 1}},
                  {{1, 1}},
                  {3, 3}},
        LayerCase{"SliceEltwise",
                  [](TinyNet& n) {
                    n.slice("sl", "data", {"a", "b"}, 1, {1});
                    n.eltwise("e", {"a", "b"}, "out", EltwiseOp::Sum, {1, -1});
                  },
                  {{1, 2, 1, 1}},
                  {{5, 3}},
                  {2}},
        LayerCase{"SliceConcat",
                  [](TinyNet& n) {
                    n.slice("sl", "data", {"a", "b"}, 1, {1});
                    n.concat("c", {"b", "a"}, "out");
                  },
                  {{1, 2, 1, 1}},
                  {{5, 3}},
                  {3, 5}},
        LayerCase{"FlattenInnerProduct",
                  [](TinyNet& n) {
                    n.flatten("f", "data", "flat");
                    n.innerProduct("ip", "flat", "out", 1, {1, 10, 100, 1000}, {});
                  },
                  {{1, 1, 2, 2}},
                  {{1, 2, 3, 4}},
                  {4321}},
        LayerCase{"Reshape",
                  [](TinyNet& n) {
                    n.reshape("r", "data", "out", {0, 4, 1, 1});
                  },
                  {{1, 1, 2, 2}},
                  {{1, 2, 3, 4}},
                  {1, 2, 3, 4}},
        LayerCase{"ROIPooling",
                  [](TinyNet& n) { n.roiPooling("roi", "data", "rois", "out", 1, 1, 1.0f); },
                  {{1, 1, 4, 4}, {1, 5, 1, 1}},
                  {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 0, 0, 1, 1}},
                  {5}}),
    [](const ::testing::TestParamInfo<LayerCase>& i) { return std::string(i.param.name); });

TEST(KitImages, LayoutsAndValues) {
  const Scene sq = Square(Flat(20), 2, 2, 2, 2, Bgr::grey(230));
  for (cv_pixel_format f : {CV_PIX_FMT_GRAY8, CV_PIX_FMT_BGR888, CV_PIX_FMT_NV21, CV_PIX_FMT_NV12,
                            CV_PIX_FMT_YUV420P}) {
    Image img = Render(sq, f, 6, 4, 3);
    ASSERT_FALSE(img.bytes.empty()) << f;
    const int bpp = f == CV_PIX_FMT_BGR888 ? 3 : 1;
    EXPECT_EQ(img.stride, f == CV_PIX_FMT_YUV420P ? 6 : 6 * bpp + 3);
    const size_t rows = f == CV_PIX_FMT_GRAY8 || f == CV_PIX_FMT_BGR888 ? 4 : 6;
    EXPECT_EQ(img.bytes.size(), size_t(img.stride) * rows);
    EXPECT_EQ(img.row(2)[2 * bpp], 230);
    EXPECT_EQ(img.row(1)[2 * bpp], 20);
    if (f == CV_PIX_FMT_NV21 || f == CV_PIX_FMT_NV12) {
      EXPECT_EQ(img.chromaRow(1)[0], 128);
      EXPECT_EQ(img.chromaRow(1)[5], 128);
    }
    const cv_image_t r = img.record();
    EXPECT_EQ(r.data, img.bytes.data());
    EXPECT_EQ(r.stride, img.stride);
  }
  EXPECT_TRUE(Render(Dark(), CV_PIX_FMT_NV21, 5, 4).bytes.empty());  // odd 4:2:0 size
  // Colour chroma: pure red gives V above and U below neutral; NV21 stores V first.
  Image red = Render(Flat(Bgr{0, 0, 255}), CV_PIX_FMT_NV21, 2, 2);
  EXPECT_EQ(red.row(0)[0], 76);
  EXPECT_EQ(red.chromaRow(0)[0], 255);
  EXPECT_EQ(red.chromaRow(0)[1], 85);
  Image g = Render(GradientX(5, 0, 200), CV_PIX_FMT_GRAY8, 5, 1);
  EXPECT_EQ(g.bytes, (std::vector<uint8_t>{0, 50, 100, 150, 200}));
}

TEST(KitOracles, StandardizeAndSimilarity) {
  const std::vector<double> s = ref::Standardize({1, 2, 3, 4}, 0.0);
  const double sd = std::sqrt(5.0 / 3.0);
  EXPECT_NEAR(s[0], -1.5 / sd, 1e-12);
  EXPECT_NEAR(s[3], 1.5 / sd, 1e-12);
  // (0,0)->(0,0), (1,0)->(0,1): a = 0, b = -1.
  const auto m = ref::SimilarityFit({{0, 0}, {1, 0}}, {{0, 0}, {0, 1}});
  EXPECT_NEAR(m[0], 0, 1e-12);
  EXPECT_NEAR(m[1], -1, 1e-12);
  EXPECT_NEAR(m[3], 1, 1e-12);
  // A known similarity is recovered from exact points, and its inverse undoes it.
  const std::array<double, 9> t{1.2, 0.5, 3, -0.5, 1.2, -2, 0, 0, 1};
  std::vector<ref::Point> src{{0, 0}, {10, 1}, {3, 7}, {-4, 2}}, dst;
  for (auto p : src) dst.push_back(ref::Apply(t, p));
  const auto fit = ref::SimilarityFit(src, dst);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(fit[size_t(i)], t[size_t(i)], 1e-9) << i;
  const ref::Point back = ref::Apply(ref::Inverse(fit), dst[2]);
  EXPECT_NEAR(back.x, 3, 1e-9);
  EXPECT_NEAR(back.y, 7, 1e-9);
}

TEST(KitOracles, WarpBilinear) {
  const uint8_t src[] = {0, 10, 20, 30, 40, 50};  // 3 x 2
  // Identity: the last column and row are never a top-left sample, so they get the border.
  const std::array<double, 9> id{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const auto w = ref::WarpBilinear(src, 3, 2, 3, 1, id, 3, 2, {127});
  EXPECT_EQ(w, (std::vector<double>{0, 10, 127, 127, 127, 127}));
  // Half a pixel right and down: the mean of four samples.
  const std::array<double, 9> half{1, 0, 0.5, 0, 1, 0.5, 0, 0, 1};
  EXPECT_DOUBLE_EQ(ref::WarpBilinear(src, 3, 2, 3, 1, half, 1, 1, {0})[0], 20.0);
}

}  // namespace
