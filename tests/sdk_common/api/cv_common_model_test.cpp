/*
 * Runs the C-style model functions end to end: packs are built by PackBuilder, loaded from a path
 * or from memory, then queried for names, versions, run options, norm tables, labels, custom
 * numbers and sub-packs. TinyNetwork, TinyPack and CheckTinyPack form a chain: a network with
 * known weights, a pack around it, and a check against results worked out by hand. Layer types are
 * registered before a network is built, by MemPack itself or at the start of a test that works
 * from a path. Arrays handed out by a query are released with std::free, pack handles the caller
 * owns with cv_common_unload_model.
 */
#include "cv_common_model.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"
#include "nrxwrapper/layer_registry.h"
#include "ov/json.h"
#include "ov_test.h"

namespace {

using ov::kit::PackBuilder;
using ov::kit::TempDir;
using ov::kit::TinyNet;
using protector::ModelPack;

// Lets unique_ptr release a pack through the library's unload call and not through delete.
// unique_ptr skips its deleter for a null pointer, so a failed load needs no special case.
struct PackDeleter {
  void operator()(ModelPack* p) const { cv_common_unload_model(p); }
};
using PackPtr = std::unique_ptr<ModelPack, PackDeleter>;

// A pack over bytes that outlive it.
struct MemPack {
  // Must stay declared before pack: members are destroyed in reverse order, so the pack is
  // unloaded while its bytes still exist.
  std::string bytes;
  PackPtr pack;
  // Result of the load, kept because a constructor cannot return it; tests look here before they
  // use pack.
  cv_result code;
  explicit MemPack(std::string b) : bytes(std::move(b)) {
    // Runs again for each MemPack, so registration has to tolerate being repeated within one
    // process.
    hpc::nrxwrapper::registerAllLayerTypes();
    // Taken from the member and not from b, which has been moved from and dies with the
    // constructor.
    auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    // Starts null, so a load that refuses without writing to p leaves pack empty.
    ModelPack* p = nullptr;
    code = cv_common_load_model_from_memory(u, u + bytes.size(), &p);
    pack.reset(p);
  }
};

// Global average pooling of an 8 x 8 input, then InnerProduct 1 to 2: out = w * mean + b.
TinyNet TinyNetwork() {
  TinyNet n("tiny");
  n.input("data", {1, 1, 8, 8});
  // One mean over all 64 inputs keeps the expected output simple enough to work out by hand.
  n.pool("gap", "data", "g", ov::kit::PoolMethod::Ave, 0, 1, true);
  // Weights {2, -1} and biases {0.5, 0.25} make the outputs 2 * mean + 0.5 and -mean + 0.25. For a
  // mean of 3.9375 these are 8.375 and -3.6875.
  n.innerProduct("ip", "g", TinyNet::outputName(0, "score"), 2, {2.0f, -1.0f}, {0.5f, 0.25f});
  return n;
}

// Puts in two entries, "parameters" and then "net"; the test of the name list relies on that
// order. It returns the builder and not bytes, so each test can choose a tar, a zip or a file.
PackBuilder TinyPack() {
  PackBuilder b("TEST_Tiny");
  b.version(2, 1, 0)
      .custom("parameters", R"({"custom": {"gain": 1.5}})")
      .caffe("net", TinyNetwork());
  return b;
}

// Shows that a loaded pack is usable in three steps: a number from its settings, the network's
// input size, and a real run. The ASSERT macros return from this function only, so the calling
// test goes on after a failure here.
void CheckTinyPack(ModelPack* pack) {
  float gain = 0;
  ASSERT_EQ(cv_common_model_get_custom_value(pack, "gain", &gain), CV_OK);
  EXPECT_EQ(gain, 1.5f);
  int w = 0, h = 0;
  ASSERT_EQ(cv_common_model_get_input_size(pack, "net", &w, &h), CV_OK);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);
  std::unique_ptr<protector::CaffeModel> net = ov::kit::LoadNet(pack, "net");
  ASSERT_TRUE(net);
  std::vector<float> x(64);
  // The inputs 0, 1/8, ... 63/8 are exact in binary. They sum to 2016 / 8 = 252, and 252 / 64 =
  // 3.9375.
  for (int i = 0; i < 64; ++i) x[size_t(i)] = float(i) / 8.0f;  // mean 63/16
  const std::vector<float> out =
      ov::kit::Values(net->RunWithBlob(ov::kit::MakeBlob({1, 1, 8, 8}, x), nullptr, nullptr));
  ASSERT_EQ(out.size(), 2u);
  // Neighbouring floats near 8.375 are about 9.5e-7 apart, so this tolerance lets the result be
  // off by one step and no more.
  EXPECT_NEAR(out[0], 2.0 * 63 / 16 + 0.5, 1e-6);
  EXPECT_NEAR(out[1], -63.0 / 16 + 0.25, 1e-6);
}

