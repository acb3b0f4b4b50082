/*
 * Holds one image and a list of faces and owns both, freeing them in Clear and the destructor.
 * Format conversion, resizing and dark enhancement finish a new image before replaceImage releases
 * the old one, so a failure leaves the frame as it was. They return nothing, so a caller has to
 * look at the image to learn whether they worked. The faces share one point count, and the whole
 * list is rebuilt when it changes.
 */
#include "live/frame.h"

#include <cv_common.h>
#include <cv_common_image_utilities.h>

#include <cstring>
#include <new>

namespace live {

// Spreads the byte values by their cumulative counts. The first level from 1 up at which the
// running sum is not 0 maps to 0, as does level 0. For 10, 10, 20, 30 the minimum is 2, so 20
// becomes (3 - 2) * 255 / 4 = 63 and 30 becomes 127. With an odd count the last byte is neither
// counted nor changed.
void equalizeHistogramInPlace(uint8_t* data, int count) {
  if (data == nullptr || count < 2) return;
  const int n = (count / 2) * 2;
  int64_t hist[256] = {0};
  for (int i = 0; i < n; ++i) ++hist[data[i]];
  uint8_t table[256] = {0};
  int64_t sum = hist[0];
  int64_t minimum = 0;
  bool found = false;
  for (int v = 1; v < 256; ++v) {
    sum += hist[v];
    if (!found && sum != 0) {
      minimum = sum;
      found = true;
    }
    // 64-bit products: (sum - minimum) * 255 overflows 32 bits on large planes.
    if (found) table[v] = static_cast<uint8_t>(((sum - minimum) * 255) / count);
  }
  for (int i = 0; i < n; ++i) data[i] = table[data[i]];
}

namespace {

cv_landmarks_t* newFace(int point_count) {
  auto* face = new (std::nothrow) cv_landmarks_t();
  if (face == nullptr) return nullptr;
  face->points_array = new (std::nothrow) cv_point3f_t[static_cast<size_t>(point_count)];
  face->occlusion = new (std::nothrow) unsigned char[static_cast<size_t>(point_count)];
  // One array may exist without the other; delete[] on a null pointer does nothing, so both can be
  // freed here.
  if (face->points_array == nullptr || face->occlusion == nullptr) {
    delete[] face->points_array;
    delete[] face->occlusion;
    delete face;
    return nullptr;
  }
  face->points_count = point_count;
  return face;
}

void deleteFace(cv_landmarks_t* face) {
  if (face == nullptr) return;
  delete[] face->points_array;
  delete[] face->occlusion;
  delete face;
}

// A new image of the same size in format, converted from src, with src's trailing words.
cv_image_t* convertedCopy(const cv_image_t* src, int width, int height, cv_pixel_format format) {
  cv_image_t* out = nullptr;
  if (cv_image_allocate(width, height, format, &out) != CV_OK) return nullptr;
  if (cv_common_color_convert(src, out) != CV_OK) {
    cv_image_release(out);
    return nullptr;
  }
  return out;
}

// convertedCopy does not call this, so code that keeps a new image runs it before replaceImage,
// while the old image can still be read.
void carryWords(const cv_image_t* from, cv_image_t* to) {
  to->reserved[0] = from->reserved[0];
  to->reserved[1] = from->reserved[1];
}

}  // namespace

Frame::~Frame() { Clear(); }

void Frame::Clear() {
  ReleaseImage();
  ClearFaces();
}

void Frame::ClearFaces() {
  for (cv_landmarks_t* f : faces) deleteFace(f);
  faces.clear();
}

// The returned image stays owned by the frame. A matching one comes back with its contents;
// otherwise a new one replaces it and the old pixels are not carried over. On failure the old
// image stays and null is returned.
cv_image_t* Frame::EnsureImage(int width, int height, int pixel_format) {
  if (image != nullptr && image->width == width && image->height == height &&
      image->pixel_format == pixel_format)
    return image;
  cv_image_t* next = nullptr;
  if (cv_image_allocate(width, height, static_cast<cv_pixel_format>(pixel_format), &next) != CV_OK)
    return nullptr;
  replaceImage(next);
  return image;
}

void Frame::ReleaseImage() {
  cv_image_release(image);
  image = nullptr;
}

void Frame::replaceImage(cv_image_t* next) {
  cv_image_release(image);
  image = next;
}

void Frame::SetImage(const cv_image_t& source) {
  // With equal size and format the existing buffer is refilled, so pointers to the image stay
  // valid.
  if (image != nullptr && image->width == source.width && image->height == source.height &&
      image->pixel_format == source.pixel_format) {
    if (cv_common_color_convert(&source, image) == CV_OK) carryWords(&source, image);
    return;
  }
  cv_image_t* next = convertedCopy(&source, source.width, source.height, source.pixel_format);
  if (next == nullptr) return;
  carryWords(&source, next);
  replaceImage(next);
}

void Frame::SetFaceCount(int face_count, int point_count) {
  // Face 0 speaks for all faces, since they are made with the same point count. When both counts
  // match, the existing points are kept.
  const int current = faces.empty() ? 0 : faces[0]->points_count;
  if (static_cast<int>(faces.size()) == face_count && current == point_count) return;
  ClearFaces();
  if (face_count <= 0 || point_count < 0) return;
  std::vector<cv_landmarks_t*> made;
  for (int i = 0; i < face_count; ++i) {
    cv_landmarks_t* f = newFace(point_count);
    if (f == nullptr) {  // out of memory: no faces rather than some
      for (cv_landmarks_t* g : made) deleteFace(g);
      return;
    }
    made.push_back(f);
  }
  faces.swap(made);
}

void Frame::SetFaceLandmarks(int face_index, const cv_landmarks_t* source) {
  if (source == nullptr || face_index < 0 || face_index >= static_cast<int>(faces.size())) return;
  if (source->points_count < 0 || (source->points_count > 0 && source->points_array == nullptr))
    return;
  // A different point count rebuilds every face, which drops points set earlier for the others. If
  // that runs out of memory the list is empty, hence the second index check.
  if (faces[0]->points_count != source->points_count) {
    SetFaceCount(static_cast<int>(faces.size()), source->points_count);
    if (face_index >= static_cast<int>(faces.size())) return;
  }
  cv_landmarks_t* f = faces[static_cast<size_t>(face_index)];
  for (int i = 0; i < f->points_count; ++i) {
    // Only x and y are taken over; nothing else in the face is written.
    f->points_array[i].x = source->points_array[i].x;
    f->points_array[i].y = source->points_array[i].y;
  }
}

void Frame::CopyFrom(const Frame& source) {
  if (&source == this || source.image == nullptr) return;
  SetImage(*source.image);
  const int points = source.faces.empty() ? 0 : source.faces[0]->points_count;
  // Sizing the list first keeps the loop below from rebuilding it when the source faces share one
  // point count.
  SetFaceCount(static_cast<int>(source.faces.size()), points);
  for (size_t i = 0; i < source.faces.size(); ++i)
    SetFaceLandmarks(static_cast<int>(i), source.faces[i]);
}

void Frame::Resize(int width, int height) {
  if (image == nullptr || width < 1 || height < 1) return;
  if (image->width == width && image->height == height) return;
  cv_image_t* next = nullptr;
  if (cv_image_allocate(width, height, image->pixel_format, &next) != CV_OK) return;
  if (cv_common_image_resize(image, next, 0) != CV_OK) {
    cv_image_release(next);
    return;
  }
  carryWords(image, next);
  // The factors need the old size, so they are taken before replaceImage. Going from 640 x 480 to
  // 320 x 240 gives 0.5 for both, and a point at (100, 60) moves to (50, 30).
  const float sx = static_cast<float>(width) / static_cast<float>(image->width);
  const float sy = static_cast<float>(height) / static_cast<float>(image->height);
  for (cv_landmarks_t* f : faces) {
    for (int i = 0; i < f->points_count; ++i) {
      f->points_array[i].x *= sx;
      f->points_array[i].y *= sy;
    }
  }
  replaceImage(next);
}

void Frame::EnhanceDark() {
  if (image == nullptr) return;
  const int w = image->width, h = image->height;
  // Odd sizes have no NV21 form: the frame stays as it is.
  cv_image_t* yuv = convertedCopy(image, w, h, CV_PIX_FMT_NV21);
  if (yuv == nullptr) return;
  const int64_t n = static_cast<int64_t>(w) * h;
  int64_t sum = 0;
  // NV21 starts with the full brightness plane, so the first w * h bytes give the mean. Only these
  // are equalized; the colour bytes after them stay.
  for (int64_t i = 0; i < n; ++i) sum += yuv->data[i];
  if (sum / n < 90) equalizeHistogramInPlace(yuv->data, static_cast<int>(n));
  cv_image_t* back = convertedCopy(yuv, w, h, image->pixel_format);
  cv_image_release(yuv);
  if (back == nullptr) return;
  carryWords(image, back);
  replaceImage(back);
}

// On failure the old format stays, so a caller that depends on the new one must check pixel_format
// afterwards.
void Frame::convertTo(cv_pixel_format format) {
  if (image == nullptr || image->pixel_format == format) return;
  cv_image_t* next = convertedCopy(image, image->width, image->height, format);
  if (next == nullptr) return;
  carryWords(image, next);
  replaceImage(next);
}

void Frame::ToBGR() { convertTo(CV_PIX_FMT_BGR888); }

void Frame::ToGray() { convertTo(CV_PIX_FMT_GRAY8); }

}  // namespace live
