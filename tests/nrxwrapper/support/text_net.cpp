#include "support/text_net.h"

#include <cstdint>
#include <cstring>

namespace nrx_test {

using namespace hpc::nrxwrapper;

namespace {

void putU32(std::string& s, uint32_t v) {
  for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

}  // namespace

std::string weightStream(const Records& records) {
  std::string headers;
  for (const auto& r : records) {
    headers += r.first;
    headers.push_back('\0');
    putU32(headers, static_cast<uint32_t>(r.second.size()));
  }
  std::string s = {6, 0, 0, 0};
  putU32(s, static_cast<uint32_t>(12 + headers.size()));
  putU32(s, static_cast<uint32_t>(records.size()));
  s += headers;
  for (const auto& r : records) {
    for (float f : r.second) {
      uint32_t u;
      std::memcpy(&u, &f, 4);
      putU32(s, u);
    }
  }
  return s;
}

EngineNet buildFromText(const std::string& text, const Records& records) {
  EngineNet e;
  e.model = std::make_unique<NetModel>(NetModelOptions());
  if (!e.model->initFromStrings(text, weightStream(records))) return e;
  e.net = std::make_unique<Net>();
  if (!e.net->loadNetModel(e.model.get(), {}, {})) return e;
  e.net->prepare(false);
  e.ok = true;
  return e;
}

}  // namespace nrx_test
