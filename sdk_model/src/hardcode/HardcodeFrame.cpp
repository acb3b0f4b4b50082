/*
 * Runs fixed neural networks whose layers, blobs and weights come from constant tables. A unit
 * holds what all instances of one network share: the kernel handle, layer descriptors and pointers
 * into the embedded weights, set up by initUnit. An instance, made by createInstance, owns its
 * blob buffers, one workspace and the descriptors that depend on the input shape. The normal order
 * is setInputShape, reshape, getInput to find the buffer to fill, forward, then getOutput. The
 * instance's status ties these together: forward runs layers only after the latest reshape
 * succeeded.
 */
#include "hardcode/HardcodeFrame.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kl/data_movement.h"
#include "kl/layout_ops.h"
#include "kl/ops_eltwise.h"
#include "kl/ops_fc.h"
#include "kl/ops_pooling.h"
#include "kl/ops_softmax.h"
#include "kl/resample.h"
#include "ov/checked.h"

namespace {

// A 64-byte aligned block from posix_memalign, with its capacity in bytes. A null ptr goes with
// capacity 0; the block is released with std::free, in grow or destroyInstance.
struct BufferRec {
  void* ptr = nullptr;
  uint64_t capacity = 0;
};

// The kernels take these scalars by address, so they need storage of their own.
const float kOne = 1.0f;
const float kZero = 0.0f;

}  // namespace

// One created instance. Buffers are indexed by blob, the workspace last; reshape tops have a
// descriptor of their own and read their alias's buffer.
struct HardcodeNetContext {
  // Borrowed from the unit and shared by its instances; destroyInstance leaves it alone.
  KernelHandle* handle = nullptr;
  const hardcode::UnitState* unit = nullptr;
  // Holds blob_count + 1 records. With 10 blobs, records 0 to 9 belong to blobs and record 10 is
  // the workspace.
  std::vector<BufferRec> buffers;
  std::vector<TensorDesc> descs;
  // Kept per instance and not in the unit, because a pooling window may be rewritten to follow
  // this instance's input size.
  std::vector<PoolingDesc*> pools;   // per layer, null but for pooling layers
  // For layer li, entry 2 * li is the input view and 2 * li + 1 the output view.
  std::vector<TensorDesc> views;     // two per layer, used by fully connected layers
  std::vector<InterpDesc*> interps;  // per layer, null but for Interp layers
  // 0 when every descriptor and buffer matches the input; otherwise the status that the last
  // reshape (or an unusable shape) gave, and forward runs nothing.
  HardcodeNetStatus status = HARDCODE_NET_BAD_INDEX;
};

