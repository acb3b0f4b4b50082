// NetModel built from the engine's own text form and weight stream.
#include <cstdio>
#include <istream>
#include <sstream>
#include <unordered_map>

#include "nrxwrapper/modelparser_in.h"
#include "nrxwrapper/netmodel.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

// The ## before __VA_ARGS__ drops the comma when only a format string is passed, as the calls
// below do.
#define NRX_MODEL_ERROR(fmt, ...) \
  std::fprintf(stderr, "[%s: %d] " fmt, __FILE__, __LINE__, ##__VA_ARGS__)

// The values of a repeated key in order, walked once (the indexed getters rescan from the
// start, which is quadratic in the number of entries).
std::vector<const TokenValue*> valuesOf(const TokenTree& tree, const std::string& key) {
  // The pointers lead into the tree's own entries, so the tree must outlive the result and stay
  // unchanged while it is used.
  std::vector<const TokenValue*> v;
  for (const TokenTree::Entry& e : tree.entries)
    if (e.first == key) v.push_back(&e.second);
  return v;
}

// Texts of a repeated key up to the first value that is not text.
std::vector<std::string> textsOf(const TokenTree& tree, const std::string& key) {
  std::vector<std::string> out;
  // An entry that is not text ends the list instead of being skipped: text, block, text gives one
  // string.
  for (const TokenValue* v : valuesOf(tree, key)) {
    std::string s;
    if (!v->asString(s)) break;
    out.push_back(std::move(s));
  }
  return out;
}

// An index past the end gives 1, so callers can ask for all four dimensions of a shorter shape.
int64_t intOr1(const std::vector<const TokenValue*>& values, size_t i) {
  int32_t v = 1;
  if (i < values.size()) values[i]->asInt(v);
  return v;
}

}  // namespace

bool NetModel::initFromText(const std::string& text) {
  if (!params.empty()) {
    NRX_MODEL_ERROR("The model has already been initialized.\n");
    return false;
  }
  std::istringstream stream(text);
  // Inputs and parameters are added to the model piece by piece, so a refusal and an exception
  // both go through release() to drop a half-built network; the exception then goes on to the
  // caller.
  try {
    if (!setNetworkFromTokens(stream)) {
      release();
      return false;
    }
    calculateModel();
  } catch (...) {
    release();
    throw;
  }
  return true;
}

bool NetModel::initFromStreams(std::istream& text, std::istream& weights) {
  if (!params.empty()) {
    NRX_MODEL_ERROR("The model has already been initialized.\n");
    return false;
  }
  // The text must be read before the weights: the weight step walks params and compares each
  // record with the count that the parameter reports.
  try {
    if (!setNetworkFromTokens(text)) {
      release();
      return false;
    }
    calculateModel();
    std::vector<WeightRecord> records;
    // A failed read stops the condition here, so records of a broken stream never reach the
    // parameters.
    if (!ModelStreamReader::read(weights, records) || !setNetModelFromRecords(records)) {
      release();
      return false;
    }
  } catch (...) {
    release();
    throw;
  }
  return true;
}

bool NetModel::initFromStrings(const std::string& text, const std::string& weights) {
  std::istringstream textStream(text);
  std::istringstream weightStream(weights);
  return initFromStreams(textStream, weightStream);
}

