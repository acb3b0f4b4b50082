#include "caffe_schema.h"

#include <atomic>

#include <google/protobuf/message_lite.h>
#include <google/protobuf/stubs/common.h>

#include "caffe.pb.h"

namespace caffe {
namespace {

std::atomic<bool> g_initStarted{false};
std::atomic<int> g_shutdownRuns{0};

}  // namespace

void caffeSchemaInit() {
  // Marked first, so that a call from inside the initialisation returns at once too.
  if (g_initStarted.exchange(true)) return;

  // The header's own release numbers: the generated code and the installed runtime must agree.
  GOOGLE_PROTOBUF_VERIFY_VERSION;

  // The four non-empty string defaults are built on first use; build them now, on the loading
  // thread, so that later readers on any thread only read them.
  (void)FillerParameter::default_instance().type();
  (void)SolverParameter::default_instance().regularization_type();
  (void)WindowDataParameter::default_instance().crop_mode();
  (void)V0LayerParameter::default_instance().det_crop_mode();

  google::protobuf::internal::OnShutdown(&caffeSchemaShutdown);
}

void caffeSchemaShutdown() { g_shutdownRuns.fetch_add(1, std::memory_order_relaxed); }

namespace schema_internal {
int shutdownRuns() { return g_shutdownRuns.load(std::memory_order_relaxed); }
}  // namespace schema_internal

namespace {
// The schema comes up while the library loads, before any message is used.
struct SchemaLoader {
  SchemaLoader() { caffeSchemaInit(); }
};
SchemaLoader g_schemaLoader;
}  // namespace

}  // namespace caffe
