// Verification engine: settings, loading and its refusals, the worker pool, patch cutting and
// sampling, network runs with split normalisation, PCA, and the score normaliser.
#include "ovsdk/Verification/verif_engine.h"

#include <cv_common.h>
#include <cv_common_image_utilities.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CaffeModel.h"
#include "Parallelizer.h"
#include "verif_pack.h"

namespace {

using ovsdk::FeaturePatch;
using ovsdk::VerifEngine;
using ovsdk::VerifNetConfig;
using namespace verif_test;

// Owns one image: allocated by the constructor, released by the destructor. A copy would hold the
// same pointer and release it a second time, so an Img stays where it is declared.
struct Img {
  cv_image_t* p = nullptr;
  Img(int w, int h, cv_pixel_format f) { EXPECT_EQ(cv_image_allocate(w, h, f, &p), 0); }
  ~Img() { cv_image_release(p); }
};

// An engine over a loaded pack, released as the glue releases it.
struct Engine {
  // Declared before the engine so that it is destroyed after it: Init is handed a pointer to this
  // pack.
  ov::kit::LoadedPack pack;
  VerifEngine e;
  bool ok = false;
  // The result of Init is kept in ok rather than asserted, because the refusal tests build an
  // Engine that is meant to fail.
  explicit Engine(const PackBuilder& b, int threads = 1) : pack(b.tar()) {
    EXPECT_EQ(pack.code, 0);
    ok = e.Init(pack.pack.get(), nullptr, 0, threads);
  }
  // Runs before the members are destroyed, so the models are released while the pack still exists,
  // also when Init refused the pack.
  ~Engine() { e.ReleaseModels(); }
};

// Holds what PreparePatches fills in. The patch buffers are freed here with std::free, even after
// a failed preparation, so a test may stop at an ASSERT without leaking them.
struct Patches {
  std::vector<FeaturePatch> v;
  ~Patches() {
    for (FeaturePatch& p : v) std::free(p.data);
  }
  // Copies patch i out as one flat run, plane after plane: value (x, y) of plane k is at k *
  // height * width + y * width + x.
  std::vector<float> values(size_t i) const {
    const FeaturePatch& p = v[i];
    return std::vector<float>(p.data, p.data + size_t(p.channel) * p.height * p.width);
  }
};

// ---- settings ----

TEST(VerifNetConfigParse, FieldsAndRefusals) {
  std::vector<VerifNetConfig> c;
  ASSERT_TRUE(ovsdk::ParseVerifNetConfigText(
      Param({NetEntry("a", 112, 0, 96, 3),
             NetEntry("b", 100, -5, 64, 1,
                      ", \"crop_width\": 80, \"final_width\": 48, "
                      "\"extra_normalize_offset\": 7"),
             "{\"net_name\": \"c\", \"crop_size\": 112.9, \"crop_center_y_offset\": 0, "
             "\"final_size\": 8, \"channel\": 3, \"crop_width\": 50, "
             "\"extra_normalize_offset\": \"x\"}"}),
      c));
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].net_name, "a");
  EXPECT_EQ(c[0].extra_normalize_offset, 0);  // absent
  EXPECT_FALSE(c[0].has_width);
  EXPECT_EQ(c[1].crop_center_y_offset, -5);
  EXPECT_TRUE(c[1].has_width);
  EXPECT_EQ(c[1].crop_width, 80);
  EXPECT_EQ(c[1].final_width, 48);
  EXPECT_EQ(c[1].extra_normalize_offset, 7);
  EXPECT_EQ(c[2].crop_size, 112);             // truncated
  EXPECT_FALSE(c[2].has_width);               // crop_width without final_width
  EXPECT_EQ(c[2].extra_normalize_offset, 0);  // wrong type

  // One text per reason to refuse: a missing, empty or wrongly typed "net", text that is not JSON,
  // a missing or wrongly typed field, then numbers out of range. Four planes are accepted
  // elsewhere in these tests, so 5 and 0 lie just outside the range.
  const std::string bad[] = {
      "{\"net\": []}",
      "{\"other\": 1}",
      "{\"net\": {}}",
      "not json",
      Param({"{\"net_name\": \"a\", \"crop_size\": 1, \"crop_center_y_offset\": 0, "
             "\"final_size\": 1}"}),  // no channel
      Param({"{\"net_name\": 3, \"crop_size\": 1, \"crop_center_y_offset\": 0, "
             "\"final_size\": 1, \"channel\": 1}"}),
      Param({"{\"net_name\": \"a\", \"crop_size\": \"1\", \"crop_center_y_offset\": 0, "
             "\"final_size\": 1, \"channel\": 1}"}),
      Param({NetEntry("a", 0, 0, 96, 3)}),  // sizes bound every buffer
      Param({NetEntry("a", 100, 0, 5000, 3)}),
      Param({NetEntry("a", 100, 0, 96, 5)}),
      Param({NetEntry("a", 100, 0, 96, 0)}),
      Param({NetEntry("a", 100, 0, 96, 3, ", \"crop_width\": 80, \"final_width\": -1")}),
  };
  for (const std::string& text : bad) {
    // A fresh vector for each text, since a refused parse may leave earlier elements behind.
    std::vector<VerifNetConfig> none;
    EXPECT_FALSE(ovsdk::ParseVerifNetConfigText(text, none)) << text;
  }
  // Elements before a bad one stay appended.
  std::vector<VerifNetConfig> part;
  // The first entry is valid and the second asks for 9 planes, so the call fails with one element
  // in the vector. A caller cannot take a non-empty vector as a sign of success.
  EXPECT_FALSE(ovsdk::ParseVerifNetConfigText(
      Param({NetEntry("a", 10, 0, 8, 3), NetEntry("b", 10, 0, 8, 9)}), part));
  EXPECT_EQ(part.size(), 1u);
}