bool NetModel::setNetworkFromTokens(std::istream& text) {
  // Declared first, so it closes last on every way out of the function, and before the caller goes
  // on to calculateModel().
  const BuildBudget budget(*this);
  TokenTree tree;
  if (!TokenParser::parse(text, tree)) {
    std::fprintf(stderr, "Cannot parse network from the given stream.\n");
    return false;
  }
  const std::vector<const TokenValue*> dims = valuesOf(tree, "input_dim");
  const std::vector<const TokenValue*> shapes = valuesOf(tree, "input_shape");
  const std::vector<const TokenValue*> inputs = valuesOf(tree, "input");
  const uint64_t D = dims.size(), S = shapes.size(), I = inputs.size();
  if (S != 0 && D != 0) {
    NRX_MODEL_ERROR("input_dim and input_shape cannot stay together.\n");
    return false;
  }
  // Two inputs need eight input_dim entries. A text with none of the three keys passes too, as 0
  // equals 4 * 0; its inputs can still come from data layers.
  if (S == 0 && D != 4 * I) {
    NRX_MODEL_ERROR("input_dim_size must be four times of input_size.\n");
    return false;
  }
  if (S != 0 && S != I) {
    NRX_MODEL_ERROR("input_size must equal to input_shape_size.\n");
    return false;
  }

  auto inputName = [&](size_t i) {
    std::string s;
    if (i < inputs.size()) inputs[i]->asString(s);
    return s;
  };
  auto addInput = [&](const std::string& name, int64_t w, int64_t h, int64_t c, int64_t n) {
    const std::string what = "input name: " + name;
    return addInputTensor(name, w, h, c, n, what.c_str());
  };

  // Each group of four is stored as n, c, h, w while addInput takes w, h, c, n, hence the reversed
  // indexes. Entries 1, 3, 112, 96 give w 96, h 112, c 3, n 1. The checks above make D a multiple
  // of four with one name for each group.
  for (size_t k = 0; k < D; k += 4)
    if (!addInput(inputName(k / 4), intOr1(dims, k + 3), intOr1(dims, k + 2), intOr1(dims, k + 1),
                  intOr1(dims, k)))
      return false;
  for (size_t i = 0; i < S; ++i) {
    TokenTree block;
    shapes[i]->asTree(block);
    // The same n, c, h, w order as above, but a block may be shorter: dims 2, 5 give n 2, c 5 and
    // 1 for h and w. Entries after the fourth are ignored.
    const std::vector<const TokenValue*> d = valuesOf(block, "dim");
    if (!addInput(inputName(i), intOr1(d, 3), intOr1(d, 2), intOr1(d, 1), intOr1(d, 0)))
      return false;
  }

  // Layer blocks in order, up to the first "layer" entry that is not a block.
  for (const TokenValue* v : valuesOf(tree, "layer")) {
    if (v->kind() != TokenValue::kTree) break;
    if (!addTokenLayer(v->tree())) return false;
  }
  return true;
}

bool NetModel::addTokenLayer(const TokenTree& block) {
  std::string type, layerName;
  block.getString("type", type);
  block.getString("name", layerName);
  const std::vector<std::string> bottomNames = textsOf(block, "bottom");
  const std::vector<std::string> topNames = textsOf(block, "top");

  // A data layer becomes network inputs, one for each top and all of the same shape, and adds
  // nothing to params. Its bottoms are not used.
  if (type == "MemoryData" || type == "Data") {
    TokenTree m;
    block.getTree("memory_data_param", m);
    uint32_t width = 1, height = 1, channels = 1, batch = 1;
    m.getUInt("width", width);
    m.getUInt("height", height);
    m.getUInt("channels", channels);
    m.getUInt("batch_size", batch);
    const std::string what = "Layer info: " + type + " " + layerName;
    for (const std::string& top : topNames)
      if (!addInputTensor(top, width, height, channels, batch, what.c_str())) return false;
    return true;
  }

  LayerParameter* p = nullptr;
  // The parameter is already in params when its settings are parsed, so if parsing throws, the
  // release() in the init methods removes it with the rest.
  if (!addParameter(type, layerName, bottomNames, topNames, &p)) return false;
  p->parseFromTokens(block);
  return true;
}

bool NetModel::setNetModelFromRecords(const std::vector<WeightRecord>& records) {
  const BuildBudget budget(*this);
  // The first record of each name.
  std::unordered_map<std::string, const WeightRecord*> byName;
  // emplace leaves an existing key alone, which is what makes the first of several equal names
  // win. The map points into records, which must not change while it is in use.
  for (const WeightRecord& r : records) byName.emplace(r.name, &r);
  static const float kNoWeights = 0.0f;
  for (LayerParameter* p : params) {
    const uint64_t needed = p->getWeightCount();
    auto it = byName.find(p->name);
    if (it == byName.end()) {
      // Only a parameter that needs weights must have a record; one that needs none is passed over
      // without a loadWeights() call.
      if (needed != 0) {
        std::fprintf(stderr,
                     "Model not found in caffemodel, but it needs %lld (in floats calculated by "
                     "nrx).layer info: %s %s\n",
                     static_cast<long long>(needed), p->getTypeName(), p->name.c_str());
        return false;
      }
      continue;
    }
    const std::vector<float>& data = it->second->data;
    // The count must match exactly, so 11 or 13 floats are refused where 12 are needed. Parameters
    // earlier in the list have their weights by then; the caller's release() clears them.
    if (data.size() != needed) {
      std::fprintf(stderr,
                   "Model size(in floats) given: %lld does not equal to %lld (calculated by "
                   "nrx).layer info: %s %s\n",
                   static_cast<long long>(data.size()), static_cast<long long>(needed),
                   p->getTypeName(), p->name.c_str());
      return false;
    }
    // data() of an empty vector may be null, so an empty record passes the address of a static
    // zero instead.
    p->loadWeights(data.empty() ? &kNoWeights : data.data());
  }
  return true;
}

}  // namespace hpc::nrxwrapper
