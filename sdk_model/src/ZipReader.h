// The one place that reads zip archives.
#ifndef OV_SDK_MODEL_ZIP_READER_H
#define OV_SDK_MODEL_ZIP_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace protector {

// Largest first file that is unpacked. Real packs are tens of MB; the cap keeps a crafted
// header from demanding gigabytes.
constexpr uint64_t kMaxUnzippedBytes = 512ull << 20;

struct UnzippedBlock {
  std::shared_ptr<unsigned char> data;  // null when size is 0
  size_t size = 0;
};

// Extracts the first file (central-directory index 0) of the zip archive in [data, data + n).
// Only stored and deflated, unencrypted files of at most kMaxUnzippedBytes are accepted; the
// file must inflate to exactly its declared size and pass its CRC. False on any failure.
bool UnzipFirstFile(const unsigned char* data, size_t n, UnzippedBlock* out);

}  // namespace protector

#endif
