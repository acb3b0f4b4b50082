/*
 * Checks the defaults of the run configuration and how a model holds its record. A fixed record is
 * built, handed to a model and read back through the getters. The model must not depend on the
 * caller's record afterwards, and its version text has a length limit.
 */
#include "model/Model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ov_model.pb.h"

namespace {

ov_model::ModelFile Record(const std::string& date) {
  ov_model::ModelFile f;
  f.set_name("net");
  f.mutable_version()->set_major(1);
  f.mutable_version()->set_minor(2);
  f.mutable_version()->set_patch(3);
  f.mutable_version()->set_train_date(date);
  f.add_files("a/b");
  f.add_files("c");
  f.set_type(ov_model::ModelFile::PCA);
  return f;
}

TEST(ModelRunConfig, Defaults) {
  const ModelRunConfig c;
  EXPECT_EQ(c.thread_count, 1);
  EXPECT_EQ(c.reserved, 0);
  EXPECT_EQ(c.conv_setting, 2);
  EXPECT_EQ(c.algo_buffer, nullptr);
  EXPECT_EQ(c.algo_buffer_capacity, 0u);
  EXPECT_EQ(c.algo_size_out, nullptr);
  EXPECT_EQ(c.reserved2, 0);
  EXPECT_EQ(c.reserved3, 0);
}

TEST(Model, KeepsItsOwnCopyOfTheRecord) {
  ov_model::ModelFile f = Record("abc");
  std::unique_ptr<protector::Model> m(new protector::Model(f));
  f.set_name("changed");
  f.clear_files();
  EXPECT_EQ(m->GetName(), "net");
  EXPECT_EQ(m->GetVersion(), "1.2.3-abc");
  EXPECT_EQ(m->GetFileNames(), (std::vector<std::string>{"a/b", "c"}));
  EXPECT_EQ(m->GetModelFile().type(), ov_model::ModelFile::PCA);
  m.reset();  // deleted through the base; the sanitizer leg sees a leak of the copy otherwise
}

TEST(Model, VersionTextIsBoundedAt127Characters) {
  const std::string date(500, 'z');
  protector::Model m(Record(date));
  const std::string v = m.GetVersion();
  // The prefix "1.2.3-" takes 6 characters, which leaves room for 121 of the 500 date characters.
  EXPECT_EQ(v.size(), 127u);
  EXPECT_EQ(v.substr(0, 6), "1.2.3-");
  ov_model::ModelFile neg = Record("");
  neg.mutable_version()->set_major(-1);
  // A negative number keeps its sign, and the dash before the date stays even when the date is
  // empty.
  EXPECT_EQ(protector::Model(neg).GetVersion(), "-1.2.3-");
}

}  // namespace
