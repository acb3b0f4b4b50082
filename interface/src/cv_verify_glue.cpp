/*
 * Turns face images into feature records, compares, normalises and decodes those records, and
 * carries them as base64 text. An engine built from a model pack cuts an image into patches, runs
 * its networks and projects the result. The values then go into one malloc'd block behind a
 * 12-byte header, optionally normalised and replaced by table indices. Scoring takes two records
 * of one version id and length: two coded ones are summed through a shared product table, while
 * other pairs are decoded where needed and compared as floats. That table is a global without a
 * lock, so it must be built before coded pairs are scored and released after the last one.
 * Exceptions from loading and running the models are caught and become result codes.
 */
#include "cv_verify_glue.h"

#include <cv_common_model.h>
#include <ovsdk/CosineDistance.h>
#include <ovsdk/Verification/verif_engine.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// ---- coding tables ----

// D[i] = (173 i + 91) mod 512: 173 is odd, so D is a permutation; E is its inverse.
constexpr std::array<int32_t, kFeatureTableSize> makeDecode() {
  std::array<int32_t, kFeatureTableSize> d{};
  // D[0] = 91, D[1] = 264, D[2] = 437, and D[3] = 610 - 512 = 98.
  for (int i = 0; i < kFeatureTableSize; ++i) d[size_t(i)] = (173 * i + 91) % kFeatureTableSize;
  return d;
}
constexpr std::array<int32_t, kFeatureTableSize> makeEncode(
    const std::array<int32_t, kFeatureTableSize>& d) {
  std::array<int32_t, kFeatureTableSize> e{};
  // Writes every slot of e only because d is a permutation; a repeated entry would leave some slot
  // at 0. With D[0] = 91, E[91] becomes 0.
  for (int i = 0; i < kFeatureTableSize; ++i) e[size_t(d[size_t(i)])] = i;
  return e;
}
constexpr std::array<int32_t, kFeatureTableSize> kDecode = makeDecode();
constexpr std::array<int32_t, kFeatureTableSize> kEncode = makeEncode(kDecode);

// Checks D[E[q]] = q for every q while compiling, so a changed multiplier or offset that breaks
// the permutation stops the build.
constexpr bool isInverse() {
  for (int q = 0; q < kFeatureTableSize; ++q)
    if (kDecode[size_t(kEncode[size_t(q)])] != q) return false;
  return true;
}
static_assert(isInverse(), "the encode table inverts the decode table");

int32_t* g_product_table = nullptr;  // written only while the library loads and unloads

// Product-table entries are below 65281 in magnitude: sums of up to 256 of them stay below 2^24.
constexpr size_t kExactCodedSum = 256;

constexpr size_t kHeaderBytes = sizeof(cv_feature_header_t);
// Serialised text carries the header as raw bytes and deserialising takes exactly 16 characters
// for it, so padding or a new field would break both.
static_assert(kHeaderBytes == 12, "feature header layout");

// ---- record access (caller records may lie at any address) ----

cv_feature_header_t readHeader(const cv_feature_header_t* f) {
  // Works on a copy: changing the result does not change the caller's record.
  cv_feature_header_t h;
  std::memcpy(&h, f, sizeof h);
  return h;
}

// A length that a record can have: the header and whole floats.
bool wellFormed(uint32_t len) { return len >= kHeaderBytes && (len - kHeaderBytes) % 4 == 0; }

// Needs a len that passed wellFormed; below 12 the unsigned subtraction would wrap to a huge
// count.
size_t valueCount(uint32_t len) { return (len - kHeaderBytes) / 4; }

const unsigned char* valueBytes(const cv_feature_header_t* f) {
  return reinterpret_cast<const unsigned char*>(f) + kHeaderBytes;
}
unsigned char* valueBytes(cv_feature_header_t* f) {
  return reinterpret_cast<unsigned char*>(f) + kHeaderBytes;
}

// i counts floats, not bytes, and nothing here checks it against the record's length.
float loadValue(const unsigned char* values, size_t i) {
  float v;
  std::memcpy(&v, values + 4 * i, sizeof v);
  return v;
}
void storeValue(unsigned char* values, size_t i, float v) {
  std::memcpy(values + 4 * i, &v, sizeof v);
}

