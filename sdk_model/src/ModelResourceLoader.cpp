/*
 * Gives files, memory ranges, windows into other resources and lazily unzipped archives one
 * reading interface, and splits a tar archive into named resources on top of it. A tar entry is a
 * wrapper over a window over the root, so a read passes down through these layers and no entry
 * data is copied while the archive is listed. ReadAt takes an explicit offset and counts whole
 * elements; Read does the same at a remembered position and advances it. A constructor that fails
 * leaves an error code in the object, whose reads then return 0, so callers check ErrorCode first.
 */
#include "ModelResourceLoader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ZipReader.h"
#include "loader_log.h"

namespace protector {

// ---- file ----

FileModelResource::FileModelResource(const char* path) {
  name = path ? path : "";
  OV_MODEL_LOG(spdlog::level::trace, "sdk_model/src/ModelResourceLoader", 39, "Loading {}", name);
  file = path ? std::fopen(path, "rb") : nullptr;
  if (file) {
    // The length is measured once; a file whose length cannot be told is refused rather than
    // read with a wrong size.
    long end = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
    if (end >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
      size = static_cast<uint64_t>(end);
      stream_known = true;
      return;
    }
    std::fclose(file);
    file = nullptr;
  }
  OV_MODEL_LOG(spdlog::level::warn, "sdk_model/src/ModelResourceLoader", 42,
               "Loading model file failed: {}", name);
  error = kModelFileOpenFailed;
}

FileModelResource::~FileModelResource() {
  if (file) std::fclose(file);
}

uint64_t FileModelResource::Size() { return error ? 0 : size; }

void FileModelResource::Seek(uint64_t offset) {
  if (error) return;
  // At or past the end the next read returns 0, as it does for memory sources.
  position = std::min(offset, size);
}

size_t FileModelResource::Read(void* dst, size_t elem_size, size_t count) {
  const size_t got = ReadAt(position, dst, elem_size, count);
  position += static_cast<uint64_t>(got) * elem_size;
  return got;
}

size_t FileModelResource::ReadAt(uint64_t offset, void* dst, size_t elem_size, size_t count) {
  if (error || elem_size == 0 || offset >= size) return 0;
  // Only whole elements are served: with size 1000, offset 990 and 4-byte elements, fit is 2 and
  // the last two bytes are left out.
  const uint64_t fit = (size - offset) / elem_size;
  if (fit < count) count = static_cast<size_t>(fit);
  if (count == 0) return 0;
  // Entries of one archive share this stream, so seeking, reading and recording stream_pos must
  // happen as one step.
  std::lock_guard<std::mutex> hold(stream_lock);
  if (!stream_known || stream_pos != offset) {
    // offset < size, which ftell gave as a long
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
      stream_known = false;
      return 0;
    }
    stream_known = true;
    stream_pos = offset;
  }
  const size_t got = std::fread(dst, elem_size, count, file);
  if (got < count) {
    // A partial element may have been consumed: the stream position is unknown now.
    stream_known = false;
  } else {
    stream_pos = offset + static_cast<uint64_t>(got) * elem_size;
  }
  return got;
}

// ---- memory ----

namespace {
// Lets a borrowed range sit in the same shared_ptr type as an owned block without being freed
// here.
void no_delete(unsigned char*) {}
}  // namespace

MemoryModelResource::MemoryModelResource(unsigned char* begin, unsigned char* end) {
  if (begin && end && end > begin) {
    data = std::shared_ptr<unsigned char>(begin, no_delete);
    length = static_cast<size_t>(end - begin);
  } else {
    OV_MODEL_LOG(spdlog::level::warn, "sdk_model/src/ModelResourceLoader", 80,
                 "MemoryModelResource init failed, invalid mem range");
    error = kModelInvalidArgument;
  }
}

MemoryModelResource::MemoryModelResource(std::shared_ptr<unsigned char> begin, unsigned char* end) {
  if (begin && end && end > begin.get()) {
    length = static_cast<size_t>(end - begin.get());
    data = std::move(begin);
  } else {
    OV_MODEL_LOG(spdlog::level::warn, "sdk_model/src/ModelResourceLoader", 95,
                 "MemoryModelResource init failed, invalid mem range");
    error = kModelInvalidArgument;
  }
}

uint64_t MemoryModelResource::Size() { return error ? 0 : length; }

void MemoryModelResource::Seek(uint64_t offset) {
  cursor = static_cast<size_t>(std::min<uint64_t>(offset, length));
}

size_t MemoryModelResource::Read(void* dst, size_t elem_size, size_t count) {
  const size_t n = ReadAt(cursor, dst, elem_size, count);
  cursor += n * elem_size;
  return n;
}

size_t MemoryModelResource::ReadAt(uint64_t offset, void* dst, size_t elem_size, size_t count) {
  if (error || elem_size == 0 || offset >= length) return 0;
  const size_t at = static_cast<size_t>(offset);
  const size_t n = std::min((length - at) / elem_size, count);
  if (n == 0) return 0;
  std::memcpy(dst, data.get() + at, n * elem_size);
  return n;
}

// ---- window ----

