/*
 * Parses JSON text with nlohmann::json into one shared read-only tree and hands out light handles
 * onto its nodes. A handle pairs shared ownership of the whole document with a raw node pointer,
 * so a child stays usable after its parent handle is gone. A JSON null, a missing key or index and
 * a failed parse all become a null node pointer, and the value readers answer a type mismatch with
 * zero, false or an empty value.
 */
#include <ov/json.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace ov {

using njson = nlohmann::json;

struct Json::Impl {
  njson doc;
};

namespace {

constexpr int kMaxDepth = 200;

// Gives string_value() something that outlives the call to refer to when the node is not a string.
const std::string& empty_string() {
  static const std::string s;
  return s;
}

const njson* as_node(const void* p) { return static_cast<const njson*>(p); }

}  // namespace

Json::Json() : root_(), node_(nullptr) {}

Json::Json(std::shared_ptr<const Impl> root, const void* node)
    : root_(std::move(root)), node_(node) {}

Json Json::parse(const std::string& text, std::string& err) {
  err.clear();
  // nlohmann's parser skips a UTF-8 byte-order mark silently, so it has to be refused before
  // parsing.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    err = "unexpected byte-order mark";
    return Json();
  }
  bool too_deep = false;
  njson::parser_callback_t cb = [&too_deep](int depth, njson::parse_event_t event, njson&) {
    // A value counts at the depth of the container holding it: a scalar inside the 201st
    // container is too deep, as an empty 201st container is not.
    if ((event == njson::parse_event_t::object_start ||
         event == njson::parse_event_t::array_start || event == njson::parse_event_t::value ||
         event == njson::parse_event_t::key) &&
        depth > kMaxDepth) {
      too_deep = true;
      return false;
    }
    return !too_deep;
  };
  auto impl = std::make_shared<Impl>();
  impl->doc = njson::parse(text, cb, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  // Tested before is_discarded(): refusing values in the callback can discard the root too, and
  // the depth message must win over the general one.
  if (too_deep) {
    err = "exceeded maximum nesting depth";
    return Json();
  }
  if (impl->doc.is_discarded()) {
    err = "invalid JSON text";
    return Json();
  }
  // The document lives on the heap inside Impl, so this address stays valid when the shared
  // pointer is moved into the handle.
  const njson* node = &impl->doc;
  if (node->is_null()) return Json(std::move(impl), nullptr);
  return Json(std::move(impl), node);
}

Json::Type Json::type() const {
  const njson* n = as_node(node_);
  if (n == nullptr) return NUL;
  switch (n->type()) {
    case njson::value_t::number_integer:
    case njson::value_t::number_unsigned:
    case njson::value_t::number_float:
      return NUMBER;
    case njson::value_t::boolean:
      return BOOL;
    case njson::value_t::string:
      return STRING;
    case njson::value_t::array:
      return ARRAY;
    case njson::value_t::object:
      return OBJECT;
    default:
      return NUL;
  }
}

double Json::number_value() const {
  if (!is_number()) return 0.0;
  return as_node(node_)->get<double>();
}

int Json::int_value() const {
  const double v = number_value();
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

bool Json::bool_value() const { return is_bool() && as_node(node_)->get<bool>(); }

// The reference points into the shared tree, so it holds only while some handle on this document
// is alive.
const std::string& Json::string_value() const {
  if (!is_string()) return empty_string();
  return as_node(node_)->get_ref<const std::string&>();
}

std::vector<Json> Json::array_items() const {
  std::vector<Json> out;
  if (!is_array()) return out;
  for (const njson& e : *as_node(node_)) out.push_back(Json(root_, e.is_null() ? nullptr : &e));
  return out;
}

std::map<std::string, Json> Json::object_items() const {
  std::map<std::string, Json> out;
  if (!is_object()) return out;
  for (auto it = as_node(node_)->begin(); it != as_node(node_)->end(); ++it) {
    const njson& v = it.value();
    out.emplace(it.key(), Json(root_, v.is_null() ? nullptr : &v));
  }
  return out;
}

Json Json::operator[](const std::string& key) const {
  if (!is_object()) return Json();
  const njson* n = as_node(node_);
  auto it = n->find(key);
  // An explicit null and an absent key give the same empty handle; callers cannot tell them apart.
  if (it == n->end() || it->is_null()) return Json();
  return Json(root_, &*it);
}

Json Json::operator[](size_t i) const {
  if (!is_array()) return Json();
  const njson* n = as_node(node_);
  // nlohmann's const operator[] does not check array bounds, so the index is tested here.
  if (i >= n->size()) return Json();
  const njson& e = (*n)[i];
  return Json(root_, e.is_null() ? nullptr : &e);
}

std::string Json::dump() const {
  if (node_ == nullptr) return "null";
  return as_node(node_)->dump();
}

}  // namespace ov
