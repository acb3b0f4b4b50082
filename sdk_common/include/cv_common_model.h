// Model-pack glue: loading and unloading packs by path or from memory, and queries on a
// loaded pack. The create functions of every handle load their packs through here.
//
// Arrays handed out (model names, norm tables, class labels) are allocated with malloc and
// belong to the caller, who frees them with free() (the name list: each name, then the array).
#ifndef OV_CV_COMMON_MODEL_H
#define OV_CV_COMMON_MODEL_H

#include <ovfaceunlock.h>

#include <cstdint>
#include <istream>
#include <string>

#include "model/Model.h"

namespace protector {
class ModelPack;
}
namespace ov {
class Json;
}

// One entry of the class-label query.
typedef struct cv_class_label_t {
  int32_t id;
  float threshold;
  char name[256];  // at most 255 bytes and a terminating zero
} cv_class_label_t;

// -1 null argument; else the loader's code (-7 no such file, -25 unreadable zip wrapping, -8 no
// readable meta record ...). The out pointer is null after any failure past the argument check.
cv_result cv_common_load_model(const char* path, protector::ModelPack** pack);
// The range is read in place: it must stay valid and unchanged while the pack lives.
cv_result cv_common_load_model_from_memory(const unsigned char* begin, const unsigned char* end,
                                           protector::ModelPack** pack);
// Null is ignored.
void cv_common_unload_model(protector::ModelPack* pack);

// name: 256 bytes; a longer pack name is cut to 255 bytes.
void cv_common_model_get_name(protector::ModelPack* pack, char* name);
// version: 36 bytes, "major.minor.patch".
void cv_common_model_get_version(protector::ModelPack* pack, char* version);
cv_result cv_common_model_list_names(protector::ModelPack* pack, char*** names, int* count);
cv_result cv_common_model_get_run_config(protector::ModelPack* pack, const char* model_name,
                                         ModelRunConfig* config);
// A null name stores the options under every model name.
cv_result cv_common_model_set_run_config(protector::ModelPack* pack, const char* model_name,
                                         ModelRunConfig config);
// -8 when the model's two tables differ in length.
cv_result cv_common_model_get_norm_tables(protector::ModelPack* pack, const char* model_name,
                                          float** knots, float** values, int* count);
cv_result cv_common_model_get_input_size(protector::ModelPack* pack, const char* model_name,
                                         int* width, int* height);
// The nested pack stays owned by the outer pack.
cv_result cv_common_model_get_sub_pack(protector::ModelPack* pack, const char* entry_name,
                                       protector::ModelPack** sub_pack);
// The nested pack is the caller's, unloaded with cv_common_unload_model.
cv_result cv_common_model_open_sub_pack(protector::ModelPack* pack, const char* entry_name,
                                        protector::ModelPack** sub_pack);
// key: at most 255 bytes (longer: -1).
cv_result cv_common_model_get_custom_value(protector::ModelPack* pack, const char* key,
                                           float* value);
cv_result cv_common_model_get_class_labels(protector::ModelPack* pack, cv_class_label_t** labels,
                                           int* count);
// Loads the pack at path and checks that the named network can be built.
cv_result createNetFromModel(const char* path, const char* model_name);

// A settings file of a pack entry (the stream a LoadCustomModelByName callback is handed), or its
// text, as one JSON document read through the JSON facade. False when it is not JSON; *doc is
// then null. A document that is just null parses: readers that need an object refuse it.
bool cv_common_parse_settings(std::istream& stream, ov::Json* doc);
bool cv_common_parse_settings(const std::string& text, ov::Json* doc);

// The two settings parsers, run over each file of a settings entry.
struct CustomValueRequest {
  char key[256];
  float value;
};
struct ClassLabelRequest {
  cv_class_label_t* labels;  // owned by the request until the query hands it out
  int count;                 // -1 until a file has given a list
};
bool parseCustomValue(const std::string& file_name, std::istream& stream, void* request);
bool parseClassLabels(const std::string& file_name, std::istream& stream, void* request);

#endif
