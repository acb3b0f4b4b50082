/* Uses the library as a C caller would. */
#include <ovfaceunlock.h>
#include <stdio.h>

int main(void) {
  uint16_t frame[4 * 2 * 2];
  unsigned char even_px[8], odd_px[8];
  cv_image_t even, odd;
  int i;
  cv_result rc;
  for (i = 0; i < 16; ++i) frame[i] = (uint16_t)(i * 40);
  even.data = even_px;
  even.pixel_format = CV_PIX_FMT_GRAY8;
  even.width = 4;
  even.height = 2;
  even.stride = 4;
  even.reserved[0] = even.reserved[1] = 0;
  /* Copies the geometry; only the data pointer then differs. */
  odd = even;
  odd.data = odd_px;
  cv_face_open_log();
  cv_face_close_log();
  rc = cv_face_2pd_image_separate(frame, 4, 2, &odd, &even);
  if (rc != CV_OK) return 1;
  /* Even samples go to one image, odd to the other: frame[2] is 80, frame[3] is 120, and
     frame[14], 560, saturates to 255. */
  if (even_px[1] != 80 || odd_px[1] != 120 || even_px[7] != 255) return 2;
  if (sizeof(cv_detected_face_t) != (sizeof(void*) == 4 ? 80u : 96u)) return 3;
  printf("c_client: ok\n");
  return 0;
}
