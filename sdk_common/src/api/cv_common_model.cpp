/*
 * Gives callers a flat set of functions over model packs: loading them from a file or memory,
 * reading names, versions, run settings, input sizes and tables, and opening packs nested inside
 * them. The work is done by the protector functions; this layer checks pointers, turns exceptions
 * into result codes through Guarded and copies results into memory the caller can keep. Arrays are
 * handed out as malloc blocks that the caller releases with free, while a loaded pack goes back to
 * cv_common_unload_model. Values from JSON settings arrive through callbacks, which fill a request
 * structure passed along as an untyped pointer.
 */
#include "cv_common_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "model/NormModel.h"
#include "ov/checked.h"
#include "ov/json.h"

using protector::ModelPack;

namespace {

constexpr size_t kTextField = 256;  // name fields and request keys: 255 bytes and a zero

// No exception leaves the glue: an allocation failure is -3, anything else a failure.
template <typename F>
cv_result Guarded(F f) {
  // bad_alloc is itself a std::exception, so its handler has to come first; otherwise running out
  // of memory would be reported as CV_ERR_FAILED.
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return CV_ERR_FAILED;
  }
}

// The target needs room for 256 bytes. A 300-byte string is cut to its first 255 bytes with the
// zero at index 255; the cut counts bytes, so it can split a multi-byte character.
void CopyCut(char* dst, const std::string& s) {
  const size_t n = s.size() < kTextField - 1 ? s.size() : kTextField - 1;
  std::memcpy(dst, s.data(), n);
  dst[n] = '\0';
}

// A block of n elements of T from malloc (at least one element, so a list of 0 is not null).
template <typename T>
T* AllocArray(size_t n) {
  // A size refused by either check gives null just like a failed malloc, so callers report both as
  // out of memory. The elements are not initialized and no constructor runs, so T must be a plain
  // type and the caller must fill every element.
  int64_t bytes;
  if (!ov_size_mul(int64_t(n ? n : 1), int64_t(sizeof(T)), &bytes) || !ov_size_fits_i32(bytes))
    return nullptr;
  return static_cast<T*>(std::malloc(size_t(bytes)));
}

template <typename T>
std::unique_ptr<T> LoadAs(ModelPack* pack, const char* name) {
  // The model stays owned by m until the cast has succeeded, so an object of the wrong type is
  // destroyed on return. A missing model and one of another type both give null, and callers
  // cannot tell them apart.
  std::unique_ptr<protector::Model> m(protector::LoadModelByName(pack, name, false));
  T* t = dynamic_cast<T*>(m.get());
  if (!t) return nullptr;
  m.release();
  return std::unique_ptr<T>(t);
}

// A failed load leaves nothing allocated and the out pointer null.
template <typename Load>
cv_result LoadInto(ModelPack** out, Load load) {
  *out = nullptr;
  return Guarded([&]() -> cv_result {
    std::unique_ptr<ModelPack> pack(new ModelPack());
    // A nonzero code from the loader is passed to the caller unchanged, and the unique_ptr deletes
    // the pack on that path as well as when an exception is thrown.
    const int32_t rc = load(pack.get());
    if (rc != 0) return rc;
    *out = pack.release();
    return CV_OK;
  });
}

}  // namespace

// Null arguments are refused before LoadInto runs, so in that case the out pointer keeps its old
// value. On success the caller owns the pack.
cv_result cv_common_load_model(const char* path, ModelPack** pack) {
  if (!path || !pack) return CV_ERR_INVALID_ARG;
  return LoadInto(pack, [&](ModelPack* p) { return protector::LoadModelPackFromFile(p, path); });
}

cv_result cv_common_load_model_from_memory(const unsigned char* begin, const unsigned char* end,
                                           ModelPack** pack) {
  if (!begin || !end || !pack) return CV_ERR_INVALID_ARG;
  return LoadInto(pack,
                  [&](ModelPack* p) { return protector::LoadModelPackFromMemory(p, begin, end); });
}

// Deleting null does nothing, so the null left by a failed load may be passed here.
void cv_common_unload_model(ModelPack* pack) { delete pack; }