// The values as an array of floats: in place when aligned, else copied into scratch.
const float* floatView(const cv_feature_header_t* f, size_t n, std::vector<float>& scratch) {
  const unsigned char* p = valueBytes(f);
  // The returned pointer lives only as long as the record or scratch, whichever it points into, so
  // scratch must outlive its use.
  if (reinterpret_cast<uintptr_t>(p) % alignof(float) == 0)
    return reinterpret_cast<const float*>(p);
  scratch.resize(n);
  if (n != 0) std::memcpy(scratch.data(), p, 4 * n);
  return scratch.data();
}

// The memory is uninitialised, so the caller fills in the header and the values. It must come from
// malloc because records are released with std::free.
cv_feature_header_t* allocRecord(uint32_t len) {
  return static_cast<cv_feature_header_t*>(std::malloc(len));
}

// The index of a stored coded value (truncated toward zero), or -1 outside 0 to 511 (NaN too).
int codedIndex(float v) {
  // The test is negated so that NaN fails it too, and it precedes the cast because converting an
  // out-of-range float to int is undefined. -0.5 passes and truncates to 0, 511.9 gives 511, and
  // 512 is refused.
  if (!(v > -1.0f && v < float(kFeatureTableSize))) return -1;
  return static_cast<int>(v);
}

// k must already be 0 to 511. The added 0.5 gives the middle of the step that the value was coded
// from, so results run from -255.5/256 to 255.5/256 and are never exactly 0.
float decodeIndex(int k) { return (float(kDecode[size_t(k)] - 256) + 0.5f) * (1.0f / 256.0f); }

// Cuts -1 to 1 into 512 steps and stores the permuted step number. For v = 0, t is 256 and E[256]
// = 217; decoding 217 gives D = 256 and so 0.5/256, about 0.00195.
int encodeValue(float v) {
  const float t = 256.0f + 256.0f * v;
  // NaN also fails this comparison and codes as the lowest step; without the negation it would
  // reach the cast below.
  if (!(t > 0.0f)) return kEncode[0];
  // v = 1 gives t = 512, one past the last step, so it shares the top step with values just under
  // 1.
  if (t >= float(kFeatureTableSize)) return kEncode[kFeatureTableSize - 1];
  return kEncode[size_t(static_cast<int>(t))];
}

// ---- base64 ----

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable {
  uint8_t v[256];
  constexpr DecodeTable() : v() {
    // 255 marks a character outside the alphabet, which no real six-bit value can equal. '=' and
    // NUL keep this mark, so padding needs its own check.
    for (int i = 0; i < 256; ++i) v[i] = 255;
    for (int i = 0; i < 64; ++i) v[uint8_t(kAlphabet[i])] = uint8_t(i);
  }
};
constexpr DecodeTable kBase64 = DecodeTable();

// The cast keeps characters above 127 from becoming negative indices where char is signed.
uint8_t sextet(char c) { return kBase64.v[uint8_t(c)]; }

// Decodes `groups` whole groups of four alphabet characters into out (3 bytes each).
void decodeGroups(const char* text, size_t groups, unsigned char* out) {
  for (size_t g = 0; g < groups; ++g) {
    const uint8_t t0 = sextet(text[0]), t1 = sextet(text[1]), t2 = sextet(text[2]),
                  t3 = sextet(text[3]);
    out[0] = uint8_t((t0 << 2) | ((t1 & 0x30) >> 4));
    out[1] = uint8_t((t1 << 4) | ((t2 & 0x3C) >> 2));
    out[2] = uint8_t((t2 << 6) | t3);
    text += 4;
    out += 3;
  }
}

bool allAlphabet(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (sextet(text[i]) == 255) return false;
  return true;
}

}  // namespace

const std::array<int32_t, kFeatureTableSize> kFeatureDecodeTable = kDecode;
const std::array<int32_t, kFeatureTableSize> kFeatureEncodeTable = kEncode;

// ---- product table ----

