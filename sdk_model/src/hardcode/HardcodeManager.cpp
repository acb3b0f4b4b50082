#include "hardcode/HardcodeManager.h"

#include <cstdio>

CompiledModelTable& CompiledModelTable::Instance() {
  static CompiledModelTable table;
  return table;
}

bool CompiledModelTable::Add(const std::string& pack_name, const std::string& model_name,
                             const std::string& net_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  pairs_[{pack_name, model_name}] = net_name;
  return true;
}

bool CompiledModelTable::Contains(const std::string& pack_name,
                                  const std::string& model_name) const {
  return pairs_.count({pack_name, model_name}) != 0;
}

std::string CompiledModelTable::Lookup(const std::string& pack_name,
                                       const std::string& model_name) const {
  auto it = pairs_.find({pack_name, model_name});
  return it == pairs_.end() ? std::string() : it->second;
}

bool AddCompiledModelPairs() {
  CompiledModelTable& t = CompiledModelTable::Instance();
  t.Add("M_Align_CalcPose_Ann_106", "pose", "M_Align_CalcPose_Ann_106_pose");
  t.Add("M_Align_CalcPose_Ann_106", "mean_pose", "M_Align_CalcPose_Ann_106_mean_pose");
  t.Add("M_Align_Ulbrask_Eye_State_Analysis", "align", "M_Align_Ulbrask_Eye_State_Analysis_align");
  t.Add("M_Align_occlusion_106", "align", "M_Align_occlusion_106_align");
  t.Add("M_Detect_Vashmire_SmallFace_IR_AND_RGB", "proposal_final",
        "M_Detect_Vashmire_SmallFace_IR_AND_RGB_proposal_final");
  t.Add("M_Verify_Mobilenetv2Pruned_RGB", "net_001", "M_Verify_Mobilenetv2Pruned_RGB_net_001");
  t.Add("M_Liveness_Antispoofing_General", "caffe_model",
        "M_Liveness_Antispoofing_General_caffe_model");
  return true;
}

HardcodeManager& HardcodeManager::GetInstance() {
  static HardcodeManager manager;
  return manager;
}

bool HardcodeManager::Register(const std::string& name, HardcodeNetCreateFn create,
                               HardcodeNetDestroyFn destroy) {
  std::lock_guard<std::mutex> lock(mutex_);
  pMap_[name] = Entry{create, destroy};
  return true;
}

bool HardcodeManager::Init(const std::string& name, HardcodeNetTable* table) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (initialized_.count(table)) {
    std::fprintf(stderr, "net already initialized.\n");
    return false;
  }
  auto i = pMap_.find(name);
  if (i == pMap_.end() || !table || !i->second.create) {
    std::fprintf(stderr, "init %s: return false. because i == pMap_.end()\n", name.c_str());
    return false;
  }
  i->second.create(table);
  initialized_[table] = i->second;
  return true;
}

bool HardcodeManager::Deinit(HardcodeNetTable* table) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto i = initialized_.find(table);
  if (i == initialized_.end()) {
    std::fprintf(stderr, "net not initialized.\n");
    return false;
  }
  if (i->second.destroy) i->second.destroy(table);
  initialized_.erase(i);
  return true;
}

bool HardcodeManager::IsInitialized(const HardcodeNetTable* table) {
  std::lock_guard<std::mutex> lock(mutex_);
  return initialized_.count(table) != 0;
}
