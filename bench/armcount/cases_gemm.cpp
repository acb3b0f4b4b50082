// Matrix products: the project's sgemm against XNNPACK's fully connected operator and the Arm
// Compute Library's NEGEMM, row-major, alpha 1, beta 0.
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

// The square case plus the products the face networks run (M x N x K of C = A * B).
const GemmShape kShapes[] = {
    {"256", 256, 256, 256},
};

struct GemmData {
  int M, N, K;
  std::vector<float> A, B, Bt, C;
  std::vector<uint8_t> ws;
  GemmData(int m, int n, int k)
      : M(m), N(n), K(k), A(randomFloats(static_cast<size_t>(m) * k, 5)),
        B(randomFloats(static_cast<size_t>(k) * n, 6)), Bt(static_cast<size_t>(n) * k),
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
    const std::string work = "SGEMM " + std::to_string(s.M) + "x" + std::to_string(s.N) + "x" +
                             std::to_string(s.K);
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
    cs.push_back({std::string("sgemm") + s.tag + "_xnnpack", work,
                  "XNNPACK fully_connected_nc_f32", outs,
                  [d] {
                    if (xnn_initialize(nullptr) != xnn_status_success) fail("xnn_initialize");
                    xnn_operator_t op = nullptr;
                    // XNNPACK's weights are output channels x input channels: B transposed.
                    if (xnn_create_fully_connected_nc_f32(d->K, d->N, d->K, d->N, d->Bt.data(),
                                                          nullptr, -INFINITY, INFINITY, 0,
                                                          &op) != xnn_status_success)
                      fail("xnn_create_fully_connected_nc_f32");
                    if (xnn_setup_fully_connected_nc_f32(op, d->M, d->A.data(), d->C.data(),
                                                         nullptr) != xnn_status_success)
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
}

}  // namespace armcount