namespace hardcode {
namespace {

const BlobSpec& blobSpec(const HardcodeNetContext* ctx, int i) { return ctx->unit->spec->blobs[i]; }

// Follows an alias one step only, so an alias must name a blob that has a buffer of its own. The
// result is null while that buffer has not been allocated.
float* blobData(const HardcodeNetContext* ctx, int i) {
  const int16_t alias = blobSpec(ctx, i).alias;
  return static_cast<float*>(ctx->buffers[alias >= 0 ? alias : i].ptr);
}

// Fills a descriptor in w, h, c, n order after checking that no dimension is zero and that the
// size at 4 bytes per element stays within kMaxBufferBytes. For example, 224 x 224 x 3 x 1 is
// 150528 elements, or 602112 bytes. When one of these checks fails, the descriptor keeps its
// previous contents.
bool set4d(TensorDesc* d, DataTypeCode type, uint64_t w, uint64_t h, uint64_t c, uint64_t n) {
  if (w == 0 || h == 0 || c == 0 || n == 0 || w > UINT32_MAX || h > UINT32_MAX || c > UINT32_MAX ||
      n > UINT32_MAX)
    return false;
  int64_t bytes = 0;
  if (!ov_size_mul3(int64_t(w) * int64_t(h), int64_t(c), int64_t(n), &bytes) ||
      !ov_size_mul(bytes, 4, &bytes) || uint64_t(bytes) > kMaxBufferBytes)
    return false;
  return kl_tensor_desc_set_4d(type, uint32_t(w), uint32_t(h), uint32_t(c), uint32_t(n), d) ==
         KL_STATUS_SUCCESS;
}

// The frame's growth rule: a buffer is replaced only when it is too small; contents are not
// kept and it never shrinks.
HardcodeNetStatus grow(BufferRec* b, uint64_t bytes) {
  if (bytes > kMaxBufferBytes) return HARDCODE_NET_BAD_INDEX;
  // With a capacity of 4096, a request for 1024 bytes keeps the block and its address, while one
  // for 8192 replaces it.
  if (b->ptr && b->capacity >= bytes) return HARDCODE_NET_OK;
  if (!b->ptr && bytes == 0) return HARDCODE_NET_OK;
  // The old block goes first, so both never exist at once. Pointers handed out earlier by
  // getInput, getOutput or the name lookups dangle from here on. If the allocation then fails, the
  // cleared record stays consistent and can be grown again.
  std::free(b->ptr);
  b->ptr = nullptr;
  b->capacity = 0;
  void* p = nullptr;
  if (posix_memalign(&p, 64, size_t(bytes == 0 ? 64 : bytes)) != 0) {
    std::fputs("NOT-Enough memory.\n", stderr);
    return KL_STATUS_ALLOC_FAILED;
  }
  b->ptr = p;
  b->capacity = bytes;
  return HARDCODE_NET_OK;
}

// An aliased blob gets no storage: its bytes live in the buffer of the blob it names, which is
// grown on that blob's own turn.
HardcodeNetStatus growBlob(HardcodeNetContext* ctx, int i) {
  if (blobSpec(ctx, i).alias >= 0) return HARDCODE_NET_OK;
  return grow(&ctx->buffers[i], ctx->descs[i].bytes);
}

// Resizes a top and its buffer together, keeping the data type that createInstance gave the
// descriptor. dims holds w, h, c, n.
HardcodeNetStatus setTop(HardcodeNetContext* ctx, int top, const uint32_t* dims) {
  TensorDesc* d = &ctx->descs[top];
  if (!set4d(d, d->dataType, dims[0], dims[1], dims[2], dims[3])) return HARDCODE_NET_BAD_INDEX;
  return growBlob(ctx, top);
}

// Descriptors, views and buffers brought in line with the input descriptor. Returns 0, or the
// status of the first step that cannot be done (8 for a shape the network cannot take).
HardcodeNetStatus reshapeAll(HardcodeNetContext* ctx) {
  const UnitState* unit = ctx->unit;
  const NetSpec& spec = *unit->spec;
  if (!unit->ready) return HARDCODE_NET_BAD_INDEX;
  const TensorDesc& in = ctx->descs[0];
  // dims[0] to dims[3] are w, h, c, n; valid_input is the network's own test of the sizes it
  // accepts.
  if (in.rank != 4 || in.dataType != KL_DATA_FLOAT32 ||
      !spec.valid_input(in.dims[0], in.dims[1], in.dims[2], in.dims[3]))
    return HARDCODE_NET_BAD_INDEX;
  HardcodeNetStatus st = growBlob(ctx, 0);
  if (st) return st;

  // Layers run one after another, so they share a single workspace as large as the greediest one
  // needs. If three layers ask for 100, 700 and 300 bytes, it gets 700.
  uint64_t workspace = 0;
  // Shapes flow from layer to layer: each step reads bottom descriptors that earlier steps have
  // already updated. The layer table must therefore list a layer after those that produce its
  // bottoms.
  for (int li = 0; li < spec.layer_count; ++li) {
    const LayerSpec& l = spec.layers[li];
    const LayerConst& k = unit->layers[li];
    const TensorDesc* bottom = &ctx->descs[l.bottoms[0]];
    const int top = l.tops[0];
    // rank is received but not read. The dims start at 1, so an entry that a shape query leaves
    // alone counts as size 1.
    uint32_t rank = 0;
    uint32_t dims[4 * kMaxTops] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t ws = 0;
    switch (l.kind) {
      case LayerKind::Convolution: {
        if (kl_conv_output_shape(k.conv, bottom, &k.filter, &rank, dims) != KL_STATUS_SUCCESS)
          return HARDCODE_NET_BAD_INDEX;
        if ((st = setTop(ctx, top, dims))) return st;
        // The query must name the algorithm that forward will run, since the workspace is sized
        // for it.
        const ConvAlgorithm algorithm = l.algorithm;
        if (kl_conv_workspace_size(ctx->handle, bottom, &k.filter, &ctx->descs[top], k.conv,
                                   &algorithm, &ws) != KL_STATUS_SUCCESS)
          return HARDCODE_NET_BAD_INDEX;
        break;
      }
      case LayerKind::ReLU:
      case LayerKind::PReLU:
      case LayerKind::Sigmoid:
      case LayerKind::Softmax:
        // The slope array has one value per channel, so the channel count is fixed by the weights
        // even when width and height may vary.
        if (l.kind == LayerKind::PReLU && bottom->dims[2] != l.cout) return HARDCODE_NET_BAD_INDEX;
        // In-place layers have the same blob as bottom and top, so there is nothing to resize.
        if (top != l.bottoms[0]) {
          ctx->descs[top] = *bottom;
          if ((st = growBlob(ctx, top))) return st;
        }
        // The softmax kernel takes a row of the workspace per call.
        if (l.kind == LayerKind::Softmax) workspace = std::max<uint64_t>(workspace, bottom->bytes);
        break;
      case LayerKind::Pooling: {
        PoolingDesc* pd = ctx->pools[li];
        // The window is set to the whole bottom plane while method, padding, strides and rounding
        // are read back and kept. A bottom of width 7 and height 5 gives a window of height 5 and
        // width 7. This has to precede the output shape query, which uses the window.
        if (l.flag & kPoolWindowFollowsInput) {
          uint32_t method = 0, wh = 0, ww = 0, ph = 0, pw = 0, sh = 0, sw = 0;
          uint8_t ceil = 0;
          if (kl_pooling_desc_get_2d(pd, &method, &wh, &ww, &ph, &pw, &sh, &sw, &ceil) !=
                  KL_STATUS_SUCCESS ||
              kl_pooling_desc_set_2d(pd, method, bottom->dims[1], bottom->dims[0], ph, pw, sh, sw,
                                     ceil) != KL_STATUS_SUCCESS)
            return HARDCODE_NET_BAD_INDEX;
        }
        if (kl_pooling_output_shape(pd, bottom, &rank, dims) != KL_STATUS_SUCCESS)
          return HARDCODE_NET_BAD_INDEX;
        if ((st = setTop(ctx, top, dims))) return st;
        if (kl_pooling_workspace_size(ctx->handle, pd, bottom, &ctx->descs[top], &ws) !=
            KL_STATUS_SUCCESS)
          return HARDCODE_NET_BAD_INDEX;
        break;
      }
      case LayerKind::InnerProduct: {
        // The bottom is flattened per batch item: 7 x 7 x 512 gives 25088 inputs, which must equal
        // cin. Only the batch size may change freely.
        const uint64_t kin = uint64_t(bottom->dims[0]) * bottom->dims[1] * bottom->dims[2];
        if (kin != l.cin) return HARDCODE_NET_BAD_INDEX;  // the packed weights hold K inputs
        // The kernel works on two-dimensional views, cin by batch and cout by batch, while the top
        // blob itself keeps four dimensions as 1 x 1 x cout x batch. The tests below rely on
        // success being 0.
        TensorDesc* iv = &ctx->views[2 * li];
        TensorDesc* ov = &ctx->views[2 * li + 1];
        if (kl_tensor_desc_set_2d(KL_DATA_FLOAT32, l.cin, bottom->dims[3], iv) ||
            kl_tensor_desc_set_2d(KL_DATA_FLOAT32, l.cout, bottom->dims[3], ov))
          return HARDCODE_NET_BAD_INDEX;
        const uint32_t top_dims[4] = {1, 1, l.cout, bottom->dims[3]};
        if ((st = setTop(ctx, top, top_dims))) return st;
        if (kl_fc_workspace_size(ctx->handle, iv, &k.filter, ov, &ws) != KL_STATUS_SUCCESS)
          return HARDCODE_NET_BAD_INDEX;
        break;
      }
      case LayerKind::Eltwise: {
        // Bottoms end at the first negative index. Only element counts are compared, not the
        // single dimensions; the top takes its shape from the first bottom.
        int n = 0;
        for (; n < kMaxBottoms && l.bottoms[n] >= 0; ++n)
          if (ctx->descs[l.bottoms[n]].count != bottom->count) return HARDCODE_NET_BAD_INDEX;
        ctx->descs[top] = *bottom;
        if ((st = growBlob(ctx, top))) return st;
        if (kl_eltwise_workspace_size(ctx->handle, l.op, uint32_t(n), bottom, &ctx->descs[top],
                                      &ws) != KL_STATUS_SUCCESS)
          return HARDCODE_NET_BAD_INDEX;
        break;
      }
      case LayerKind::Slice: {
        // Cut points separate the tops, so one point gives two tops. Their sizes lie in dims one
        // after the other, four entries each: the first top at dims[0], the second at dims[4].
        const uint32_t count = l.point_count + 1;
        if (kl_slice_output_shape(l.axis, count, l.point_count, l.points, bottom, &rank, dims) !=
            KL_STATUS_SUCCESS)
          return HARDCODE_NET_BAD_INDEX;
        for (uint32_t t = 0; t < count && t < uint32_t(kMaxTops); ++t)
          if ((st = setTop(ctx, l.tops[t], dims + 4 * t))) return st;
        break;
      }
      case LayerKind::Concat: {
        const TensorDesc* ins[kMaxBottoms];
        uint32_t n = 0;
        for (; n < uint32_t(kMaxBottoms) && l.bottoms[n] >= 0; ++n)
          ins[n] = &ctx->descs[l.bottoms[n]];
        if (kl_concat_output_shape(l.axis, n, ins, &rank, dims) != KL_STATUS_SUCCESS)
          return HARDCODE_NET_BAD_INDEX;
        if ((st = setTop(ctx, top, dims))) return st;
        break;
      }
      case LayerKind::Reshape: {
        if (kl_reshape_output_shape(0, 4, 4, l.shape, bottom, &rank, dims) != KL_STATUS_SUCCESS)
          return HARDCODE_NET_BAD_INDEX;
        // For an aliased top this changes the descriptor only. The values stay where they are,
        // which is why forward does nothing for this layer.
        if ((st = setTop(ctx, top, dims))) return st;
        break;
      }
      case LayerKind::Interp: {
        // The reference blob comes earlier in forward order, so its descriptor is current.
        const TensorDesc& ref = ctx->descs[l.bottoms[1]];
        // Width and height come from the reference blob, channels and batch from the blob being
        // resized. The reference gives only its size; its values are not used in forward.
        const uint32_t top_dims[4] = {ref.dims[0], ref.dims[1], bottom->dims[2], bottom->dims[3]};
        if ((st = setTop(ctx, top, top_dims))) return st;
        if (kl_interp_workspace_size(ctx->handle, ctx->interps[li], bottom, &ctx->descs[top],
                                     &ws) != KL_STATUS_SUCCESS)
          return HARDCODE_NET_BAD_INDEX;
        break;
      }
    }
    workspace = std::max<uint64_t>(workspace, ws);
  }
  // The workspace is grown last, once every layer has been asked. Until this succeeds the instance
  // gets no zero status.
  return grow(&ctx->buffers[spec.blob_count], workspace);
}

}  // namespace

// Prepares what the instances of a network share. Call it once per unit, before createInstance:
// each call creates a new handle and registers release again. It returns nothing; failure shows as
// ready staying false, which makes createInstance and reshape return HARDCODE_NET_BAD_INDEX.
void initUnit(UnitState* unit, void (*release)()) {
  const NetSpec& spec = *unit->spec;
  unit->ready = false;
  const uint64_t floats = weightFloats(spec.layers, spec.layer_count);
  const uint64_t have = uint64_t(unit->weights_end - unit->weights_begin);
  // Array positions are computed from the layer table, so a block of another length would put
  // weights at the wrong offsets. The match must be exact: a layout of 1000 floats needs 4000
  // bytes.
  if (have != floats * 4) {
    std::fprintf(stderr, "%s: embedded weights hold %llu bytes, the layout needs %llu.\n",
                 spec.name, static_cast<unsigned long long>(have),
                 static_cast<unsigned long long>(floats * 4));
    return;
  }
  if (kl_handle_create(&unit->handle, 1) != KL_STATUS_SUCCESS) return;
  try {
    unit->layers.assign(size_t(spec.layer_count), LayerConst{});
  } catch (const std::bad_alloc&) {
    return;
  }
  // Weights are used in place, not copied; the pointers stored below lead straight into the
  // embedded block.
  const float* base = reinterpret_cast<const float*>(unit->weights_begin);
  bool ok = true;
  unit->max_tops = 1;
  for (int li = 0; li < spec.layer_count; ++li) {
    const LayerSpec& l = spec.layers[li];
    LayerConst& k = unit->layers[li];
    if (l.tops[1] >= 0) unit->max_tops = 2;
    // Finds the layer's array with the given role and turns its offset, counted in floats, into a
    // pointer. The result is null when the layer has no such array.
    auto array = [&](ArrayRole role) -> const float* {
      for (int a = 0; a < arrayCount(l); ++a)
        if (arraySpec(l, a).role == role) return base + arrayOffset(spec.layers, li, a);
      return nullptr;
    };
    switch (l.kind) {
      case LayerKind::Convolution:
        // Once ok is false, the && chain skips further library calls for the remaining layers. The
        // filter depth is cin / group, so 64 input channels in 64 groups give filters one channel
        // deep.
        ok = ok && kl_conv_desc_create(&k.conv) == KL_STATUS_SUCCESS &&
             kl_conv_desc_set_2d(k.conv, l.pad_h, l.pad_w, l.stride_h, l.stride_w, l.group,
                                 KL_CONV_MODE_PLAIN) == KL_STATUS_SUCCESS &&
             kl_tensor_desc_set_4d(KL_DATA_FLOAT32, l.kernel_w, l.kernel_h, l.cin / l.group, l.cout,
                                   &k.filter) == KL_STATUS_SUCCESS &&
             kl_tensor_desc_set_1d(KL_DATA_FLOAT32, l.cout, &k.bias) == KL_STATUS_SUCCESS;
        k.filter_data = array(ArrayRole::Filter);
        k.bias_data = array(ArrayRole::Bias);
        break;
      case LayerKind::ReLU:
      case LayerKind::PReLU:
        // PReLU has one slope per channel; plain ReLU uses a descriptor with a single element.
        ok = ok &&
             kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 1, 1, l.kind == LayerKind::PReLU ? l.cout : 1,
                                   1, &k.slope) == KL_STATUS_SUCCESS;
        k.filter_data = array(ArrayRole::Slope);
        break;
      case LayerKind::InnerProduct:
        ok = ok &&
             kl_tensor_desc_set_2d(KL_DATA_FLOAT32, l.cin, l.cout, &k.filter) == KL_STATUS_SUCCESS;
        k.filter_data = array(ArrayRole::FcWeights);
        k.bias_data = array(ArrayRole::Bias);
        break;
      default:
        break;
    }
  }
  unit->ready = ok;
  if (!ok) std::fprintf(stderr, "%s: one-time set-up failed.\n", spec.name);
  // atexit takes a function without arguments, so the caller supplies a release function that
  // knows its own unit.
  std::atexit(release);
}

