#include "nrxwrapper/netmodel.h"

#include <cstdio>
#include <memory>

#include "caffe.pb.h"
#include "nrxwrapper/conv_algorithm.h"
#include "nrxwrapper/layer_registry.h"
#include "nrxwrapper/shape_guard.h"

namespace hpc::nrxwrapper {

namespace {

#define NRX_MODEL_ERROR(fmt, ...) \
  std::fprintf(stderr, "[%s: %d] " fmt, __FILE__, __LINE__, ##__VA_ARGS__)

bool isConvolution(const LayerParameter* p) {
  return std::string(p->getTypeName()) == "Convolution";
}

}  // namespace

NetModel::NetModel(const NetModelOptions& options) : dataType(options.dataType) {
  if (dataType != KL_DATA_FLOAT32) {
    std::fprintf(stderr, "Warning: float element is supported.\n");
    dataType = KL_DATA_FLOAT32;
  }
  checkStatus(kl_handle_create(&kernelHandle, options.threadCount));
}

NetModel::BuildBudget::BuildBudget(NetModel& model)
    : model_(model), budget_(model.heldBytes_, netByteLimit()) {}

NetModel::BuildBudget::~BuildBudget() { model_.heldBytes_ = budget_.held(); }

NetModel::~NetModel() {
  release();
  if (kernelHandle) kl_handle_destroy(kernelHandle);
}

void NetModel::release() {
  for (LayerParameter* p : params) delete p;
  params.clear();
  for (Tensor* t : blobTensors) delete t;
  blobTensors.clear();
  for (Tensor* t : inputTensors) delete t;
  inputTensors.clear();
  inputByName_.clear();
  blobByName_.clear();
  paramByName_.clear();
  heldBytes_ = 0;
}

bool NetModel::init(const caffe::NetParameter& description, const caffe::NetParameter& weights) {
  if (!params.empty()) {
    NRX_MODEL_ERROR("The model has already been initialized.\n");
    return false;
  }
  // A refused or throwing init leaves nothing half-built behind.
  try {
    if (!setNetwork(description)) {
      std::fprintf(stderr, "NetModel init setNetwork false\n");
      release();
      return false;
    }
    calculateModel();
    if (!setNetModel(weights)) {
      std::fprintf(stderr, "NetModel init setNetModel false\n");
      release();
      return false;
    }
  } catch (...) {
    release();
    throw;
  }
  return true;
}

bool NetModel::initWithoutWeights(const caffe::NetParameter& description) {
  if (!params.empty()) {
    NRX_MODEL_ERROR("The model has already been initialized.\n");
    return false;
  }
  try {
    if (!setNetwork(description)) {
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

void NetModel::indexTensor(Tensor* t, bool input) {
  auto& index = input ? inputByName_ : blobByName_;
  index.emplace(t->name, t);  // the first tensor of a name stays
  (input ? inputTensors : blobTensors).push_back(t);
}

bool NetModel::addInputTensor(const std::string& inputName, int64_t w, int64_t h, int64_t c,
                              int64_t n, const char* what) {
  // Input extents must be non-negative and the tensor within the size limit; every net of the
  // model holds the input's block, so it must also fit the net bound on its own.
  const int64_t count = guardedCount({w, h, c, n});
  if (count < 0 || uint64_t(count) * 4 > netByteLimit()) {
    NRX_MODEL_ERROR("input shape refused. %s dims: %lld %lld %lld %lld\n", what,
                    static_cast<long long>(n), static_cast<long long>(c), static_cast<long long>(h),
                    static_cast<long long>(w));
    return false;
  }
  indexTensor(createTensor(inputName, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                           static_cast<uint32_t>(c), static_cast<uint32_t>(n)),
              true);
  return true;
}

bool NetModel::setInputs(const caffe::NetParameter& d) {
  auto addInput = [&](const std::string& inputName, int64_t w, int64_t h, int64_t c, int64_t n) {
    const std::string what = "input name: " + inputName;
    return addInputTensor(inputName, w, h, c, n, what.c_str());
  };
  auto discardInputs = [&] {
    for (Tensor* t : inputTensors) delete t;
    inputTensors.clear();
    inputByName_.clear();
  };

  if (d.input_dim_size() > 0) {
    if (d.input_shape_size() > 0) {
      NRX_MODEL_ERROR("input_dim and input_shape cannot stay together.\n");
      return false;
    }
    if (static_cast<int64_t>(d.input_dim_size()) != 4 * static_cast<int64_t>(d.input_size())) {
      NRX_MODEL_ERROR("input_dim_size must be four times of input_size.\n");
      return false;
    }
    for (int i = 0; i < d.input_size(); ++i) {
      if (!addInput(d.input(i), d.input_dim(4 * i + 3), d.input_dim(4 * i + 2),
                    d.input_dim(4 * i + 1), d.input_dim(4 * i))) {
        discardInputs();
        return false;
      }
    }
    return true;
  }
  if (d.input_shape_size() != 0 && d.input_shape_size() != d.input_size()) {
    NRX_MODEL_ERROR("input_size must equal to input_shape_size.\n");
    return false;
  }
  for (int i = 0; i < d.input_shape_size(); ++i) {
    const caffe::BlobShape& shape = d.input_shape(i);
    const int count = shape.dim_size();
    if (count < 1 || count > 4) {
      NRX_MODEL_ERROR("dim size IS NOT SUPPORTED. input name: %s dim size: %d\n",
                      d.input(i).c_str(), count);
      discardInputs();
      return false;
    }
    // Given dims fill n, c, h, w from the left; the low 32 bits of each are used.
    int64_t nchw[4] = {1, 1, 1, 1};
    for (int k = 0; k < count; ++k) nchw[k] = static_cast<int32_t>(shape.dim(k));
    if (!addInput(d.input(i), nchw[3], nchw[2], nchw[1], nchw[0])) {
      discardInputs();
      return false;
    }
  }
  return true;
}

bool NetModel::addParameter(const std::string& type, const std::string& layerName,
                            const std::vector<std::string>& bottoms,
                            const std::vector<std::string>& tops, LayerParameter** added) {
  *added = nullptr;
  std::unique_ptr<LayerParameter> p(LayerRegistry::instance().createParameter(type, -1));
  if (!p) {
    NRX_MODEL_ERROR("Parameter %s is not registered!\n", type.c_str());
    return false;
  }
  p->handle = kernelHandle;
  p->dataType = dataType;
  p->name = layerName;

  const LayerArity a = p->arity();
  const size_t nb = bottoms.size(), nt = tops.size();
  if (nb < a.minBottoms || nb > a.maxBottoms || nt < a.minTops || nt > a.maxTops) {
    NRX_MODEL_ERROR(
        "Layer has %u bottoms and %u tops, which its type does not take. "
        "Layer info: %s %s\n",
        static_cast<unsigned>(nb), static_cast<unsigned>(nt), type.c_str(), layerName.c_str());
    return false;
  }
  for (const std::string& b : bottoms) {
    Tensor* t = findTensor(b);
    if (!t) {
      NRX_MODEL_ERROR(
          "An input blob of a layer must be an output blob of another layer, or "
          "an input of net. Layer info: %s %s\n",
          type.c_str(), layerName.c_str());
      return false;
    }
    p->bottoms.push_back(t);
  }
  std::vector<std::unique_ptr<Tensor>> created;
  for (const std::string& top : tops) {
    Tensor* t = findTensor(top);
    for (const auto& c : created)
      if (c->name == top) t = c.get();
    if (!t) {
      created.emplace_back(createTensor(top));
      t = created.back().get();
    } else {
      // A top may only repeat a blob when it runs in place on one of its own bottoms;
      // rewriting any other blob would corrupt data that other layers read.
      bool ownBottom = false;
      for (Tensor* b : p->bottoms) ownBottom = ownBottom || b == t;
      bool repeated = false;
      for (Tensor* earlier : p->tops) repeated = repeated || earlier == t;
      if (repeated) {
        NRX_MODEL_ERROR("A top blob is named twice. Layer info: %s %s top: %s\n", type.c_str(),
                        layerName.c_str(), top.c_str());
        return false;
      }
      if (!ownBottom) {
        NRX_MODEL_ERROR(
            "A top blob must be new or one of the layer's own bottoms. Layer info: "
            "%s %s top: %s\n",
            type.c_str(), layerName.c_str(), top.c_str());
        return false;
      }
      if (!p->allowsInPlace()) {
        NRX_MODEL_ERROR("The layer type cannot run in place. Layer info: %s %s top: %s\n",
                        type.c_str(), layerName.c_str(), top.c_str());
        return false;
      }
    }
    p->tops.push_back(t);
  }
  for (auto& c : created) indexTensor(c.release(), false);
  paramByName_.emplace(p->name, static_cast<int32_t>(params.size()));
  *added = p.get();
  params.push_back(p.release());
  return true;
}

bool NetModel::addLayer(const caffe::LayerParameter& layer) {
  const std::string& type = layer.type();
  if (type == "MemoryData" || type == "Data") {
    const caffe::MemoryDataParameter& m = layer.memory_data_param();
    const std::string what = "Layer info: " + type + " " + layer.name();
    for (int k = 0; k < layer.top_size(); ++k)
      if (!addInputTensor(layer.top(k), m.width(), m.height(), m.channels(), m.batch_size(),
                          what.c_str()))
        return false;
    return true;
  }
  const std::vector<std::string> bottoms(layer.bottom().begin(), layer.bottom().end());
  const std::vector<std::string> tops(layer.top().begin(), layer.top().end());
  LayerParameter* p = nullptr;
  if (!addParameter(type, layer.name(), bottoms, tops, &p)) return false;
  p->parseFromCaffe(layer);
  return true;
}

bool NetModel::setNetwork(const caffe::NetParameter& description) {
  const BuildBudget budget(*this);
  name = description.name();
  if (!setInputs(description)) return false;
  for (int i = 0; i < description.layer_size(); ++i)
    if (!addLayer(description.layer(i))) return false;
  return true;
}

bool NetModel::calculateModel() {
  // The parameters' weights and the convolution timing's scratch count against the bound.
  const BuildBudget budget(*this);
  if (!convAlgorithms.empty()) {
    size_t convCount = 0;
    for (const LayerParameter* p : params) convCount += isConvolution(p) ? 1 : 0;
    if (convCount == convAlgorithms.size()) {
      size_t k = 0;
      for (LayerParameter* p : params) {
        if (!isConvolution(p)) continue;
        if (auto* c = dynamic_cast<ConvAlgorithmParameter*>(p)) c->algorithm = convAlgorithms[k];
        ++k;
      }
    }
  }
  for (LayerParameter* p : params) {
    if (isConvolution(p))
      if (auto* c = dynamic_cast<ConvAlgorithmParameter*>(p))
        c->algorithmPolicy = static_cast<uint32_t>(convAlgorithmPolicy);
    p->calculate();
    // A net gives every top a block of its declared size (or its bottom's): one above the
    // bound can never be run, so the model is refused here rather than at each net.
    for (const Tensor* t : p->tops) {
      const uint64_t limit = netByteLimit();
      if (t->desc.bytes > limit) throwOverBound(limit, t->desc.bytes, t->desc.bytes);
    }
  }
  return true;
}

bool NetModel::setNetModel(const caffe::NetParameter& weights) {
  const BuildBudget budget(*this);
  // The first weight layer of each name.
  std::unordered_map<std::string, int> byName;
  for (int i = 0; i < weights.layer_size(); ++i) byName.emplace(weights.layer(i).name(), i);

  std::vector<float> buffer;
  for (LayerParameter* p : params) {
    const uint64_t needed = p->getWeightCount();
    auto it = byName.find(p->name);
    if (it == byName.end()) {
      if (needed != 0) {
        std::fprintf(stderr,
                     "Model not found in caffemodel, but it needs %lld (in floats calculated by "
                     "nrx).layer info: %s %s\n",
                     static_cast<long long>(needed), p->getTypeName(), p->name.c_str());
        return false;
      }
      continue;
    }
    const caffe::LayerParameter& w = weights.layer(it->second);
    uint64_t given = 0;
    for (int b = 0; b < w.blobs_size(); ++b) given += static_cast<uint64_t>(w.blobs(b).data_size());
    if (given != needed) {
      std::fprintf(stderr,
                   "Model size(in floats) given: %lld does not equal to %lld (calculated by "
                   "nrx).layer info: %s %s\n",
                   static_cast<long long>(given), static_cast<long long>(needed), w.type().c_str(),
                   w.name().c_str());
      return false;
    }
    if (buffer.size() < needed) buffer.resize(needed);
    size_t at = 0;
    for (int b = 0; b < w.blobs_size(); ++b) {
      const auto& data = w.blobs(b).data();
      std::copy(data.begin(), data.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
      at += static_cast<size_t>(data.size());
    }
    p->loadWeights(buffer.data());
  }
  return true;
}

LayerParameter* NetModel::getLayerParameterByName(const std::string& layerName) const {
  const int32_t i = getLayerParameterIndex(layerName);
  return i < 0 ? nullptr : params[static_cast<size_t>(i)];
}

int32_t NetModel::getLayerParameterIndex(const std::string& layerName) const {
  auto it = paramByName_.find(layerName);
  return it == paramByName_.end() ? -1 : it->second;
}

Tensor* NetModel::findTensor(const std::string& tensorName) const {
  auto it = inputByName_.find(tensorName);
  if (it != inputByName_.end()) return it->second;
  it = blobByName_.find(tensorName);
  return it == blobByName_.end() ? nullptr : it->second;
}

Tensor* NetModel::createTensor(const std::string& tensorName) const {
  Tensor* t = new Tensor();
  t->name = tensorName;
  t->desc.dataType = static_cast<DataTypeCode>(dataType);
  return t;
}

Tensor* NetModel::createTensor(const std::string& tensorName, uint32_t w, uint32_t h, uint32_t c,
                               uint32_t n) const {
  std::unique_ptr<Tensor> t(createTensor(tensorName));
  t->reshape(w, h, c, n);
  return t.release();
}

std::string NetModel::getConvAlgorithms() const {
  std::string s = {6, 7, 0, 1};
  for (const LayerParameter* p : params) {
    if (!isConvolution(p)) continue;
    const auto* c = dynamic_cast<const ConvAlgorithmParameter*>(p);
    s.push_back(static_cast<char>(c ? c->algorithm & 0xFF : 0xFF));
  }
  return s;
}

void NetModel::setConvAlgorithms(const std::string& bytes) {
  if (bytes.size() < 4) return;
  convAlgorithms.assign(bytes.begin() + 4, bytes.end());
}

uint32_t NetModel::getSerializedSize() const {
  uint32_t size = 4;
  for (const LayerParameter* p : params) size += p->getSerializedSize();
  return size;
}

bool NetModel::serializeParameters(uint8_t* buffer) const {
  const uint32_t size = getSerializedSize();
  for (int k = 0; k < 4; ++k) buffer[k] = static_cast<uint8_t>(size >> (8 * k));
  uint8_t* at = buffer + 4;
  for (const LayerParameter* p : params) {
    p->serialize(at);
    at += p->getSerializedSize();
  }
  return true;
}

bool NetModel::deserializeParameters(const uint8_t* data) {
  const uint8_t* at = data;
  for (LayerParameter* p : params) {
    p->deserialize(at);
    at += p->getSerializedSize();
  }
  return true;
}

}  // namespace hpc::nrxwrapper
