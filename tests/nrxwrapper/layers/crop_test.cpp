/*
 * Checks that the layer copies a centred window out of each plane, and which settings it refuses.
 * cropNet() describes a one-layer net with two channels, 7 x 7 unless told otherwise. The tests
 * run it on increasing values, so an output shows which input cell it came from, or change its
 * crop type and look for a refusal. The token parser is also tried on its own, including with an
 * unknown type name.
 */
#include "nrxwrapper/layers/crop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layers/layer_test_util.h"

namespace {

using nrx_test::NetBuilder;

NetBuilder cropNet(uint32_t w, uint32_t h, int64_t inW = 7, int64_t inH = 7) {
  NetBuilder b = nrx_test::oneLayer("Crop", {1, 2, inH, inW});
  caffe::CropParameter* p = nrx_test::layerOf(b).mutable_crop_param();
  p->set_crop_w(w);
  p->set_crop_h(h);
  return b;
}

TEST(Crop, CentreWindowOfEveryPlane) {
  struct Case {
    uint32_t w, h;
    int64_t inW, inH;
    uint32_t left, top;
  };
  // left and top are half of what is left over, rounded down: 2 of 7 columns leaves 5, so left is
  // 2, and 3 of 6 rows leaves 3, so top is 1.
  for (const Case& c : {Case{4, 4, 7, 7, 1, 1}, Case{7, 7, 7, 7, 0, 0}, Case{2, 3, 7, 6, 2, 1}}) {
    nrx_test::EngineNet e = cropNet(c.w, c.h, c.inW, c.inH).build();
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(nrx_test::dims(e.tensor("y")), (std::vector<uint32_t>{c.w, c.h, 2, 1}));
    const std::vector<float> out = nrx_test::runOne(e, nrx_test::iota(size_t(c.inW * c.inH * 2)));
    for (uint32_t ch = 0; ch < 2; ++ch)
      for (uint32_t y = 0; y < c.h; ++y)
        for (uint32_t x = 0; x < c.w; ++x)
          EXPECT_EQ(out[x + c.w * (y + c.h * ch)],
                    float((x + c.left) + c.inW * ((y + c.top) + c.inH * ch)));
  }
}

TEST(Crop, SecondBottomIsAReferenceOnly) {
  NetBuilder b;
  b.input("x", {1, 1, 5, 5});
  b.input("ref", {1, 1, 3, 3});
  b.layer("l", "Crop", {"x", "ref"}, {"y"}).mutable_crop_param()->set_crop_w(3);
  b.description().mutable_layer(0)->mutable_crop_param()->set_crop_h(3);
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(nrx_test::dims(e.tensor("y")), (std::vector<uint32_t>{3, 3, 1, 1}));
}

TEST(Crop, OtherTypesAndWindowsLargerThanTheInputAreRefused) {
  NetBuilder other = cropNet(4, 4);
  nrx_test::layerOf(other).mutable_crop_param()->set_type(caffe::CropParameter::NON_CENTER);
  EXPECT_TRUE(nrx_test::refused(other));
  // A window of 8 columns does not fit in the default input width of 7.
  EXPECT_TRUE(nrx_test::refused(cropNet(8, 4)));
  NetBuilder centre = cropNet(4, 4);
  nrx_test::layerOf(centre).mutable_crop_param()->set_type(caffe::CropParameter::CENTER);
  EXPECT_FALSE(nrx_test::refused(centre));

  hpc::nrxwrapper::CropParameter p;
  EXPECT_NO_THROW(p.parseFromTokens(nrx_test::tokens("crop_param { crop_w: 4 crop_h: 4 }")));
  EXPECT_THROW(p.parseFromTokens(nrx_test::tokens("crop_param { crop_w: 4 type: CORNER }")),
               std::runtime_error);
}

}  // namespace
