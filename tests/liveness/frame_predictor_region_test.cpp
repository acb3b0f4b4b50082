// Eye, mouth and head-pose frame predictors over tiny networks that hand back what they were
// given (the patch) or a simple function of it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit/images.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"
#include "live/frame_predictor_region.h"

namespace {

using ov::kit::TinyNet;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Eye network: the two half-patch means scaled by 0.1 and -0.1 as its two outputs, the patch
// itself as "patch".
TinyNet EyeNet(int height = 32, int width = 48) {
  TinyNet n;
  n.input("data", {1, 1, height, width});
  // Kernel and stride are both height by width / 2, so the windows do not overlap and "h" holds
  // two values, the mean of the left half and of the right. At 32 x 48 each window is 32 rows by
  // 24 columns.
  auto* p = n.layer("halves", "Pooling", {"data"}, {"h"}).mutable_pooling_param();
  p->set_pool(caffe::PoolingParameter_PoolMethod_AVE);
  p->set_kernel_h(static_cast<unsigned>(height));
  p->set_kernel_w(static_cast<unsigned>(width / 2));
  p->set_stride_h(static_cast<unsigned>(height));
  p->set_stride_w(static_cast<unsigned>(width / 2));
  // The two outputs are the same means with opposite signs, so a softmax over one blob gives the
  // other's two shares in swapped order.
  n.power("l1", "h", "loss_layer_1", 1, 0.1f, 0);
  n.power("l1h", "h", "loss_layer_1_hack", 1, -0.1f, 0);
  n.power("patch", "data", "patch", 1, 1, 0);
  return n;
}

// Averages the whole 64 x 32 patch to one number, which the mouth test compares with the mean of
// the patch it reads back.
TinyNet MouthNet() {
  TinyNet n;
  n.input("data", {1, 1, 32, 64});
  n.pool("gap", "data", "loss_layer_1", ov::kit::PoolMethod::Ave, 0, 1, true);
  n.power("patch", "data", "patch", 1, 1, 0);
  return n;
}

// ip3 = the first two network inputs.
TinyNet HeadNet() {
  TinyNet n;
  n.input("data", {1, 42, 1, 1});
  std::vector<float> w(84, 0.0f);
  // The weights are two rows of 42, one per output: index 0 is row 0, input 0, and index 42 + 1 is
  // row 1, input 1. All others stay zero.
  w[0] = 1;
  w[42 + 1] = 1;
  n.innerProduct("ip3", "data", "ip3", 2, w, {});
  return n;
}

// The packs behind the three kinds of outcome: "nets" has inputs that fit, "empty" has no network
// at all, and "wrong" has networks that load but take 32 x 32 = 1024 values, which matches neither
// the 48 x 32 eye patch nor the 42 head-pose values.
struct Packs {
  ov::kit::LoadedPack nets{ov::kit::PackBuilder("TEST_region")
                               .caffe("image_eye", EyeNet())
                               .caffe("image_mouth", MouthNet())
                               .caffe("image_head", HeadNet())
                               .tar()};
  ov::kit::LoadedPack empty{ov::kit::PackBuilder("TEST_none").custom("x", "1").tar()};
  ov::kit::LoadedPack wrong{ov::kit::PackBuilder("TEST_wrong")
                                .caffe("image_eye", EyeNet(32, 32))
                                .caffe("image_head", EyeNet(32, 32))
                                .tar()};
};

// Built on first use and shared by the tests after that, so the networks are packed and loaded
// once per run.
Packs& packs() {
  static Packs p;
  return p;
}

// A grey frame of distinct values with faces of the given points.
struct TestFrame {
  ov::kit::Image image;
  live::Frame frame;
  TestFrame(const std::vector<std::vector<live::Point2f>>& faces, int width = 64, int height = 48)
      : image(ov::kit::Render(ov::kit::Ramp(3, 5), CV_PIX_FMT_GRAY8, width, height, 3)) {
    frame.SetImage(image.record());
    // Must come before the next line, which reads faces[0] to learn the point count.
    if (faces.empty()) return;
    // The first face's size is announced for all faces, so a test with several faces gives them
    // equally many points.
    frame.SetFaceCount(static_cast<int>(faces.size()), static_cast<int>(faces[0].size()));
    for (size_t f = 0; f < faces.size(); ++f) {
      std::vector<cv_point3f_t> pts;
      for (const auto& p : faces[f]) pts.push_back({p.x, p.y, 0});
      cv_landmarks_t l{};
      l.points_array = pts.data();
      l.points_count = static_cast<int>(pts.size());
      frame.SetFaceLandmarks(static_cast<int>(f), &l);
    }
  }
  // Reads the rendered image, not the frame, so expected pixels do not depend on what the frame or
  // a predictor did with them.
  uint8_t at(int x, int y) { return image.row(y)[x]; }
};

// 21 landmarks whose eye points sit on the eye template (the rest at the origin).
std::vector<live::Point2f> EyeOnTemplate(float dx = 0) {
  const live::RegionGeometry g = live::eyeRegionGeometry();
  std::vector<live::Point2f> pts(21, {0, 0});
  // Template point i goes to the landmark that the geometry names for it: 0 to landmark 8, 1 to 17
  // and 2 to 9. With dx = 0 the fit from template to image is then the identity.
  for (size_t i = 0; i < 3; ++i)
    pts[static_cast<size_t>(g.landmark_indices[i])] = {g.template_points[i].x + dx,
                                                       g.template_points[i].y};
  return pts;
}

// The mouth geometry has no index list: its 21 template points pair with the 21 landmarks in
// order, so the template itself serves as the face.
std::vector<live::Point2f> MouthOnTemplate(float dx = 0) {
  std::vector<live::Point2f> pts = live::mouthRegionGeometry().template_points;
  for (auto& p : pts) p.x += dx;
  return pts;
}

// Reads a blob left by the latest forward pass, so call it after the Predict whose values are
// wanted.
std::vector<float> Output(live::ModelForwarder& f, const char* name) {
  std::vector<float> v;
  f.GetOutput(name, &v);
  return v;
}

TEST(RegionGeometry, EyeAndMouthOnTheShiftedTemplate) {
  const live::RegionGeometry eye = live::eyeRegionGeometry();
  EXPECT_EQ(eye.patch_left, 85);
  EXPECT_EQ(eye.patch_top, 28);
  EXPECT_EQ(eye.patch_width, 48);
  EXPECT_EQ(eye.patch_height, 32);
  EXPECT_EQ(eye.landmark_indices, (std::vector<int>{8, 17, 9}));
  ASSERT_EQ(eye.template_points.size(), 3u);
  const float expect[3][2] = {{11.6844f, 17.6988f}, {23.3712f, 14.8753f}, {36.275f, 16.1353f}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(eye.template_points[i].x, expect[i][0], 1e-4) << i;
    EXPECT_NEAR(eye.template_points[i].y, expect[i][1], 1e-4) << i;
  }
  const live::RegionGeometry mouth = live::mouthRegionGeometry();
  EXPECT_EQ(mouth.patch_left, 48);
  EXPECT_EQ(mouth.patch_top, 96);
  EXPECT_EQ(mouth.patch_width, 64);
  EXPECT_EQ(mouth.patch_height, 32);
  EXPECT_TRUE(mouth.landmark_indices.empty());
  ASSERT_EQ(mouth.template_points.size(), 21u);
  // Template points are in patch coordinates. Point 18 has a negative y, so it lies above the
  // mouth patch: it takes part in the fit although the crop does not contain it.
  EXPECT_FLOAT_EQ(mouth.template_points[18].x, 31.75f);
  EXPECT_FLOAT_EQ(mouth.template_points[18].y, -16.25f);
  EXPECT_NEAR(mouth.template_points[15].x, 33.4613f, 1e-4);
  EXPECT_NEAR(mouth.template_points[15].y, 24.054f, 1e-4);
}

TEST(SimilarityLeastSquares, RecoversASimilarityAndRefusesSingularSystems) {
  const std::vector<live::Point2f> t = live::mouthRegionGeometry().template_points;
  // A row-major 2 x 3 matrix that takes template points to image points: x' = m[0] x + m[1] y +
  // m[2] and y' = m[3] x + m[4] y + m[5].
  float m[6];
  ASSERT_TRUE(live::solveSimilarityLeastSquares(t, t, m));
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], identity[i], 1e-5) << i;

  // Image points made by a known similarity (and one more point than the template needs).
  const double a = 0.8, b = -0.35, tx = 12.5, ty = -4;
  std::vector<live::Point2f> p;
  for (const auto& q : t)
    p.push_back(
        {static_cast<float>(a * q.x + b * q.y + tx), static_cast<float>(-b * q.x + a * q.y + ty)});
  // Has no template partner and must be ignored; a point this far away would ruin the fit if it
  // were counted.
  p.push_back({1e6f, 1e6f});
  ASSERT_TRUE(live::solveSimilarityLeastSquares(t, p, m));
  const double expect[6] = {a, b, tx, -b, a, ty};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], expect[i], 1e-3) << i;

  // Sentinel values: a refused solve must leave the caller's matrix as it was.
  float untouched[6] = {7, 7, 7, 7, 7, 7};
  const std::vector<live::Point2f> same(3, {5, 5});
  std::vector<live::Point2f> nan = t;
  nan[4].y = std::nanf("");
  EXPECT_FALSE(live::solveSimilarityLeastSquares(same, same, untouched));  // singular
  // Fewer image points than template points is refused, whereas a surplus, as above, is accepted.
  EXPECT_FALSE(live::solveSimilarityLeastSquares(t, {t[0], t[1]}, untouched));
  EXPECT_FALSE(live::solveSimilarityLeastSquares(t, nan, untouched));
  for (float v : untouched) EXPECT_EQ(v, 7);
}

