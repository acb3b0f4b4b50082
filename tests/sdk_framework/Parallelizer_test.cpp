/*
 * Checks that work split into indexed tasks gives the same result on a worker pool as on the null
 * pool, and that per-pixel mapping respects image pitches. A job is a function pointer, an untyped
 * argument and a task count; each task derives its own slice from its index and writes only to its
 * own slot or rows, so results need no lock. Callers read the results right after parallelizerRun
 * returns, which relies on the tasks being finished by then. Each started pool is stopped by the
 * test that started it.
 */
#include "MapReduce.h"
#include "Parallelizer.h"

#include <gtest/gtest.h>
#include <ov_test.h>

#include <atomic>
#include <cstdint>
#include <vector>

using namespace imgbase;

namespace {

// Shared by the tasks of one job. Each task writes only partial[index]; the run counters belong to
// the caller and need at least as many entries as there are chunks.
struct SumJob {
  const std::vector<uint32_t>* data;
  int chunks;
  std::vector<uint64_t> partial;
  std::vector<std::atomic<int>>* runs;
};

void sumTask(int index, void* arg) {
  SumJob* j = static_cast<SumJob*>(arg);
  const size_t n = j->data->size();
  // Both bounds use the same formula, so neighbouring slices meet without a gap or overlap. With n
  // = 32768 and 7 chunks, task 0 takes 0 to 4681 and task 1 takes 4681 to 9362, ends excluded.
  const size_t lo = n * index / j->chunks, hi = n * (index + 1) / j->chunks;
  uint64_t s = 0;
  // The product wraps in 32 bits by design of unsigned arithmetic. Each term is below 1000003, but
  // 32768 of them can exceed 32 bits, hence the 64-bit sum.
  for (size_t i = lo; i < hi; ++i) s += (*j->data)[i] * 2654435761u % 1000003u;
  j->partial[index] = s;
  (*j->runs)[index].fetch_add(1);
}

uint64_t runSum(Parallelizer* pool, const std::vector<uint32_t>& data, int chunks,
                std::vector<std::atomic<int>>& runs) {
  // The job lives on this stack frame, so no task may still be using it once parallelizerRun
  // returns.
  SumJob job{&data, chunks, std::vector<uint64_t>(chunks, 0), &runs};
  parallelizerRun(pool, sumTask, &job, chunks);
  uint64_t total = 0;
  for (uint64_t p : job.partial) total += p;
  return total;
}

}  // namespace

TEST(Parallelizer, EveryWorkerCountGivesTheOneThreadResult) {
  ov::test::Rng rng(51);
  std::vector<uint32_t> data(1 << 15);
  for (auto& v : data) v = rng.next();
  std::vector<std::atomic<int>> runs(64);
  const uint64_t want = runSum(nullptr, data, 64, runs);
  for (int threads = 1; threads <= 16; ++threads) {
    Parallelizer* pool = parallelizerStart(threads);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->threads, threads);
    for (int chunks : {1, 7, 64}) {
      for (auto& r : runs) r = 0;
      EXPECT_EQ(runSum(pool, data, chunks, runs),
                chunks == 64 ? want : runSum(nullptr, data, chunks, runs))
          << threads << " workers, " << chunks << " tasks";
    }
    // Each task index of a job runs exactly once.
    for (auto& r : runs) r = 0;
    // The counters were also bumped by the null-pool runs above, so they are reset before this
    // single run, whose counts must be exactly 1.
    runSum(pool, data, 64, runs);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    parallelizerStop(pool);
  }
}

TEST(Parallelizer, WorkerCountsAndStop) {
  EXPECT_EQ(parallelizerStart(0), nullptr);
  EXPECT_EQ(parallelizerStart(-3), nullptr);
  Parallelizer* big = parallelizerStart(20);
  ASSERT_NE(big, nullptr);
  // A request for 20 workers is capped at 16, while zero and negative counts give a null pool.
  EXPECT_EQ(big->threads, 16);
  parallelizerStop(big);  // all workers waiting: returns after joining them
  parallelizerStop(nullptr);
  // Empty and null jobs do nothing.
  Parallelizer* p = parallelizerStart(3);
  // Counts calls: one job below has a function but zero tasks, the other five tasks but no
  // function.
  std::atomic<int> n{0};
  parallelizerRun(
      p, [](int, void* a) { static_cast<std::atomic<int>*>(a)->fetch_add(1); }, &n, 0);
  parallelizerRun(p, nullptr, &n, 5);
  EXPECT_EQ(n.load(), 0);
  parallelizerStop(p);
}

TEST(Parallelizer, TasksAreHandedOutFromTheTop) {
  // The vector has no lock, so this check works only while a single thread runs the tasks; a
  // larger pool would race on push_back and lose the fixed order.
  std::vector<int> order;
  parallelizerRun(
      nullptr, [](int i, void* a) { static_cast<std::vector<int>*>(a)->push_back(i); }, &order, 4);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 0}));
  Parallelizer* p = parallelizerStart(1);  // one worker: the same order
  order.clear();
  parallelizerRun(
      p, [](int i, void* a) { static_cast<std::vector<int>*>(a)->push_back(i); }, &order, 4);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 0}));
  parallelizerStop(p);
}

