#include "model/SVMModel.h"

#include <svm.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "ov_model.pb.h"

namespace {

constexpr int kMaxClasses = 65536;

// A heap array that libsvm can free(): every array of the model comes from malloc.
template <typename T>
T* MallocCopy(const std::vector<T>& v) {
  T* p = static_cast<T*>(std::malloc((v.empty() ? 1 : v.size()) * sizeof(T)));
  if (!p) throw std::bad_alloc();
  if (!v.empty()) std::memcpy(p, v.data(), v.size() * sizeof(T));
  return p;
}

// count numbers read with the stream's extraction, into a list that grows only as the text
// yields them (a count taken from the text cannot size anything by itself).
template <typename T>
bool ReadArray(std::istream& is, int64_t count, T** out) {
  std::vector<T> v;
  for (int64_t i = 0; i < count; ++i) {
    T x;
    if (!(is >> x)) return false;
    v.push_back(x);
  }
  std::free(*out);  // a repeated keyword replaces the earlier array
  *out = MallocCopy(v);
  return true;
}

const char* const kSvmTypes[] = {"c_svc", "nu_svc", "one_class", "epsilon_svr", "nu_svr"};
const char* const kKernelTypes[] = {"linear", "polynomial", "rbf", "sigmoid", "precomputed"};

int Position(const char* const* list, const std::string& word) {
  for (int i = 0; i < 5; ++i) {
    if (word == list[i]) return i;
  }
  return -1;
}

// strtok's rule over a line: skip leading delimiters, the token runs to the next one, which is
// consumed. Null at the end of the line.
bool NextToken(const std::string& s, size_t& pos, const char* delims, std::string* tok) {
  size_t b = s.find_first_not_of(delims, pos);
  if (b == std::string::npos) {
    pos = s.size();
    return false;
  }
  size_t e = s.find_first_of(delims, b);
  if (e == std::string::npos) e = s.size();
  *tok = s.substr(b, e - b);
  pos = e < s.size() ? e + 1 : e;
  return true;
}

int64_t Pairs(int nr_class) { return (int64_t)nr_class * (nr_class - 1) / 2; }

bool IsClassification(int svm_type) { return svm_type == C_SVC || svm_type == NU_SVC; }

// What prediction indexes: rho per class pair, for classification the labels and per-class
// counts that partition the support vectors, and one coefficient row per class but one.
bool Consistent(const svm_model* m) {
  if (m->nr_class < 1 || m->nr_class > kMaxClasses || m->l < 0 || !m->rho) return false;
  if (IsClassification(m->param.svm_type)) {
    if (!m->label || !m->nSV) return false;
    int64_t sum = 0;
    for (int i = 0; i < m->nr_class; ++i) {
      if (m->nSV[i] < 0) return false;
      sum += m->nSV[i];
    }
    return sum == m->l;
  }
  return m->nr_class == 2;  // regression and one-class read sv_coef[0] and rho[0]
}

}  // namespace

bool svm_read_model_header(std::istream& is, svm_model* model) {
  svm_parameter& param = model->param;
  std::string cmd;
  bool have_nr_class = false;
  bool have_arrays = false;
  while (true) {
    if (!(is >> cmd)) return false;
    if (cmd == "svm_type") {
      if (!(is >> cmd)) return false;
      int t = Position(kSvmTypes, cmd);
      if (t < 0) {
        std::fprintf(stderr, "unknown svm type.\n");
        return false;
      }
      param.svm_type = t;
    } else if (cmd == "kernel_type") {
      if (!(is >> cmd)) return false;
      int t = Position(kKernelTypes, cmd);
      if (t < 0) {
        std::fprintf(stderr, "unknown kernel function.\n");
        return false;
      }
      param.kernel_type = t;
    } else if (cmd == "degree") {
      if (!(is >> param.degree)) return false;
    } else if (cmd == "gamma") {
      if (!(is >> param.gamma)) return false;
    } else if (cmd == "coef0") {
      if (!(is >> param.coef0)) return false;
    } else if (cmd == "nr_class") {
      int n;
      if (!(is >> n)) return false;
      // Arrays read before a change of the class count would no longer fit it.
      if (n < 1 || n > kMaxClasses || (have_arrays && n != model->nr_class)) return false;
      model->nr_class = n;
      have_nr_class = true;
    } else if (cmd == "total_sv") {
      if (!(is >> model->l) || model->l < 0) return false;
    } else if (cmd == "rho" || cmd == "label" || cmd == "probA" || cmd == "probB" ||
               cmd == "nr_sv") {
      if (!have_nr_class) return false;  // arrays are sized by the class count
      have_arrays = true;
      bool read;
      if (cmd == "rho") {
        read = ReadArray(is, Pairs(model->nr_class), &model->rho);
      } else if (cmd == "label") {
        read = ReadArray(is, model->nr_class, &model->label);
      } else if (cmd == "probA") {
        read = ReadArray(is, Pairs(model->nr_class), &model->probA);
      } else if (cmd == "probB") {
        read = ReadArray(is, Pairs(model->nr_class), &model->probB);
      } else {
        read = ReadArray(is, model->nr_class, &model->nSV);
      }
      if (!read) return false;
    } else if (cmd == "SV") {
      is.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      return true;
    } else {
      std::fprintf(stderr, "unknown text in model file: [%s]\n", cmd.c_str());
      return false;
    }
  }
}

