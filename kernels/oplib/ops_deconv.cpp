// Deconvolution (transposed convolution) operator: per image one matrix product of the
// transposed weights with the input into a column matrix, then col2im accumulation into the
// output and the bias. Reuses ConvDesc; groups are not supported.
#include <algorithm>
#include <cstring>

#include "kl/ops_conv.h"
#include "kl/sgemm.h"
#include "kl/vecmat_kernels.h"
#include "op_util.h"
#include "ov/checked.h"

using namespace kl::detail;

namespace {

// Sizes of one call in 64 bits, as shapeOf fills them. M is oc * kh * kw, the row count of the
// column matrix, and pixels is inH * inW, its column count. M, pixels and the output image size
// are each bounded to 32 signed bits, which the casts in kl_deconv_forward rely on.
struct DeconvShape {
  int64_t inC, inH, inW, oc, kh, kw, outH, outW, N, M, pixels;
};

// Output extent of one direction; -1 when it would be below 1.
int64_t outExtent(uint32_t in, uint32_t k, uint32_t stride, uint32_t pad, uint32_t dilation) {
  // A zero extent is refused first, since in - 1 or k - 1 would go negative and give a meaningless
  // size.
  if (in == 0 || k == 0) return -1;
  // The dilated kernel span plus one stride per further input element, less the padding at both
  // ends. With in 4, k 3, stride 2, pad 1 and dilation 1 this is 2 + 1 + 6 - 2 = 7.
  const int64_t v =
      ((int64_t)k - 1) * dilation + 1 + (int64_t)stride * ((int64_t)in - 1) - 2 * (int64_t)pad;
  return v >= 1 ? v : -1;
}

// Everything the workspace and the forward index with fits 32-bit signed sizes.
bool shapeOf(const TensorDesc* in, const TensorDesc* f, const ConvDesc* d, DeconvShape* s) {
  s->inW = in->dims[0];
  s->inH = in->dims[1];
  s->inC = in->dims[2];
  s->N = in->dims[3];
  s->kw = f->dims[0];
  s->kh = f->dims[1];
  s->oc = f->dims[2];
  s->outW = outExtent(in->dims[0], f->dims[0], d->stride_w, d->pad_w, d->dilation_w);
  s->outH = outExtent(in->dims[1], f->dims[1], d->stride_h, d->pad_h, d->dilation_h);
  // Empty channel counts are refused here together with empty extents, so the later products are
  // at least 1. A zero batch passes, and the forward treats it as finished work.
  if (s->outW < 0 || s->outH < 0 || s->inC == 0 || s->oc == 0) return false;
  int64_t t;
  if (!ov_size_mul3(s->oc, s->kh, s->kw, &s->M) || !ov_size_fits_i32(s->M)) return false;
  if (!ov_size_mul(s->inH, s->inW, &s->pixels) || !ov_size_fits_i32(s->pixels)) return false;
  if (!ov_size_mul3(s->oc, s->outH, s->outW, &t) || !ov_size_fits_i32(t)) return false;
  return true;
}

// Workspace bytes by the layout: GEMM workspaces, transposed weights, column matrix, and the
// per-thread task slots; -1 past 32 bits.
int64_t workspaceBytes(const DeconvShape& s, int64_t e, int32_t T) {
  // The sum is factored as e * kh * kw * (inC * oc + pixels * oc), which equals e * (M * inC + M *
  // pixels). For 4-byte elements, inC 3, oc 2, a 2x2 kernel and 16 pixels, that is 16 * (6 + 32) =
  // 608 bytes before the GEMM part.
  ov::CheckedSize b(e);
  b.mul(s.kh).mul(s.kw);
  ov::CheckedSize inner(s.inC);
  inner.mul(s.oc);
  int64_t colElems;
  if (!ov_size_mul(s.pixels, s.oc, &colElems)) return -1;
  inner.add(colElems);
  if (!inner.ok()) return -1;
  b.mul(inner.value());
  if (T == 1) b.add(SGEMM_WORKSPACE_BYTES);
  if (T > 1) b.add((int64_t)T * (SGEMM_WORKSPACE_BYTES + 56));
  return b.ok() && b.value() <= UINT32_MAX ? b.value() : -1;
}

// Read-only geometry that all col2im tasks of a call share by pointer, so it has to outlive them.
struct Geometry {
  int64_t inW, inH, outW, outH, kh, kw, strideW, strideH, padW, padH, dilW, dilH, pixels;
};

// Adds the column rows of channels [c0, c1) into the output image.
void col2im(const Geometry& g, const float* col, int64_t c0, int64_t c1, float* out) {
  // Each kernel position (tap) of a channel owns one column row with a value per input pixel. The
  // row is scattered over the output plane, and neighbouring taps overlap there, so values are
  // added and the plane must be cleared or scaled beforehand. Output planes of different channels
  // do not overlap, which lets threads split the work by channel without locking.
  const int64_t taps = g.kh * g.kw;
  for (int64_t c = c0; c < c1; ++c) {
    float* plane = out + c * g.outH * g.outW;
    for (int64_t t = 0; t < taps; ++t) {
      const int64_t ky = t / g.kw, kx = t % g.kw;
      const float* row = col + (c * taps + t) * g.pixels;
      for (int64_t y = 0; y < g.inH; ++y) {
        // Position of this tap in the padded output. With stride 2, pad 1, dilation 1 and 7 output
        // rows, y 0 with ky 0 gives -1 and is dropped as padding, y 0 with ky 2 gives 1, and y 3
        // with ky 2 gives 7, which is past the end.
        const int64_t oy = y * g.strideH - g.padH + ky * g.dilH;
        if (oy < 0 || oy >= g.outH) continue;
        for (int64_t x = 0; x < g.inW; ++x) {
          const int64_t ox = x * g.strideW - g.padW + kx * g.dilW;
          if (ox < 0 || ox >= g.outW) continue;
          plane[oy * g.outW + ox] += row[y * g.inW + x];
        }
      }
    }
  }
}

// A zero beta overwrites instead of multiplying, because 0 times a NaN or infinity left in the
// output buffer would be NaN.
void clearOrScale(float* out, size_t n, float beta) {
  if (beta == 0.0f) {
    std::memset(out, 0, n * sizeof(float));
  } else {
    for (size_t i = 0; i < n; ++i) out[i] *= beta;
  }
}

// One slice of rows [rows0, rows0 + rows) of the column matrix. The matrix pointers are the shared
// bases and gemmTask adds the offsets; gemmWorkspace is already the thread's own area.
struct GemmTask {
  int32_t rows0, rows, M, inC, pixels;
  float alpha;
  const float* weights;
  const float* image;
  float* transposed;
  float* col;
  void* gemmWorkspace;
};

void gemmTask(void* arg, uint32_t) {
  auto* t = static_cast<GemmTask*>(arg);
  // The weights lie as inC rows of M values. The task takes columns rows0 onward and writes them
  // as rows of inC values, so each task fills a separate part of the transposed buffer and
  // multiplies only that part.
  float* wt = t->transposed + (size_t)t->rows0 * t->inC;
  matTranspose(0, t->inC, t->rows, t->M, t->weights + t->rows0, t->inC, wt);
  sgemm(1, t->rows, t->pixels, t->inC, t->alpha, t->inC, wt, t->pixels, t->image, t->gemmWorkspace,
        0.0f, t->pixels, t->col + (size_t)t->rows0 * t->pixels);
}

// Channels [c0, c1) of one image. Here too col and out are the bases of the whole buffers.
struct Col2imTask {
  const Geometry* g;
  const float* col;
  int64_t c0, c1;
  float beta;
  float* out;
};

void col2imTask(void* arg, uint32_t) {
  auto* t = static_cast<Col2imTask*>(arg);
  const size_t plane = (size_t)(t->g->outH * t->g->outW);
  // Clearing runs in the same task as the accumulation and covers exactly its own channels, so it
  // cannot wipe what another task has already added. The offset is applied here by hand, while
  // col2im adds it itself.
  clearOrScale(t->out + t->c0 * plane, (size_t)(t->c1 - t->c0) * plane, t->beta);
  col2im(*t->g, t->col, t->c0, t->c1, t->out);
}

}  // namespace

