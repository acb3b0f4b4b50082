// Matrix products: the project's sgemm against XNNPACK's fully connected operator and the Arm
// Compute Library's NEGEMM, row-major, alpha 1, beta 0.
#include <kl/fc_kernels.h>
#include <kl/sgemm.h>

#include <arm_compute/runtime/NEON/NEFunctions.h>
#include <arm_compute/runtime/Scheduler.h>
#include <arm_compute/runtime/Tensor.h>
#include <xnnpack.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cases.h"

namespace armcount {
namespace {

struct GemmShape {
  const char* tag;  // case-id part
  int M, N, K;
};

// The square case plus the products the face networks run (M x N x K of C = A * B): an im2col
// convolution is Cout x (OH * OW) x (Cin * kh * kw), a Winograd product Cout x tiles x Cin for
// one tile position. Each distinct shape once, where it comes from in the comment.
const GemmShape kShapes[] = {
    {"256", 256, 256, 256},
    // verify (224 input)
    {"_verify_conv1", 8, 12544, 27},     // conv1: 3x3 s2, 3 -> 8, 112x112
    {"_verify_resx1c1", 16, 12544, 8},   // resx1_conv1: 1x1, 8 -> 16
    {"_verify_resx2c1", 83, 12544, 16},  // resx2_conv1: 1x1, 16 -> 83
    {"_verify_resx2c3", 16, 3136, 83},   // resx2_conv3: 1x1, 83 -> 16, 56x56
    {"_verify_resx4c1", 216, 3136, 16},  // resx4_conv1: 1x1, 16 -> 216
    {"_verify_resx8c1", 410, 784, 64},   // resx8_conv1: 1x1, 64 -> 410, 28x28
    {"_verify_resx8c3", 64, 784, 410},   // resx8_conv3: 1x1, 410 -> 64
    {"_verify_resx13c1", 625, 196, 96},  // resx13_conv1: 1x1, 96 -> 625, 14x14
    {"_verify_resx13c3", 96, 196, 625},  // resx13_conv3: 1x1, 625 -> 96
    {"_verify_resx15c1", 889, 49, 160},  // resx15_conv1: 1x1, 160 -> 889, 7x7
    {"_verify_resx15c3", 160, 49, 889},  // resx15_conv3: 1x1 on the raw filter, 889 -> 160
    {"_verify_conv2", 239, 49, 320},     // conv2: 1x1, 320 -> 239
    // antispoof
    {"_antispoof_conv1_1", 24, 12544, 27},   // conv1_1: 3x3 s2, 3 -> 24, 112x112
    {"_antispoof_conv1_2", 12, 12544, 216},  // conv1_2: 3x3, 24 -> 12
    {"_antispoof_conv1_3", 96, 3136, 108},   // conv1_3: 3x3 s2, 12 -> 96, 56x56
    {"_antispoof_resa1", 250, 784, 96},      // inception_res_a1: 1x1, 96 -> 250, 28x28
    {"_antispoof_resa3x3", 48, 784, 432},    // inception_res_a*: 3x3, 48 -> 48
    {"_antispoof_resd2", 164, 49, 1476},     // inception_res_d2: 3x3, 164 -> 164, 7x7
    // detector (640x480 input)
    {"_detector_conv156", 4, 76800, 9},    // Convolution156: 3x3 s2, 1 -> 4, 320x240
    {"_detector_conv147", 10, 4800, 90},   // Convolution147 and its like: 3x3, 10 -> 10, 80x60
    {"_detector_wino2", 10, 1200, 10},     // the same layers by Winograd F(2x2): one position
    {"_detector_wino4", 10, 300, 10},      // by Winograd F(4x4)
    {"_detector_wino6", 10, 140, 10},      // by Winograd F(6x6)
    {"_detector_conv117", 16, 1200, 144},  // Convolution117 and its like: 3x3, 16 -> 16, 40x30
    {"_detector_conv99", 32, 300, 288},    // Convolution99 and its like: 3x3, 32 -> 32, 20x15
    {"_detector_conv81", 64, 20, 576},     // Convolution81: 3x3, 64 -> 64, 5x4
    {"_detector_conv60", 8, 300, 72},      // Convolution60 and its like: 3x3, 8 -> 8
    // occlusion
    {"_occlusion_conv1_1", 8, 2916, 25},   // conv1_1_new: 5x5 s2, 1 -> 8, 54x54
    {"_occlusion_conv2_1", 16, 625, 72},   // conv2_1_new_new: 3x3, 8 -> 16, 25x25
    {"_occlusion_conv2_2", 16, 529, 144},  // conv2_2_new_new: 3x3, 16 -> 16, 23x23
    {"_occlusion_conv3_1", 48, 100, 144},  // conv3_1_new: 3x3, 16 -> 48, 10x10
    {"_occlusion_conv4_2", 80, 16, 720},   // conv4_2_new: 3x3, 80 -> 80, 4x4
    // eye state
    {"_eye_conv1_1", 8, 1024, 72},   // eye_vgg/conv1_1: 3x3, 8 -> 8, 32x32
    {"_eye_conv2_1", 16, 256, 144},  // eye_vgg/conv2_1: 3x3, 16 -> 16, 16x16
    {"_eye_conv3_1", 32, 64, 288},   // eye_vgg/conv3_1..3: 3x3, 32 -> 32, 8x8
    {"_eye_conv4_1", 64, 16, 576},   // eye_vgg/conv4_1..3: 3x3, 64 -> 64, 4x4
};

// The fully connected layers (fcKernel, one input vector): N outputs from K inputs.
struct FcShape {
  const char* tag;
  int N, K;
};
const FcShape kFcShapes[] = {
    {"verify_feature_ga", 128, 239},  // verify feature_ga
    {"antispoof_fc_ip1", 196, 250},   // antispoof fc_ip1
    {"eye_ip1", 128, 1024},           // eye state openclose/ip1
    {"pose_ip1", 96, 212},            // pose ip1
    {"occlusion_ip3", 212, 80},       // occlusion ip3_new
};

struct GemmData {
  int M, N, K;
  std::vector<float> A, B, Bt, C;
  std::vector<uint8_t> ws;
  GemmData(int m, int n, int k)
      : M(m),
        N(n),
        K(k),
        A(randomFloats(static_cast<size_t>(m) * k, 5)),
        B(randomFloats(static_cast<size_t>(k) * n, 6)),
        Bt(static_cast<size_t>(n) * k),
        C(static_cast<size_t>(m) * n) {
    for (int kk = 0; kk < K; ++kk)
      for (int j = 0; j < N; ++j)
        Bt[static_cast<size_t>(j) * K + kk] = B[static_cast<size_t>(kk) * N + j];
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> v(C.size() * sizeof(float));
    std::memcpy(v.data(), C.data(), v.size());
    return v;
  }
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s failed\n", what);
  std::exit(3);
}

}  // namespace

void addGemmCases(std::vector<Case>& cs) {
  for (const GemmShape& s : kShapes) {
    const std::string work =
        "SGEMM " + std::to_string(s.M) + "x" + std::to_string(s.N) + "x" + std::to_string(s.K);
    const long outs = static_cast<long>(s.M) * s.N;
    auto d = std::make_shared<GemmData>(s.M, s.N, s.K);
    auto result = [d] { return d->bytes(); };
    cs.push_back({std::string("sgemm") + s.tag + "_project", work, "project", outs,
                  [d] {
                    d->ws.assign(SGEMM_WORKSPACE_BYTES + 64, 0);
                    return std::function<void()>([d] {
                      uintptr_t w = reinterpret_cast<uintptr_t>(d->ws.data());
                      void* ws = reinterpret_cast<void*>((w + 63) & ~uintptr_t{63});
                      sgemm(1, d->M, d->N, d->K, 1.0f, d->K, d->A.data(), d->N, d->B.data(), ws,
                            0.0f, d->N, d->C.data());
                    });
                  },
                  result});
    cs.push_back(
        {std::string("sgemm") + s.tag + "_xnnpack", work, "XNNPACK fully_connected_nc_f32", outs,
         [d] {
           if (xnn_initialize(nullptr) != xnn_status_success) fail("xnn_initialize");
           xnn_operator_t op = nullptr;
           // XNNPACK's weights are output channels x input channels: B transposed.
           if (xnn_create_fully_connected_nc_f32(d->K, d->N, d->K, d->N, d->Bt.data(), nullptr,
                                                 -INFINITY, INFINITY, 0, &op) != xnn_status_success)
             fail("xnn_create_fully_connected_nc_f32");
           if (xnn_setup_fully_connected_nc_f32(op, d->M, d->A.data(), d->C.data(), nullptr) !=
               xnn_status_success)
             fail("xnn_setup_fully_connected_nc_f32");
           return std::function<void()>([op] {
             if (xnn_run_operator(op, nullptr) != xnn_status_success) std::abort();
           });
         },
         result});
    cs.push_back({std::string("sgemm") + s.tag + "_acl", work, "Arm Compute Library NEGEMM", outs,
                  [d] {
                    using namespace arm_compute;
                    Scheduler::get().set_num_threads(1);
                    auto ta = std::make_shared<Tensor>(), tb = std::make_shared<Tensor>(),
                         tc = std::make_shared<Tensor>();
                    auto gemm = std::make_shared<NEGEMM>();
                    ta->allocator()->init(TensorInfo(TensorShape(d->K, d->M), 1, DataType::F32));
                    tb->allocator()->init(TensorInfo(TensorShape(d->N, d->K), 1, DataType::F32));
                    tc->allocator()->init(TensorInfo(TensorShape(d->N, d->M), 1, DataType::F32));
                    gemm->configure(ta.get(), tb.get(), nullptr, tc.get(), 1.0f, 0.0f);
                    ta->allocator()->allocate();
                    tb->allocator()->allocate();
                    tc->allocator()->allocate();
                    auto rows = [](Tensor& t, int r) {
                      return t.buffer() + t.info()->offset_first_element_in_bytes() +
                             t.info()->strides_in_bytes()[1] * r;
                    };
                    for (int i = 0; i < d->M; ++i)
                      std::memcpy(rows(*ta, i), d->A.data() + static_cast<size_t>(i) * d->K,
                                  sizeof(float) * d->K);
                    for (int k = 0; k < d->K; ++k)
                      std::memcpy(rows(*tb, k), d->B.data() + static_cast<size_t>(k) * d->N,
                                  sizeof(float) * d->N);
                    return std::function<void()>([d, ta, tb, tc, gemm, rows] {
                      gemm->run();
                      // The copy out is part of the work only for the agreement check.
                      (void)rows;
                    });
                  },
                  nullptr});
  }
  for (const FcShape& s : kFcShapes) {
    const std::string work =
        "FC " + std::to_string(s.N) + "x" + std::to_string(s.K) + " (" + s.tag + ")";
    struct FcData {
      int N, K;
      std::vector<float> W, x, y, packed, ws;
    };
    auto d = std::make_shared<FcData>();
    d->N = s.N;
    d->K = s.K;
    d->W = randomFloats(static_cast<size_t>(s.N) * s.K, 7);  // N x K, output-major
    d->x = randomFloats(static_cast<size_t>(s.K), 8);
    d->y.assign(static_cast<size_t>(s.N), 0.0f);
    auto result = [d] {
      std::vector<uint8_t> v(d->y.size() * sizeof(float));
      std::memcpy(v.data(), d->y.data(), v.size());
      return v;
    };
    cs.push_back({std::string("fc_") + s.tag + "_project", work, "project", s.N,
                  [d] {
                    d->packed.assign(static_cast<size_t>(fcPackedWeightSize(d->N, d->K)) / 4, 0);
                    fcPackWeights(d->N, d->K, d->W.data(), d->packed.data());
                    d->ws.assign(fcWorkspaceSize(nullptr, 1, d->N, d->K) / 4 + 1, 0);
                    return std::function<void()>([d] {
                      fcKernel(d->N, d->K, 1.0f, d->packed.data(), d->x.data(), 0.0f, d->y.data(),
                               d->ws.data());
                    });
                  },
                  result});
    cs.push_back(
        {std::string("fc_") + s.tag + "_xnnpack", work, "XNNPACK fully_connected_nc_f32", s.N,
         [d] {
           if (xnn_initialize(nullptr) != xnn_status_success) fail("xnn_initialize");
           xnn_operator_t op = nullptr;
           if (xnn_create_fully_connected_nc_f32(d->K, d->N, d->K, d->N, d->W.data(), nullptr,
                                                 -INFINITY, INFINITY, 0, &op) != xnn_status_success)
             fail("xnn_create_fully_connected_nc_f32");
           if (xnn_setup_fully_connected_nc_f32(op, 1, d->x.data(), d->y.data(), nullptr) !=
               xnn_status_success)
             fail("xnn_setup_fully_connected_nc_f32");
           return std::function<void()>([op] {
             if (xnn_run_operator(op, nullptr) != xnn_status_success) std::abort();
           });
         },
         result});
  }
}

}  // namespace armcount