// ---- loading ----

TEST(VerifEngineInit, VersionShapesAndRepeat) {
  Engine en(MeanPack());
  ASSERT_TRUE(en.ok);
  EXPECT_EQ(en.e.version, 20007);
  EXPECT_EQ(en.e.net_cnt, 1u);
  EXPECT_EQ(en.e.netinfos[0].index, 0);
  EXPECT_EQ(en.e.GetNetOutputLength(), 4u);
  EXPECT_EQ(en.e.pca, nullptr);
  protector::CaffeModel* net = en.e.netinfos[0].net;
  // A second Init on a ready engine succeeds and changes nothing: the network pointer is the same,
  // and configs still has one element where a second parse would have appended another.
  EXPECT_TRUE(en.e.Init(en.pack.pack.get(), nullptr, 0, 1));  // nothing reloaded
  EXPECT_EQ(en.e.netinfos[0].net, net);
  EXPECT_EQ(en.e.configs.size(), 1u);
}

// Each pack is built to break one condition of loading. The loop at the end then checks that a
// refusal at any stage leaves the engine as if nothing had been loaded.
TEST(VerifEngineInit, RefusedPacks) {
  struct Case {
    const char* what;
    PackBuilder pack;
  };
  std::vector<Case> cases;
  {
    PackBuilder b("TEST_Verify");
    b.caffe("net_a", MeanNet(3, 4));
    cases.push_back({"no param", b});
  }
  {
    PackBuilder b("TEST_Verify");
    b.custom("param", "{\"net\": []}").caffe("net_a", MeanNet(3, 4));
    cases.push_back({"empty net", b});
  }
  {
    // The pack does have an entry of the requested name, but it is a PCA model, so finding the
    // name is not enough.
    PackBuilder b("TEST_Verify");
    b.custom("param", Param({NetEntry("pca", 100, 0, 4, 3)}))
        .pca("pca", {0, 0}, {1, 0, 0, 1}, 2, 2);
    cases.push_back({"net names a PCA model", b});
  }
  {
    // The first network is present and the second is not, so the failure comes after a valid
    // entry. The slot check below then shows that the first network does not stay behind.
    PackBuilder b("TEST_Verify");
    b.custom("param", Param({NetEntry("net_a", 100, 0, 4, 3), NetEntry("missing", 100, 0, 4, 3)}))
        .caffe("net_a", MeanNet(3, 4));
    cases.push_back({"second net missing", b});
  }
  {
    // The settings cut 5 x 5 patches while the network reads 4 x 4 ones. Init has to catch this,
    // before a patch of the wrong size reaches the network.
    PackBuilder b("TEST_Verify");
    b.custom("param", Param({NetEntry("net_a", 100, 0, 5, 3)})).caffe("net_a", MeanNet(3, 4));
    cases.push_back({"patch is not the network input", b});
  }
  {
    PackBuilder b("TEST_Verify");
    b.custom("param", Param({NetEntry("net_a", 100, 0, 4, 1)})).caffe("net_a", MeanNet(3, 4));
    cases.push_back({"plane count is not the network's", b});
  }
  {
    PackBuilder b = MeanPack();
    b.pca("pca", {0, 0, 0}, {1, 0, 0, 1, 0, 0}, 3, 2);  // takes 3 values, the net gives 4
    cases.push_back({"PCA of another length", b});
  }
  {
    // All 201 entries name the same valid network, so their number is the one thing wrong with
    // this pack.
    std::vector<std::string> many(201, NetEntry("net_a", 100, 0, 4, 3));
    PackBuilder b("TEST_Verify");
    b.custom("param", Param(many)).caffe("net_a", MeanNet(3, 4));
    cases.push_back({"more networks than slots", b});
  }
  for (Case& c : cases) {
    Engine en(c.pack);
    EXPECT_FALSE(en.ok) << c.what;
    EXPECT_FALSE(en.e.initialized) << c.what;
    EXPECT_EQ(en.e.pca, nullptr) << c.what;
    // Every slot is checked, not just those the pack named, so a partly loaded engine cannot pass.
    for (const auto& slot : en.e.netinfos) EXPECT_EQ(slot.net, nullptr) << c.what;
  }
}

