// The shared library's own unit: everything else comes from the subsystem modules. Its one
// load-time initialiser registers the engine's layer types, fills the image-function tables
// and builds the product table of coded feature records, before any exported function can be
// called; the table is freed again when the library is unloaded.
#include "cv_common_image_funcs_reg.h"
#include "nrxwrapper/layer_registry.h"
#include "src/cv_verify_glue.h"

namespace {

struct LibraryInit {
  LibraryInit() {
    hpc::nrxwrapper::registerAllLayerTypes();
    ovsdk::init_image_funcs();
    cv_common_feature_tables_build();
  }
  ~LibraryInit() { cv_common_feature_tables_release(); }
} g_library_init;

}  // namespace
