#include "cv_common_image_funcs_reg.h"

#include <initializer_list>
#include <utility>

#include "image_funcs_entries.h"

namespace ovsdk {

ImageFuncManager::~ImageFuncManager() {
  image_convert_funcs.clear();
  image_flip_funcs.clear();
  image_crop_funcs.clear();
  image_rotate_funcs.clear();
  image_resize_type1_funcs.clear();
  image_resize_funcs.clear();
}

ImageFuncManager& image_func_manager() {
  static ImageFuncManager manager;
  return manager;
}

namespace {

using namespace ovsdk::img;

constexpr cv_pixel_format F(int v) { return static_cast<cv_pixel_format>(v); }

// One entry object stored under several keys.
template <typename Map, typename Fn>
void put(Map& map, std::initializer_list<int> keys, Fn fn) {
  const typename Map::mapped_type entry(fn);
  for (int k : keys) map[F(k)] = entry;
}

void put_convert(ImageFuncManager& m, std::initializer_list<std::pair<int, int>> pairs,
                 ImageConvertFunc fn) {
  for (const auto& p : pairs) m.image_convert_funcs[F(p.first)][F(p.second)] = fn;
}

}  // namespace

void init_image_funcs() {
  ImageFuncManager& m = image_func_manager();

  put(m.image_resize_funcs, {8}, &resize_gray16);
  put(m.image_resize_funcs, {0}, &resize_plane<0>);
  put(m.image_resize_funcs, {5, 7}, &resize_3ch<0>);
  put(m.image_resize_funcs, {9}, &resize_rgb565<0>);
  put(m.image_resize_funcs, {10, 4, 6}, &resize_4ch<0>);
  put(m.image_resize_funcs, {2, 3}, &resize_nv<0>);
  put(m.image_resize_funcs, {1}, &resize_i420<0>);

  put(m.image_resize_type1_funcs, {0}, &resize_plane<1>);
  put(m.image_resize_type1_funcs, {5, 7}, &resize_3ch<1>);
  put(m.image_resize_type1_funcs, {9}, &resize_rgb565<1>);
  put(m.image_resize_type1_funcs, {10, 4, 6}, &resize_4ch<1>);
  put(m.image_resize_type1_funcs, {2, 3}, &resize_nv<1>);
  put(m.image_resize_type1_funcs, {1}, &resize_i420<1>);

  put(m.image_rotate_funcs, {8, 9}, &rotate_16bit);
  put(m.image_rotate_funcs, {0}, &rotate_gray);
  put(m.image_rotate_funcs, {5, 7}, &rotate_3ch);
  put(m.image_rotate_funcs, {10, 4, 6}, &rotate_4ch);
  put(m.image_rotate_funcs, {2}, &rotate_nv12);
  put(m.image_rotate_funcs, {3}, &rotate_nv21);
  put(m.image_rotate_funcs, {1}, &rotate_i420);

  put(m.image_crop_funcs, {8, 9}, &crop_16bit);
  put(m.image_crop_funcs, {0}, &crop_plane);
  put(m.image_crop_funcs, {5, 7}, &crop_3ch);
  put(m.image_crop_funcs, {4, 6, 10}, &crop_4ch);
  put(m.image_crop_funcs, {2, 3}, &crop_nv);
  put(m.image_crop_funcs, {1}, &crop_i420);

  put(m.image_flip_funcs, {0}, &flip_packed<1>);
  put(m.image_flip_funcs, {9, 8}, &flip_packed<2>);
  put(m.image_flip_funcs, {5, 7}, &flip_packed<3>);
  put(m.image_flip_funcs, {10, 4, 6}, &flip_packed<4>);
  put(m.image_flip_funcs, {2, 3}, &flip_nv);
  put(m.image_flip_funcs, {1}, &flip_i420);

  // Conversion entries in the order of their numbers.
  put_convert(m, {{5, 9}}, &convert_bgr_to_rgb565);                       // 1
  put_convert(m, {{0, 2}, {0, 3}, {0, 1}}, &convert_gray_to_yuv);        // 2
  put_convert(m, {{7, 0}}, &convert_rgb_order_to_gray<3>);               // 3
  put_convert(m, {{6, 0}}, &convert_rgb_order_to_gray<4>);               // 4
  put_convert(m, {{1, 0}, {2, 0}, {3, 0}}, &convert_yuv_to_gray);        // 5
  put_convert(m, {{2, 1}, {3, 1}}, &convert_nv_to_i420);                 // 6
  put_convert(m, {{1, 2}, {1, 3}}, &convert_i420_to_nv);                 // 7
  put_convert(m, {{2, 3}, {3, 2}}, &convert_nv_swap);                    // 8
  put_convert(m, {{0, 5}, {0, 7}}, &convert_gray_to_3);                  // 9
  put_convert(m, {{0, 4}, {0, 6}}, &convert_gray_to_4);                  // 10
  put_convert(m, {{5, 0}}, &convert_bgr_to_gray);                        // 11
  put_convert(m, {{5, 7}}, &convert_bgr_to_rgb);
  put_convert(m, {{5, 4}}, &convert_bgr_to_bgra);
  put_convert(m, {{5, 10}}, &convert_bgr_to_abgr);
  put_convert(m, {{5, 6}}, &convert_bgr_to_rgba);                        // 15
  put_convert(m, {{5, 2}}, &convert_bgr_to_nv12);
  put_convert(m, {{5, 3}}, &convert_bgr_to_nv21);
  put_convert(m, {{5, 1}}, &convert_bgr_to_i420);
  put_convert(m, {{7, 5}}, &convert_rgb_to_bgr);
  put_convert(m, {{7, 6}}, &convert_rgb_to_rgba);                        // 20
  put_convert(m, {{7, 4}}, &convert_rgb_to_bgra);
  put_convert(m, {{7, 2}}, &convert_rgb_to_nv12);
  put_convert(m, {{7, 3}}, &convert_rgb_to_nv21);
  put_convert(m, {{7, 1}}, &convert_rgb_to_i420);
  put_convert(m, {{4, 0}}, &convert_bgra_to_gray);                       // 25
  put_convert(m, {{4, 5}}, &convert_bgra_to_bgr);
  put_convert(m, {{4, 7}}, &convert_bgra_to_rgb);
  put_convert(m, {{4, 6}}, &convert_bgra_to_rgba);
  put_convert(m, {{4, 2}}, &convert_bgra_to_nv12);
  put_convert(m, {{4, 3}}, &convert_bgra_to_nv21);                       // 30
  put_convert(m, {{4, 1}}, &convert_bgra_to_i420);
  put_convert(m, {{6, 7}}, &convert_rgba_to_rgb);
  put_convert(m, {{6, 5}}, &convert_rgba_to_bgr);
  put_convert(m, {{6, 4}}, &convert_rgba_to_bgra);
  put_convert(m, {{6, 2}}, &convert_rgba_to_nv12);                       // 35
  put_convert(m, {{6, 3}}, &convert_rgba_to_nv21);
  put_convert(m, {{6, 1}}, &convert_rgba_to_i420);
  put_convert(m, {{2, 5}}, &convert_nv12_to_bgr);
  put_convert(m, {{2, 7}}, &convert_nv12_to_rgb);
  put_convert(m, {{2, 4}}, &convert_nv12_to_bgra);                       // 40
  put_convert(m, {{2, 6}}, &convert_nv12_to_rgba);
  put_convert(m, {{3, 5}}, &convert_nv21_to_bgr);
  put_convert(m, {{3, 7}}, &convert_nv21_to_rgb);
  put_convert(m, {{3, 4}}, &convert_nv21_to_bgra);
  put_convert(m, {{3, 6}}, &convert_nv21_to_rgba);                       // 45
  put_convert(m, {{1, 5}}, &convert_i420_to_bgr);
  put_convert(m, {{1, 7}}, &convert_i420_to_rgb);
  put_convert(m, {{1, 4}}, &convert_i420_to_bgra);
  put_convert(m, {{1, 6}}, &convert_i420_to_rgba);
  put_convert(m, {{9, 5}}, &convert_rgb565_to_bgr);                      // 50
  put_convert(m, {{9, 0}}, &convert_rgb565_to_gray);
  put_convert(m, {{10, 0}}, &convert_abgr_to_gray);                      // 52
}

namespace {
// Fills the tables while the library loads, before any caller can reach them.
struct ImageFuncsInit {
  ImageFuncsInit() { init_image_funcs(); }
} g_image_funcs_init;
}  // namespace

}  // namespace ovsdk
