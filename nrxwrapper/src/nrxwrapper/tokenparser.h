// The engine's own text form: nested blocks of "key: value" and "key { ... }" entries, parsed
// into an ordered tree whose values are converted on demand by typed getters.
#ifndef NRXWRAPPER_TOKENPARSER_H
#define NRXWRAPPER_TOKENPARSER_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace hpc::nrxwrapper {

class TokenTree;

class TokenValue {
 public:
  enum Kind : int32_t { kEmpty = 0, kText = 1, kTree = 256 };

  TokenValue() = default;
  explicit TokenValue(const std::string& text, bool unquoted = false);
  explicit TokenValue(const TokenTree& tree);
  TokenValue(const TokenValue& other);
  TokenValue(TokenValue&& other) noexcept;
  TokenValue& operator=(const TokenValue& other);
  TokenValue& operator=(TokenValue&& other) noexcept;
  ~TokenValue();

  // Numbers and bools need unquoted text; asString takes any text; asTree a nested tree.
  // Each returns false and leaves the output alone when the value does not convert.
  bool asInt(int32_t& out) const;
  bool asUInt(uint32_t& out) const;
  bool asFloat(float& out) const;
  bool asBool(bool& out) const;
  bool asString(std::string& out) const;
  bool asTree(TokenTree& out) const;
  std::string text() const;
  TokenTree tree() const;
  void clear();

  Kind kind() const { return kind_; }
  bool unquoted() const { return unquoted_; }

 private:
  bool unquoted_ = false;
  Kind kind_ = kEmpty;
  void* payload_ = nullptr;  // std::string for text, TokenTree for a tree
};

class TokenTree {
 public:
  using Entry = std::pair<std::string, TokenValue>;

  // Entries in source order; keys repeat for repeated fields.
  std::vector<Entry> entries;

  uint32_t count(const std::string& key) const;
  bool has(const std::string& key) const;
  // The first (or i-th) entry with the key decides; a wrong kind gives false.
  bool getString(const std::string& key, std::string& out) const;
  bool getStringAt(const std::string& key, uint32_t i, std::string& out) const;
  bool getInt(const std::string& key, int32_t& out) const;
  bool getIntAt(const std::string& key, uint32_t i, int32_t& out) const;
  bool getUInt(const std::string& key, uint32_t& out) const;
  bool getUIntAt(const std::string& key, uint32_t i, uint32_t& out) const;
  bool getFloat(const std::string& key, float& out) const;
  bool getFloatAt(const std::string& key, uint32_t i, float& out) const;
  bool getBool(const std::string& key, bool& out) const;
  bool getBoolAt(const std::string& key, uint32_t i, bool& out) const;
  bool getTree(const std::string& key, TokenTree& out) const;
  bool getTreeAt(const std::string& key, uint32_t i, TokenTree& out) const;

  // Writes the tree back in the text form; true when the stream is good afterwards.
  bool print(std::ostream& os) const;
  void printIndented(std::ostream& os, uint32_t depth) const;

 private:
  const TokenValue* find(const std::string& key, uint32_t i) const;
};

enum class TokenKind : int32_t {
  kEnd = 0,
  kQuoted = 1,
  kWord = 2,
  kComment = 3,
  kPunctuation = 4,
};

class TokenParser {
 public:
  // Blocks nested deeper than this are a syntax error (the parser recurses per block).
  static constexpr uint32_t kMaxDepth = 64;

  static std::string nextToken(std::istream& is, TokenKind& kind);
  // Appends entries until the block (nested) or the input ends; throws std::invalid_argument
  // "<check> -- <token>" on a syntax error.
  static bool parseBlock(std::istream& is, TokenTree& tree, bool nested);
  // Top-level parse; a syntax error is reported on standard error and gives false.
  static bool parse(std::istream& is, TokenTree& tree);

 private:
  static bool parseBlockAt(std::istream& is, TokenTree& tree, bool nested, uint32_t depth);
};

}  // namespace hpc::nrxwrapper

#endif