TEST(FramePredictorEye, MirroredPatchAndSoftmaxScores) {
  auto eye = std::make_shared<live::FramePredictorEye>();
  ASSERT_EQ(eye->Init(packs().nets.pack.get()), 0);
  TestFrame f({EyeOnTemplate()});
  // Three stale rows go in, and exactly one row of two scores must come out, so Predict has to
  // replace the contents and not append.
  std::vector<std::vector<float>> results(3, std::vector<float>{9});
  ASSERT_EQ(eye->Predict(&f.frame, &results), 0);

  // The template equals the landmarks: the patch is the image's top-left corner, mirrored.
  const std::vector<float> patch = Output(*eye->forwarder, "patch");
  ASSERT_EQ(patch.size(), 48u * 32u);
  // Means of the halves of the patch as the network saw it. After mirroring, "left" covers image
  // columns 47 down to 24 and "right" columns 23 down to 0.
  double left = 0, right = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      ASSERT_EQ(patch[static_cast<size_t>(y * 48 + x)], f.at(47 - x, y)) << x << "," << y;
      (x < 24 ? left : right) += patch[static_cast<size_t>(y * 48 + x)] / (24.0 * 32.0);
    }
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].size(), 2u);
  // Softmax of two values depends only on their difference, here 0.1 * (left - right). If left
  // were 10 above right, the scores would be 1 / (1 + e), about 0.27, and about 0.73.
  EXPECT_NEAR(results[0][0], 1 / (1 + std::exp(0.1 * (left - right))), 1e-5);
  EXPECT_NEAR(results[0][1], 1 / (1 + std::exp(-0.1 * (left - right))), 1e-5);
}

