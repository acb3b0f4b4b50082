// Raw dumps of network inputs and outputs, for debugging on a device: written only at the SDK
// logger's trace level. Pack and model names come from the pack, so they are reduced to a safe
// character set before they form a file name, and the files are created owner-only without
// following a link.
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <sstream>

#include "CaffeModel.h"

namespace protector {

namespace {

constexpr size_t kMaxNameBytes = 64;

std::mutex& FolderMutex() {
  static std::mutex m;
  return m;
}
std::string& Folder() {
  static std::string folder = "/sdcard/";
  return folder;
}

std::string SafeName(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (out.size() == kMaxNameBytes) break;
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    out += ok ? ch : '_';
  }
  return out;
}

bool TraceOn() {
  auto logger = spdlog::get("ovsdk-logger");
  return logger && logger->level() == spdlog::level::trace;
}

uint64_t Microseconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return (uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec)) / 1000ull;
}

void AppendShape(std::ostringstream& os, const ShadowBlob& b) {
  for (size_t k = 0; k < 4; ++k) os << (k < b.shape.size() ? b.shape[k] : 0) << ".";
}

bool WriteAll(int fd, const void* p, uint64_t bytes) {
  const char* c = static_cast<const char*>(p);
  while (bytes > 0) {
    const size_t chunk = bytes > (1u << 20) ? (1u << 20) : size_t(bytes);
    const ssize_t n = ::write(fd, c, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    c += n;
    bytes -= uint64_t(n);
  }
  return true;
}

void WriteBlobs(const std::string& path, const ShadowBlob* blobs, size_t n) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) return;
  for (size_t i = 0; i < n; ++i) {
    const ShadowBlob& b = blobs[i];
    if (b.count <= 0 || !b.data) continue;
    if (!WriteAll(fd, b.data, uint64_t(b.count) * sizeof(float))) break;
  }
  ::close(fd);
}

std::string Prefix(const std::string& pack_name, const std::string& model_name) {
  return GetBlobDumpFolder() + SafeName(pack_name) + "_" + SafeName(model_name);
}

}  // namespace

void SetBlobDumpFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(FolderMutex());
  Folder() = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string GetBlobDumpFolder() {
  std::lock_guard<std::mutex> lock(FolderMutex());
  return Folder();
}

void DumpCaffeInputBlobs(const std::string& pack_name, const std::string& model_name,
                         const std::vector<ShadowBlob>& blobs) {
  if (!TraceOn()) return;
  std::ostringstream os;
  os << Prefix(pack_name, model_name) << "_input_";
  for (const ShadowBlob& b : blobs) AppendShape(os, b);
  os << Microseconds() << ".bin";
  WriteBlobs(os.str(), blobs.data(), blobs.size());
}

void DumpCaffeOutputBlobs(const std::string& pack_name, const std::string& model_name,
                          const std::vector<ShadowBlob>& blobs) {
  if (blobs.empty() || !TraceOn()) return;
  for (size_t k = 0; k < blobs.size(); ++k) {
    std::ostringstream os;
    os << Prefix(pack_name, model_name) << "_output_" << k << "_";
    AppendShape(os, blobs[k]);
    os << Microseconds() << ".bin";
    WriteBlobs(os.str(), &blobs[k], 1);
  }
}

}  // namespace protector
