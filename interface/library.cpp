// The shared library's own unit: everything else comes from the subsystem modules. Its one
// load-time initialiser registers the engine's layer types, then fills the image-function
// tables, before any exported function can be called.
#include "cv_common_image_funcs_reg.h"
#include "nrxwrapper/layer_registry.h"

namespace {

struct LibraryInit {
  LibraryInit() {
    hpc::nrxwrapper::registerAllLayerTypes();
    ovsdk::init_image_funcs();
  }
} g_library_init;

}  // namespace
