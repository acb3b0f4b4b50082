// Dilated convolution by phase split: when each dilation is a multiple of its stride, every
// output is an undilated stride-1 output of one phase image of the padded input. The phase
// images of each channel are stacked one below the other, one undilated convolution runs on the
// stacked images, and the wanted outputs are picked out of its result.
#include <string.h>

#include "kl/conv.h"
#include "kl/conv_winograd.h"

namespace {

struct Phases {
  int PHf, PWf, PHd, PWd, qh, qw, nph, Hs, OHs, OWs, OH, OW;
};

bool phasesOf(int H, int W, int kh, int kw, int pad_h, int pad_w, int stride_h, int stride_w,
              int dil_h, int dil_w, Phases* p) {
  if (stride_h < 1 || stride_w < 1 || dil_h < 1 || dil_w < 1) return false;
  if (dil_h % stride_h != 0 || dil_w % stride_w != 0) return false;
  p->PHf = H + 2 * pad_h;
  p->PWf = W + 2 * pad_w;
  // Exact integer ceiling of the phase extent.
  p->PHd = (p->PHf + dil_h - 1) / dil_h;
  p->PWd = (p->PWf + dil_w - 1) / dil_w;
  p->qh = dil_h / stride_h;
  p->qw = dil_w / stride_w;
  // A 1x1 kernel admits any dilation, so the phase count can pass any size: refuse a stacked
  // image whose extent does not fit comfortably in int.
  const int64_t Hs = (int64_t)p->qh * p->qw * p->PHd;
  if (Hs > (1 << 30) || p->PWd > (1 << 30)) return false;
  p->nph = p->qh * p->qw;
  p->Hs = (int)Hs;
  p->OHs = p->Hs - kh + 1;
  p->OWs = p->PWd - kw + 1;
  p->OH = (p->PHf - (dil_h * (kh - 1) + 1)) / stride_h + 1;
  p->OW = (p->PWf - (dil_w * (kw - 1) + 1)) / stride_w + 1;
  return true;
}

int64_t subWorkspace(const Phases& p, int Cin, int kh, int kw, int Cout, int sub) {
  switch (sub) {
    case KL_DILATED_DIRECT:
      // The real output-channel count: never less than what the direct size needs.
      return convDirectWorkspaceSize(1, p.Hs, p.PWd, Cin, 1, 1, 0, 0, kh, kw, Cout);
    case KL_DILATED_WINOGRAD23:
      return convWinograd23WorkspaceSize(1, p.Hs, p.PWd, Cin, 0, 0, Cout);
    case KL_DILATED_WINOGRAD4X:
      if (kh == 3 && kw == 3) return convWinograd43WorkspaceSize(1, p.Hs, p.PWd, Cin, 0, 0, Cout);
      if (kh == 5 && kw == 5) return convWinograd45WorkspaceSize(1, p.Hs, p.PWd, Cin, 0, 0, Cout);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

int convDilatedSupported(int H, int W, int Cin, int kh, int kw, int stride_h, int stride_w,
                         int pad_h, int pad_w, int dil_h, int dil_w, int Cout, int sub) {
  Phases p;
  if (!phasesOf(H, W, kh, kw, pad_h, pad_w, stride_h, stride_w, dil_h, dil_w, &p)) return 0;
  // The stacked image must hold at least one kernel window (a shape with a padded input
  // smaller than the dilated kernel has no output at all).
  if (p.PHd < kh || p.PWd < kw || p.OH < 1 || p.OW < 1) return 0;
  switch (sub) {
    case KL_DILATED_DIRECT:
      return convDirectSupported(1, p.Hs, p.PWd, Cin, kh, kw, 1, 1, 0, 0, Cout);
    case KL_DILATED_WINOGRAD23:
      return convWinograd23Supported(p.Hs, p.PWd, Cin, kh, kw, 1, 1, 0, 0, Cout);
    case KL_DILATED_WINOGRAD4X:
      return convWinograd43Supported(p.Hs, p.PWd, Cin, kh, kw, 1, 1, 0, 0, Cout);
    default:
      return 0;
  }
}

int64_t convDilatedWorkspaceSize(int H, int W, int Cin, int kh, int kw, int pad_h, int pad_w,
                                 int stride_h, int stride_w, int dil_h, int dil_w, int Cout,
                                 int sub) {
  Phases p;
  if (!phasesOf(H, W, kh, kw, pad_h, pad_w, stride_h, stride_w, dil_h, dil_w, &p)) return 0;
  const int64_t floats = (int64_t)Cin * ((int64_t)p.PHf * p.PWf + (int64_t)p.Hs * p.PWd) +
                         (int64_t)Cout * p.OHs * p.OWs;
  return 4 * floats + subWorkspace(p, Cin, kh, kw, Cout, sub);
}

void convDilatedRun(int Cin, int H, int W, int Cout, int kh, int kw, int pad_h, int pad_w,
                    int stride_h, int stride_w, int dil_h, int dil_w, const float* x,
                    const void* /*reserved*/, float* y, const float* bias, void* workspace,
                    const float* weights, int sub) {
  Phases p;
  if (!phasesOf(H, W, kh, kw, pad_h, pad_w, stride_h, stride_w, dil_h, dil_w, &p)) return;
  float* P = static_cast<float*>(workspace);
  float* stacked = P + (size_t)Cin * p.PHf * p.PWf;
  float* O = stacked + (size_t)Cin * p.Hs * p.PWd;
  void* subWs = O + (size_t)Cout * p.OHs * p.OWs;

  // 1. Padded input.
  for (int c = 0; c < Cin; ++c) {
    float* plane = P + (size_t)c * p.PHf * p.PWf;
    memset(plane, 0, sizeof(float) * (size_t)pad_h * p.PWf);
    for (int r = 0; r < H; ++r) {
      float* row = plane + (size_t)(pad_h + r) * p.PWf;
      if (pad_w > 0) memset(row, 0, sizeof(float) * pad_w);
      memcpy(row + pad_w, x + ((size_t)c * H + r) * W, sizeof(float) * W);
      if (pad_w > 0) memset(row + pad_w + W, 0, sizeof(float) * pad_w);
    }
    memset(plane + (size_t)(pad_h + H) * p.PWf, 0, sizeof(float) * (size_t)pad_h * p.PWf);
  }

  // 2. Phase split. Entries with no source (when the padded extent is not a multiple of the
  // dilation) would otherwise keep old workspace values, which a Winograd tile mixes into kept
  // outputs: the stacked images start cleared.
  memset(stacked, 0, sizeof(float) * (size_t)Cin * p.Hs * p.PWd);
  for (int c = 0; c < Cin; ++c) {
    const float* plane = P + (size_t)c * p.PHf * p.PWf;
    float* st = stacked + (size_t)c * p.Hs * p.PWd;
    for (int r = 0; r < p.PHf; r += stride_h) {
      const int a = (r / stride_h) % p.qh;
      const float* src = plane + (size_t)r * p.PWf;
      for (int col = 0; col < p.PWf; col += stride_w) {
        const int phi = a * p.qw + (col / stride_w) % p.qw;
        st[((size_t)phi * p.PHd + r / dil_h) * p.PWd + col / dil_w] = src[col];
      }
    }
  }

  // 3. One undilated stride-1 convolution over all phase images.
  switch (sub) {
    case KL_DILATED_DIRECT:
      convDirectRun(stacked, p.Hs, p.PWd, Cin, 1, 1, 0, 0, weights, kh, kw, Cout, subWs, O, bias);
      break;
    case KL_DILATED_WINOGRAD23:
      convWinograd23Run(stacked, p.Hs, p.PWd, Cin, 0, 0, weights, Cout, bias, subWs, O);
      break;
    case KL_DILATED_WINOGRAD4X:
      if (kh == 3)
        convWinograd43Run(stacked, p.Hs, p.PWd, Cin, 0, 0, weights, Cout, bias, subWs, O);
      else
        convWinograd45Run(stacked, p.Hs, p.PWd, Cin, 0, 0, weights, Cout, bias, subWs, O);
      break;
    default:
      return;
  }

  // 4. Pick: output (i, j) is output (i / qh, j / qw) of phase image (i mod qh, j mod qw).
  for (int o = 0; o < Cout; ++o) {
    const float* Oo = O + (size_t)o * p.OHs * p.OWs;
    float* yo = y + (size_t)o * p.OH * p.OW;
    for (int i = 0; i < p.OH; ++i) {
      const int a = i % p.qh;
      for (int j = 0; j < p.OW; ++j) {
        const int phi = a * p.qw + j % p.qw;
        yo[(size_t)i * p.OW + j] = Oo[((size_t)phi * p.PHd + i / p.qh) * p.OWs + j / p.qw];
      }
    }
  }
}