void cv_common_feature_tables_build() {
  // A second call keeps the existing table, so pointers already handed out stay valid.
  if (g_product_table != nullptr) return;
  auto* t = new (std::nothrow) int32_t[size_t(kFeatureTableSize) * kFeatureTableSize];
  if (t == nullptr) return;  // coded pairs then fail to score; nothing else needs it
  for (int i = 0; i < kFeatureTableSize; ++i) {
    const float a = float(kDecode[size_t(i)] - 256) + 0.5f;
    for (int j = 0; j < kFeatureTableSize; ++j) {
      const float b = float(kDecode[size_t(j)] - 256) + 0.5f;
      // The cast truncates toward zero: D[0] = 91 gives -164.5 and D[1] = 264 gives 8.5, so entry
      // [0][1] is -1398.25 cut to -1398.
      t[size_t(i) * kFeatureTableSize + size_t(j)] = static_cast<int32_t>(a * b);  // |a b| < 2^16
    }
  }
  // Published only once it is filled, so the global is either null or a complete table.
  g_product_table = t;
}

void cv_common_feature_tables_release() {
  // Pointers from cv_common_feature_product_table dangle after this. Resetting to null makes a
  // second release harmless and lets a later build start afresh.
  delete[] g_product_table;
  g_product_table = nullptr;
}

const int32_t* cv_common_feature_product_table() { return g_product_table; }

// ---- extractor ----

namespace {

// Builds an engine from pack with one thread; null when it cannot be initialised.
cv_result buildEngine(protector::ModelPack* pack, const ovsdk::VerifEngine* src, cv_result failure,
                      ovsdk::VerifEngine** out) {
  auto* e = new (std::nothrow) ovsdk::VerifEngine();
  if (e == nullptr) return CV_ERR_OUT_OF_MEMORY;
  cv_result rc = CV_OK;
  try {
    if (!e->Init(pack, src, 0, 1)) rc = failure;
    // Records carry the version id in its low bits only, and compare by the whole id: an id
    // beyond them would make every record of this pack incomparable.
    if (rc == CV_OK && static_cast<uint32_t>(e->version) > kFeatureVersionMask) rc = failure;
  } catch (const std::bad_alloc&) {
    rc = CV_ERR_OUT_OF_MEMORY;
  } catch (...) {
    rc = failure;
  }
  if (rc != CV_OK) {
    // ReleaseModels comes before delete, as in cv_common_feature_extractor_destroy, and also runs
    // when Init stopped partway.
    e->ReleaseModels();
    delete e;
    return rc;
  }
  // Borrowed, not owned: it is kept so that duplicate can load from the same pack again.
  e->pack = pack;
  *out = e;
  return CV_OK;
}

// Patch data is malloc memory that the vector does not free. Clearing each pointer lets extract
// call this again from a catch block without a double free.
void freePatches(std::vector<ovsdk::FeaturePatch>& patches) {
  for (ovsdk::FeaturePatch& p : patches) {
    std::free(p.data);
    p.data = nullptr;
  }
}

}  // namespace

cv_result cv_common_feature_extractor_create(protector::ModelPack* pack,
                                             ovsdk::VerifEngine** extractor) {
  if (pack == nullptr || extractor == nullptr) return CV_ERR_INVALID_ARG;
  *extractor = nullptr;
  return buildEngine(pack, nullptr, CV_ERR_UNSUPPORTED, extractor);
}

cv_result cv_common_feature_extractor_duplicate(ovsdk::VerifEngine* src,
                                                ovsdk::VerifEngine** extractor) {
  if (src == nullptr) return CV_ERR_NULL_HANDLE;
  if (extractor == nullptr) return CV_ERR_INVALID_ARG;
  // An extractor whose pack is gone (made from a path) cannot be loaded again.
  if (src->pack == nullptr) return CV_ERR_FAILED;
  // The source engine goes to Init along with its pack. Failure is reported as CV_ERR_FAILED here,
  // where create says CV_ERR_UNSUPPORTED.
  return buildEngine(src->pack, src, CV_ERR_FAILED, extractor);
}

