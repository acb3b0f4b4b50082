// The unlock tool's verdict labels: every line inside its frame, clear of the margin, whatever
// the box's place; words kept whole and in order; a label that fits stays where it always was.
#include "label_layout.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using unlocktool::LabelFont;
using unlocktool::LabelLine;
using unlocktool::layoutLabel;

constexpr LabelFont kFont{8, 4, 2};
constexpr int kMargin = 2;
const std::string kVerdicts = "q:ok live:0.34 eyes:cc match:0.26";

// 7 pixels a character, as a fixed-pitch font would draw.
int Width(const std::string& s) { return 7 * int(s.size()); }

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

std::vector<LabelLine> Layout(const std::string& text, int cols, int rows, int left, int bottom) {
  return layoutLabel(text, cols, rows, kMargin, left, bottom, kFont, Width);
}

TEST(LabelLayout, EveryLineInsideItsFrame) {
  struct Case {
    int cols, rows, bottom;
    const char* text;
  };
  // The verdicts are 231 pixels wide: frames that hold them on one line, and narrower ones
  // that wrap them; boxes from inside the frame to past either edge.
  for (const Case c :
       {Case{320, 240, 150, kVerdicts.c_str()}, Case{240, 240, 230, kVerdicts.c_str()},
        Case{236, 60, 40, kVerdicts.c_str()}, Case{120, 240, 250, kVerdicts.c_str()},
        Case{64, 120, -30, kVerdicts.c_str()}, Case{40, 200, 100, "q:ok match:1.00"},
        Case{320, 240, 100, "q:no"}}) {
    for (int left = -10; left <= c.cols + 10; ++left) {
      const std::vector<LabelLine> lines = Layout(c.text, c.cols, c.rows, left, c.bottom);
      std::vector<std::string> words;
      for (const LabelLine& l : lines) {
        const std::string where = std::to_string(c.cols) + "x" + std::to_string(c.rows) + " left " +
                                  std::to_string(left) + " '" + l.text + "'";
        const std::vector<std::string> w = Words(l.text);
        ASSERT_FALSE(w.empty()) << where;
        words.insert(words.end(), w.begin(), w.end());
        EXPECT_GE(l.x, kMargin) << where;
        EXPECT_GE(l.baseline - kFont.ascent, kMargin) << where;
        EXPECT_LE(l.baseline + kFont.descent, c.rows - kMargin) << where;
        // Only a lone word wider than the frame may reach past its right edge.
        if (w.size() > 1 || Width(l.text) <= c.cols - 2 * kMargin) {
          EXPECT_LE(l.x + Width(l.text), c.cols - kMargin) << where;
        }
      }
      EXPECT_EQ(words, Words(c.text)) << c.cols << " left " << left;
      for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].x, lines[0].x);
        EXPECT_EQ(lines[i].baseline - lines[i - 1].baseline, 14);
      }
    }
  }
}

TEST(LabelLayout, PlacesAndWraps) {
  // Room to spare: at the box's left column, 12 rows under it.
  std::vector<LabelLine> l = Layout(kVerdicts, 320, 240, 40, 150);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].text, kVerdicts);
  EXPECT_EQ(l[0].x, 40);
  EXPECT_EQ(l[0].baseline, 162);
  // A box near the right edge: the whole line shifted left to end at the margin.
  l = Layout(kVerdicts, 320, 240, 250, 150);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].x, 320 - 2 - 231);
  // At the bottom edge: lifted above the margin.
  l = Layout(kVerdicts, 320, 240, 40, 238);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].baseline, 240 - 2 - 4);
  // A frame narrower than the verdicts: as many whole words per line as fit in 116 pixels.
  l = Layout(kVerdicts, 120, 240, 60, 100);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].text, "q:ok live:0.34");
  EXPECT_EQ(l[1].text, "eyes:cc");
  EXPECT_EQ(l[2].text, "match:0.26");
  EXPECT_EQ(l[0].x, 120 - 2 - 98);
  EXPECT_EQ(l[0].baseline, 112);
  // A word wider than the frame keeps a line of its own at the left margin.
  l = Layout("q:ok match:1.00", 40, 100, 10, 50);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[1].text, "match:1.00");
  EXPECT_EQ(l[1].x, 2);
  EXPECT_TRUE(Layout("", 320, 240, 10, 10).empty());
}

}  // namespace
