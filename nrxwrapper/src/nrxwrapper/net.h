// One runnable instance of a network model: its own layers, tensors, blocks and workspace.
#ifndef NRXWRAPPER_NET_H
#define NRXWRAPPER_NET_H

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "nrxwrapper/layer.h"
#include "nrxwrapper/memory.h"
#include "nrxwrapper/netmodel.h"
#include "nrxwrapper/shape_guard.h"
#include "nrxwrapper/tensor.h"

namespace hpc::nrxwrapper {

class Net {
 public:
  Net() = default;
  ~Net();
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  // Has an effect only before the model is loaded. False: no memory is reused.
  void setOutputSpecified(bool specified);
  // Builds the layers (all of them for two empty lists). False for a null model, a second
  // load or an empty selection.
  bool loadNetModel(NetModel* netModel, const std::vector<std::string>& beginLayers,
                    const std::vector<std::string>& outputLayers, bool reserved = false);
  void buildLayers(const std::vector<LayerParameter*>& params);

  // Gives every tensor and the workspace its memory (reset: drop all memory first).
  bool prepare(bool reset, bool reserved = true);
  // Runs layers from..to inclusive; to past the last layer runs to the last one, from > to
  // runs nothing.
  void forwardFromTo(uint32_t from, uint32_t to);
  void forward();

  // Bytes the net's blocks and workspace hold now.
  uint64_t heldBytes() const;
  // While alive, blocks that grow on this thread count against netByteLimit() on top of what
  // the net holds. prepare and forwardFromTo open one themselves; a caller that reshapes
  // inputs opens one around the reshapes.
  MemoryBudget memoryBudget() const { return MemoryBudget(heldBytes(), netByteLimit()); }

  Tensor* getTensorByName(const std::string& name) const;
  Layer* getLayerByName(const std::string& name) const;
  const std::vector<Tensor*>& getInputTensors() const { return inputs; }
  const std::vector<Tensor*>& getOutputTensors() const { return outputs; }

  NetModel* model = nullptr;
  MemoryBlock workspace;
  std::vector<Tensor*> inputs;
  std::vector<Tensor*> outputs;
  std::vector<Tensor*> tensors;
  std::vector<MemoryBlock*> blocks;
  std::vector<Layer*> layers;
  std::deque<MemoryBlock*> freeBlocks;
  std::set<std::string> keptBlobNames;
  int32_t firstDynamicLayer = -1;
  bool outputSpecified = true;

 private:
  // 1 at i when layer i runs layer i + 1 in its own output step (Layer::canRunWithNext).
  std::vector<uint8_t> runsWithNext_;
};

}  // namespace hpc::nrxwrapper

#endif
