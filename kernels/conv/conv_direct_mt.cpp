// Threaded drivers of the six direct variants. Three ways of spreading the work:
//  1. small input (H and W within one full tile): tiles padded one at a time on the calling
//     thread, the output-channel blocks of each tile run as tasks;
//  2. more than 8 output channels: every tile padded by its own task, then every
//     (tile, block) pair as one task;
//  3. at most 8 output channels: one task per tile pads and computes it.
// Per-thread scratch (accumulator tiles, tile buffers of strategy 3) is picked by the index of
// the pool thread running the task, so tasks never share a writable area.
#include <string.h>

#include <algorithm>

#include "conv_detail.h"

namespace kl_conv_detail {

// Tile records are written as a plain array, so their reserved stride is their size.
static_assert(KL_DIRECT_TILE_RECORD_BYTES == sizeof(DirectConvTileRecord), "tile record stride");
#if UINTPTR_MAX == 0xffffffffu
// Tile records need their exact size, while block records have only an upper bound: they are
// stepped by a reserved stride that may be larger. Adding or widening a field in either can trip
// this in a 32-bit build.
static_assert(sizeof(DirectConvTileRecord) == 92 && sizeof(DirectConvBlockRecord) <= 88,
              "32-bit record sizes of the workspace formulas");
#endif

// Runs one 8- or 4-lane block of output channels over one padded tile. The lane count is a
// template argument of computeBlock, so the value in the record picks an instantiation here; a
// count other than 8 or 4 computes nothing.
template <int KS, int S>
static void blockTask(void* record, uint32_t threadIndex) {
  const DirectConvBlockRecord* r = static_cast<const DirectConvBlockRecord*>(record);
  // accBase is the start of the whole accumulator area, because the thread that will run a task is
  // unknown when its record is filled. The offset is in bytes, hence the char cast.
  float* acc = reinterpret_cast<float*>(reinterpret_cast<char*>(r->accBase) +
                                        (size_t)threadIndex * Geometry<KS, S>::kAccLayout);
  if (r->lanes == 8)
    computeBlock<KS, S, 8>(r->tile, r->th, r->tw, r->oh, r->ow, r->Cin, r->weights, acc, r->rows,
                           r->cols, r->out, r->outH, r->outW, r->bias, r->channels);
  else if (r->lanes == 4)
    computeBlock<KS, S, 4>(r->tile, r->th, r->tw, r->oh, r->ow, r->Cin, r->weights, acc, r->rows,
                           r->cols, r->out, r->outH, r->outW, r->bias, r->channels);
}

template <int KS, int S>
static void padTask(void* record, uint32_t) {
  DirectConvTileRecord* r = static_cast<DirectConvTileRecord*>(record);
  // padTileFor gets pointers to the tile position and can move it on, as the loop over small
  // inputs relies on. Copies keep the record's own ty and tx unchanged.
  int ty = r->ty, tx = r->tx, th = 0, tw = 0;
  padTileFor<KS, S>(r->in, r->H, r->W, r->Cin, r->x0, r->x_end, r->y0, r->y_end, &ty, &tx,
                    r->buffer, &th, &tw);
  // directRunMt reads these sizes back after its first wait, to work out the output extent of the
  // tile's blocks.
  r->th = th;
  r->tw = tw;
}

// All blocks of one tile with the given tile buffer and accumulator.
template <int KS, int S>
static void tileBlocks(const DirectConvTileRecord* r, const float* buf, float* acc) {
  using G = Geometry<KS, S>;
  const int oh = G::tileOut(r->th), ow = G::tileOut(r->tw);
  // A tile can yield more output than is left at the bottom or right edge, so the written part is
  // clipped. With outH = 30, oy = 24 and oh = 8, rows is 6.
  const int rows = std::min(r->outH - r->oy, oh), cols = std::min(r->outW - r->ox, ow);
  const size_t K = (size_t)r->Cin * KS * KS;
  const size_t plane = (size_t)r->outH * r->outW;
  float* o = r->out + (size_t)r->oy * r->outW + r->ox;
  // With Cout = 10 and C4 = 12 there is one 8-lane block and then a 4-lane block with 2 real
  // channels. With Cout = 13 and C4 = 16 there are two 8-lane blocks, the second with 5 real
  // channels.
  const int blocks8 = r->C4 / 8;
  for (int b = 0; b < blocks8; ++b)
    computeBlock<KS, S, 8>(buf, r->th, r->tw, oh, ow, r->Cin, r->packed + 8 * b * K, acc, rows,
                           cols, o + 8 * b * plane, r->outH, r->outW, r->bias + 8 * b,
                           std::min(r->Cout - 8 * b, 8));
  if (r->C4 % 8 == 4)
    computeBlock<KS, S, 4>(buf, r->th, r->tw, oh, ow, r->Cin, r->packed + 8 * blocks8 * K, acc,
                           rows, cols, o + 8 * blocks8 * plane, r->outH, r->outW,
                           r->bias + 8 * blocks8, r->Cout - 8 * blocks8);
}

template <int KS, int S>
static void tileTask(void* record, uint32_t threadIndex) {
  using G = Geometry<KS, S>;
  DirectConvTileRecord* r = static_cast<DirectConvTileRecord*>(record);
  // Has to be the same stride as A in directRunMt, which places the accumulators right after one
  // such buffer per thread.
  const int64_t A = align64(G::tileBuf(r->Cin));
  // Here r->buffer is the base shared by all tiles, not a buffer of this tile's own as in padTask.
  float* buf = reinterpret_cast<float*>(reinterpret_cast<char*>(r->buffer) + threadIndex * A);
  float* acc = reinterpret_cast<float*>(reinterpret_cast<char*>(r->accBase) +
                                        (size_t)threadIndex * G::kAccLayout);
  int ty = r->ty, tx = r->tx;
  padTileFor<KS, S>(r->in, r->H, r->W, r->Cin, r->x0, r->x_end, r->y0, r->y_end, &ty, &tx, buf,
                    &r->th, &r->tw);
  tileBlocks<KS, S>(r, buf, acc);
}

// Writes the consecutive tile records from recs on. It has to run before tileRecord, which leaves
// the tile position (ty, tx) and output origin (oy, ox) alone.
template <int KS, int S>
static void buildRecords(int x0, int x_end, int y0, int y_end, DirectConvTileRecord* recs) {
  if (KS == 1 && S == 2)
    convDirect1x1s2BuildTileRecords(x0, x_end, y0, y_end, Geometry<KS, S>::kTile, recs);
  else
    convDirectBuildTileRecords(KS, KS, S, S, x0, x_end, y0, y_end, Geometry<KS, S>::kTile, recs);
}

// The caller has already moved weights, bias and out to the block's first channel. Only out is
// moved further here, to the tile's origin inside that channel's plane.
static void fillBlockRecord(DirectConvBlockRecord* br, const float* tile, int th, int tw,
                            const float* weights, float* accBase, int outH, int outW, int oh,
                            int ow, int oy, int ox, int Cin, int lanes, int channels, float* out,
                            const float* bias) {
  br->tile = tile;
  br->th = th;
  br->tw = tw;
  br->weights = weights;
  br->accBase = accBase;
  br->outH = outH;
  br->outW = outW;
  br->oh = oh;
  br->ow = ow;
  br->rows = std::min(outH - oy, oh);
  br->cols = std::min(outW - ox, ow);
  br->Cin = Cin;
  br->lanes = lanes;
  br->channels = channels;
  br->out = out + (size_t)oy * outW + ox;
  br->bias = bias;
}

// Splits one convolution into tasks and returns only after the pool has finished them, so ws and
// its records are free for reuse afterwards. ws holds the tile buffers, then the accumulators,
// then the task records, with sizes that depend on the strategy taken.
template <int KS, int S>
static void directRunMt(KernelThreadPool* pool, int threads, const float* in, int H, int W, int Cin,
                        int pad_h, int pad_w, const float* packed, int Cout, void* ws, float* out,
                        const float* bias) {
  using G = Geometry<KS, S>;
  const int outH = G::outExtent(H, pad_h), outW = G::outExtent(W, pad_w);
  if (outH <= 0 || outW <= 0 || Cout <= 0) return;
  // Tile positions are input coordinates, with padding lying outside the image: for pad_w = 1 the
  // region starts at column -1.
  const int x0 = -pad_w, y0 = -pad_h;
  const int x_end = G::regionEndX(W, pad_w, outW);
  const int y_end = G::regionEndY(H, pad_h, outH);
  const int C4 = round4(Cout);
  const int blocks8 = C4 / 8;
  const int blocks = blocks8 + (C4 % 8 == 4 ? 1 : 0);
  const size_t K = (size_t)Cin * KS * KS;
  const size_t plane = (size_t)outH * outW;
  const int64_t A = align64(G::tileBuf(Cin));
  char* base = static_cast<char*>(ws);
  const KernelTaskFunction bt = blockTask<KS, S>;

  // The last 8-lane block may hold fewer than 8 real channels, hence the min; the 4-lane block
  // takes whatever is left after the full groups of 8.
  auto blockOf = [&](int b, int* lanes, int* channels) {
    *lanes = b < blocks8 ? 8 : 4;
    *channels = b < blocks8 ? std::min(Cout - 8 * b, 8) : Cout - 8 * blocks8;
  };

  // One tile buffer and one set of block records serve every tile in turn. A loop is still needed,
  // as padding can stretch the region beyond a single tile.
  if (H <= G::kTile && W <= G::kTile) {
    float* buf = reinterpret_cast<float*>(base);
    float* acc = reinterpret_cast<float*>(base + A);
    DirectConvBlockRecord* recs =
        reinterpret_cast<DirectConvBlockRecord*>(base + A + (int64_t)G::kAccSmall * threads);
    int ty = y0, tx = x0, th = 0, tw = 0, oy = 0, ox = 0;
    while (padTileFor<KS, S>(in, H, W, Cin, x0, x_end, y0, y_end, &ty, &tx, buf, &th, &tw)) {
      const int oh = G::tileOut(th), ow = G::tileOut(tw);
      for (int b = 0; b < blocks; ++b) {
        int lanes, channels;
        blockOf(b, &lanes, &channels);
        fillBlockRecord(&recs[b], buf, th, tw, packed + 8 * b * K, acc, outH, outW, oh, ow, oy, ox,
                        Cin, lanes, channels, out + 8 * b * plane, bias + 8 * b);
        add_task(pool, bt, &recs[b]);
      }
      threadPoolRun(pool);
      // The next padTileFor call overwrites buf and the next pass refills recs, so no task may
      // still be reading them.
      threadPoolWait(pool);
      // The output origin is tracked by hand and relies on tiles coming left to right, then top to
      // bottom: ox grows by each tile's width and wraps to the next tile row at outW.
      ox += ow;
      if (ox >= outW) {
        ox = 0;
        oy += oh;
      }
    }
    return;
  }

  // Sizes the workspace areas and bounds the task loops, so it must agree with the number of
  // records buildRecords writes.
  const int tiles = convDirectTileCount(KS, KS, S, S, x0, x_end, y0, y_end, G::kTile);
  // Fills in the fields that are the same for all tiles, plus the scratch pointers. The tile sizes
  // th and tw start at 0 and are set once the tile is padded.
  auto tileRecord = [&](DirectConvTileRecord* r, float* buffer, float* accBase) {
    r->in = in;
    r->H = H;
    r->W = W;
    r->Cin = Cin;
    r->x0 = x0;
    r->x_end = x_end;
    r->y0 = y0;
    r->y_end = y_end;
    r->buffer = buffer;
    r->out = out;
    r->outH = outH;
    r->outW = outW;
    r->accBase = accBase;
    r->th = r->tw = 0;
    r->Cout = Cout;
    r->C4 = C4;
    r->packed = packed;
    r->bias = bias;
  };

  if (Cout > 8) {
    // Every tile keeps its own buffer here, since all of them are padded before the first block is
    // computed.
    float* acc = reinterpret_cast<float*>(base + A * tiles);
    char* trBase = base + A * tiles + (int64_t)G::kAccWide * threads;
    DirectConvTileRecord* trs = reinterpret_cast<DirectConvTileRecord*>(trBase);
    DirectConvBlockRecord* brs =
        reinterpret_cast<DirectConvBlockRecord*>(trBase + KL_DIRECT_TILE_RECORD_BYTES * tiles);
    // Records are laid out at their reserved stride, which may exceed sizeof on 32-bit.
    auto trAt = [&](int i) {
      return reinterpret_cast<DirectConvTileRecord*>(trBase + KL_DIRECT_TILE_RECORD_BYTES * i);
    };
    auto brAt = [&](int64_t i) {
      return reinterpret_cast<DirectConvBlockRecord*>(reinterpret_cast<char*>(brs) +
                                                      KL_DIRECT_BLOCK_RECORD_BYTES * i);
    };
    buildRecords<KS, S>(x0, x_end, y0, y_end, trs);
    for (int i = 0; i < tiles; ++i) {
      DirectConvTileRecord* r = trAt(i);
      tileRecord(r, reinterpret_cast<float*>(base + A * i), acc);
      add_task(pool, padTask<KS, S>, r);
    }
    threadPoolRun(pool);
    // This wait is required before block records are filled: th and tw are unknown until padding
    // is done, and the block tasks read the padded buffers.
    threadPoolWait(pool);
    for (int i = 0; i < tiles; ++i) {
      const DirectConvTileRecord* r = trAt(i);
      const int oh = G::tileOut(r->th), ow = G::tileOut(r->tw);
      for (int b = 0; b < blocks; ++b) {
        int lanes, channels;
        blockOf(b, &lanes, &channels);
        // Records are grouped by tile: with 3 blocks per tile, block 1 of tile 2 uses record 7.
        // The cast makes the product 64-bit.
        DirectConvBlockRecord* br = brAt((int64_t)i * blocks + b);
        fillBlockRecord(br, r->buffer, r->th, r->tw, packed + 8 * b * K, acc, outH, outW, oh, ow,
                        r->oy, r->ox, Cin, lanes, channels, out + 8 * b * plane, bias + 8 * b);
        add_task(pool, bt, br);
      }
    }
    threadPoolRun(pool);
    threadPoolWait(pool);
    return;
  }

  // At most 8 channels make a single block, so there is nothing to split within a tile. Buffers
  // and accumulators are counted per thread, not per tile.
  float* acc = reinterpret_cast<float*>(base + A * threads);
  char* trBase = base + (A + G::kAccLayout) * threads;
  buildRecords<KS, S>(x0, x_end, y0, y_end, reinterpret_cast<DirectConvTileRecord*>(trBase));
  for (int i = 0; i < tiles; ++i) {
    DirectConvTileRecord* r =
        reinterpret_cast<DirectConvTileRecord*>(trBase + KL_DIRECT_TILE_RECORD_BYTES * i);
    // All tiles get the same base pointers; tileTask adds the offset of the thread it runs on.
    tileRecord(r, reinterpret_cast<float*>(base), acc);
    add_task(pool, tileTask<KS, S>, r);
  }
  threadPoolRun(pool);
  threadPoolWait(pool);
}

}  // namespace kl_conv_detail

