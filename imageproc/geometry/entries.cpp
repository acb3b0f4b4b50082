// Entry points of the crop, Gaussian blur, resize, rotation and Laplacian kernels: check the
// views in a fixed order, run one kernel (two for whole NV buffers), return a status.
#include "resize_internal.h"
#include "work_buffer.h"

#include <imageproc/image_kernels.h>
#include <ov/checked.h>

#include <cmath>
#include <cstdint>

namespace ov_imageproc {
// Entries that use this flag clear it just before their kernel and read it straight after. Being
// per thread, it keeps concurrent calls apart, but a failure has to be recorded on the calling
// thread to be seen.
thread_local bool workBufferMissing = false;
}  // namespace ov_imageproc

namespace {

using ov_imageproc::workBufferMissing;

constexpr int32_t kOk = IMAGE_KERNEL_OK;
constexpr int32_t kUnsupported = IMAGE_KERNEL_UNSUPPORTED;
constexpr int32_t kNull = IMAGE_KERNEL_NULL_POINTER;
constexpr int32_t kBad = IMAGE_KERNEL_BAD_ARGUMENT;
constexpr int32_t kEmpty = IMAGE_KERNEL_EMPTY_VIEW;
// A kernel that could not allocate its work buffer has written nothing: the sizes asked for
// more than this process can give, reported as the family's argument failure.
constexpr int32_t kNoWorkBuffer = IMAGE_KERNEL_BAD_ARGUMENT;

inline uint8_t* bytes(const ImageView* v) { return static_cast<uint8_t*>(v->data); }

// A view the kernels can walk: sizes not negative, each row inside the stride, and every
// offset (stride x height) representable in 32 bits. Sizes come from callers' images.
bool viewWalkable(const ImageView* v, int64_t px, int64_t stride) {
  // Zero sizes pass here, so callers that need at least one pixel must also ask hasPixels.
  if (v->width < 0 || v->height < 0 || stride < 0) return false;
  // The row length is computed in 64 bits: 100 pixels of 3 bytes need a stride of at least 300.
  if (static_cast<int64_t>(v->width) * px > stride) return false;
  // A stride of 70000 with 40000 rows gives 2800000000, above the 32-bit limit of 2147483647, and
  // is refused.
  return ov_size_fits_i32(stride * static_cast<int64_t>(v->height));
}

bool hasPixels(const ImageView* v) { return v->width >= 1 && v->height >= 1; }

// ---- crop ----

using CropKernel = void (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t,
                            uint8_t*, float);

// The corner holds x, then y, and the size of the crop is the size of the destination view. The
// gain is a whole number: 1 makes the kernel copy, 0 writes zeros, and larger values multiply and
// saturate at 255.
int32_t cropEntry(const ImageView* s, const int32_t* corner, uint32_t gain, ImageView* d, int px,
                  CropKernel kernel) {
  if (s == nullptr || d == nullptr || corner == nullptr) return kNull;
  if (s->dims == 0 || d->dims == 0) return kEmpty;
  const int32_t x = corner[0], y = corner[1];
  if (x < 0) return kBad;
  // A corner exactly on the right or bottom edge is let through, but the next two tests then leave
  // room only for an empty crop.
  if (y < 0 || x > s->width || y > s->height) return kBad;
  // The sum is taken in 64 bits so it cannot wrap. With a source width of 640 and x = 600, a width
  // of 40 fits and 41 is refused. A negative destination width slips past this test and is stopped
  // by viewWalkable.
  if (static_cast<int64_t>(x) + d->width > s->width) return kBad;
  if (static_cast<int64_t>(y) + d->height > s->height) return kBad;
  if (!viewWalkable(s, px, s->row_stride) || !viewWalkable(d, px, d->row_stride)) return kBad;
  // An empty crop may come with null data, because the kernel returns before it forms any address
  // when a size is zero.
  if (d->width > 0 && d->height > 0 && (s->data == nullptr || d->data == nullptr)) return kNull;
  // Kernels take row before column, so y precedes x and height precedes width.
  kernel(y, x, s->row_stride, bytes(s), d->height, d->width, d->row_stride, bytes(d),
         static_cast<float>(gain));
  return kOk;
}

// ---- resize ----

using ResizeKernel = void (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t,
                              uint8_t*);

// Work tables of the largest path of either family for this destination.
bool resizeTablesFit(const ImageView* s, const ImageView* d, int px) {
  // Only the success of the call matters here; the size written to b is not used.
  int64_t b = 0;
  if (!ov_imageproc::bilinearWorkspace(d->width, d->height, px, &b)) return false;
  // Adds the source sizes, twice the destination sizes and 2, then multiplies by 12. From
  // 1920x1080 to 640x360 that is (1920 + 1280 + 1080 + 720 + 2) * 12 = 60024.
  ov::CheckedSize area(s->width);
  area.add(2 * static_cast<int64_t>(d->width))
      .add(s->height)
      .add(2 * static_cast<int64_t>(d->height));
  area.add(2).mul(12);
  ov::CheckedSize rows(d->width);
  rows.mul(px).mul(2 * 4);
  ov::CheckedSize cols(s->width);
  cols.mul(px).add(static_cast<int64_t>(d->width) * px).mul(4);
  // All the totals must fit whichever kernel will run, so for one pixel size the nearest, bilinear
  // and area entries accept the same pairs of views.
  return area.fits_i32() && rows.fits_i32() && cols.fits_i32();
}

// Null data is tested before dims, so a view with both null data and zero dims reports kNull.
// Unlike a crop, a resize refuses views without pixels.
int32_t resizeEntry(const ImageView* s, ImageView* d, int px, ResizeKernel kernel) {
  if (s == nullptr || d == nullptr) return kNull;
  if (s->data == nullptr || d->data == nullptr) return kNull;
  if (s->dims == 0 || d->dims == 0) return kEmpty;
  if (!hasPixels(s) || !hasPixels(d)) return kBad;
  if (!viewWalkable(s, px, s->row_stride) || !viewWalkable(d, px, d->row_stride)) return kBad;
  if (!resizeTablesFit(s, d, px)) return kBad;
  // A value left over from an earlier failure on this thread would make a successful call look
  // failed.
  workBufferMissing = false;
  kernel(s->height, s->width, s->row_stride, bytes(s), d->height, d->width, d->row_stride,
         bytes(d));
  return workBufferMissing ? kNoWorkBuffer : kOk;
}

// ---- rotation ----

// The angle as 90, 180 or 270 when it lies within 1e-9 of one of them, else 0.
int matchAngle(float angle) {
  const int candidates[3] = {90, 180, 270};
  for (int a : candidates) {
    const float diff = std::fabs(angle - static_cast<float>(a));
    // Neighbouring floats near 90 are about 7.6e-6 apart, and further apart near 180 and 270, so
    // in effect only the exact values match. 0, 360, -90 and NaN all end in 0, which callers
    // refuse.
    if (static_cast<double>(diff) <= 1e-9) return a;
  }
  return 0;
}

using RotateKernel = void (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t,
                              uint8_t*, int32_t);

// px is the bytes per pixel, used to check rows. strideUnit is the number of bytes in one step of
// the stride that the kernel expects.
int32_t rotateEntry(const ImageView* s, ImageView* d, float angle, int px, int strideUnit,
                    RotateKernel kernel) {
  if (s == nullptr || d == nullptr) return kNull;
  if (s->data == nullptr || d->data == nullptr) return kNull;
  if (s->dims == 0 || d->dims == 0) return kEmpty;
  const int a = matchAngle(angle);
  if (a == 0) return kBad;
  if (a == 180) {
    // A half turn keeps the shape, whereas a quarter turn swaps it: a 640x480 source needs a
    // 480x640 destination.
    if (d->width != s->width || d->height != s->height) return kBad;
  } else if (d->width != s->height || d->height != s->width) {
    return kBad;
  }
  // The division drops any remainder: a stride of 1022 bytes with unit 4 becomes 255 words. The
  // checks below therefore use 255 * 4 = 1020, the distance the kernel really steps.
  const int32_t ss = s->row_stride / strideUnit, ds = d->row_stride / strideUnit;
  // Testing the source is enough, since the destination has already been matched to the same two
  // sizes.
  if (!hasPixels(s)) return kBad;
  if (!viewWalkable(s, px, static_cast<int64_t>(ss) * strideUnit) ||
      !viewWalkable(d, px, static_cast<int64_t>(ds) * strideUnit))
    return kBad;
  kernel(s->height, s->width, ss, bytes(s), d->height, d->width, ds, bytes(d), a);
  return kOk;
}

// Adapts the word kernel to the RotateKernel signature. The strides count 32-bit words, so it must
// be paired with strideUnit 4, and both pointers must be aligned for uint32_t.
void rotateWords(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh, int32_t dw,
                 int32_t ds, uint8_t* dst, int32_t a) {
  rotate32BitPixels(sh, sw, ss, reinterpret_cast<const uint32_t*>(src), dh, dw, ds,
                    reinterpret_cast<uint32_t*>(dst), a);
}

// Each view covers a whole 4:2:0 buffer, so its height counts luma and chroma rows together.
// Geometry is checked before the data pointers, so a mismatched pair with null data reports kBad.
int32_t rotateYuvEntry(const ImageView* s, ImageView* d, float angle, int planar) {
  if (s == nullptr || d == nullptr) return kNull;
  if (s->dims == 0 || d->dims == 0) return kEmpty;
  const int a = matchAngle(angle);
  if (a == 0) return kBad;
  // Two thirds of the rows are luma: a buffer height of 720 gives 480. For a quarter turn of such
  // a 640-wide source, the destination must be 480 wide and 960 high, which gives 640 luma rows.
  const int64_t hs = 2 * static_cast<int64_t>(s->height) / 3;
  const int64_t hd = 2 * static_cast<int64_t>(d->height) / 3;
  if (a == 180) {
    if (d->width != s->width || hs != hd) return kBad;
  } else if (d->width != hs || s->width != hd) {
    return kBad;
  }
  if (s->data == nullptr || d->data == nullptr) return kNull;
  if (s->width < 1 || hs < 1 || d->width < 1 || hd < 1) return kBad;
  // The full height is checked, not just the luma part, because the chroma rows follow in the same
  // buffer.
  if (!viewWalkable(s, 1, s->row_stride) || !viewWalkable(d, 1, d->row_stride)) return kBad;
  workBufferMissing = false;
  rotateYuv420(s->height, s->width, s->row_stride, bytes(s), d->height, d->width, d->row_stride,
               bytes(d), a, planar);
  return workBufferMissing ? kNoWorkBuffer : kOk;
}

}  // namespace