TEST(FramePredictorMouth, PatchNearTheBorderIsZeroOutside) {
  auto mouth = std::make_shared<live::FramePredictorMouth>();
  ASSERT_EQ(mouth->Init(packs().nets.pack.get()), 0);
  // Moving the landmarks 20 to the left makes patch column x sample image column x - 20. Unlike
  // the eye patch, this one is not mirrored.
  TestFrame f({MouthOnTemplate(-20)});
  std::vector<std::vector<float>> results;
  ASSERT_EQ(mouth->Predict(&f.frame, &results), 0);
  const std::vector<float> patch = Output(*mouth->forwarder, "patch");
  ASSERT_EQ(patch.size(), 64u * 32u);
  double mean = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const float v = patch[static_cast<size_t>(y * 64 + x)];
      // Summed from the patch that was read back, so the mean also covers column 19, which the
      // checks below leave out.
      mean += v / (64.0 * 32.0);
      // Column x samples image column x - 20, rounded by adding a half: below -1 is outside.
      if (x <= 18) {
        ASSERT_EQ(v, 0) << x << "," << y;
      } else if (x >= 20) {
        // Column 20 reads image column 0. Column 19 falls on -1, the boundary itself, and the fit
        // recovers the shift only to within rounding, so neither branch checks it.
        ASSERT_EQ(v, f.at(x - 20, y)) << x << "," << y;
      }
    }
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].size(), 1u);
  EXPECT_NEAR(results[0][0], mean, 1e-3);  // the first value, no softmax
}