TEST(ModelGlue, TinyPackByPathAndFromMemory) {
  // The first rounds load by path without a MemPack, so registration has to happen here before
  // CheckTinyPack builds the network.
  hpc::nrxwrapper::registerAllLayerTypes();
  TempDir dir;
  for (const char* file : {"tiny.tar", "tiny.zip"}) {
    const std::string path = TinyPack().write(dir.file(file));
    ModelPack* p = nullptr;
    ASSERT_EQ(cv_common_load_model(path.c_str(), &p), CV_OK) << file;
    // Takes ownership at once, so the pack is unloaded at the end of each round even when
    // CheckTinyPack stops early.
    PackPtr pack(p);
    CheckTinyPack(pack.get());
  }
  MemPack mem(TinyPack().tar());
  ASSERT_EQ(mem.code, CV_OK);
  CheckTinyPack(mem.pack.get());
}

// Separates two kinds of failure: refused arguments leave the caller's pointer as it was, while a
// load that was tried and failed sets it to null.
TEST(ModelGlue, LoadFailures) {
  TempDir dir;
  // Compared but never dereferenced. A start value of null could not tell "left alone" from "set
  // to null".
  ModelPack* const sentinel = reinterpret_cast<ModelPack*>(0x10);
  ModelPack* p = sentinel;
  EXPECT_EQ(cv_common_load_model(nullptr, &p), CV_ERR_INVALID_ARG);
  EXPECT_EQ(p, sentinel);  // left alone
  EXPECT_EQ(cv_common_load_model(dir.file("x").c_str(), nullptr), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_load_model(dir.file("missing.tar").c_str(), &p), CV_ERR_FILE_OPEN);
  EXPECT_EQ(p, nullptr);
  // A zip archive cut short, and one whose first file is not a pack.
  const std::string zip = TinyPack().zip();
  // The first half still begins like a zip but has lost its end, where the format keeps the
  // directory of its files.
  ov::kit::WriteFile(dir.file("cut.zip"), zip.substr(0, zip.size() / 2));
  p = sentinel;
  EXPECT_EQ(cv_common_load_model(dir.file("cut.zip").c_str(), &p), CV_ERR_ZIP);
  EXPECT_EQ(p, nullptr);
  // The signature of a zip file header followed by filler: the data counts as a broken zip and not
  // as an unknown format.
  ov::kit::WriteFile(dir.file("bad.zip"), std::string("PK\3\4", 4) + std::string(60, 'x'));
  EXPECT_EQ(cv_common_load_model(dir.file("bad.zip").c_str(), &p), CV_ERR_ZIP);
  // A readable archive that lacks its meta record is another kind of failure, so the code is
  // CV_ERR_UNSUPPORTED and not CV_ERR_ZIP.
  const std::string no_meta = PackBuilder().withoutMeta().entry("param", "{}").write(dir.file("n"));
  p = sentinel;
  EXPECT_EQ(cv_common_load_model(no_meta.c_str(), &p), CV_ERR_UNSUPPORTED);
  EXPECT_EQ(p, nullptr);
  // In protobuf's wire format 0x0a opens a length-delimited field, and 0xff is a length byte
  // announcing that more length bytes follow; the record ends there.
  EXPECT_EQ(MemPack(PackBuilder().rawMeta("\x0a\xff").tar()).code, CV_ERR_UNSUPPORTED);

  // Gives valid begin and end pointers, so each of the three calls below has exactly one null
  // argument.
  const unsigned char b[4] = {0};
  p = sentinel;
  EXPECT_EQ(cv_common_load_model_from_memory(nullptr, b + 4, &p), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_load_model_from_memory(b, nullptr, &p), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_load_model_from_memory(b, b + 4, nullptr), CV_ERR_INVALID_ARG);
  EXPECT_EQ(p, sentinel);
  cv_common_unload_model(nullptr);
}

