/* The record through which a compiled-in network is shaped, filled, run and read. The caller
 * (a network model) allocates and owns it; the unit's create fills it and its destroy releases
 * what create made. Every function takes the table's context first. */
#ifndef OV_SDK_MODEL_HARDCODE_NET_TABLE_H
#define OV_SDK_MODEL_HARDCODE_NET_TABLE_H

#include <stdint.h>

#include "kl/tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status of the table functions. reshape and forward may also pass an operator status up. */
typedef int32_t HardcodeNetStatus;
enum {
  HARDCODE_NET_OK = 0,
  HARDCODE_NET_BAD_INDEX = 8,    /* input, output or top index out of range; top without buffer */
  HARDCODE_NET_UNKNOWN_NAME = 16 /* no blob or layer of that name */
};

/* One created instance of a unit; its layout is the unit's own. */
typedef struct HardcodeNetContext HardcodeNetContext;

/* buffer_out receives the blob's float buffer and desc_out a copy of its descriptor; either may
 * be null, and is then left alone. */
typedef struct HardcodeNetTable {
  int32_t inputCount;
  int32_t outputCount;
  HardcodeNetContext* context;
  HardcodeNetStatus (*setInputShape)(HardcodeNetContext* context, int32_t index, int32_t width,
                                     int32_t height, int32_t channels, int32_t batch);
  HardcodeNetStatus (*getInput)(HardcodeNetContext* context, int32_t index, float** buffer_out,
                                TensorDesc* desc_out);
  HardcodeNetStatus (*getOutput)(HardcodeNetContext* context, int32_t index, float** buffer_out,
                                 TensorDesc* desc_out);
  HardcodeNetStatus (*getTensorByName)(HardcodeNetContext* context, const char* name,
                                       float** buffer_out, TensorDesc* desc_out);
  HardcodeNetStatus (*getLayerByName)(HardcodeNetContext* context, const char* name,
                                      int32_t top_index, float** buffer_out, TensorDesc* desc_out);
  HardcodeNetStatus (*reshape)(HardcodeNetContext* context);
  HardcodeNetStatus (*forward)(HardcodeNetContext* context);
} HardcodeNetTable;

#if !defined(__cplusplus)
_Static_assert(sizeof(void*) != 4 || sizeof(HardcodeNetTable) == 40,
               "HardcodeNetTable is ten 32-bit words");
#else
static_assert(sizeof(void*) != 4 || sizeof(HardcodeNetTable) == 40,
              "HardcodeNetTable is ten 32-bit words");
#endif

/* Registered with the HardcodeManager per unit: create initialises the unit once per process,
 * creates an instance at its default input shape and fills the table (it returns 0); destroy
 * releases the instance named by the table's context. */
typedef int32_t (*HardcodeNetCreateFn)(HardcodeNetTable* table);
typedef void (*HardcodeNetDestroyFn)(HardcodeNetTable* table);

#ifdef __cplusplus
}
#endif

#endif