ModelFile::ModelFile(const char* entry_name, ModelResourcePtr parent_res, uint64_t size_,
                     uint64_t offset_)
    : size(size_), offset(offset_) {
  name = entry_name ? entry_name : "";
  if (!parent_res) {
    error = kModelInvalidArgument;
  } else if (const int32_t code = parent_res->ErrorCode()) {
    error = code;
  } else {
    parent = std::move(parent_res);
  }
}

uint64_t ModelFile::Size() { return error ? 0 : size; }

void ModelFile::Seek(uint64_t offset_) { position = offset_; }

size_t ModelFile::Read(void* dst, size_t elem_size, size_t count) {
  const size_t got = ReadAt(position, dst, elem_size, count);
  position += static_cast<uint64_t>(got) * elem_size;
  return got;
}

size_t ModelFile::ReadAt(uint64_t offset_, void* dst, size_t elem_size, size_t count) {
  if (error || elem_size == 0 || offset_ >= size) return 0;
  // Limits the read to the window, so it cannot run on into the tar padding or the next header
  // behind it.
  const uint64_t fit = (size - offset_) / elem_size;
  const size_t n = fit < count ? static_cast<size_t>(fit) : count;
  if (n == 0) return 0;
  uint64_t at;
  if (__builtin_add_overflow(offset, offset_, &at)) return 0;
  // Uses ReadAt rather than Seek and Read, since sibling windows share the parent and would move
  // each other's position.
  return parent->ReadAt(at, dst, elem_size, n);
}

// ---- first-use wrapper ----

GenerateModelResource::GenerateModelResource(ModelResourcePtr wrapped)
    : resource(std::move(wrapped)) {
  if (resource) {
    // Taken now because Decide may replace the source with the unpacked block, and
    // FindResourceByName compares names without triggering that work.
    name = resource->name;
  } else {
    error = kModelInvalidArgument;
  }
}

namespace {

// Case-sensitive test of the text after the last dot: "a.zip" passes, "a.ZIP" and "zip" do not.
bool HasZipSuffix(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "zip") == 0;
}

}  // namespace

void GenerateModelResource::Initialize() {
  // Deferred to first use so that listing an archive unpacks no entry, and run once even when
  // several threads ask at the same time.
  std::call_once(decided, [this] { Decide(); });
}

// Leaves either error at 0 with a usable resource, or error set. The accessors below rely on this
// and dereference resource whenever error is 0.
void GenerateModelResource::Decide() {
  if (!resource) return;  // constructed without a source: the error is set
  if (const int32_t code = resource->ErrorCode()) {
    error = code;
    resource.reset();
    return;
  }
  if (!HasZipSuffix(resource->name)) return;
  unsigned char sig[4];
  // Name and signature must both say zip; otherwise, or with fewer than four bytes, the source is
  // served unchanged.
  if (resource->ReadAt(0, sig, 4, 1) != 1 || std::memcmp(sig, "PK\3\4", 4) != 0) return;

  // The archive in memory: a memory source is read in place, anything else copied once.
  const uint64_t total = resource->Size();
  UnzippedBlock block;
  bool ok = false;
  if (auto* mem = dynamic_cast<MemoryModelResource*>(resource.get())) {
    ok = UnzipFirstFile(mem->Data(), static_cast<size_t>(total), &block);
  } else if (total <= SIZE_MAX) {
    std::unique_ptr<unsigned char[]> copy(
        new (std::nothrow) unsigned char[static_cast<size_t>(total)]);
    if (copy) {
      const size_t n = static_cast<size_t>(total);
      ok = resource->ReadAt(0, copy.get(), 1, n) == n && UnzipFirstFile(copy.get(), n, &block);
    }
  }
  if (!ok) {
    error = kModelZipFailed;
    resource.reset();
    return;
  }
  // Computed before the next line moves block.data away. An empty block gives a null or
  // zero-length range, which the memory resource refuses.
  unsigned char* end = block.data ? block.data.get() + block.size : nullptr;
  resource = std::make_shared<MemoryModelResource>(std::move(block.data), end);
  if (const int32_t code = resource->ErrorCode()) {  // an empty first file
    error = code;
    resource.reset();
  }
}

int32_t GenerateModelResource::ErrorCode() {
  Initialize();
  return error;
}

uint64_t GenerateModelResource::Size() {
  Initialize();
  return error ? 0 : resource->Size();
}

void GenerateModelResource::Seek(uint64_t offset) {
  Initialize();
  if (!error) resource->Seek(offset);
}

size_t GenerateModelResource::Read(void* dst, size_t elem_size, size_t count) {
  Initialize();
  return error ? 0 : resource->Read(dst, elem_size, count);
}

size_t GenerateModelResource::ReadAt(uint64_t offset, void* dst, size_t elem_size, size_t count) {
  Initialize();
  return error ? 0 : resource->ReadAt(offset, dst, elem_size, count);
}

// ---- copy ----

