/*
 * Pins down the SDK exceptions' contract: the integer code carries all the information, what()
 * stays empty, and the handler types decide which errors a caller receives.
 */
#include "ovsdk/Common/Exception.h"

#include <gtest/gtest.h>

#include <cstring>

using ovsdk::core::CV_Common_DEV_Exception;
using ovsdk::core::CV_Common_Exception;
using ovsdk::core::unimplement;

TEST(SdkException, CodeIsTheWholeMessage) {
  const CV_Common_Exception e(-8);
  EXPECT_EQ(e.code, -8);
  EXPECT_STREQ(e.what(), "");
  EXPECT_STREQ(CV_Common_DEV_Exception(-3).what(), "");
  EXPECT_STREQ(unimplement(-1000).what(), "");
}

TEST(SdkException, CaughtThroughItsBases) {
  try {
    throw CV_Common_Exception(-8);
  } catch (const CV_Common_DEV_Exception& e) {
    EXPECT_EQ(e.code, -8);
  }
  try {
    throw CV_Common_Exception(-25);
  } catch (const std::runtime_error& e) {
    // The base handler has no code member, so the cast recovers it; a reference cast throws
    // std::bad_cast on any other dynamic type.
    EXPECT_EQ(dynamic_cast<const CV_Common_Exception&>(e).code, -25);
  }
  // A handler for the thrown type does not take an unimplemented operation.
  int caught = 0;
  try {
    try {
      throw unimplement(-1000);
    } catch (const CV_Common_Exception&) {
      caught = 1;
    }
  } catch (const CV_Common_DEV_Exception& e) {
    caught = 2;
    EXPECT_EQ(e.code, -1000);
  }
  // 1 would mean the inner handler took it, 0 that nothing was thrown.
  EXPECT_EQ(caught, 2);
}
