// The engine's text form: tokens, the tree parser, typed getters and the printer.
#include <cstdint>
#include <sstream>
#include <string>

#include "nrxwrapper/tokenparser.h"

using hpc::nrxwrapper::TokenKind;
using hpc::nrxwrapper::TokenParser;
using hpc::nrxwrapper::TokenTree;
using hpc::nrxwrapper::TokenValue;

namespace {

// The input text is first split into tokens alone, then parsed into a tree that is walked and
// printed. walk calls every typed getter on each entry whatever its kind, ignores the results and
// recurses into subtrees.
void walk(const TokenTree& t) {
  for (const TokenTree::Entry& e : t.entries) {
    int32_t i;
    uint32_t u;
    float f;
    bool b;
    std::string s;
    e.second.asInt(i);
    e.second.asUInt(u);
    e.second.asFloat(f);
    e.second.asBool(b);
    e.second.asString(s);
    t.count(e.first);
    t.getIntAt(e.first, 1, i);
    TokenTree sub;
    if (e.second.asTree(sub)) walk(sub);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::istringstream is(text);
    // Any kind but kEnd lets the loop start; the cap bounds the token pass.
    TokenKind kind = TokenKind::kWord;
    for (int i = 0; i < 4096 && kind != TokenKind::kEnd; ++i) TokenParser::nextToken(is, kind);
  }
  // A new stream, since the token pass consumed the first.
  std::istringstream is(text);
  TokenTree tree;
  if (!TokenParser::parse(is, tree)) return 0;
  walk(tree);
  std::ostringstream os;
  tree.print(os);
  return 0;
}
