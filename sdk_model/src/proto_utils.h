// Binary records read from pack entries.
#ifndef OV_SDK_MODEL_PROTO_UTILS_H
#define OV_SDK_MODEL_PROTO_UTILS_H

#include <string>
#include <vector>

#include "ModelResourceLoader.h"

namespace google {
namespace protobuf {
class MessageLite;
}
}  // namespace google

namespace protector {

// Largest record parsed (the coded stream's total-bytes limit).
constexpr uint64_t kMaxProtoBytes = 1ull << 30;

// Parses the whole entry into message (cleared first). Returns false when the bytes are not
// valid wire format or cannot be read whole (the message keeps the fields read before the fault);
// a record that is only missing required fields is kept and counts as parsed.
bool ParseProtoFromResource(ModelResource* entry, google::protobuf::MessageLite* message);

// Reads the record stored under name + ".bin". False when there is no such entry, the entry has
// an error, or its bytes are not valid wire format.
bool ReadProtoFromPack(const std::vector<ModelResourcePtr>& entries, const std::string& name,
                       google::protobuf::MessageLite* message);

}  // namespace protector

#endif