// Instances hold a copy of the handle pointer, so none may run once this has been called. Clearing
// the pointers makes a second call do nothing.
void releaseUnit(UnitState* unit) {
  for (LayerConst& k : unit->layers) {
    if (k.conv) kl_conv_desc_destroy(k.conv);
    k.conv = nullptr;
  }
  if (unit->handle) kl_handle_destroy(unit->handle);
  unit->handle = nullptr;
  unit->ready = false;
}

// Builds an instance at the network's default shape, ready for forward when the result is 0. A
// non-zero result can still leave a context in the table, so the caller must pass the table to
// destroyInstance after a failure too.
int32_t createInstance(UnitState* unit, HardcodeNetTable* table) {
  const NetSpec& spec = *unit->spec;
  table->inputCount = 1;
  table->outputCount = spec.output_count;
  table->context = nullptr;
  HardcodeNetContext* ctx = new (std::nothrow) HardcodeNetContext;
  if (!ctx) {
    std::fputs("NOT-Enough memory.\n", stderr);
    return KL_STATUS_ALLOC_FAILED;
  }
  ctx->handle = unit->handle;
  ctx->unit = unit;
  try {
    ctx->buffers.resize(size_t(spec.blob_count) + 1);
    ctx->descs.resize(size_t(spec.blob_count));
    ctx->pools.assign(size_t(spec.layer_count), nullptr);
    ctx->views.resize(2 * size_t(spec.layer_count));
    ctx->interps.assign(size_t(spec.layer_count), nullptr);
  } catch (const std::bad_alloc&) {
    // Only the vectors hold memory at this point, so deleting the context is enough.
    delete ctx;
    std::fputs("NOT-Enough memory.\n", stderr);
    return KL_STATUS_ALLOC_FAILED;
  }
  // Stored before the remaining steps, so that whatever they create before a failure can be
  // released by destroyInstance.
  table->context = ctx;
  if (!unit->ready) return HARDCODE_NET_BAD_INDEX;  // status stays 8: nothing will run

  // The default workspace first, then every blob at its default shape. Reshape then runs the
  // same workspace queries, so the workspace is never below what the operators ask for.
  HardcodeNetStatus st = grow(&ctx->buffers[spec.blob_count], spec.default_workspace);
  // This gives every descriptor its float type, which setTop later carries over. Blobs with an
  // alias get a descriptor but no buffer.
  for (int i = 0; i < spec.blob_count && st == 0; ++i) {
    const BlobSpec& b = spec.blobs[i];
    if (!set4d(&ctx->descs[i], KL_DATA_FLOAT32, b.w, b.h, b.c, b.n))
      st = HARDCODE_NET_BAD_INDEX;
    else
      st = growBlob(ctx, i);
  }
  for (int li = 0; li < spec.layer_count && st == 0; ++li) {
    const LayerSpec& l = spec.layers[li];
    if (l.kind == LayerKind::Interp) {
      // The size set here is not read: reshape sizes the top from the reference blob.
      if (kl_interp_desc_create(&ctx->interps[li]) != KL_STATUS_SUCCESS ||
          kl_interp_desc_set(ctx->interps[li], 0, 0, 0, 1, 1, 0, 0) != KL_STATUS_SUCCESS)
        st = HARDCODE_NET_BAD_INDEX;
      continue;
    }
    if (l.kind != LayerKind::Pooling) continue;
    if (kl_pooling_desc_create(&ctx->pools[li]) != KL_STATUS_SUCCESS ||
        kl_pooling_desc_set_2d(ctx->pools[li], l.op, l.kernel_h, l.kernel_w, l.pad_h, l.pad_w,
                               l.stride_h, l.stride_w,
                               uint8_t(l.flag & kPoolCeil)) != KL_STATUS_SUCCESS)
      st = HARDCODE_NET_BAD_INDEX;
  }
  if (st == 0) st = reshapeAll(ctx);
  ctx->status = st;
  return st;
}

