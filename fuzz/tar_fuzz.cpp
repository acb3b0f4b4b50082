// Tar walk over memory: every entry found is sized, sought and read to its end; zip-named
// entries are unwrapped on first use.
#include <cstdint>
#include <memory>
#include <vector>

#include "ModelResourceLoader.h"

using namespace protector;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::shared_ptr<unsigned char> block(new unsigned char[size],
                                       std::default_delete<unsigned char[]>());
  std::copy(data, data + size, block.get());
  ModelResourcePtr root = std::make_shared<MemoryModelResource>(block, block.get() + size);
  std::vector<ModelResourcePtr> entries = ReadTarEntries(root);
  std::vector<unsigned char> buf(4096);
  for (const ModelResourcePtr& e : entries) {
    const uint64_t n = e->Size();
    e->Seek(n / 2);
    e->Read(buf.data(), 1, 16);
    e->Seek(0);
    uint64_t total = 0;
    while (size_t got = e->Read(buf.data(), 1, buf.size())) total += got;
    if (e->ErrorCode() == 0 && total != n) __builtin_trap();  // a readable entry reads whole
    e->Seek(n + 1);
    if (e->Read(buf.data(), 1, 1) != 0) __builtin_trap();
  }
  if (!entries.empty()) FindResourceByName(entries, entries.back()->name);
  return 0;
}
