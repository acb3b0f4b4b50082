// Blacking out everything outside the face, against the per-pixel rule: a pixel survives only
// where its mask value is 255. Rows of every width up to 19 (word steps and tails), grey and
// BGR, padded rows whose padding must stay, masks with runs, holes and near-full values.
#include <gtest/gtest.h>

#include <cv_common.h>

#include <cstdint>
#include <random>
#include <vector>

#include "live/face_input.h"

namespace {

TEST(ApplyMaskInPlace, AgainstThePixelRule) {
  std::mt19937 gen(7);
  for (const int channels : {1, 3}) {
    for (int w = 1; w <= 19; ++w) {
      const int h = 5, pad = 3;
      const int stride = w * channels + pad;
      std::vector<uint8_t> img(size_t(stride * h)), mask(size_t(w * h));
      for (uint8_t& b : img) b = uint8_t(1 + gen() % 255);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          uint8_t v;
          switch (y) {
            case 0:
              v = 0;
              break;  // no face on the row
            case 1:
              v = 255;
              break;  // all face
            case 2:
              v = (x > 0 && x < w - 1) ? 255 : 0;
              break;  // one run
            case 3:
              v = (x % 9 == 4) ? 254 : 255;
              break;  // holes inside a run
            default:
              v = uint8_t(gen() % 4 == 0 ? 255 : gen() % 255);  // scattered
          }
          mask[size_t(y * w + x)] = v;
        }
      }
      std::vector<uint8_t> expected = img;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (mask[size_t(y * w + x)] != 255)
            for (int k = 0; k < channels; ++k) expected[size_t(y * stride + x * channels + k)] = 0;
      const cv_pixel_format f = channels == 1 ? CV_PIX_FMT_GRAY8 : CV_PIX_FMT_BGR888;
      cv_image_t im{img.data(), f, w, h, stride, {0, 0}};
      cv_image_t mk{mask.data(), CV_PIX_FMT_GRAY8, w, h, w, {0, 0}};
      live::applyMaskInPlace(&im, &mk);
      EXPECT_EQ(img, expected) << "channels " << channels << ", width " << w;
    }
  }
}

}  // namespace
