// The predictors' JSON settings: the document of a settings file, and typed readers for its
// fields. A key is present when its value is not null; a present value of another type reads as
// 0, false, "" or an empty list. A missing key leaves the output alone and returns false, after
// the missing-item line when required.
#ifndef OV_LIVE_CONFIG_H
#define OV_LIVE_CONFIG_H

#include <ov/json.h>

#include <istream>
#include <string>
#include <vector>

namespace live {

// The whole stream parsed as JSON into *out; false (out untouched) for a parse error or a
// document that is null.
bool parseConfigStream(std::istream& stream, ov::Json* out);

bool readConfigString(const ov::Json& obj, const std::string& key, std::string* out, bool required);
bool readConfigInt(const ov::Json& obj, const std::string& key, int* out, bool required);
bool readConfigBool(const ov::Json& obj, const std::string& key, bool* out, bool required);
bool readConfigFloat(const ov::Json& obj, const std::string& key, float* out, bool required);
bool readConfigStringArray(const ov::Json& obj, const std::string& key,
                           std::vector<std::string>* out, bool required);

}  // namespace live

#endif
