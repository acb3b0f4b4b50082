// The unlock tool as a user runs it: argument errors, missing or corrupt packs, images and
// enrolled records give a message and a non-zero exit; the built-in defaults run the chain
// end to end (the sanitizer legs run it too, leak checks included).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "demo_data.h"

namespace {

struct Outcome {
  int exit_code = -1;
  std::string out, err;
};

// A file that cannot be opened gives an empty string, just like an empty file, so the checks for
// non-empty contents cover both.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// GoogleTest makes a new fixture object for each test, so each works in a folder of its own.
class UnlockTool : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/ov_unlock_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override { EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str())); }
  std::string file(const std::string& name) const { return dir + "/" + name; }
  Outcome run(const std::string& args) const {
    // The next run overwrites both files, so their contents are read into the Outcome before
    // returning. The shell splits args at spaces, which lets one string carry several options and
    // paths.
    const std::string o = file("stdout"), e = file("stderr");
    const std::string cmd = std::string(OV_UNLOCK_PATH) + " " + args + " >" + o + " 2>" + e;
    const int st = std::system(cmd.c_str());
    Outcome r;
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 arrives as
    // 512, and WEXITSTATUS turns it back into 2. Any other ending gives -1, which no test expects.
    r.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(o);
    r.err = slurp(e);
    return r;
  }
  // A built-in frame as a raw NV21 file, with the --nv21 argument that reads it.
  std::string rawFrame(int i, std::string* sizeArg) const {
    const unlockdemo::RawFrame& f = unlockdemo::kDemoFrames[i];
    const std::string path = file(std::string(f.name) + ".nv21");
    // NV21 holds one luma byte a pixel and half as many chroma bytes, so 64x64 takes 64 * 64 * 3 /
    // 2 = 6144. The length is passed because a frame may contain zero bytes.
    spit(path, std::string(reinterpret_cast<const char*>(f.nv21),
                           size_t(f.width) * size_t(f.height) * 3 / 2));
    *sizeArg = "--nv21 " + std::to_string(f.width) + "x" + std::to_string(f.height);
    return path;
  }
};

TEST_F(UnlockTool, ArgumentErrorsExitTwoWithTheirMessage) {
  // The file exists but holds no picture, and the packs named below are never written: the
  // expected code is still 2 for bad arguments, not the 1 that the next two tests expect for bad
  // files.
  spit(file("img.png"), "x");
  const struct {
    std::string args, message;
  } cases[] = {
      {"--frobnicate", "unknown option --frobnicate"},
      {"--detect", "--detect needs a value"},
      {"--nv21 640x479 " + file("img.png"), "--nv21 wants an even WxH of 2 to 8192"},
      {"--nv21 0x0 " + file("img.png"), "--nv21 wants an even WxH"},
      {"--nv21 64x64x " + file("img.png"), "--nv21 wants an even WxH"},
      {"--verify v.pack " + file("img.png"), "--detect and --align are needed"},
      {"--detect d --align a", "no image given"},
      {"--out picture.jpg", "--out wants a .png file"},
      {"--enrol a.png b.png", "--enrol with images to compare needs --enrolled FILE"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(2, r.exit_code) << c.args;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.args << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find("usage:")) << c.args;
  }
}

TEST_F(UnlockTool, MissingOrCorruptPacksAreRefusedByTheirCreateCall) {
  std::string size;
  // Each run gets a built-in frame with its right size, which leaves the packs as the bad input: a
  // path with no file, 4096 filler bytes, and a file of length zero.
  const std::string img = rawFrame(0, &size);
  spit(file("junk.pack"), std::string(4096, '\x5a'));
  spit(file("empty.pack"), "");
  const struct {
    std::string args, message;
  } cases[] = {
      {"--detect " + file("none") + " --align " + file("none"), "cv_face_create_detector returned"},
      {"--detect " + file("junk.pack") + " --align " + file("junk.pack"),
       "cv_face_create_detector returned"},
      {"--detect " + file("empty.pack") + " --align " + file("empty.pack"),
       "cv_face_create_detector returned"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.args + " " + size + " " + img);
    EXPECT_EQ(1, r.exit_code) << c.args;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.args << ": " << r.err;
  }
}

