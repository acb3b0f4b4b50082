#include <ov/json.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>

using ov::Json;

namespace {
Json parse_ok(const std::string& text) {
  std::string err;
  Json j = Json::parse(text, err);
  EXPECT_TRUE(err.empty()) << text << ": " << err;
  return j;
}
bool fails(const std::string& text) {
  std::string err;
  Json j = Json::parse(text, err);
  return !err.empty() && j.is_null();
}
}  // namespace

TEST(Json, MissingOrWrongTypeReadsAsDefault) {
  Json j =
      parse_ok(R"({"n": 2.9, "s": "text", "b": true, "z": null, "a": [1, "x"], "o": {"k": 1}})");
  EXPECT_DOUBLE_EQ(j["n"].number_value(), 2.9);
  EXPECT_EQ(j["n"].int_value(), 2);
  EXPECT_EQ(j["s"].string_value(), "text");
  EXPECT_TRUE(j["b"].bool_value());
  // A member that is JSON null reads as absent.
  EXPECT_TRUE(j["z"].is_null());
  EXPECT_TRUE(j["missing"].is_null());
  // Wrong types give the neutral value, never a conversion.
  EXPECT_EQ(j["b"].number_value(), 0.0);
  EXPECT_EQ(j["n"].string_value(), "");
  EXPECT_FALSE(j["n"].bool_value());
  EXPECT_TRUE(j["s"].array_items().empty());
  EXPECT_EQ(j["a"].array_items().size(), 2u);
  EXPECT_EQ(j["a"][1].string_value(), "x");
  EXPECT_TRUE(j["a"][7].is_null());
  EXPECT_EQ(j["o"]["k"].int_value(), 1);
  // Indexing something that is not an object or array is null, at any depth.
  EXPECT_TRUE(j["n"]["k"].is_null());
  EXPECT_TRUE(j["s"][0].is_null());
  EXPECT_TRUE(j["missing"]["deeper"]["still"].is_null());
  // Values stay valid after the document they came from goes out of scope.
  Json inner = parse_ok(R"({"x": {"y": 5}})")["x"];
  EXPECT_EQ(inner["y"].int_value(), 5);
}

TEST(Json, IntValueTruncatesTowardZeroAndSaturates) {
  struct Case {
    const char* text;
    int want;
  };
  const Case cases[] = {
      {"-2.9", -2},
      {"2.9", 2},
      {"0.5", 0},
      {"-0.5", 0},
      {"1e12", INT_MAX},
      {"-1e12", INT_MIN},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"18446744073709551615", INT_MAX},
      {"\"7\"", 0},
      {"true", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_ok(c.text).int_value(), c.want) << c.text;
  }
}

TEST(Json, RejectsWhatTheSettingsFormatDoesNot) {
  EXPECT_TRUE(fails(""));
  EXPECT_TRUE(fails("{"));
  EXPECT_TRUE(fails("{\"a\": 1,}"));
  EXPECT_TRUE(fails("// c\n{}"));
  EXPECT_TRUE(fails("{} /* c */"));
  EXPECT_TRUE(fails("\xEF\xBB\xBF{}"));
  EXPECT_TRUE(fails("1e400"));
  EXPECT_TRUE(fails("{} x"));
}

TEST(Json, NestingLimit) {
  auto nested = [](int n, const std::string& inner = "") {
    return std::string(n, '[') + inner + std::string(n, ']');
  };
  EXPECT_FALSE(fails(nested(201)));
  EXPECT_TRUE(fails(nested(202)));
  EXPECT_TRUE(fails(nested(100000)));  // no stack exhaustion
  // The limit is on values: a scalar inside 200 containers is the deepest accepted.
  EXPECT_FALSE(fails(nested(200, "1")));
  EXPECT_TRUE(fails(nested(201, "1")));
  EXPECT_TRUE(fails(nested(201, "\"s\"")));
  std::string objects;
  for (int i = 0; i < 200; ++i) objects += "{\"k\":";
  EXPECT_FALSE(fails(objects + "{}" + std::string(200, '}')));
  EXPECT_TRUE(fails(objects + "{\"k\": 1}" + std::string(200, '}')));
}

// What a settings text may be: any single JSON value with blanks around it, nothing more.
TEST(Json, TextForms) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {" \t\r\n{\"a\": 1} \n", true},
      {"5", true},
      {"\"s\"", true},
      {"[]", true},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"+1", false},
      {"NaN", false},
      {"Infinity", false},
      {"'a'", false},
      {"{a: 1}", false},
      {"[1] [2]", false},
      {" ", false},
      {"\f{}", false},
      {"\"\\x\"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(!fails(c.text), c.ok) << c.text;
}

TEST(Json, NullDocumentAndDuplicateKeys) {
  EXPECT_TRUE(parse_ok("null").is_null());
  EXPECT_EQ(parse_ok(R"({"k": 1, "k": 2})")["k"].int_value(), 2);
  EXPECT_EQ(parse_ok("[1,2]")["k"].int_value(), 0);
}