// The recorded count is raised to at least 1 but has no upper cap here, while the pool stops at 16
// workers: 20 is recorded as 20 and runs 16. A count of 1 or less creates no pool at all.
TEST(VerifEngineInit, WorkerPool) {
  struct Case {
    int given, recorded, workers;
  };
  for (const Case c :
       {Case{20, 20, 16}, Case{3, 3, 3}, Case{1, 1, 0}, Case{0, 1, 0}, Case{-3, 1, 0}}) {
    Engine en(MeanPack(), c.given);
    ASSERT_TRUE(en.ok);
    EXPECT_EQ(en.e.thread_count, c.recorded) << c.given;
    if (c.workers == 0) {
      EXPECT_EQ(en.e.parallelizer, nullptr) << c.given;
    } else {
      ASSERT_NE(en.e.parallelizer, nullptr) << c.given;
      EXPECT_EQ(en.e.parallelizer->threads, c.workers) << c.given;
    }
  }  // each destructor joins its workers
}

// ---- patches ----

TEST(VerifCropRect, ShrinksAtTheEdges) {
  struct Case {
    int crop, offset;
    cv_rect_t rect;
  };
  // On a 112 x 112 image the centre is 56, so a crop of 100 spans 6 to 106. A crop of 120 would
  // span -4 to 116 and is held to 0 to 111. With offset 10 the centre row is 66 and the span 16 to
  // 116 becomes 20 to 111: the top moves in too, although only the bottom had crossed the edge.
  for (const Case c : {Case{100, 0, {6, 6, 106, 106}}, Case{120, 0, {0, 0, 111, 111}},
                       Case{100, 10, {6, 20, 106, 111}}}) {
    VerifNetConfig cfg;
    cfg.crop_size = c.crop;
    cfg.crop_center_y_offset = c.offset;
    cv_rect_t r{};
    ASSERT_TRUE(ovsdk::VerifCropRect(112, 112, cfg, &r)) << c.crop << " " << c.offset;
    EXPECT_EQ(r.left, c.rect.left);
    EXPECT_EQ(r.top, c.rect.top);
    EXPECT_EQ(r.right, c.rect.right);
    EXPECT_EQ(r.bottom, c.rect.bottom);
  }
  // A non-square crop takes its own width.
  VerifNetConfig wide;
  // Here crop_size gives the height alone. The centre of 178 x 218 is (89, 109), so the columns
  // run from 89 - 30 to 89 + 30 and the rows from 109 - 20 to 109 + 20.
  wide.crop_size = 40;
  wide.has_width = true;
  wide.crop_width = 60;
  cv_rect_t r{};
  ASSERT_TRUE(ovsdk::VerifCropRect(178, 218, wide, &r));
  EXPECT_EQ(r.left, 59);
  EXPECT_EQ(r.right, 119);
  EXPECT_EQ(r.top, 89);
  EXPECT_EQ(r.bottom, 129);
  // A centre far above the image, or held at its lower edge, leaves no rows.
  for (int offset : {-1000, 200}) {
    VerifNetConfig off;
    off.crop_size = 100;
    off.crop_center_y_offset = offset;
    EXPECT_FALSE(ovsdk::VerifCropRect(112, 112, off, &r)) << offset;
  }
}