// The buffer must hold 256 bytes, and a longer name is cut. There is no result code: an exception
// gives an empty string, and a null pack leaves the buffer untouched.
void cv_common_model_get_name(ModelPack* pack, char* name) {
  if (!pack || !name) return;
  try {
    CopyCut(name, protector::GetModelPackName(pack));
  } catch (const std::exception&) {
    name[0] = '\0';
  }
}

void cv_common_model_get_version(ModelPack* pack, char* version) {
  if (!pack || !version) return;
  // 36 bytes are enough for the longest possible text: three numbers of up to 11 characters such
  // as -2147483648, two dots and the final zero. The caller's buffer must be at least that large.
  std::snprintf(version, 36, "%d.%d.%d", int(protector::GetModelPackVersionMajor(pack)),
                int(protector::GetModelPackVersionMinor(pack)),
                int(protector::GetModelPackVersionPatch(pack)));
}

// The caller frees each string and then the array itself. Both out values are written only once
// the whole list has been copied.
cv_result cv_common_model_list_names(ModelPack* pack, char*** names, int* count) {
  if (!pack || !names || !count) return CV_ERR_INVALID_ARG;
  return Guarded([&]() -> cv_result {
    const std::vector<std::string> list = protector::ListModelNames(pack);
    char** out = AllocArray<char*>(list.size());
    if (!out) return CV_ERR_OUT_OF_MEMORY;
    for (size_t i = 0; i < list.size(); ++i) {
      out[i] = static_cast<char*>(std::malloc(list[i].size() + 1));
      if (!out[i]) {
        // Only the first i pointers have been set, and the rest of the block is uninitialized, so
        // the cleanup must stop at i.
        for (size_t k = 0; k < i; ++k) std::free(out[k]);
        std::free(out);
        return CV_ERR_OUT_OF_MEMORY;
      }
      std::memcpy(out[i], list[i].c_str(), list[i].size() + 1);
    }
    *names = out;
    *count = int(list.size());
    return CV_OK;
  });
}

cv_result cv_common_model_get_run_config(ModelPack* pack, const char* model_name,
                                         ModelRunConfig* config) {
  if (!pack || !model_name || !config) return CV_ERR_INVALID_ARG;
  return Guarded([&]() -> cv_result {
    *config = protector::GetModelRunConfig(pack, model_name);
    return CV_OK;
  });
}

// Unlike the getter, this accepts a null model_name and passes on an empty string instead. The
// configuration comes by value, so the pointer handed on refers to a copy that ends with this
// call.
cv_result cv_common_model_set_run_config(ModelPack* pack, const char* model_name,
                                         ModelRunConfig config) {
  if (!pack) return CV_ERR_INVALID_ARG;
  return Guarded([&]() -> cv_result {
    return protector::SetModelRunConfig(pack, model_name ? model_name : "", &config);
  });
}

// Loads the model for this call only and copies its two tables, so the arrays stay valid after the
// pack is unloaded. The caller frees both.
cv_result cv_common_model_get_norm_tables(ModelPack* pack, const char* model_name, float** knots,
                                          float** values, int* count) {
  if (!pack || !model_name || !knots || !values || !count) return CV_ERR_INVALID_ARG;
  return Guarded([&]() -> cv_result {
    std::unique_ptr<protector::NormModel> m = LoadAs<protector::NormModel>(pack, model_name);
    if (!m) return CV_ERR_INVALID_ARG;
    const std::vector<std::vector<float>> t = m->GetTables();
    // The lengths come from the pack: tables of unequal length are refused, never over-read.
    if (t.size() != 2 || t[0].size() != t[1].size()) return CV_ERR_UNSUPPORTED;
    const size_t n = t[0].size();
    float* k = AllocArray<float>(n);
    float* v = AllocArray<float>(n);
    // Both allocations are tried before the test, since freeing null does nothing. The bound on n
    // keeps the count within the int that reports it.
    if (!k || !v || n > size_t(INT32_MAX)) {
      std::free(k);
      std::free(v);
      return CV_ERR_OUT_OF_MEMORY;
    }
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) {
      std::memcpy(k, t[0].data(), n * sizeof(float));
      std::memcpy(v, t[1].data(), n * sizeof(float));
    }
    *knots = k;
    *values = v;
    *count = int(n);
    return CV_OK;
  });
}

