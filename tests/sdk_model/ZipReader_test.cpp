// Zip wraps written by Python's zipfile, read through the first-use wrapper of a pack file.
#include "ZipReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ModelResourceLoader.h"
#include "pack_builder.h"

using namespace protector;
using namespace sdk_model_test;

namespace {

struct ZipCase {
  const char* file;
  int32_t code;
  const char* content;  // fixture whose bytes the wrapper yields (code 0)
};

class ZipFixtures : public ::testing::TestWithParam<ZipCase> {};

TEST_P(ZipFixtures, FirstFileOrRefusal) {
  const ZipCase& c = GetParam();
  auto file = std::make_shared<FileModelResource>(Fixture(c.file).c_str());
  ASSERT_EQ(file->ErrorCode(), 0);
  GenerateModelResource g(file);
  EXPECT_EQ(g.ErrorCode(), c.code);
  EXPECT_EQ(g.name, Fixture(c.file));
  if (c.code != 0) {
    EXPECT_EQ(g.Size(), 0u);
    char b;
    EXPECT_EQ(g.Read(&b, 1, 1), 0u);
    return;
  }
  std::string got(static_cast<size_t>(g.Size()), '\0');
  g.Seek(0);
  ASSERT_EQ(g.Read(&got[0], 1, got.size()), got.size());
  const std::string want = std::string(c.content).rfind("text:", 0) == 0
                               ? std::string(c.content + 5)
                               : ReadFile(Fixture(c.content));
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Python, ZipFixtures,
    ::testing::Values(
        ZipCase{"stored.zip", 0, "plain.tar"}, ZipCase{"deflated.zip", 0, "plain.tar"},
        ZipCase{"pack.tar.zip", 0, "plain.tar"},
        // Name or signature test not passed: the bytes are used as they are.
        ZipCase{"deflated.ZIP", 0, "deflated.ZIP"}, ZipCase{"deflated.bin", 0, "deflated.bin"},
        ZipCase{"no_entries.zip", 0, "no_entries.zip"}, ZipCase{"tar_second.zip", 0, "text:hello"},
        ZipCase{"nested.zip", 0, "stored.zip"},  // one level only
        ZipCase{"empty_first.zip", -1, ""}, ZipCase{"bzip2.zip", -25, ""},
        ZipCase{"bad_crc.zip", -25, ""}, ZipCase{"bomb_declared.zip", -25, ""},
        ZipCase{"bomb_real.zip", -25, ""}, ZipCase{"short_declared.zip", -25, ""},
        ZipCase{"bad_directory.zip", -25, ""}, ZipCase{"truncated.zip", -25, ""}));

TEST(UnzipFirstFile, RefusesNothingToRead) {
  UnzippedBlock b;
  EXPECT_FALSE(UnzipFirstFile(nullptr, 10, &b));
  const unsigned char sig[4] = {'P', 'K', 3, 4};
  EXPECT_FALSE(UnzipFirstFile(sig, 0, &b));
  EXPECT_FALSE(UnzipFirstFile(sig, 4, &b));
  EXPECT_FALSE(b.data);
}

}  // namespace
