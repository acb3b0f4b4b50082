// PCA model: initialisation from a pack entry, matrix checks and the projection.
#include "model/PCAModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ov_model.pb.h"
#include "ov_test.h"

namespace protector {
namespace {

ModelResourcePtr Entry(const std::string& name, const std::string& bytes) {
  // One spare byte keeps the allocation non-empty for empty content; the end pointer passed below
  // does not include it. The array deleter is required because the block comes from new[].
  std::shared_ptr<unsigned char> block(new unsigned char[bytes.size() + 1],
                                       std::default_delete<unsigned char[]>());
  std::memcpy(block.get(), bytes.data(), bytes.size());
  auto r = std::make_shared<MemoryModelResource>(block, block.get() + bytes.size());
  r->name = name;
  return r;
}

ov_model::ModelFile Record(std::initializer_list<const char*> files) {
  ov_model::ModelFile f;
  f.set_name("pca");
  f.set_type(ov_model::ModelFile::PCA);
  for (const char* n : files) f.add_files(n);
  return f;
}

// Values are appended, so a matrix that already has a shape or data keeps them in front of the new
// ones.
void SetMatrix(ov_model::Matrix* m, std::vector<int32_t> shape, std::vector<float> data) {
  for (int32_t s : shape) m->add_shape(s);
  for (float d : data) m->add_data(d);
}

// Builds a consistent parameter set: the mean is one row of K values, and the projection has K
// rows of D values, stored row by row.
ov_model::PCAParam Param(int K, int D, std::vector<float> mean, std::vector<float> proj) {
  ov_model::PCAParam p;
  SetMatrix(p.mutable_mean(), {1, K}, mean);
  SetMatrix(p.mutable_projection(), {K, D}, proj);
  return p;
}

TEST(PCAModel, InitFromEntryAndProjectTheWorkedExample) {
  ov_model::PCAParam p = Param(3, 2, {1, 1, 1}, {1, 0, 0, 1, 1, 1});
  p.set_aux1(7);
  p.set_aux2(-2);
  std::vector<ModelResourcePtr> entries{Entry("other", "x"),
                                        Entry("pca.bin", p.SerializeAsString())};
  // The entry is found by its name, not its position, as another one comes first. The second file
  // name has no entry at all, and init still succeeds.
  PCAModel m(Record({"pca.bin", "ignored"}));
  ASSERT_TRUE(m.init(entries));
  EXPECT_EQ(m.OutputDim(), 2);
  EXPECT_EQ(m.aux1, 7);
  EXPECT_EQ(m.aux2, -2);
  // The mean is subtracted first, leaving {1, 2, 3}. Column 0 of the projection is {1, 0, 1} and
  // gives 1 + 3 = 4; column 1 is {0, 1, 1} and gives 2 + 3 = 5.
  EXPECT_EQ(m.Project({2, 3, 4}), (std::vector<float>{4, 5}));
  EXPECT_TRUE(m.Project({2, 3}).empty());  // not K values
  EXPECT_TRUE(m.Project({2, 3, 4, 5}).empty());
}

TEST(PCAModel, ProjectionMatchesADoubleReference) {
  ov::test::Rng rng(3);
  // Neither 1 nor 37 is a multiple of four, and nor is the output size 19, so remainders of any
  // four-wide grouping would be covered too.
  for (int K : {1, 4, 37}) {
    const int D = 19;
    std::vector<float> mean = rng.floats(K), proj = rng.floats((size_t)K * D), x = rng.floats(K);
    PCAModel m(Record({}));
    ASSERT_TRUE(m.InitFromParam(Param(K, D, mean, proj)));
    std::vector<float> out = m.Project(x);
    ASSERT_EQ(out.size(), (size_t)D);
    for (int d = 0; d < D; ++d) {
      double ref = 0, mag = 0;
      for (int k = 0; k < K; ++k) {
        double t = ((double)x[k] - mean[k]) * proj[(size_t)k * D + d];
        ref += t;
        mag += std::fabs(t);
      }
      // The bound scales with the sum of the term magnitudes, not with the result, because large
      // terms of opposite sign may cancel. For K = 37 the factor is about 1.8e-5.
      EXPECT_NEAR(out[d], ref, 4 * K * 1.2e-7 * (mag + 1)) << K << " " << d;
    }
  }
}

TEST(PCAModel, InitRefusals) {
  std::vector<ModelResourcePtr> entries{
      Entry("p", Param(3, 2, {1, 1, 1}, {1, 0, 0, 1, 1, 1}).SerializeAsString())};
  // No file name to look for, then a name that no entry carries.
  EXPECT_FALSE(PCAModel(Record({})).init(entries));
  EXPECT_FALSE(PCAModel(Record({"q"})).init(entries));
  auto broken = Entry("p", "x");
  // The name matches this time, but the entry carries an error code and its single byte does not
  // parse as a parameter message.
  broken->error = -10;
  EXPECT_FALSE(PCAModel(Record({"p"})).init({broken}));

  struct Case {
    const char* name;
    std::function<void(ov_model::PCAParam&)> edit;
  };
  const Case cases[] = {
      {"shape_one_entry",
       [](auto& p) {
         // Three data values still fit a shape of {3}; the refusal comes from the missing second
         // dimension.
         p.mutable_mean()->clear_shape();
         p.mutable_mean()->add_shape(3);
       }},
      {"zero_rows", [](auto& p) { p.mutable_projection()->set_shape(0, 0); }},
      {"negative_cols", [](auto& p) { p.mutable_projection()->set_shape(1, -2); }},
      {"data_short", [](auto& p) { p.mutable_projection()->mutable_data()->RemoveLast(); }},
      {"data_long", [](auto& p) { p.mutable_mean()->add_data(1); }},
      {"huge_shape",
       [](auto& p) {
         // The element count is 2^32, which wraps to 0 in 32-bit arithmetic. It must not be
         // accepted for the six values stored.
         p.mutable_projection()->set_shape(0, 65536);
         p.mutable_projection()->set_shape(1, 65536);
       }},
      {"mean_two_rows",
       [](auto& p) {
         SetMatrix(p.mutable_mean(), {}, {});
         // With the three values already there, three more make six, which fits 2 x 3. Only the
         // second row is left as a reason to refuse.
         p.mutable_mean()->set_shape(0, 2);
         p.mutable_mean()->set_shape(1, 3);
         for (int i = 0; i < 3; ++i) p.mutable_mean()->add_data(0);
       }},
      {"mean_length",
       [](auto& p) {
         // A 2 x 3 projection still matches its six values, so what remains wrong is two rows
         // against a mean of length 3.
         p.mutable_projection()->set_shape(0, 2);
         p.mutable_projection()->set_shape(1, 3);
       }},
      {"no_mean", [](auto& p) { p.clear_mean(); }},
  };
  for (const Case& c : cases) {
    // Every case starts again from a valid set, so each refusal can be traced to its own edit.
    ov_model::PCAParam p = Param(3, 2, {1, 1, 1}, {1, 0, 0, 1, 1, 1});
    c.edit(p);
    PCAModel m(Record({"p"}));
    EXPECT_FALSE(m.init({Entry("p", p.SerializeAsString())})) << c.name;
  }
}

// A missing projection is accepted, unlike a projection without a mean in the refusals above. The
// output size is then 0, and even an input of the mean's length gives an empty result.
TEST(PCAModel, WithoutProjectionProjectsToNothing) {
  ov_model::PCAParam p;
  SetMatrix(p.mutable_mean(), {1, 2}, {1, 2});
  PCAModel m(Record({"p"}));
  ASSERT_TRUE(m.init({Entry("p", p.SerializeAsString())}));
  EXPECT_EQ(m.OutputDim(), 0);
  EXPECT_TRUE(m.Project({1, 2}).empty());
  // With neither matrix present init succeeds as well, and the scalar field is still read.
  PCAModel empty(Record({"p"}));
  ASSERT_TRUE(empty.init({Entry("p", std::string("\x08\x05", 2))}));  // aux1 only
  EXPECT_EQ(empty.aux1, 5);
  EXPECT_EQ(empty.OutputDim(), 0);
}

}  // namespace
}  // namespace protector