// Loads the whole model just to read its first input shape, so callers should keep the result
// instead of asking repeatedly. Height is at index 2 and width at index 3: a shape of 1, 3, 112,
// 96 gives width 96 and height 112.
cv_result cv_common_model_get_input_size(ModelPack* pack, const char* model_name, int* width,
                                         int* height) {
  if (!pack || !model_name || !width || !height) return CV_ERR_INVALID_ARG;
  return Guarded([&]() -> cv_result {
    std::unique_ptr<protector::CaffeModel> m = LoadAs<protector::CaffeModel>(pack, model_name);
    if (!m) return CV_ERR_INVALID_ARG;
    const std::vector<int> shape = m->GetInputShape(0);
    if (shape.size() < 4) return CV_ERR_INVALID_ARG;
    *width = shape[3];
    *height = shape[2];
    return CV_OK;
  });
}

// On failure the out pointer is left as it was, not set to null as the load functions do. A null
// pack gives CV_ERR_NULL_HANDLE here, where the other queries return CV_ERR_INVALID_ARG.
cv_result cv_common_model_get_sub_pack(ModelPack* pack, const char* entry_name,
                                       ModelPack** sub_pack) {
  if (!pack) return CV_ERR_NULL_HANDLE;
  if (!entry_name || !sub_pack) return CV_ERR_INVALID_ARG;
  return Guarded([&]() -> cv_result {
    ModelPack* out = nullptr;
    const int32_t rc = protector::GetSubModelPack(pack, entry_name, &out);
    if (rc == 0) *sub_pack = out;
    return rc;
  });
}

// Follows the same rules for arguments and results as cv_common_model_get_sub_pack; only the
// protector function behind it differs.
cv_result cv_common_model_open_sub_pack(ModelPack* pack, const char* entry_name,
                                        ModelPack** sub_pack) {
  if (!pack) return CV_ERR_NULL_HANDLE;
  if (!entry_name || !sub_pack) return CV_ERR_INVALID_ARG;
  return Guarded([&]() -> cv_result {
    ModelPack* out = nullptr;
    const int32_t rc = protector::OpenSubModelPack(pack, entry_name, &out, false);
    if (rc == 0) *sub_pack = out;
    return rc;
  });
}

bool cv_common_parse_settings(std::istream& stream, ov::Json* doc) {
  return cv_common_parse_settings(
      std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()), doc);
}

// The document is overwritten even when parsing fails, so its content counts only if the result is
// true.
bool cv_common_parse_settings(const std::string& text, ov::Json* doc) {
  std::string err;
  *doc = ov::Json::parse(text, err);
  return err.empty();
}

// Returns false only for text that does not parse. A missing or null key still succeeds with -1,
// so a caller cannot tell an absent value from a stored -1.
bool parseCustomValue(const std::string&, std::istream& stream, void* user) {
  auto* req = static_cast<CustomValueRequest*>(user);
  ov::Json doc;
  if (!cv_common_parse_settings(stream, &doc)) return false;
  const ov::Json custom = doc["custom"];
  const ov::Json v = custom[std::string(req->key)];
  req->value = (!custom.is_null() && !v.is_null()) ? float(v.number_value()) : -1.0f;
  return true;
}

