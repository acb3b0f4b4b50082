// Pack reading end to end (fixtures from independent writers, byte-edited packs, a mutation
// loop) and the pack services.
#include "ModelLoader.h"
#include "CaffeModel.h"
#include "model/NormModel.h"
#include "model/PCAModel.h"
#include "model/SVMModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sdk_logger.h>

#include "ov_model.pb.h"
#include "net_pack.h"
#include "ov_test.h"
#include "pack_builder.h"
#include "test_util.h"

using namespace protector;
using namespace sdk_model_test;
using Type = ov_model::ModelFile;

namespace {

// Reinterprets the string's bytes without copying them, so the pointer is valid just as long as
// the string lives and is not resized.
const unsigned char* U(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Pairs a heap-allocated pack with the code its load returned. The code starts at 1, a value these
// tests never expect from a load, so a result that was not filled in cannot pass for success.
struct PackPtr {
  std::unique_ptr<ModelPack> pack{new ModelPack};
  int32_t code = 1;
};

PackPtr FromFile(const std::string& path) {
  PackPtr p;
  p.code = LoadModelPackFromFile(p.pack.get(), path.c_str());
  return p;
}

// The pack borrows the range instead of owning it, so the caller's string must outlive the
// returned pack. That is why the tests hold their bytes in named strings and do not pass a
// temporary.
PackPtr FromMemory(const std::string& bytes) {
  PackPtr p;
  p.code = LoadModelPackFromMemory(p.pack.get(), U(bytes), U(bytes) + bytes.size());
  return p;
}

// Changes the level of the shared SDK logger for one scope and puts the old level back in the
// destructor, so an early return from a failed ASSERT cannot leave later tests with the wrong
// level.
class LevelScope {
 public:
  explicit LevelScope(spdlog::level::level_enum l) : logger_(sdkLogger()), old_(logger_->level()) {
    logger_->set_level(l);
  }
  ~LevelScope() { logger_->set_level(old_); }

 private:
  // Declared before old_ on purpose: members are initialised in declaration order, and old_ is
  // read through logger_.
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::level::level_enum old_;
};

// ---- loading ----

struct LoadCase {
  const char* file;
  int32_t code;
  // Compared only when the code is 0 or -8; for other codes the test requires the entry list to be
  // absent and this number is ignored.
  size_t entries;
};

class LoadFixtures : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadFixtures, CodeAndEntries) {
  const LoadCase& c = GetParam();
  PackPtr p = FromFile(Fixture(c.file));
  EXPECT_EQ(p.code, c.code);
  // Code -8 still leaves an entry list behind, because the archive was walked before the meta
  // record was found wanting. For example gnu_dotslash.tar gives -8 with 4 entries, while
  // zeros.bin gives -8 with an empty list. A null check on entries is therefore no test of
  // success; the meta pointer below is.
  if (c.code == 0 || c.code == -8) {
    ASSERT_TRUE(p.pack->entries);
    EXPECT_EQ(p.pack->entries->size(), c.entries);
  } else {
    EXPECT_FALSE(p.pack->entries);
  }
  EXPECT_EQ(p.pack->meta != nullptr, c.code == 0);
  if (c.code == 0) {
    EXPECT_EQ(GetModelPackName(p.pack.get()), "pack");
    EXPECT_EQ(ListModelNames(p.pack.get()), (std::vector<std::string>{"det", "param"}));
  }
}

// The zip cases depend on the file name as well as the bytes: deflated.zip loads, while
// deflated.ZIP and deflated.bin end with -8, the code for an archive without a usable meta record.
// Damaged or oversized zips end with -25 instead, and a missing file with -7.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, LoadFixtures,
    ::testing::Values(LoadCase{"py_ustar.tar", 0, 4}, LoadCase{"py_gnu.tar", 0, 5},
                      LoadCase{"py_pax.tar", 0, 5}, LoadCase{"gnu_oldgnu.tar", 0, 4},
                      LoadCase{"gnu_gnu.tar", 0, 4}, LoadCase{"gnu_posix.tar", 0, 4},
                      LoadCase{"gnu_v7.tar", -8, 0}, LoadCase{"gnu_dotslash.tar", -8, 4},
                      LoadCase{"no_end_blocks.tar", 0, 4}, LoadCase{"zeros.bin", -8, 0},
                      LoadCase{"empty.bin", -8, 0}, LoadCase{"image.jpg", -8, 0},
                      LoadCase{"stored.zip", 0, 4}, LoadCase{"deflated.zip", 0, 4},
                      LoadCase{"pack.tar.zip", 0, 4}, LoadCase{"deflated.ZIP", -8, 0},
                      LoadCase{"deflated.bin", -8, 0}, LoadCase{"no_entries.zip", -8, 0},
                      LoadCase{"nested.zip", -8, 0}, LoadCase{"bzip2.zip", -25, 0},
                      LoadCase{"bad_crc.zip", -25, 0}, LoadCase{"bomb_declared.zip", -25, 0},
                      LoadCase{"bomb_real.zip", -25, 0}, LoadCase{"short_declared.zip", -25, 0},
                      LoadCase{"truncated.zip", -25, 0}, LoadCase{"empty_first.zip", -1, 0},
                      LoadCase{"missing.tar", -7, 0}));