TEST(ModelGlue, NameVersionAndModelList) {
  MemPack m(TinyPack().tar());
  ASSERT_EQ(m.code, CV_OK);
  // The call takes no length, so the caller has to provide the full 256 bytes.
  char name[256];
  cv_common_model_get_name(m.pack.get(), name);
  EXPECT_STREQ(name, "TEST_Tiny");
  char version[36];
  cv_common_model_get_version(m.pack.get(), version);
  EXPECT_STREQ(version, "2.1.0");
  // Both buffers still hold the texts of the loaded pack, so the checks also show that the
  // fallback values are really written.
  ModelPack empty;  // no meta record
  cv_common_model_get_version(&empty, version);
  EXPECT_STREQ(version, "0.0.0");
  cv_common_model_get_name(&empty, name);
  EXPECT_STREQ(name, "");

  char** names = nullptr;
  int count = -1;
  ASSERT_EQ(cv_common_model_list_names(m.pack.get(), &names, &count), CV_OK);
  // An ASSERT, because the lines below index two names.
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(names[0], "parameters");
  EXPECT_STREQ(names[1], "net");
  // Each name is an allocation of its own. The array that holds them has to go last, since the
  // loop still reads it.
  for (int i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
  EXPECT_EQ(cv_common_model_list_names(nullptr, &names, &count), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_model_list_names(m.pack.get(), nullptr, &count), CV_ERR_INVALID_ARG);
}

TEST(ModelGlue, RunConfig) {
  MemPack m(TinyPack().tar());
  ModelRunConfig c;
  // Fills the struct with a non-zero pattern, so a field the getter does not write shows up
  // instead of passing as a lucky zero.
  std::memset(static_cast<void*>(&c), 0x55, sizeof c);
  ASSERT_EQ(cv_common_model_get_run_config(m.pack.get(), "net", &c), CV_OK);
  EXPECT_EQ(c.thread_count, 1);
  EXPECT_EQ(c.reserved, 0);
  EXPECT_EQ(c.conv_setting, 2);
  EXPECT_EQ(c.algo_buffer, nullptr);
  EXPECT_EQ(c.algo_buffer_capacity, 0u);
  EXPECT_EQ(c.algo_size_out, nullptr);
  EXPECT_EQ(c.reserved2, 0);
  EXPECT_EQ(c.reserved3, 0);

  ModelRunConfig bad;
  // One wrong field at a time: first the thread count, then a valid count with a negative
  // reserved, so each refusal belongs to one field.
  bad.thread_count = 0;
  EXPECT_EQ(cv_common_model_set_run_config(m.pack.get(), "net", bad), CV_ERR_INVALID_ARG);
  bad.thread_count = 1;
  bad.reserved = -1;
  EXPECT_EQ(cv_common_model_set_run_config(m.pack.get(), "net", bad), CV_ERR_INVALID_ARG);
  ASSERT_EQ(cv_common_model_get_run_config(m.pack.get(), "net", &c), CV_OK);
  EXPECT_EQ(c.thread_count, 1);  // nothing stored

  ModelRunConfig good;
  good.thread_count = 3;
  good.conv_setting = 5;
  // A null model name sets the options for the whole pack; the loop finds them on both entries,
  // although "parameters" is not a network.
  ASSERT_EQ(cv_common_model_set_run_config(m.pack.get(), nullptr, good), CV_OK);
  for (const char* model : {"net", "parameters"}) {
    ASSERT_EQ(cv_common_model_get_run_config(m.pack.get(), model, &c), CV_OK);
    EXPECT_EQ(c.thread_count, 3) << model;
    EXPECT_EQ(c.conv_setting, 5) << model;
  }
  CheckTinyPack(m.pack.get());  // the network still builds with the stored options
  EXPECT_EQ(cv_common_model_set_run_config(nullptr, "net", good), CV_ERR_INVALID_ARG);
  // The getter has to name one entry, so it refuses the null name that the setter accepts.
  EXPECT_EQ(cv_common_model_get_run_config(m.pack.get(), nullptr, &c), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_model_get_run_config(m.pack.get(), "net", nullptr), CV_ERR_INVALID_ARG);
}

TEST(ModelGlue, NormTablesAndInputSize) {
  // "normal" has three numbers in both tables, "uneven" three against one. The network entry is
  // there to be asked for by the wrong kind of query.
  MemPack m(PackBuilder("TEST_Norm")
                .norm("normal", {0.0f, 0.5f, 1.0f}, {0.0f, 60.0f, 100.0f})
                .norm("uneven", {0.0f, 0.5f, 1.0f}, {0.0f})
                .caffe("net", TinyNetwork())
                .tar());
  ASSERT_EQ(m.code, CV_OK);
  float* k = nullptr;
  float* v = nullptr;
  int n = 0;
  ASSERT_EQ(cv_common_model_get_norm_tables(m.pack.get(), "normal", &k, &v, &n), CV_OK);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(k[1], 0.5f);
  EXPECT_EQ(v[2], 100.0f);
  // The two tables are separate allocations owned by the caller.
  std::free(k);
  std::free(v);
  // Tables that disagree about their length are refused.
  EXPECT_EQ(cv_common_model_get_norm_tables(m.pack.get(), "uneven", &k, &v, &n),
            CV_ERR_UNSUPPORTED);
  // An entry of another kind and an unknown name both count as wrong arguments, in contrast to the
  // right kind of entry with bad contents above.
  EXPECT_EQ(cv_common_model_get_norm_tables(m.pack.get(), "net", &k, &v, &n), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_model_get_norm_tables(m.pack.get(), "none", &k, &v, &n), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_model_get_norm_tables(m.pack.get(), "normal", &k, nullptr, &n),
            CV_ERR_INVALID_ARG);
  int w = 0, h = 0;
  EXPECT_EQ(cv_common_model_get_input_size(m.pack.get(), "normal", &w, &h), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_model_get_input_size(m.pack.get(), "net", nullptr, &h), CV_ERR_INVALID_ARG);
}

// Contrasts two ways to reach a nested pack: get hands out a handle shared with the outer pack,
// open makes a new one that the caller must unload.
TEST(ModelGlue, SubPacks) {
  PackBuilder inner("TEST_Inner");
  inner.custom("parameters", R"({"custom": {"x": 7}})");
  MemPack m(PackBuilder("TEST_Outer").subPack("inner", inner).tar());
  ASSERT_EQ(m.code, CV_OK);
  ModelPack* const sentinel = reinterpret_cast<ModelPack*>(0x10);
  ModelPack* sub = sentinel;
  EXPECT_EQ(cv_common_model_get_sub_pack(m.pack.get(), "missing", &sub), CV_ERR_NO_SUBPACK);
  EXPECT_EQ(cv_common_model_open_sub_pack(m.pack.get(), "missing", &sub), CV_ERR_NO_SUBPACK);
  // An unknown name leaves the output alone, unlike a failed load from a file, which sets it to
  // null.
  EXPECT_EQ(sub, sentinel);
  // These two functions answer a null pack with a code of its own; the other queries tested here
  // with a null pack return CV_ERR_INVALID_ARG.
  EXPECT_EQ(cv_common_model_get_sub_pack(nullptr, "inner", &sub), CV_ERR_NULL_HANDLE);
  EXPECT_EQ(cv_common_model_open_sub_pack(nullptr, "inner", &sub), CV_ERR_NULL_HANDLE);
  EXPECT_EQ(cv_common_model_get_sub_pack(m.pack.get(), nullptr, &sub), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_model_open_sub_pack(m.pack.get(), "inner", nullptr), CV_ERR_INVALID_ARG);

  ModelPack* kept = nullptr;
  ASSERT_EQ(cv_common_model_get_sub_pack(m.pack.get(), "inner", &kept), CV_OK);
  ModelPack* again = nullptr;
  ASSERT_EQ(cv_common_model_get_sub_pack(m.pack.get(), "inner", &again), CV_OK);
  EXPECT_EQ(kept, again);  // cached, owned by the outer pack
  ModelPack* owned = nullptr;
  ASSERT_EQ(cv_common_model_open_sub_pack(m.pack.get(), "inner", &owned), CV_OK);
  EXPECT_NE(owned, kept);
  for (ModelPack* p : {kept, owned}) {
    float x = 0;
    ASSERT_EQ(cv_common_model_get_custom_value(p, "x", &x), CV_OK);
    EXPECT_EQ(x, 7.0f);
  }
  // kept must not be unloaded here: it belongs to the outer pack and goes with it.
  cv_common_unload_model(owned);
}

// A settings file reads as one strict JSON document, from a stream (the rest of it, whatever was
// read before) or from its text alike; a refused one leaves a null document.
TEST(ModelGlue, SettingsDocument) {
  // A refused text and the valid text "null" both end as NUL, so the return value is what tells
  // them apart.
  const struct {
    const char* text;
    bool parses;
    ov::Json::Type type;
  } cases[] = {
      {R"({"k": [1, 2]})", true, ov::Json::OBJECT},
      {"null", true, ov::Json::NUL},
      {" 7 ", true, ov::Json::NUMBER},
      {"", false, ov::Json::NUL},
      {R"({"k": 1} {"k": 2})", false, ov::Json::NUL},
      {R"({"k": 1,})", false, ov::Json::NUL},
  };
  std::string err;
  const ov::Json before = ov::Json::parse("[0]", err);  // what a refusal must not leave behind
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ov::Json from_text = before, from_stream = before;
    EXPECT_EQ(cv_common_parse_settings(std::string(c.text), &from_text), c.parses);
    EXPECT_EQ(from_text.type(), c.type);
    // The two extra bytes are skipped before the call, so parsing has to begin at the stream's
    // current position; read from its start, "xxnull" would be refused.
    std::istringstream in(std::string("xx") + c.text);
    in.ignore(2);
    EXPECT_EQ(cv_common_parse_settings(in, &from_stream), c.parses);
    // Comparing the dumps makes both routes agree on the content and not just on the type.
    EXPECT_EQ(from_stream.dump(), from_text.dump());
  }
}