extern "C" {

int32_t imageCropPlane(const ImageView* s, const int32_t* p, uint32_t g, ImageView* d) {
  return cropEntry(s, p, g, d, 1, cropPlane);
}
// x and width count two-byte chroma pairs, not bytes. As the gain is a whole number, the
// truncating conversion of this kernel gives the same bytes as the rounding one.
int32_t imageCropNvChroma(const ImageView* s, const int32_t* p, uint32_t g, ImageView* d) {
  return cropEntry(s, p, g, d, 2, cropNvChroma);
}
int32_t imageCrop3Channels(const ImageView* s, const int32_t* p, uint32_t g, ImageView* d) {
  return cropEntry(s, p, g, d, 3, crop3Channels);
}
int32_t imageCrop4Channels(const ImageView* s, const int32_t* p, uint32_t g, ImageView* d) {
  return cropEntry(s, p, g, d, 4, crop4Channels);
}

int32_t imageGaussianBlur(const ImageView* s, ImageView* d, int32_t size, float sigma) {
  if (s == nullptr || d == nullptr) return kNull;
  if (s->data == nullptr || d->data == nullptr) return kNull;
  if (s->dims == 0 || d->dims == 0) return kEmpty;
  // A size below 1 asks for the default of 7 taps and is accepted only with a positive sigma; the
  // negated test refuses NaN too. With an explicit size, a zero or negative sigma is allowed and
  // gaussianKernel chooses the weights from the size.
  if (size < 1) {
    if (!(sigma > 0.0f)) return kBad;
    size = 7;
  }
  if (s->width != d->width || s->height != d->height) return kBad;
  // The mirror rule needs more than size / 2 pixels each way; sigma must be a number.
  if (!hasPixels(s) || s->width <= size / 2 || s->height <= size / 2 || std::isnan(sigma))
    return kBad;
  if (!viewWalkable(s, 1, s->row_stride) || !viewWalkable(d, 1, d->row_stride)) return kBad;
  // Bounds the intermediate image, which holds one byte per pixel without row padding.
  if (!ov::CheckedSize(s->width).mul(s->height).fits_i32()) return kBad;
  workBufferMissing = false;
  gaussianBlurPlane(s->height, s->width, s->row_stride, bytes(s), size, sigma, d->row_stride,
                    bytes(d));
  return workBufferMissing ? kNoWorkBuffer : kOk;
}

int32_t imageGaussianBlurF32(const ImageView* s, ImageView* d, int32_t size, float sigma) {
  if (s == nullptr || d == nullptr) return kNull;
  if (s->data == nullptr || d->data == nullptr) return kNull;
  if (s->dims == 0 || d->dims == 0) return kEmpty;
  if (size < 1) {
    if (!(sigma > 0.0f)) return kBad;
    // The default is 9 taps here, not 7, so both sides must be at least 5 pixels.
    size = 9;
  }
  if (s->width != d->width || s->height != d->height) return kBad;
  if (!hasPixels(s) || s->width <= size / 2 || s->height <= size / 2 || std::isnan(sigma))
    return kBad;
  // The float kernel steps in whole floats, so the byte strides are divided by 4 and the
  // rounded-down values are the ones checked.
  const int32_t ss = s->row_stride / 4, ds = d->row_stride / 4;
  if (!viewWalkable(s, 4, static_cast<int64_t>(ss) * 4) ||
      !viewWalkable(d, 4, static_cast<int64_t>(ds) * 4))
    return kBad;
  if (!ov::CheckedSize(s->width).mul(s->height).mul(4).fits_i32()) return kBad;
  workBufferMissing = false;
  gaussianBlurPlaneF32(s->height, s->width, ss, static_cast<const float*>(s->data), size, sigma, ds,
                       static_cast<float*>(d->data));
  return workBufferMissing ? kNoWorkBuffer : kOk;
}

int32_t imageResizePlaneNearest(const ImageView* s, ImageView* d) {
  return resizeEntry(s, d, 1, resizeNearestPlane);
}
int32_t imageResizePlane(const ImageView* s, ImageView* d) {
  return resizeEntry(s, d, 1, resizeBilinearPlane);
}
int32_t imageResizeNvChroma(const ImageView* s, ImageView* d) {
  return resizeEntry(s, d, 2, resizeBilinearNvChroma);
}
int32_t imageResize3Channels(const ImageView* s, ImageView* d) {
  return resizeEntry(s, d, 3, resizeBilinear3Channels);
}
int32_t imageResize4Channels(const ImageView* s, ImageView* d) {
  return resizeEntry(s, d, 4, resizeBilinear4Channels);
}
// The Type1 entries share every check with the entries above and differ only in passing the area
// kernels.
int32_t imageResizePlaneType1(const ImageView* s, ImageView* d) {
  return resizeEntry(s, d, 1, resizeAreaPlane);
}
int32_t imageResizeNvChromaType1(const ImageView* s, ImageView* d) {
  return resizeEntry(s, d, 2, resizeAreaNvChroma);
}
int32_t imageResize3ChannelsType1(const ImageView* s, ImageView* d) {
  return resizeEntry(s, d, 3, resizeArea3Channels);
}
int32_t imageResize4ChannelsType1(const ImageView* s, ImageView* d) {
  return resizeEntry(s, d, 4, resizeArea4Channels);
}

// Resizes a luma plane and the interleaved chroma below it as two separate images within one
// buffer, each with its own kernel call.
int32_t imageResizeNV(const ImageView* s, ImageView* d) {
  if (s == nullptr || d == nullptr) return kNull;
  if (s->dims == 0 || d->dims == 0) return kEmpty;
  const int32_t hs = static_cast<int32_t>(2 * static_cast<int64_t>(s->height) / 3);
  const int32_t hd = static_cast<int32_t>(2 * static_cast<int64_t>(d->height) / 3);
  // Chroma has half the luma rows and one byte pair for every two luma columns, so all four luma
  // sizes must be even.
  if (hs % 2 != 0 || d->width % 2 != 0 || s->width % 2 != 0 || hd % 2 != 0) return kBad;
  if (s->data == nullptr || d->data == nullptr) return kNull;
  if (hs < 2 || hd < 2 || s->width < 2 || d->width < 2) return kBad;
  if (!viewWalkable(s, 1, s->row_stride) || !viewWalkable(d, 1, d->row_stride)) return kBad;
  // These copies carry the luma heights into the table check and leave the caller's views
  // unchanged. The pixel data is shared, not copied.
  ImageView luma_s = *s, luma_d = *d;
  luma_s.height = hs;
  luma_d.height = hd;
  // Checking luma with px = 1 also covers the chroma row length, since half as many pixels of two
  // bytes make the same number of bytes.
  if (!resizeTablesFit(&luma_s, &luma_d, 1)) return kBad;
  workBufferMissing = false;
  resizeBilinearPlane(hs, s->width, s->row_stride, bytes(s), hd, d->width, d->row_stride, bytes(d));
  // The flag is cleared once for both kernels, so it has to be read here to stop before the chroma
  // pass.
  if (workBufferMissing) return kNoWorkBuffer;
  // Chroma starts right after the luma rows: with a stride of 640 and 480 luma rows that is byte
  // 307200. Its width is passed in pairs, so 640 columns become 320.
  resizeBilinearNvChroma(
      hs / 2, s->width / 2, s->row_stride, bytes(s) + static_cast<ptrdiff_t>(s->row_stride) * hs,
      hd / 2, d->width / 2, d->row_stride, bytes(d) + static_cast<ptrdiff_t>(d->row_stride) * hd);
  return workBufferMissing ? kNoWorkBuffer : kOk;
}

int32_t imageRotateF32(const ImageView* s, ImageView* d, float angle) {
  return rotateEntry(s, d, angle, 4, 4, rotateWords);
}
int32_t imageRotateGray(const ImageView* s, ImageView* d, float angle) {
  return rotateEntry(s, d, angle, 1, 1, rotatePlane);
}
int32_t imageRotate3Channels(const ImageView* s, ImageView* d, float angle) {
  return rotateEntry(s, d, angle, 3, 1, rotate3Channels);
}
int32_t imageRotate4Channels(const ImageView* s, ImageView* d, float angle) {
  return rotateEntry(s, d, angle, 4, 1, rotate4Channels);
}
int32_t imageRotateNV12(const ImageView* s, ImageView* d, float angle) {
  return rotateYuvEntry(s, d, angle, 0);
}
// The call is the same as for NV12, because the formats differ only in the byte order within a
// chroma pair and the kernel is not told which one it has.
int32_t imageRotateNV21(const ImageView* s, ImageView* d, float angle) {
  return rotateYuvEntry(s, d, angle, 0);
}
int32_t imageRotateYUV420P(const ImageView* s, ImageView* d, float angle) {
  return rotateYuvEntry(s, d, angle, 1);
}

// The order of checks decides the status: views of different sizes with an aperture of 5 report
// kBad, not kUnsupported, and null data is noticed only after both.
int32_t imageLaplacian(const ImageView* s, ImageView* d, int32_t aperture) {
  if (d == nullptr || s == nullptr) return kNull;
  if (s->dims == 0 || d->dims == 0) return kEmpty;
  if (s->width != d->width || s->height != d->height) return kBad;
  if (aperture != 1 && aperture != 3) return kUnsupported;
  if (s->data == nullptr || d->data == nullptr) return kNull;
  // Every pixel needs a mirrored neighbour on each side.
  if (s->width < 2 || s->height < 2) return kBad;
  if (!viewWalkable(s, 1, s->row_stride) || !viewWalkable(d, 1, d->row_stride)) return kBad;
  // This kernel takes both strides before both pointers, unlike the others here. No work-buffer
  // flag is read, so once the checks pass the result is kOk.
  laplacianPlane(s->height, s->width, s->row_stride, d->row_stride, bytes(s), bytes(d), aperture);
  return kOk;
}

}  // extern "C"