TEST(LoadModelPack, ArgumentsAndTheirLogs) {
  ov::test::LogCapture log;
  ModelPack pack;
  EXPECT_EQ(LoadModelPackFromFile(&pack, nullptr), -1);
  EXPECT_EQ(log.count("[sdk_model/src/ModelLoader line #359] the file path pack_fn is a nullptr"),
            1u);
  log.clear();
  const std::string bytes = "0123";
  EXPECT_EQ(LoadModelPackFromMemory(&pack, nullptr, U(bytes) + 4), -1);
  EXPECT_EQ(LoadModelPackFromMemory(&pack, U(bytes), nullptr), -1);
  EXPECT_EQ(log.lines().size(), 0u);  // no log for null pointers
  {
    LevelScope warn(spdlog::level::warn);
    // Both ends are non-null but equal, so the range is empty. It gets the same -1 as a null
    // pointer, yet this case does log, which is why the level is lowered to warn and the line
    // counted.
    EXPECT_EQ(LoadModelPackFromMemory(&pack, U(bytes), U(bytes)), -1);
    EXPECT_EQ(log.count("MemoryModelResource init failed, invalid mem range"), 1u);
  }
  EXPECT_EQ(LoadModelPackFromMemory(nullptr, U(bytes), U(bytes) + 4), -1);
  ModelResourcePtr none;
  EXPECT_EQ(LoadModelPackFromResource(&pack, none), -1);
  // One pack object went through all the refused calls above; none of them may leave a root
  // resource in it.
  EXPECT_FALSE(pack.root);
  {
    LevelScope info(spdlog::level::info);
    // Drops the lines gathered so far, so the count below covers this one load.
    log.clear();
    FromFile(Fixture("plain.tar"));
    EXPECT_EQ(log.count("[sdk_model/src/ModelLoader line #363] begin to load model."), 1u);
  }
}

TEST(LoadModelPack, ZipFromMemoryIsReadAsTar) {
  const std::string zip = ReadFile(Fixture("deflated.zip"));
  // A bare memory range carries no file name to mark it as a zip, so the bytes are walked as a tar
  // and no meta record turns up. The mutation loop further down names its root mut.zip when it
  // feeds zip bytes.
  EXPECT_EQ(FromMemory(zip).code, -8);
  const std::string tar = ReadFile(Fixture("plain.tar"));
  PackPtr p = FromMemory(tar);
  EXPECT_EQ(p.code, 0);
  // Entries read the caller's range in place.
  ModelResourcePtr e = FindResourceByName(*p.pack->entries, "cfg.json");
  ASSERT_TRUE(e);
  std::string got(static_cast<size_t>(e->Size()), '\0');
  e->Seek(0);
  // The arguments are item size, then item count, and the result is the number of whole items.
  // With the full entry as one item, a return of 1 means that every byte arrived.
  ASSERT_EQ(e->Read(&got[0], got.size(), 1), 1u);
  EXPECT_EQ(got, "{\"k\": [1, 2, 3]}");
}

TEST(LoadModelPack, MetaRecordRules) {
  ov_model::ModelMeta meta = MakeMeta("p", {MakeModel("m", Type::CUSTOM, {})});
  struct Case {
    const char* name;
    std::string pack;
    int32_t code;
  };
  ov_model::ModelMeta partial = meta;
  partial.clear_type();  // a required field missing: used with what it holds
  TarBuilder dotslash;
  dotslash.Add("./meta.conf.bin", meta.SerializeAsString());
  TarBuilder dir_only;
  // The last argument is the tar type flag, and '5' marks a directory. The name and bytes are
  // right, so the -8 expected below comes from the entry type alone.
  dir_only.Add("meta.conf.bin", meta.SerializeAsString(), '5');
  TarBuilder wrong_wire;
  // Bytes that are present but do not parse as a message, in contrast to the empty record that
  // follows.
  wrong_wire.Add("meta.conf.bin", "\x0a\x7f\x08");
  TarBuilder empty_meta;
  // Zero bytes are a valid protobuf encoding with no field set. Like the record without its type,
  // it is accepted, and its getters then return defaults: major version 0 and no model names.
  empty_meta.Add("meta.conf.bin", "");
  // The last case cuts 1024 bytes off the front, which is the 512-byte header of the meta entry
  // plus its single data block, leaving an archive with no meta record.
  const Case cases[] = {
      {"complete", MakePack(meta, {}), 0},
      {"missing type", MakePack(partial, {}), 0},
      {"empty record", empty_meta.Finish(), 0},
      {"./ prefix", dotslash.Finish(), -8},
      {"not a regular file", dir_only.Finish(), -8},
      {"not wire format", wrong_wire.Finish(), -8},
      {"no meta", MakePack(meta, {}).substr(1024), -8},
  };
  for (const Case& c : cases) {
    PackPtr p = FromMemory(c.pack);
    EXPECT_EQ(p.code, c.code) << c.name;
    EXPECT_EQ(p.pack->meta != nullptr, c.code == 0) << c.name;
  }
  const std::string partial_bytes = MakePack(partial, {});
  PackPtr p = FromMemory(partial_bytes);
  EXPECT_EQ(p.pack->meta->type(), "");
  EXPECT_EQ(ListModelNames(p.pack.get()), (std::vector<std::string>{"m"}));
  const std::string empty_bytes = empty_meta.Finish();
  PackPtr e = FromMemory(empty_bytes);
  EXPECT_EQ(GetModelPackVersionMajor(e.pack.get()), 0);
  EXPECT_TRUE(ListModelNames(e.pack.get()).empty());
}

