/* Runs what the library can do on a built-in frame and says what happened. */
#include <ovfaceunlock.h>
#include <stdio.h>
#include <stdlib.h>

/* A synthetic 640x480 NV21 camera frame: converted to BGR and grey, then a face-sized square
 * cut out of its middle. */
static int convert_and_crop(void) {
  enum { FW = 640, FH = 480 };
  unsigned char* nv21 = malloc(FW * FH * 3 / 2);
  unsigned char* bgr = malloc(FW * FH * 3);
  unsigned char* grey = malloc(FW * FH);
  unsigned char* face = malloc(200 * 200 * 3);
  cv_image_t src = {0}, dst = {0}, g = {0}, f = {0};
  cv_rect_t box = {220, 140, 420, 340};
  cv_result rc;
  int x, y;
  long sum = 0;
  if (!nv21 || !bgr || !grey || !face) return 1;
  for (y = 0; y < FH; ++y)
    for (x = 0; x < FW; ++x) nv21[y * FW + x] = (unsigned char)((x + y) / 5);
  for (y = 0; y < FH / 2; ++y)
    for (x = 0; x < FW; x += 2) {
      nv21[FW * FH + y * FW + x] = 160;     /* V */
      nv21[FW * FH + y * FW + x + 1] = 100; /* U */
    }
  src.data = nv21;
  src.pixel_format = CV_PIX_FMT_NV21;
  src.width = FW;
  src.height = FH;
  src.stride = FW;
  dst.data = bgr;
  dst.pixel_format = CV_PIX_FMT_BGR888;
  dst.width = FW;
  dst.height = FH;
  dst.stride = FW * 3;
  rc = cv_face_color_convert(&src, &dst);
  printf("NV21 %dx%d to BGR: return %d, centre pixel B=%d G=%d R=%d\n", FW, FH, rc,
         bgr[(240 * FW + 320) * 3], bgr[(240 * FW + 320) * 3 + 1], bgr[(240 * FW + 320) * 3 + 2]);
  if (rc != CV_OK) return 1;
  g.data = grey;
  g.pixel_format = CV_PIX_FMT_GRAY8;
  g.width = FW;
  g.height = FH;
  g.stride = FW;
  rc = cv_face_color_convert(&src, &g);
  printf("NV21 to grey: return %d, centre %d\n", rc, grey[240 * FW + 320]);
  if (rc != CV_OK) return 1;
  f.data = face;
  f.pixel_format = CV_PIX_FMT_BGR888;
  f.width = 200;
  f.height = 200;
  f.stride = 600;
  rc = cv_face_image_crop(&dst, &box, &f);
  for (x = 0; x < 200 * 200 * 3; ++x) sum += face[x];
  printf("crop (%d, %d, %d, %d) of the BGR frame: return %d, mean %.1f\n", box.left, box.top,
         box.right, box.bottom, rc, (double)sum / (200 * 200 * 3));
  free(nv21);
  free(bgr);
  free(grey);
  free(face);
  return rc == CV_OK ? 0 : 1;
}

int main(void) {
  enum { W = 64, H = 48 };
  uint16_t* frame = malloc(sizeof(uint16_t) * W * H * 2);
  unsigned char* even_px = malloc(W * H);
  unsigned char* odd_px = malloc(W * H);
  cv_image_t even = {0}, odd = {0};
  cv_result rc;
  int x, y;
  long sum_even = 0, sum_odd = 0;
  if (!frame || !even_px || !odd_px) return 1;
  /* A synthetic dual-pixel frame: a horizontal ramp in the first sample, a vertical one in the
   * second, both running past the 8-bit range so the split has something to saturate. */
  for (y = 0; y < H; ++y)
    for (x = 0; x < W; ++x) {
      frame[(y * W + x) * 2] = (uint16_t)(x * 6);
      frame[(y * W + x) * 2 + 1] = (uint16_t)(y * 8);
    }
  even.data = even_px;
  even.pixel_format = CV_PIX_FMT_GRAY8;
  even.width = W;
  even.height = H;
  even.stride = W;
  odd = even;
  odd.data = odd_px;

  cv_face_open_log();
  printf("trace switched on\n");
  rc = cv_face_2pd_image_separate(frame, W, H, &odd, &even);
  cv_face_close_log();
  printf("trace switched off\n");
  printf("dual-pixel split of a %dx%d frame: return %d\n", W, H, rc);
  for (y = 0; y < H; ++y)
    for (x = 0; x < W; ++x) {
      sum_even += even_px[y * W + x];
      sum_odd += odd_px[y * W + x];
    }
  printf("  even image: first row %d..%d, mean %.1f\n", even_px[0], even_px[W - 1],
         (double)sum_even / (W * H));
  printf("  odd image: first column %d..%d, mean %.1f\n", odd_px[0], odd_px[(H - 1) * W],
         (double)sum_odd / (W * H));
  free(frame);
  free(even_px);
  free(odd_px);
  if (rc != CV_OK) return 1;
  return convert_and_crop();
}
