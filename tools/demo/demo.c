/* Runs what the library can do on a built-in frame and says what happened. */
#include <ovfaceunlock.h>
#include <stdio.h>
#include <stdlib.h>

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
  even.data = even_px; even.pixel_format = CV_PIX_FMT_GRAY8; even.width = W; even.height = H;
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
  return rc == CV_OK ? 0 : 1;
}