cv_result cv_common_feature_extractor_create_from_path(const char* path,
                                                       ovsdk::VerifEngine** extractor) {
  if (path == nullptr || extractor == nullptr) return CV_ERR_INVALID_ARG;
  protector::ModelPack* pack = nullptr;
  cv_result rc = cv_common_load_model(path, &pack);
  if (rc != CV_OK) return rc;
  rc = cv_common_feature_extractor_create(pack, extractor);
  // Runs whether or not the extractor was built, so the pack is released on both paths.
  cv_common_unload_model(pack);
  if (rc == CV_OK) (*extractor)->pack = nullptr;  // never points at the unloaded pack
  return rc;
}

void cv_common_feature_extractor_destroy(ovsdk::VerifEngine* extractor) {
  if (extractor == nullptr) return;
  extractor->ReleaseModels();
  delete extractor;
}

cv_result cv_common_feature_extractor_get_version(ovsdk::VerifEngine* extractor,
                                                  unsigned int* version) {
  if (extractor == nullptr) return CV_ERR_NULL_HANDLE;
  if (version == nullptr) return CV_ERR_INVALID_ARG;
  *version = static_cast<unsigned int>(extractor->version);
  return CV_OK;
}

cv_result cv_common_feature_extractor_get_feature_length(ovsdk::VerifEngine* extractor,
                                                         unsigned int* length) {
  if (extractor == nullptr) return CV_ERR_NULL_HANDLE;
  if (length == nullptr) return CV_ERR_INVALID_ARG;
  // The choice below depends on what Init has loaded: the projection's dimension when there is
  // one, else the networks' own output length.
  if (!extractor->initialized) return CV_ERR_FAILED;
  *length = extractor->pca != nullptr ? extractor->GetPcaDim() : extractor->GetNetOutputLength();
  return CV_OK;
}

cv_result cv_common_feature_extractor_extract(ovsdk::VerifEngine* extractor,
                                              const cv_image_t* image, int coded,
                                              cv_feature_header_t** feature) {
  if (extractor == nullptr) return CV_ERR_NULL_HANDLE;
  if (feature == nullptr || image == nullptr) return CV_ERR_INVALID_ARG;
  *feature = nullptr;
  // Declared outside the try so that the catch blocks can still free the patch data.
  std::vector<ovsdk::FeaturePatch> patches;
  try {
    std::vector<float> values;
    bool ok = extractor->PreparePatches(image, patches);
    // Each stage runs only if the one before it succeeded. The projection reads and writes the
    // same vector.
    ok = ok && extractor->RunNets(patches, values) && extractor->ProjectFeature(values, values);
    // Freed before ok is tested, so the failure return below does not leak the patches.
    freePatches(patches);
    if (!ok) return CV_ERR_FAILED;
    const size_t n = values.size();
    // Keeps 12 + 4n within the 32-bit len field.
    if (n > (UINT32_MAX - kHeaderBytes) / 4) return CV_ERR_FAILED;
    const uint32_t len = uint32_t(kHeaderBytes + 4 * n);
    cv_feature_header_t* rec = allocRecord(len);
    if (rec == nullptr) return CV_ERR_OUT_OF_MEMORY;
    rec->version = static_cast<uint32_t>(extractor->version) & kFeatureVersionMask;
    rec->reserved = 0;
    rec->len = len;
    if (n != 0) std::memcpy(valueBytes(rec), values.data(), 4 * n);
    // Normalising comes first because coding covers only -1 to 1, and because normalize refuses a
    // record whose coded bit is set. If it fails, as with all-zero values, the record stays plain
    // and is still returned with CV_OK, so callers must read the coded bit rather than assume it.
    if (coded != 0 && cv_common_feature_comparator_normalize(rec) == CV_OK) {
      rec->version |= kFeatureCodedBit;
      unsigned char* v = valueBytes(rec);
      // Each float is overwritten by its index held as a float, so a coded record has the same len
      // as a plain one.
      for (size_t i = 0; i < n; ++i) storeValue(v, i, float(encodeValue(loadValue(v, i))));
    }
    *feature = rec;
    return CV_OK;
  } catch (const std::bad_alloc&) {
    freePatches(patches);
    return CV_ERR_OUT_OF_MEMORY;
  } catch (...) {
    freePatches(patches);
    return CV_ERR_FAILED;
  }
}