// Pixel (x, y) of channel k holds a value that names it; 0, 128 and 255 appear.
uint8_t Pix(int x, int y, int k) { return uint8_t((x * 16 + y * 3 + k * 85) % 256); }

TEST(VerifEnginePatches, CropSampleAndChannelOrder) {
  PackBuilder b("TEST_Verify");
  // Crop size and final size are both 8, so no resize blends pixels and each sample can be
  // compared exactly with the byte it came from.
  b.custom("param", Param({NetEntry("net_c", 8, 0, 8, 3)})).caffe("net_c", FlattenNet(3, 8, 8));
  Engine en(b);
  ASSERT_TRUE(en.ok);

  Img bgr(12, 12, CV_PIX_FMT_BGR888), rgba(8, 8, CV_PIX_FMT_RGBA8888);
  // Rows are addressed through the stride, which may be larger than the 36 bytes of pixels in a
  // row.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      for (int k = 0; k < 3; ++k) bgr.p->data[y * bgr.p->stride + x * 3 + k] = Pix(x, y, k);
  // The fourth byte is filled as well, so a plane read from alpha by mistake would show up as
  // wrong values.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int k = 0; k < 4; ++k) rgba.p->data[y * rgba.p->stride + x * 4 + k] = Pix(x, y, k);

  // BGR: the centred 8 x 8 crop (2, 2, 10, 10), planes blue, green, red.
  Patches p;
  ASSERT_TRUE(en.e.PreparePatches(bgr.p, p.v));
  ASSERT_EQ(p.v.size(), 1u);
  EXPECT_EQ(p.v[0].channel, 3);
  EXPECT_EQ(p.v[0].height, 8);
  EXPECT_EQ(p.v[0].width, 8);
  std::vector<float> got = p.values(0);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(got[size_t(k * 64 + y * 8 + x)], Sample(Pix(x + 2, y + 2, k))) << k << x << y;

  // RGBA of the patch size: no conversion, crop or resize; bytes 2, 1, 0 of each pixel.
  Patches q;
  ASSERT_TRUE(en.e.PreparePatches(rgba.p, q.v));
  got = q.values(0);
  // In RGBA, bytes 2, 1 and 0 are blue, green and red, so the planes come out in the same order as
  // from a BGR image.
  const int order[3] = {2, 1, 0};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(got[size_t(k * 64 + i)], Sample(Pix(i % 8, i / 8, order[k])));

  // The ends and middle of the byte range.
  EXPECT_EQ(Sample(0), -1.6f);
  EXPECT_EQ(Sample(255), 1.6f);
  // The byte range maps linearly onto -1.6 to 1.6 with its middle at 127.5, so 128 gives about 0.5
  // * 3.2 / 255 = 0.0062745. The literal differs in the later digits because it is the float
  // result, and the exact comparison holds the rounding fixed too.
  EXPECT_EQ(Sample(128), 0.0062744617f);
}

