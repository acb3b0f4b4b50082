// Where the pixels of a cv_image_t record lie, and the views the image kernels take.
//
// Packed formats: height rows of width x bytes-per-pixel bytes, stride bytes apart.
// NV12/NV21: height luma rows, then height/2 rows of width/2 chroma pairs, all stride bytes
// apart (so a padded frame keeps its padding on the chroma rows too).
// YUV420P: luma, U plane, V plane back to back; the stride must equal the width.
#ifndef OV_IMAGE_LAYOUT_H
#define OV_IMAGE_LAYOUT_H

#include <imageproc/image_kernels.h>
#include <ovfaceunlock.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ovsdk::img {

// Source path named in the failure messages of the table entries.
extern const char* const kTableHeaderPath;

int bytes_per_pixel(int fmt);  // 0 for a format outside 0 to 10
bool is_yuv420(int fmt);
bool is_nv(int fmt);

// CV_OK when the record describes an image the tables can work on, else the code: -1 null
// data, sizes below 1, a stride below the row (YUV420P: other than the width) or a byte
// count above INT32_MAX; -6 a format outside 0 to 10; -8 an odd size of a 4:2:0 format.
int check_record(const cv_image_t* img);

// Byte offset of row y of the chroma part of an NV or YUV420P record.
inline size_t luma_bytes(const cv_image_t* img) {
  return static_cast<size_t>(img->stride) * static_cast<size_t>(img->height);
}

uint8_t* row(const cv_image_t* img, int y);  // packed row, or luma row

// 16-bit samples of GRAY16 and RGB565 records: a caller's stride (or data pointer) may be odd,
// so samples are moved bytewise rather than through a possibly misaligned uint16_t.
inline uint16_t load_u16(const uint8_t* row_bytes, int x) {
  uint16_t v;
  std::memcpy(&v, row_bytes + 2 * static_cast<size_t>(x), sizeof v);
  return v;
}
inline void store_u16(uint8_t* row_bytes, int x, uint16_t v) {
  std::memcpy(row_bytes + 2 * static_cast<size_t>(x), &v, sizeof v);
}

// Views over existing memory.
ImageView view(void* data, int width, int height, int stride, uint32_t channels);
ImageView whole_view(const cv_image_t* img);  // packed image, or a whole 4:2:0 buffer
ImageView luma_view(const cv_image_t* img);
ImageView nv_chroma_view(const cv_image_t* img);  // w/2 x h/2 pairs
ImageView u_view(const cv_image_t* img);          // YUV420P
ImageView v_view(const cv_image_t* img);          // YUV420P

// Whether the bytes two checked records cover share any byte, and whether they are one image
// (same data, stride and size).
bool records_overlap(const cv_image_t* a, const cv_image_t* b);
bool same_layout(const cv_image_t* a, const cv_image_t* b);

// Copies a same-format, same-size image row by row with each record's own stride; nothing to
// do when both records are one image. Other overlapping records are refused by the callers.
void copy_image(const cv_image_t* src, cv_image_t* dst);

// Logs a failed entry condition as the tables' assertion message (the process goes on).
void log_failure(int line, const char* expr);

}  // namespace ovsdk::img

#endif
