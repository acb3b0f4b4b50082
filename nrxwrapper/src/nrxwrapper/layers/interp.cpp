#include "nrxwrapper/layers/interp.h"

#include <cstdio>
#include <vector>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

const char* const kSource = "nrxwrapper/src/nrxwrapper/layers/interp";

// With a second input the output takes its width and height; the descriptor's sizes are not
// used then.
void shapeTop(const InterpDesc* desc, const std::vector<Tensor*>& bottoms, Tensor* top) {
  const Tensor& x = *bottoms[0];
  if (bottoms.size() == 2) {
    top->reshape(bottoms[1]->w(), bottoms[1]->h(), x.c(), x.n());
  } else {
    uint32_t rank = 0;
    uint32_t dims[KL_MAX_RANK] = {0, 0, 0, 0, 0, 0};
    checkStatus(kl_interp_output_shape(desc, &x.desc, &rank, dims));
    top->reshapeDims(dims);
  }
  checkStatus(kl_interp_check(&x.desc, &top->desc));
}

}  // namespace

InterpParameter::InterpParameter() { checkStatus(kl_interp_desc_create(&descriptor)); }

InterpParameter::~InterpParameter() {
  if (descriptor) kl_interp_desc_destroy(descriptor);
}

const char* InterpParameter::getTypeName() const { return "Interp"; }

void InterpParameter::setDescriptor(int32_t line, uint32_t specs, uint32_t mode, int32_t zoom,
                                    int32_t shrink, int32_t width, int32_t height, int32_t padBegin,
                                    int32_t padEnd) {
  if (specs != 1)
    std::fprintf(stderr, "[%s: %d] Output dimension IS NOT SET. num_specs: %d.\n", kSource, line,
                 static_cast<int32_t>(specs));
  if (padBegin != 0 || padEnd != 0)
    std::fprintf(stderr, "[%s: %d] Only supports non-pos padding (cropping).\n", kSource, line + 6);
  // Negative sizes and factors reach the descriptor as huge unsigned values, which the output
  // shape then refuses through the size limit.
  checkStatus(kl_interp_desc_set(descriptor, mode, static_cast<uint32_t>(zoom),
                                 static_cast<uint32_t>(shrink), static_cast<uint32_t>(width),
                                 static_cast<uint32_t>(height), padBegin, padEnd));
}

void InterpParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::InterpParameter& p = layer.interp_param();
  uint32_t specs = 0, mode = kInterpZoom;
  int32_t zoom = 0, shrink = 0, width = 1, height = 1;
  if (p.has_zoom_factor()) {
    ++specs;
    zoom = p.zoom_factor();
  }
  if (p.has_shrink_factor()) {
    ++specs;
    shrink = p.shrink_factor();
    mode = kInterpShrink;
  }
  if (p.has_height() && p.has_width()) {
    ++specs;
    mode = kInterpExplicit;
    height = p.height();
    width = p.width();
  }
  if (layer.bottom_size() == 2) {
    ++specs;
    mode = kInterpExplicit;
  }
  setDescriptor(77, specs, mode, zoom, shrink, width, height, p.pad_beg(), p.pad_end());
}

void InterpParameter::parseFromTokens(const TokenTree& layerTree) {
  TokenTree t;
  layerTree.getTree("interp_param", t);
  uint32_t specs = 0, mode = kInterpZoom;
  int32_t zoom = 0, shrink = 0, width = 1, height = 1, padBegin = 0, padEnd = 0;
  int32_t v = 0;
  if (t.getInt("zoom_factor", v)) {
    ++specs;
    zoom = v;
  }
  if (t.getInt("shrink_factor", v)) {
    ++specs;
    shrink = v;
    mode = kInterpShrink;
  }
  int32_t h = 0, w = 0;
  if (t.getInt("height", h) && t.getInt("width", w)) {
    ++specs;
    mode = kInterpExplicit;
    height = h;
    width = w;
  }
  if (layerTree.count("bottom") == 2) {
    ++specs;
    mode = kInterpExplicit;
  }
  t.getInt("pad_beg", padBegin);
  t.getInt("pad_end", padEnd);
  setDescriptor(120, specs, mode, zoom, shrink, width, height, padBegin, padEnd);
}

void InterpParameter::calculate() { shapeTop(descriptor, bottoms, tops[0]); }

void Interp::init() {
  InterpParameter* p = paramAs<InterpParameter>();
  shapeTop(p->descriptor, bottoms, tops[0]);
  uint32_t bytes = 0;
  checkStatus(kl_interp_workspace_size(p->handle, p->descriptor, &bottoms[0]->desc, &tops[0]->desc,
                                       &bytes));
  workspaceBytes = bytes;
}

void Interp::forward() {
  InterpParameter* p = paramAs<InterpParameter>();
  checkStatus(kl_interp_forward(p->handle, p->descriptor, &bottoms[0]->desc, bottoms[0]->data(),
                                workspaceBytes, workspace ? workspace->data : nullptr,
                                &tops[0]->desc, tops[0]->data()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Interp, hpc::nrxwrapper::Interp)
NRX_DEFINE_PARAMETER_CREATOR(Interp, hpc::nrxwrapper::InterpParameter)