svm_model* svm_load_model_stream(std::istream& is) {
  svm_model* model = static_cast<svm_model*>(std::calloc(1, sizeof(svm_model)));
  if (!model) return nullptr;
  bool ok = false;
  try {
    ok = svm_read_model_header(is, model) && Consistent(model);
    const bool header_ok = ok;
    if (!ok) std::fprintf(stderr, "ERROR: fscanf failed to read model\n");
    const int m = model->nr_class - 1;
    const int l = model->l;
    // Every line is read before anything is sized by l, so a large total_sv costs only the
    // text it is backed by.
    std::vector<std::vector<double>> coef(ok ? (size_t)m : 0);
    std::vector<std::vector<svm_node>> vectors;
    std::string line, tok, idx, val;
    for (int i = 0; ok && i < l; ++i) {
      if (!std::getline(is, line)) {
        ok = false;
        break;
      }
      size_t pos = 0;
      for (int k = 0; k < m; ++k) {
        if (!NextToken(line, pos, " \t", &tok)) {
          ok = false;
          break;
        }
        coef[k].push_back(std::strtod(tok.c_str(), nullptr));
      }
      if (!ok) break;
      std::vector<svm_node> nodes;
      while (NextToken(line, pos, ":", &idx) && NextToken(line, pos, " \t", &val)) {
        nodes.push_back(
            {(int)std::strtol(idx.c_str(), nullptr, 10), std::strtod(val.c_str(), nullptr)});
      }
      nodes.push_back({-1, 0.0});
      vectors.push_back(std::move(nodes));
    }
    if (!ok) {
      if (header_ok) {
        std::fprintf(stderr, "ERROR: support vector %zu of %d is missing or short\n",
                     vectors.size() + 1, model->l);
      }
      svm_free_and_destroy_model(&model);
      return nullptr;
    }
    model->sv_coef = static_cast<double**>(std::calloc(m > 0 ? m : 1, sizeof(double*)));
    if (!model->sv_coef) throw std::bad_alloc();
    for (int k = 0; k < m; ++k) model->sv_coef[k] = MallocCopy(coef[k]);
    model->SV = static_cast<svm_node**>(std::calloc(l > 0 ? l : 1, sizeof(svm_node*)));
    if (!model->SV) throw std::bad_alloc();
    model->free_sv = 1;
    if (l == 0) return model;
    size_t total = 0;
    for (const auto& v : vectors) total += v.size();
    svm_node* block = static_cast<svm_node*>(std::malloc(total * sizeof(svm_node)));
    if (!block) throw std::bad_alloc();
    size_t j = 0;
    for (int i = 0; i < l; ++i) {
      model->SV[i] = block + j;
      std::memcpy(block + j, vectors[i].data(), vectors[i].size() * sizeof(svm_node));
      j += vectors[i].size();
    }
    return model;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ERROR: out of memory reading model\n");
    // Arrays not yet handed to the record are freed with their vectors; the record frees the rest.
    model->free_sv = 0;
    svm_free_and_destroy_model(&model);
    return nullptr;
  }
}

svm_model* svm_load_model_file(const char* path) {
  std::ifstream in(path);
  if (!in) return nullptr;
  return svm_load_model_stream(in);
}

namespace protector {

SVMModel::~SVMModel() {
  if (svm) svm_free_and_destroy_model(&svm);
}

bool SVMModel::init(const std::vector<ModelResourcePtr>& entries) {
  if (model_file->files_size() == 0) return false;
  ModelResourcePtr entry = FindResourceByName(entries, model_file->files(0));
  if (!entry || entry->ErrorCode() != 0) return false;
  ModelResourceStream buf(entry.get());
  std::istream is(&buf);
  svm = svm_load_model_stream(is);
  return svm != nullptr;
}

namespace {

// A precomputed kernel indexes the caller's nodes by each support vector's first value.
bool PrecomputedFits(const svm_model* m, int n) {
  if (m->param.kernel_type != PRECOMPUTED) return true;
  for (int i = 0; i < m->l; ++i) {
    double v = m->SV[i][0].value;
    if (!(v >= 0 && v <= n)) return false;
  }
  return true;
}

std::vector<svm_node> Nodes(const double* x, int n) {
  std::vector<svm_node> nodes((size_t)n + 1);
  for (int i = 0; i < n; ++i) nodes[i] = {i + 1, x[i]};
  nodes[n] = {-1, 0.0};
  return nodes;
}

}  // namespace

double SVMModel::Predict(const double* x, int n) const {
  if (!svm || n < 0 || (n > 0 && !x) || !PrecomputedFits(svm, n)) {
    std::fprintf(stderr, "SVM predict: refused input of %d values\n", n);
    return std::nan("");
  }
  std::vector<svm_node> nodes = Nodes(x, n);
  return svm_predict(svm, nodes.data());
}

double SVMModel::PredictProbability(const double* x, int n, double* probabilities) const {
  if (!svm || n < 0 || (n > 0 && !x) || !probabilities || !PrecomputedFits(svm, n)) {
    std::fprintf(stderr, "SVM predict: refused input of %d values\n", n);
    return std::nan("");
  }
  std::vector<svm_node> nodes = Nodes(x, n);
  return svm_predict_probability(svm, nodes.data(), probabilities);
}

}  // namespace protector
