// Loading a 20 MB pack (from memory, from a file, zip-wrapped in a file) and reading every
// entry, as model building does, against the anchors in the same run: a plain read of the same
// bytes (memcpy from memory, fread from the file) and zlib's uncompress of the very deflate
// stream the zip member holds.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ModelLoader.h"
#include "ov_model.pb.h"

namespace {

constexpr size_t kEntries = 40;
constexpr size_t kEntryBytes = 512 * 1024;  // 40 x 512 KiB = 20 MiB of entry data

size_t AddTar(std::string& tar, const std::string& name, const std::string& data) {
  std::string h(512, '\0');
  std::memcpy(&h[0], name.data(), name.size());
  std::snprintf(&h[124], 12, "%011llo", static_cast<unsigned long long>(data.size()));
  h[156] = '0';
  std::memcpy(&h[257],
              "ustar\0"
              "00",
              8);
  tar += h;
  const size_t at = tar.size();
  tar += data;
  tar.append((512 - data.size() % 512) % 512, '\0');
  return at;
}

void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v));
  s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

struct Data {
  std::string tar;   // the pack
  std::string zlib;  // compress2 of the tar (zlib format)
  std::string zip;   // a zip whose one member holds the same deflate stream
  std::string tar_path, zip_path;
  std::vector<std::pair<size_t, size_t>> spans;  // (offset, size) of every entry's data

  Data() {
    ov_model::ModelMeta meta;
    meta.mutable_version()->set_major(1);
    meta.mutable_version()->set_minor(0);
    meta.mutable_version()->set_patch(0);
    meta.mutable_version()->set_train_date("d");
    meta.set_name("bench");
    meta.set_type("t");
    const std::string meta_bytes = meta.SerializeAsString();
    spans.emplace_back(AddTar(tar, "meta.conf.bin", meta_bytes), meta_bytes.size());
    // Weight-like content: half-precision values whose high bytes repeat, so deflate finds
    // some redundancy but not much.
    uint32_t s = 1;
    for (size_t e = 0; e < kEntries; ++e) {
      std::string d(kEntryBytes, '\0');
      for (size_t i = 0; i < d.size(); i += 2) {
        s = s * 1664525u + 1013904223u;
        d[i] = static_cast<char>(s >> 24);
        d[i + 1] = static_cast<char>(0x38 + ((s >> 20) & 3));
      }
      spans.emplace_back(AddTar(tar, "model" + std::to_string(e) + "/model.bin", d), d.size());
    }
    tar.append(1024, '\0');

    uLongf n = compressBound(tar.size());
    zlib.resize(n);
    compress2(reinterpret_cast<Bytef*>(&zlib[0]), &n, reinterpret_cast<const Bytef*>(tar.data()),
              tar.size(), Z_DEFAULT_COMPRESSION);
    zlib.resize(n);
    // The raw deflate stream: without the 2-byte zlib header and the 4-byte Adler-32.
    const std::string raw = zlib.substr(2, zlib.size() - 6);
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(tar.data()), tar.size());
    const std::string name = "pack.tar";
    std::string local;
    Put32(local, 0x04034b50);
    Put16(local, 20);
    Put16(local, 0);
    Put16(local, 8);
    Put16(local, 0);
    Put16(local, 0x21);
    Put32(local, crc);
    Put32(local, raw.size());
    Put32(local, tar.size());
    Put16(local, name.size());
    Put16(local, 0);
    local += name;
    std::string central;
    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, 8);
    Put16(central, 0);
    Put16(central, 0x21);
    Put32(central, crc);
    Put32(central, raw.size());
    Put32(central, tar.size());
    Put16(central, name.size());
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, 0);
    central += name;
    zip = local + raw;
    const uint32_t cd_at = zip.size();
    zip += central;
    Put32(zip, 0x06054b50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, central.size());
    Put32(zip, cd_at);
    Put16(zip, 0);

    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp ? tmp : "/tmp";
    tar_path = dir + "/ov_bench_pack.tar";
    zip_path = dir + "/ov_bench_pack.zip";
    Write(tar_path, tar);
    Write(zip_path, zip);
  }
  static void Write(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
};

Data& data() {
  static Data d;
  return d;
}

std::vector<unsigned char>& sink() {
  static std::vector<unsigned char> b(64 << 20);
  return b;
}

