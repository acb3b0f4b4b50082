// The aligner's face-patch warp: a 112x112 grey patch cut out of a 640x480 frame through a
// patch-to-frame matrix (a face similarity, and the same with a mild perspective term),
// bilinear with the constant border 127, against the Arm Compute Library's NEWarpPerspective
// (bilinear, constant border 127, one thread). The peer fills the frame's border on every call,
// which is part of its work for the same output.
#include <arm_compute/runtime/NEON/NEFunctions.h>
#include <arm_compute/runtime/Scheduler.h>
#include <arm_compute/runtime/Tensor.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "cases.h"
#include "ovsdk/Common/FacePatchWarp.h"

namespace armcount {
namespace {

constexpr int W = 640, H = 480, P = 112;

// Patch-to-frame maps, row-major: 0 a face similarity (scale 1.6, 10 degrees), 1 the same with
// a mild perspective term.
std::array<float, 9> patchMatrix(int kind) {
  const float s = 1.6f, a = 10.0f * 3.14159265f / 180.0f;
  const float c = s * std::cos(a), d = s * std::sin(a);
  return {c,
          -d,
          320.0f - (c * 56.0f - d * 56.0f),
          d,
          c,
          240.0f - (d * 56.0f + c * 56.0f),
          kind ? 0.0004f : 0.0f,
          kind ? -0.0003f : 0.0f,
          1.0f};
}

struct Frame {
  std::vector<uint8_t> grey = randomBytes(static_cast<size_t>(W) * H, 31);
};
std::shared_ptr<Frame> frame() {
  static std::shared_ptr<Frame> f = std::make_shared<Frame>();
  return f;
}

struct AclWarp {
  arm_compute::Tensor in, out;
  arm_compute::NEWarpPerspective fn;
};

// The peer's matrix holds the columns of the row-major map one after another.
std::array<float, 9> columnMajor(const std::array<float, 9>& m) {
  return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}

std::shared_ptr<AclWarp> makeAcl(const std::array<float, 9>& m) {
  using namespace arm_compute;
  Scheduler::get().set_num_threads(1);
  auto st = std::make_shared<AclWarp>();
  st->in.allocator()->init(TensorInfo(TensorShape(W, H), Format::U8));
  st->out.allocator()->init(TensorInfo(TensorShape(P, P), Format::U8));
  st->fn.configure(&st->in, &st->out, columnMajor(m), InterpolationPolicy::BILINEAR,
                   BorderMode::CONSTANT, 127);
  st->in.allocator()->allocate();
  st->out.allocator()->allocate();
  const ITensorInfo& i = *st->in.info();
  const std::vector<uint8_t>& g = frame()->grey;
  for (int y = 0; y < H; ++y)
    std::memcpy(st->in.buffer() + i.offset_first_element_in_bytes() + y * i.strides_in_bytes()[1],
                g.data() + static_cast<size_t>(y) * W, W);
  return st;
}

std::vector<uint8_t> aclOutput(AclWarp& st) {
  const arm_compute::ITensorInfo& o = *st.out.info();
  std::vector<uint8_t> v(static_cast<size_t>(P) * P);
  for (int y = 0; y < P; ++y)
    std::memcpy(v.data() + static_cast<size_t>(y) * P,
                st.out.buffer() + o.offset_first_element_in_bytes() + y * o.strides_in_bytes()[1],
                P);
  return v;
}

}  // namespace

void addWarpCases(std::vector<Case>& cs) {
  for (int kind = 0; kind < 2; ++kind) {
    const std::string tag = kind ? "warppersp" : "warpsim";
    const std::string label =
        std::string("face warp 640x480->112x112 ") + (kind ? "perspective" : "similarity");
    const std::array<float, 9> m = patchMatrix(kind);
    auto ours = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(P) * P);
    cs.push_back({tag + "_project", label, "project", long(P) * P,
                  [ours, m] {
                    auto f = frame();
                    return std::function<void()>([f, ours, m] {
                      const imgbase::CImageRef<uint8_t> s(f->grey.data(), W, H);
                      imgbase::CImageRef<uint8_t> d(ours->data(), P, P);
                      ovsdk::warpPerspectiveBilinear(s, d, m.data(), nullptr);
                    });
                  },
                  [ours] { return *ours; }});
    auto acl = std::make_shared<std::shared_ptr<AclWarp>>();
    cs.push_back({tag + "_acl", label, "ACL NEWarpPerspective bilinear", long(P) * P,
                  [acl, m] {
                    *acl = makeAcl(m);
                    std::shared_ptr<AclWarp> st = *acl;
                    return std::function<void()>([st] { st->fn.run(); });
                  },
                  [acl] { return aclOutput(**acl); }});
  }
}

}  // namespace armcount
