// "Tile": the tiled shape from either form, and axes that name no dim refused without ending
// the process.
#include "nrxwrapper/layers/tile.h"

#include <gtest/gtest.h>

#include "caffe.pb.h"
#include "layers/no_compute_support.h"
#include "nrxwrapper/netmodel.h"

// Description axis 1 is the channels, so 2 channels tiled 3 times give 6. dims4 lists sizes
// innermost first: (5, 4, 6, 1).
TEST(Tile, ShapesFromTheDescriptionAndTheTokens) {
  nrx_test::NetBuilder b;
  b.input("x", {1, 2, 4, 5});
  caffe::TileParameter* p = b.layer("t", "Tile", {"x"}, {"y"}).mutable_tile_param();
  p->set_axis(1);
  p->set_tiles(3);
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(nrx_test::dims4(e.tensor("y")), (std::vector<uint32_t>{5, 4, 6, 1}));
  // The capture must start before forward, which is expected to print this one message.
  nrx_test::StderrCapture cap;
  e.net->forward();
  EXPECT_EQ(cap.text(), "Tile has not supported in ARM\n");

  // The token axis is the engine's dim: 1 tiles the height.
  e = nrx_test::buildFromText(
      "input: x input_shape { dim: 1 dim: 2 dim: 4 dim: 5 }\n"
      "layer { name: t type: Tile bottom: x top: y "
      "tile_param { axis: 1 tiles: 3 } }");
  ASSERT_TRUE(e.ok);
  // Here axis 1 is the height, 4 · 3 = 12, and the channels stay at 2. The same number therefore
  // means different dims in the two forms.
  EXPECT_EQ(nrx_test::dims4(e.tensor("y")), (std::vector<uint32_t>{5, 12, 2, 1}));
}

TEST(Tile, AxesOutsideTheDimsAreRefused) {
  for (int axis : {-1, 4}) {
    nrx_test::NetBuilder b;
    b.input("x", {1, 2, 4, 5});
    b.layer("t", "Tile", {"x"}, {"y"}).mutable_tile_param()->set_axis(axis);
    b.description().mutable_layer(0)->mutable_tile_param()->set_tiles(2);
    // The message is compared whole, with its final newline, which EXPECT_THROW could not do. The
    // failure line is reached only when build returns normally.
    try {
      b.build();
      ADD_FAILURE() << "axis " << axis << " accepted";
    } catch (const std::runtime_error& err) {
      EXPECT_STREQ(err.what(), "invalid axis\n");
    }
  }
  // The text form also refuses negative axes, and a tile count of 0 even when no axis is given.
  for (const char* block :
       {"tile_param { axis: 7 }", "tile_param { axis: -1 }", "tile_param { tiles: 0 }"}) {
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    EXPECT_THROW(model.initFromText(std::string("input: x input_shape { dim: 1 dim: 2 }\n"
                                                "layer { name: t type: Tile bottom: x top: y ") +
                                    block + " }"),
                 std::runtime_error)
        << block;
  }
}