// Every header offset, and offsets inside headers and data: a cut archive loads what lies
// before the cut (or nothing), never a window past it.
TEST(LoadModelPack, TruncatedAnywhere) {
  const std::string full = ReadFile(Fixture("plain.tar"));
  ASSERT_EQ(full.size() % 512, 0u);
  // The step of 127 shares no factor with 512, so the cuts drift through the blocks: 1, 128, 255,
  // 382, 509, then 636, which is 124 bytes into the second block.
  for (size_t cut = 1; cut < full.size(); cut += (cut % 512 == 0) ? 1 : 127) {
    const std::string bytes = full.substr(0, cut);
    PackPtr p = FromMemory(bytes);
    // Both results are right, depending on whether the meta record lies wholly before the cut. Any
    // other code fails the test.
    ASSERT_TRUE(p.code == 0 || p.code == -8) << cut;
    // Tests the pointer and not the code, since a load that ends with -8 can still have listed
    // entries, and those must stay inside the cut range too.
    if (p.pack->entries) {
      for (const auto& e : *p.pack->entries) {
        uint64_t size = e->Size();
        // Checked before the buffer is allocated: a size field that escaped the bounds check stops
        // the test here instead of asking for a huge string.
        ASSERT_LE(size, cut) << cut;
        std::string d(static_cast<size_t>(size), '\0');
        e->Seek(0);
        if (size) {
          ASSERT_EQ(e->Read(&d[0], d.size(), 1), 1u) << cut << " " << e->name;
        }
      }
    }
  }
}

// A size that wraps a 32-bit position back to an earlier header: the walk must still end.
TEST(LoadModelPack, WrappingSizeEndsTheWalk) {
  ov_model::ModelMeta meta = MakeMeta("p", {});
  TarBuilder t;
  t.Add("meta.conf.bin", meta.SerializeAsString());
  // Add returns the offset of the new entry's header. The tar size field starts 124 bytes into a
  // header and is 12 bytes wide, so the memcpy below replaces it with eleven octal digits and a
  // NUL.
  const size_t at = t.Add("evil", "x");
  std::string bytes = t.Finish();
  // 0xFFFFFC00: data position + this, rounded to blocks, is the header again modulo 2^32.
  std::memcpy(&bytes[at + 124], "37777776000\0", 12);
  PackPtr p = FromMemory(bytes);
  EXPECT_EQ(p.code, 0);
  // Just the meta entry is listed: the entry with the oversized length is dropped, but what came
  // before it still loads.
  EXPECT_EQ(p.pack->entries->size(), 1u);
}

// ---- sub-packs ----

std::string InnerPack() {
  // The model's single file is a custom entry, so a test can read it back through
  // LoadCustomModelByName and see that it reached the inner pack and not the outer one.
  ov_model::ModelMeta inner = MakeMeta("inner", {MakeModel("cfg", Type::CUSTOM, {"c.json"})});
  return MakePack(inner, {{"c.json", "{\"inner\": true}"}});
}

std::string OuterPack(const std::string& inner_zip) {
  ov_model::ModelMeta outer = MakeMeta("outer", {});
  // Three kinds of entry: a real pack, plain text that opens but is no pack (-8), and whatever zip
  // bytes the caller wants to try.
  return MakePack(outer, {{"sub.tar", InnerPack()}, {"notpack", "hello"}, {"sub.zip", inner_zip}});
}

// Callback for LoadCustomModelByName. The user pointer must be a vector of strings; each file is
// drained and appended as name=contents, so order and content are checked together. Returning true
// asks for the next file.
bool Collect(const std::string& name, std::istream& in, void* user) {
  auto* out = static_cast<std::vector<std::string>*>(user);
  std::stringstream ss;
  ss << in.rdbuf();
  out->push_back(name + "=" + ss.str());
  return true;
}

