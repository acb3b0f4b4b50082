/*
 * Turns pack entries into protobuf messages. A lookup by name finds the entry, whose bytes are
 * read whole into a temporary buffer and merged into the cleared message; the result tells whether
 * the bytes parsed, not whether required fields are present.
 */
#include "proto_utils.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message_lite.h>

#include <memory>
#include <new>

#include "loader_log.h"

namespace protector {

bool ParseProtoFromResource(ModelResource* entry, google::protobuf::MessageLite* message) {
  if (!entry || !message) return false;
  message->Clear();
  const uint64_t n = entry->Size();
  // Checked before the allocation and the casts to int below; the limit of 2^30 itself still fits
  // an int.
  if (n > kMaxProtoBytes) {
    OV_MODEL_LOG(spdlog::level::err, "sdk_model/src/proto_utils", 19,
                 "record {} of {} bytes is over the parse limit", entry->name, n);
    return false;
  }
  std::unique_ptr<unsigned char[]> bytes;
  // An empty entry skips the read and parses as zero bytes, leaving the message cleared.
  if (n > 0) {
    bytes.reset(new (std::nothrow) unsigned char[static_cast<size_t>(n)]);
    if (!bytes) return false;
    if (entry->ReadAt(0, bytes.get(), static_cast<size_t>(n), 1) != 1) return false;
  }
  google::protobuf::io::ArrayInputStream raw(bytes.get(), static_cast<int>(n));
  google::protobuf::io::CodedInputStream in(&raw);
  in.SetTotalBytesLimit(static_cast<int>(kMaxProtoBytes));
  // The partial merge does not fail on missing required fields, so they reach the check below,
  // which only warns.
  if (!message->MergePartialFromCodedStream(&in)) {
    OV_MODEL_LOG(spdlog::level::err, "sdk_model/src/proto_utils", 34, "record {} is not a valid {}",
                 entry->name, message->GetTypeName());
    return false;
  }
  if (!message->IsInitialized()) {
    OV_MODEL_LOG(spdlog::level::warn, "sdk_model/src/proto_utils", 39,
                 "record {} lacks required fields of {}", entry->name, message->GetTypeName());
  }
  return true;
}

bool ReadProtoFromPack(const std::vector<ModelResourcePtr>& entries, const std::string& name,
                       google::protobuf::MessageLite* message) {
  ModelResourcePtr entry = FindResourceByName(entries, name + ".bin");
  if (entry && entry->ErrorCode() == 0) return ParseProtoFromResource(entry.get(), message);
  // Reached only when the entry is absent or has an error; a failed parse has already returned
  // above.
  OV_MODEL_LOG(spdlog::level::warn, "sdk_model/src/proto_utils", 77,
               "Text config is not supported in LITE mode");
  return false;
}

}  // namespace protector