TEST(FramePredictorRegion, Refusals) {
  auto eye = std::make_shared<live::FramePredictorEye>();
  ASSERT_EQ(eye->Init(packs().nets.pack.get()), 0);
  std::vector<live::Point2f> nan = EyeOnTemplate();
  // Landmark 17 is one of the three that the eye fit reads, so the bad value reaches the solve.
  nan[17].x = std::nanf("");
  struct Case {
    const char* what;
    std::vector<std::vector<live::Point2f>> faces;
    int code;
  };
  const Case cases[] = {
      {"two faces", {EyeOnTemplate(), EyeOnTemplate()}, -1},
      {"106 points", {std::vector<live::Point2f>(106, {10, 10})}, -1},
      {"no face", {}, -1},
      {"not a number", {nan}, -1},
  };
  for (const Case& c : cases) {
    TestFrame f(c.faces);
    // A refusal must leave the caller's results alone, which the 5 makes visible.
    std::vector<std::vector<float>> results{{5}};
    EXPECT_EQ(eye->Predict(&f.frame, &results), c.code) << c.what;
    EXPECT_EQ(results, (std::vector<std::vector<float>>{{5}})) << c.what;
  }
  // A face the predictor accepts, so that the codes below come from the missing output, the
  // missing network or the wrong input size and not from the landmarks.
  TestFrame ok({EyeOnTemplate()});
  EXPECT_EQ(eye->Predict(&ok.frame, nullptr), -1);

  // Missing network: -4 at run time, the message and -8 at Init, the geometry set regardless.
  auto bare = std::make_shared<live::FramePredictorEye>();
  CaptureStderr();
  EXPECT_EQ(bare->Init(packs().empty.pack.get()), -8);
  EXPECT_EQ(GetCapturedStderr(), "cnn model not found: image_eye\n");
  EXPECT_EQ(bare->patch_width, 48);
  EXPECT_EQ(bare->landmark_indices, (std::vector<int>{8, 17, 9}));
  std::vector<std::vector<float>> results;
  EXPECT_EQ(bare->Predict(&ok.frame, &results), -4);

  // A network whose input is not the patch.
  auto wrong = std::make_shared<live::FramePredictorEye>();
  // Init succeeds because a network of that name exists; its input size is only found not to fit
  // when Predict has a patch to feed it.
  ASSERT_EQ(wrong->Init(packs().wrong.pack.get()), 0);
  EXPECT_EQ(wrong->Predict(&ok.frame, &results), -8);
  EXPECT_TRUE(results.empty());
}

// The stored template turned about the origin by deg degrees.
std::vector<live::Point2f> Rotated(double deg) {
  // With y pointing down, as in the image, a positive angle turns the face clockwise on screen.
  // Turning about the origin also moves the face, and the alignment has to undo both.
  const double r = deg * 3.14159265358979323846 / 180.0, c = std::cos(r), s = std::sin(r);
  std::vector<live::Point2f> pts;
  for (const auto& t : live::liveFaceTemplate21)
    pts.push_back({static_cast<float>(t.x * c - t.y * s), static_cast<float>(t.x * s + t.y * c)});
  return pts;
}