TEST(SubModelPack, OpenAndGet) {
  // The inner pack zipped (stored) in Python's layout, taken from the fixtures' wrapper.
  const std::string outer_bytes = OuterPack(ReadFile(Fixture("stored.zip")));
  PackPtr outer = FromMemory(outer_bytes);
  ASSERT_EQ(outer.code, 0);
  // A marker that is never dereferenced. Starting from null could not tell an untouched output
  // from one that was set to null; the marker shows that the failed calls leave the caller's
  // pointer alone.
  ModelPack* sub = reinterpret_cast<ModelPack*>(0x1);
  EXPECT_EQ(OpenSubModelPack(outer.pack.get(), "missing", &sub, false), -26);
  EXPECT_EQ(sub, reinterpret_cast<ModelPack*>(0x1));
  EXPECT_EQ(OpenSubModelPack(outer.pack.get(), "notpack", &sub, false), -8);
  EXPECT_EQ(GetSubModelPack(outer.pack.get(), "missing", &sub), -26);
  EXPECT_EQ(sub, reinterpret_cast<ModelPack*>(0x1));

  for (bool copy : {false, true}) {
    ModelPack* own = nullptr;
    ASSERT_EQ(OpenSubModelPack(outer.pack.get(), "sub.tar", &own, copy), 0);
    // OpenSubModelPack hands the pack to the caller in both copy modes, so it has to be deleted
    // here.
    std::unique_ptr<ModelPack> holder(own);
    EXPECT_EQ(GetModelPackName(own), "inner");
    std::vector<std::string> got;
    EXPECT_TRUE(LoadCustomModelByName(own, "cfg", Collect, &got));
    EXPECT_EQ(got, (std::vector<std::string>{"c.json={\"inner\": true}"}));
  }
  // A zipped entry is unwrapped on first use: the first file of stored.zip is plain.tar.
  ModelPack* zipped = nullptr;
  ASSERT_EQ(OpenSubModelPack(outer.pack.get(), "sub.zip", &zipped, true), 0);
  EXPECT_EQ(GetModelPackName(zipped), "pack");
  delete zipped;

  ModelPack* a = nullptr;
  ModelPack* b = nullptr;
  // GetSubModelPack differs from opening: the parent keeps the pack and returns the same pointer
  // for the same name. The caller must not delete a or b.
  ASSERT_EQ(GetSubModelPack(outer.pack.get(), "sub.tar", &a), 0);
  ASSERT_EQ(GetSubModelPack(outer.pack.get(), "sub.tar", &b), 0);
  EXPECT_EQ(a, b);
  // The three successful opens above added nothing to this table; it holds just the one pack
  // obtained through GetSubModelPack.
  EXPECT_EQ(outer.pack->sub_packs.size(), 1u);
}

TEST(SubModelPack, CopyOutlivesTheParent) {
  // Held on the heap so the bytes can be freed while the sub-pack is still alive. They are also
  // zeroed first, so a read that still went to the old range would give wrong content even without
  // a sanitizer.
  std::string* bytes = new std::string(OuterPack("x"));
  ModelPack* own = nullptr;
  {
    // The inner scope destroys the parent pack before its bytes are wiped, so the copied sub-pack
    // is left to stand without either.
    PackPtr outer = FromMemory(*bytes);
    ASSERT_EQ(outer.code, 0);
    ASSERT_EQ(OpenSubModelPack(outer.pack.get(), "sub.tar", &own, true), 0);
  }
  std::memset(&(*bytes)[0], 0, bytes->size());  // the caller's range may go now
  delete bytes;
  std::vector<std::string> got;
  EXPECT_TRUE(LoadCustomModelByName(own, "cfg", Collect, &got));
  EXPECT_EQ(got.size(), 1u);
  delete own;
}

// ---- services ----

std::string ServicePack() {
  // Two entries share the name param, a custom one first and a Caffe one after it, to pin down
  // which of them a lookup by name takes.
  ov_model::ModelFile custom = MakeModel("param", Type::CUSTOM, {"a.json", "b.json"});
  ov_model::ModelFile shadowed = MakeModel("param", Type::CAFFE, {"net"});
  // Several entries are meant to fail: half lists one file that exists and one that does not,
  // while det, pca and svm name files the pack lacks. The entry called none lists no files at all,
  // which is still a success for a custom model.
  ov_model::ModelMeta meta =
      MakeMeta("svc", {custom, shadowed, MakeModel("none", Type::CUSTOM, {}),
                       MakeModel("half", Type::CUSTOM, {"a.json", "gone.json"}),
                       MakeModel("det", Type::CAFFE, {"det"}), MakeModel("pca", Type::PCA, {"p"}),
                       MakeModel("svm", Type::SVM, {"s"}), MakeModel("normal", Type::NORMALIZE, {}),
                       MakeModel("zipped", Type::CUSTOM, {"c.zip"})});
  meta.set_description("desc");
  // At 700 bytes, b.json spans two 512-byte tar blocks, so reading it back covers data that
  // crosses a block boundary and ends in padding.
  return MakePack(meta, {{"a.json", "{\"a\": 1}"},
                         {"b.json", std::string(700, 'b')},
                         {"c.zip", ReadFile(Fixture("tar_second.zip"))}});
}

TEST(PackServices, NamesAndVersions) {
  const std::string bytes = ServicePack();
  PackPtr p = FromMemory(bytes);
  ASSERT_EQ(p.code, 0);
  EXPECT_EQ(GetModelPackName(p.pack.get()), "svc");
  EXPECT_EQ(GetModelPackVersionMajor(p.pack.get()), 3);
  EXPECT_EQ(GetModelPackVersionMinor(p.pack.get()), 4);
  EXPECT_EQ(GetModelPackVersionPatch(p.pack.get()), 5);
  // Names come back in meta order with duplicates kept, so a name in this list need not identify a
  // single entry.
  EXPECT_EQ(ListModelNames(p.pack.get()),
            (std::vector<std::string>{"param", "param", "none", "half", "det", "pca", "svm",
                                      "normal", "zipped"}));
  // A pack without a meta record and a null pack are both answered with empty or zero values.
  ModelPack empty;
  EXPECT_EQ(GetModelPackName(&empty), "");
  EXPECT_EQ(GetModelPackVersionMajor(&empty), 0);
  EXPECT_EQ(GetModelPackVersionPatch(nullptr), 0);
  EXPECT_TRUE(ListModelNames(nullptr).empty());
}