TEST(ModelGlue, CustomNumber) {
  struct Case {
    const char* text;  // the "parameters" entry; null: no such entry
    const char* key;
    cv_result code;
    float value;
  };
  // A missing key, a missing or misshapen "custom" and a null value give CV_OK with -1, while a
  // text or a boolean gives 0. A repeated member counts with its last value. Text that is not
  // strict JSON, such as one with a trailing comma, a byte order mark or no content, fails the
  // query.
  const Case cases[] = {
      {R"({"custom": {"k": 0.25, "i": 3}})", "k", CV_OK, 0.25f},
      {R"({"custom": {"k": 0.25, "i": 3}})", "i", CV_OK, 3.0f},
      {R"({"custom": {"k": 0.25}})", "missing", CV_OK, -1.0f},
      {R"({"other": {"k": 0.25}})", "k", CV_OK, -1.0f},
      {R"({"custom": 5})", "k", CV_OK, -1.0f},
      {R"([1, 2])", "k", CV_OK, -1.0f},
      {R"({"custom": {"k": null}})", "k", CV_OK, -1.0f},
      {R"({"custom": {"k": "0.5"}})", "k", CV_OK, 0.0f},
      {R"({"custom": {"k": true}})", "k", CV_OK, 0.0f},
      {R"({"custom": {"k": 1}, "custom": {"k": 2}})", "k", CV_OK, 2.0f},
      {R"({"custom": {"k": 1},})", "k", CV_ERR_UNSUPPORTED, 0},
      {"\xEF\xBB\xBF{\"custom\": {\"k\": 1}}", "k", CV_ERR_UNSUPPORTED, 0},
      {"", "k", CV_ERR_UNSUPPORTED, 0},
      {nullptr, "k", CV_ERR_UNSUPPORTED, 0},
  };
  for (const Case& c : cases) {
    PackBuilder b("TEST_Custom");
    // A row without text still puts key "k" into the pack, but under "param": unlike the label
    // query, this one must not fall back to that name.
    if (c.text)
      b.custom("parameters", c.text);
    else
      b.custom("param", R"({"custom": {"k": 1}})");
    MemPack m(b.tar());
    ASSERT_EQ(m.code, CV_OK);
    // 123 is none of the expected values, so finding it afterwards shows that a failed query wrote
    // nothing.
    float v = 123.0f;
    EXPECT_EQ(cv_common_model_get_custom_value(m.pack.get(), c.key, &v), c.code)
        << (c.text ? c.text : "(none)");
    EXPECT_EQ(v, c.code == CV_OK ? c.value : 123.0f) << (c.text ? c.text : "(none)");
  }
  // Several files: each is parsed, the last one's number stands; one bad file fails the query.
  MemPack two(PackBuilder("TEST_Custom")
                  .custom("parameters", {{"a.json", R"({"custom": {"k": 1}})"},
                                         {"b.json", R"({"custom": {"k": 2}})"}})
                  .tar());
  float v = 0;
  ASSERT_EQ(cv_common_model_get_custom_value(two.pack.get(), "k", &v), CV_OK);
  EXPECT_EQ(v, 2.0f);
  MemPack bad(PackBuilder("TEST_Custom")
                  .custom("parameters", {{"a.json", R"({"custom": {"k": 1}})"}, {"b.json", "{"}})
                  .tar());
  EXPECT_EQ(cv_common_model_get_custom_value(bad.pack.get(), "k", &v), CV_ERR_UNSUPPORTED);

  // A key must fit its 256-byte field with the terminating zero.
  const std::string k255(255, 'k'), k256(256, 'k');
  MemPack longkey(PackBuilder("TEST_Custom")
                      .custom("parameters", R"({"custom": {")" + k255 + R"(": 9}})")
                      .tar());
  ASSERT_EQ(cv_common_model_get_custom_value(longkey.pack.get(), k255.c_str(), &v), CV_OK);
  EXPECT_EQ(v, 9.0f);
  EXPECT_EQ(cv_common_model_get_custom_value(longkey.pack.get(), k256.c_str(), &v),
            CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_model_get_custom_value(nullptr, "k", &v), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_model_get_custom_value(longkey.pack.get(), nullptr, &v), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_model_get_custom_value(longkey.pack.get(), "k", nullptr), CV_ERR_INVALID_ARG);
}

