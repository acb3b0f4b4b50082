/*
 * Checks that a Split layer copies nothing: its three tops point at the input's own memory.
 */
#include "nrxwrapper/layers/split.h"

#include <gtest/gtest.h>

#include "support/net_builder.h"

namespace hpc::nrxwrapper {
namespace {

TEST(Split, EveryTopAliasesTheBottomsBlock) {
  nrx_test::NetBuilder b;
  b.input("x", {2, 3, 4, 5});
  b.layer("split", "Split", {"x"}, {"a", "b", "c"});
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  const LayerParameter* p = e.model->params[0];
  EXPECT_EQ(p->aliasedTops, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(p->aliasedBottoms, (std::vector<int32_t>{0}));
  const Tensor* x = e.net->getInputTensors()[0];
  for (const char* name : {"a", "b", "c"}) {
    const Tensor* t = e.tensor(name);
    EXPECT_EQ(t->memory, x->memory) << name;
    EXPECT_TRUE(t->sharedMemory);
    EXPECT_EQ(t->desc.count, 120u);
    // Engine dims start with the innermost, so the first is the width.
    EXPECT_EQ(t->desc.dims[0], 5u);
  }
  // One block for four tensors shows that no top got storage of its own.
  EXPECT_EQ(e.net->blocks.size(), 1u);
}

}  // namespace
}  // namespace hpc::nrxwrapper
