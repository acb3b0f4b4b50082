// Field readers: presence is "not null", wrong types read as empty values, and a missing
// required field prints its line.
#include <gtest/gtest.h>

#include "live/config.h"

namespace {

ov::Json Parse(const std::string& text) {
  std::string err;
  ov::Json j = ov::Json::parse(text, err);
  EXPECT_TRUE(err.empty()) << err;
  return j;
}

TEST(ConfigReaders, PresenceTypesAndMessages) {
  const ov::Json j = Parse(R"({"s": "text", "i": 112.9, "b": true, "f": 0.25, "a": ["x", 3, "y"],
                               "is": "7", "n": null, "bs": "true"})");
  std::string s = "old";
  int i = -5;
  bool b = false;
  float f = -1.0f;
  std::vector<std::string> a{"old"};

  testing::internal::CaptureStderr();
  EXPECT_TRUE(live::readConfigString(j, "s", &s, true));
  EXPECT_TRUE(live::readConfigInt(j, "i", &i, true));
  EXPECT_TRUE(live::readConfigBool(j, "b", &b, true));
  EXPECT_TRUE(live::readConfigFloat(j, "f", &f, true));
  EXPECT_TRUE(live::readConfigStringArray(j, "a", &a, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(s, "text");
  EXPECT_EQ(i, 112);
  EXPECT_TRUE(b);
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(a, (std::vector<std::string>{"x", "", "y"}));

  // Present with another type: read as 0 / false / "" and still true.
  EXPECT_TRUE(live::readConfigInt(j, "is", &i, true));
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(live::readConfigBool(j, "bs", &b, false));
  EXPECT_FALSE(b);
  EXPECT_TRUE(live::readConfigString(j, "i", &s, false));
  EXPECT_EQ(s, "");
  EXPECT_TRUE(live::readConfigStringArray(j, "s", &a, false));
  EXPECT_TRUE(a.empty());

  // Missing or null: false, output untouched; required ones print the line.
  i = 42;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(live::readConfigInt(j, "n", &i, true));
  EXPECT_FALSE(live::readConfigInt(j, "absent", &i, true));
  EXPECT_FALSE(live::readConfigFloat(j, "quiet", &f, false));
  EXPECT_FALSE(live::readConfigString(Parse("[1]"), "s", &s, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "error config: no item: n\nerror config: no item: absent\n"
            "error config: no item: s\n");
  EXPECT_EQ(i, 42);
}

}  // namespace
