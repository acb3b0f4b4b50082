// 64-bit inode numbers and offsets on 32-bit targets, for the folder listing below.
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CaffeModel.h"
#include "net_pack.h"
#include "sdk_logger.h"

namespace {

using namespace sdk_model_test;
using protector::BLOB_RESHAPE_SHAPE;
using protector::ShadowBlob;

// Lists the names in a folder, or nothing if it cannot be opened. readdir promises no order, so
// the names are sorted to let the tests address files by index.
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Dumps into a temporary folder at the given logger level for the test's life.
class DumpScope {
 public:
  // Folder and logger level are shared by the whole process, so both are saved here and put back
  // by the destructor. The TempDir member goes away only after the destructor body, when dumps no
  // longer point at it.
  explicit DumpScope(spdlog::level::level_enum level) : logger_(sdkLogger()) {
    old_folder_ = protector::GetBlobDumpFolder();
    protector::SetBlobDumpFolder(dir_.path());
    old_level_ = logger_->level();
    logger_->set_level(level);
  }
  ~DumpScope() {
    logger_->set_level(old_level_);
    protector::SetBlobDumpFolder(old_folder_);
  }
  const std::string& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::shared_ptr<spdlog::logger> logger_;
  std::string old_folder_;
  spdlog::level::level_enum old_level_;
};

// A string shorter than the prefix does not match, since compare() stops at its end.
bool StartsWith(const std::string& s, const std::string& p) {
  return s.compare(0, p.size(), p) == 0;
}

TEST(BlobDump, OnlyAtTraceLevel) {
  NetPackOptions o;
  o.caffe_param = R"({"output_layer_names": ["ip1", "ip2"], "output_specified": true})";
  LoadedPack p(MakeNetPack(o));
  std::unique_ptr<protector::Model> m(protector::LoadModelByName(&p.pack, "net", false));
  auto* cm = dynamic_cast<protector::CaffeModel*>(m.get());
  ASSERT_TRUE(cm);
  std::vector<float> x(16, 0.5f);
  ShadowBlob in(x.data(), 1, 1, 4, 4, BLOB_RESHAPE_SHAPE, true);
  {
    DumpScope s(spdlog::level::err);
    ASSERT_EQ(cm->Run({in}, nullptr, nullptr).size(), 2u);
    EXPECT_TRUE(Files(s.dir()).empty());
  }
  DumpScope s(spdlog::level::trace);
  auto out = cm->Run({in}, nullptr, nullptr);
  ASSERT_EQ(out.size(), 2u);
  const std::vector<std::string> f = Files(s.dir());
  // One file for the input and one for each of the two outputs. Sorting puts "input" before
  // "output_0" and "output_1".
  ASSERT_EQ(f.size(), 3u);
  EXPECT_TRUE(StartsWith(f[0], "TEST_small_net_input_1.1.4.4.")) << f[0];
  EXPECT_TRUE(StartsWith(f[1], "TEST_small_net_output_0_1.3.1.1.")) << f[1];
  EXPECT_TRUE(StartsWith(f[2], "TEST_small_net_output_1_1.2.1.1.")) << f[2];
  EXPECT_EQ(ReadFile(s.dir() + "/" + f[0]), std::string(reinterpret_cast<char*>(x.data()), 64));
  EXPECT_EQ(ReadFile(s.dir() + "/" + f[2]), std::string(reinterpret_cast<char*>(out[1].data), 8));
  struct stat st;
  ASSERT_EQ(stat((s.dir() + "/" + f[0]).c_str(), &st), 0);
  // Only the owner may read or write a dump.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(BlobDump, NamesShapesAndHostileNames) {
  DumpScope s(spdlog::level::trace);
  std::vector<float> a(12, 1.0f), b(4, 2.0f);
  protector::DumpCaffeInputBlobs("P", "m",
                                 {ShadowBlob(a.data(), 1, 3, 2, 2, BLOB_RESHAPE_SHAPE, true),
                                  ShadowBlob(b.data(), 1, 1, 1, 4, BLOB_RESHAPE_SHAPE, true)});
  protector::DumpCaffeOutputBlobs("P", "none", {});  // no outputs: no file
  std::vector<std::string> f = Files(s.dir());
  // All inputs of a call share one file, with their shapes joined in the name and their data back
  // to back: (12 + 4) * 4 = 64 bytes.
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(StartsWith(f[0], "P_m_input_1.3.2.2.1.1.1.4.")) << f[0];
  EXPECT_EQ(f[0].substr(f[0].size() - 4), ".bin");
  EXPECT_EQ(ReadFile(s.dir() + "/" + f[0]).size(), 64u);

  // Pack and model names from a pack never leave the folder or pass a NUL.
  const std::string evil_pack = std::string("../../x/evil\n\0tail", 18);
  // The explicit length of 18 keeps the characters after the NUL in the pack name. Slashes, the
  // newline and the NUL each become an underscore, while dots stay.
  protector::DumpCaffeInputBlobs(evil_pack, "a/b",
                                 {ShadowBlob(b.data(), 1, 1, 1, 4, BLOB_RESHAPE_SHAPE, true)});
  // The name is cut to 64 characters. Unlike an empty output list, an empty input list still
  // creates a file.
  protector::DumpCaffeInputBlobs(std::string(500, 'L'), "m", {});
  f = Files(s.dir());
  // In byte order '.' comes before 'L' and 'L' before 'P', so the file from the first call is now
  // last.
  ASSERT_EQ(f.size(), 3u);
  EXPECT_TRUE(StartsWith(f[0], ".._.._x_evil__tail_a_b_input_1.1.1.4.")) << f[0];
  EXPECT_TRUE(StartsWith(f[1], std::string(64, 'L') + "_m_input_")) << f[1];

  // A folder that does not exist: nothing written, nothing reported.
  protector::SetBlobDumpFolder(s.dir() + "/missing");
  protector::DumpCaffeInputBlobs("P", "m", {});
  EXPECT_EQ(Files(s.dir()).size(), 3u);
}

}  // namespace
