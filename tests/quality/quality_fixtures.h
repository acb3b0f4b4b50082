// Hand-built inputs of the quality filters: frames (grey, NV21, BGR and the rest) and detector
// face records with 106 (or any number of) points and occlusion flags set directly.
#ifndef OV_TEST_QUALITY_FIXTURES_H
#define OV_TEST_QUALITY_FIXTURES_H

#include <ovfaceunlock.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace ov::test::quality {

// A frame with packed rows unless a stride is given. For NV21 the luma plane comes first,
// then height / 2 rows of interleaved V, U pairs at the same stride.
struct Frame {
  std::vector<uint8_t> data;
  cv_pixel_format format = CV_PIX_FMT_GRAY8;
  int width = 0, height = 0, stride = 0;

  cv_image_t record() {
    cv_image_t r{};
    r.data = data.data();
    r.pixel_format = format;
    r.width = width;
    r.height = height;
    r.stride = stride;
    return r;
  }

  // Grey frame whose pixel (x, y) is value(x, y).
  static Frame gray(int w, int h, const std::function<uint8_t(int, int)>& value) {
    Frame f;
    f.format = CV_PIX_FMT_GRAY8;
    f.width = w;
    f.height = h;
    f.stride = w;
    f.data.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f.data[static_cast<size_t>(y) * w + x] = value(x, y);
    return f;
  }
  static Frame gray(int w, int h, uint8_t v) {
    return gray(w, h, [v](int, int) { return v; });
  }

  // NV21 with the luma given per pixel and one chroma value; stride >= w (padding bytes pad).
  static Frame nv21(int w, int h, const std::function<uint8_t(int, int)>& luma,
                    uint8_t chroma = 128, int stride = 0, uint8_t pad = 0) {
    Frame f;
    f.format = CV_PIX_FMT_NV21;
    f.width = w;
    f.height = h;
    f.stride = stride != 0 ? stride : w;
    const size_t s = static_cast<size_t>(f.stride);
    f.data.assign(s * static_cast<size_t>(h + h / 2), pad);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f.data[y * s + x] = luma(x, y);
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w; ++x) f.data[(h + y) * s + x] = chroma;
    return f;
  }
  static Frame nv21(int w, int h, uint8_t luma) {
    return nv21(w, h, [luma](int, int) { return luma; });
  }

  // A packed frame of bpp bytes per pixel, every pixel the same bytes.
  static Frame packed(cv_pixel_format fmt, int w, int h, std::vector<uint8_t> pixel) {
    Frame f;
    f.format = fmt;
    f.width = w;
    f.height = h;
    f.stride = w * static_cast<int>(pixel.size());
    f.data.resize(static_cast<size_t>(f.stride) * h);
    for (size_t i = 0; i < f.data.size(); ++i) f.data[i] = pixel[i % pixel.size()];
    return f;
  }
};

// A face record that owns its points and flags (all visible, all at the origin).
class Face {
 public:
  explicit Face(int points = 106, bool withFlags = true)
      : points_(static_cast<size_t>(points > 0 ? points : 0)),
        flags_(static_cast<size_t>(points > 0 ? points : 0), 1) {
    rec_.landmarks.points_array = points_.data();
    rec_.landmarks.occlusion = withFlags ? flags_.data() : nullptr;
    rec_.landmarks.points_count = points;
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  cv_detected_face_t& rec() { return rec_; }
  const cv_detected_face_t* get() const { return &rec_; }
  Face& box(int l, int t, int r, int b) {
    rec_.rect = {l, t, r, b};
    return *this;
  }
  Face& angles(float yaw, float pitch) {
    rec_.yaw = yaw;
    rec_.pitch = pitch;
    return *this;
  }
  Face& point(int i, float x, float y) {
    points_[static_cast<size_t>(i)] = {x, y, 0.0f};
    return *this;
  }
  Face& occluded(std::initializer_list<int> ids) {
    for (int i : ids) flags_[static_cast<size_t>(i)] = 0;
    return *this;
  }
  Face& occludedRange(int from, int to) {
    for (int i = from; i <= to; ++i) flags_[static_cast<size_t>(i)] = 0;
    return *this;
  }
  // The mouth points of the worked example: opening 10 over a distance of 20.
  Face& mouthExample() {
    return point(49, 50, 60)
        .point(74, 40, 40)
        .point(77, 60, 40)
        .point(87, 50, 70)
        .point(93, 50, 80);
  }

 private:
  cv_detected_face_t rec_{};
  std::vector<cv_point3f_t> points_;
  std::vector<unsigned char> flags_;
};

// 100 x 100 pixels alternating a and b: every pixel's four neighbours have the other value,
// also across the mirrored border, so the Laplacian is 4 (b - a) on the a pixels and 0 on
// the others: half the bytes hold 4 (b - a), sigma = 2 (b - a).
inline std::function<uint8_t(int, int)> checkerboard(uint8_t a, uint8_t b, int cell = 1) {
  return [a, b, cell](int x, int y) { return ((x / cell + y / cell) % 2 == 0) ? a : b; };
}

}  // namespace ov::test::quality

#endif
