// Where the unlock tool writes a face's verdicts: under its box, inside the face's own frame and
// clear of the border drawn around it. Words are wrapped into lines that fit the frame (a lone
// word too wide for it keeps a line of its own), the lines shifted left as one block so that none
// runs past the right edge, and lifted so that the last one stays above the bottom edge. Plain
// integer layout over a measure of text width, so that it is tested without drawing.
#ifndef OV_TOOLS_UNLOCK_LABEL_LAYOUT_H
#define OV_TOOLS_UNLOCK_LABEL_LAYOUT_H

#include <algorithm>
#include <string>
#include <vector>

namespace unlocktool {

// Pixels of one line of the font above and below its baseline, and between two lines. A line
// drawn at (x, baseline) covers columns x to x + width - 1 and rows baseline - ascent to
// baseline + descent - 1.
struct LabelFont {
  int ascent, descent, gap;
};

struct LabelLine {
  std::string text;
  int x, baseline;  // left end and baseline in the frame's pixels
};

// The label `text` under a box whose left column is `left` and bottom row `bottom`, in a frame
// of cols x rows pixels whose outer `margin` pixels stay clear; widthOf(s) is the drawn width of
// s in pixels.
template <typename WidthOf>
std::vector<LabelLine> layoutLabel(const std::string& text, int cols, int rows, int margin,
                                   int left, int bottom, const LabelFont& font, WidthOf widthOf) {
  const int room = cols - 2 * margin;
  std::vector<LabelLine> lines;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (!lines.empty() && widthOf(lines.back().text + " " + word) <= room)
      lines.back().text += " " + word;
    else
      lines.push_back({word, 0, 0});
    at = end;
  }
  int widest = 0;
  for (const LabelLine& l : lines) widest = std::max(widest, widthOf(l.text));
  const int x = std::max(margin, std::min(left, cols - margin - widest));
  // 12 rows under the box, unless the block would pass the bottom edge; never above the top.
  const int step = font.ascent + font.descent + font.gap;
  const int count = int(lines.size());
  const int lowest = rows - margin - font.descent - (count > 0 ? count - 1 : 0) * step;
  const int first = std::max(margin + font.ascent, std::min(std::min(bottom, rows) + 12, lowest));
  for (int i = 0; i < count; ++i) {
    lines[size_t(i)].x = x;
    lines[size_t(i)].baseline = first + i * step;
  }
  return lines;
}

}  // namespace unlocktool

#endif
