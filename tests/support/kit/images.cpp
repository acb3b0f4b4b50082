#include "kit/images.h"

#include <cmath>

namespace ov::kit {

namespace {

uint8_t Clamp8(double v) {
  const double r = std::floor(v + 0.5);
  return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}

uint8_t U(Bgr c) { return Clamp8(-0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b + 128.0); }
uint8_t V(Bgr c) { return Clamp8(0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b + 128.0); }

uint8_t Lerp(int i, int n, uint8_t from, uint8_t to) {
  if (n <= 1) return from;
  return Clamp8(from + (double(to) - from) * i / (n - 1));
}

}  // namespace

uint8_t GreyOf(Bgr c) { return Clamp8(0.299 * c.r + 0.587 * c.g + 0.114 * c.b); }

Scene Flat(Bgr c) {
  return [c](int, int) { return c; };
}

Scene Dark(uint8_t level) { return Flat(level); }

Scene Square(Scene outside, int left, int top, int w, int h, Bgr inside) {
  return [=](int x, int y) {
    return (x >= left && x < left + w && y >= top && y < top + h) ? inside : outside(x, y);
  };
}

Scene GradientX(int width, uint8_t from, uint8_t to) {
  return [=](int x, int) { return Bgr::grey(Lerp(x, width, from, to)); };
}

Scene GradientY(int height, uint8_t from, uint8_t to) {
  return [=](int, int y) { return Bgr::grey(Lerp(y, height, from, to)); };
}

Scene Ramp(int fx, int fy, int offset) {
  return [=](int x, int y) {
    const int v = x * fx + y * fy + offset;
    return Bgr{uint8_t(v & 255), uint8_t((v + 85) & 255), uint8_t((v + 170) & 255)};
  };
}

cv_image_t Image::record() {
  cv_image_t r{};
  r.data = bytes.data();
  r.pixel_format = format;
  r.width = width;
  r.height = height;
  r.stride = stride;
  return r;
}

Image Render(const Scene& scene, cv_pixel_format format, int width, int height, int padding) {
  Image img;
  img.format = format;
  img.width = width;
  img.height = height;
  if (width < 1 || height < 1 || padding < 0) return img;
  const bool yuv =
      format == CV_PIX_FMT_NV21 || format == CV_PIX_FMT_NV12 || format == CV_PIX_FMT_YUV420P;
  if (yuv && (width % 2 || height % 2)) return img;
  int bpp = 0;
  switch (format) {
    case CV_PIX_FMT_GRAY8:
    case CV_PIX_FMT_NV21:
    case CV_PIX_FMT_NV12:
      bpp = 1;
      break;
    case CV_PIX_FMT_YUV420P:
      bpp = 1;
      padding = 0;
      break;
    case CV_PIX_FMT_BGR888:
      bpp = 3;
      break;
    default:
      return img;
  }
  img.stride = width * bpp + padding;
  const size_t rows = yuv ? size_t(height) * 3 / 2 : size_t(height);
  img.bytes.assign(size_t(img.stride) * rows, 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* r = img.row(y);
    for (int x = 0; x < width; ++x) {
      const Bgr c = scene(x, y);
      if (format == CV_PIX_FMT_BGR888) {
        r[3 * x] = c.b;
        r[3 * x + 1] = c.g;
        r[3 * x + 2] = c.r;
      } else {
        r[x] = GreyOf(c);
      }
    }
  }
  if (format == CV_PIX_FMT_NV21 || format == CV_PIX_FMT_NV12) {
    const bool vu = format == CV_PIX_FMT_NV21;
    for (int y = 0; y < height / 2; ++y) {
      uint8_t* r = img.chromaRow(y);
      for (int x = 0; x < width / 2; ++x) {
        const Bgr c = scene(2 * x, 2 * y);
        r[2 * x] = vu ? V(c) : U(c);
        r[2 * x + 1] = vu ? U(c) : V(c);
      }
    }
  } else if (format == CV_PIX_FMT_YUV420P) {
    uint8_t* u = img.bytes.data() + size_t(width) * size_t(height);
    uint8_t* v = u + size_t(width / 2) * size_t(height / 2);
    for (int y = 0; y < height / 2; ++y)
      for (int x = 0; x < width / 2; ++x) {
        const Bgr c = scene(2 * x, 2 * y);
        u[size_t(y) * size_t(width / 2) + size_t(x)] = U(c);
        v[size_t(y) * size_t(width / 2) + size_t(x)] = V(c);
      }
  }
  return img;
}

}  // namespace ov::kit
