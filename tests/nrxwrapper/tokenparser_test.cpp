#include "nrxwrapper/tokenparser.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/net_builder.h"

namespace hpc::nrxwrapper {
namespace {

TokenTree parseOk(const std::string& text) {
  std::istringstream in(text);
  TokenTree t;
  EXPECT_TRUE(TokenParser::parse(in, t)) << text;
  return t;
}

TEST(TokenParser, LexesWordsQuotesCommentsAndPunctuation) {
  std::istringstream in("a:b \"x\\\"y\\\\z\" # note\r w#c \"open");
  const std::pair<TokenKind, std::string> want[] = {
      {TokenKind::kWord, "a"},
      {TokenKind::kPunctuation, ":"},
      {TokenKind::kWord, "b"},
      {TokenKind::kQuoted, "x\"y\\z"},
      {TokenKind::kComment, "# note"},
      {TokenKind::kWord, "w"},
      {TokenKind::kComment, "#c \"open"},
      {TokenKind::kEnd, ""},
  };
  for (const auto& w : want) {
    TokenKind kind;
    const std::string text = TokenParser::nextToken(in, kind);
    EXPECT_EQ(kind, w.first);
    EXPECT_EQ(text, w.second);
  }
  std::istringstream unterminated("\"abc");
  TokenKind kind;
  EXPECT_EQ(TokenParser::nextToken(unterminated, kind), "abc");
  EXPECT_EQ(kind, TokenKind::kQuoted);
}

TEST(TokenParser, ParsesTheLayerExample) {
  const TokenTree t = parseOk(
      "layer {\n name: \"conv1\"\n type: Convolution\n bottom: data top: conv1\n"
      " convolution_param { num_output: 32 kernel_size: 3 }\n}\n");
  ASSERT_EQ(t.entries.size(), 1u);
  TokenTree layer;
  ASSERT_TRUE(t.getTree("layer", layer));
  std::string s;
  EXPECT_TRUE(layer.getString("name", s));
  EXPECT_EQ(s, "conv1");
  int32_t i = 0;
  EXPECT_FALSE(layer.getInt("name", i));  // quoted
  TokenTree conv;
  ASSERT_TRUE(layer.getTree("convolution_param", conv));
  uint32_t u = 0;
  EXPECT_TRUE(conv.getUInt("num_output", u));
  EXPECT_EQ(u, 32u);
  EXPECT_FALSE(layer.getString("convolution_param", s));  // a tree, not text
}

TEST(TokenParser, EmptyInputsAndOpenBlocks) {
  EXPECT_TRUE(parseOk("").entries.empty());
  EXPECT_TRUE(parseOk("  # only a comment\n\t\n").entries.empty());
  const TokenTree open = parseOk("a { b: 1 c { d: 2");
  TokenTree a, c;
  ASSERT_TRUE(open.getTree("a", a));
  ASSERT_TRUE(a.getTree("c", c));
  EXPECT_TRUE(c.has("d"));
  const TokenTree empty = parseOk("e {}");
  TokenTree e;
  e.entries.emplace_back("stale", TokenValue("x"));
  EXPECT_TRUE(empty.getTree("e", e));
  EXPECT_TRUE(e.entries.empty());
  // A quoted key is dropped; a comment may sit anywhere between key, colon and value.
  const TokenTree t = parseOk("a\n:\n# c\n5 q#x\n: 1");
  int32_t v = 0;
  EXPECT_TRUE(t.getInt("a", v));
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(t.getInt("q", v));
  EXPECT_EQ(v, 1);
}

struct SyntaxCase {
  const char* text;
  const char* message;
};

class TokenSyntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(TokenSyntax, ThrowsFromParseBlockAndReportsFromParse) {
  {
    std::istringstream in(GetParam().text);
    TokenTree t;
    try {
      TokenParser::parseBlock(in, t, false);
      ADD_FAILURE() << "no syntax error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
  }
  std::istringstream in(GetParam().text);
  TokenTree t;
  nrx_test::StderrCapture err;
  EXPECT_FALSE(TokenParser::parse(in, t));
  EXPECT_NE(
      err.text().find(std::string("Invalid argument while parse token: ") + GetParam().message),
      std::string::npos)
      << err.text();
}

INSTANTIATE_TEST_SUITE_P(Errors, TokenSyntax,
                         testing::Values(SyntaxCase{"}", "325 -- }"}, SyntaxCase{"a b", "345 -- b"},
                                         SyntaxCase{"a : }", "373 -- }"},
                                         SyntaxCase{"a }", "390 -- }"},
                                         SyntaxCase{"a :", "373 -- "},
                                         SyntaxCase{"\"q\" : 1", "325 -- :"},
                                         SyntaxCase{"a", "345 -- "}));

TEST(TokenParser, EntriesBeforeAnErrorStay) {
  std::istringstream in("a: 1 b { c: 2 } }");
  TokenTree t;
  nrx_test::StderrCapture err;
  EXPECT_FALSE(TokenParser::parse(in, t));
  EXPECT_EQ(t.entries.size(), 2u);
}

TEST(TokenParser, NestingDeeperThanTheLimitIsASyntaxError) {
  std::string deep;
  for (uint32_t i = 0; i < TokenParser::kMaxDepth; ++i) deep += "a {";
  EXPECT_EQ(parseOk(deep).entries.size(), 1u);
  // Far deeper than any stack would take without the limit.
  std::string hostile;
  for (int i = 0; i < 200000; ++i) hostile += "a{";
  std::istringstream in(hostile);
  TokenTree t;
  nrx_test::StderrCapture err;
  EXPECT_FALSE(TokenParser::parse(in, t));
  EXPECT_NE(err.text().find("64 -- {"), std::string::npos);
}

TEST(TokenTree, TypedGetters) {
  const TokenTree t = parseOk(
      "a: 1 a: 2 a: 3 q: \"5\" hex: 0x10 neg: -1 f: 1.5e2 t: true fl: false up: TRUE one: 1"
      " tail: 12abc big: 99999999999 small: -99999999999 sp: \" 7\""
      " fhuge: -1e300 fedge: 3.4028235677973366e38 fmax: 3.40282356e38");
  EXPECT_EQ(t.count("a"), 3u);
  EXPECT_EQ(t.count("none"), 0u);
  int32_t i = -9;
  EXPECT_TRUE(t.getInt("a", i));
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(t.getIntAt("a", 2, i));
  EXPECT_EQ(i, 3);
  EXPECT_FALSE(t.getIntAt("a", 3, i));
  EXPECT_EQ(i, 3);
  std::string s;
  EXPECT_TRUE(t.getString("q", s));
  EXPECT_EQ(s, "5");
  EXPECT_FALSE(t.getInt("q", i));
  EXPECT_TRUE(t.getInt("hex", i));
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(t.getInt("tail", i));
  EXPECT_EQ(i, 12);
  // strtol as the 32-bit target does it: saturated, not wrapped.
  EXPECT_TRUE(t.getInt("big", i));
  EXPECT_EQ(i, INT32_MAX);
  EXPECT_TRUE(t.getInt("small", i));
  EXPECT_EQ(i, INT32_MIN);
  uint32_t u = 0;
  EXPECT_TRUE(t.getUInt("neg", u));
  EXPECT_EQ(u, 4294967295u);
  float f = 0;
  EXPECT_TRUE(t.getFloat("f", f));
  EXPECT_EQ(f, 150.0f);
  // Beyond the float range: rounded as the target's conversion does, never a wild cast.
  EXPECT_TRUE(t.getFloat("fhuge", f));
  EXPECT_EQ(f, -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(t.getFloat("fedge", f));
  EXPECT_EQ(f, std::numeric_limits<float>::infinity());
  EXPECT_TRUE(t.getFloat("fmax", f));
  EXPECT_EQ(f, std::numeric_limits<float>::max());
  bool b = false;
  EXPECT_TRUE(t.getBool("t", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(t.getBool("fl", b));
  EXPECT_FALSE(b);
  b = true;
  EXPECT_FALSE(t.getBool("up", b));
  EXPECT_FALSE(t.getBool("one", b));
  EXPECT_FALSE(t.getBool("q", b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(t.getFloat("sp", f));  // quoted, even with a number inside
  EXPECT_FALSE(t.has("z"));
}

TEST(TokenTree, PrintsBackWhatItParsed) {
  const std::string text = "n: \"conv 1\" k: 3 blk { x: y inner { } } e: \"\"";
  const TokenTree t = parseOk(text);
  std::ostringstream out;
  EXPECT_TRUE(t.print(out));
  EXPECT_EQ(out.str(), "n:\"conv 1\"\nk:3\nblk{\n x:y\n inner{\n }\n}\ne:\"\"\n");
  const TokenTree again = parseOk(out.str());
  std::ostringstream out2;
  again.print(out2);
  EXPECT_EQ(out2.str(), out.str());
}

TEST(TokenValue, CopiesAreDeepAndClearEmpties) {
  TokenTree inner;
  inner.entries.emplace_back("k", TokenValue("v", true));
  TokenValue a(inner);
  TokenValue b = a;
  inner.entries.clear();
  TokenTree got;
  ASSERT_TRUE(b.asTree(got));
  EXPECT_EQ(got.entries.size(), 1u);
  a.clear();
  EXPECT_EQ(a.kind(), TokenValue::kEmpty);
  EXPECT_FALSE(a.unquoted());
  EXPECT_EQ(a.text(), "");
  EXPECT_TRUE(a.tree().entries.empty());
  TokenValue c("12", true);
  c = b;  // assignment replaces the text with the tree
  EXPECT_EQ(c.kind(), TokenValue::kTree);
  uint32_t u = 0;
  EXPECT_FALSE(c.asUInt(u));
  TokenValue quoted("7");
  EXPECT_FALSE(quoted.asUInt(u));
  std::string s;
  EXPECT_TRUE(quoted.asString(s));
}

}  // namespace
}  // namespace hpc::nrxwrapper
