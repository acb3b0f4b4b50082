// Registry of the compiled-in networks by name, and the (pack name, model name) pairs that are
// routed to them.
#ifndef OV_SDK_MODEL_HARDCODE_MANAGER_H
#define OV_SDK_MODEL_HARDCODE_MANAGER_H

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "hardcode/HardcodeNetTable.h"

// The pairs whose networks are compiled in, each with the name its network is registered under.
// Filled by load-time initialisers only; read afterwards without the lock.
class CompiledModelTable {
 public:
  static CompiledModelTable& Instance();

  bool Add(const std::string& pack_name, const std::string& model_name,
           const std::string& net_name);
  bool Contains(const std::string& pack_name, const std::string& model_name) const;
  // The registered network name of the pair, or "" when the pair is not listed.
  std::string Lookup(const std::string& pack_name, const std::string& model_name) const;

 private:
  CompiledModelTable() = default;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> pairs_;
};

// Adds the library's seven pairs (an equal value for a pair already there).
bool AddCompiledModelPairs();

// Every unit that routes models includes this header, and each adds the pairs at load time.
namespace {
[[maybe_unused]] const bool kCompiledModelPairsAdded = AddCompiledModelPairs();
}

class HardcodeManager {
 public:
  struct Entry {
    HardcodeNetCreateFn create = nullptr;
    HardcodeNetDestroyFn destroy = nullptr;
  };

  static HardcodeManager& GetInstance();

  // Adds or replaces the entry of name; always true.
  bool Register(const std::string& name, HardcodeNetCreateFn create, HardcodeNetDestroyFn destroy);
  // Runs the create of name on table. False (message on standard error) for a table that is
  // already initialised or a name that is not registered.
  bool Init(const std::string& name, HardcodeNetTable* table);
  // Runs the destroy of the entry that initialised table. False when it is not initialised.
  bool Deinit(HardcodeNetTable* table);
  bool IsInitialized(const HardcodeNetTable* table);

 private:
  HardcodeManager() = default;
  std::mutex mutex_;
  std::map<std::string, Entry> pMap_;
  std::map<const HardcodeNetTable*, Entry> initialized_;
};

#endif