TEST(PackServices, RunConfigs) {
  ov_model::ModelMeta meta =
      MakeMeta("p", {MakeModel("det", Type::CAFFE, {}), MakeModel("cls", Type::CAFFE, {})});
  const std::string bytes = MakePack(meta, {});
  PackPtr p = FromMemory(bytes);
  ModelPack* pack = p.pack.get();
  // Asking for a name that was never configured returns the defaults, one thread and convolution
  // setting 2. It stores nothing, as the count of 2 further down confirms.
  const ModelRunConfig d = GetModelRunConfig(pack, "never");
  EXPECT_EQ(d.thread_count, 1);
  EXPECT_EQ(d.conv_setting, 2);
  ModelRunConfig c;
  c.thread_count = 4;
  c.conv_setting = 7;
  // An empty name means every model listed in the meta record. The setting is written under det
  // and cls, not under the empty name, hence two stored configurations.
  EXPECT_EQ(SetModelRunConfig(pack, "", &c), 0);
  EXPECT_EQ(GetModelRunConfig(pack, "det").thread_count, 4);
  EXPECT_EQ(GetModelRunConfig(pack, "cls").conv_setting, 7);
  EXPECT_EQ(pack->run_configs.size(), 2u);
  c.thread_count = 2;
  // A name the meta record does not list is accepted and stored all the same, so a return of 0
  // does not prove that the model exists.
  EXPECT_EQ(SetModelRunConfig(pack, "unlisted", &c), 0);
  EXPECT_EQ(GetModelRunConfig(pack, "unlisted").thread_count, 2);
  // Each pair is a thread count and the reserved field. Zero threads, negative threads and a
  // non-zero reserved field are each refused, for a single name and for the empty name alike.
  for (auto bad : {std::make_pair(0, 0), std::make_pair(-3, 0), std::make_pair(1, -1)}) {
    ModelRunConfig b;
    b.thread_count = bad.first;
    b.reserved = bad.second;
    EXPECT_EQ(SetModelRunConfig(pack, "det", &b), -1);
    EXPECT_EQ(SetModelRunConfig(pack, "", &b), -1);
  }
  // Still 4: the refused calls changed nothing, and the later assignment of 2 to c did not reach
  // the stored entry, so the configuration was copied when it was set.
  EXPECT_EQ(GetModelRunConfig(pack, "det").thread_count, 4);
  EXPECT_EQ(SetModelRunConfig(pack, "det", nullptr), -1);
  ModelPack no_meta;
  // With no meta record there are no models to apply the setting to, so the call succeeds and
  // stores nothing.
  EXPECT_EQ(SetModelRunConfig(&no_meta, "", &c), 0);
  EXPECT_TRUE(no_meta.run_configs.empty());
}

TEST(PackServices, PrintModelPackMeta) {
  // The name holds a terminal escape byte. The expected output shows it as the visible text \x1B,
  // so a pack's name cannot send control sequences to the terminal when it is printed.
  ov_model::ModelMeta meta =
      MakeMeta("p\x1b[2J", {MakeModel("a", Type::CUSTOM, {}), MakeModel("b", Type::NORMALIZE, {}),
                            MakeModel("c", Type::CAFFE, {})});
  meta.set_description("d");
  const std::string bytes = MakePack(meta, {});
  PackPtr p = FromMemory(bytes);
  ::testing::internal::CaptureStdout();
  PrintModelPackMeta(p.pack.get());
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string rule(47, '-');
  const std::string dash = "- - - - - - - - - - - - - - - - - - - - - - - -";
  // The whole text is compared at once, so label spelling, column padding and blank lines are all
  // part of the check.
  EXPECT_EQ(out, "\n" + rule +
                     "\nname         p\\x1B[2J\ntype         test\nversion      3.4.5\n"
                     "train_date   20200101\ndescription  d\n\n" +
                     dash + "\n    type          name\n" + dash +
                     "\n    Custom        a\n    Nomarlize     b\n    Caffe         c\n" + dash +
                     "\n\n" + rule + "\n\n");
  ModelPack none;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  PrintModelPackMeta(&none);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "no meta file!\n");
}

TEST(PackServices, LoadModelByNameNeverSucceedsEmpty) {
  const std::string bytes = ServicePack();
  PackPtr p = FromMemory(bytes);
  ov::test::LogCapture log;
  LevelScope info(spdlog::level::info);
  EXPECT_EQ(LoadModelByName(nullptr, "param", false), nullptr);
  ModelPack empty;
  EXPECT_EQ(LoadModelByName(&empty, "param", false), nullptr);
  EXPECT_EQ(LoadModelByName(p.pack.get(), "nope", false), nullptr);
  // A null pack, a pack without meta and an unknown name are refused without a log line, even at
  // info level. Callers have just the null result to go by.
  EXPECT_EQ(log.lines().size(), 0u);
  // The first entry of the name decides: a custom entry, whatever follows.
  EXPECT_EQ(LoadModelByName(p.pack.get(), "param", false), nullptr);
  EXPECT_EQ(log.count("[sdk_model/src/ModelLoader line #416] Use LoadCustomModelByName() to load "
                      "CustomModel."),
            1u);
  EXPECT_EQ(log.count("[sdk_model/src/ModelLoader line #426]"), 1u);
  EXPECT_EQ(log.count("Unsupport file format"), 1u);
  // These have a loadable type but no usable content: three name files that are not in the pack,
  // and normal carries no normalisation values. The result must be null, not a half-built model.
  for (const char* name : {"det", "pca", "svm", "normal"}) {
    EXPECT_EQ(LoadModelByName(p.pack.get(), name, false), nullptr) << name;
  }
}