// Owns a copy of the name, so labels can be checked after the C array has been freed.
struct Label {
  int id;
  float threshold;
  std::string name;
};

// Labels of a pack with these settings entries; code of the query.
cv_result Labels(const std::vector<std::pair<std::string, std::string>>& entries,
                 std::vector<Label>& out) {
  PackBuilder b("TEST_Labels");
  for (const auto& e : entries) b.custom(e.first, e.second);
  MemPack m(b.tar());
  EXPECT_EQ(m.code, CV_OK);
  cv_class_label_t* labels = nullptr;
  // No valid count, so the failure branch can show that the variable was not touched.
  int count = -7;
  const cv_result rc = cv_common_model_get_class_labels(m.pack.get(), &labels, &count);
  // Cleared on failure as well, so no labels of an earlier call remain in out.
  out.clear();
  if (rc == CV_OK) {
    EXPECT_GE(count, 0);
    // Even an empty list comes with an array, which has to be freed like a filled one.
    EXPECT_NE(labels, nullptr);
    for (int i = 0; i < count; ++i) {
      // The length within 256 bytes has to be the full length, so a name running on past its field
      // is noticed.
      EXPECT_EQ(strnlen(labels[i].name, 256), std::string(labels[i].name).size());
      out.push_back({labels[i].id, labels[i].threshold, labels[i].name});
    }
    std::free(labels);
  } else {
    EXPECT_EQ(labels, nullptr);  // nothing handed out
    EXPECT_EQ(count, -7);
  }
  return rc;
}