TEST_F(UnlockTool, UnreadableImagesAndRecordsAreRefused) {
  // Starts with the eight-byte PNG signature, so looking at the first bytes is not enough to
  // refuse it; the 200 bytes that follow form no valid chunk.
  spit(file("junk.png"), std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\x01'));
  spit(file("short.nv21"), std::string(100, '\x10'));
  spit(file("bad.txt"), "not base64 at all !!!\n");
  std::string size;
  const std::string img = rawFrame(0, &size);
  const struct {
    std::string args, message;
  } cases[] = {
      {file("junk.png"), "not a PNG or JPEG image that can be read"},
      {file("missing.png"), "cannot read"},
      {"--nv21 64x64 " + file("short.nv21"), "100 bytes, an NV21 frame of 64x64 has 6144"},
      {"--enrolled " + file("bad.txt") + " " + size + " " + img, "not a feature record"},
      {"--enrolled " + file("missing.txt") + " " + size + " " + img, "cannot read"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(1, r.exit_code) << c.args;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.args << ": " << r.err;
  }
}

TEST_F(UnlockTool, BuiltInDefaultsRunTheChainAndWriteThePicture) {
  // With no image and no packs given, the tool uses its own. enrolled.txt does not exist yet and
  // the run has to create it, whereas a missing record is an error when an image is given.
  const Outcome r = run("--out " + file("chain.png") + " --enrolled " + file("enrolled.txt"));
  ASSERT_EQ(0, r.exit_code) << r.err;
  // Sanitizers report on stderr by default, so a report fails this check too.
  EXPECT_EQ("", r.err);
  for (const char* word :
       {" box ", " pose ", " quality ", " liveness ", " eyes ", " match ", "enrolled face",
        "not the enrolled face", "cost per stage", "generated, not trained", "annotated picture"})
    EXPECT_NE(std::string::npos, r.out.find(word)) << word << "\n" << r.out;
  const std::string png = slurp(file("chain.png"));
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(0, png.compare(0, 4, "\x89PNG"));
  EXPECT_FALSE(slurp(file("enrolled.txt")).empty());
}

TEST_F(UnlockTool, EnrolledRecordFromOneRunIsComparedInTheNext) {
  std::string size;
  const std::string enrolFrame = rawFrame(0, &size);
  // Frame 0 is enrolled, then frame 1 has to match it and frame 2 must not. Each run is a separate
  // process, so me.txt is what carries the enrolled face between them.
  Outcome r = run("--enrol " + enrolFrame + " --enrolled " + file("me.txt") + " " + size);
  ASSERT_EQ(0, r.exit_code) << r.err;
  ASSERT_FALSE(slurp(file("me.txt")).empty());
  std::string size1, size2;
  const std::string same = rawFrame(1, &size1), other = rawFrame(2, &size2);
  r = run("--json --enrolled " + file("me.txt") + " " + size1 + " " + same);
  ASSERT_EQ(0, r.exit_code) << r.err;
  // parse throws on malformed input, so with --json stdout must hold the document and no other
  // text.
  const nlohmann::json a = nlohmann::json::parse(r.out);
  // operator[] on a const json array checks no bounds, so the sizes are asserted before element 0
  // is read.
  ASSERT_EQ(1u, a["frames"].size());
  ASSERT_EQ(1u, a["frames"][0]["faces"].size());
  EXPECT_TRUE(a["frames"][0]["faces"][0]["match"]["enrolled"].get<bool>()) << r.out;
  EXPECT_EQ(106u, a["frames"][0]["faces"][0]["points"].size());
  r = run("--json --enrolled " + file("me.txt") + " " + size2 + " " + other);
  ASSERT_EQ(0, r.exit_code) << r.err;
  const nlohmann::json b = nlohmann::json::parse(r.out);
  EXPECT_FALSE(b["frames"][0]["faces"][0]["match"]["enrolled"].get<bool>()) << r.out;
}

}  // namespace
