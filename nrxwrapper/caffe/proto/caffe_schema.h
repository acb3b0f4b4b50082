// Load and unload glue of the network description schema (caffe.pb.h holds the messages).
#pragma once

namespace caffe {

// Checks the protobuf runtime against the generated code, builds the shared default strings and
// registers caffeSchemaShutdown with the runtime's shutdown list. Runs once: later calls, and a
// call while the first is under way, return at once. The schema's static initialiser calls it.
void caffeSchemaInit();

// Runs from google::protobuf::ShutdownProtobufLibrary(). The default instances of this runtime
// are constant-initialised and never freed, so there is nothing of ours to release.
void caffeSchemaShutdown();

namespace schema_internal {
// How often the runtime's shutdown has run caffeSchemaShutdown (for the lifecycle tests).
int shutdownRuns();
}  // namespace schema_internal

}  // namespace caffe
