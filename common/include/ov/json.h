// Read-only JSON values with the reading rules the model packs were written for: a missing
// member or a value of the wrong type reads as null, 0, false or "", numbers read as double,
// and int_value() truncates toward zero and saturates at the int32 range.
#ifndef OV_JSON_H
#define OV_JSON_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ov {

class Json {
 public:
  enum Type { NUL, NUMBER, BOOL, STRING, ARRAY, OBJECT };

  Json();  // null

  // Strict JSON: no comments, no byte-order mark, every number finite, no value nested more
  // than 200 containers deep (so at most 201 nested containers when the innermost is empty).
  // Strings must be valid UTF-8 (no lone surrogate escapes). On failure returns null and sets
  // err to a non-empty text; on success clears err.
  static Json parse(const std::string& text, std::string& err);

  Type type() const;
  bool is_null() const { return type() == NUL; }
  bool is_number() const { return type() == NUMBER; }
  bool is_bool() const { return type() == BOOL; }
  bool is_string() const { return type() == STRING; }
  bool is_array() const { return type() == ARRAY; }
  bool is_object() const { return type() == OBJECT; }

  double number_value() const;  // 0 unless a number
  int int_value() const;        // number_value() toward zero, saturated; 0 unless a number
  bool bool_value() const;      // false unless a boolean
  const std::string& string_value() const;           // "" unless a string
  std::vector<Json> array_items() const;             // empty unless an array
  std::map<std::string, Json> object_items() const;  // empty unless an object

  // Member of an object, or null (also when this is not an object).
  Json operator[](const std::string& key) const;
  // Element of an array, or null (also when this is not an array or i is out of range).
  Json operator[](size_t i) const;

  std::string dump() const;

 private:
  struct Impl;
  Json(std::shared_ptr<const Impl> root, const void* node);
  std::shared_ptr<const Impl> root_;
  const void* node_;  // points into root_'s document; null means JSON null
};

}  // namespace ov

#endif