// Reads every entry whole, one after another, into the sink.
size_t ReadEntries(protector::ModelPack& pack) {
  size_t total = 0;
  unsigned char* out = sink().data();
  for (const auto& e : *pack.entries) {
    const size_t n = static_cast<size_t>(e->Size());
    e->Seek(0);
    if (e->Read(out + total, n, 1) != 1) return 0;
    total += n;
  }
  return total;
}

void Report(benchmark::State& st, size_t bytes) {
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(bytes));
}

void BM_PackMemory(benchmark::State& st) {
  const std::string& t = data().tar;
  const auto* b = reinterpret_cast<const unsigned char*>(t.data());
  for (auto _ : st) {
    protector::ModelPack pack;
    if (protector::LoadModelPackFromMemory(&pack, b, b + t.size()) != 0) st.SkipWithError("load");
    benchmark::DoNotOptimize(ReadEntries(pack));
  }
  Report(st, t.size());
}

void BM_PackMemoryLoadOnly(benchmark::State& st) {
  const std::string& t = data().tar;
  const auto* b = reinterpret_cast<const unsigned char*>(t.data());
  for (auto _ : st) {
    protector::ModelPack pack;
    benchmark::DoNotOptimize(protector::LoadModelPackFromMemory(&pack, b, b + t.size()));
  }
}

void BM_AnchorMemcpy(benchmark::State& st) {
  const std::string& t = data().tar;
  for (auto _ : st) {
    std::memcpy(sink().data(), t.data(), t.size());
    benchmark::ClobberMemory();
  }
  Report(st, t.size());
}

void BM_PackFile(benchmark::State& st) {
  const std::string& path = data().tar_path;
  size_t read = 0;
  for (auto _ : st) {
    protector::ModelPack pack;
    if (protector::LoadModelPackFromFile(&pack, path.c_str()) != 0) st.SkipWithError("load");
    read = ReadEntries(pack);
    benchmark::DoNotOptimize(read);
  }
  st.counters["entry_bytes"] = static_cast<double>(read);
  Report(st, data().tar.size());
}

// The same entry bytes read plainly into the same places (offsets known in advance): the
// loader's own cost is the difference. The kernel's copy speed depends on how destination and
// page-cache source line up modulo 4 KiB (when they alias the copy runs about three times
// slower on this machine), so only a read with the same layout is a like-for-like anchor.
void BM_AnchorFreadEntries(benchmark::State& st) {
  const std::string& path = data().tar_path;
  const auto& spans = data().spans;
  for (auto _ : st) {
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t total = 0;
    for (const auto& sp : spans) {
      std::fseek(f, static_cast<long>(sp.first), SEEK_SET);
      total += std::fread(sink().data() + total, 1, sp.second, f);
    }
    std::fclose(f);
    benchmark::DoNotOptimize(total);
    benchmark::ClobberMemory();
  }
  Report(st, data().tar.size());
}

// The whole file in one read, into a destination that does not alias the page cache.
void BM_AnchorFreadWhole(benchmark::State& st) {
  const std::string& path = data().tar_path;
  const size_t n = data().tar.size();
  for (auto _ : st) {
    FILE* f = std::fopen(path.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(sink().data() + 1536, 1, n, f));
    std::fclose(f);
    benchmark::ClobberMemory();
  }
  Report(st, n);
}

void BM_PackZipFile(benchmark::State& st) {
  const std::string& path = data().zip_path;
  for (auto _ : st) {
    protector::ModelPack pack;
    if (protector::LoadModelPackFromFile(&pack, path.c_str()) != 0) st.SkipWithError("load");
    benchmark::DoNotOptimize(ReadEntries(pack));
  }
  Report(st, data().tar.size());
}

void BM_AnchorUncompress(benchmark::State& st) {
  const std::string& z = data().zlib;
  std::vector<unsigned char> out(data().tar.size());
  for (auto _ : st) {
    uLongf n = out.size();
    if (uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(z.data()), z.size()) != Z_OK)
      st.SkipWithError("uncompress");
    benchmark::ClobberMemory();
  }
  Report(st, data().tar.size());
}

}  // namespace

BENCHMARK(BM_PackMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorFreadWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorFreadEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackZipFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackMemoryLoadOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
