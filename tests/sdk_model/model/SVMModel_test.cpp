// SVM model: our reader of libsvm's model text against libsvm's own loader, on models trained
// here, and the refusals of texts that would make prediction index past the arrays.
#include "model/SVMModel.h"

#include <gtest/gtest.h>
#include <svm.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "ov_model.pb.h"
#include "ov_test.h"

namespace protector {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Trains small libsvm models, saves them as text, and checks that the reader under test builds the
// same svm_model as libsvm does from that text. Train yields the text and libsvm's loaded model,
// Ours reads the text from a stream, and ExpectSameModel compares the two field by field. Entry
// wraps text as a pack resource, so the same bytes also go through SVMModel::init and its
// predictions. The remaining tests feed handwritten or randomly edited texts and expect either a
// usable model or a null one. Stderr is captured around calls expected to complain, and each
// capture is closed before the next one opens.
struct ModelDeleter {
  void operator()(svm_model* m) const { svm_free_and_destroy_model(&m); }
};
using ModelPtr = std::unique_ptr<svm_model, ModelDeleter>;

void Quiet(const char*) {}

// Both members come from one saved file, so any rounding done when the numbers were printed
// affects both readers alike and the fields can be compared exactly.
struct Trained {
  std::string text;
  ModelPtr oracle;  // libsvm's own svm_load_model on the same text
};

// Trains on a small seeded problem, saves with svm_save_model and loads it back with libsvm.
Trained Train(int svm_type, int kernel_type, int classes, bool probability, int dims) {
  svm_set_print_string_function(Quiet);
  // The seed depends on both types, so each pairing trains on its own data and repeats the same
  // data on every run.
  ov::test::Rng rng(41 + svm_type * 7 + kernel_type);
  const int n = 60;
  std::vector<double> y(n);
  std::vector<std::vector<svm_node>> rows(n);
  std::vector<svm_node*> x(n);
  for (int i = 0; i < n; ++i) {
    int cls = i % classes;
    for (int d = 0; d < dims; ++d) {
      // Only feature 1 is shifted by the class number, which separates the classes along that
      // axis. The value is drawn before the sparse skip below, so skipping does not change the
      // later random numbers.
      double v = rng.uniform(-1, 1) + (d == 0 ? cls : 0);
      if (d == 1 && i % 4 == 0) continue;  // a sparse feature
      rows[i].push_back({d + 1, v});
    }
    rows[i].push_back({-1, 0});
    // The pointer is taken after the terminator is pushed, because a later push_back could move
    // the row's storage.
    x[i] = rows[i].data();
    // Regression targets follow feature 1, which is never skipped and so is always rows[i][0].
    // Class labels become -1, 2 and 5, so a label cannot be mistaken for a class position.
    y[i] = svm_type >= EPSILON_SVR ? rows[i][0].value * 2 + 0.5 : (double)(cls * 3 - 1);
  }
  svm_problem prob{n, y.data(), x.data()};
  svm_parameter p{};
  p.svm_type = svm_type;
  p.kernel_type = kernel_type;
  p.degree = 3;
  p.gamma = 0.5;
  p.coef0 = 0.25;
  p.cache_size = 10;
  p.eps = 1e-3;
  p.C = 2;
  p.nu = 0.4;
  p.p = 0.1;
  p.shrinking = 1;
  p.probability = probability ? 1 : 0;
  EXPECT_EQ(svm_check_parameter(&prob, &p), nullptr);
  svm_model* m = svm_train(&prob, &p);
  // mkstemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char path[] = "/tmp/ov_svm_XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  EXPECT_EQ(svm_save_model(path, m), 0);
  // A model fresh from svm_train points into the training rows, so it is released here while rows
  // is still alive. The reloaded oracle owns its vectors and can outlive this function.
  svm_free_and_destroy_model(&m);
  Trained t;
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  t.text = ss.str();
  t.oracle.reset(svm_load_model(path));
  std::remove(path);
  return t;
}

ModelPtr Ours(const std::string& text) {
  std::istringstream in(text);
  return ModelPtr(svm_load_model_stream(in));
}

void ExpectSameModel(const svm_model* a, const svm_model* b) {
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->param.svm_type, b->param.svm_type);
  EXPECT_EQ(a->param.kernel_type, b->param.kernel_type);
  // The text holds only the kernel's own parameters; libsvm leaves the others unset.
  const int kt = a->param.kernel_type;
  if (kt == POLY) {
    EXPECT_EQ(a->param.degree, b->param.degree);
  }
  if (kt == POLY || kt == RBF || kt == SIGMOID) {
    EXPECT_EQ(a->param.gamma, b->param.gamma);
  }
  if (kt == POLY || kt == SIGMOID) {
    EXPECT_EQ(a->param.coef0, b->param.coef0);
  }
  // These two counts bound the loops below, so a mismatch ends the comparison instead of indexing
  // arrays of different lengths.
  ASSERT_EQ(a->nr_class, b->nr_class);
  ASSERT_EQ(a->l, b->l);
  // With free_sv set, libsvm releases the vectors together with the model, which ModelDeleter
  // relies on.
  EXPECT_EQ(a->free_sv, 1);
  EXPECT_EQ(a->sv_indices, nullptr);
  // One rho, and one probability pair if present, belongs to each pair of classes: 3 classes give
  // 3 * 2 / 2 = 3, and 2 classes give 1.
  const int k = a->nr_class, pairs = k * (k - 1) / 2;
  // An array must be absent in both models or present in both; two absent arrays count as equal. A
  // regression model, for example, has no labels or per-class counts. The ASSERT leaves only this
  // lambda, so the other arrays are still compared.
  auto same = [](const auto* x, const auto* y, int n, const char* what) {
    ASSERT_EQ(x == nullptr, y == nullptr) << what;
    for (int i = 0; x && i < n; ++i) EXPECT_EQ(x[i], y[i]) << what << " " << i;
  };
  same(a->rho, b->rho, pairs, "rho");
  same(a->label, b->label, k, "label");
  same(a->probA, b->probA, pairs, "probA");
  same(a->probB, b->probB, pairs, "probB");
  same(a->nSV, b->nSV, k, "nSV");
  // A model with k classes stores k - 1 coefficient rows, each with one value per support vector.
  for (int c = 0; c < k - 1; ++c) same(a->sv_coef[c], b->sv_coef[c], a->l, "sv_coef");
  for (int i = 0; i < a->l; ++i) {
    int j = 0;
    for (;; ++j) {
      // Asserting on the index keeps both walks in step, so they reach the -1 terminator at the
      // same node and neither runs beyond its vector.
      ASSERT_EQ(a->SV[i][j].index, b->SV[i][j].index) << i << " " << j;
      if (a->SV[i][j].index == -1) break;
      EXPECT_EQ(a->SV[i][j].value, b->SV[i][j].value) << i << " " << j;
    }
    if (i + 1 < a->l) {
      // libsvm frees the nodes through SV[0] alone, so every vector has to lie in that one
      // allocation. The next vector starts right after this one's terminator.
      EXPECT_EQ(a->SV[i] + j + 1, a->SV[i + 1]);  // one block, in order
    }
  }
}

