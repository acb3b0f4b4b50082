// Zip resource: the first file of an archive in memory, directly and through the resource that
// replaces a "*.zip" source by that file.
#include <cstdint>
#include <memory>
#include <vector>

#include "ModelResourceLoader.h"
#include "ZipReader.h"

using namespace protector;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::shared_ptr<unsigned char> block(new unsigned char[size],
                                       std::default_delete<unsigned char[]>());
  std::copy(data, data + size, block.get());

  UnzippedBlock out;
  if (UnzipFirstFile(block.get(), size, &out)) {
    if (out.size > kMaxUnzippedBytes || (out.size > 0 && !out.data)) __builtin_trap();
    if (out.size > 0) {
      volatile unsigned char last = out.data.get()[out.size - 1];
      (void)last;
    }
  }

  auto mem = std::make_shared<MemoryModelResource>(block, block.get() + size);
  mem->name = "pack.zip";
  GenerateModelResource res(mem);
  const uint64_t n = res.Size();
  std::vector<unsigned char> buf(4096);
  uint64_t total = 0;
  while (size_t got = res.Read(buf.data(), 1, buf.size())) total += got;
  if (res.ErrorCode() == 0 && total != n) __builtin_trap();
  return 0;
}