// ---- comparator ----

cv_result cv_common_feature_comparator_create(protector::ModelPack* pack,
                                              ovsdk::FeatureComparator** comparator) {
  if (pack == nullptr || comparator == nullptr) return CV_ERR_INVALID_ARG;
  *comparator = nullptr;
  auto* c = new (std::nothrow) ovsdk::FeatureComparator();
  if (c == nullptr) return CV_ERR_OUT_OF_MEMORY;
  // Stays false when Init returns false or throws something other than bad_alloc; both end in
  // CV_ERR_UNSUPPORTED.
  bool ok = false;
  try {
    ok = c->Init(pack);
  } catch (const std::bad_alloc&) {
    delete c;
    return CV_ERR_OUT_OF_MEMORY;
  } catch (...) {
  }
  if (!ok) {
    delete c;
    return CV_ERR_UNSUPPORTED;
  }
  *comparator = c;
  return CV_OK;
}

cv_result cv_common_feature_comparator_create_from_path(const char* path,
                                                        ovsdk::FeatureComparator** comparator) {
  if (path == nullptr || comparator == nullptr) return CV_ERR_INVALID_ARG;
  protector::ModelPack* pack = nullptr;
  cv_result rc = cv_common_load_model(path, &pack);
  if (rc != CV_OK) return rc;
  rc = cv_common_feature_comparator_create(pack, comparator);
  // The comparator outlives the pack from here on, so it must not need the pack once Init has run.
  cv_common_unload_model(pack);
  return rc;
}

void cv_common_feature_comparator_destroy(ovsdk::FeatureComparator* comparator) {
  delete comparator;
}

cv_result cv_common_feature_comparator_normalize_score_by_model(
    ovsdk::FeatureComparator* comparator, float score, float* normalized) {
  if (comparator == nullptr) return CV_ERR_NULL_HANDLE;
  if (normalized == nullptr) return CV_ERR_INVALID_ARG;
  // The score is changed in a copy, so *normalized keeps its old value on failure.
  float s = score;
  if (!comparator->NormalizeScore(&s)) return CV_ERR_FAILED;
  *normalized = s;
  return CV_OK;
}

// ---- records ----

cv_result cv_common_feature_comparator_normalize(cv_feature_header_t* feature) {
  if (feature == nullptr) return CV_ERR_INVALID_ARG;
  const cv_feature_header_t h = readHeader(feature);
  // Coded values are permuted indices, so dividing them by a norm would destroy them.
  if ((h.version & kFeatureCodedBit) != 0 || !wellFormed(h.len)) return CV_ERR_INVALID_ARG;
  const size_t n = valueCount(h.len);
  if (n == 0) return CV_ERR_FAILED;
  unsigned char* v = valueBytes(feature);
  float sum = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const float x = loadValue(v, i);
    sum += x * x;
  }
  const float norm = std::sqrt(sum);
  // Catches a zero norm and a NaN one. Nothing has been written yet, so a refused record is
  // unchanged.
  if (!(norm > 0.0f)) return CV_ERR_FAILED;
  // The values 3 and 4 have the norm 5 and become 0.6 and 0.8.
  for (size_t i = 0; i < n; ++i) storeValue(v, i, loadValue(v, i) / norm);
  return CV_OK;
}

cv_result cv_common_feature_table_decode(const cv_feature_header_t* coded,
                                         cv_feature_header_t** plain) {
  if (coded == nullptr || plain == nullptr) return CV_ERR_INVALID_ARG;
  const cv_feature_header_t h = readHeader(coded);
  // Stricter than wellFormed alone: a coded record without values is refused as well.
  if ((h.version & kFeatureCodedBit) == 0 || h.len <= kHeaderBytes || !wellFormed(h.len))
    return CV_ERR_INVALID_ARG;
  cv_feature_header_t* rec = allocRecord(h.len);
  if (rec == nullptr) return CV_ERR_OUT_OF_MEMORY;
  *rec = h;
  // Clears the coded bit and keeps the version id, so the result is treated as a plain record and
  // still matches others of its model.
  rec->version &= kFeatureVersionMask;
  const size_t n = valueCount(h.len);
  const unsigned char* src = valueBytes(coded);
  unsigned char* dst = valueBytes(rec);
  for (size_t i = 0; i < n; ++i) {
    const int k = codedIndex(loadValue(src, i));
    // One bad index rejects the whole record. *plain is set only after the loop, so the caller
    // never sees a half-decoded one.
    if (k < 0) {
      std::free(rec);
      return kFeatureBadIndex;
    }
    // The decoded values carry the rounding of the coding, so their norm is only close to 1.
    storeValue(dst, i, decodeIndex(k));
  }
  *plain = rec;
  return CV_OK;
}