TEST(ModelGlue, ClassLabels) {
  std::vector<Label> l;
  // Under "class_name" the id is the position in the array and "label" is the text.
  ASSERT_EQ(Labels({{"param", R"({"class_name": [{"threshold": 0.5, "label": "open"},
                                                 {"threshold": 0.7, "label": "closed"}]})"}},
                   l),
            CV_OK);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].id, 0);
  EXPECT_EQ(l[0].threshold, 0.5f);
  EXPECT_EQ(l[0].name, "open");
  EXPECT_EQ(l[1].id, 1);
  EXPECT_EQ(l[1].threshold, 0.7f);
  EXPECT_EQ(l[1].name, "closed");

  // Under "lables" the roles change: "label" is the number that becomes the id, cut toward zero
  // (2.9 to 2, -3.7 to -3), "value" is the text and the threshold stays 0. The key has to keep
  // this spelling to be found.
  ASSERT_EQ(Labels({{"parameters", R"({"lables": [{"label": 2.9, "value": "cat"},
                                                  {"label": -3.7, "value": "dog"},
                                                  {"label": 1e12, "value": 5},
                                                  {"value": "none"}]})"}},
                   l),
            CV_OK);
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0].id, 2);
  EXPECT_EQ(l[0].threshold, 0.0f);
  EXPECT_EQ(l[0].name, "cat");
  EXPECT_EQ(l[1].id, -3);
  EXPECT_EQ(l[2].id, INT_MAX);  // saturated, never undefined
  EXPECT_EQ(l[2].name, "");     // not a text
  // Without a "label" the id is 0 and not the position, which would be 3.
  EXPECT_EQ(l[3].id, 0);

  // "class_name" wins over "lables"; a member that is not an array gives an empty list.
  ASSERT_EQ(Labels({{"param", R"({"class_name": [{"label": "a"}], "lables": []})"}}, l), CV_OK);
  EXPECT_EQ(l.size(), 1u);
  ASSERT_EQ(Labels({{"param", R"({"class_name": 5})"}}, l), CV_OK);
  EXPECT_EQ(l.size(), 0u);

  // A 300-byte label keeps its first 255 bytes.
  const std::string longname(300, 'x');
  ASSERT_EQ(
      Labels({{"param", R"({"class_name": [{"threshold": 1, "label": ")" + longname + R"("}]})"}},
             l),
      CV_OK);
  ASSERT_EQ(l.size(), 1u);
  // The cut leaves room for the terminating zero in 256 bytes and is not reported: the call still
  // returns CV_OK.
  EXPECT_EQ(l[0].name, std::string(255, 'x'));

  // "param" tried first, then "parameters"; neither: -8 and nothing handed out.
  ASSERT_EQ(
      Labels({{"param", R"({"other": 1})"}, {"parameters", R"({"class_name": [{"label": "b"}]})"}},
             l),
      CV_OK);
  EXPECT_EQ(l[0].name, "b");
  // A "param" that does not parse is passed over like one without labels, so the query still
  // succeeds.
  ASSERT_EQ(Labels({{"param", "{"}, {"parameters", R"({"lables": [{"value": "c"}]})"}}, l), CV_OK);
  EXPECT_EQ(l[0].name, "c");
  // A null "class_name" counts as absent, whereas the number 5 above counted as an empty list.
  EXPECT_EQ(Labels({{"param", R"({"class_name": null})"}, {"parameters", "[]"}}, l),
            CV_ERR_UNSUPPORTED);
  EXPECT_EQ(Labels({}, l), CV_ERR_UNSUPPORTED);

  cv_class_label_t* labels = nullptr;
  int count = 0;
  EXPECT_EQ(cv_common_model_get_class_labels(nullptr, &labels, &count), CV_ERR_INVALID_ARG);
}

