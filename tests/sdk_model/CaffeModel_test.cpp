#include "CaffeModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "net_pack.h"
#include "nrxwrapper/net.h"
#include "sdk_logger.h"

namespace {

using namespace sdk_model_test;
using protector::BLOB_RESHAPE_BATCH;
using protector::BLOB_RESHAPE_SHAPE;
using protector::CaffeModel;
using protector::ShadowBlob;

std::unique_ptr<CaffeModel> Load(LoadedPack& p, bool defer = false) {
  EXPECT_EQ(p.code, 0);
  protector::Model* m = protector::LoadModelByName(&p.pack, "net", defer);
  return std::unique_ptr<CaffeModel>(dynamic_cast<CaffeModel*>(m));
}

std::vector<float> Input(int n, uint32_t seed = 3) {
  ov::test::Rng rng(seed);
  std::vector<float> x(size_t(16 * n));
  for (float& v : x) v = float(int(rng.next() % 33) - 16) / 16.0f;
  return x;
}

std::vector<float> Values(const ShadowBlob& b) {
  return b.data ? std::vector<float>(b.data, b.data + b.count) : std::vector<float>();
}

void ExpectNear(const std::vector<float>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << i;
}

TEST(CaffeModel, RawPackedAndCompressedWeightsGiveIdenticalOutputs) {
  std::vector<float> x = Input(1);
  const NetReference ref = Reference(MakeNetWeights(), x, 1);
  std::vector<std::vector<float>> outs;
  for (const char* form : {"raw", "packed", "compressed"}) {
    NetPackOptions o;
    o.form = form;
    LoadedPack p(MakeNetPack(o));
    // Algorithms chosen by shape alone: a timed choice may keep another one on each load, and
    // Winograd and direct convolution sum in different orders.
    ModelRunConfig c;
    c.conv_setting = 0;
    ASSERT_EQ(protector::SetModelRunConfig(&p.pack, "net", &c), 0);
    auto m = Load(p);
    ASSERT_TRUE(m) << form;
    std::vector<ShadowBlob> out =
        m->Run({ShadowBlob(x.data(), 1, 1, 4, 4, BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr);
    ASSERT_EQ(out.size(), 1u) << form;
    EXPECT_EQ(out[0].shape, (std::vector<int>{1, 2, 1, 1}));
    ExpectNear(Values(out[0]), ref.ip2);
    outs.push_back(Values(out[0]));
  }
  EXPECT_EQ(outs[0], outs[1]);
  EXPECT_EQ(outs[0], outs[2]);
}

TEST(CaffeModel, BrokenWeightsFailInit) {
  // A packed entry without its payload flag leaves the weights empty.
  std::string tar = MakeNetPack();
  const std::string raw = NetWeightMessage(MakeNetWeights()).SerializeAsString();
  ov_model::ModelMeta meta =
      MakeMeta("TEST_small", {MakeModel("net", ov_model::ModelFile::CAFFE, {"small"})});
  const std::string desc = NetDescription().SerializeAsString();
  for (const std::string& weights :
       {std::string("OVMF\x01\x00", 6), std::string("OV"), raw.substr(0, raw.size() / 2)}) {
    LoadedPack p(MakePack(meta, {{"small/rel.prototxt.bin", desc}, {"small/model.bin", weights}}));
    EXPECT_FALSE(protector::LoadModelByName(&p.pack, "net", false));
  }
  LoadedPack no_desc(MakePack(meta, {{"small/model.bin", raw}}));
  EXPECT_FALSE(protector::LoadModelByName(&no_desc.pack, "net", false));
  LoadedPack no_files(
      MakePack(MakeMeta("p", {MakeModel("net", ov_model::ModelFile::CAFFE, {})}), {}));
  EXPECT_FALSE(protector::LoadModelByName(&no_files.pack, "net", false));
}

TEST(CaffeModel, ReshapeModesAndTheInputNamesException) {
  const NetWeights w = MakeNetWeights();
  std::vector<float> x2 = Input(2);
  {  // mode 0: a new batch reshapes the network
    LoadedPack p(MakeNetPack());
    auto m = Load(p);
    ASSERT_TRUE(m);
    auto out =
        m->Run({ShadowBlob(x2.data(), 2, 1, 4, 4, BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].shape[0], 2);
    ExpectNear(Values(out[0]), Reference(w, x2, 2).ip2);
    EXPECT_EQ(m->GetInputShape(0), (std::vector<int>{2, 1, 4, 4}));
    EXPECT_EQ(m->GetOutputShape(0), (std::vector<int>{2, 2, 1, 1}));
    EXPECT_EQ(m->GetOutputLength(), 4);
  }
  {  // mode 1: same batch, larger height: copied as it stands, no reshape
    LoadedPack p(MakeNetPack());
    auto m = Load(p);
    std::vector<float> tall = Input(2);  // 1 x 1 x 8 x 4 values
    auto out =
        m->Run({ShadowBlob(tall.data(), 1, 1, 8, 4, BLOB_RESHAPE_BATCH, true)}, nullptr, nullptr);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(m->GetInputShape(0), (std::vector<int>{1, 1, 4, 4}));
    ExpectNear(Values(out[0]), Reference(w, tall, 1).ip2);
    // a batch change does reshape
    out = m->Run({ShadowBlob(x2.data(), 2, 1, 4, 4, BLOB_RESHAPE_BATCH, true)}, nullptr, nullptr);
    EXPECT_EQ(m->GetInputShape(0), (std::vector<int>{2, 1, 4, 4}));
  }
  {  // input_names listed: mode 0 never reshapes and logs no reshape line
    NetPackOptions o;
    o.caffe_param = R"({"input_names": ["data"]})";
    LoadedPack p(MakeNetPack(o));
    auto m = Load(p);
    ASSERT_TRUE(m);
    auto out =
        m->Run({ShadowBlob(x2.data(), 2, 1, 4, 4, BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].shape[0], 1);
    ExpectNear(Values(out[0]), Reference(w, x2, 1).ip2);
  }
}

TEST(CaffeModel, InputsThatDoNotFitAreRefused) {
  LoadedPack p(MakeNetPack());
  auto m = Load(p);
  ASSERT_TRUE(m);
  std::vector<float> x = Input(1);
  // Fewer values than the network input holds (no reshape in mode 1 for an equal batch).
  EXPECT_TRUE(m->Run({ShadowBlob(x.data(), 1, 1, 2, 2, BLOB_RESHAPE_BATCH, true)}, nullptr, nullptr)
                  .empty());
  EXPECT_TRUE(m->Run({ShadowBlob(x.data(), 1, 1, 2, 2, protector::BLOB_RESHAPE_MODE(7), true)},
                     nullptr, nullptr)
                  .empty());
  // Two blobs for one input, no blob, a negative or zero dimension, a shape too large.
  ShadowBlob ok(x.data(), 1, 1, 4, 4, BLOB_RESHAPE_SHAPE, true);
  EXPECT_TRUE(m->Run({ok, ok}, nullptr, nullptr).empty());
  for (const std::vector<int>& shape :
       {std::vector<int>{1, -1, 4, 4}, std::vector<int>{0, 1, 4, 4},
        std::vector<int>{1, 1, 40000, 40000}, std::vector<int>{1, 1, 4}}) {
    ShadowBlob bad = ok;  // fields are public: shapes the constructors would refuse
    bad.shape = shape;
    EXPECT_TRUE(m->Run({bad}, nullptr, nullptr).empty());
  }
  // A spatial size the fully connected layer cannot take: refused, and the model still runs.
  std::vector<float> big(64);
  EXPECT_TRUE(
      m->Run({ShadowBlob(big.data(), 1, 1, 8, 8, BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr)
          .empty());
  auto out = m->Run({ok}, nullptr, nullptr);
  ASSERT_EQ(out.size(), 1u);
  ExpectNear(Values(out[0]), Reference(MakeNetWeights(), x, 1).ip2);
  EXPECT_EQ(
      m->RunWithBlob(ShadowBlob(x.data(), 1, 1, 2, 2, BLOB_RESHAPE_BATCH, true), nullptr, nullptr)
          .count,
      0);
  EXPECT_EQ(m->RunWithBlob(ok, nullptr, nullptr).count, 2);
}

TEST(CaffeModel, OutputLayerNamesAndOutputSpecified) {
  const NetWeights w = MakeNetWeights();
  std::vector<float> x = Input(1);
  const NetReference ref = Reference(w, x, 1);
  for (bool specified : {true, false}) {
    NetPackOptions o;
    o.caffe_param =
        std::string(R"({"output_layer_names": ["ip1", "conv1"], "output_specified": )") +
        (specified ? "true" : "false") + "}";
    LoadedPack p(MakeNetPack(o));
    auto m = Load(p);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetOutputCount(), 2);
    auto out =
        m->Run({ShadowBlob(x.data(), 1, 1, 4, 4, BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr);
    ASSERT_EQ(out.size(), 2u);
    ExpectNear(Values(out[0]), ref.ip1);
    ExpectNear(Values(out[1]), ref.c1);  // conv1's top, after the in-place relu
    EXPECT_EQ(m->GetOutputShape(1), (std::vector<int>{1, 2, 4, 4}));
    EXPECT_EQ(m->GetOutputLength(), 3 + 32);
    hpc::nrxwrapper::Net* net = m->net_holder->net;
    EXPECT_EQ(net->outputSpecified, specified);
    EXPECT_EQ(net->keptBlobNames.count("ip1") == 1, specified);
  }
  // An output layer the network lacks: refused when building (specified) or at the run.
  NetPackOptions o;
  o.caffe_param = R"({"output_layer_names": ["nope"], "output_specified": true})";
  LoadedPack p(MakeNetPack(o));
  EXPECT_FALSE(protector::LoadModelByName(&p.pack, "net", false));
  o.caffe_param = R"({"output_layer_names": ["nope"]})";
  LoadedPack q(MakeNetPack(o));
  auto m = Load(q);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->Run({ShadowBlob(x.data(), 1, 1, 4, 4, BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr)
                  .empty());
}

TEST(CaffeModel, PartialRuns) {
  NetPackOptions o;
  o.caffe_param = R"({"output_layer_names": ["conv1", "ip2"], "output_specified": true})";
  LoadedPack p(MakeNetPack(o));
  auto m = Load(p);
  ASSERT_TRUE(m);
  const NetWeights w = MakeNetWeights();
  std::vector<float> a = Input(1, 11), b = Input(1, 12);
  ShadowBlob in_a(a.data(), 1, 1, 4, 4, BLOB_RESHAPE_SHAPE, true);
  ShadowBlob in_b(b.data(), 1, 1, 4, 4, BLOB_RESHAPE_SHAPE, true);
  // To conv1 only: the in-place relu has not run yet.
  auto out = m->Run({in_a}, nullptr, "conv1");
  ASSERT_EQ(out.size(), 2u);
  ExpectNear(Values(out[0]), Reference(w, a, 1).conv);
  // A full run, then a run from ip1 on with other inputs: ip1 reads the c1 of the full run.
  m->Run({in_a}, nullptr, nullptr);
  out = m->Run({in_b}, "ip1", nullptr);
  ASSERT_EQ(out.size(), 2u);
  ExpectNear(Values(out[1]), Reference(w, a, 1).ip2);
  out = m->Run({in_b}, "conv1", "ip2");
  ExpectNear(Values(out[1]), Reference(w, b, 1).ip2);
  // from after to runs nothing; unknown names are refused.
  EXPECT_EQ(m->Run({in_a}, "ip2", "conv1").size(), 2u);
  EXPECT_TRUE(m->Run({in_a}, "nope", nullptr).empty());
  EXPECT_TRUE(m->Run({in_a}, nullptr, "nope").empty());
}

TEST(CaffeModel, BlobsByNameAreKeptFromReuse) {
  LoadedPack p(MakeNetPack());
  auto m = Load(p, /*defer=*/true);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetBlobByName("c1").count, 0);  // no network yet
  std::vector<float> x = Input(1);
  const NetReference ref = Reference(MakeNetWeights(), x, 1);
  ASSERT_EQ(
      m->Run({ShadowBlob(x.data(), 1, 1, 4, 4, BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr).size(),
      1u);
  // c1's memory is free for ip2 once ip1 has read it; reading it by name still gives c1.
  ShadowBlob c1 = m->GetBlobByName("c1");
  EXPECT_EQ(c1.shape, (std::vector<int>{1, 2, 4, 4}));
  EXPECT_TRUE(c1.name.empty());
  ExpectNear(Values(c1), ref.c1);
  ExpectNear(Values(m->GetBlobByName("ip1")), ref.ip1);
  ShadowBlob none = m->GetBlobByName("nope");
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.data, nullptr);
  EXPECT_EQ(none.shape, (std::vector<int>{0, 0, 0, 0}));
  // and keeps doing so on later runs
  auto out = m->Run({ShadowBlob(x.data(), 1, 1, 4, 4, BLOB_RESHAPE_SHAPE, true)}, nullptr, nullptr);
  ExpectNear(Values(out[0]), ref.ip2);
  ExpectNear(Values(m->GetBlobByName("c1")), ref.c1);
}

TEST(CaffeModel, DeferReleaseAndClone) {
  LoadedPack p(MakeNetPack());
  auto m = Load(p, /*defer=*/true);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->net_holder->net, nullptr);
  EXPECT_EQ(m->GetOutputShape(0), (std::vector<int>{0, 0, 0, 0}));  // no network yet
  EXPECT_EQ(m->GetInputCount(), 1);                                 // builds it
  EXPECT_NE(m->net_holder->net, nullptr);
  std::vector<float> x = Input(1);
  ShadowBlob in(x.data(), 1, 1, 4, 4, BLOB_RESHAPE_SHAPE, true);
  const std::vector<float> first = Values(m->Run({in}, nullptr, nullptr).at(0));
  m->ReleaseNet();
  EXPECT_EQ(m->net_holder->net, nullptr);
  EXPECT_EQ(Values(m->Run({in}, nullptr, nullptr).at(0)), first);

  std::unique_ptr<CaffeModel> clone(m->Clone());
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->net_holder->net_model, m->net_holder->net_model);
  EXPECT_TRUE(clone->pack_name.empty());
  std::vector<float> from_thread;
  std::thread t([&] {
    for (int i = 0; i < 3; ++i) from_thread = Values(clone->Run({in}, nullptr, nullptr).at(0));
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Values(m->Run({in}, nullptr, nullptr).at(0)), first);
  t.join();
  EXPECT_EQ(from_thread, first);
  m.reset();  // the clone keeps the shared weights
  EXPECT_EQ(Values(clone->Run({in}, nullptr, nullptr).at(0)), first);
}

// Clones share the network model and with it the operator handle and its worker pool: several
// clones forwarded at once on their own threads give what one thread gives alone.
TEST(CaffeModel, ClonesOnThreadsOverOnePooledModelMatchOneThread) {
  LoadedPack p(MakeNetPack());
  ModelRunConfig c;
  c.thread_count = 4;
  c.conv_setting = 0;
  ASSERT_EQ(protector::SetModelRunConfig(&p.pack, "net", &c), 0);
  auto m = Load(p);
  ASSERT_TRUE(m);
  constexpr int kBatch = 6;
  std::vector<float> x = Input(kBatch);
  ShadowBlob in(x.data(), kBatch, 1, 4, 4, BLOB_RESHAPE_BATCH, true);
  const std::vector<float> want = Values(m->Run({in}, nullptr, nullptr).at(0));
  ASSERT_EQ(want.size(), size_t(2 * kBatch));

  constexpr int kClones = 3;
  std::vector<std::unique_ptr<CaffeModel>> clones;
  for (int i = 0; i < kClones; ++i) {
    clones.emplace_back(m->Clone());
    ASSERT_TRUE(clones.back());
  }
  std::vector<std::vector<std::vector<float>>> got(kClones);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClones; ++i)
    threads.emplace_back([&, i] {
      for (int r = 0; r < 8; ++r) {
        std::vector<ShadowBlob> out = clones[size_t(i)]->Run({in}, nullptr, nullptr);
        got[size_t(i)].push_back(out.empty() ? std::vector<float>() : Values(out[0]));
      }
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kClones; ++i)
    for (const std::vector<float>& g : got[size_t(i)]) EXPECT_EQ(g, want) << "clone " << i;
}

TEST(CaffeModel, ConvolutionAlgorithmBytesRoundTrip) {
  std::vector<float> x = Input(1);
  ShadowBlob in(x.data(), 1, 1, 4, 4, BLOB_RESHAPE_SHAPE, true);
  uint8_t buf[16];
  std::memset(buf, 0xee, sizeof buf);
  uint32_t size = 0;
  std::vector<float> expected;
  {
    LoadedPack p(MakeNetPack());
    ModelRunConfig c;
    c.algo_buffer = buf;
    c.algo_buffer_capacity = sizeof buf;
    c.algo_size_out = &size;
    ASSERT_EQ(protector::SetModelRunConfig(&p.pack, "net", &c), 0);
    auto m = Load(p);
    ASSERT_TRUE(m);
    expected = Values(m->Run({in}, nullptr, nullptr).at(0));
  }
  ASSERT_EQ(size, 5u);  // header and one convolution
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{6, 7, 0, 1}));
  EXPECT_EQ(buf[5], 0xee);
  // Too small a buffer (one byte short, and a single byte): the length only.
  for (uint32_t cap : {4u, 1u}) {
    uint8_t small[5];
    std::memset(small, 0xee, sizeof small);
    uint32_t n = 0;
    LoadedPack p(MakeNetPack());
    ModelRunConfig c;
    c.algo_buffer = small;
    c.algo_buffer_capacity = cap;
    c.algo_size_out = &n;
    protector::SetModelRunConfig(&p.pack, "net", &c);
    ASSERT_TRUE(Load(p));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(std::vector<uint8_t>(small, small + 5), std::vector<uint8_t>(5, 0xee)) << cap;
  }
  // Handed back without a size pointer, the bytes are used by the next build.
  LoadedPack p(MakeNetPack());
  ModelRunConfig c;
  c.algo_buffer = buf;
  c.algo_buffer_capacity = size;
  protector::SetModelRunConfig(&p.pack, "net", &c);
  auto m = Load(p);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->net_holder->net_model->getConvAlgorithms(),
            std::string(reinterpret_cast<char*>(buf), size));
  EXPECT_EQ(Values(m->Run({in}, nullptr, nullptr).at(0)), expected);
}

}  // namespace