TEST(FramePredictorHeadPose, AnglesOfTheRotatedTemplate) {
  auto head = std::make_shared<live::FramePredictorHeadPose>();
  ASSERT_EQ(head->Init(packs().nets.pack.get()), 0);
  // 0.0078125 is 1 / 128, so a template coordinate of 64 becomes 0 and one of 128 becomes 0.5.
  const float in0 = (live::liveFaceTemplate21[0].x - 64.0f) * 0.0078125f;
  const float in1 = (live::liveFaceTemplate21[0].y - 64.0f) * 0.0078125f;
  struct Case {
    double turn;
    float roll;
    float tolerance;
  };
  // Roll has the opposite sign to the turn. At 30 degrees the tolerance of 2e-5 is tighter than
  // the 5e-5 gap to a full 30, so the test pins 29.99995 itself. A quarter turn either way gives
  // -90, where the sign no longer tells the direction.
  const Case cases[] = {{0, 0, 1e-3f},
                        {30, -29.99995f, 2e-5f},
                        {-30, 29.99995f, 2e-5f},
                        {90, -90.0f, 1e-3f},
                        {-90, -90.0f, 1e-3f}};
  for (const Case& c : cases) {
    // Only the first face is read.
    TestFrame f({Rotated(c.turn), std::vector<live::Point2f>(21, {1, 1})});
    // The second face has all its points in one place, which is refused when it comes first, so
    // success here shows that it was not used. The eye predictor, by contrast, refuses two faces.
    std::vector<std::vector<float>> results;
    ASSERT_EQ(head->Predict(&f.frame, &results), 0) << c.turn;
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].size(), 3u);
    // The network's angles are its first two inputs: the aligned template, centred and scaled.
    EXPECT_NEAR(results[0][0], live::headPoseDegrees(in0), 1e-3) << c.turn;
    // The first two angles are the same for every turn, because alignment takes the rotation out
    // of the network's input; only the roll in element 2 reports it.
    EXPECT_NEAR(results[0][1], live::headPoseDegrees(in1), 1e-3) << c.turn;
    EXPECT_NEAR(results[0][2], c.roll, c.tolerance) << c.turn;
  }
}

TEST(FramePredictorHeadPose, Refusals) {
  auto head = std::make_shared<live::FramePredictorHeadPose>();
  ASSERT_EQ(head->Init(packs().nets.pack.get()), 0);
  struct Case {
    const char* what;
    std::vector<std::vector<live::Point2f>> faces;
  };
  const Case cases[] = {
      {"all points equal", {std::vector<live::Point2f>(21, {30, 40})}},
      {"106 points", {std::vector<live::Point2f>(106, {10, 10})}},
      {"no face", {}},
  };
  for (const Case& c : cases) {
    TestFrame f(c.faces);
    std::vector<std::vector<float>> results{{5}};
    // Coinciding points leave no scale or rotation to solve for, so that case fails like a missing
    // face, before any network result is written.
    EXPECT_EQ(head->Predict(&f.frame, &results), -1) << c.what;
    EXPECT_EQ(results, (std::vector<std::vector<float>>{{5}})) << c.what;
  }

  auto bare = std::make_shared<live::FramePredictorHeadPose>();
  CaptureStderr();
  EXPECT_EQ(bare->Init(packs().empty.pack.get()), -8);
  EXPECT_EQ(GetCapturedStderr(), "cnn model not found: image_head\n");
  // A usable face, so that Predict gets past the landmark checks, which would return -1, and
  // reaches the network.
  TestFrame f({Rotated(10)});
  std::vector<std::vector<float>> results;
  EXPECT_EQ(bare->Predict(&f.frame, &results), -4);
  // A network that does not take the 42 values.
  auto wrong = std::make_shared<live::FramePredictorHeadPose>();
  ASSERT_EQ(wrong->Init(packs().wrong.pack.get()), 0);
  EXPECT_EQ(wrong->Predict(&f.frame, &results), -8);
}

}  // namespace
