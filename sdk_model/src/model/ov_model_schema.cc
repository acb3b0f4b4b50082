// Load glue of the container schema (ov_model.pb.h holds the messages).
#include <google/protobuf/stubs/common.h>

#include "ov_model.pb.h"

namespace ov_model {
namespace {
// The generated code and the installed runtime must agree; checked while the library loads,
// before any record is parsed.
struct SchemaLoader {
  SchemaLoader() { GOOGLE_PROTOBUF_VERIFY_VERSION; }
};
SchemaLoader g_schemaLoader;
}  // namespace
}  // namespace ov_model