// Frees what the instance owns; the handle and layer constants stay with the unit. Clearing the
// context makes a repeated call harmless, and a table whose creation ran out of memory early is
// accepted as well.
void destroyInstance(HardcodeNetTable* table) {
  if (!table || !table->context) return;
  HardcodeNetContext* ctx = table->context;
  for (PoolingDesc* p : ctx->pools)
    if (p) kl_pooling_desc_destroy(p);
  for (InterpDesc* d : ctx->interps)
    if (d) kl_interp_desc_destroy(d);
  for (BufferRec& b : ctx->buffers) std::free(b.ptr);
  delete ctx;
  table->context = nullptr;
}

// Changes the input descriptor only. The input buffer may still be too small for the new shape, so
// call reshape before fetching the pointer and writing to it.
HardcodeNetStatus setInputShape(HardcodeNetContext* ctx, int32_t index, int32_t w, int32_t h,
                                int32_t c, int32_t n) {
  if (!ctx || index != 0) return HARDCODE_NET_BAD_INDEX;
  // A shape no descriptor can hold leaves the instance unusable rather than at its old shape.
  if (w <= 0 || h <= 0 || c <= 0 || n <= 0 ||
      !set4d(&ctx->descs[0], KL_DATA_FLOAT32, uint32_t(w), uint32_t(h), uint32_t(c), uint32_t(n))) {
    ctx->status = HARDCODE_NET_BAD_INDEX;
    return HARDCODE_NET_BAD_INDEX;
  }
  // The other descriptors and the buffers still follow the old input: nothing runs until a
  // reshape has brought them in line.
  ctx->status = HARDCODE_NET_BAD_INDEX;
  return HARDCODE_NET_OK;
}

