// Resizes of the unlock chain against libyuv built with NEON: the camera frame scaled by the
// first family (grey plane, NV chroma plane, three and four channels; exact half, exact
// quarter and general ratios) and by the second family (area), each against the libyuv call
// doing the same work (ScalePlane, UVScale, RGBScale, ARGBScale; bilinear, box for area).
#include <ImageResize.h>
#include <imageproc/image_kernels.h>
#include <libyuv.h>
#include <libyuv/scale_rgb.h>
#include <libyuv/scale_uv.h>

#include <cstring>
#include <memory>
#include <string>

#include "cases.h"

namespace armcount {
namespace {

using Kernel = void (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t,
                        uint8_t*);
using YuvScale = int (*)(const uint8_t*, int, int, int, uint8_t*, int, int, int,
                         libyuv::FilterMode);

struct ResizeCase {
  const char* tag;   // case-id part
  const char* what;  // work label part
  int cn, sw, sh, dw, dh;
  Kernel ours;
  const char* peer;  // libyuv function and filter
  YuvScale yuv;
  libyuv::FilterMode filter;
};

int yuvPlane(const uint8_t* s, int ss, int sw, int sh, uint8_t* d, int ds, int dw, int dh,
             libyuv::FilterMode f) {
  libyuv::ScalePlane(s, ss, sw, sh, d, ds, dw, dh, f);
  return 0;
}

// The framework back ends over packed images (the strides are the packed ones here).
void fwBilinear3(int32_t sh, int32_t sw, int32_t, const uint8_t* src, int32_t dh, int32_t dw,
                 int32_t, uint8_t* dst) {
  imgbase::resizeBilinear8u(dst, dw, dh, src, sw, sh, 3);
}
void fwArea3(int32_t sh, int32_t sw, int32_t, const uint8_t* src, int32_t dh, int32_t dw, int32_t,
             uint8_t* dst) {
  imgbase::resizeArea8u(dst, dw, dh, src, sw, sh, 3);
}
void fwArea1(int32_t sh, int32_t sw, int32_t, const uint8_t* src, int32_t dh, int32_t dw, int32_t,
             uint8_t* dst) {
  imgbase::resizeArea8uC1(dst, dw, dh, src, sw, sh);
}

// The frame sizes of the chain: 1280x720 camera frames scaled for the detector (half, the
// 1.6 ratio of an 800-pixel side, the 432 size option, a quarter), NV21 chroma planes of
// 640x360 pairs, three- and four-channel frames.
const ResizeCase kCases[] = {
    {"greyhalf", "grey 1280x720->640x360", 1, 1280, 720, 640, 360, resizeBilinearPlane,
     "libyuv ScalePlane Bilinear", yuvPlane, libyuv::kFilterBilinear},
    {"greygen", "grey 1280x720->800x450", 1, 1280, 720, 800, 450, resizeBilinearPlane,
     "libyuv ScalePlane Bilinear", yuvPlane, libyuv::kFilterBilinear},
    {"grey432", "grey 1280x720->432x243", 1, 1280, 720, 432, 243, resizeBilinearPlane,
     "libyuv ScalePlane Bilinear", yuvPlane, libyuv::kFilterBilinear},
    {"greyquarter", "grey 1280x720->320x180", 1, 1280, 720, 320, 180, resizeBilinearPlane,
     "libyuv ScalePlane Bilinear", yuvPlane, libyuv::kFilterBilinear},
    {"uvhalf", "NV chroma 640x360->320x180", 2, 640, 360, 320, 180, resizeBilinearNvChroma,
     "libyuv UVScale Bilinear", libyuv::UVScale, libyuv::kFilterBilinear},
    {"uvgen", "NV chroma 640x360->400x225", 2, 640, 360, 400, 225, resizeBilinearNvChroma,
     "libyuv UVScale Bilinear", libyuv::UVScale, libyuv::kFilterBilinear},
    {"bgrhalf", "BGR 1280x720->640x360", 3, 1280, 720, 640, 360, resizeBilinear3Channels,
     "libyuv RGBScale Bilinear", libyuv::RGBScale, libyuv::kFilterBilinear},
    {"bgrgen", "BGR 1280x720->800x450", 3, 1280, 720, 800, 450, resizeBilinear3Channels,
     "libyuv RGBScale Bilinear", libyuv::RGBScale, libyuv::kFilterBilinear},
    {"bgrahalf", "BGRA 1280x720->640x360", 4, 1280, 720, 640, 360, resizeBilinear4Channels,
     "libyuv ARGBScale Bilinear", libyuv::ARGBScale, libyuv::kFilterBilinear},
    {"bgragen", "BGRA 1280x720->800x450", 4, 1280, 720, 800, 450, resizeBilinear4Channels,
     "libyuv ARGBScale Bilinear", libyuv::ARGBScale, libyuv::kFilterBilinear},
    {"qnv", "NV chroma 640x360->160x90", 2, 640, 360, 160, 90, resizeBilinearNvChroma,
     "libyuv UVScale Bilinear", libyuv::UVScale, libyuv::kFilterBilinear},
    {"qbgr", "BGR 1280x720->320x180", 3, 1280, 720, 320, 180, resizeBilinear3Channels,
     "libyuv RGBScale Bilinear", libyuv::RGBScale, libyuv::kFilterBilinear},
    {"qbgra", "BGRA 1280x720->320x180", 4, 1280, 720, 320, 180, resizeBilinear4Channels,
     "libyuv ARGBScale Bilinear", libyuv::ARGBScale, libyuv::kFilterBilinear},
    {"areahalf", "area grey 1280x720->640x360", 1, 1280, 720, 640, 360, resizeAreaPlane,
     "libyuv ScalePlane Box", yuvPlane, libyuv::kFilterBox},
    {"areagen", "area grey 1280x720->800x450", 1, 1280, 720, 800, 450, resizeAreaPlane,
     "libyuv ScalePlane Box", yuvPlane, libyuv::kFilterBox},
};

// The detector's refinement stage: a BGR face box cut from the frame, scaled to the 48x48 input
// of its network by the framework's bilinear resize (boxes of 150, 96 = exact half and 64
// pixels); the framework's area resize on the same crops.
const ResizeCase kFrameworkCases[] = {
    {"bgr150", "framework BGR 150x150->48x48", 3, 150, 150, 48, 48, fwBilinear3,
     "libyuv RGBScale Bilinear", libyuv::RGBScale, libyuv::kFilterBilinear},
    {"bgr96", "framework BGR 96x96->48x48", 3, 96, 96, 48, 48, fwBilinear3,
     "libyuv RGBScale Bilinear", libyuv::RGBScale, libyuv::kFilterBilinear},
    {"bgr64", "framework BGR 64x64->48x48", 3, 64, 64, 48, 48, fwBilinear3,
     "libyuv RGBScale Bilinear", libyuv::RGBScale, libyuv::kFilterBilinear},
    {"areabgr150", "framework area BGR 150x150->48x48", 3, 150, 150, 48, 48, fwArea3,
     "libyuv RGBScale Box", libyuv::RGBScale, libyuv::kFilterBox},
    {"areagrey150", "framework area grey 150x150->48x48", 1, 150, 150, 48, 48, fwArea1,
     "libyuv ScalePlane Box", yuvPlane, libyuv::kFilterBox},
};

struct ResizeData {
  std::vector<uint8_t> src, dst;
};

}  // namespace

static void addRows(std::vector<Case>& cs, const ResizeCase* rows, size_t count,
                    const char* prefix) {
  for (size_t k = 0; k < count; ++k) {
    const ResizeCase& r = rows[k];
    const std::string work = std::string("resize ") + r.what;
    const long outs = static_cast<long>(r.dw) * r.dh;
    auto d = std::make_shared<ResizeData>();
    d->src = randomBytes(static_cast<size_t>(r.sw) * r.sh * r.cn, 17);
    auto result = [d] { return d->dst; };
    const ResizeCase c = r;
    cs.push_back({std::string(prefix) + r.tag + "_project", work, "project", outs,
                  [d, c] {
                    d->dst.assign(static_cast<size_t>(c.dw) * c.dh * c.cn, 0);
                    return std::function<void()>([d, c] {
                      c.ours(c.sh, c.sw, c.sw * c.cn, d->src.data(), c.dh, c.dw, c.dw * c.cn,
                             d->dst.data());
                    });
                  },
                  result});
    auto p = std::make_shared<ResizeData>();
    p->src = d->src;
    cs.push_back({std::string(prefix) + r.tag + "_yuv", work, r.peer, outs,
                  [p, c] {
                    p->dst.assign(static_cast<size_t>(c.dw) * c.dh * c.cn, 0);
                    return std::function<void()>([p, c] {
                      c.yuv(p->src.data(), c.sw * c.cn, c.sw, c.sh, p->dst.data(), c.dw * c.cn,
                            c.dw, c.dh, c.filter);
                    });
                  },
                  [p] { return p->dst; }});
  }
}

void addResizeCases(std::vector<Case>& cs) {
  addRows(cs, kCases, sizeof(kCases) / sizeof(kCases[0]), "rs_");
  addRows(cs, kFrameworkCases, sizeof(kFrameworkCases) / sizeof(kFrameworkCases[0]), "fw_");
}

}  // namespace armcount
