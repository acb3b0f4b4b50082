// Feature records and the glue between the verification exports and the feature engine.
//
// A record is one heap block: cv_feature_header_t (version: bits 0-19 the extractor's version
// id, bit 31 set when the values are table-coded; reserved 0; len = 12 + 4 x values), then the
// float values. Records come from malloc and are released by cv_common_feature_release.
// Coded values are indices 0 to 511 held as floats: a value v codes to
// E[clamp(trunc(256 + 256 v), 0, 511)] and an index k decodes to ((D[k] - 256) + 0.5) / 256.
// Records handed in by callers may lie at any address: their words are read bytewise.
#ifndef OV_INTERFACE_CV_VERIFY_GLUE_H
#define OV_INTERFACE_CV_VERIFY_GLUE_H

#include <ovfaceunlock.h>

#include <array>
#include <cstdint>

namespace ovsdk {
class VerifEngine;
class FeatureComparator;
}  // namespace ovsdk
namespace protector {
class ModelPack;
}

// A coded value whose index lies outside 0 to 511.
constexpr cv_result kFeatureBadIndex = cv_result(0x81900004u);
constexpr uint32_t kFeatureCodedBit = 0x80000000u;
constexpr uint32_t kFeatureVersionMask = 0xFFFFFu;
constexpr int kFeatureTableSize = 512;

// The decode table D (a permutation of 0 to 511) and its inverse E.
extern const std::array<int32_t, kFeatureTableSize> kFeatureDecodeTable;
extern const std::array<int32_t, kFeatureTableSize> kFeatureEncodeTable;

// The 512 x 512 product table of two coded records: [i][j] = trunc(((D[i] - 256) + 0.5) x
// ((D[j] - 256) + 0.5)) in single precision. Built when the library loads, freed when it
// unloads; null outside that time (coded pairs then fail to score with -4).
void cv_common_feature_tables_build();
void cv_common_feature_tables_release();
const int32_t* cv_common_feature_product_table();

cv_result cv_common_feature_extractor_create(protector::ModelPack* pack,
                                             ovsdk::VerifEngine** extractor);
// A new engine loaded from the pack the source was built from, which must still be loaded.
cv_result cv_common_feature_extractor_duplicate(ovsdk::VerifEngine* src,
                                                ovsdk::VerifEngine** extractor);
// The pack is unloaded again before returning, so the extractor cannot be duplicated.
cv_result cv_common_feature_extractor_create_from_path(const char* path,
                                                       ovsdk::VerifEngine** extractor);
void cv_common_feature_extractor_destroy(ovsdk::VerifEngine* extractor);
cv_result cv_common_feature_extractor_get_version(ovsdk::VerifEngine* extractor,
                                                  unsigned int* version);
cv_result cv_common_feature_extractor_get_feature_length(ovsdk::VerifEngine* extractor,
                                                         unsigned int* length);
// -2 null extractor, -1 null image or out; -4 when the image cannot be made into the
// networks' inputs or a network gives no feature. *feature is null after any failure.
cv_result cv_common_feature_extractor_extract(ovsdk::VerifEngine* extractor,
                                              const cv_image_t* image, int coded,
                                              cv_feature_header_t** feature);

cv_result cv_common_feature_comparator_create(protector::ModelPack* pack,
                                              ovsdk::FeatureComparator** comparator);
cv_result cv_common_feature_comparator_create_from_path(const char* path,
                                                        ovsdk::FeatureComparator** comparator);
void cv_common_feature_comparator_destroy(ovsdk::FeatureComparator* comparator);
// L2-normalises the plain values in place: -1 null, coded or malformed record (len below 12
// or not 12 plus whole floats), -4 no values or a norm that is not above 0.
cv_result cv_common_feature_comparator_normalize(cv_feature_header_t* feature);
// Raw cosine similarity of two records of one version id and one length (-1 otherwise).
cv_result cv_common_feature_comparator_get_distance(const cv_feature_header_t* a,
                                                    const cv_feature_header_t* b, float* score);
cv_result cv_common_feature_comparator_normalize_score_by_model(
    ovsdk::FeatureComparator* comparator, float score, float* normalized);
cv_result cv_common_feature_table_decode(const cv_feature_header_t* coded,
                                         cv_feature_header_t** plain);

// Writes ((len + 2) / 3) x 4 base64 characters and a NUL.
cv_result cv_common_feature_serialize(const cv_feature_header_t* feature, char* buffer);
// A new record, or null for any text that is not exactly the encoding of a record.
cv_feature_header_t* cv_common_feature_deserialize(const char* text);
cv_result cv_common_feature_release(cv_feature_header_t* feature);

#endif
