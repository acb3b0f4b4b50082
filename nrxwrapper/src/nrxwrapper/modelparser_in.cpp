#include "nrxwrapper/modelparser_in.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <new>

#include "nrxwrapper/shape_guard.h"

namespace hpc::nrxwrapper {

namespace {

#define NRX_STREAM_ERROR(fmt, ...) \
  std::fprintf(stderr, "[%s %d] " fmt, __FILE__, __LINE__, ##__VA_ARGS__)

bool readBytes(std::istream& s, void* to, std::streamsize n) {
  s.read(static_cast<char*>(to), n);
  return static_cast<bool>(s) && s.gcount() == n;
}

bool readU32(std::istream& s, uint32_t& v) {
  uint8_t b[4];
  if (!readBytes(s, b, 4)) return false;
  v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

// Bytes left in a stream that can tell its size, else -1. The position is kept.
int64_t remainingBytes(std::istream& s) {
  const std::streampos here = s.tellg();
  if (here == std::streampos(-1)) {
    s.clear();
    return -1;
  }
  s.seekg(0, std::ios::end);
  const std::streampos end = s.tellg();
  s.clear();
  s.seekg(here);
  if (end == std::streampos(-1) || !s) {
    s.clear();
    return -1;
  }
  return static_cast<int64_t>(end - here);
}

// Reads count floats into data, growing it only as the stream delivers them.
bool readFloats(std::istream& s, uint64_t count, std::vector<float>& data) {
  constexpr uint64_t kChunk = 1 << 16;
  uint64_t done = 0;
  while (done < count) {
    const uint64_t n = std::min(kChunk, count - done);
    data.resize(static_cast<size_t>(done + n));
    if (!readBytes(s, data.data() + done, static_cast<std::streamsize>(n * 4))) return false;
    done += n;
  }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (float& f : data) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    u = __builtin_bswap32(u);
    std::memcpy(&f, &u, 4);
  }
#endif
  return true;
}

struct Header {
  std::string name;
  uint32_t count;
};

}  // namespace

bool ModelStreamReader::read(std::istream& s, std::vector<WeightRecord>& out) {
  uint8_t version[4];
  if (!readBytes(s, version, 4)) return false;
  if (version[0] != 6 || version[1] != 0 || version[2] != 0 || version[3] != 0) {
    NRX_STREAM_ERROR("version error -- %d.%d.%d.%d\n", version[0], version[1], version[2],
                     version[3]);
    return false;
  }
  uint32_t dataOffset = 0, recordCount = 0;
  if (!readU32(s, dataOffset) || !readU32(s, recordCount)) {
    NRX_STREAM_ERROR("IO error.\n");
    return false;
  }
  uint64_t position = 12;  // bytes read so far
  const int64_t remaining = remainingBytes(s);

  // Every header takes at least five bytes, and all of them lie before the data offset, which
  // a stream of known size must reach.
  if (dataOffset < position || (dataOffset - position) / 5 < recordCount ||
      (remaining >= 0 && dataOffset - position > static_cast<uint64_t>(remaining))) {
    NRX_STREAM_ERROR("corrupted data stream.\n");
    return false;
  }

  try {
    std::vector<Header> headers;
    for (uint32_t i = 0; i < recordCount; ++i) {
      Header h;
      for (;;) {
        const int c = s.get();
        if (c == std::char_traits<char>::eof()) {
          NRX_STREAM_ERROR("IO error.\n");
          return false;
        }
        ++position;
        if (c == 0) break;
        h.name.push_back(static_cast<char>(c));
        // A name that reaches the data offset cannot end before it.
        if (position >= dataOffset) {
          NRX_STREAM_ERROR("corrupted data stream.\n");
          return false;
        }
      }
      if (!readU32(s, h.count)) {
        NRX_STREAM_ERROR("IO error.\n");
        return false;
      }
      position += 4;
      if (position > dataOffset) {
        NRX_STREAM_ERROR("corrupted data stream.\n");
        return false;
      }
      headers.push_back(std::move(h));
    }
    if (position != dataOffset) {
      NRX_STREAM_ERROR("corrupted data stream.\n");
      return false;
    }

    // Arrays past the size limit, or past what a stream of known size holds, are refused
    // before anything is allocated for them.
    uint64_t arrayBytes = 0;
    for (const Header& h : headers) {
      if (guardedCount({h.count}) < 0) {
        NRX_STREAM_ERROR("corrupted data stream.\n");
        return false;
      }
      arrayBytes += uint64_t(h.count) * 4;
    }
    if (remaining >= 0 && arrayBytes > static_cast<uint64_t>(remaining) - (dataOffset - 12)) {
      NRX_STREAM_ERROR("IO error.\n");
      return false;
    }

    for (Header& h : headers) {
      WeightRecord r;
      r.name = std::move(h.name);
      if (!readFloats(s, h.count, r.data)) {
        NRX_STREAM_ERROR("IO error.\n");
        return false;
      }
      out.push_back(std::move(r));
    }
  } catch (const std::bad_alloc&) {
    NRX_STREAM_ERROR("IO error.\n");
    return false;
  }
  return true;
}

}  // namespace hpc::nrxwrapper
