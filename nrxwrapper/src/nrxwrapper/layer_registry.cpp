#include "nrxwrapper/layer_registry.h"

#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

LayerRegistry& LayerRegistry::instance() {
  static LayerRegistry registry;
  return registry;
}

namespace {

template <typename Table, typename Creator>
bool insertEntry(Table& table, const std::string& type, Creator creator, int32_t id) {
  auto range = table.equal_range(type);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.id == id) return false;
  // Inserted at the upper bound: after every entry of the same type.
  table.insert(range.second, {type, {id, creator}});
  return true;
}

template <typename Table>
auto lookup(const Table& table, const std::string& type, int32_t id)
    -> decltype(table.begin()->second.creator()) {
  auto range = table.equal_range(type);
  if (range.first == range.second) return nullptr;
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.id == id && it->second.creator) return it->second.creator();
  auto best = range.first;
  for (auto it = range.first; it != range.second; ++it)
    if (static_cast<uint32_t>(it->second.id) >= static_cast<uint32_t>(best->second.id)) best = it;
  return best->second.creator ? best->second.creator() : nullptr;
}

}  // namespace

bool LayerRegistry::registerLayerCreator(const std::string& type, LayerCreator creator,
                                         int32_t id) {
  return insertEntry(layers_, type, creator, id);
}

bool LayerRegistry::registerParameterCreator(const std::string& type, ParameterCreator creator,
                                             int32_t id) {
  return insertEntry(parameters_, type, creator, id);
}

Layer* LayerRegistry::createLayer(const std::string& type, int32_t id) const {
  return lookup(layers_, type, id);
}

LayerParameter* LayerRegistry::createParameter(const std::string& type, int32_t id) const {
  return lookup(parameters_, type, id);
}

const std::vector<std::string>& engineTypeStrings() {
#define NRX_NAME_(T) #T,
  static const std::vector<std::string> names = {
      NRX_ENGINE_TYPE_LIST(NRX_NAME_, NRX_NAME_, NRX_NAME_)};
#undef NRX_NAME_
  return names;
}

// The registration list: one line per type string. A type whose layer unit exists is
// NRX_BOTH (or NRX_LAYER_ONLY / NRX_PARAMETER_ONLY); the others stay NRX_PENDING.
void registerAllLayerTypes() {
  static const bool done = [] {
    LayerRegistry& r = LayerRegistry::instance();
#define NRX_LAYER_ONLY(T) r.registerLayerCreator(#T, &creators::layer_##T, 0);
#define NRX_PARAMETER_ONLY(T) r.registerParameterCreator(#T, &creators::parameter_##T, 0);
#define NRX_BOTH(T) NRX_LAYER_ONLY(T) NRX_PARAMETER_ONLY(T)
#define NRX_PENDING(T)
    NRX_BOTH(Softmax)
    NRX_BOTH(Convolution)
    NRX_BOTH(Deconvolution)
    NRX_BOTH(Pooling)
    NRX_BOTH(PoolingSpecific)
    NRX_BOTH(InnerProduct)
    NRX_BOTH(Concat)
    NRX_BOTH(Eltwise)
    NRX_BOTH(ReLU)
    NRX_BOTH(PReLU)
    NRX_BOTH(BatchNorm)
    NRX_BOTH(BN)
    NRX_BOTH(Scale)
    NRX_BOTH(Scales)
    NRX_BOTH(KRVBN)
    NRX_BOTH(Normalize)
    NRX_BOTH(LRN)
    NRX_BOTH(Power)
    NRX_BOTH(TanH)
    NRX_BOTH(Sigmoid)
    NRX_BOTH(SLLSTM)
    NRX_PARAMETER_ONLY(SLGRNN)
    NRX_LAYER_ONLY(Slgrnn)
    NRX_BOTH(CTC)
    NRX_BOTH(Permute)
    NRX_BOTH(Crop)
    NRX_BOTH(Reverse)
    NRX_BOTH(Exchange)
    NRX_BOTH(GetSum)
    NRX_BOTH(Correlation)
    NRX_BOTH(Correlation1D)
    NRX_BOTH(BTCostVolume)
    NRX_BOTH(PSROIPooling)
    NRX_BOTH(ROIPooling)
    NRX_BOTH(DetectionOutput)
    NRX_BOTH(PriorBox)
    NRX_BOTH(Interp)
    NRX_BOTH(NNUpsample)
    NRX_BOTH(SubpixelUp)
    NRX_BOTH(SubpixelDown)
    NRX_BOTH(AdaptiveBilateralSliceApply)
    NRX_BOTH(AffineTrans)
    NRX_BOTH(AffineTransPoint)
    NRX_BOTH(CalcAffineMat)
    NRX_BOTH(ChannelNormalize)
    NRX_BOTH(PriorVBox)
    NRX_BOTH(ROI)
    NRX_BOTH(ROIAlignPooling)
    NRX_BOTH(ROIMaskPooling)
    NRX_BOTH(ROIAlign)
    NRX_BOTH(PSROIAlignPooling)
    NRX_BOTH(RpnProposal)
    NRX_BOTH(Unpooling)
    NRX_BOTH(ArgMax)
    NRX_LAYER_ONLY(HeatMap2Coord)
    NRX_BOTH(AlignmentToRoi)
    NRX_BOTH(Split)
    NRX_BOTH(Dropout)
    NRX_BOTH(Flatten)
    NRX_BOTH(Reshape)
    NRX_BOTH(Slice)
    NRX_BOTH(Mirror)
    NRX_BOTH(Transpose)
    NRX_BOTH(ChannelShuffle)
    NRX_BOTH(Slicing)
    NRX_BOTH(BilateralSlicing)
    NRX_BOTH(BilateralSlice)
    NRX_BOTH(MovingAvg)
    NRX_BOTH(Tile)
    NRX_BOTH(Clip)
    NRX_BOTH(BilateralSliceApply)
    NRX_BOTH(Correlation2d)
    NRX_BOTH(EltwiseAffineTransform)
    NRX_BOTH(PointsCurve)
#undef NRX_PENDING
#undef NRX_BOTH
#undef NRX_PARAMETER_ONLY
#undef NRX_LAYER_ONLY
    return true;
  }();
  (void)done;
}

}  // namespace hpc::nrxwrapper