// A list from the first file that a later file of the same entry makes fail is not leaked and
// not handed out (the leak check of the sanitizer leg sees it).
TEST(ModelGlue, ClassLabelsFromSeveralFiles) {
  PackBuilder b("TEST_Labels");
  // File "a" gives a list, then "b" fails, so the whole entry is dropped and the query moves on to
  // "parameters".
  b.custom("param", {{"a", R"({"class_name": [{"label": "first"}]})"}, {"b", "not json"}});
  // Both files parse here, and the later list replaces the earlier one: two labels, not three.
  b.custom("parameters", {{"c", R"({"class_name": [{"label": "x"}]})"},
                          {"d", R"({"class_name": [{"label": "y"}, {"label": "z"}]})"}});
  MemPack m(b.tar());
  cv_class_label_t* labels = nullptr;
  int count = 0;
  ASSERT_EQ(cv_common_model_get_class_labels(m.pack.get(), &labels, &count), CV_OK);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(labels[1].name, "z");
  std::free(labels);
}

// Names from the pack never overrun the caller's fields: the name query writes at most 256
// bytes into a buffer that ends at a guard page.
TEST(ModelGlue, LongPackNameIsCut) {
  const std::string long_name(300, 'N');
  MemPack m(PackBuilder(long_name).custom("param", "{}").tar());
  ASSERT_EQ(m.code, CV_OK);
  ov::test::GuardedBuffer name(256);
  cv_common_model_get_name(m.pack.get(), name.as<char>());
  EXPECT_EQ(std::string(name.as<char>()), std::string(255, 'N'));
  ov::test::GuardedBuffer version(36);
  PackBuilder big("TEST_Big");
  // INT_MIN is the longest int text with 11 characters, so 3 * 11 digits and signs, 2 dots and the
  // zero fill the 36 bytes exactly.
  big.version(INT_MIN, INT_MIN, INT_MIN);
  MemPack mb(big.custom("param", "{}").tar());
  cv_common_model_get_version(mb.pack.get(), version.as<char>());
  EXPECT_EQ(std::string(version.as<char>()), "-2147483648.-2147483648.-2147483648");
}