namespace {
// Either output pointer may be null when the caller doesn't want it. The descriptor is a copy that
// later reshapes do not update, and the buffer pointer holds only until a reshape has to enlarge
// that buffer. An aliased blob reports its own shape with the other blob's data.
HardcodeNetStatus report(const HardcodeNetContext* ctx, int blob, float** buf, TensorDesc* desc) {
  if (buf) *buf = blobData(ctx, blob);
  if (desc) std::memcpy(desc, &ctx->descs[blob], sizeof(TensorDesc));
  return HARDCODE_NET_OK;
}
}  // namespace

HardcodeNetStatus getInput(HardcodeNetContext* ctx, int32_t index, float** buf, TensorDesc* desc) {
  if (!ctx || index != 0) return HARDCODE_NET_BAD_INDEX;
  return report(ctx, 0, buf, desc);
}

// index counts the network's outputs, and the outputs table turns it into a blob index.
HardcodeNetStatus getOutput(HardcodeNetContext* ctx, int32_t index, float** buf, TensorDesc* desc) {
  if (!ctx || index < 0 || index >= ctx->unit->spec->output_count) return HARDCODE_NET_BAD_INDEX;
  return report(ctx, ctx->unit->spec->outputs[index], buf, desc);
}

HardcodeNetStatus getTensorByName(HardcodeNetContext* ctx, const char* name, float** buf,
                                  TensorDesc* desc) {
  if (!ctx) return HARDCODE_NET_BAD_INDEX;
  if (!name) return HARDCODE_NET_UNKNOWN_NAME;
  const NetSpec& spec = *ctx->unit->spec;
  for (int i = 0; i < spec.blob_count; ++i)
    if (std::strcmp(spec.blobs[i].name, name) == 0) return report(ctx, i, buf, desc);
  return HARDCODE_NET_UNKNOWN_NAME;
}