extern "C" {

KernelStatus kl_deconv_check(const ConvDesc* desc, const TensorDesc* input,
                             const TensorDesc* filter, const TensorDesc* output) {
  if (!desc || !input || !filter || !output) return KL_STATUS_BAD_PARAM;
  if (desc->mode > 2) return KL_STATUS_BAD_PARAM;
  if (filter->dataType != input->dataType || output->dataType != input->dataType)
    return KL_STATUS_BAD_PARAM;
  if (input->rank != 4 || filter->rank != 4 || output->rank != 4) return KL_STATUS_BAD_PARAM;
  // Dimensions run width, height, channels, batch. The filter keeps input channels in dims[3] and
  // output channels in dims[2]. Output width and height are not compared here; the forward does
  // that against the computed extents.
  if (input->dims[2] != filter->dims[3] || input->dims[3] != output->dims[3] ||
      filter->dims[2] != output->dims[2])
    return KL_STATUS_BAD_PARAM;
  if (desc->stride_w == 0 || desc->stride_h == 0) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_deconv_output_shape(const ConvDesc* desc, const TensorDesc* input,
                                    const TensorDesc* filter, uint32_t* out_rank,
                                    uint32_t* out_dims) {
  if (!desc || !input || !filter) return KL_STATUS_BAD_PARAM;
  if (input->rank != 4 || filter->rank != input->rank) return KL_STATUS_BAD_PARAM;
  if (input->dims[2] != filter->dims[3]) return KL_STATUS_BAD_PARAM;
  // Pads that eat the whole output would wrap the unsigned extent.
  const int64_t ow =
      outExtent(input->dims[0], filter->dims[0], desc->stride_w, desc->pad_w, desc->dilation_w);
  const int64_t oh =
      outExtent(input->dims[1], filter->dims[1], desc->stride_h, desc->pad_h, desc->dilation_h);
  if (ow < 0 || oh < 0 || ow > UINT32_MAX || oh > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  if (out_rank) *out_rank = 4;
  // Both results are optional: a caller may ask for the rank alone by passing null dims.
  if (!out_dims) return KL_STATUS_SUCCESS;
  out_dims[0] = (uint32_t)ow;
  out_dims[1] = (uint32_t)oh;
  out_dims[2] = filter->dims[2];
  out_dims[3] = input->dims[3];
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_deconv_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                      const TensorDesc* filter, const TensorDesc* output,
                                      const ConvDesc* desc, int32_t /*hint*/, uint32_t* kind,
                                      uint32_t* bytes) {
  if (!handle || !input || !filter || !output || !desc || !kind || !bytes)
    return KL_STATUS_BAD_PARAM;
  if (input->rank != 4 || filter->rank != 4) return KL_STATUS_BAD_PARAM;
  DeconvShape s{};
  if (!shapeOf(input, filter, desc, &s)) return KL_STATUS_BAD_PARAM;
  // The size depends on the handle's thread count, so the buffer has to be sized with the same
  // count that the forward will run with.
  const int64_t b = workspaceBytes(s, kl_data_type_size(input->dataType), handle->threadCount);
  if (b < 0) return KL_STATUS_BAD_PARAM;
  *kind = 4;
  *bytes = (uint32_t)b;
  return KL_STATUS_SUCCESS;
}

// Computes beta * output + alpha * (deconvolution + bias). The workspace byte count is ignored,
// and its name stays commented out because a parameter of that name would hide the helper called
// below.
KernelStatus kl_deconv_forward(const KernelHandle* handle, const float* alpha,
                               const TensorDesc* input, const float* inData,
                               const TensorDesc* filter, const float* weights,
                               const TensorDesc* /*bias*/, const float* biasData,
                               const ConvDesc* desc, int32_t /*hint*/, uint32_t /*workspaceBytes*/,
                               void* workspace, const float* beta, const TensorDesc* output,
                               float* outData) {
  if (!handle || !alpha || !beta || !input || !filter || !desc || !output)
    return KL_STATUS_BAD_PARAM;
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_COMPUTED;
  if (kl_deconv_check(desc, input, filter, output) != KL_STATUS_SUCCESS) return KL_STATUS_BAD_PARAM;
  DeconvShape s{};
  if (!shapeOf(input, filter, desc, &s) || !descConsistent(input) || !descConsistent(filter) ||
      !descConsistent(output) || output->dims[0] != s.outW || output->dims[1] != s.outH)
    return KL_STATUS_BAD_PARAM;
  const int32_t T = handle->threadCount;
  if (T < 1 || (T > 1 && !handle->pool)) return KL_STATUS_BAD_PARAM;
  // Also bounds inC: the transposed weights alone take 4 * inC * M bytes, so inC fits the int32
  // cast below.
  if (workspaceBytes(s, 4, T) < 0) return KL_STATUS_BAD_PARAM;
  // An empty batch succeeds before the data pointers are checked, so they may be null.
  if (s.N == 0) return KL_STATUS_SUCCESS;
  if (!inData || !weights || !workspace || !outData) return KL_STATUS_BAD_PARAM;
  const float a = *alpha, bt = *beta;

  const Geometry g{s.inW,       s.inH,       s.outW,           s.outH,
                   s.kh,        s.kw,        desc->stride_w,   desc->stride_h,
                   desc->pad_w, desc->pad_h, desc->dilation_w, desc->dilation_h,
                   s.pixels};
  const int32_t M = (int32_t)s.M, inC = (int32_t)s.inC, P = (int32_t)s.pixels;
  uint8_t* base = static_cast<uint8_t*>(workspace);
  // Workspace order: one GEMM area per thread, then M * inC transposed weights, then the M * P
  // column matrix. This has to match the sum in workspaceBytes.
  const size_t gemmBytes = (size_t)SGEMM_WORKSPACE_BYTES * (size_t)T;
  float* transposed = reinterpret_cast<float*>(base + gemmBytes);
  float* col = transposed + (size_t)M * inC;
  const size_t inImage = (size_t)inC * P;
  const size_t outImage = (size_t)(s.oc * s.outH * s.outW);

  for (int64_t b = 0; b < s.N; ++b) {
    const float* x = inData + b * inImage;
    float* y = outData + b * outImage;
    if (T == 1) {
      matTranspose(0, inC, M, M, weights, inC, transposed);
      // Alpha goes into the column matrix here, so col2im can add plainly and beta applies just to
      // the old output.
      sgemm(1, M, P, inC, a, inC, transposed, P, x, base, 0.0f, P, col);
      clearOrScale(y, outImage, bt);
      col2im(g, col, 0, s.oc, y);
    } else {
      GemmTask gt[KL_MAX_THREADS];
      for (int32_t k = 0; k < T; ++k) {
        uint32_t r0, r1;
        kl_chunk_range((uint32_t)M, (uint32_t)T, (uint32_t)k, &r0, &r1);
        // With fewer rows than threads some chunks are empty; their slots stay unset and are not
        // queued.
        if (r1 == r0) continue;
        gt[k] = GemmTask{(int32_t)r0,
                         (int32_t)(r1 - r0),
                         M,
                         inC,
                         P,
                         a,
                         weights,
                         x,
                         transposed,
                         col,
                         base + (size_t)k * SGEMM_WORKSPACE_BYTES};
        add_task(handle->pool, gemmTask, &gt[k]);
      }
      threadPoolRun(handle->pool);
      // The first phase splits by rows of M, so a chunk border can fall inside a channel. Every
      // row must be finished before a col2im task reads its channel. The wait also keeps gt, a
      // stack array, alive while tasks use it.
      threadPoolWait(handle->pool);
      Col2imTask ct[KL_MAX_THREADS];
      for (int32_t k = 0; k < T; ++k) {
        uint32_t c0, c1;
        kl_chunk_range((uint32_t)s.oc, (uint32_t)T, (uint32_t)k, &c0, &c1);
        if (c1 == c0) continue;
        ct[k] = Col2imTask{&g, col, c0, c1, bt, y};
        add_task(handle->pool, col2imTask, &ct[k]);
      }
      threadPoolRun(handle->pool);
      threadPoolWait(handle->pool);
    }
  }
  // The bias comes after beta has been applied, hence the factor 1.0 on the output. With alpha 2,
  // beta 0.5, an old value of 4, a sum of 3 and a bias of 1, the result is 2 + 6 + 2 = 10.
  if (biasData) {
    for (int64_t b = 0; b < s.N; ++b)
      matAddColVector(0, (int)s.oc, (int)(s.outH * s.outW), (int)(s.outH * s.outW), a, biasData,
                      1.0f, outData + b * outImage);
  }
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
