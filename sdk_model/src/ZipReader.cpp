#include "ZipReader.h"

#include <zip.h>

#include <cstdlib>

namespace protector {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct FileCloser {
  void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};

}  // namespace

bool UnzipFirstFile(const unsigned char* data, size_t n, UnzippedBlock* out) {
  if (!data || n == 0 || !out) return false;
  zip_error_t err;
  zip_error_init(&err);
  // The buffer is not copied; it outlives the archive handle below.
  zip_source_t* src = zip_source_buffer_create(data, n, 0, &err);
  if (!src) {
    zip_error_fini(&err);
    return false;
  }
  // No ZIP_CHECKCONS: archives with slightly inconsistent headers stay readable.
  std::unique_ptr<zip_t, ArchiveCloser> za(zip_open_from_source(src, ZIP_RDONLY, &err));
  zip_error_fini(&err);
  if (!za) {
    zip_source_free(src);
    return false;
  }
  if (zip_get_num_entries(za.get(), 0) < 1) return false;

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za.get(), 0, 0, &st) != 0) return false;
  const zip_uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if ((st.valid & need) != need) return false;
  if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) return false;
  if (st.encryption_method != ZIP_EM_NONE) return false;
  if (st.size > kMaxUnzippedBytes || st.size > SIZE_MAX) return false;

  const size_t size = static_cast<size_t>(st.size);
  std::unique_ptr<zip_file_t, FileCloser> zf(zip_fopen_index(za.get(), 0, 0));
  if (!zf) return false;
  std::shared_ptr<unsigned char> block;
  if (size > 0) {
    block.reset(static_cast<unsigned char*>(std::malloc(size)), std::free);
    if (!block) return false;
  }
  size_t got = 0;
  while (got < size) {
    const zip_int64_t r = zip_fread(zf.get(), block.get() + got, size - got);
    if (r <= 0) return false;  // short, corrupt, or a CRC mismatch
    got += static_cast<size_t>(r);
  }
  // The file must end exactly at its declared size; reading on also runs the CRC check.
  unsigned char extra;
  if (zip_fread(zf.get(), &extra, 1) != 0) return false;
  if (zip_fclose(zf.release()) != 0) return false;
  out->data = std::move(block);
  out->size = size;
  return true;
}

}  // namespace protector