TEST(VerifEnginePatches, GreyConversionAndRefusals) {
  PackBuilder b("TEST_Verify");
  b.custom("param", Param({NetEntry("grey", 6, 0, 6, 1), NetEntry("four", 6, 0, 6, 4)}))
      .caffe("grey", FlattenNet(1, 6, 6))
      .caffe("four", FlattenNet(4, 6, 6));
  Engine en(b);
  ASSERT_TRUE(en.ok);
  Img bgr(6, 6, CV_PIX_FMT_BGR888), grey(6, 6, CV_PIX_FMT_GRAY8);
  // 108 is 6 * 6 * 3, the bytes of the whole image with packed rows.
  for (int i = 0; i < 108; ++i) bgr.p->data[i] = uint8_t(i * 7);
  ASSERT_EQ(cv_common_color_convert(bgr.p, grey.p), 0);

  // The grey network sees the image's grey conversion; four planes cannot come from BGR, so
  // that patch stays zero and the whole preparation fails.
  Patches p;
  EXPECT_FALSE(en.e.PreparePatches(bgr.p, p.v));
  // Both patches are in the list although the call failed, so the caller has two buffers to free.
  ASSERT_EQ(p.v.size(), 2u);
  const std::vector<float> g = p.values(0);
  for (int i = 0; i < 36; ++i) ASSERT_EQ(g[size_t(i)], Sample(grey.p->data[i])) << i;
  for (float v : p.values(1)) ASSERT_EQ(v, 0.0f);

  // A 16-bit grey image has no conversion to BGR; a record with a short stride is refused.
  Img g16(6, 6, CV_PIX_FMT_GRAY16);
  Patches r;
  EXPECT_FALSE(en.e.PreparePatches(g16.p, r.v));
  // A copy of the record that shares the pixels of bgr. A row needs 18 bytes, so a stride of 5
  // cannot be right.
  cv_image_t broken = *bgr.p;
  broken.stride = 5;
  // Filled with 7, a value that shows whether the refused call wrote to the buffer.
  std::vector<float> buf(36, 7.0f);
  EXPECT_FALSE(en.e.PreparePatch(&broken, buf.data(), en.e.configs[0]));
  EXPECT_EQ(buf[0], 7.0f);  // untouched
}

// ---- networks ----

TEST(VerifEngineRun, SplitNormalisation) {
  // A 2 x 2 grey image read back as 4 values; the split point decides what is normalised.
  struct Case {
    int k;
    bool split;
  };
  Img grey(2, 2, CV_PIX_FMT_GRAY8);
  const uint8_t px[4] = {0, 64, 200, 255};
  for (int i = 0; i < 4; ++i) grey.p->data[i] = px[i];
  // A split needs values on both sides, so with 4 outputs it happens for offsets 1 and 2. Offsets
  // 0 and 4 would leave one part empty, and -1 and 9 lie outside the feature; for these the output
  // stays as the network gave it.
  for (const Case c : {Case{2, true}, Case{1, true}, Case{0, false}, Case{4, false},
                       Case{-1, false}, Case{9, false}}) {
    PackBuilder b("TEST_Verify");
    b.custom(
         "param",
         Param({NetEntry("n", 2, 0, 2, 1, ", \"extra_normalize_offset\": " + std::to_string(c.k))}))
        .caffe("n", FlattenNet(1, 2, 2));
    Engine en(b);
    ASSERT_TRUE(en.ok);
    Patches p;
    std::vector<float> f;
    ASSERT_TRUE(en.e.PreparePatches(grey.p, p.v));
    ASSERT_TRUE(en.e.RunNets(p.v, f));
    ASSERT_EQ(f.size(), 4u);
    std::vector<double> want(4);
    for (int i = 0; i < 4; ++i) want[size_t(i)] = Sample(px[i]);
    if (c.split) {
      // Each part is divided by its own length, not by that of the whole feature. With k = 2 the
      // first part is (-1.6, -0.797), of length 1.787, and becomes (-0.895, -0.446). With k = 1 it
      // is a single value and becomes -1.
      for (auto [lo, hi] : {std::pair<int, int>{0, c.k}, {c.k, 4}}) {
        double s = 0;
        // The sum is finished before any value is divided, as dividing in the same loop would
        // change the terms still to be added.
        for (int i = lo; i < hi; ++i) s += want[size_t(i)] * want[size_t(i)];
        for (int i = lo; i < hi; ++i) want[size_t(i)] /= std::sqrt(s);
      }
    }
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(f[size_t(i)], want[size_t(i)], 1e-6) << c.k << " " << i;
  }
}