TEST(PackServices, LoadCustomModelByName) {
  const std::string bytes = ServicePack();
  PackPtr p = FromMemory(bytes);
  ModelPack* pack = p.pack.get();
  std::vector<std::string> got;
  EXPECT_TRUE(LoadCustomModelByName(pack, "param", Collect, &got));
  EXPECT_EQ(got,
            (std::vector<std::string>{"a.json={\"a\": 1}", "b.json=" + std::string(700, 'b')}));
  got.clear();
  EXPECT_TRUE(LoadCustomModelByName(pack, "none", Collect, &got));
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(LoadCustomModelByName(pack, "half", Collect, &got));
  // Files are handed over one at a time as they are found, so a false result does not undo the
  // callbacks already made. A caller that needs all or nothing must discard what it gathered.
  EXPECT_EQ(got.size(), 1u);  // the first file was offered before the missing one
  got.clear();
  EXPECT_FALSE(LoadCustomModelByName(pack, "det", Collect, &got));  // not a custom entry
  EXPECT_FALSE(LoadCustomModelByName(pack, "nope", Collect, &got));
  EXPECT_FALSE(LoadCustomModelByName(nullptr, "param", Collect, &got));
  EXPECT_FALSE(LoadCustomModelByName(pack, "param", nullptr, &got));
  // A refusal stops at once.
  int calls = 0;
  // The lambda captures nothing, so its counter travels through the user pointer. The entry has
  // two files, and a count of 1 shows the second was not offered after the refusal.
  auto refuse = [](const std::string&, std::istream&, void* u) {
    ++*static_cast<int*>(u);
    return false;
  };
  EXPECT_FALSE(LoadCustomModelByName(pack, "param", refuse, &calls));
  EXPECT_EQ(calls, 1);
  // A zipped entry is streamed as its first file.
  EXPECT_TRUE(LoadCustomModelByName(pack, "zipped", Collect, &got));
  // The vector was last cleared before the refused calls above, so holding exactly one item also
  // shows that those calls delivered nothing. The name passed is that of the entry, c.zip, not of
  // the file inside it.
  EXPECT_EQ(got, (std::vector<std::string>{"c.zip=hello"}));
}

// ---- mutation loop ----

// Seeded byte edits of a valid pack (headers, size fields, meta bytes, data, zip bytes): every
// load ends with a code, every entry reads within the archive, and memory stays bounded by the
// archive (ASan/UBSan leg).
TEST(LoadModelPack, MutatedPacksAreRefusedOrReadSafely) {
  const std::string tar = ServicePack();
  const std::string zip = ReadFile(Fixture("deflated.zip"));
  // A fixed seed makes the sequence of edits repeatable, so a failing iteration can be reached
  // again.
  ov::test::Rng rng(2025);
  int loaded = 0;
  for (int iter = 0; iter < 10000; ++iter) {
    // One round in four uses the zip, starting with iterations 3, 7 and 11, which gives 2500 of
    // the 10000.
    const bool use_zip = iter % 4 == 3;
    std::string bytes = use_zip ? zip : tar;
    const int edits = 1 + rng.next() % 4;
    for (int k = 0; k < edits; ++k) {
      size_t at;
      const uint32_t where = rng.next() % 4;
      // Picks the start of a 512-byte block, which may be a header or data. It is computed for zip
      // rounds too, so both inputs must be at least 512 bytes long or the modulo would divide by
      // zero.
      const size_t header = (rng.next() % (bytes.size() / 512)) * 512;
      if (!use_zip && where == 0) {
        at = header + 124 + rng.next() % 12;  // size field
      } else if (!use_zip && where == 1) {
        at = header + rng.next() % 512;  // anywhere in a block start
      } else {
        at = rng.next() % bytes.size();
      }
      const uint32_t kind = rng.next() % 3;
      if (kind == 0) bytes[at] = static_cast<char>(rng.next());
      // An octal digit keeps a size field readable while changing its value, which takes the edit
      // past number parsing and into the bounds checks. A random byte would more often spoil the
      // number itself.
      if (kind == 1) bytes[at] = static_cast<char>('0' + rng.next() % 8);
      if (kind == 2) bytes[at] ^= static_cast<char>(1u << (rng.next() % 8));
    }
    // About one round in eight also cuts the archive, possibly down to zero bytes. Taking the
    // address of element 0 below is still valid for an empty string, and the range is then empty.
    if (rng.next() % 8 == 0) bytes.resize(rng.next() % bytes.size());
    // Declared after bytes, so the pack is destroyed before the storage it reads from.
    PackPtr p;
    auto* b = reinterpret_cast<unsigned char*>(&bytes[0]);
    // Built by hand because FromMemory offers no way to name the root, and the zip rounds need a
    // name ending in .zip.
    ModelResourcePtr root = std::make_shared<MemoryModelResource>(b, b + bytes.size());
    root->name = use_zip ? "mut.zip" : "";
    p.code = LoadModelPackFromResource(p.pack.get(), root);
    ASSERT_LE(p.code, 0);
    if (p.code != 0) continue;
    ++loaded;
    uint64_t total = 0;
    for (const auto& e : *p.pack->entries) {
      const uint64_t size = e->Size();
      total += size;
      ASSERT_LE(size, 64u << 20);
      std::string d(static_cast<size_t>(size), '\0');
      e->Seek(0);
      // Reads items of one byte and ignores the count: a damaged entry may come up short, and what
      // matters here is that the read stays within bounds.
      if (size) e->Read(&d[0], 1, d.size());
    }
    // Tar entries are windows into the archive, so their sizes together cannot exceed its length.
    // Unzipped data may be larger than the zip it came from, so those rounds get a fixed ceiling
    // of 64 MiB.
    ASSERT_LE(total, use_zip ? (64u << 20) : bytes.size());
    std::vector<std::string> got;
    // The results of these calls are ignored, since either outcome is acceptable on edited bytes.
    // They push the services through damaged meta, zip and sub-pack data, and whatever they hand
    // over is deleted so that leaks do not build up.
    LoadCustomModelByName(p.pack.get(), "param", Collect, &got);
    LoadCustomModelByName(p.pack.get(), "zipped", Collect, &got);
    ModelPack* sub = nullptr;
    if (OpenSubModelPack(p.pack.get(), "c.zip", &sub, true) == 0) delete sub;
    delete LoadModelByName(p.pack.get(), "param", false);
  }
  EXPECT_GT(loaded, 500);  // the loop exercises loaded packs, not only refusals
}

