/*
 * Builds the lookup tables that tell which function resizes, rotates, crops, flips or converts an
 * image of a given pixel format. One process-wide manager holds the maps, init_image_funcs fills
 * them, and a static object runs that function while the library loads. The public operations then
 * only look up an entry and call it. Single-image operations are keyed by one format, conversions
 * by source format and then destination format. A missing entry is what makes a format
 * unsupported, so readers must search with find and never create entries by indexing.
 */
#include "cv_common_image_funcs_reg.h"

#include <initializer_list>
#include <utility>

#include "image_funcs_entries.h"

namespace ovsdk {

// Runs during static destruction, because the shared instance is a function-local static. Code
// that runs later in the shutdown must not look up a function any more.
ImageFuncManager::~ImageFuncManager() {
  image_convert_funcs.clear();
  image_flip_funcs.clear();
  image_crop_funcs.clear();
  image_rotate_funcs.clear();
  image_resize_type1_funcs.clear();
  image_resize_funcs.clear();
}

// The instance is built on the first call, so it exists even when that call comes from a static
// initializer, as it does at the end of this file. The language makes the construction itself
// thread-safe, but nothing here locks later writes to the maps.
ImageFuncManager& image_func_manager() {
  static ImageFuncManager manager;
  return manager;
}

namespace {

using namespace ovsdk::img;

// These are compile-time constants, so they already hold their values when the tables are filled
// during static initialization.
constexpr cv_pixel_format kGray8 = CV_PIX_FMT_GRAY8;
constexpr cv_pixel_format kYuv420p = CV_PIX_FMT_YUV420P;
constexpr cv_pixel_format kNv12 = CV_PIX_FMT_NV12;
constexpr cv_pixel_format kNv21 = CV_PIX_FMT_NV21;
constexpr cv_pixel_format kBgra8888 = CV_PIX_FMT_BGRA8888;
constexpr cv_pixel_format kBgr888 = CV_PIX_FMT_BGR888;
constexpr cv_pixel_format kRgba8888 = CV_PIX_FMT_RGBA8888;
constexpr cv_pixel_format kRgb888 = CV_PIX_FMT_RGB888;
constexpr cv_pixel_format kGray16 = CV_PIX_FMT_GRAY16;
constexpr cv_pixel_format kRgb565 = CV_PIX_FMT_RGB565;
constexpr cv_pixel_format kAbgr8888 = CV_PIX_FMT_ABGR8888;

// One entry object stored under several keys.
template <typename Map, typename Fn>
void put(Map& map, std::initializer_list<cv_pixel_format> keys, Fn fn) {
  // The function pointer is turned into the map's value type once and then assigned to each key.
  // Assignment overwrites, so if a key appears in two rows of the same table, the later row
  // silently wins.
  const typename Map::mapped_type entry(fn);
  for (cv_pixel_format k : keys) map[k] = entry;
}

// Each pair is one direction, source first: {kNv12, kNv21} covers NV12 to NV21 only, and the way
// back needs its own pair. Indexing by the source creates its inner map on first use.
void put_convert(ImageFuncManager& m,
                 std::initializer_list<std::pair<cv_pixel_format, cv_pixel_format>> pairs,
                 ImageConvertFunc fn) {
  for (const auto& p : pairs) m.image_convert_funcs[p.first][p.second] = fn;
}

}  // namespace

// A second call stores the same entries again and changes nothing, but it writes without a lock
// and so must not run while another thread looks up a function.
void init_image_funcs() {
  ImageFuncManager& m = image_func_manager();

  // GRAY16 is registered in this table only and has no row in image_resize_type1_funcs. Resizing a
  // GRAY16 image to another size with a nonzero resize_type therefore ends in CV_ERR_PIXEL_FORMAT.
  put(m.image_resize_funcs, {kGray16}, &resize_gray16);
  put(m.image_resize_funcs, {kGray8}, &resize_plane<0>);
  put(m.image_resize_funcs, {kBgr888, kRgb888}, &resize_3ch<0>);
  put(m.image_resize_funcs, {kRgb565}, &resize_rgb565<0>);
  put(m.image_resize_funcs, {kAbgr8888, kBgra8888, kRgba8888}, &resize_4ch<0>);
  put(m.image_resize_funcs, {kNv12, kNv21}, &resize_nv<0>);
  put(m.image_resize_funcs, {kYuv420p}, &resize_i420<0>);

  // Same rows as above with template argument 1, except for GRAY16. A format added to one resize
  // table has to be added to the other as well to work with both resize types.
  put(m.image_resize_type1_funcs, {kGray8}, &resize_plane<1>);
  put(m.image_resize_type1_funcs, {kBgr888, kRgb888}, &resize_3ch<1>);
  put(m.image_resize_type1_funcs, {kRgb565}, &resize_rgb565<1>);
  put(m.image_resize_type1_funcs, {kAbgr8888, kBgra8888, kRgba8888}, &resize_4ch<1>);
  put(m.image_resize_type1_funcs, {kNv12, kNv21}, &resize_nv<1>);
  put(m.image_resize_type1_funcs, {kYuv420p}, &resize_i420<1>);

  // Rotation moves whole two-byte pixels without looking inside them, so GRAY16 and RGB565 can
  // share a function here, while the resize table gives them separate ones.
  put(m.image_rotate_funcs, {kGray16, kRgb565}, &rotate_16bit);
  put(m.image_rotate_funcs, {kGray8}, &rotate_gray);
  put(m.image_rotate_funcs, {kBgr888, kRgb888}, &rotate_3ch);
  put(m.image_rotate_funcs, {kAbgr8888, kBgra8888, kRgba8888}, &rotate_4ch);
  // Unlike resize, crop and flip, rotation has a separate function for each chroma order, so a
  // change in one does not reach the other.
  put(m.image_rotate_funcs, {kNv12}, &rotate_nv12);
  put(m.image_rotate_funcs, {kNv21}, &rotate_nv21);
  put(m.image_rotate_funcs, {kYuv420p}, &rotate_i420);

  put(m.image_crop_funcs, {kGray16, kRgb565}, &crop_16bit);
  put(m.image_crop_funcs, {kGray8}, &crop_plane);
  put(m.image_crop_funcs, {kBgr888, kRgb888}, &crop_3ch);
  put(m.image_crop_funcs, {kBgra8888, kRgba8888, kAbgr8888}, &crop_4ch);
  put(m.image_crop_funcs, {kNv12, kNv21}, &crop_nv);
  put(m.image_crop_funcs, {kYuv420p}, &crop_i420);

  // The template argument is the number of bytes per pixel: 1 for GRAY8, 2 for RGB565 and GRAY16,
  // 3 for BGR888 and RGB888, 4 for the formats with a fourth channel.
  put(m.image_flip_funcs, {kGray8}, &flip_packed<1>);
  put(m.image_flip_funcs, {kRgb565, kGray16}, &flip_packed<2>);
  put(m.image_flip_funcs, {kBgr888, kRgb888}, &flip_packed<3>);
  put(m.image_flip_funcs, {kAbgr8888, kBgra8888, kRgba8888}, &flip_packed<4>);
  put(m.image_flip_funcs, {kNv12, kNv21}, &flip_nv);
  put(m.image_flip_funcs, {kYuv420p}, &flip_i420);

  // Conversion entries in the order of their numbers.
  put_convert(m, {{kBgr888, kRgb565}}, &convert_bgr_to_rgb565);  // 1
  // 2
  put_convert(m, {{kGray8, kNv12}, {kGray8, kNv21}, {kGray8, kYuv420p}}, &convert_gray_to_yuv);
  put_convert(m, {{kRgb888, kGray8}}, &convert_rgb_order_to_gray<3>);    // 3
  put_convert(m, {{kRgba8888, kGray8}}, &convert_rgb_order_to_gray<4>);  // 4
  // 5
  put_convert(m, {{kYuv420p, kGray8}, {kNv12, kGray8}, {kNv21, kGray8}}, &convert_yuv_to_gray);
  // One function serves both chroma orders. It is handed nothing but the two records, so their
  // pixel_format is what tells NV12 from NV21.
  put_convert(m, {{kNv12, kYuv420p}, {kNv21, kYuv420p}}, &convert_nv_to_i420);     // 6
  put_convert(m, {{kYuv420p, kNv12}, {kYuv420p, kNv21}}, &convert_i420_to_nv);     // 7
  put_convert(m, {{kNv12, kNv21}, {kNv21, kNv12}}, &convert_nv_swap);              // 8
  put_convert(m, {{kGray8, kBgr888}, {kGray8, kRgb888}}, &convert_gray_to_3);      // 9
  put_convert(m, {{kGray8, kBgra8888}, {kGray8, kRgba8888}}, &convert_gray_to_4);  // 10
  put_convert(m, {{kBgr888, kGray8}}, &convert_bgr_to_gray);                       // 11
  put_convert(m, {{kBgr888, kRgb888}}, &convert_bgr_to_rgb);
  put_convert(m, {{kBgr888, kBgra8888}}, &convert_bgr_to_bgra);
  put_convert(m, {{kBgr888, kAbgr8888}}, &convert_bgr_to_abgr);
  put_convert(m, {{kBgr888, kRgba8888}}, &convert_bgr_to_rgba);  // 15
  put_convert(m, {{kBgr888, kNv12}}, &convert_bgr_to_nv12);
  put_convert(m, {{kBgr888, kNv21}}, &convert_bgr_to_nv21);
  put_convert(m, {{kBgr888, kYuv420p}}, &convert_bgr_to_i420);
  put_convert(m, {{kRgb888, kBgr888}}, &convert_rgb_to_bgr);
  put_convert(m, {{kRgb888, kRgba8888}}, &convert_rgb_to_rgba);  // 20
  put_convert(m, {{kRgb888, kBgra8888}}, &convert_rgb_to_bgra);
  put_convert(m, {{kRgb888, kNv12}}, &convert_rgb_to_nv12);
  put_convert(m, {{kRgb888, kNv21}}, &convert_rgb_to_nv21);
  put_convert(m, {{kRgb888, kYuv420p}}, &convert_rgb_to_i420);
  put_convert(m, {{kBgra8888, kGray8}}, &convert_bgra_to_gray);  // 25
  put_convert(m, {{kBgra8888, kBgr888}}, &convert_bgra_to_bgr);
  put_convert(m, {{kBgra8888, kRgb888}}, &convert_bgra_to_rgb);
  put_convert(m, {{kBgra8888, kRgba8888}}, &convert_bgra_to_rgba);
  put_convert(m, {{kBgra8888, kNv12}}, &convert_bgra_to_nv12);
  put_convert(m, {{kBgra8888, kNv21}}, &convert_bgra_to_nv21);  // 30
  put_convert(m, {{kBgra8888, kYuv420p}}, &convert_bgra_to_i420);
  put_convert(m, {{kRgba8888, kRgb888}}, &convert_rgba_to_rgb);
  put_convert(m, {{kRgba8888, kBgr888}}, &convert_rgba_to_bgr);
  put_convert(m, {{kRgba8888, kBgra8888}}, &convert_rgba_to_bgra);
  put_convert(m, {{kRgba8888, kNv12}}, &convert_rgba_to_nv12);  // 35
  put_convert(m, {{kRgba8888, kNv21}}, &convert_rgba_to_nv21);
  put_convert(m, {{kRgba8888, kYuv420p}}, &convert_rgba_to_i420);
  put_convert(m, {{kNv12, kBgr888}}, &convert_nv12_to_bgr);
  put_convert(m, {{kNv12, kRgb888}}, &convert_nv12_to_rgb);
  put_convert(m, {{kNv12, kBgra8888}}, &convert_nv12_to_bgra);  // 40
  put_convert(m, {{kNv12, kRgba8888}}, &convert_nv12_to_rgba);
  put_convert(m, {{kNv21, kBgr888}}, &convert_nv21_to_bgr);
  put_convert(m, {{kNv21, kRgb888}}, &convert_nv21_to_rgb);
  put_convert(m, {{kNv21, kBgra8888}}, &convert_nv21_to_bgra);
  put_convert(m, {{kNv21, kRgba8888}}, &convert_nv21_to_rgba);  // 45
  put_convert(m, {{kYuv420p, kBgr888}}, &convert_i420_to_bgr);
  put_convert(m, {{kYuv420p, kRgb888}}, &convert_i420_to_rgb);
  put_convert(m, {{kYuv420p, kBgra8888}}, &convert_i420_to_bgra);
  put_convert(m, {{kYuv420p, kRgba8888}}, &convert_i420_to_rgba);
  // RGB565 converts only to BGR888 and GRAY8, and ABGR8888 only to GRAY8; each of the two is
  // reached only from BGR888. Going from RGB565 to NV12, for example, takes two calls with BGR888
  // in between. GRAY16 has no row at all, because cv_common_color_convert handles it before the
  // lookup.
  put_convert(m, {{kRgb565, kBgr888}}, &convert_rgb565_to_bgr);  // 50
  put_convert(m, {{kRgb565, kGray8}}, &convert_rgb565_to_gray);
  put_convert(m, {{kAbgr8888, kGray8}}, &convert_abgr_to_gray);  // 52
}

namespace {
// Fills the tables while the library loads, before any caller can reach them.
struct ImageFuncsInit {
  // This object sits in the same file as image_func_manager, so a program that links the accessor
  // also gets the code that fills the tables.
  ImageFuncsInit() { init_image_funcs(); }
} g_image_funcs_init;
}  // namespace

}  // namespace ovsdk
