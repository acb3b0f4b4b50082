// Layer and parameter creators by type string, filled once at load time.
#ifndef NRXWRAPPER_LAYER_REGISTRY_H
#define NRXWRAPPER_LAYER_REGISTRY_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

using LayerCreator = Layer* (*)();
using ParameterCreator = LayerParameter* (*)();

class LayerRegistry {
 public:
  // The library's one registry.
  static LayerRegistry& instance();

  // Tests may build registries of their own.
  LayerRegistry() = default;
  LayerRegistry(const LayerRegistry&) = delete;
  LayerRegistry& operator=(const LayerRegistry&) = delete;

  // False (and nothing changes) when the type already has an entry with this id.
  bool registerLayerCreator(const std::string& type, LayerCreator creator, int32_t id);
  bool registerParameterCreator(const std::string& type, ParameterCreator creator, int32_t id);
  // The first entry with the id, else the one with the largest id (unsigned; last of equals);
  // null for an unknown type. The caller owns the object.
  Layer* createLayer(const std::string& type, int32_t id) const;
  LayerParameter* createParameter(const std::string& type, int32_t id) const;

 private:
  template <typename Creator>
  struct Entry {
    int32_t id;
    Creator creator;
  };
  std::multimap<std::string, Entry<LayerCreator>> layers_;
  std::multimap<std::string, Entry<ParameterCreator>> parameters_;
};

// Registers every built layer type in LayerRegistry::instance() (once; later calls do nothing).
// Run by the library's load-time initialiser and by test mains.
void registerAllLayerTypes();

// The 74 type strings of the engine, built or not, in registration-list order.
const std::vector<std::string>& engineTypeStrings();

}  // namespace hpc::nrxwrapper

#endif
