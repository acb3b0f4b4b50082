#include "nrxwrapper/net.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "nrxwrapper/layer_registry.h"
#include "nrxwrapper/shape_guard.h"

namespace hpc::nrxwrapper {

namespace {

#define NRX_NET_ERROR(fmt, ...) \
  std::fprintf(stderr, "[%s: %d] " fmt, __FILE__, __LINE__, ##__VA_ARGS__)

// For each model tensor, the ascending indices of the parameters that read or write it.
using IndexLists = std::unordered_map<const Tensor*, std::vector<size_t>>;

void indexUses(const std::vector<LayerParameter*>& params, IndexLists& readers,
               IndexLists& writers) {
  for (size_t i = 0; i < params.size(); ++i) {
    for (const Tensor* t : params[i]->bottoms) {
      auto& v = readers[t];
      if (v.empty() || v.back() != i) v.push_back(i);
    }
    for (const Tensor* t : params[i]->tops) {
      auto& v = writers[t];
      if (v.empty() || v.back() != i) v.push_back(i);
    }
  }
}

// Nets of one model share its handle; with a worker pool only one of them may drive it at a
// time. Without a pool nothing is shared at run time and no lock is taken.
std::unique_lock<std::mutex> lockPool(const NetModel* model) {
  if (model && model->kernelHandle && model->kernelHandle->pool)
    return std::unique_lock<std::mutex>(model->poolMutex);
  return std::unique_lock<std::mutex>();
}

}  // namespace

Net::~Net() {
  model = nullptr;
  for (Layer* l : layers) delete l;
  for (MemoryBlock* b : blocks) delete b;
  for (Tensor* t : tensors) delete t;
  layers.clear();
  blocks.clear();
  tensors.clear();
}

void Net::setOutputSpecified(bool specified) {
  if (!model) outputSpecified = specified;
}

bool Net::loadNetModel(NetModel* netModel, const std::vector<std::string>& beginLayers,
                       const std::vector<std::string>& outputLayers, bool) {
  if (!netModel || model) return false;
  model = netModel;
  model->notifyUse();
  const std::vector<LayerParameter*>& params = model->params;

  if (beginLayers.empty() && outputLayers.empty()) {
    buildLayers(params);
    // Inputs in the model's input order.
    std::vector<Tensor*> ordered;
    std::unordered_set<Tensor*> taken;
    for (const Tensor* mt : model->inputTensors)
      for (Tensor* t : inputs)
        if (t->name == mt->name && taken.insert(t).second) ordered.push_back(t);
    for (Tensor* t : inputs)
      if (!taken.count(t)) ordered.push_back(t);
    inputs.swap(ordered);
    return true;
  }

  std::set<size_t> begins, outs;
  for (const std::string& n : beginLayers) {
    const int32_t i = model->getLayerParameterIndex(n);
    if (i < 0)
      NRX_NET_ERROR("%s is not found.\n", n.c_str());
    else
      begins.insert(static_cast<size_t>(i));
  }
  for (const std::string& n : outputLayers) {
    const int32_t i = model->getLayerParameterIndex(n);
    if (i < 0)
      NRX_NET_ERROR("%s is not found.\n", n.c_str());
    else
      outs.insert(static_cast<size_t>(i));
  }

  IndexLists readers, writers;
  indexUses(params, readers, writers);

  // Tensors that the requested outputs depend on: walk back through the last writers.
  std::unordered_set<const Tensor*> needed;
  {
    std::priority_queue<size_t> todo(outs.begin(), outs.end());
    std::vector<bool> seen(params.size(), false);
    while (!todo.empty()) {
      const size_t i = todo.top();
      todo.pop();
      if (seen[i]) continue;
      seen[i] = true;
      for (const Tensor* t : params[i]->bottoms) {
        needed.insert(t);
        const auto& w = writers[t];
        auto it = std::lower_bound(w.begin(), w.end(), i);
        if (it != w.begin()) todo.push(*(it - 1));
      }
    }
  }

  // Layers reached forward from the begin layers through needed blobs.
  std::vector<bool> selected(params.size(), false);
  {
    std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> todo(begins.begin(),
                                                                                begins.end());
    while (!todo.empty()) {
      const size_t i = todo.top();
      todo.pop();
      if (selected[i]) continue;
      selected[i] = true;
      for (const Tensor* t : params[i]->tops) {
        if (!outs.empty() && !needed.count(t)) continue;
        const auto& r = readers[t];
        auto it = std::upper_bound(r.begin(), r.end(), i);
        if (it != r.end()) todo.push(*it);
      }
    }
  }

  std::vector<LayerParameter*> build;
  for (size_t i = 0; i < params.size(); ++i)
    if (selected[i]) build.push_back(params[i]);
  if (build.empty()) return false;
  for (const std::string& n : outputLayers) {
    const int32_t i = model->getLayerParameterIndex(n);
    if (i >= 0 && !selected[static_cast<size_t>(i)])
      NRX_NET_ERROR("Output layer specified: %s cannot infered by begs specified.\n", n.c_str());
  }
  buildLayers(build);
  return true;
}

void Net::buildLayers(const std::vector<LayerParameter*>& params) {
  const size_t count = params.size();
  firstDynamicLayer = static_cast<int32_t>(count);

  // Last reader of every model tensor and of every blob name, so each test below is a lookup
  // instead of a scan over the later layers.
  std::unordered_map<const Tensor*, size_t> lastReader;
  std::unordered_map<std::string, size_t> lastReaderByName;
  for (size_t i = 0; i < count; ++i) {
    for (const Tensor* t : params[i]->bottoms) {
      lastReader[t] = i;
      lastReaderByName[t->name] = i;
    }
  }
  auto readLater = [&](const Tensor* modelTensor, size_t i) {
    auto it = lastReader.find(modelTensor);
    return it != lastReader.end() && it->second > i;
  };
  auto nameReadLater = [&](const std::string& name, size_t i) {
    auto it = lastReaderByName.find(name);
    return it != lastReaderByName.end() && it->second > i;
  };

  std::unordered_map<std::string, Tensor*> byName;
  for (Tensor* t : tensors) byName.emplace(t->name, t);
  std::unordered_set<const Tensor*> lent;
  std::unordered_set<const Tensor*> unwritten;
  std::map<std::string, Tensor*> candidates;

  auto newTensor = [&](const Tensor& modelTensor) {
    std::unique_ptr<Tensor> t(new Tensor());
    t->name = modelTensor.name;
    t->setDesc(modelTensor.desc);
    tensors.push_back(t.get());
    byName.emplace(t->name, t.get());
    return t.release();
  };
  auto newBlock = [&] {
    std::unique_ptr<MemoryBlock> b(new MemoryBlock());
    blocks.push_back(b.get());
    return b.release();
  };

  for (size_t i = 0; i < count; ++i) {
    LayerParameter* p = params[i];
    if (p->hasDynamicShape() && firstDynamicLayer == static_cast<int32_t>(count))
      firstDynamicLayer = static_cast<int32_t>(i);

    std::unique_ptr<Layer> layer(LayerRegistry::instance().createLayer(p->getTypeName(), -1));
    if (!layer) {
      char text[256];
      std::snprintf(text, sizeof text, "[%s] Cannot create layer. Layer type: %s\n", getVersion(),
                    p->getTypeName());
      throw std::runtime_error(text);
    }

    for (Tensor* mb : p->bottoms) {
      auto it = byName.find(mb->name);
      Tensor* t;
      if (it != byName.end()) {
        t = it->second;
      } else {
        t = newTensor(*mb);
        t->shareMemory(newBlock(), true);
        inputs.push_back(t);
      }
      layer->bottoms.push_back(t);
    }
    for (size_t j = 0; j < p->tops.size(); ++j) {
      const Tensor* mt = p->tops[j];
      auto it = byName.find(mt->name);
      Tensor* t;
      if (it != byName.end()) {
        t = it->second;
      } else {
        t = newTensor(*mt);
        if (!p->hasTopIndex(static_cast<int32_t>(j))) {
          MemoryBlock* b;
          if (!p->writesTops()) {
            // Nothing writes this top: a fresh (zeroed) block that is never handed on.
            b = newBlock();
            unwritten.insert(t);
          } else if (!freeBlocks.empty()) {
            b = freeBlocks.front();
            freeBlocks.pop_front();
          } else {
            b = newBlock();
          }
          t->shareMemory(b, true);
        }
      }
      if (!readLater(mt, i)) candidates[mt->name] = t;
      layer->tops.push_back(t);
    }

    layer->param = p;
    layer->setup();
    Layer* built = layer.release();
    layers.push_back(built);

    for (int32_t a : p->aliasedBottoms)
      if (a >= 0 && static_cast<size_t>(a) < built->bottoms.size())
        lent.insert(built->bottoms[static_cast<size_t>(a)]);
    if (!outputSpecified) continue;
    const auto& bottoms = built->bottoms;
    for (size_t k = 0; k < bottoms.size(); ++k) {
      Tensor* t = bottoms[k];
      if (keptBlobNames.count(t->name)) continue;
      if (p->hasBottomIndex(static_cast<int32_t>(k))) continue;
      if (std::find(bottoms.begin() + static_cast<std::ptrdiff_t>(k) + 1, bottoms.end(), t) !=
          bottoms.end())
        continue;
      if (std::find(built->tops.begin(), built->tops.end(), t) != built->tops.end()) continue;
      if (nameReadLater(t->name, i)) continue;
      if (!t->memory || lent.count(t) || unwritten.count(t)) continue;
      freeBlocks.push_back(t->memory);
    }
  }

  outputs.clear();
  for (auto& c : candidates) outputs.push_back(c.second);

  // Pairs run as one step: both before the first dynamic-shape layer, the second not already
  // taken by an earlier pair.
  runsWithNext_.assign(layers.size(), 0);
  for (size_t i = 0; i + 1 < layers.size() && i + 1 < static_cast<size_t>(firstDynamicLayer); ++i) {
    if (layers[i]->canRunWithNext(*layers[i + 1])) {
      runsWithNext_[i] = 1;
      ++i;
    }
  }
}

bool Net::prepare(bool reset, bool) {
  if (model) model->notifyUse();
  const std::unique_lock<std::mutex> pool = lockPool(model);
  if (reset) {
    workspace.reset();
    for (MemoryBlock* b : blocks) b->reset();
  }
  const MemoryBudget budget = memoryBudget();
  for (Tensor* t : inputs) t->allocate();
  uint32_t most = 0;
  for (Layer* l : layers) {
    l->init();
    most = std::max(most, l->workspaceBytes);
  }
  requireScratchBytes(most);
  workspace.allocate(most);
  for (Layer* l : layers) l->workspace = &workspace;
  return true;
}

void Net::forwardFromTo(uint32_t from, uint32_t to) {
  if (model) model->notifyUse();
  if (layers.empty()) return;
  const uint32_t last = static_cast<uint32_t>(layers.size() - 1);
  if (to > last) {
    NRX_NET_ERROR("layer %u is past the last layer %u; running to the last layer.\n", to, last);
    to = last;
  }
  if (from > to) return;
  const std::unique_lock<std::mutex> pool = lockPool(model);
  const MemoryBudget budget = memoryBudget();
  const uint32_t dynamicFrom =
      firstDynamicLayer < 0 ? 0u : static_cast<uint32_t>(firstDynamicLayer);
  const uint32_t s = std::min(to + 1, dynamicFrom);
  for (uint32_t i = from; i < s; ++i) {
    if (i + 1 < s && i < runsWithNext_.size() && runsWithNext_[i]) {
      layers[i]->forwardWithNext(*layers[i + 1]);
      ++i;
    } else {
      layers[i]->forward();
    }
  }
  for (uint32_t i = std::max(from, s); i <= to; ++i) {
    Layer* l = layers[i];
    if (l->hasChangedInput()) {
      std::vector<TensorDesc> before;
      before.reserve(l->tops.size());
      for (const Tensor* t : l->tops) before.push_back(t->desc);
      l->reshape();
      for (size_t k = 0; k < l->tops.size(); ++k) {
        const TensorDesc& a = before[k];
        const TensorDesc& b = l->tops[k]->desc;
        l->tops[k]->shapeChanged = a.dims[0] != b.dims[0] || a.dims[1] != b.dims[1] ||
                                   a.dims[2] != b.dims[2] || a.dims[3] != b.dims[3] ||
                                   a.dataType != b.dataType;
      }
      requireScratchBytes(l->workspaceBytes);
      workspace.allocate(l->workspaceBytes);
    } else {
      l->clearOutputChanged();
    }
    l->forward();
  }
}

void Net::forward() {
  if (layers.empty()) return;
  forwardFromTo(0, static_cast<uint32_t>(layers.size() - 1));
}

uint64_t Net::heldBytes() const {
  uint64_t held = workspace.bytes;
  for (const MemoryBlock* b : blocks) held += b->bytes;
  return held;
}

Tensor* Net::getTensorByName(const std::string& name) const {
  for (Tensor* t : tensors)
    if (t->name == name) return t;
  return nullptr;
}

Layer* Net::getLayerByName(const std::string& name) const {
  for (Layer* l : layers)
    if (l->param && l->param->name == name) return l;
  return nullptr;
}

}  // namespace hpc::nrxwrapper
