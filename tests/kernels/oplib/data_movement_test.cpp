// Concat, Slice and Crop.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "kl/data_movement.h"
#include "oplib_test.h"

namespace {

using oplib_test::Handles;
using oplib_test::Tensor;

// Extents in index order w, h, c, n, so that a Concat axis can be used directly as a subscript.
std::array<uint32_t, 4> dimsOf(const Tensor& t) { return {t.w(), t.h(), t.c(), t.n()}; }

// ---- Concat ----

TEST(Concat, OutputShape) {
  TensorDesc a, b, r3, odd, big;
  kl_tensor_desc_set_4d(101, 1, 1, 3, 2, &a);
  kl_tensor_desc_set_4d(101, 1, 1, 5, 2, &b);
  kl_tensor_desc_set_3d(101, 1, 1, 3, &r3);
  kl_tensor_desc_set_4d(7, 1, 1, 3, 2, &odd);
  // The channel extent is the largest 32-bit value, so joining two of these overflows the extent
  // itself.
  kl_tensor_desc_set_4d(0, 1, 1, 4294967295u, 1, &big);
  TensorDesc quarter;  // 2^30 elements: four of them join past 32 bits
  ASSERT_EQ(kl_tensor_desc_set_4d(91, 65536, 16384, 1, 1, &quarter), KL_STATUS_SUCCESS);
  // Concat counts its axis from the width, so axis 2 joins the channels: 3 + 5 = 8. Joining along
  // axis 0 fails because the channels, 3 and 5, must then agree.
  const TensorDesc* ab[] = {&a, &b};
  uint32_t rank = 0, dims[4] = {};
  ASSERT_EQ(kl_concat_output_shape(2, 2, ab, &rank, dims), KL_STATUS_SUCCESS);
  EXPECT_EQ(rank, 4u);
  EXPECT_EQ(std::vector<uint32_t>(dims, dims + 4), (std::vector<uint32_t>{1, 1, 8, 2}));
  EXPECT_EQ(kl_concat_output_shape(0, 2, ab, &rank, dims), KL_STATUS_SHAPE_MISMATCH);

  struct Refusal {
    uint32_t axis, count;
    std::vector<const TensorDesc*> in;
  };
  // In order: no inputs, an axis past the rank, a null input, a different rank, a different
  // element type, and two kinds of overflow.
  const Refusal refusals[] = {
      {2, 0, {&a}},
      {4, 2, {&a, &b}},
      {2, 2, {&a, nullptr}},
      {2, 2, {&a, &r3}},
      {2, 2, {&a, &odd}},
      {2, 2, {&big, &big}},                              // joined extent past 32 bits
      {2, 4, {&quarter, &quarter, &quarter, &quarter}},  // joined count past 32 bits
  };
  // Three quarters make 3 * 2^30 elements, which still fits in 32 bits, so the limit lies between
  // this call and the row with four.
  const TensorDesc* three[] = {&quarter, &quarter, &quarter};
  EXPECT_EQ(kl_concat_output_shape(2, 3, three, &rank, dims), KL_STATUS_SUCCESS);
  for (const Refusal& r : refusals)
    EXPECT_EQ(kl_concat_output_shape(r.axis, r.count, r.in.data(), &rank, dims),
              KL_STATUS_BAD_PARAM)
        << r.axis;
  EXPECT_EQ(kl_concat_output_shape(2, 2, ab, nullptr, dims), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_concat_output_shape(2, 2, ab, &rank, nullptr), KL_STATUS_BAD_PARAM);
}

TEST(Concat, Check) {
  TensorDesc a, b, out, wrong, r3, i31;
  kl_tensor_desc_set_4d(101, 1, 1, 3, 2, &a);
  kl_tensor_desc_set_4d(101, 1, 1, 5, 2, &b);
  kl_tensor_desc_set_4d(101, 1, 1, 8, 2, &out);
  kl_tensor_desc_set_4d(101, 1, 1, 7, 2, &wrong);
  kl_tensor_desc_set_3d(101, 1, 8, 2, &r3);
  kl_tensor_desc_set_4d(31, 1, 1, 5, 2, &i31);
  const TensorDesc* ab[] = {&a, &b};
  const TensorDesc* a31[] = {&a, &i31};
  EXPECT_EQ(kl_concat_check(2, 2, ab, &out), KL_STATUS_SUCCESS);
  // The check compares extents and leaves element types alone; the shape query above does refuse a
  // differing type.
  EXPECT_EQ(kl_concat_check(2, 2, a31, &out), KL_STATUS_SUCCESS);
  // Zero inputs pass the check even with a null list, although the shape query and the forward
  // refuse a count of 0.
  EXPECT_EQ(kl_concat_check(2, 0, nullptr, &out), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_concat_check(2, 2, ab, nullptr), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_concat_check(5, 2, ab, &out), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_concat_check(2, 2, ab, &r3), KL_STATUS_SHAPE_MISMATCH);
  // An output that is not the joined shape would be overrun or left partly unwritten.
  EXPECT_EQ(kl_concat_check(2, 2, ab, &wrong), KL_STATUS_SHAPE_MISMATCH);
  KernelHandle* h = nullptr;
  kl_handle_create(&h, 1);
  // This variant takes no axis. It wants a handle and a descriptor list, and refuses a null for
  // either.
  EXPECT_EQ(kl_concat_forward_check(h, 2, ab, &out), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_concat_forward_check(nullptr, 2, ab, &out), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_concat_forward_check(h, 2, nullptr, &out), KL_STATUS_BAD_PARAM);
  kl_handle_destroy(h);
}

// Reference: walk the output by coordinates and find which input and position feed it.
std::vector<float> concatReference(uint32_t axis, std::vector<Tensor*>& ins, const Tensor& out,
                                   float alpha, float beta, float prior) {
  std::vector<float> ref(out.desc.count);
  for (uint32_t b = 0; b < out.n(); ++b)
    for (uint32_t z = 0; z < out.c(); ++z)
      for (uint32_t y = 0; y < out.h(); ++y)
        for (uint32_t x = 0; x < out.w(); ++x) {
          // p starts as the output coordinate and is reduced to a coordinate inside input i. With
          // extents 1, 2, 3, position 4 becomes 3, then 1, and lands in the third input at 1. An
          // input of extent 0 is passed over, since 0 >= 0 holds. The walk ends because the
          // position is below the sum of the extents.
          std::array<uint32_t, 4> p{x, y, z, b};
          size_t i = 0;
          while (p[axis] >= dimsOf(*ins[i])[axis]) p[axis] -= dimsOf(*ins[i++])[axis];
          const float v = ins[i]->at(p[0], p[1], p[2], p[3]);
          // With beta 0 the prior content is left out of the formula altogether instead of being
          // multiplied by 0. One prior number is enough because the caller fills the output
          // uniformly.
          ref[out.index(x, y, z, b)] = beta == 0.0f ? alpha * v : alpha * v + beta * prior;
        }
  return ref;
}

TEST(Concat, ForwardMatchesReferenceOnEveryAxisAndThreadCount) {
  Handles handles;
  struct Blend {
    float alpha, beta;
  };
  // A plain copy, scaling alone, adding to the old content, and a full blend with a negative
  // alpha.
  const Blend blends[] = {{1.0f, 0.0f}, {2.0f, 0.0f}, {1.0f, 1.0f}, {-0.5f, 0.25f}};
  // Axis extents of three inputs; the other extents are (3, 2, 4, 5) (w, h, c, n).
  const std::array<uint32_t, 3> axisExtents[] = {{1, 2, 3}, {4, 0, 1}};
  for (uint32_t axis = 0; axis < 4; ++axis)
    for (const auto& ext : axisExtents)
      for (const Blend& bl : blends)
        for (KernelHandle* h : handles.all()) {
          std::array<uint32_t, 4> base{3, 2, 4, 5};
          // The tensors sit behind unique_ptr so that their addresses hold while the vector grows;
          // ins and descs keep pointers into them.
          std::vector<std::unique_ptr<Tensor>> owned;
          std::vector<Tensor*> ins;
          std::vector<const TensorDesc*> descs;
          std::vector<const void*> data;
          uint32_t total = 0;
          for (uint32_t i = 0; i < 3; ++i) {
            auto d = base;
            d[axis] = ext[i];
            total += ext[i];
            owned.push_back(std::make_unique<Tensor>(d[0], d[1], d[2], d[3]));
            // The inputs start at different values, 1000, 2000 and 3000, so a block taken from the
            // wrong input does not pass for the right one.
            owned.back()->fillIota(1000.0f * (i + 1));
            ins.push_back(owned.back().get());
            descs.push_back(&owned.back()->desc);
            data.push_back(owned.back()->f());
          }
          auto od = base;
          od[axis] = total;
          Tensor out(od[0], od[1], od[2], od[3]);
          out.fillValue(3.0f);
          ASSERT_EQ(kl_concat_forward(h, axis, &bl.alpha, 3, descs.data(), data.data(), &bl.beta,
                                      &out.desc, out.f()),
                    KL_STATUS_SUCCESS);
          // An exact comparison: a value of 1000 with alpha -0.5, beta 0.25 and prior 3 gives
          // -499.25, which a float holds exactly.
          EXPECT_EQ(out.values(), concatReference(axis, ins, out, bl.alpha, bl.beta, 3.0f))
              << "axis " << axis << " threads " << h->threadCount << " alpha " << bl.alpha;
        }
}

TEST(Concat, ForwardRefusals) {
  KernelHandle* h = nullptr;
  kl_handle_create(&h, 2);
  // dbl has b's extents and differs in element type, so it fits in shape wherever b does.
  Tensor a(2, 2, 3, 1), b(2, 2, 2, 1), out(2, 2, 5, 1), small(2, 2, 4, 1), dbl(2, 2, 2, 1, 111);
  a.fillIota();
  b.fillIota();
  out.fillValue(9.0f);
  small.fillValue(9.0f);
  const float one = 1.0f, zero = 0.0f;
  const TensorDesc* ab[] = {&a.desc, &b.desc};
  // The unsupported type is tried in second place as well as in first, so looking at the first
  // input alone would not be enough.
  const TensorDesc* ad[] = {&a.desc, &dbl.desc};
  const TensorDesc* da[] = {&dbl.desc, &a.desc};
  const void* data[] = {a.f(), b.f()};
  EXPECT_EQ(kl_concat_forward(h, 2, &one, 2, da, data, &zero, &out.desc, out.f()),
            KL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(kl_concat_forward(h, 2, &one, 2, ad, data, &zero, &out.desc, out.f()),
            KL_STATUS_NOT_SUPPORTED);
  // The parts join to 5 channels and small has 4.
  EXPECT_EQ(kl_concat_forward(h, 2, &one, 2, ab, data, &zero, &small.desc, small.f()),
            KL_STATUS_SHAPE_MISMATCH);
  // Along axis 1 the channels 3 and 2 would have to be equal.
  EXPECT_EQ(kl_concat_forward(h, 1, &one, 2, ab, data, &zero, &out.desc, out.f()),
            KL_STATUS_SHAPE_MISMATCH);
  EXPECT_EQ(kl_concat_forward(h, 4, &one, 2, ab, data, &zero, &out.desc, out.f()),
            KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_concat_forward(h, 2, &one, 0, ab, data, &zero, &out.desc, out.f()),
            KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_concat_forward(nullptr, 2, &one, 2, ab, data, &zero, &out.desc, out.f()),
            KL_STATUS_BAD_PARAM);
  const void* nulls[] = {a.f(), nullptr};
  EXPECT_EQ(kl_concat_forward(h, 2, &one, 2, ab, nulls, &zero, &out.desc, out.f()),
            KL_STATUS_BAD_PARAM);
  // The refusals above must come before any write, so both outputs still hold their fill value.
  for (float v : out.values()) ASSERT_EQ(v, 9.0f);
  for (float v : small.values()) ASSERT_EQ(v, 9.0f);
  kl_handle_destroy(h);
}

// ---- Slice ----

TEST(Slice, OutputShape) {
  TensorDesc in;
  kl_tensor_desc_set_4d(101, 6, 5, 8, 2, &in);
  // points are the positions where the cut dimension is divided, and cut lists the resulting
  // extents; a refused row leaves cut empty.
  struct Case {
    uint32_t axis, count;
    std::vector<uint32_t> points;
    KernelStatus status;
    std::vector<uint32_t> cut;  // extent of each output along the cut dimension
  };
  // Count outputs need count - 1 points in non-descending order and within the extent. On 8
  // channels, {3} gives 3 and 5, {2, 2} gives an empty middle part, and {8} an empty last one.
  // Without points the extent is shared equally: 8 into 2 works, 8 into 3 returns 9.
  const Case cases[] = {
      {1, 2, {3}, 0, {3, 5}},
      {1, 3, {3}, 7, {}},
      {1, 2, {}, 0, {4, 4}},
      {1, 3, {}, 9, {}},
      {1, 3, {2, 2}, 0, {2, 0, 6}},
      {1, 3, {5, 3}, 7, {}},
      {1, 2, {9}, 7, {}},
      {1, 2, {8}, 0, {8, 0}},
      {0, 2, {1}, 0, {1, 1}},
      {3, 3, {1, 4}, 0, {1, 3, 2}},
      {2, 5, {}, 0, {1, 1, 1, 1, 1}},
      {4, 2, {}, 7, {}},
  };
  for (const Case& c : cases) {
    // Four more entries than needed, prefilled with 77, so a write just past the last output is
    // noticed at the end of the loop body.
    std::vector<uint32_t> dims(4 * c.count + 4, 77);
    uint32_t rank = 0;
    EXPECT_EQ(kl_slice_output_shape(c.axis, c.count, static_cast<uint32_t>(c.points.size()),
                                    c.points.data(), &in, &rank, dims.data()),
              c.status)
        << "axis " << c.axis << " count " << c.count;
    if (c.status != 0) continue;
    EXPECT_EQ(rank, 4u);
    // Slice counts its axis from the batch end, the reverse of Concat: axis 0 is n, axis 1 is c
    // and axis 3 is w.
    const uint32_t d = 3 - c.axis;
    for (uint32_t k = 0; k < c.count; ++k)
      for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(dims[4 * k + i], i == d ? c.cut[k] : in.dims[i]) << "output " << k;
    EXPECT_EQ(dims[4 * c.count], 77u);
  }
  uint32_t untouched = 77;
  // Zero outputs is a success that writes nothing, so rank keeps 77 and a null dims is accepted.
  EXPECT_EQ(kl_slice_output_shape(1, 0, 0, nullptr, &in, &untouched, nullptr), KL_STATUS_SUCCESS);
  EXPECT_EQ(untouched, 77u);
  EXPECT_EQ(kl_slice_output_shape(1, 2, 0, nullptr, nullptr, &untouched, nullptr),
            KL_STATUS_BAD_PARAM);
}

TEST(Slice, ForwardCopiesEveryElementSize) {
  KernelHandle* h = nullptr;
  kl_handle_create(&h, 4);
  // Type codes of one-, two-, four- and eight-byte elements.
  for (DataTypeCode type : {0u, 21u, 101u, 111u}) {
    const uint32_t es = kl_data_type_size(type);
    for (uint32_t axis = 0; axis < 4; ++axis) {
      const std::array<uint32_t, 4> dims{5, 4, 6, 3};
      const uint32_t d = 3 - axis;
      // The middle part takes what the other two leave. For the batch extent of 3 that is 0, so
      // axis 0 also covers an empty output between two filled ones.
      const std::vector<uint32_t> parts = {1, dims[d] - 3, 2};
      Tensor in(dims[0], dims[1], dims[2], dims[3], type);
      ov::test::Rng rng(axis * 7 + type);
      // Random bytes are compared as bytes, so bit patterns that are no ordinary number in the
      // element type cause no trouble, as they would with a float comparison.
      rng.fill_bytes(in.bytes(), in.desc.bytes);
      std::vector<std::unique_ptr<Tensor>> outs;
      std::vector<const TensorDesc*> descs;
      std::vector<void*> data;
      for (uint32_t p : parts) {
        auto od = dims;
        od[d] = p;
        outs.push_back(std::make_unique<Tensor>(od[0], od[1], od[2], od[3], type));
        descs.push_back(&outs.back()->desc);
        data.push_back(outs.back()->bytes());
      }
      ASSERT_EQ(kl_slice_forward(h, axis, 3, &in.desc, in.bytes(), descs.data(), data.data()),
                KL_STATUS_SUCCESS);
      // Every output element equals the input element at its shifted coordinate.
      uint32_t offset = 0;
      // offset is the sum of the parts already visited. With parts 1, 3, 2 along the channels,
      // output 2 starts at input channel 4.
      for (size_t k = 0; k < outs.size(); ++k) {
        Tensor& o = *outs[k];
        for (uint32_t b = 0; b < o.n(); ++b)
          for (uint32_t z = 0; z < o.c(); ++z)
            for (uint32_t y = 0; y < o.h(); ++y)
              for (uint32_t x = 0; x < o.w(); ++x) {
                std::array<uint32_t, 4> p{x, y, z, b};
                p[d] += offset;
                ASSERT_EQ(std::memcmp(o.bytes() + o.index(x, y, z, b) * es,
                                      in.bytes() + in.index(p[0], p[1], p[2], p[3]) * es, es),
                          0)
                    << "type " << type << " axis " << axis << " output " << k;
              }
        offset += parts[k];
      }
    }
  }
  kl_handle_destroy(h);
}

TEST(Slice, ForwardRefusesPartsThatDoNotTileTheInput) {
  // The input has 6 channels. a and b tile it with 2 + 4, big brings the sum to 7, wide differs in
  // width, and other has b's extents with another element type.
  Tensor in(4, 3, 6, 1), a(4, 3, 2, 1), b(4, 3, 4, 1), big(4, 3, 5, 1), wide(5, 3, 4, 1),
      other(4, 3, 4, 1, 111);
  in.fillIota();
  for (Tensor* t : {&a, &b, &big, &wide}) t->fillValue(-1.0f);
  struct Case {
    std::vector<Tensor*> outs;
    uint32_t axis;
    KernelStatus status;
  };
  const Case cases[] = {
      {{&a, &big}, 1, 9},    // parts sum past the input
      {{&a, &a}, 1, 9},      // parts fall short
      {{&a, &wide}, 1, 9},   // another extent differs
      {{&a, &other}, 1, 7},  // another element type
      {{&a, &b}, 4, 7},      // axis past the rank
  };
  for (const Case& c : cases) {
    std::vector<const TensorDesc*> descs;
    std::vector<void*> data;
    for (Tensor* t : c.outs) {
      descs.push_back(&t->desc);
      data.push_back(t->bytes());
    }
    // The handle is null on purpose: the expected statuses are those of the mismatches, so these
    // must be decided without a handle.
    EXPECT_EQ(kl_slice_forward(nullptr, c.axis, 2, &in.desc, in.f(), descs.data(), data.data()),
              c.status);
  }
  // A refusal must not leave a first part copied, so a is inspected together with the outputs that
  // do not fit.
  for (Tensor* t : {&a, &big, &wide})
    for (float v : t->values()) ASSERT_EQ(v, -1.0f);
}

// ---- Crop ----

struct CropRig {
  CropDesc* desc = nullptr;
  KernelHandle* handle = nullptr;
  // The expectation records a failed creation without stopping the test. Both objects live until
  // the end of the test and are released by the destructor.
  CropRig() {
    EXPECT_EQ(kl_crop_desc_create(&desc), KL_STATUS_SUCCESS);
    kl_handle_create(&handle, 4);
  }
  ~CropRig() {
    kl_crop_desc_destroy(desc);
    kl_handle_destroy(handle);
  }
};

TEST(Crop, CentredWindow) {
  CropRig r;
  // Mode 0 with a 7 x 5 window. On the 10 x 9 input the offsets are (10 - 7) / 2 = 1 and (9 - 5) /
  // 2 = 2, so the odd spare column falls on the right.
  ASSERT_EQ(kl_crop_desc_set(r.desc, 0, 7, 5), KL_STATUS_SUCCESS);
  Tensor in(10, 9, 3, 2);
  in.fillIota();
  uint32_t rank = 0, dims[4];
  ASSERT_EQ(kl_crop_output_shape(r.desc, &in.desc, &rank, dims), KL_STATUS_SUCCESS);
  EXPECT_EQ(rank, 4u);
  EXPECT_EQ(std::vector<uint32_t>(dims, dims + 4), (std::vector<uint32_t>{7, 5, 3, 2}));
  struct Blend {
    float alpha, beta;
  };
  for (Blend bl : {Blend{1, 0}, Blend{2, 0}, Blend{0.5f, -1}}) {
    Tensor out(7, 5, 3, 2);
    // The prior 4 enters the expected value when beta is not 0: the third blend gives 0.5 * v - 4.
    out.fillValue(4.0f);
    ASSERT_EQ(kl_crop_check(r.desc, &in.desc, &out.desc), KL_STATUS_SUCCESS);
    ASSERT_EQ(kl_crop_forward(r.handle, r.desc, &bl.alpha, &in.desc, in.f(), &bl.beta, &out.desc,
                              out.f()),
              KL_STATUS_SUCCESS);
    // x0 = 1, y0 = 2.
    for (uint32_t b = 0; b < 2; ++b)
      for (uint32_t z = 0; z < 3; ++z)
        for (uint32_t y = 0; y < 5; ++y)
          for (uint32_t x = 0; x < 7; ++x) {
            // Cropping moves columns and rows; channel and batch indices carry over unchanged.
            const float v = in.at(x + 1, y + 2, z, b);
            ASSERT_EQ(out.at(x, y, z, b),
                      bl.beta == 0 ? bl.alpha * v : bl.alpha * v + bl.beta * 4.0f);
          }
  }
  // A window of the input's own size copies it whole; a smaller output stays inside it.
  ASSERT_EQ(kl_crop_desc_set(r.desc, 0, 10, 9), KL_STATUS_SUCCESS);
  // part is smaller than the window in all four extents. The forward accepts it and fills it from
  // the window's corner, which here is the input's own corner because the offsets are 0.
  Tensor whole(10, 9, 3, 2), part(4, 2, 1, 1);
  const float one = 1.0f, zero = 0.0f;
  ASSERT_EQ(
      kl_crop_forward(r.handle, r.desc, &one, &in.desc, in.f(), &zero, &whole.desc, whole.f()),
      KL_STATUS_SUCCESS);
  EXPECT_EQ(whole.values(), in.values());
  ASSERT_EQ(kl_crop_forward(r.handle, r.desc, &one, &in.desc, in.f(), &zero, &part.desc, part.f()),
            KL_STATUS_SUCCESS);
  // The last element of part, so the width and height are followed to their ends.
  EXPECT_EQ(part.at(3, 1, 0, 0), in.at(3, 1, 0, 0));
}

TEST(Crop, ModesAndRefusals) {
  CropRig r;
  Tensor in(10, 9, 3, 1), out(7, 5, 3, 1), tooBig(8, 5, 3, 1);
  out.fillValue(4.0f);
  tooBig.fillValue(4.0f);
  const float one = 1.0f, zero = 0.0f;
  uint32_t rank, dims[4];
  // Mode 1 is refused when it is set, while mode 2 can be set and still yields a shape. The check
  // and the forward then refuse it, with different statuses.
  EXPECT_EQ(kl_crop_desc_set(r.desc, 1, 7, 5), KL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(kl_crop_desc_set(nullptr, 0, 7, 5), KL_STATUS_BAD_PARAM);
  ASSERT_EQ(kl_crop_desc_set(r.desc, 2, 7, 5), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_crop_output_shape(r.desc, &in.desc, &rank, dims), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_crop_check(r.desc, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_crop_forward(r.handle, r.desc, &one, &in.desc, in.f(), &zero, &out.desc, out.f()),
            KL_STATUS_NOT_SUPPORTED);

  ASSERT_EQ(kl_crop_desc_set(r.desc, 0, 7, 5), KL_STATUS_SUCCESS);
  // The plain check lets a null descriptor or a null output through. The forward check further
  // down does not accept a null descriptor.
  EXPECT_EQ(kl_crop_check(nullptr, &in.desc, &out.desc), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_crop_check(r.desc, &in.desc, nullptr), KL_STATUS_SUCCESS);
  TensorDesc r1, half, dbl;
  kl_tensor_desc_set_1d(101, 10, &r1);
  kl_tensor_desc_set_4d(91, 10, 9, 3, 1, &half);
  kl_tensor_desc_set_4d(111, 10, 9, 3, 1, &dbl);
  // A rank-1 input has no window to crop and is reported as a shape mismatch.
  EXPECT_EQ(kl_crop_check(r.desc, &r1, &out.desc), KL_STATUS_SHAPE_MISMATCH);
  // The check passes this element type; the forward is where an unsupported one, such as that of
  // dbl, is turned down.
  EXPECT_EQ(kl_crop_check(r.desc, &half, &out.desc), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_crop_forward(r.handle, r.desc, &one, &dbl, in.f(), &zero, &out.desc, out.f()),
            KL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(kl_crop_forward_check(r.handle, r.desc, &in.desc, &out.desc), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_crop_forward_check(r.handle, nullptr, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_crop_output_shape(r.desc, &in.desc, nullptr, dims), KL_STATUS_BAD_PARAM);

  // A window larger than the input, or an output larger than the window: refused before
  // anything is read or written.
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{11, 5}, {7, 10}}) {
    ASSERT_EQ(kl_crop_desc_set(r.desc, 0, w, h), KL_STATUS_SUCCESS);
    EXPECT_EQ(kl_crop_output_shape(r.desc, &in.desc, &rank, dims), KL_STATUS_BAD_PARAM);
    EXPECT_EQ(kl_crop_check(r.desc, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
    EXPECT_EQ(kl_crop_forward(r.handle, r.desc, &one, &in.desc, in.f(), &zero, &out.desc, out.f()),
              KL_STATUS_BAD_PARAM);
  }
  // Back to a valid window, so that the output is the one thing that does not fit: tooBig is 8
  // wide against 7.
  ASSERT_EQ(kl_crop_desc_set(r.desc, 0, 7, 5), KL_STATUS_SUCCESS);
  EXPECT_EQ(
      kl_crop_forward(r.handle, r.desc, &one, &in.desc, in.f(), &zero, &tooBig.desc, tooBig.f()),
      KL_STATUS_BAD_PARAM);
  // Covers the refused forwards of this test: neither output may have lost its fill value.
  for (float v : out.values()) ASSERT_EQ(v, 4.0f);
  for (float v : tooBig.values()) ASSERT_EQ(v, 4.0f);
  EXPECT_EQ(kl_crop_desc_create(nullptr), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_crop_desc_destroy(nullptr), KL_STATUS_BAD_PARAM);
}

}  // namespace