// Follows a feature from patches through two networks to the projection, first without a PCA model
// and then with one, and checks that shared weights and batches give the same numbers.
TEST(VerifEngineRun, TwoNetworksConcatenateAndProject) {
  // 256 values of a grey 16 x 16 patch, then 128 of two 8 x 8 planes (blue, green).
  PackBuilder b("TEST_Verify");
  b.custom("param", Param({NetEntry("big", 16, 0, 16, 1), NetEntry("small", 16, 0, 8, 2)}))
      .caffe("big", FlattenNet(1, 16, 16))
      .caffe("small", FlattenNet(2, 8, 8));
  Img bgr(16, 16, CV_PIX_FMT_BGR888), grey(16, 16, CV_PIX_FMT_GRAY8);
  for (int i = 0; i < 16 * 16 * 3; ++i) bgr.p->data[i] = uint8_t(i * 5 + 1);
  ASSERT_EQ(cv_common_color_convert(bgr.p, grey.p), 0);
  {
    Engine en(b);
    ASSERT_TRUE(en.ok);
    EXPECT_EQ(en.e.GetNetOutputLength(), 384u);
    Patches p;
    std::vector<float> f, out;
    ASSERT_TRUE(en.e.PreparePatches(bgr.p, p.v));
    ASSERT_TRUE(en.e.RunNets(p.v, f));
    ASSERT_EQ(f.size(), 384u);
    // The big patch is cut and used at 16 x 16, so its 256 values can be checked exactly against
    // the grey image. The other 128 come from a resized patch and are checked below by comparing
    // engines.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(f[size_t(i)], Sample(grey.p->data[i])) << i;
    ASSERT_TRUE(en.e.ProjectFeature(f, out));
    EXPECT_EQ(out, f);  // no PCA: a copy

    // A second engine over the same networks' weights computes the same feature, and one run
    // over two faces gives each its own.
    VerifEngine twin;
    // The twin takes its weights from the slots of en but gets network objects of its own. It is
    // declared after en and released before en goes.
    ASSERT_TRUE(twin.LoadNetsShared(en.pack.pack.get(), en.e.netinfos, en.e.net_cnt, twin.netinfos,
                                    &twin.net_cnt));
    // The twin never goes through Init, so the test sets the flag itself.
    twin.initialized = true;
    ASSERT_NE(twin.netinfos[1].net, en.e.netinfos[1].net);
    std::vector<float> f2;
    ASSERT_TRUE(twin.RunNets(p.v, f2));
    EXPECT_EQ(f2, f);
    std::vector<std::vector<float>> batch;
    ASSERT_TRUE(twin.RunNetsBatch({p.v, p.v}, batch));
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0], f);
    EXPECT_EQ(batch[1], f);
    twin.ReleaseNets();
    twin.ReleaseModels();
    // The source count must match.
    VerifEngine wrong;
    // The pack names two networks but the source is said to hold one, so there would be nothing to
    // share for the second.
    EXPECT_FALSE(
        wrong.LoadNetsShared(en.pack.pack.get(), en.e.netinfos, 1, wrong.netinfos, &wrong.net_cnt));
  }
  // With a PCA model (mean 0, picks values 1 and 300) the feature has the PCA's length.
  std::vector<float> proj(384 * 2, 0.0f);
  // The matrix has one row per input value and one column per output: entry [in * 2 + out]. Input
  // 1 goes to output 0 and input 300 to output 1. Since 300 is past the first 256 values, the
  // second output comes from the small network, and the projection is seen to use both.
  proj[1 * 2 + 0] = 1.0f;
  proj[300 * 2 + 1] = 1.0f;
  b.pca("pca", std::vector<float>(384, 0.0f), proj, 384, 2);
  Engine en(b);
  ASSERT_TRUE(en.ok);
  ASSERT_NE(en.e.pca, nullptr);
  EXPECT_EQ(en.e.GetPcaDim(), 2u);
  Patches p;
  std::vector<float> f, out;
  ASSERT_TRUE(en.e.PreparePatches(bgr.p, p.v));
  ASSERT_TRUE(en.e.RunNets(p.v, f));
  ASSERT_TRUE(en.e.ProjectFeature(f, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0], f[1]);
  EXPECT_FLOAT_EQ(out[1], f[300]);
  // Patches that do not fit the networks are refused, not run.
  std::vector<FeaturePatch> one(p.v.begin(), p.v.begin() + 1);
  EXPECT_FALSE(en.e.RunNets(one, f));
  // The count is right this time, but each patch has the shape of the other network, so the shapes
  // must be compared as well.
  std::vector<FeaturePatch> swapped{p.v[1], p.v[0]};
  EXPECT_FALSE(en.e.RunNets(swapped, f));
}

