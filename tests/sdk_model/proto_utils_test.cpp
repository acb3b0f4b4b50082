#include "proto_utils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sdk_logger.h>

#include "ov_model.pb.h"
#include "ov_test.h"
#include "pack_builder.h"
#include "test_util.h"

using namespace protector;
using namespace sdk_model_test;

namespace {

ModelResourcePtr Mem(const std::string& bytes, const std::string& name = "r") {
  auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  auto m = std::make_shared<MemoryModelResource>(p, p + bytes.size());
  m->name = name;
  return m;
}

// Claims a size it cannot deliver; counts the reads asked of it.
class LyingResource : public ModelResource {
 public:
  explicit LyingResource(uint64_t claimed, std::string real) : claimed_(claimed), real_(real) {}
  uint64_t Size() override { return claimed_; }
  void Seek(uint64_t) override { pos_ = 0; }
  size_t Read(void* dst, size_t elem, size_t count) override {
    const size_t n = ReadAt(pos_, dst, elem, count);
    pos_ += n * elem;
    return n;
  }
  size_t ReadAt(uint64_t at, void* dst, size_t elem, size_t count) override {
    ++reads;
    if (at >= real_.size()) return 0;
    const size_t n = std::min(real_.size() - size_t(at), elem * count) / elem;
    std::memcpy(dst, real_.data() + at, n * elem);
    return n;
  }
  int reads = 0;

 private:
  uint64_t claimed_;
  std::string real_;
  size_t pos_ = 0;
};

TEST(ParseProtoFromResource, WireFormatDecides) {
  ov_model::ModelMeta full = MakeMeta("p", {});
  const std::string good = full.SerializeAsString();
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    const char* pack_name;
  } cases[] = {
      {"complete", good, true, "p"},
      {"missing type (field 3)", Hex("12 01 70"), true, "p"},
      {"cut inside a field", good.substr(0, good.size() - 2), false, "p"},
      {"bad length", Hex("12 01 70 1A 7F 61"), false, "p"},
      {"garbage", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", false, ""},
  };
  for (const Case& c : cases) {
    ov_model::ModelMeta m;
    m.set_description("stale");
    EXPECT_EQ(ParseProtoFromResource(Mem(c.bytes).get(), &m), c.ok) << c.name;
    EXPECT_EQ(m.name(), c.pack_name) << c.name;
    EXPECT_FALSE(m.has_description()) << c.name;  // cleared first
  }
  ov_model::ModelMeta m;
  EXPECT_FALSE(ParseProtoFromResource(nullptr, &m));
  EXPECT_FALSE(ParseProtoFromResource(Mem(good).get(), nullptr));
}

TEST(ParseProtoFromResource, SizesAreCheckedBeforeAnything) {
  ov_model::ModelMeta m;
  LyingResource huge((1ull << 30) + 1, "");
  EXPECT_FALSE(ParseProtoFromResource(&huge, &m));
  EXPECT_EQ(huge.reads, 0);
  LyingResource wide(1ull << 40, "");
  EXPECT_FALSE(ParseProtoFromResource(&wide, &m));
  EXPECT_EQ(wide.reads, 0);
  // A short read is a failed parse, not a parse of uninitialised bytes.
  LyingResource shortread(100, MakeMeta("p", {}).SerializeAsString());
  EXPECT_FALSE(ParseProtoFromResource(&shortread, &m));
  EXPECT_EQ(m.name(), "");
}

TEST(ReadProtoFromPack, LooksUpNameDotBin) {
  const std::string meta = MakeMeta("p", {}).SerializeAsString();
  std::vector<ModelResourcePtr> entries = {Mem("x", "meta.conf"), Mem(meta, "meta.conf.bin")};
  ov_model::ModelMeta m;
  EXPECT_TRUE(ReadProtoFromPack(entries, "meta.conf", &m));
  EXPECT_EQ(m.name(), "p");
  ov::test::LogCapture log;
  auto logger = sdkLogger();
  const auto level = logger->level();
  logger->set_level(spdlog::level::warn);
  EXPECT_FALSE(ReadProtoFromPack(entries, "meta.conf.bin", &m));
  logger->set_level(level);
  EXPECT_EQ(
      log.count("[sdk_model/src/proto_utils line #77] Text config is not supported in LITE mode"),
      1u);
  std::vector<ModelResourcePtr> broken = {std::make_shared<ModelFile>(
      "meta.conf.bin", std::make_shared<FileModelResource>("/no/such"), 10, 0)};
  EXPECT_FALSE(ReadProtoFromPack(broken, "meta.conf", &m));
}

}  // namespace
