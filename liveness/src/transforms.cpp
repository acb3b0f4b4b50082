#include "live/transforms.h"

#include <ovfaceunlock.h>

#include <cstdlib>

namespace live {

namespace {

constexpr long kMaxSide = 8192;

// The leading number of word as atoi reads it (space, sign, digits; 0 without digits), but
// saturated at the long range instead of undefined beyond it.
long leadingNumber(const std::string& word) { return std::strtol(word.c_str(), nullptr, 10); }

// output as a copy of input; a missing input (or one without an image) leaves it empty.
void copyInto(const Frame* input, Frame* output) {
  if (input == output) return;
  if (input == nullptr || input->image == nullptr)
    output->Clear();
  else
    output->CopyFrom(*input);
}

}  // namespace

std::string popTransformWord(std::string* rest) {
  const size_t begin = rest->find_first_not_of('_');
  if (begin == std::string::npos) {
    rest->clear();
    return std::string();
  }
  const size_t end = rest->find('_', begin);
  std::string word =
      rest->substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  if (end == std::string::npos)
    rest->clear();
  else
    rest->erase(0, end);
  return word;
}

int applyTransform(const std::string& text, const Frame* input, Frame* output) {
  if (output == nullptr) return CV_ERR_INVALID_ARG;
  copyInto(input, output);
  std::string rest = text;
  const std::string op = popTransformWord(&rest);
  if (op == "resize") {
    const long w = leadingNumber(popTransformWord(&rest));
    const long h = leadingNumber(popTransformWord(&rest));
    // No image of a side below 1 can be made, and a huge one is no network input.
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return CV_ERR_UNSUPPORTED;
    output->Resize(static_cast<int>(w), static_cast<int>(h));
    return 0;
  }
  if (op == "enhancedark") {
    output->EnhanceDark();
    return 0;
  }
  if (op == "color") {
    const std::string to = popTransformWord(&rest);
    if (to == "bgr") {
      output->ToBGR();
      return 0;
    }
    if (to == "gray") {
      output->ToGray();
      return 0;
    }
  }
  return CV_ERR_UNSUPPORTED;
}

int applyTransforms(const std::vector<std::string>& texts, const Frame* input, Frame* output) {
  if (output == nullptr) return CV_ERR_INVALID_ARG;
  copyInto(input, output);
  // Each step works on the previous result in place: the same frame as a copy of it would
  // give, without copying it (a refused step changes nothing).
  for (const std::string& t : texts) {
    const int rc = applyTransform(t, output, output);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace live
