// Read-only byte sources of the model loader: a file, a memory range, a window on one tar entry,
// and a wrapper that replaces a zip archive by its first file on first use. Every source is
// held by std::shared_ptr; a window keeps its parent alive.
//
// A pack is shared by every handle built from it, and handles may be made on several threads
// at once: the loader reads entries with ReadAt, which keeps no position and may be called on
// one source (and on every window over it) from any number of threads. Seek and Read move the
// object's own position and are for one reader at a time.
//
// Sizes and offsets are 64-bit, so a crafted size can never wrap a position on 32-bit targets.
// A source with a non-zero error code reads as empty.
#ifndef OV_SDK_MODEL_MODEL_RESOURCE_LOADER_H
#define OV_SDK_MODEL_MODEL_RESOURCE_LOADER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace protector {

// Loader return codes.
enum : int32_t {
  kModelOk = 0,
  kModelInvalidArgument = -1,  // null argument, empty memory range, empty first file of a zip
  kModelFileOpenFailed = -7,   // a pack file that cannot be opened or measured
  kModelNoMeta = -8,           // no readable meta record
  kModelCopyFailed = -10,      // an entry that cannot be copied in one piece
  kModelZipFailed = -25,       // a zip wrapper that cannot be opened or extracted
  kModelSubPackMissing = -26,  // no entry of the sub-pack's name
};

class ModelResource {
 public:
  virtual ~ModelResource() = default;
  virtual int32_t ErrorCode() { return error; }
  virtual uint64_t Size() = 0;
  // Absolute position; a position at or past the end makes the next read return 0.
  virtual void Seek(uint64_t offset) = 0;
  // Copies up to count whole elements of elem_size (>= 1) bytes, like fread.
  virtual size_t Read(void* dst, size_t elem_size, size_t count) = 0;
  // As Seek(offset) then Read, but the position is neither used nor moved: safe on any number
  // of threads at once.
  virtual size_t ReadAt(uint64_t offset, void* dst, size_t elem_size, size_t count) = 0;

  int32_t error = 0;
  std::string name;
};

using ModelResourcePtr = std::shared_ptr<ModelResource>;

class FileModelResource : public ModelResource {
 public:
  explicit FileModelResource(const char* path);
  ~FileModelResource() override;
  FileModelResource(const FileModelResource&) = delete;
  FileModelResource& operator=(const FileModelResource&) = delete;
  uint64_t Size() override;
  void Seek(uint64_t offset) override;
  size_t Read(void* dst, size_t elem_size, size_t count) override;
  size_t ReadAt(uint64_t offset, void* dst, size_t elem_size, size_t count) override;

 private:
  FILE* file = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;  // where the next Read starts
  // The one FILE is positioned and read under the lock; it is moved only when a read starts
  // elsewhere than where the last one ended.
  std::mutex stream_lock;
  uint64_t stream_pos = 0;
  bool stream_known = false;
};

class MemoryModelResource : public ModelResource {
 public:
  // The caller keeps the range alive and unchanged for the life of every user.
  MemoryModelResource(unsigned char* begin, unsigned char* end);
  // Shares ownership of the block.
  MemoryModelResource(std::shared_ptr<unsigned char> begin, unsigned char* end);
  uint64_t Size() override;
  void Seek(uint64_t offset) override;
  size_t Read(void* dst, size_t elem_size, size_t count) override;
  size_t ReadAt(uint64_t offset, void* dst, size_t elem_size, size_t count) override;

  // The bytes themselves (null on error), for readers that can use them in place.
  const unsigned char* Data() const { return data.get(); }

 private:
  std::shared_ptr<unsigned char> data;
  size_t length = 0;
  size_t cursor = 0;  // an offset, never a pointer past the range
};

// A window of `size` bytes at `offset` of a parent. Nothing is copied; every read is a
// positioned read of the shared parent.
class ModelFile : public ModelResource {
 public:
  ModelFile(const char* entry_name, ModelResourcePtr parent, uint64_t size, uint64_t offset);
  uint64_t Size() override;
  void Seek(uint64_t offset) override;
  size_t Read(void* dst, size_t elem_size, size_t count) override;
  size_t ReadAt(uint64_t offset, void* dst, size_t elem_size, size_t count) override;

 private:
  ModelResourcePtr parent;
  uint64_t size;
  uint64_t offset;
  uint64_t position = 0;
};

// Decides its content on first use: a source named "*.zip" that starts with a zip local header
// is replaced by the first file of the archive (one level only); anything else is used as is.
// The first use may come from several threads at once: the decision is made once, and every
// caller sees its outcome.
class GenerateModelResource : public ModelResource {
 public:
  explicit GenerateModelResource(ModelResourcePtr wrapped);
  int32_t ErrorCode() override;
  uint64_t Size() override;
  void Seek(uint64_t offset) override;
  size_t Read(void* dst, size_t elem_size, size_t count) override;
  size_t ReadAt(uint64_t offset, void* dst, size_t elem_size, size_t count) override;
  void Initialize();

 private:
  void Decide();

  ModelResourcePtr resource;
  std::once_flag decided;
};

// A private in-memory copy of the whole content, named like the source; err is 0, or -10 with
// an empty result.
ModelResourcePtr get_copy(ModelResource& res, int& err);

// std::istream access to a resource from its first byte through a 264-byte buffer (256-byte
// reads, 8 bytes of put-back). The resource is not owned; the stream keeps its own position.
class ModelResourceStream : public std::streambuf {
 public:
  explicit ModelResourceStream(ModelResource* res);

 protected:
  int_type underflow() override;

 private:
  static constexpr size_t put_back = 8;
  ModelResource* resource;
  std::vector<char> buffer;
  uint64_t next = 0;  // offset of the next refill
};

// The regular-file entries of a tar archive in archive order, each a GenerateModelResource
// over a window on root.
std::vector<ModelResourcePtr> ReadTarEntries(ModelResourcePtr root);

// First entry whose name equals `name`, or empty. Does not initialise the entry.
ModelResourcePtr FindResourceByName(const std::vector<ModelResourcePtr>& entries,
                                    const std::string& name);

}  // namespace protector

#endif
