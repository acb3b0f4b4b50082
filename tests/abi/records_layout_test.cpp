#include <ovfaceunlock.h>
#include <gtest/gtest.h>

#include <cstddef>

// The 32-bit ARM build is the service's ABI; the host build keeps the field order.
TEST(Abi, RecordSizesOfThisTarget) {
#if defined(__arm__)
  EXPECT_EQ(sizeof(void*), 4u);
  EXPECT_EQ(sizeof(cv_image_t), 28u);
  EXPECT_EQ(sizeof(cv_landmarks_t), 40u);
  EXPECT_EQ(sizeof(cv_landmarks_ext_t), 44u);
  EXPECT_EQ(sizeof(cv_detected_face_t), 80u);
#else
  EXPECT_EQ(sizeof(cv_image_t), sizeof(void*) == 4 ? 28u : 32u);
  EXPECT_EQ(sizeof(cv_landmarks_t), sizeof(void*) == 4 ? 40u : 56u);
  EXPECT_EQ(sizeof(cv_detected_face_t), sizeof(void*) == 4 ? 80u : 96u);
#endif
  EXPECT_EQ(offsetof(cv_detected_face_t, landmarks), 40u);
  EXPECT_EQ(offsetof(cv_detected_face_t, id), 36u);
  EXPECT_EQ(sizeof(cv_feature_header_t), 12u);
  EXPECT_EQ(sizeof(QualityFilterConfig), 12u);
}
