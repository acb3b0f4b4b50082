// Load and shutdown of the schema.
#include <gtest/gtest.h>

#include <google/protobuf/message_lite.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "caffe.pb.h"
#include "caffe_schema.h"

namespace google::protobuf {
class Message;
}

namespace {

// The library carries the lite runtime only: no descriptors, no reflection.
static_assert(std::is_base_of<google::protobuf::MessageLite, caffe::NetParameter>::value);
static_assert(!std::is_base_of<google::protobuf::Message, caffe::NetParameter>::value);
static_assert(!std::is_base_of<google::protobuf::Message, caffe::TileParameter>::value);

// Read while this file's static objects are built, in whatever order the linker put the
// schema's own initialiser: default instances must already be usable.
struct EarlyReads {
  std::string filler_type = caffe::FillerParameter::default_instance().type();
  std::string crop_mode = caffe::WindowDataParameter::default_instance().crop_mode();
  int state_phase = caffe::NetParameter::default_instance().state().phase();
  unsigned group = caffe::LayerParameter::default_instance().convolution_param().group();
};
const EarlyReads g_early;

TEST(SchemaLifecycle, DefaultInstancesAreReadyBeforeStaticInitialisation) {
  EXPECT_EQ(g_early.filler_type, "constant");
  EXPECT_EQ(g_early.crop_mode, "warp");
  EXPECT_EQ(g_early.state_phase, caffe::TEST);
  EXPECT_EQ(g_early.group, 1u);
}

TEST(SchemaLifecycle, InitRunsOnceAndShutdownRunsTheSchemaRoutineOnce) {
  // The library's static initialiser has run it already; further calls do nothing.
  caffe::caffeSchemaInit();
  caffe::caffeSchemaInit();
  EXPECT_EQ(caffe::schema_internal::shutdownRuns(), 0);

  // The runtime's shutdown is process-wide: run it in a child process.
  EXPECT_EXIT(
      {
        google::protobuf::ShutdownProtobufLibrary();
        google::protobuf::ShutdownProtobufLibrary();
        std::_Exit(caffe::schema_internal::shutdownRuns() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
