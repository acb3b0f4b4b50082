// Permute, Exchange, Subpixel, Reshape and Tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "kl/layout_ops.h"
#include "oplib_test.h"

namespace {

using oplib_test::Tensor;

// Copies exactly four extents into a vector, so that EXPECT_EQ compares contents; two plain arrays
// would be compared by address.
std::vector<uint32_t> dims4(const uint32_t* d) { return std::vector<uint32_t>(d, d + 4); }

// ---- Permute ----

TEST(Permute, EveryOrderOfFourDimensions) {
  KernelHandle* h = nullptr;
  kl_handle_create(&h, 2);
  // Four different extents make any mix-up of dimensions visible in the output shape, and the
  // running fill makes a misplaced element visible in the data.
  Tensor in(4, 3, 2, 5);
  in.fillIota();
  // next_permutation stops after the last order in sorted sequence, so starting from the sorted
  // one is what makes the loop cover all 24.
  std::array<uint32_t, 4> order{0, 1, 2, 3};
  do {
    uint32_t rank = 0, od[4];
    ASSERT_EQ(kl_permute_output_shape(4, order.data(), &in.desc, &rank, od), KL_STATUS_SUCCESS);
    Tensor out(od[0], od[1], od[2], od[3]);
    // The old output content matters, since the forward adds beta times it. With alpha 3 and beta
    // 0.5, an input v is expected to give 3v + 1.
    out.fillValue(2.0f);
    ASSERT_EQ(kl_permute_check(4, order.data(), &in.desc, &out.desc), KL_STATUS_SUCCESS);
    uint32_t bytes = 0;
    ASSERT_EQ(kl_permute_workspace_size(h, 4, order.data(), &in.desc, &out.desc, &bytes),
              KL_STATUS_SUCCESS);
    EXPECT_EQ(bytes, 32u);
    std::vector<uint32_t> ws(bytes / 4, 0);
    for (float beta : {0.0f, 0.5f}) {
      const float alpha = 3.0f;
      ASSERT_EQ(kl_permute_forward(h, 4, order.data(), &alpha, &in.desc, in.f(), &beta, &out.desc,
                                   out.f(), ws.data()),
                KL_STATUS_SUCCESS);
      // Output coordinate k walks input dimension order[k].
      for (uint32_t b = 0; b < od[3]; ++b)
        for (uint32_t z = 0; z < od[2]; ++z)
          for (uint32_t y = 0; y < od[1]; ++y)
            for (uint32_t x = 0; x < od[0]; ++x) {
              std::array<uint32_t, 4> oc{x, y, z, b}, ic{};
              // For order {2, 0, 1, 3} the output's x is used as the input's z, its y as x and its
              // z as y; b stays in place.
              for (int k = 0; k < 4; ++k) ic[order[k]] = oc[k];
              const float v = in.at(ic[0], ic[1], ic[2], ic[3]);
              ASSERT_EQ(out.at(x, y, z, b), beta == 0.0f ? alpha * v : alpha * v + beta * 2.0f)
                  << order[0] << order[1] << order[2] << order[3];
            }
      // The pass has overwritten the output, and the one with beta 0.5 expects to find 2 there
      // again.
      out.fillValue(2.0f);
    }
    // The workspace starts with the four input strides, and the forward must leave them there
    // unchanged.
    EXPECT_EQ(std::vector<uint32_t>(ws.begin(), ws.begin() + 4),
              std::vector<uint32_t>(in.desc.strides, in.desc.strides + 4));
  } while (std::next_permutation(order.begin(), order.end()));
  kl_handle_destroy(h);
}

TEST(Permute, WorkedExampleAndRefusals) {
  Tensor in(4, 3, 2, 1);
  const uint32_t order[] = {2, 0, 1, 3};
  uint32_t rank = 0, od[4];
  ASSERT_EQ(kl_permute_output_shape(4, order, &in.desc, &rank, od), KL_STATUS_SUCCESS);
  // Each output extent is the input extent named by the order: in[2] = 2, in[0] = 4, in[1] = 3,
  // in[3] = 1.
  EXPECT_EQ(dims4(od), (std::vector<uint32_t>{2, 4, 3, 1}));

  Tensor out(2, 4, 3, 1);
  // An order must be a true permutation: one list names dimension 0 twice, the other two name a
  // dimension beyond the fourth.
  const uint32_t repeated[] = {0, 0, 1, 2}, past[] = {0, 1, 2, 4}, huge[] = {0, 1, 2, 1000000};
  for (const uint32_t* o : {repeated, past, huge}) {
    EXPECT_EQ(kl_permute_check(4, o, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
    EXPECT_EQ(kl_permute_output_shape(4, o, &in.desc, &rank, od), KL_STATUS_BAD_PARAM);
  }
  // wrongDims holds the same 24 elements as the right output, so comparing element counts alone
  // would not catch it. dbl has the right extents but another data type.
  Tensor wrongDims(4, 2, 3, 1), dbl(2, 4, 3, 1, 111);
  EXPECT_EQ(kl_permute_check(4, order, &in.desc, &wrongDims.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_permute_check(4, order, &in.desc, &dbl.desc), KL_STATUS_BAD_PARAM);
  // The order's length has to equal the tensor's rank of four, even if its first three entries are
  // usable.
  EXPECT_EQ(kl_permute_check(3, order, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_permute_output_shape(3, order, &in.desc, &rank, od), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_permute_output_shape(4, order, &in.desc, &rank, nullptr), KL_STATUS_BAD_PARAM);

  // The forward re-tests the order and the extents before it indexes anything.
  out.fillValue(5.0f);
  const float one = 1.0f, zero = 0.0f;
  // Eight words match the 32 bytes that kl_permute_workspace_size reports.
  uint32_t ws[8];
  EXPECT_EQ(
      kl_permute_forward(nullptr, 4, past, &one, &in.desc, in.f(), &zero, &out.desc, out.f(), ws),
      KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_permute_forward(nullptr, 4, order, &one, &in.desc, in.f(), &zero, &wrongDims.desc,
                               wrongDims.f(), ws),
            KL_STATUS_BAD_PARAM);
  // The forward answers an unhandled data type with NOT_SUPPORTED, whereas the check above reports
  // a type mismatch as BAD_PARAM.
  EXPECT_EQ(
      kl_permute_forward(nullptr, 4, order, &one, &dbl.desc, in.f(), &zero, &out.desc, out.f(), ws),
      KL_STATUS_NOT_SUPPORTED);
  TensorDesc forged = out.desc;
  // The fourth extent is 1, so this stride would not move any access, yet the descriptor must
  // still be refused as inconsistent.
  forged.strides[3] = 1000;  // strides that disagree with the extents
  EXPECT_EQ(
      kl_permute_forward(nullptr, 4, order, &one, &in.desc, in.f(), &zero, &forged, out.f(), ws),
      KL_STATUS_BAD_PARAM);
  // A value other than 5 would mean that one of the refused calls had already started writing.
  for (float v : out.values()) ASSERT_EQ(v, 5.0f);
}

// ---- Exchange ----

TEST(Exchange, InnermostBecomesOutermost) {
  Tensor in(5, 2, 3, 1);
  in.fillIota(1.0f);
  uint32_t rank = 0, od[4];
  ASSERT_EQ(kl_exchange_output_shape(&in.desc, &rank, od), KL_STATUS_SUCCESS);
  EXPECT_EQ(rank, 4u);
  // Dimensions 1, 2 and 3 each move down one place and the former first one, 5, goes last.
  EXPECT_EQ(dims4(od), (std::vector<uint32_t>{2, 3, 1, 5}));
  Tensor out(2, 3, 1, 5);
  ASSERT_EQ(kl_exchange_check(&in.desc, &out.desc), KL_STATUS_SUCCESS);
  ASSERT_EQ(kl_exchange_forward(nullptr, &in.desc, in.f(), &out.desc, out.f()), KL_STATUS_SUCCESS);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t z = 0; z < 3; ++z)
      for (uint32_t x = 0; x < 5; ++x) ASSERT_EQ(out.at(y, z, 0, x), in.at(x, y, z, 0));

  // wrong swaps the first two output extents, which keeps the count of 30 elements and leaves the
  // shape as the sole difference.
  Tensor wrong(3, 2, 1, 5), dbl(2, 3, 1, 5, 111), half(5, 2, 3, 1, 91);
  EXPECT_EQ(kl_exchange_check(&in.desc, &wrong.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_exchange_check(&in.desc, &dbl.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_exchange_check(&half.desc, &half.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_exchange_check(nullptr, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_exchange_forward(nullptr, &in.desc, in.f(), &wrong.desc, wrong.f()),
            KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_exchange_forward(nullptr, &half.desc, half.f(), &out.desc, out.f()),
            KL_STATUS_NOT_SUPPORTED);
  // The plain forward above runs without a handle, but its checking variant insists on one.
  EXPECT_EQ(kl_exchange_forward_check(nullptr, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
}

// ---- Subpixel ----

struct SubpixelRig {
  SubpixelDesc* desc = nullptr;
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow. A failed creation is therefore reported and the test continues.
  SubpixelRig() { EXPECT_EQ(kl_subpixel_desc_create(&desc), KL_STATUS_SUCCESS); }
  ~SubpixelRig() { kl_subpixel_desc_destroy(desc); }
};

TEST(Subpixel, UpWorkedExampleAndRoundTrip) {
  SubpixelRig up, down;
  struct Case {
    uint32_t s, w, h, c, n;
  };
  // The channel counts 8, 18 and 5 are multiples of the squared scales 4, 9 and 1. The last case
  // is the identity, where the output shape equals the input's.
  for (Case k : {Case{2, 3, 3, 8, 1}, Case{3, 2, 4, 18, 2}, Case{1, 3, 2, 5, 1}}) {
    ASSERT_EQ(kl_subpixel_desc_set(up.desc, 0, k.s), KL_STATUS_SUCCESS);
    ASSERT_EQ(kl_subpixel_desc_set(down.desc, 1, k.s), KL_STATUS_SUCCESS);
    Tensor in(k.w, k.h, k.c, k.n);
    in.fillIota();
    uint32_t rank = 0, od[4];
    ASSERT_EQ(kl_subpixel_output_shape(up.desc, &in.desc, &rank, od), KL_STATUS_SUCCESS);
    EXPECT_EQ(rank, 4u);
    EXPECT_EQ(dims4(od), (std::vector<uint32_t>{k.w * k.s, k.h * k.s, k.c / (k.s * k.s), k.n}));
    Tensor big(od[0], od[1], od[2], od[3]);
    ASSERT_EQ(kl_subpixel_check(up.desc, &in.desc, &big.desc), KL_STATUS_SUCCESS);
    ASSERT_EQ(kl_subpixel_forward(nullptr, up.desc, &in.desc, in.f(), &big.desc, big.f()),
              KL_STATUS_SUCCESS);
    const uint32_t C = od[2], s = k.s;
    // Input channels form s * s groups of C channels. The position inside an s by s output block
    // picks the group, row first, and c picks the channel within it.
    for (uint32_t b = 0; b < k.n; ++b)
      for (uint32_t c = 0; c < C; ++c)
        for (uint32_t y = 0; y < od[1]; ++y)
          for (uint32_t x = 0; x < od[0]; ++x)
            ASSERT_EQ(big.at(x, y, c, b), in.at(x / s, y / s, ((y % s) * s + x % s) * C + c, b));
    // Here s = 2 and C = 2. Output x = 0, y = 1, c = 1 uses group 1 * 2 + 0 = 2, so its input
    // channel is 2 * 2 + 1 = 5.
    if (k.s == 2) {
      EXPECT_EQ(big.at(0, 1, 1, 0), in.at(0, 0, 5, 0));
    }

    // This overwrites od, which the loops above still use as their bounds.
    ASSERT_EQ(kl_subpixel_output_shape(down.desc, &big.desc, &rank, od), KL_STATUS_SUCCESS);
    EXPECT_EQ(dims4(od), (std::vector<uint32_t>{k.w, k.h, k.c, k.n}));
    Tensor back(k.w, k.h, k.c, k.n);
    ASSERT_EQ(kl_subpixel_check(down.desc, &big.desc, &back.desc), KL_STATUS_SUCCESS);
    ASSERT_EQ(kl_subpixel_forward(nullptr, down.desc, &big.desc, big.f(), &back.desc, back.f()),
              KL_STATUS_SUCCESS);
    // Getting the input back exactly shows that the two modes are inverses and that no element was
    // dropped or duplicated.
    EXPECT_EQ(back.values(), in.values());
  }
}

TEST(Subpixel, Refusals) {
  SubpixelRig r;
  // At scale 2 the input becomes 6 x 6 x 2, which is out. wrong misses in the channel count, wide
  // in the width.
  Tensor in(3, 3, 8, 1), out(6, 6, 2, 1), wrong(6, 6, 3, 1), wide(7, 6, 2, 1);
  uint32_t rank = 0, od[4] = {};
  // Created but not set: no scale to divide by.
  EXPECT_EQ(kl_subpixel_output_shape(r.desc, &in.desc, &rank, od), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_subpixel_check(r.desc, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_subpixel_desc_set(r.desc, 0, 0), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_subpixel_desc_set(nullptr, 0, 2), KL_STATUS_BAD_PARAM);
  // The setter accepts a mode other than 0 and 1; the refusal comes when the descriptor is used.
  ASSERT_EQ(kl_subpixel_desc_set(r.desc, 2, 2), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_subpixel_output_shape(r.desc, &in.desc, &rank, od), KL_STATUS_BAD_PARAM);
  // Even after refused shape calls, the rank and the batch extent, which no mode changes, have
  // been filled in.
  EXPECT_EQ(rank, 4u);
  EXPECT_EQ(od[3], 1u);
  EXPECT_EQ(kl_subpixel_check(r.desc, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_subpixel_forward(nullptr, r.desc, &in.desc, in.f(), &out.desc, out.f()),
            KL_STATUS_NOT_SUPPORTED);

  ASSERT_EQ(kl_subpixel_desc_set(r.desc, 0, 2), KL_STATUS_SUCCESS);
  out.fillValue(8.0f);
  for (Tensor* t : {&wrong, &wide}) {
    t->fillValue(8.0f);
    EXPECT_EQ(kl_subpixel_check(r.desc, &in.desc, &t->desc), KL_STATUS_BAD_PARAM);
    EXPECT_EQ(kl_subpixel_forward(nullptr, r.desc, &in.desc, in.f(), &t->desc, t->f()),
              KL_STATUS_BAD_PARAM);
    for (float v : t->values()) ASSERT_EQ(v, 8.0f);
  }
  Tensor flat(0, 3, 8, 1), dbl(6, 6, 2, 1, 111);
  EXPECT_EQ(kl_subpixel_check(r.desc, &flat.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_subpixel_check(r.desc, &in.desc, &dbl.desc), KL_STATUS_BAD_PARAM);
  // Scales whose square or product passes 32 bits.
  ASSERT_EQ(kl_subpixel_desc_set(r.desc, 0, 65536), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_subpixel_output_shape(r.desc, &in.desc, &rank, od), KL_STATUS_SUCCESS);
  EXPECT_EQ(od[2], 0u);
  // The width would be 3 * 2000000000 = 6000000000, beyond 32 bits.
  ASSERT_EQ(kl_subpixel_desc_set(r.desc, 0, 2000000000u), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_subpixel_output_shape(r.desc, &in.desc, &rank, od), KL_STATUS_BAD_PARAM);
  // In this direction the channel count is multiplied by the squared scale, so the overflow moves
  // there.
  ASSERT_EQ(kl_subpixel_desc_set(r.desc, 1, 4294967295u), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_subpixel_output_shape(r.desc, &in.desc, &rank, od), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_subpixel_check(r.desc, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_subpixel_desc_destroy(nullptr), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_subpixel_desc_create(nullptr), KL_STATUS_BAD_PARAM);
}

// ---- Reshape ----

TEST(Reshape, ShapeRule) {
  struct Case {
    std::array<uint32_t, 4> in;  // w, h, c, n
    // The dimensions from axis on, numAxes of them or all the rest for -1, are replaced by shape.
    // A negative axis counts from the end, so -2 means 2 for four dimensions.
    int32_t axis, numAxes;
    // Listed outermost first, the reverse of in and out. A 0 copies the input's dimension at that
    // position, and one -1 takes whatever size keeps the element count.
    std::vector<int32_t> shape;
    KernelStatus status;
    std::array<uint32_t, 4> out;
  };
  // In the first entry, 0 copies the outermost 2 and -1 becomes 120 / 2 = 60. The list {2, 60}
  // then reads as n = 2, c = 60, and the missing inner dimensions are filled with 1.
  const Case cases[] = {
      {{5, 4, 3, 2}, 0, -1, {0, -1}, 0, {1, 1, 60, 2}},
      {{212, 1, 1, 1}, 0, 4, {0, 106, 2, 1}, 0, {1, 2, 106, 1}},
      {{5, 4, 3, 2}, 1, -1, {-1}, 0, {1, 1, 60, 2}},
      {{5, 4, 3, 2}, -2, 2, {20, 1}, 0, {1, 20, 3, 2}},
      {{5, 4, 3, 2}, 0, -1, {2, 3, 20, 1}, 0, {1, 20, 3, 2}},
      {{5, 4, 3, 2}, 2, 1, {-1}, 0, {5, 4, 3, 2}},
      {{5, 4, 3, 2}, 0, -1, {-1, -1}, 7, {}},
      {{5, 4, 3, 2}, 0, -1, {2, -3}, 7, {}},
      {{5, 4, 3, 2}, 0, -1, {2, 3, 4, 6}, 7, {}},             // 144 elements for 120
      {{5, 4, 3, 2}, 0, -1, {7, -1}, 7, {}},                  // 120 is not a multiple of 7
      {{5, 4, 3, 2}, 0, -1, {0, 0, 0, 0, 0, 1}, 7, {}},       // 0 past the input's dimensions
      {{5, 4, 3, 2}, 0, -1, {1, 1, 1, 1, 1, 1, 120}, 7, {}},  // more than six values
      {{5, 4, 3, 2}, 3, -1, {1, 1, 1, 1}, 7, {}},             // a list longer than six
      {{5, 4, 3, 2}, 5, -1, {-1}, 7, {}},                     // axis past the rank
      {{5, 4, 3, 2}, -5, -1, {-1}, 7, {}},
      {{5, 4, 3, 2}, 2, 3, {-1}, 7, {}},  // replaced range past the rank
      {{5, 4, 3, 2}, 0, -2, {-1}, 7, {}},
      {{5, 4, 0, 2}, 0, -1, {0, 0, -1}, 7, {}},                    // nothing to infer from
      {{5, 0, 3, 2}, 0, -1, {0, -1}, 0, {1, 1, 0, 2}},             // empty input: -1 becomes 0
      {{5, 4, 3, 2}, 0, -1, {65536, 65536, 65536, 65536}, 7, {}},  // product overflow
  };
  for (const Case& c : cases) {
    TensorDesc in;
    kl_tensor_desc_set_4d(101, c.in[0], c.in[1], c.in[2], c.in[3], &in);
    uint32_t rank = 99, od[4] = {77, 77, 77, 77};
    const KernelStatus st = kl_reshape_output_shape(
        c.axis, c.numAxes, static_cast<uint32_t>(c.shape.size()), c.shape.data(), &in, &rank, od);
    EXPECT_EQ(st, c.status) << "axis " << c.axis << " shape[0] " << c.shape[0];
    // Refused entries carry no expected extents, so the shape is compared only when success was
    // both expected and returned.
    if (st == 0 && c.status == 0) {
      EXPECT_EQ(rank, 4u);
      EXPECT_EQ(dims4(od), std::vector<uint32_t>(c.out.begin(), c.out.end()));
    }
  }
}

// ---- Tile ----

TEST(Tile, ShapeAndCheck) {
  TileDesc* t = nullptr;
  ASSERT_EQ(kl_tile_desc_create(&t), KL_STATUS_SUCCESS);
  Tensor in(4, 4, 3, 1), out(4, 4, 6, 1), out3(4, 4, 9, 1), outW(12, 4, 3, 1);
  uint32_t rank = 0, od[4];
  // The descriptor has not been set yet, so this pins the defaults: two copies along the third
  // dimension, turning 3 into 6.
  ASSERT_EQ(kl_tile_output_shape(t, &in.desc, &rank, od), KL_STATUS_SUCCESS);
  EXPECT_EQ(rank, 4u);
  EXPECT_EQ(dims4(od), (std::vector<uint32_t>{4, 4, 6, 1}));
  EXPECT_EQ(kl_tile_check(t, &in.desc, &out.desc), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_tile_check(t, &in.desc, &out3.desc), KL_STATUS_BAD_PARAM);
  ASSERT_EQ(kl_tile_desc_set(t, 0, 3), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_tile_check(t, &in.desc, &outW.desc), KL_STATUS_SUCCESS);
  // Cleared so that the next check proves the call wrote the rank even though no array for the
  // extents was given.
  rank = 0;
  EXPECT_EQ(kl_tile_output_shape(t, &in.desc, &rank, nullptr), KL_STATUS_SUCCESS);
  EXPECT_EQ(rank, 4u);

  TensorDesc r3, dbl;
  // The three extents match the expected output, but the rank must agree with the input's four as
  // well.
  kl_tensor_desc_set_3d(101, 12, 4, 3, &r3);
  kl_tensor_desc_set_4d(111, 12, 4, 3, 1, &dbl);
  EXPECT_EQ(kl_tile_check(t, &in.desc, &r3), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_tile_check(t, &in.desc, &dbl), KL_STATUS_BAD_PARAM);
  // The setter takes a tile count of 0 and, below, an axis past the last dimension; both are
  // refused on use.
  ASSERT_EQ(kl_tile_desc_set(t, 0, 0), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_tile_check(t, &in.desc, &in.desc), KL_STATUS_BAD_PARAM);
  ASSERT_EQ(kl_tile_desc_set(t, 4, 2), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_tile_check(t, &in.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_tile_output_shape(t, &in.desc, &rank, od), KL_STATUS_BAD_PARAM);
  // 3 * 2000000000 does not fit the 32-bit extent.
  ASSERT_EQ(kl_tile_desc_set(t, 2, 2000000000u), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_tile_output_shape(t, &in.desc, &rank, od), KL_STATUS_BAD_PARAM);
  TensorDesc quarter;  // 2^30 elements: four tiles pass 32 bits, three do not
  ASSERT_EQ(kl_tensor_desc_set_4d(0, 65536, 16384, 1, 1, &quarter), KL_STATUS_SUCCESS);
  // The tiled extent itself is just 4; it is the total of 4 * 2^30 = 2^32 elements that does not
  // fit. Three tiles give 3221225472, which does.
  ASSERT_EQ(kl_tile_desc_set(t, 2, 4), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_tile_output_shape(t, &quarter, &rank, od), KL_STATUS_BAD_PARAM);
  ASSERT_EQ(kl_tile_desc_set(t, 2, 3), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_tile_output_shape(t, &quarter, &rank, od), KL_STATUS_SUCCESS);
  EXPECT_EQ(kl_tile_output_shape(nullptr, &in.desc, &rank, od), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_tile_desc_destroy(t), KL_STATUS_SUCCESS);
  // Unlike the Subpixel descriptor, destroying a null Tile descriptor is an error.
  EXPECT_EQ(kl_tile_desc_destroy(nullptr), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_tile_desc_create(nullptr), KL_STATUS_BAD_PARAM);
}

}  // namespace
