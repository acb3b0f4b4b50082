// Weight-blob codec.
//
// Decode: one compressed blob of about 7 MB (Gaussian weights quantised to 10 fraction and at
// most 5 exponent bits) decoded by BlobCodec::Decompress, against zlib's uncompress of the same
// zlib bytes into a buffer of the stream's length (the inflate alone), same run, one thread.
//
// Encode: BlobCodec::Compress over the weight blobs of each face network (element counts of the
// compiled-in networks' arrays; where the networks list only totals per kind, one blob per kind),
// with the container size of each of the four layouts as counters.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BlobCodec.h"

namespace {

using protector::BlobCodec;

constexpr uint32_t kFraction = 10, kMaxExp = 5;

std::vector<float> Weights(size_t n, uint32_t seed, float scale) {
  std::vector<float> v(n);
  uint32_t s = seed;
  auto next = [&] { return ((s = s * 1664525u + 1013904223u) >> 8) * (1.0f / 16777216.0f); };
  for (size_t i = 0; i < n; ++i) {
    // Box-Muller on two uniform draws: roughly the spread of trained weights.
    float u1 = next() + 1e-7f, u2 = next();
    v[i] = scale * std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831853f * u2);
  }
  return v;
}

struct DecodeData {
  std::vector<float> container;
  uint64_t elements = 0;
  DecodeData() {
    elements = 3'600'000;
    container = Weights(elements, 7, 0.05f);
    BlobCodec::Compress(container, kFraction, kMaxExp);
  }
};

DecodeData& Data() {
  static DecodeData d;
  return d;
}

void BM_Decode_BlobCodec(benchmark::State& st) {
  DecodeData& d = Data();
  std::vector<float> work;
  for (auto _ : st) {
    st.PauseTiming();
    work = d.container;  // the blob's data floats, as DecompressNet copies them out
    st.ResumeTiming();
    bool ok = BlobCodec::Decompress(work, d.elements);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(work.data());
  }
  st.counters["container_MB"] = d.container.size() * 4 / 1e6;
  st.counters["elements"] = (double)d.elements;
}

void BM_Decode_ZlibInflateOnly(benchmark::State& st) {
  DecodeData& d = Data();
  uint32_t raw_len, comp_len;
  std::memcpy(&raw_len, &d.container[0], 4);
  std::memcpy(&comp_len, &d.container[1], 4);
  std::vector<uint32_t> out(raw_len / 4);
  for (auto _ : st) {
    uLongf n = raw_len;
    int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                        reinterpret_cast<const Bytef*>(d.container.data() + 2), comp_len);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["container_MB"] = d.container.size() * 4 / 1e6;
}

BENCHMARK(BM_Decode_BlobCodec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode_ZlibInflateOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Weight blob element counts per network (filters, fully connected weights, biases, slopes).
struct Net {
  const char* name;
  std::vector<size_t> blobs;
};

std::vector<Net> Nets() {
  std::vector<Net> nets;
  nets.push_back({"pose", {20352, 96, 6144, 64, 256, 3}});
  nets.push_back({"eye",
                  {72, 576, 1152, 2304, 4608, 9216, 9216, 9216, 18432, 36864, 36864, 36864, 131072,
                   16384, 512, 432, 688, 260}});
  nets.push_back(
      {"occlusion", {200, 1152, 2304, 6912, 20736, 34560, 57600, 16960, 28800, 8480, 28800, 160,
                     8,   16,   16,   48,   48,    80,    80,    212,   40,    212,  40,    2}});
  Net det{"detector", {}};
  const size_t kinds[][2] = {{36, 1},   {432, 2},  {1080, 7},  {1440, 2},  {2304, 3},
                             {4608, 2}, {9216, 6}, {18432, 2}, {36864, 1}, {4608, 1},
                             {576, 26}, {256, 2},  {96, 3},    {32, 3}};
  for (auto& k : kinds) {
    for (size_t i = 0; i < k[1]; ++i) det.blobs.push_back(k[0]);
  }
  det.blobs.push_back(899);
  nets.push_back(det);
  nets.push_back(
      {"antispoof",
       {648, 21000, 103320, 1735392 - 648 - 21000 - 103320, 49392, 19600, 400, 4322, 298}});
  nets.push_back({"verification",
                  {1106648, 67392, 112960, 142240, 123040, 638400 - 112960 - 142240 - 123040, 30720,
                   16649, 128}});
  return nets;
}

void BM_Encode(benchmark::State& st) {
  const Net net = Nets()[st.range(0)];
  std::vector<std::vector<float>> lists;
  uint32_t seed = 11;
  for (size_t n : net.blobs) lists.push_back(Weights(n, seed++, 0.05f));
  double raw = 0, mode_bytes[4] = {0, 0, 0, 0}, kept = 0;
  for (const auto& l : lists) {
    raw += l.size() * 4.0;
    std::vector<float> c[4];
    BlobCodec::EncodeModes(l, kFraction, kMaxExp, c);
    size_t best = 0;
    for (int m = 0; m < 4; ++m) {
      mode_bytes[m] += c[m].size() * 4.0;
      if (c[m].size() < c[best].size()) best = m;
    }
    kept += std::min(c[best].size(), l.size()) * 4.0;
  }
  for (auto _ : st) {
    for (const auto& l : lists) {
      std::vector<float> work = l;
      BlobCodec::Compress(work, kFraction, kMaxExp);
      benchmark::DoNotOptimize(work.data());
    }
  }
  st.SetLabel(net.name);
  st.counters["raw_MB"] = raw / 1e6;
  st.counters["kept_MB"] = kept / 1e6;
  for (int m = 0; m < 4; ++m) st.counters["mode" + std::to_string(m) + "_MB"] = mode_bytes[m] / 1e6;
}

BENCHMARK(BM_Encode)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