TEST(PackServices, LoadModelByNameMakesPcaSvmAndNormalisers) {
  ov_model::PCAParam pca;
  for (int v : {1, 2}) pca.mutable_mean()->add_shape(v);
  for (float v : {1.0f, 1.0f}) pca.mutable_mean()->add_data(v);
  for (int v : {2, 1}) pca.mutable_projection()->add_shape(v);
  for (float v : {2.0f, 3.0f}) pca.mutable_projection()->add_data(v);
  ov_model::ModelFile normal = MakeModel("normal", Type::NORMALIZE, {});
  normal.mutable_score_normalization_param()->add_knots(0);
  normal.mutable_score_normalization_param()->add_knots(1);
  normal.mutable_score_normalization_param()->add_values(10);
  normal.mutable_score_normalization_param()->add_values(20);
  ov_model::ModelMeta meta = MakeMeta(
      "small", {MakeModel("pca", Type::PCA, {"pca.bin"}), MakeModel("svm", Type::SVM, {"svm.txt"}),
                normal, MakeModel("bare", Type::NORMALIZE, {}),
                MakeModel("lost", Type::PCA, {"gone.bin"}), MakeModel("junk", Type::SVM, {"j"})});
  const std::string bytes =
      MakePack(meta, {{"pca.bin", pca.SerializeAsString()},
                      {"svm.txt",
                       "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 1\n"
                       "rho 0.5\nSV\n2 1:1 2:1\n"},
                      {"j", "svm_type x\n"}});
  PackPtr p = FromMemory(bytes);
  ASSERT_EQ(p.code, 0);

  std::unique_ptr<Model> m(LoadModelByName(p.pack.get(), "pca", false));
  auto* pm = dynamic_cast<PCAModel*>(m.get());
  ASSERT_NE(pm, nullptr);
  // The mean is subtracted first, then the 2 x 1 projection applied: (2 - 1) * 2 + (3 - 1) * 3 =
  // 8.
  EXPECT_EQ(pm->Project({2, 3}), std::vector<float>{8});
  m.reset(LoadModelByName(p.pack.get(), "svm", false));
  auto* sm = dynamic_cast<SVMModel*>(m.get());
  ASSERT_NE(sm, nullptr);
  const double x[] = {1, 2};
  // One support vector (1, 1) with coefficient 2 and a linear kernel: 2 * (1 * 1 + 2 * 1) - 0.5 =
  // 5.5, where 0.5 is rho.
  EXPECT_EQ(sm->Predict(x, 2), 5.5);
  m.reset(LoadModelByName(p.pack.get(), "normal", false));
  auto* nm = dynamic_cast<NormModel*>(m.get());
  ASSERT_NE(nm, nullptr);
  float score = 0.25f;
  // Map rewrites its argument in place. A score of 0.25 lies a quarter of the way between knots 0
  // and 1, so it becomes 10 + 0.25 * (20 - 10) = 12.5.
  nm->Map(score);
  EXPECT_EQ(score, 12.5f);
  ::testing::internal::CaptureStderr();
  // Three ways to fail: no knots or values, a file the pack does not hold, and a file whose SVM
  // type is unknown. Standard error is captured around the loop to keep parser messages out of the
  // test output.
  for (const char* name : {"bare", "lost", "junk"}) {
    EXPECT_EQ(LoadModelByName(p.pack.get(), name, false), nullptr) << name;
  }
  ::testing::internal::GetCapturedStderr();
}

// ---- threads ----