// Reads two layouts, and class_name wins if both are present. There the id is the position in the
// list, so a second item with label cat and threshold 0.5 becomes id 1, cat, 0.5. In the other
// layout label holds the id and value the name, and the threshold is 0. The key "lables" must keep
// this exact spelling, or such files are no longer recognized.
bool parseClassLabels(const std::string&, std::istream& stream, void* user) {
  auto* req = static_cast<ClassLabelRequest*>(user);
  ov::Json doc;
  if (!cv_common_parse_settings(stream, &doc)) return false;
  const bool by_class_name = !doc["class_name"].is_null();
  if (!by_class_name && doc["lables"].is_null()) return false;
  const std::vector<ov::Json> items =
      by_class_name ? doc["class_name"].array_items() : doc["lables"].array_items();
  if (items.size() > size_t(INT32_MAX)) return false;
  cv_class_label_t* block = AllocArray<cv_class_label_t>(items.size());
  // Throwing keeps a lack of memory distinct from a rejected file, for which this function returns
  // false.
  if (!block) throw std::bad_alloc();
  for (size_t i = 0; i < items.size(); ++i) {
    cv_class_label_t& e = block[i];
    const ov::Json& item = items[i];
    if (by_class_name) {
      e.id = int32_t(i);
      e.threshold = float(item["threshold"].number_value());
      CopyCut(e.name, item["label"].string_value());
    } else {
      e.id = item["label"].int_value();  // toward zero, saturated
      e.threshold = 0.0f;
      CopyCut(e.name, item["value"].string_value());
    }
  }
  // A later file of the same entry replaces the list of an earlier one.
  std::free(req->labels);
  req->labels = block;
  req->count = int(items.size());
  return true;
}

cv_result cv_common_model_get_custom_value(ModelPack* pack, const char* key, float* value) {
  if (!pack || !key || !value) return CV_ERR_INVALID_ARG;
  const size_t len = strnlen(key, kTextField);
  if (len >= kTextField) return CV_ERR_INVALID_ARG;  // does not fit the request's key field
  return Guarded([&]() -> cv_result {
    CustomValueRequest req;
    // The copy below leaves out the final zero, so clearing the structure first is what terminates
    // the key. The longest key accepted is 255 bytes.
    std::memset(&req, 0, sizeof req);
    std::memcpy(req.key, key, len);
    req.value = -1.0f;
    if (!protector::LoadCustomModelByName(pack, "parameters", parseCustomValue, &req))
      return CV_ERR_UNSUPPORTED;
    *value = req.value;
    return CV_OK;
  });
}

// Tries the entry param first and parameters only if that gave no list, so the two are never
// merged.
cv_result cv_common_model_get_class_labels(ModelPack* pack, cv_class_label_t** labels, int* count) {
  if (!pack || !labels || !count) return CV_ERR_INVALID_ARG;
  ClassLabelRequest req{nullptr, -1};
  const cv_result rc = Guarded([&]() -> cv_result {
    for (const char* entry : {"param", "parameters"}) {
      // -1 marks that no list has been seen, which keeps it apart from 0, a valid empty list. The
      // reset stops a count from the first entry from being credited to the second.
      req.count = -1;
      // An entry counts only when a file of it gave a list (an entry without files gives none).
      if (protector::LoadCustomModelByName(pack, entry, parseClassLabels, &req) && req.count >= 0) {
        *labels = req.labels;
        *count = req.count;
        // Ownership has moved to the caller, and clearing the pointer turns the free after the
        // guarded block into a no-op.
        req.labels = nullptr;
        return CV_OK;
      }
    }
    return CV_ERR_UNSUPPORTED;
  });
  std::free(req.labels);  // nothing half-made is left with the caller
  return rc;
}

// A trial run: it loads the pack, creates the named model and discards both on return, so only the
// result code remains. A failed load returns the loader's own code, while a model that is missing
// or was not named gives CV_ERR_UNSUPPORTED.
cv_result createNetFromModel(const char* path, const char* model_name) {
  return Guarded([&]() -> cv_result {
    std::unique_ptr<ModelPack> pack(new ModelPack());
    const int32_t rc = protector::LoadModelPackFromFile(pack.get(), path);
    if (rc != 0) {
      std::fprintf(stderr, "[sdk_common] load model failed:%s\n", path ? path : "");
      return rc;
    }
    // Declared after the pack, so the model is destroyed before the pack it was loaded from.
    std::unique_ptr<protector::Model> m(
        model_name ? protector::LoadModelByName(pack.get(), model_name, false) : nullptr);
    if (!m) {
      std::fprintf(stderr, "[sdk_common] create net failed:%s\n", model_name ? model_name : "");
      return CV_ERR_UNSUPPORTED;
    }
    return CV_OK;
  });
}
