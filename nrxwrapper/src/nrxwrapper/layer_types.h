// Every type string of the engine and the creator functions behind them.
//
// A layer unit defines its creators with NRX_DEFINE_LAYER_CREATOR(TypeString, LayerClass) and
// NRX_DEFINE_PARAMETER_CREATOR(TypeString, ParameterClass), at namespace or global scope, and
// switches its line in registerAllLayerTypes() (layer_registry.cpp) from NRX_PENDING to
// NRX_BOTH (or NRX_LAYER_ONLY / NRX_PARAMETER_ONLY).
#ifndef NRXWRAPPER_LAYER_TYPES_H
#define NRXWRAPPER_LAYER_TYPES_H

#include "nrxwrapper/layer.h"

// BOTH: layer and parameter creator; LAYER: layer creator only; PARAM: parameter only.
#define NRX_ENGINE_TYPE_LIST(BOTH, LAYER, PARAM) \
  BOTH(Softmax)                                  \
  BOTH(Convolution)                              \
  BOTH(Deconvolution)                            \
  BOTH(Pooling)                                  \
  BOTH(PoolingSpecific)                          \
  BOTH(InnerProduct)                             \
  BOTH(Concat)                                   \
  BOTH(Eltwise)                                  \
  BOTH(ReLU)                                     \
  BOTH(PReLU)                                    \
  BOTH(BatchNorm)                                \
  BOTH(BN)                                       \
  BOTH(Scale)                                    \
  BOTH(Scales)                                   \
  BOTH(KRVBN)                                    \
  BOTH(Normalize)                                \
  BOTH(LRN)                                      \
  BOTH(Power)                                    \
  BOTH(TanH)                                     \
  BOTH(Sigmoid)                                  \
  BOTH(SLLSTM)                                   \
  PARAM(SLGRNN)                                  \
  LAYER(Slgrnn)                                  \
  BOTH(CTC)                                      \
  BOTH(Permute)                                  \
  BOTH(Crop)                                     \
  BOTH(Reverse)                                  \
  BOTH(Exchange)                                 \
  BOTH(GetSum)                                   \
  BOTH(Correlation)                              \
  BOTH(Correlation1D)                            \
  BOTH(BTCostVolume)                             \
  BOTH(PSROIPooling)                             \
  BOTH(ROIPooling)                               \
  BOTH(DetectionOutput)                          \
  BOTH(PriorBox)                                 \
  BOTH(Interp)                                   \
  BOTH(NNUpsample)                               \
  BOTH(SubpixelUp)                               \
  BOTH(SubpixelDown)                             \
  BOTH(AdaptiveBilateralSliceApply)              \
  BOTH(AffineTrans)                              \
  BOTH(AffineTransPoint)                         \
  BOTH(CalcAffineMat)                            \
  BOTH(ChannelNormalize)                         \
  BOTH(PriorVBox)                                \
  BOTH(ROI)                                      \
  BOTH(ROIAlignPooling)                          \
  BOTH(ROIMaskPooling)                           \
  BOTH(ROIAlign)                                 \
  BOTH(PSROIAlignPooling)                        \
  BOTH(RpnProposal)                              \
  BOTH(Unpooling)                                \
  BOTH(ArgMax)                                   \
  LAYER(HeatMap2Coord)                           \
  BOTH(AlignmentToRoi)                           \
  BOTH(Split)                                    \
  BOTH(Dropout)                                  \
  BOTH(Flatten)                                  \
  BOTH(Reshape)                                  \
  BOTH(Slice)                                    \
  BOTH(Mirror)                                   \
  BOTH(Transpose)                                \
  BOTH(ChannelShuffle)                           \
  BOTH(Slicing)                                  \
  BOTH(BilateralSlicing)                         \
  BOTH(BilateralSlice)                           \
  BOTH(MovingAvg)                                \
  BOTH(Tile)                                     \
  BOTH(Clip)                                     \
  BOTH(BilateralSliceApply)                      \
  BOTH(Correlation2d)                            \
  BOTH(EltwiseAffineTransform)                   \
  BOTH(PointsCurve)

// One creator function per type string and table, defined by the type's own unit.
namespace hpc::nrxwrapper::creators {
#define NRX_DECLARE_LAYER_(T) ::hpc::nrxwrapper::Layer* layer_##T();
#define NRX_DECLARE_PARAMETER_(T) ::hpc::nrxwrapper::LayerParameter* parameter_##T();
#define NRX_DECLARE_BOTH_(T) NRX_DECLARE_LAYER_(T) NRX_DECLARE_PARAMETER_(T)
NRX_ENGINE_TYPE_LIST(NRX_DECLARE_BOTH_, NRX_DECLARE_LAYER_, NRX_DECLARE_PARAMETER_)
#undef NRX_DECLARE_BOTH_
#undef NRX_DECLARE_PARAMETER_
#undef NRX_DECLARE_LAYER_
}  // namespace hpc::nrxwrapper::creators

// A creator allocates the object; the bases start zero or empty.
#define NRX_DEFINE_LAYER_CREATOR(T, LayerClass) \
  ::hpc::nrxwrapper::Layer* ::hpc::nrxwrapper::creators::layer_##T() { return new LayerClass(); }
#define NRX_DEFINE_PARAMETER_CREATOR(T, ParameterClass)                             \
  ::hpc::nrxwrapper::LayerParameter* ::hpc::nrxwrapper::creators::parameter_##T() { \
    return new ParameterClass();                                                    \
  }

#endif
