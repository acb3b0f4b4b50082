#include "nrxwrapper/tokenparser.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace hpc::nrxwrapper {

namespace {

std::string* textOf(void* p) { return static_cast<std::string*>(p); }
TokenTree* treeOf(void* p) { return static_cast<TokenTree*>(p); }

// strtol as a 32-bit long does it (the target's width), whatever the host's long is.
bool convertInt(const std::string& s, int32_t& out) {
  const char* begin = s.c_str();
  char* end = nullptr;
  long long v = std::strtoll(begin, &end, 10);
  if (end == begin) return false;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  out = static_cast<int32_t>(v);
  return true;
}

bool convertUInt(const std::string& s, uint32_t& out) {
  const char* begin = s.c_str();
  char* end = nullptr;
  unsigned long long v = std::strtoull(begin, &end, 10);
  if (end == begin) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

bool convertFloat(const std::string& s, float& out) {
  const char* begin = s.c_str();
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  if (end == begin) return false;
  // A double beyond the float range rounds as the hardware conversion does (to the largest
  // float or to infinity) instead of being cast, which is undefined for such values.
  const double kFloatOverflow = 0x1.ffffffp127;  // FLT_MAX plus half an ulp
  if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) {
    const float mag = std::fabs(v) >= kFloatOverflow ? std::numeric_limits<float>::infinity()
                                                     : std::numeric_limits<float>::max();
    out = v < 0 ? -mag : mag;
    return true;
  }
  out = static_cast<float>(v);
  return true;
}

bool convertBool(const std::string& s, bool& out) {
  if (s == "true") {
    out = true;
    return true;
  }
  if (s == "false") {
    out = false;
    return true;
  }
  return false;
}

[[noreturn]] void syntaxError(int check, const std::string& token) {
  char text[256];
  std::snprintf(text, sizeof text, "%d -- %s", check, token.c_str());
  throw std::invalid_argument(text);
}

std::string nextSignificant(std::istream& is, TokenKind& kind) {
  for (;;) {
    std::string t = TokenParser::nextToken(is, kind);
    if (kind != TokenKind::kComment) return t;
  }
}

}  // namespace

// ---- TokenValue ----

TokenValue::TokenValue(const std::string& text, bool unquoted)
    : unquoted_(unquoted), kind_(kText), payload_(new std::string(text)) {}

TokenValue::TokenValue(const TokenTree& tree) : kind_(kTree), payload_(new TokenTree(tree)) {}

TokenValue::TokenValue(const TokenValue& other) : unquoted_(other.unquoted_), kind_(other.kind_) {
  if (kind_ == kText) payload_ = new std::string(*textOf(other.payload_));
  if (kind_ == kTree) payload_ = new TokenTree(*treeOf(other.payload_));
}

TokenValue::TokenValue(TokenValue&& other) noexcept
    : unquoted_(other.unquoted_), kind_(other.kind_), payload_(other.payload_) {
  other.unquoted_ = false;
  other.kind_ = kEmpty;
  other.payload_ = nullptr;
}