// ---- score normaliser ----

TEST(FeatureComparator, MapsThroughTheCurve) {
  ov::kit::LoadedPack with(MeanPack().tar());
  PackBuilder nb("TEST_Verify");
  // The entry has the name of the curve but is a plain custom file, so Init has to look at the
  // kind of entry and not just its name.
  nb.custom("normal", "{}");  // not a normalisation model
  ov::kit::LoadedPack without(nb.tar());
  ovsdk::FeatureComparator none, other, c, c2;
  EXPECT_FALSE(none.Init(without.pack.get()));
  float s = 0.5f;
  // Without a curve the call reports failure and leaves the score as it was, so the caller still
  // holds the raw value.
  EXPECT_FALSE(none.NormalizeScore(&s));
  EXPECT_EQ(s, 0.5f);
  ASSERT_TRUE(c.Init(with.pack.get()));
  ASSERT_TRUE(c2.InitFromPack(with.pack.get()));
  // A later load that finds no curve leaves none: the earlier one is not used.
  ASSERT_TRUE(other.Init(with.pack.get()));
  EXPECT_FALSE(other.InitFromPack(without.pack.get()));
  EXPECT_FALSE(other.NormalizeScore(&s));
  EXPECT_EQ(s, 0.5f);
  struct Case {
    float raw, mapped;
  };
  // The curve runs straight from 10 at score 0 to 20 at score 1, so 0.25 gives 10 + 0.25 * 10 =
  // 12.5. Scores outside that range take the value of the nearer end: -3 gives 10 and 7 gives 20.
  for (const Case k : {Case{-3.0f, 10.0f}, Case{0.0f, 10.0f}, Case{0.25f, 12.5f}, Case{1.0f, 20.0f},
                       Case{7.0f, 20.0f}}) {
    float a = k.raw, b2 = k.raw;
    ASSERT_TRUE(c.NormalizeScore(&a));
    ASSERT_TRUE(c2.NormalizeScore(&b2));
    EXPECT_FLOAT_EQ(a, k.mapped) << k.raw;
    // Compared exactly: both ways of loading must lead to the same curve and the same arithmetic.
    EXPECT_EQ(a, b2);
  }
}

}  // namespace
