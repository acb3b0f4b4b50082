// Colour conversions of the unlock chain against libyuv built with NEON (NEON forced), 640x480,
// packed rows. libyuv's byte orders: RGB24 = B,G,R; RAW = R,G,B; ARGB = B,G,R,A; RGBA = A,B,G,R.
// The peers' arithmetic differs where their formulas do (BT.601 video range in libyuv's I420
// and NV21 decoders, full range in its J formats, averaged chroma in its encoders); the work per
// pixel (loads, stores, chroma layout) is the same.
#include <imageproc/image_kernels.h>

#include <libyuv.h>

#include <cstdlib>
#include <memory>

#include "cases.h"

namespace armcount {
namespace {

// Every conversion runs at this one size with rows packed, so strides are just the width times the
// bytes per pixel. kPx is 307200, and both dimensions are even, which lets the 4:2:0 chroma planes
// halve exactly.
constexpr int W = 640, H = 480;
constexpr size_t kPx = static_cast<size_t>(W) * H;

// Source buffers, filled once from fixed seeds. The 4:2:0 buffer takes 460800 bytes, 307200 of
// luma followed by 153600 of chroma.
struct Frames {
  std::vector<uint8_t> yuv = randomBytes(kPx * 3 / 2, 21), grey = randomBytes(kPx, 22);
  std::vector<uint8_t> bgr = randomBytes(kPx * 3, 23), bgra = randomBytes(kPx * 4, 24);
};
// The function-local static makes the first call build the buffers and later calls share them, so
// the project and its peer read the same source bytes.
std::shared_ptr<Frames> frames() {
  static std::shared_ptr<Frames> f = std::make_shared<Frames>();
  return f;
}

using Entry = ImageKernelStatus (*)(const ImageView*, const ImageView*);

// Planes of a 4:2:0 buffer of W x H.
uint8_t* uPlane(uint8_t* p) { return p + kPx; }
// V starts after luma and a quarter-size U plane: 307200 + 76800 = 384000, and its own 76800 bytes
// end exactly at 460800.
uint8_t* vPlane(uint8_t* p) { return p + kPx + kPx / 4; }

// One row drives two cases: the project's entry and the peer's call share the label and the source
// buffer, and each writes its own destination.
struct Work {
  const char* tag;    // case-id stem
  const char* label;  // work label
  const char* peer;   // libyuv function
  Entry ours;
  // These values also select the source buffer in src() and set the output size in bytes(), so a
  // new layout needs support in both, and in viewOf().
  int in, out;  // bytes per pixel, 0 for a whole 4:2:0 buffer
  // The peer's call on (source, destination).
  void (*yuv)(const uint8_t* s, uint8_t* d);
};

// Zero selects the 4:2:0 buffer whatever its chroma order, so NV21, NV12 and I420 rows decode the
// same bytes under different interpretations. Values other than 0, 1 and 3 fall through to the
// four-channel buffer.
const uint8_t* src(const Frames& f, int in) {
  switch (in) {
    case 0:
      return f.yuv.data();
    case 1:
      return f.grey.data();
    case 3:
      return f.bgr.data();
    default:
      return f.bgra.data();
  }
}
// For 640x480 this gives 460800 bytes for a 4:2:0 buffer, 921600 for three channels and 1228800
// for four.
size_t bytes(int px) { return px == 0 ? kPx * 3 / 2 : kPx * px; }
// A 4:2:0 buffer is described as a single-channel image 640 wide and 720 high, so the chroma rows
// simply follow the luma rows. The cast is needed because one view type serves both sources and
// destinations.
ImageView viewOf(const uint8_t* p, int px) {
  return px == 0 ? imageViewMake(const_cast<uint8_t*>(p), W, H * 3 / 2, W, 1)
                 : imageViewMake(const_cast<uint8_t*>(p), W, H, W * px, static_cast<uint32_t>(px));
}

using namespace libyuv;
// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// Work. The table has static storage, so the cases can keep pointers to its rows.
const Work kWork[] = {
    {"bgrgrey", "BGR->grey 640x480", "libyuv RGB24ToJ400", imageConvertBGRToGray, 3, 1,
     [](const uint8_t* s, uint8_t* d) { RGB24ToJ400(s, W * 3, d, W, W, H); }},
    {"bgragrey", "BGRA->grey 640x480", "libyuv ARGBToJ400", imageConvertBGRAToGray, 4, 1,
     [](const uint8_t* s, uint8_t* d) { ARGBToJ400(s, W * 4, d, W, W, H); }},
    {"abgrgrey", "ABGR->grey 640x480", "libyuv RGBAToJ400", imageConvertABGRToGray, 4, 1,
     [](const uint8_t* s, uint8_t* d) { RGBAToJ400(s, W * 4, d, W, W, H); }},
    {"nv21bgr", "NV21->BGR 640x480", "libyuv NV21ToRGB24Matrix(JPEG)", imageConvertNV21ToBGR, 0, 3,
     [](const uint8_t* s, uint8_t* d) {
       // The interleaved chroma starts at kPx and its stride is W, since 320 pairs of two bytes
       // fill a 640-byte row. The matrix argument selects full-range coefficients.
       NV21ToRGB24Matrix(s, W, s + kPx, W, d, W * 3, &kYuvJPEGConstants, W, H);
     }},
    {"nv12bgr", "NV12->BGR 640x480", "libyuv NV12ToRGB24Matrix(JPEG)", imageConvertNV12ToBGR, 0, 3,
     [](const uint8_t* s, uint8_t* d) {
       // The same buffer and offsets as the NV21 row, but the first byte of each chroma pair is
       // now read as U.
       NV12ToRGB24Matrix(s, W, s + kPx, W, d, W * 3, &kYuvJPEGConstants, W, H);
     }},
    {"nv21bgra", "NV21->BGRA 640x480", "libyuv NV21ToARGBMatrix(JPEG)", imageConvertNV21ToBGRA, 0,
     4,
     [](const uint8_t* s, uint8_t* d) {
       NV21ToARGBMatrix(s, W, s + kPx, W, d, W * 4, &kYuvJPEGConstants, W, H);
     }},
    // RAW is R,G,B: the same work as B,G,R with the outer channels exchanged.
    {"bgrnv21", "BGR->NV21 640x480", "libyuv RAWToJNV21", imageConvertBGRToNV21, 3, 0,
     [](const uint8_t* s, uint8_t* d) { RAWToJNV21(s, W * 3, d, W, d + kPx, W, W, H); }},
    {"bgranv21", "BGRA->NV21 640x480", "libyuv ARGBToNV21", imageConvertBGRAToNV21, 4, 0,
     [](const uint8_t* s, uint8_t* d) { ARGBToNV21(s, W * 4, d, W, d + kPx, W, W, H); }},
    {"i420bgr", "YUV420P->BGR 640x480", "libyuv I420ToRGB24", imageConvertYUV420PToBGR, 0, 3,
     [](const uint8_t* s, uint8_t* d) {
       // The plane helpers take a mutable pointer, hence the cast on a source. Each chroma plane
       // is 320 bytes wide, so its stride is W / 2.
       uint8_t* p = const_cast<uint8_t*>(s);
       I420ToRGB24(p, W, uPlane(p), W / 2, vPlane(p), W / 2, d, W * 3, W, H);
     }},
    {"i420bgra", "YUV420P->BGRA 640x480", "libyuv I420ToARGB", imageConvertYUV420PToBGRA, 0, 4,
     [](const uint8_t* s, uint8_t* d) {
       uint8_t* p = const_cast<uint8_t*>(s);
       I420ToARGB(p, W, uPlane(p), W / 2, vPlane(p), W / 2, d, W * 4, W, H);
     }},
    {"bgri420", "BGR->YUV420P 640x480", "libyuv RGB24ToI420", imageConvertBGRToYUV420P, 3, 0,
     [](const uint8_t* s, uint8_t* d) {
       // Here the plane helpers split the destination: U is written at offset 307200 and V at
       // 384000 of the one output vector.
       RGB24ToI420(s, W * 3, d, W, uPlane(d), W / 2, vPlane(d), W / 2, W, H);
     }},
    {"bgrai420", "BGRA->YUV420P 640x480", "libyuv ARGBToI420", imageConvertBGRAToYUV420P, 4, 0,
     [](const uint8_t* s, uint8_t* d) {
       ARGBToI420(s, W * 4, d, W, uPlane(d), W / 2, vPlane(d), W / 2, W, H);
     }},
    {"bgrrgb", "BGR->RGB 640x480", "libyuv RGB24ToRAW", imageSwapRB3Channels, 3, 3,
     [](const uint8_t* s, uint8_t* d) { RGB24ToRAW(s, W * 3, d, W * 3, W, H); }},
    {"bgrbgra", "BGR->BGRA 640x480", "libyuv RGB24ToARGB", imageConvert3To4Channels, 3, 4,
     [](const uint8_t* s, uint8_t* d) { RGB24ToARGB(s, W * 3, d, W * 4, W, H); }},
    {"bgrabgr", "BGRA->BGR 640x480", "libyuv ARGBToRGB24", imageConvert4To3Channels, 4, 3,
     [](const uint8_t* s, uint8_t* d) { ARGBToRGB24(s, W * 4, d, W * 3, W, H); }},
    {"bgrargba", "BGRA->RGBA 640x480", "libyuv ARGBToABGR", imageSwapRB4Channels, 4, 4,
     [](const uint8_t* s, uint8_t* d) { ARGBToABGR(s, W * 4, d, W * 4, W, H); }},
    {"greybgra", "grey->BGRA 640x480", "libyuv J400ToARGB", imageConvertGrayTo4Channels, 1, 4,
     [](const uint8_t* s, uint8_t* d) { J400ToARGB(s, W, d, W * 4, W, H); }},
};

}  // namespace

// Registers two cases for each table row. Output buffers are allocated here rather than in the
// prepare step, so result can be called at any time and gives zeros until the call has run.
void addColourCases(std::vector<Case>& cs) {
  for (const Work& w : kWork) {
    auto f = frames();
    auto ours = std::make_shared<std::vector<uint8_t>>(bytes(w.out));
    auto peer = std::make_shared<std::vector<uint8_t>>(bytes(w.out));
    // Counted in pixels, so a 4:2:0 output also reports 307200 and not its 460800 bytes.
    const long outs = static_cast<long>(kPx);
    // A pointer to the table row is captured because the row outlives the closures, while the loop
    // reference itself ends with the iteration.
    const Work* wp = &w;
    cs.push_back({std::string(w.tag) + "_project", w.label, "project", outs,
                  [f, ours, wp] {
                    return std::function<void()>([f, ours, wp] {
                      ImageView s = viewOf(src(*f, wp->in), wp->in);
                      ImageView d = viewOf(ours->data(), wp->out);
                      if (wp->ours(&s, &d) != IMAGE_KERNEL_OK) std::abort();
                    });
                  },
                  [ours] { return *ours; }});
    // The peer writes to its own vector, so the agreement check compares two independent outputs
    // and running one case cannot overwrite the other's.
    cs.push_back({std::string(w.tag) + "_yuv", w.label, w.peer, outs,
                  [f, peer, wp] {
                    return std::function<void()>(
                        [f, peer, wp] { wp->yuv(src(*f, wp->in), peer->data()); });
                  },
                  [peer] { return *peer; }});
  }
}

}  // namespace armcount