TokenValue& TokenValue::operator=(const TokenValue& other) {
  if (this != &other) {
    TokenValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TokenValue& TokenValue::operator=(TokenValue&& other) noexcept {
  if (this != &other) {
    clear();
    unquoted_ = other.unquoted_;
    kind_ = other.kind_;
    payload_ = other.payload_;
    other.unquoted_ = false;
    other.kind_ = kEmpty;
    other.payload_ = nullptr;
  }
  return *this;
}

TokenValue::~TokenValue() { clear(); }

void TokenValue::clear() {
  if (kind_ == kText) delete textOf(payload_);
  if (kind_ == kTree) delete treeOf(payload_);
  payload_ = nullptr;
  kind_ = kEmpty;
  unquoted_ = false;
}

bool TokenValue::asInt(int32_t& out) const {
  return kind_ == kText && unquoted_ && convertInt(*textOf(payload_), out);
}

bool TokenValue::asUInt(uint32_t& out) const {
  return kind_ == kText && unquoted_ && convertUInt(*textOf(payload_), out);
}

bool TokenValue::asFloat(float& out) const {
  return kind_ == kText && unquoted_ && convertFloat(*textOf(payload_), out);
}

bool TokenValue::asBool(bool& out) const {
  return kind_ == kText && unquoted_ && convertBool(*textOf(payload_), out);
}

bool TokenValue::asString(std::string& out) const {
  if (kind_ != kText) return false;
  out = *textOf(payload_);
  return true;
}

bool TokenValue::asTree(TokenTree& out) const {
  if (kind_ != kTree) return false;
  if (treeOf(payload_) != &out) out.entries = treeOf(payload_)->entries;
  return true;
}

std::string TokenValue::text() const { return kind_ == kText ? *textOf(payload_) : std::string(); }

TokenTree TokenValue::tree() const { return kind_ == kTree ? *treeOf(payload_) : TokenTree(); }

// ---- TokenTree ----

const TokenValue* TokenTree::find(const std::string& key, uint32_t i) const {
  for (const Entry& e : entries) {
    if (e.first.size() == key.size() && e.first == key) {
      if (i == 0) return &e.second;
      --i;
    }
  }
  return nullptr;
}

uint32_t TokenTree::count(const std::string& key) const {
  uint32_t n = 0;
  for (const Entry& e : entries)
    if (e.first == key) ++n;
  return n;
}

bool TokenTree::has(const std::string& key) const { return find(key, 0) != nullptr; }

bool TokenTree::getString(const std::string& key, std::string& out) const {
  return getStringAt(key, 0, out);
}
bool TokenTree::getStringAt(const std::string& key, uint32_t i, std::string& out) const {
  const TokenValue* v = find(key, i);
  return v && v->asString(out);
}
bool TokenTree::getInt(const std::string& key, int32_t& out) const { return getIntAt(key, 0, out); }
bool TokenTree::getIntAt(const std::string& key, uint32_t i, int32_t& out) const {
  const TokenValue* v = find(key, i);
  return v && v->asInt(out);
}
bool TokenTree::getUInt(const std::string& key, uint32_t& out) const {
  return getUIntAt(key, 0, out);
}
bool TokenTree::getUIntAt(const std::string& key, uint32_t i, uint32_t& out) const {
  const TokenValue* v = find(key, i);
  return v && v->asUInt(out);
}
bool TokenTree::getFloat(const std::string& key, float& out) const {
  return getFloatAt(key, 0, out);
}
bool TokenTree::getFloatAt(const std::string& key, uint32_t i, float& out) const {
  const TokenValue* v = find(key, i);
  return v && v->asFloat(out);
}
bool TokenTree::getBool(const std::string& key, bool& out) const { return getBoolAt(key, 0, out); }
bool TokenTree::getBoolAt(const std::string& key, uint32_t i, bool& out) const {
  const TokenValue* v = find(key, i);
  return v && v->asBool(out);
}
bool TokenTree::getTree(const std::string& key, TokenTree& out) const {
  return getTreeAt(key, 0, out);
}
bool TokenTree::getTreeAt(const std::string& key, uint32_t i, TokenTree& out) const {
  const TokenValue* v = find(key, i);
  return v && v->asTree(out);
}

void TokenTree::printIndented(std::ostream& os, uint32_t depth) const {
  const std::string indent(depth, ' ');
  for (const Entry& e : entries) {
    os << indent << e.first;
    if (e.second.kind() == TokenValue::kTree) {
      os << "{\n";
      e.second.tree().printIndented(os, depth + 1);
      os << indent << "}\n";
    } else if (e.second.unquoted()) {
      os << ":" << e.second.text() << "\n";
      os.flush();
    } else {
      os << ":\"" << e.second.text() << "\"\n";
    }
  }
}

bool TokenTree::print(std::ostream& os) const {
  printIndented(os, 0);
  return os.good();
}

// ---- TokenParser ----

std::string TokenParser::nextToken(std::istream& is, TokenKind& kind) {
  std::string text;
  int ch;
  do {
    ch = is.get();
    if (ch == std::char_traits<char>::eof() || !is) {
      kind = TokenKind::kEnd;
      return text;
    }
  } while (std::isspace(static_cast<unsigned char>(ch)));

  if (ch == ':' || ch == '{' || ch == '}') {
    kind = TokenKind::kPunctuation;
    text.push_back(static_cast<char>(ch));
    return text;
  }
  if (ch == '"') {
    kind = TokenKind::kQuoted;
    bool escaped = false;
    for (;;) {
      ch = is.get();
      if (ch == std::char_traits<char>::eof() || !is) break;
      if (escaped) {
        // An escape takes the next character literally, whatever it is.
        text.push_back(static_cast<char>(ch));
        escaped = false;
      } else if (ch == '\\') {
        escaped = true;
      } else if (ch == '"') {
        break;
      } else {
        text.push_back(static_cast<char>(ch));
      }
    }
    return text;
  }
  if (ch == '#') {
    kind = TokenKind::kComment;
    text.push_back('#');
    for (;;) {
      ch = is.get();
      if (ch == std::char_traits<char>::eof() || !is || ch == '\r' || ch == '\n') break;
      text.push_back(static_cast<char>(ch));
    }
    return text;
  }
  kind = TokenKind::kWord;
  text.push_back(static_cast<char>(ch));
  for (;;) {
    ch = is.get();
    if (ch == std::char_traits<char>::eof() || !is) break;
    if (std::isspace(static_cast<unsigned char>(ch))) break;
    if (ch == ':' || ch == '{' || ch == '}' || ch == '#') {
      is.putback(static_cast<char>(ch));
      break;
    }
    text.push_back(static_cast<char>(ch));
  }
  return text;
}

bool TokenParser::parseBlock(std::istream& is, TokenTree& tree, bool nested) {
  return parseBlockAt(is, tree, nested, nested ? 1 : 0);
}

bool TokenParser::parseBlockAt(std::istream& is, TokenTree& tree, bool nested, uint32_t depth) {
  auto parseNested = [&](const std::string& key) {
    if (depth + 1 > kMaxDepth) syntaxError(64, "{");
    TokenTree inner;
    parseBlockAt(is, inner, true, depth + 1);
    tree.entries.emplace_back(key, TokenValue(std::move(inner)));
  };
  for (;;) {
    TokenKind kind;
    std::string key = nextSignificant(is, kind);
    if (kind == TokenKind::kEnd) return true;
    if (kind == TokenKind::kQuoted) continue;
    if (kind == TokenKind::kPunctuation) {
      if (key == "}" && nested) return true;
      syntaxError(325, key);
    }
    std::string sep = nextSignificant(is, kind);
    if (kind != TokenKind::kPunctuation) syntaxError(345, sep);
    if (sep == ":") {
      std::string value = nextSignificant(is, kind);
      if (kind == TokenKind::kQuoted) {
        tree.entries.emplace_back(key, TokenValue(value, false));
      } else if (kind == TokenKind::kWord) {
        tree.entries.emplace_back(key, TokenValue(value, true));
      } else if (kind == TokenKind::kPunctuation && value == "{") {
        parseNested(key);
      } else {
        syntaxError(373, value);
      }
    } else if (sep == "{") {
      parseNested(key);
    } else {
      syntaxError(390, sep);
    }
  }
}

bool TokenParser::parse(std::istream& is, TokenTree& tree) {
  try {
    return parseBlock(is, tree, false);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "[%s %d] Invalid argument while parse token: %s\n", __FILE__, __LINE__,
                 e.what());
    return false;
  }
}

}  // namespace hpc::nrxwrapper