// What one thread reads from a pack: two custom entries (one streamed over several refills,
// one zipped and unwrapped on first use), a PCA model, and the network of a sub-pack stored
// inside it, forwarded once.
struct PackReading {
  std::vector<std::string> param, zipped;
  std::vector<float> projected, net_out;
  // Floats are compared exactly, with no tolerance. This works because ReadPack fixes the
  // convolution choice, so equal inputs go through the same arithmetic in the same order.
  bool operator==(const PackReading& o) const {
    return param == o.param && zipped == o.zipped && projected == o.projected &&
           net_out == o.net_out;
  }
};

// Contains no test assertions, as it runs on worker threads. A step that fails leaves its field
// empty, and the caller notices it as a difference from the reference reading.
PackReading ReadPack(ModelPack* pack) {
  PackReading r;
  LoadCustomModelByName(pack, "param", Collect, &r.param);
  LoadCustomModelByName(pack, "zipped", Collect, &r.zipped);
  std::unique_ptr<Model> m(LoadModelByName(pack, "pca", false));
  if (auto* pca = dynamic_cast<PCAModel*>(m.get())) r.projected = pca->Project({2, 3});
  ModelPack* sub = nullptr;
  // Opened, not fetched with GetSubModelPack, so each call has its own sub-pack and can set a run
  // configuration without touching another thread's. Without a copy it reads through the parent,
  // which must outlive it.
  if (OpenSubModelPack(pack, "net.tar", &sub, false) != 0) return r;
  std::unique_ptr<ModelPack> sub_holder(sub);
  ModelRunConfig c;
  c.conv_setting = 0;  // chosen by shape: every load runs the same algorithms
  SetModelRunConfig(sub, "net", &c);
  // Declared after sub_holder, so the network is destroyed before the pack it was loaded from.
  std::unique_ptr<Model> net(LoadModelByName(sub, "net", false));
  if (auto* caffe = dynamic_cast<CaffeModel*>(net.get())) {
    std::vector<float> x(16);
    // The cast to int comes before the subtraction because i is unsigned and 0 - 3 would wrap. The
    // inputs run from -0.75 to 0.75 in steps of 0.25.
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(int(i % 7) - 3) / 4.0f;
    std::vector<ShadowBlob> out = caffe->Run(
        {ShadowBlob(x.data(), 1, 1, 4, 4, protector::BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr);
    // Copied into the result's own vector, because the network is destroyed when this function
    // returns.
    if (!out.empty() && out[0].data) r.net_out.assign(out[0].data, out[0].data + out[0].count);
  }
  return r;
}

// One pack read by several threads at once, from memory and from its file: every thread reads
// what one thread reads alone. The entries are first used on the threads.
TEST(PackServices, ReadOnThreads) {
  // Done on the main thread before the workers start, so they do not race to register the layer
  // types.
  hpc::nrxwrapper::registerAllLayerTypes();
  ov_model::PCAParam pca;
  for (int v : {1, 2}) pca.mutable_mean()->add_shape(v);
  for (float v : {1.0f, 1.0f}) pca.mutable_mean()->add_data(v);
  for (int v : {2, 1}) pca.mutable_projection()->add_shape(v);
  for (float v : {2.0f, 3.0f}) pca.mutable_projection()->add_data(v);
  NetPackOptions packed;
  packed.form = "packed";  // the weights are read in three steps
  const ov_model::ModelMeta meta =
      MakeMeta("threads", {MakeModel("param", Type::CUSTOM, {"a.json", "b.json"}),
                           MakeModel("zipped", Type::CUSTOM, {"c.zip"}),
                           MakeModel("pca", Type::PCA, {"pca.bin"})});
  const std::string bytes = MakePack(meta, {{"a.json", "{\"a\": 1}"},
                                            {"b.json", std::string(3000, 'b')},
                                            {"c.zip", ReadFile(Fixture("tar_second.zip"))},
                                            {"pca.bin", pca.SerializeAsString()},
                                            {"net.tar", MakeNetPack(packed)}});
  // A separate pack supplies the reference, which leaves the entries of the packs under test
  // untouched until the threads reach them.
  PackPtr alone = FromMemory(bytes);
  ASSERT_EQ(alone.code, 0);
  const PackReading want = ReadPack(alone.pack.get());
  // These checks guard the reference itself: if it were empty, threads that failed in the same way
  // would compare equal and the test would pass without reading anything.
  ASSERT_EQ(want.param.size(), 2u);
  ASSERT_EQ(want.zipped, (std::vector<std::string>{"c.zip=hello"}));
  ASSERT_EQ(want.projected, std::vector<float>{8});
  ASSERT_EQ(want.net_out.size(), 2u);

  TempDir dir;
  const std::string path = dir.path() + "/threads.tar";
  WriteFile(path, bytes);
  for (bool from_file : {false, true}) {
    PackPtr p = from_file ? FromFile(path) : FromMemory(bytes);
    ASSERT_EQ(p.code, 0);
    constexpr int kThreads = 4, kRounds = 2;
    // Each thread writes just its own slot, and the main thread reads the slots after the joins,
    // so no lock is needed. A slot counts matching rounds and must reach 2.
    int same[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int r = 0; r < kRounds; ++r) same[t] += ReadPack(p.pack.get()) == want;
      });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
      EXPECT_EQ(same[t], kRounds) << (from_file ? "file" : "memory") << ", thread " << t;
  }
}

}  // namespace