ModelResourcePtr Entry(const std::string& name, const std::string& bytes) {
  // The extra byte keeps the allocation non-empty for empty text and lies outside the range handed
  // to the resource. The array deleter is needed because a plain shared_ptr to unsigned char would
  // call delete rather than delete[].
  std::shared_ptr<unsigned char> block(new unsigned char[bytes.size() + 1],
                                       std::default_delete<unsigned char[]>());
  std::memcpy(block.get(), bytes.data(), bytes.size());
  auto r = std::make_shared<MemoryModelResource>(block, block.get() + bytes.size());
  r->name = name;
  return r;
}

struct TrainCase {
  // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  int svm_type, kernel_type, classes;
  bool probability;
};

class AgainstLibsvm : public ::testing::TestWithParam<TrainCase> {};

TEST_P(AgainstLibsvm, SameFieldsPredictionsAndProbabilities) {
  const TrainCase& c = GetParam();
  const int dims = 3;
  Trained t = Train(c.svm_type, c.kernel_type, c.classes, c.probability, dims);
  ModelPtr ours = Ours(t.text);
  ExpectSameModel(ours.get(), t.oracle.get());

  // Through the pack: the first listed file, read over the entry's stream.
  ov_model::ModelFile f;
  f.set_name("svm");
  f.set_type(ov_model::ModelFile::SVM);
  f.add_files("svm.txt");
  SVMModel model(f);
  ASSERT_TRUE(model.init({Entry("svm.txt", t.text)}));
  ExpectSameModel(model.model(), t.oracle.get());

  ov::test::Rng rng(8);
  std::vector<double> prob_ours(c.classes), prob_oracle(c.classes);
  for (int i = 0; i < 20; ++i) {
    double x[dims];
    svm_node nodes[dims + 1];
    for (int d = 0; d < dims; ++d) {
      x[d] = rng.uniform(-1.5f, 2.5f);
      // Node indices start at 1, matching the training rows; feature 0 of x becomes index 1.
      nodes[d] = {d + 1, x[d]};
    }
    nodes[dims] = {-1, 0};
    // Exact equality is intended: identical fields and the same order of operations must give the
    // same double.
    EXPECT_EQ(model.Predict(x, dims), svm_predict(t.oracle.get(), nodes));
    double a = model.PredictProbability(x, dims, prob_ours.data());
    double b = svm_predict_probability(t.oracle.get(), nodes, prob_oracle.data());
    EXPECT_EQ(a, b);
    // Only the two classification types, C_SVC and NU_SVC, fill the probability array here. In the
    // other cases the call falls back to the plain prediction, so just the return value is
    // compared.
    if (c.probability && c.svm_type <= NU_SVC) {
      EXPECT_EQ(prob_ours, prob_oracle);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trained, AgainstLibsvm,
    ::testing::Values(TrainCase{"c_svc_rbf_prob", C_SVC, RBF, 3, true},
                      TrainCase{"c_svc_linear", C_SVC, LINEAR, 2, false},
                      TrainCase{"nu_svc_poly_prob", NU_SVC, POLY, 2, true},
                      TrainCase{"one_class_sigmoid", ONE_CLASS, SIGMOID, 2, false},
                      TrainCase{"epsilon_svr_rbf", EPSILON_SVR, RBF, 2, false},
                      TrainCase{"nu_svr_linear_prob", NU_SVR, LINEAR, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The header promises one support vector but supplies none, so callers append the line. Used
// alone, it serves as the case with too few lines.
const char kRegression[] =
    "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0\nSV\n";

TEST(SvmLoadModelStream, HeaderAndLineForms) {
  // One support vector 1:1 2:10 3:100 and rho 0: the prediction shows the nodes 1, 2, 3.
  ModelPtr m = Ours(std::string(kRegression) + "1 1:1 2:10 3:100\n");
  ASSERT_NE(m, nullptr);
  ov_model::ModelFile f;
  f.add_files("s");
  SVMModel model(f);
  ASSERT_TRUE(model.init({Entry("s", std::string(kRegression) + "1 1:1 2:10 3:100\n")}));
  const double x[] = {1, 2, 3};
  // The linear kernel gives 1*1 + 10*2 + 100*3 = 321, times coefficient 1, minus rho 0. Swapped or
  // shifted features would change the digits.
  EXPECT_EQ(model.Predict(x, 3), 321.0);
  // With no features only the terminator is left, so the dot product is 0 and the result is -rho,
  // here 0.
  EXPECT_EQ(model.Predict(x, 0), 0.0);
  CaptureStderr();
  EXPECT_TRUE(std::isnan(model.Predict(x, -1)));
  GetCapturedStderr();

  // Spaces and tabs; coefficient, then index:value pairs.
  m = Ours(
      "svm_type c_svc kernel_type rbf gamma 0.5\nnr_class 2 total_sv 2\nrho 0.1\n"
      "label 1 -1\nnr_sv 1 1\nSV trailing words are skipped\n0.5 1:0.25 3:-1\n-0.5\t2:4 \n");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sv_coef[0][0], 0.5);
  EXPECT_EQ(m->SV[0][0].index, 1);
  EXPECT_EQ(m->SV[0][0].value, 0.25);
  EXPECT_EQ(m->SV[0][1].index, 3);
  EXPECT_EQ(m->SV[0][1].value, -1);
  EXPECT_EQ(m->SV[0][2].index, -1);
  // The first vector takes two pairs plus its terminator, three nodes, so the second begins at
  // offset 3.
  EXPECT_EQ(m->SV[1], m->SV[0] + 3);
  EXPECT_EQ(m->SV[1][0].index, 2);
  EXPECT_EQ(m->param.gamma, 0.5);

  // total_sv 0: a model without support vectors.
  m = Ours("svm_type nu_svr kernel_type linear nr_class 2 total_sv 0 rho 0.5 SV\n");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->l, 0);
  svm_node end{-1, 0};
  // With nothing to sum, the prediction is just minus rho.
  EXPECT_EQ(svm_predict(m.get(), &end), -0.5);
}

TEST(SvmLoadModelStream, RefusedTexts) {
  const std::string fail = "ERROR: fscanf failed to read model\n";
  // Several cases isolate one rule. In nsv_negative, 1 + -1 equals total_sv 0, so a check of the
  // sum alone would accept it. In nr_class_changed, rho was sized for one pair while three classes
  // need three. In regression_one_class there are zero pairs, so rho is empty although regression
  // reads rho[0]. In missing_coefficients, three classes need two coefficients per line and only
  // one is given.
  const struct {
    const char* name;
    std::string text;
    std::string err;  // empty: not checked
  } cases[] = {
      {"svm_type", "svm_type c_svr\n", "unknown svm type.\n" + fail},
      {"kernel", "kernel_type gauss\n", "unknown kernel function.\n" + fail},
      {"keyword", "svm_type c_svc\nweights 1 2\n",
       "unknown text in model file: [weights]\n" + fail},
      {"case", "SVM_type c_svc\n", "unknown text in model file: [SVM_type]\n" + fail},
      {"ends_after_degree", "svm_type c_svc degree", fail},
      {"not_a_number", "degree three\n", fail},
      {"no_sv_keyword", "svm_type c_svc nr_class 2\n", fail},
      {"array_before_nr_class", "rho 1 nr_class 2 total_sv 0 SV\n", fail},
      {"nr_class_zero", "nr_class 0\n", fail},
      {"nr_class_huge", "nr_class 2000000 rho 1 2 3\n", fail},
      {"nr_class_changed", "nr_class 2 rho 1 nr_class 3 SV\n", fail},
      {"negative_total_sv", "svm_type epsilon_svr nr_class 2 total_sv -1 rho 0 SV\n", fail},
      {"no_rho", "svm_type epsilon_svr nr_class 2 total_sv 0 SV\n", fail},
      {"no_label", "nr_class 2 total_sv 0 rho 0 nr_sv 0 0 SV\n", fail},
      {"nsv_sum", "nr_class 2 total_sv 1 rho 0 label 1 2 nr_sv 1 1 SV\n1 1:1\n", fail},
      {"nsv_negative", "nr_class 2 total_sv 0 rho 0 label 1 2 nr_sv 1 -1 SV\n", fail},
      {"regression_one_class", "svm_type epsilon_svr nr_class 1 total_sv 0 rho SV\n", fail},
      {"fewer_sv_lines", std::string(kRegression), ""},
      {"huge_total_sv", "svm_type epsilon_svr nr_class 2 total_sv 2147483647 rho 0 SV\n1 1:1\n",
       ""},
      {"missing_coefficients", "nr_class 3 total_sv 1 rho 0 0 0 label 1 2 3 nr_sv 1 0 0 SV\n0.5\n",
       ""},
  };
  for (const auto& c : cases) {
    CaptureStderr();
    ModelPtr m = Ours(c.text);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(m, nullptr) << c.name;
    if (!c.err.empty()) {
      EXPECT_EQ(err, c.err) << c.name;
    }
  }
}

// Texts with random byte edits: each loads or is refused; a loaded model predicts without
// reading past its arrays.
TEST(SvmLoadModelStream, MutatedTextsLoadOrFailCleanly) {
  // Three classes with probabilities put the label, nr_sv, probA and probB arrays into the text,
  // so edits can hit every kind of header array a classifier has.
  Trained t = Train(C_SVC, RBF, 3, true, 3);
  ov::test::Rng rng(99);
  const char alphabet[] = "0123456789 -.:\n\tSVnr_classtotal";
  int loaded = 0;
  for (int iter = 0; iter < 400; ++iter) {
    std::string text = t.text;
    // One to three edits are made, each replacing a byte, erasing up to eight, or inserting one.
    for (uint32_t edits = 1 + rng.next() % 3; edits > 0; --edits) {
      size_t at = rng.next() % text.size();
      switch (rng.next() % 3) {
        case 0:
          text[at] = alphabet[rng.next() % (sizeof alphabet - 1)];
          break;
        case 1:
          text.erase(at, 1 + rng.next() % 8);
          break;
        default:
          text.insert(at, 1, alphabet[rng.next() % (sizeof alphabet - 1)]);
          break;
      }
      // The next edit takes a remainder by text.size(), so the text must never become empty.
      if (text.empty()) text = "x";
    }
    CaptureStderr();
    ModelPtr m = Ours(text);
    GetCapturedStderr();
    if (!m) continue;
    ++loaded;
    ov_model::ModelFile f;
    f.add_files("s");
    SVMModel model(f);
    ASSERT_TRUE(model.init({Entry("s", text)}));
    // Sized from the loaded model, since an edit may have changed the class count from 3.
    std::vector<double> prob(model.model()->nr_class);
    const double x[] = {0.5, -0.25, 1.0};
    model.Predict(x, 3);
    model.PredictProbability(x, 3, prob.data());
  }
  // Guards against a run in which nearly every text is refused and the prediction calls above are
  // hardly exercised.
  EXPECT_GT(loaded, 10);
}

TEST(SVMModel, InitRefusalsAndPrecomputedBounds) {
  ov_model::ModelFile none;
  EXPECT_FALSE(SVMModel(none).init({Entry("s", kRegression)}));
  ov_model::ModelFile f;
  f.add_files("s");
  EXPECT_FALSE(SVMModel(f).init({Entry("t", kRegression)}));
  // The text is complete this time, so the error code set on the resource is the only reason left
  // for init to refuse it.
  auto bad = Entry("s", std::string(kRegression) + "1 1:1\n");
  bad->error = -25;
  EXPECT_FALSE(SVMModel(f).init({bad}));

  // A precomputed kernel reads the caller's node named by each support vector's first value.
  SVMModel pre(f);
  ASSERT_TRUE(pre.init({Entry("s",
                              "svm_type epsilon_svr kernel_type precomputed nr_class 2 "
                              "total_sv 1 rho 0 SV\n2 0:3\n")}));
  const double x[] = {1, 2, 3, 4};
  EXPECT_EQ(pre.Predict(x, 4), 2 * 4.0);  // nodes[3] holds feature 4
  CaptureStderr();
  // Two features make three nodes with the terminator, so position 3 named by the support vector
  // does not exist. The call answers NaN and reports on stderr.
  EXPECT_TRUE(std::isnan(pre.Predict(x, 2)));
  EXPECT_NE(GetCapturedStderr(), "");
}

}  // namespace
}  // namespace protector