// Reports the blob a layer writes, with top choosing among its outputs. Blobs hold their latest
// values, so if a ReLU works in place on a convolution's top, asking for the convolution after
// forward gives the rectified values.
HardcodeNetStatus getLayerByName(HardcodeNetContext* ctx, const char* name, int32_t top,
                                 float** buf, TensorDesc* desc) {
  if (!ctx) return HARDCODE_NET_BAD_INDEX;
  if (!name) return HARDCODE_NET_UNKNOWN_NAME;
  const NetSpec& spec = *ctx->unit->spec;
  for (int li = 0; li < spec.layer_count; ++li) {
    const LayerSpec& l = spec.layers[li];
    if (std::strcmp(l.name, name) != 0) continue;
    // max_tops is 1 or 2, as initUnit found in the layer table. The range test must come first
    // because it guards the index into l.tops.
    if (top < 0 || top >= ctx->unit->max_tops || l.tops[top] < 0) return HARDCODE_NET_BAD_INDEX;
    // A blob has no buffer when creation stopped early; this lookup reports that as an error,
    // whereas getTensorByName would hand back null.
    if (!blobData(ctx, l.tops[top])) return HARDCODE_NET_BAD_INDEX;
    return report(ctx, l.tops[top], buf, desc);
  }
  return HARDCODE_NET_UNKNOWN_NAME;
}