ModelResourcePtr get_copy(ModelResource& res, int& err) {
  // Set to failure first, so each early return reports it and only a complete copy clears it. The
  // code of a failing source is logged, not returned.
  err = kModelCopyFailed;
  if (res.ErrorCode() != 0) {
    OV_MODEL_LOG(spdlog::level::err, "sdk_model/src/ModelResourceLoader", 235,
                 "get_copy of a resource with error {}", res.ErrorCode());
    return nullptr;
  }
  const uint64_t total = res.Size();
  if (total == 0 || total > SIZE_MAX) return nullptr;
  const size_t n = static_cast<size_t>(total);
  std::shared_ptr<unsigned char> copy(new (std::nothrow) unsigned char[n],
                                      std::default_delete<unsigned char[]>());
  if (!copy) return nullptr;
  // Read as one element of n bytes, so a short read gives 0 rather than a partial count.
  if (res.ReadAt(0, copy.get(), n, 1) != 1) return nullptr;
  unsigned char* end = copy.get() + n;
  auto out = std::make_shared<MemoryModelResource>(std::move(copy), end);
  out->name = res.name;
  err = kModelOk;
  return out;
}

// ---- stream ----

ModelResourceStream::ModelResourceStream(ModelResource* res) : resource(res), buffer(264, 0) {
  // With all three pointers at the end, the first read calls underflow. eback differs from base
  // then, so that first fill has no characters to keep.
  char* end = buffer.data() + buffer.size();
  setg(end, end, end);
}

ModelResourceStream::int_type ModelResourceStream::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  char* base = buffer.data();
  char* start = base;
  if (eback() == base) {
    // Keep the last few characters for putback.
    const size_t k = std::min(put_back, static_cast<size_t>(egptr() - eback()));
    // The kept tail can overlap its destination when the last fill was short, hence memmove.
    std::memmove(base, egptr() - k, k);
    start = base + k;
  }
  const size_t room = static_cast<size_t>(base + buffer.size() - start);
  // The stream keeps its own offset in next and leaves the resource's Seek position alone. A null
  // resource or a failed read looks like end of file.
  const size_t n = resource ? resource->ReadAt(next, start, 1, room) : 0;
  if (n == 0) return traits_type::eof();
  next += n;
  setg(base, start, start + n);
  return traits_type::to_int_type(*gptr());
}

// ---- tar walk ----

namespace {

constexpr size_t kBlock = 512;

// The octal size field: 12 bytes at most, leading blanks skipped, digits up to the first other
// byte. No digits (or a GNU base-256 field) reads as 0, as an unparsable field always has.
uint64_t ParseOctalSize(const unsigned char* field) {
  size_t i = 0;
  while (i < 12 && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
  if (i < 12 && field[i] == '+') ++i;
  uint64_t v = 0;
  // For example, the digits 00000001750 give 1*512 + 7*64 + 5*8 + 0 = 1000 bytes.
  for (; i < 12 && field[i] >= '0' && field[i] <= '7'; ++i) v = v * 8 + (field[i] - '0');
  return v;  // at most 36 bits
}

}  // namespace

std::vector<ModelResourcePtr> ReadTarEntries(ModelResourcePtr root) {
  std::vector<ModelResourcePtr> entries;
  if (!root) return entries;
  const uint64_t total = root->Size();
  unsigned char header[kBlock];
  uint64_t pos = 0;
  for (;;) {
    // The walk ends at a short header or, on the next line, at the first block without the tar
    // magic, which includes the zero blocks that close an archive.
    if (root->ReadAt(pos, header, kBlock, 1) != 1) break;
    if (std::memcmp(header + 257, "ustar", 5) != 0) break;
    const uint64_t size = ParseOctalSize(header + 124);
    // The name field fills bytes 0 to 99 and need not be terminated, so this bounds the string to
    // 99 characters.
    header[99] = 0;
    // The header was read in full, so data_pos is at most total and the subtraction below cannot
    // wrap.
    const uint64_t data_pos = pos + kBlock;
    // A size that runs past the archive means a damaged or cut archive: keep what came before.
    if (size > total - data_pos) {
      OV_MODEL_LOG(spdlog::level::warn, "sdk_model/src/ModelResourceLoader", 312,
                   "tar entry {} of {} bytes runs past the archive end, stop reading",
                   reinterpret_cast<const char*>(header), size);
      break;
    }
    // Only type '0' entries, regular files, are listed; the data of other types is still stepped
    // over below.
    if (header[156] == '0') {
      const char* entry_name = reinterpret_cast<const char*>(header);
      entries.push_back(std::make_shared<GenerateModelResource>(
          std::make_shared<ModelFile>(entry_name, root, size, data_pos)));
    }
    // Data is padded to whole blocks: 1000 bytes advance pos by 1024, and 0 bytes by nothing.
    pos = data_pos + (size + kBlock - 1) / kBlock * kBlock;
  }
  OV_MODEL_LOG(spdlog::level::trace, "sdk_model/src/ModelResourceLoader", 354, "Load {} files",
               entries.size());
  return entries;
}

ModelResourcePtr FindResourceByName(const std::vector<ModelResourcePtr>& entries,
                                    const std::string& name) {
  for (const auto& e : entries) {
    // The first of several equal names wins, and null entries are skipped.
    if (e && e->name == name) return e;
  }
  return nullptr;
}

}  // namespace protector