cv_result cv_common_feature_comparator_get_distance(const cv_feature_header_t* a,
                                                    const cv_feature_header_t* b, float* score) {
  if (a == nullptr || b == nullptr || score == nullptr) return CV_ERR_INVALID_ARG;
  const cv_feature_header_t ha = readHeader(a), hb = readHeader(b);
  // The mask leaves the coded bit out of the comparison, so a coded record can be scored against a
  // plain one of the same version id.
  if (((ha.version ^ hb.version) & kFeatureVersionMask) != 0) return CV_ERR_INVALID_ARG;
  if (ha.len != hb.len || !wellFormed(ha.len)) return CV_ERR_INVALID_ARG;
  const size_t n = valueCount(ha.len);
  const bool coded_a = (ha.version & kFeatureCodedBit) != 0;
  const bool coded_b = (hb.version & kFeatureCodedBit) != 0;

  // Two coded records are scored without decoding: the sum of table entries is their dot product
  // scaled by 256 x 256, and the last factor, 1/65536, undoes that. There is no division by the
  // norms, because extract normalises before it codes.
  if (coded_a && coded_b) {
    const int32_t* table = g_product_table;
    if (table == nullptr) return CV_ERR_FAILED;
    const unsigned char* va = valueBytes(a);
    const unsigned char* vb = valueBytes(b);
    float sum = 0.0f;
    // The largest entry is 255.5 squared, cut to 65280, and 256 of them make 16711680, just under
    // 2^24 = 16777216. A larger limit would break the exactness relied on here.
    if (n <= kExactCodedSum) {
      // Every partial sum is an integer below 2^24, which single precision holds exactly:
      // integer accumulation gives the same bits without the float add chain.
      int32_t isum = 0;
      for (size_t i = 0; i < n; ++i) {
        const int ka = codedIndex(loadValue(va, i)), kb = codedIndex(loadValue(vb, i));
        if (ka < 0 || kb < 0) return kFeatureBadIndex;
        // The row comes from a and the column from b. Two records holding the single index 0 add
        // 164.5 squared, cut to 27060, for a score of about 0.413.
        isum += table[size_t(ka) * kFeatureTableSize + size_t(kb)];
      }
      sum = float(isum);
    } else {
      // Longer records can pass 2^24, where float additions may round, so the result can depend on
      // the order of the additions.
      for (size_t i = 0; i < n; ++i) {
        const int ka = codedIndex(loadValue(va, i)), kb = codedIndex(loadValue(vb, i));
        if (ka < 0 || kb < 0) return kFeatureBadIndex;
        sum += float(table[size_t(ka) * kFeatureTableSize + size_t(kb)]);
      }
    }
    *score = sum * 1.5258789e-05f;
    return CV_OK;
  }

  // Owns the decoded copies, so every return below frees them; free accepts the null left when a
  // side was already plain.
  struct Temp {
    cv_feature_header_t* p = nullptr;
    ~Temp() { std::free(p); }
  } ta, tb;
  // Only the local pointer moves to the decoded copy; the caller's record is untouched. Decoding
  // keeps len, so n still holds for both sides.
  if (coded_a) {
    const cv_result rc = cv_common_feature_table_decode(a, &ta.p);
    if (rc != CV_OK) return rc;
    a = ta.p;
  }
  if (coded_b) {
    const cv_result rc = cv_common_feature_table_decode(b, &tb.p);
    if (rc != CV_OK) return rc;
    b = tb.p;
  }
  *score = 0.0f;
  try {
    // These hold copies of misaligned values and must live until Compare returns.
    std::vector<float> sa, sb;
    const float* fa = floatView(a, n, sa);
    const float* fb = floatView(b, n, sb);
    *score = ovsdk::CosineDistance::Compare(fa, n, fb, n);
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  }
  return CV_OK;
}