// Stores the result as the instance's status, so after a failure forward keeps returning that
// status until a later reshape succeeds.
HardcodeNetStatus reshape(HardcodeNetContext* ctx) {
  if (!ctx) return HARDCODE_NET_BAD_INDEX;
  ctx->status = reshapeAll(ctx);
  return ctx->status;
}

// Runs the layers in table order on the buffers reshape prepared, and stops at the first kernel
// that fails. Blobs written by then keep their new values. The failure is returned but not stored,
// so the next call starts again from the first layer.
HardcodeNetStatus forward(HardcodeNetContext* ctx) {
  if (!ctx) return HARDCODE_NET_BAD_INDEX;
  if (ctx->status != HARDCODE_NET_OK) return ctx->status;
  const UnitState* unit = ctx->unit;
  const NetSpec& spec = *unit->spec;
  KernelHandle* h = ctx->handle;
  void* ws = ctx->buffers[spec.blob_count].ptr;
  for (int li = 0; li < spec.layer_count; ++li) {
    const LayerSpec& l = spec.layers[li];
    const LayerConst& k = unit->layers[li];
    const TensorDesc* bd = &ctx->descs[l.bottoms[0]];
    const float* b = blobData(ctx, l.bottoms[0]);
    const int top = l.tops[0];
    const TensorDesc* td = &ctx->descs[top];
    float* t = blobData(ctx, top);
    KernelStatus st = KL_STATUS_SUCCESS;
    switch (l.kind) {
      case LayerKind::Convolution:
        // The weights always go in the argument after the workspace; the plain filter argument is
        // filled for the im2col algorithm only.
        st = kl_conv_forward(h, bd, b, &k.filter,
                             l.algorithm == KL_CONV_ALGO_IM2COL ? k.filter_data : nullptr, &k.bias,
                             k.bias_data, k.conv, l.algorithm, ws, k.filter_data, td, t);
        break;
      case LayerKind::ReLU:
        st = kl_relu_forward(h, KL_RELU_PLAIN, bd, b, &k.slope, k.filter_data, td, t);
        break;
      case LayerKind::PReLU:
        st = kl_relu_forward(h, KL_RELU_PRELU, bd, b, &k.slope, k.filter_data, td, t);
        break;
      case LayerKind::Pooling:
        st = kl_pooling_forward(h, ctx->pools[li], &kOne, bd, b, &kZero, td, t, ws);
        break;
      case LayerKind::InnerProduct:
        // Uses the two-dimensional views from reshape in place of the blobs' own descriptors; the
        // data pointers are the blobs' own.
        st = kl_fc_forward(h, &kOne, &ctx->views[2 * li], b, &k.filter, nullptr, k.filter_data,
                           k.bias_data, &kZero, &ctx->views[2 * li + 1], t, ws);
        break;
      case LayerKind::Eltwise: {
        const float* ins[kMaxBottoms];
        uint32_t n = 0;
        for (; n < uint32_t(kMaxBottoms) && l.bottoms[n] >= 0; ++n)
          ins[n] = blobData(ctx, l.bottoms[n]);
        st = kl_eltwise_forward(h, l.op, n, l.coeffs, &kOne, bd, ins, &kZero, td, t, ws);
        break;
      }
      case LayerKind::Softmax: {
        TensorDesc d1, d2;
        // Width and height are merged into one dimension, so a 4 x 3 plane becomes 1 x 12, with
        // channels and batch unchanged. The element order in memory stays the same.
        const uint32_t inner = bd->dims[0] * bd->dims[1];
        st = kl_tensor_desc_set_4d(bd->dataType, 1, inner, bd->dims[2], bd->dims[3], &d1);
        if (st == KL_STATUS_SUCCESS)
          st = kl_tensor_desc_set_4d(bd->dataType, 1, inner, bd->dims[2], bd->dims[3], &d2);
        if (st == KL_STATUS_SUCCESS)
          st = kl_softmax_forward(h, 1, 1, &kOne, &d1, b, &kZero, &d2, t, ws);
        break;
      }
      case LayerKind::Slice: {
        const TensorDesc* tds[kMaxTops];
        void* tops[kMaxTops];
        const uint32_t count = l.point_count + 1;
        for (uint32_t i = 0; i < count; ++i) {
          tds[i] = &ctx->descs[l.tops[i]];
          tops[i] = blobData(ctx, l.tops[i]);
        }
        st = kl_slice_forward(h, l.axis, count, bd, b, tds, tops);
        break;
      }
      case LayerKind::Concat: {
        const TensorDesc* ds[kMaxBottoms];
        const void* ins[kMaxBottoms];
        uint32_t n = 0;
        for (; n < uint32_t(kMaxBottoms) && l.bottoms[n] >= 0; ++n) {
          ds[n] = &ctx->descs[l.bottoms[n]];
          ins[n] = blobData(ctx, l.bottoms[n]);
        }
        st = kl_concat_forward(h, l.axis, &kOne, n, ds, ins, &kZero, td, t);
        break;
      }
      case LayerKind::Reshape:
        // The top shares its bottom's bytes through the alias, so there is nothing to compute.
        break;
      case LayerKind::Sigmoid:
        st = kl_sigmoid_forward(h, bd, b, td, t);
        break;
      case LayerKind::Interp:
        st = kl_interp_forward(h, ctx->interps[li], bd, b,
                               uint32_t(ctx->buffers[spec.blob_count].capacity), ws, td, t);
        break;
    }
    if (st != KL_STATUS_SUCCESS) return HardcodeNetStatus(st);
  }
  return HARDCODE_NET_OK;
}

const UnitState* unitOf(const HardcodeNetContext* ctx) { return ctx ? ctx->unit : nullptr; }

// Capacity in bytes, which may exceed what the current shape needs because buffers never shrink.
// Index blob_count gives the workspace, and an aliased blob gives 0. The context must not be null,
// and the index must lie between 0 and blob_count.
uint64_t bufferCapacity(const HardcodeNetContext* ctx, int index) {
  return ctx->buffers[size_t(index)].capacity;
}

}  // namespace hardcode
