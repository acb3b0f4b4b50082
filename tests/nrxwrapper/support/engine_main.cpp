// Test main: the engine's layer types are registered explicitly, as the library's load-time
// initialiser does.
#include <gtest/gtest.h>

#include "nrxwrapper/layer_registry.h"
#include "support/test_layers.h"

int main(int argc, char** argv) {
  hpc::nrxwrapper::registerAllLayerTypes();
  nrx_test::registerTestLayers();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