// Entries whose tar headers claim more bytes than the archive holds, and a meta record whose
// length prefixes overrun it: refused or read short, never read past the pack's bytes.
TEST(ModelGlue, LyingSizes) {
  std::string tar = PackBuilder("TEST_Lie").custom("param", R"({"class_name": []})").tar();
  // Tar pads each file to blocks of 512 bytes, so the second header starts at 1024 as long as the
  // meta record fits one block; the compare below stops the test if it does not.
  const size_t second = 512 * 2;  // meta header + its one data block, then "param"
  ASSERT_EQ(tar.compare(second, 5, "param"), 0);
  // Offset 124 of a tar header holds the size in octal; these digits claim 2^30 - 1 bytes. The
  // checksum field is left as it was.
  std::memcpy(&tar[second + 124], "07777777777", 11);
  MemPack m(tar);
  // Refusing the pack and loading it are both accepted; what counts is that neither the load nor
  // the query reads outside the bytes.
  if (m.code == CV_OK) {
    cv_class_label_t* labels = nullptr;
    int count = 0;
    if (cv_common_model_get_class_labels(m.pack.get(), &labels, &count) == CV_OK) std::free(labels);
  }
  // Partial serialisation skips protobuf's check for required fields, so a record with just a name
  // can be written.
  ov_model::ModelMeta meta;
  meta.set_name("TEST_Lie");
  std::string bytes = meta.SerializePartialAsString();
  // Byte 0 is the field's tag and byte 1 its length, 8 for "TEST_Lie"; now it claims 127 bytes in
  // a record of 10.
  bytes[1] = char(0x7f);  // name longer than the record
  EXPECT_EQ(MemPack(PackBuilder().rawMeta(bytes).tar()).code, CV_ERR_UNSUPPORTED);
}

TEST(ModelGlue, NetworkCheck) {
  hpc::nrxwrapper::registerAllLayerTypes();
  TempDir dir;
  const std::string path = TinyPack().write(dir.file("tiny.tar"));
  EXPECT_EQ(createNetFromModel(path.c_str(), "net"), CV_OK);
  // Captured from here on because the messages are part of what is checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(createNetFromModel(path.c_str(), "parameters"), CV_ERR_UNSUPPORTED);
  EXPECT_EQ(createNetFromModel(path.c_str(), nullptr), CV_ERR_UNSUPPORTED);
  EXPECT_EQ(createNetFromModel(dir.file("none").c_str(), "net"), CV_ERR_FILE_OPEN);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[sdk_common] create net failed:parameters\n"), std::string::npos) << err;
  // A null name is printed as empty text. The line end in the search keeps it from matching the
  // message for "parameters".
  EXPECT_NE(err.find("[sdk_common] create net failed:\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[sdk_common] load model failed:" + dir.file("none") + "\n"),
            std::string::npos)
      << err;
}

}  // namespace
