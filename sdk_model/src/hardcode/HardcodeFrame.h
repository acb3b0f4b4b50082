// The frame shared by the compiled-in networks: per-unit one-time state (handle, convolution
// descriptors, constant weight descriptors over the embedded arrays), per-instance contexts
// with grow-only 64-byte aligned buffers, and the create, reshape, forward, lookup and destroy
// steps, all driven by the unit's layer table (net_layout.h).
//
// A unit is one source file: its layout header, its embedded weight symbol and the line
//   OV_HARDCODE_UNIT(<registered name>, <layout spec>, <weights symbol>)
// which defines the unit's functions <name>_create, _destroy, _initOnce, _releaseOnce,
// _setInputShape, _getInput, _getOutput, _getTensorByName, _getLayerByName, _reshape and
// _forward, and registers create and destroy with the HardcodeManager at load time.
#ifndef OV_SDK_MODEL_HARDCODE_FRAME_H
#define OV_SDK_MODEL_HARDCODE_FRAME_H

#include <pthread.h>

#include <cstdint>
#include <vector>

#include "hardcode/HardcodeManager.h"
#include "hardcode/HardcodeNetTable.h"
#include "hardcode/net_layout.h"
#include "kl/handle.h"
#include "kl/ops_conv.h"
#include "kl/tensor.h"

namespace hardcode {

// Largest single buffer an instance allocates; a larger blob is refused.
constexpr uint64_t kMaxBufferBytes = uint64_t(1) << 30;

// Constant records of one layer, set once by initOnce and only read afterwards.
struct LayerConst {
  ConvDesc* conv = nullptr;
  TensorDesc filter{};  // convolution filter or fully connected weight descriptor
  TensorDesc bias{};
  TensorDesc slope{};
  const float* filter_data = nullptr;  // packed filter / packed FC weights / slopes
  const float* bias_data = nullptr;
};

struct UnitState {
  const NetSpec* spec;
  const unsigned char* weights_begin;
  const unsigned char* weights_end;
  pthread_once_t once;
  bool ready;  // false when initOnce failed; every create then gives an unusable instance
  KernelHandle* handle;
  std::vector<LayerConst> layers;
  int max_tops;
};

// The one-time steps and the instance steps; the unit macro forwards to these.
void initUnit(UnitState* unit, void (*release)());
void releaseUnit(UnitState* unit);
int32_t createInstance(UnitState* unit, HardcodeNetTable* table);
void destroyInstance(HardcodeNetTable* table);

HardcodeNetStatus setInputShape(HardcodeNetContext* ctx, int32_t index, int32_t w, int32_t h,
                                int32_t c, int32_t n);
HardcodeNetStatus getInput(HardcodeNetContext* ctx, int32_t index, float** buf, TensorDesc* desc);
HardcodeNetStatus getOutput(HardcodeNetContext* ctx, int32_t index, float** buf, TensorDesc* desc);
HardcodeNetStatus getTensorByName(HardcodeNetContext* ctx, const char* name, float** buf,
                                  TensorDesc* desc);
HardcodeNetStatus getLayerByName(HardcodeNetContext* ctx, const char* name, int32_t top,
                                 float** buf, TensorDesc* desc);
HardcodeNetStatus reshape(HardcodeNetContext* ctx);
HardcodeNetStatus forward(HardcodeNetContext* ctx);

// For tests and tools: the unit state behind an instance, and an instance's buffer capacity
// (blob index, or blob_count for the workspace).
const UnitState* unitOf(const HardcodeNetContext* ctx);
uint64_t bufferCapacity(const HardcodeNetContext* ctx, int index);

}  // namespace hardcode

#define OV_HARDCODE_UNIT(NAME, SPEC, WEIGHTS)                                                      \
  extern "C" const unsigned char WEIGHTS[];                                                        \
  extern "C" const unsigned char WEIGHTS##_end[];                                                  \
  namespace {                                                                                      \
  hardcode::UnitState NAME##_unit = {                                                              \
      &(SPEC), WEIGHTS, WEIGHTS##_end, PTHREAD_ONCE_INIT, false, nullptr, {}, 0};                  \
  void NAME##_releaseOnce() { hardcode::releaseUnit(&NAME##_unit); }                               \
  void NAME##_initOnce() { hardcode::initUnit(&NAME##_unit, NAME##_releaseOnce); }                 \
  HardcodeNetStatus NAME##_setInputShape(HardcodeNetContext* c, int32_t i, int32_t w, int32_t h,   \
                                         int32_t ch, int32_t n) {                                  \
    return hardcode::setInputShape(c, i, w, h, ch, n);                                             \
  }                                                                                                \
  HardcodeNetStatus NAME##_getInput(HardcodeNetContext* c, int32_t i, float** b, TensorDesc* d) {  \
    return hardcode::getInput(c, i, b, d);                                                         \
  }                                                                                                \
  HardcodeNetStatus NAME##_getOutput(HardcodeNetContext* c, int32_t i, float** b, TensorDesc* d) { \
    return hardcode::getOutput(c, i, b, d);                                                        \
  }                                                                                                \
  HardcodeNetStatus NAME##_getTensorByName(HardcodeNetContext* c, const char* s, float** b,        \
                                           TensorDesc* d) {                                        \
    return hardcode::getTensorByName(c, s, b, d);                                                  \
  }                                                                                                \
  HardcodeNetStatus NAME##_getLayerByName(HardcodeNetContext* c, const char* s, int32_t t,         \
                                          float** b, TensorDesc* d) {                              \
    return hardcode::getLayerByName(c, s, t, b, d);                                                \
  }                                                                                                \
  HardcodeNetStatus NAME##_reshape(HardcodeNetContext* c) { return hardcode::reshape(c); }         \
  HardcodeNetStatus NAME##_forward(HardcodeNetContext* c) { return hardcode::forward(c); }         \
  int32_t NAME##_create(HardcodeNetTable* table) {                                                 \
    pthread_once(&NAME##_unit.once, NAME##_initOnce);                                              \
    int32_t r = hardcode::createInstance(&NAME##_unit, table);                                     \
    table->setInputShape = NAME##_setInputShape;                                                   \
    table->getInput = NAME##_getInput;                                                             \
    table->getOutput = NAME##_getOutput;                                                           \
    table->getTensorByName = NAME##_getTensorByName;                                               \
    table->getLayerByName = NAME##_getLayerByName;                                                 \
    table->reshape = NAME##_reshape;                                                               \
    table->forward = NAME##_forward;                                                               \
    return r;                                                                                      \
  }                                                                                                \
  void NAME##_destroy(HardcodeNetTable* table) { hardcode::destroyInstance(table); }               \
  [[maybe_unused]] const bool NAME##_registered =                                                  \
      HardcodeManager::GetInstance().Register(#NAME, NAME##_create, NAME##_destroy);               \
  }

#endif