namespace {

uint32_t kGreyTable[768];

struct MapBand {
  const CImageRef<Pixel_BGR_888>* src;
  CImageRef<uint8_t>* dst;
  int bands;
};

// Maps one horizontal band. The two views share the parent images' memory and strides, and the
// bands cover separate rows. With 53 rows and 16 bands, band 0 is rows 0 to 2 and band 1 rows 3 to
// 5. With more bands than rows some are empty and return early.
void mapBandTask(int index, void* arg) {
  MapBand* m = static_cast<MapBand*>(arg);
  const int h = m->src->Height(), y0 = h * index / m->bands, y1 = h * (index + 1) / m->bands;
  if (y1 <= y0) return;
  CImageRef<Pixel_BGR_888> s(m->src->Row(y0), m->src->Width(), y1 - y0, m->src->Stride());
  CImageRef<uint8_t> d(m->dst->Row(y0), m->dst->Width(), y1 - y0, m->dst->Stride());
  mapPixels(s, d, GreyTableFunctor{kGreyTable});
}

}  // namespace

TEST(MapReduce, BandsOnAnyWorkerCountMatchOnePass) {
  // The table must be complete before any task starts, as the workers read it without a lock. The
  // weights 1868, 9617 and 4899 add up to 16384, which is 1 << 14, so three bytes of 255 map to
  // 255 after the shift.
  for (int i = 0; i < 256; ++i) {
    kGreyTable[i] = static_cast<uint32_t>(i * 1868);  // blue weight on the third byte
    kGreyTable[256 + i] = static_cast<uint32_t>(i * 9617);
    kGreyTable[512 + i] = static_cast<uint32_t>(i * 4899);  // red weight on the first byte
  }
  ov::test::Rng rng(52);
  const int W = 77, H = 53;
  std::vector<Pixel_BGR_888> px(W * H);
  rng.fill_bytes(px.data(), px.size() * 3);
  CImageRef<Pixel_BGR_888> src(px.data(), W, H);
  std::vector<uint8_t> one(W * H);
  CImageRef<uint8_t> d1(one.data(), W, H);
  mapPixels(src, d1, GreyTableFunctor{kGreyTable});
  for (int i = 0; i < W * H; ++i) {
    const uint8_t* c = reinterpret_cast<const uint8_t*>(&px[i]);
    ASSERT_EQ(one[i], static_cast<uint8_t>((c[2] * 1868 + c[1] * 9617 + c[0] * 4899) >> 14));
  }
  for (int threads = 1; threads <= 16; ++threads) {
    Parallelizer* pool = parallelizerStart(threads);
    std::vector<uint8_t> many(W * H, 0);
    CImageRef<uint8_t> dm(many.data(), W, H);
    MapBand job{&src, &dm, 16};
    parallelizerRun(pool, mapBandTask, &job, 16);
    EXPECT_EQ(many, one) << threads;
    parallelizerStop(pool);
  }
}

TEST(MapReduce, PitchRules) {
  // T[512 + 255] = 255 << 14 only: a first byte of 255 gives 255, anything else 0.
  static uint32_t T[768] = {};
  T[512 + 255] = 255u << 14;
  struct Case {
    int sstride, dstride;  // in pixels
    bool paddingMapped;
  };
  const Case cases[] = {{100, 104, false}, {104, 104, true}, {111, 111, false}, {100, 100, false}};
  const int W = 100, H = 3;
  for (const Case& c : cases) {
    // Buffers end right after the last row's pixels: the padding run must stop there.
    ov::test::GuardedBuffer sbuf(static_cast<size_t>(c.sstride) * (H - 1) * 4 + W * 4);
    ov::test::GuardedBuffer dbuf(static_cast<size_t>(c.dstride) * (H - 1) + W);
    // Padding pixels get the same first byte as image pixels. A mapped padding byte therefore
    // becomes 255, while an unwritten one keeps the 0xA5 expected below.
    for (size_t i = 0; i < sbuf.size(); i += 4) sbuf.data()[i] = 255;
    CImageRef<Pixel_BGRA_8888> s(sbuf.as<Pixel_BGRA_8888>(), W, H, c.sstride * 4);
    CImageRef<uint8_t> d(dbuf.data(), W, H, c.dstride);
    mapPixels(s, d, GreyTableFunctor{T});
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < c.dstride && y * c.dstride + x < static_cast<int>(dbuf.size()); ++x) {
        const uint8_t want = (x < W || c.paddingMapped) ? 255 : 0xA5;
        ASSERT_EQ(dbuf.data()[y * c.dstride + x], want)
            << c.sstride << "/" << c.dstride << " " << x;
      }
  }
  // A pitch that is not a whole number of pixels goes row by row.
  std::vector<Pixel_BGR_888> odd(10 * 2 + 1);
  std::vector<uint8_t> out(2 * 10);
  // Row 1 starts at byte 31 and ends at byte 61, within the 63 bytes of odd. The pitch cannot be
  // expressed in 3-byte pixels.
  CImageRef<Pixel_BGR_888> so(odd.data(), 10, 2, 31);
  CImageRef<uint8_t> dout(out.data(), 10, 2, 10);
  mapPixels(so, dout, GreyTableFunctor{T});
  std::vector<uint8_t> b(4 * 4), e(4 * 3);
  CImageRef<uint8_t> sb(b.data(), 4, 4);
  CImageRef<uint8_t> de(e.data(), 4, 3);
  EXPECT_DEATH(mapPixels(sb, de, [](uint8_t v) { return v; }),
               "src.Width\\(\\)==dst.Width\\(\\) && src.Height\\(\\)==dst.Height\\(\\)");
}