cv_result cv_common_feature_serialize(const cv_feature_header_t* feature, char* buffer) {
  if (feature == nullptr || buffer == nullptr) return CV_ERR_INVALID_ARG;
  // The buffer's size cannot be checked here. A record with one value has len 16 and needs 24
  // characters plus the NUL, 25 bytes in all.
  const uint32_t len = readHeader(feature).len;
  if (!wellFormed(len)) return CV_ERR_INVALID_ARG;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(feature);
  char* out = buffer;
  size_t i = 0;
  // Encodes header and values alike as raw memory bytes, so the text depends on the machine's byte
  // order.
  for (; i + 3 <= len; i += 3) {
    const unsigned b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *out++ = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    *out++ = kAlphabet[b2 & 63];
  }
  // One or two bytes are left when len is not a multiple of 3. Their missing bits are written as
  // zero and '=' fills the group to four characters: len 16 leaves one byte and ends in "==", len
  // 20 leaves two and ends in "=".
  if (len - i == 1) {
    const unsigned b0 = in[i];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[(b0 & 3) << 4];
    *out++ = '=';
    *out++ = '=';
  } else if (len - i == 2) {
    const unsigned b0 = in[i], b1 = in[i + 1];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *out++ = kAlphabet[(b1 & 15) << 2];
    *out++ = '=';
  }
  *out = '\0';
  return CV_OK;
}

cv_feature_header_t* cv_common_feature_deserialize(const char* text) {
  if (text == nullptr) return nullptr;
  // The header first: 16 alphabet characters give its 12 bytes.
  if (strnlen(text, 16) < 16 || !allAlphabet(text, 16)) return nullptr;
  cv_feature_header_t h;
  decodeGroups(text, 4, reinterpret_cast<unsigned char*>(&h));
  // len comes from the text, so it must be checked before any size is worked out from it.
  if (!wellFormed(h.len)) return nullptr;
  // Exactly the text of len bytes: every character in the alphabet but the padding, which is
  // what len's remainder by 3 calls for. Checked before anything is written.
  const uint64_t chars = (uint64_t(h.len) + 2) / 3 * 4;
  // Matters where size_t is 32 bits: the length and the + 1 below must both fit.
  if (chars >= SIZE_MAX) return nullptr;
  // Looks at one character more than expected, which exposes a text that is too long without
  // scanning the rest of it.
  if (strnlen(text, size_t(chars) + 1) != size_t(chars)) return nullptr;
  // For len 16, chars is 24, rem is 1 and pad is 2; for len 20 they are 28, 2 and 1.
  const size_t rem = h.len % 3;
  const size_t pad = rem == 0 ? 0 : 3 - rem;
  if (!allAlphabet(text, size_t(chars) - pad)) return nullptr;
  for (size_t i = size_t(chars) - pad; i < size_t(chars); ++i)
    if (text[i] != '=') return nullptr;

  cv_feature_header_t* rec = allocRecord(h.len);
  if (rec == nullptr) return nullptr;
  unsigned char* out = reinterpret_cast<unsigned char*>(rec);
  const size_t whole = h.len / 3;
  // Starts again from the first character, so this also writes the header into the new record.
  decodeGroups(text, whole, out);
  // The last group yields only rem bytes. decodeGroups would write three and run past the end of
  // the block.
  if (rem != 0) {
    const char* g = text + 4 * whole;
    const uint8_t t0 = sextet(g[0]), t1 = sextet(g[1]);
    unsigned char* o = out + 3 * whole;
    o[0] = uint8_t((t0 << 2) | ((t1 & 0x30) >> 4));
    if (rem == 2) o[1] = uint8_t((t1 << 4) | ((sextet(g[2]) & 0x3C) >> 2));
  }
  return rec;
}

// Null is accepted, since free ignores it.
cv_result cv_common_feature_release(cv_feature_header_t* feature) {
  std::free(feature);
  return CV_OK;
}