using namespace kl_conv_detail;

// Gives each variant externally visible names for its driver and its three task functions.
// directRunMt queues the static templates directly, so a change to a wrapper body does not affect
// the threaded run.
#define KL_DIRECT_MT(name, KS, S)                                                                  \
  void convDirect##name##RunMt(KernelThreadPool* pool, int threads, const float* in, int H, int W, \
                               int Cin, int pad_h, int pad_w, const float* packed, int Cout,       \
                               void* ws, float* out, const float* bias) {                          \
    directRunMt<KS, S>(pool, threads, in, H, W, Cin, pad_h, pad_w, packed, Cout, ws, out, bias);   \
  }                                                                                                \
  void convDirect##name##BlockTask(void* record, uint32_t threadIndex) {                           \
    blockTask<KS, S>(record, threadIndex);                                                         \
  }                                                                                                \
  void convDirect##name##TileTask(void* record, uint32_t threadIndex) {                            \
    tileTask<KS, S>(record, threadIndex);                                                          \
  }                                                                                                \
  void convDirect##name##PadTask(void* record, uint32_t threadIndex) {                             \
    padTask<KS, S>(record, threadIndex);                                                           \
  }
KL_DIRECT_MT(1x1s1, 1, 1)
KL_DIRECT_MT(1x1s2, 1, 2)
KL_DIRECT_MT(3x3s1, 3, 1)
KL_DIRECT_MT(3x3s2, 3, 2)
KL_DIRECT_MT(5x5s1, 5, 1)
KL_DIRECT_MT(5x5s2, 5, 2)
#undef KL_DIRECT_MT

void convDirectRunMt(KernelThreadPool* pool, int threads, const float* in, int H, int W, int Cin,
                     int stride_h, int stride_w, int pad_h, int pad_w, const float* packed, int kh,
                     int kw, int Cout, void* workspace, float* out, const float* bias) {
  typedef void (*RunMt)(KernelThreadPool*, int, const float*, int, int, int, int, int, const float*,
                        int, void*, float*, const float*);
  // Only square kernels of 1, 3 or 5 with equal strides of 1 or 2 have a variant. For other
  // shapes, such as 3x5 or stride 3, f stays null and the call returns with out untouched.
  RunMt f = nullptr;
  if (kh == kw && stride_h == stride_w) {
    const int s = stride_h;
    if (kh == 1) f = s == 1 ? convDirect1x1s1RunMt : s == 2 ? convDirect1x1s2RunMt : nullptr;
    if (kh == 3) f = s == 1 ? convDirect3x3s1RunMt : s == 2 ? convDirect3x3s2RunMt : nullptr;
    if (kh == 5) f = s == 1 ? convDirect5x5s1RunMt : s == 2 ? convDirect5x5s2RunMt : nullptr;
  }
  if (f) f(pool, threads, in, H, W, Cin, pad_h, pad_w, packed, Cout, workspace, out, bias);
}
