// The schema's field, enum and message tables against the descriptors of a full-runtime build of
// the same schema text: a number, a label, a signedness, a packed flag or a default cannot
// drift without this test noticing. The tables are reviewed data, not derived from the schema.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "caffe.pb.h"

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

namespace {

std::vector<std::vector<std::string>> ReadTable(const std::string& file, size_t columns) {
  std::ifstream in(std::string(OV_SCHEMA_TABLES) + "/" + file);
  EXPECT_TRUE(in.good()) << file;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    if (cells.size() == columns - 1 && line.back() == '\t') cells.push_back("");
    EXPECT_EQ(cells.size(), columns) << file << ": " << line;
    if (cells.size() == columns) rows.push_back(cells);
  }
  return rows;
}

const FileDescriptor* SchemaFile() { return caffe::NetParameter::descriptor()->file(); }

void CollectMessages(const Descriptor* d, std::vector<std::string>* out) {
  out->push_back(d->full_name());
  for (int i = 0; i < d->nested_type_count(); ++i) CollectMessages(d->nested_type(i), out);
}

TEST(SchemaTables, MessagesInSchemaOrder) {
  std::vector<std::string> expected;
  for (const auto& row : ReadTable("messages.tsv", 1)) expected.push_back(row[0]);
  ASSERT_EQ(expected.size(), 100u);
  const FileDescriptor* file = SchemaFile();
  EXPECT_EQ(file->package(), "caffe");
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
  std::vector<std::string> actual;
  for (int i = 0; i < file->message_type_count(); ++i)
    CollectMessages(file->message_type(i), &actual);
  EXPECT_EQ(file->message_type_count(), 98);
  EXPECT_EQ(actual, expected);
  // The only top-level enum is the phase.
  ASSERT_EQ(file->enum_type_count(), 1);
  EXPECT_EQ(file->enum_type(0)->full_name(), "caffe.Phase");
}

std::string TypeName(const FieldDescriptor* f) {
  switch (f->type()) {
    case FieldDescriptor::TYPE_MESSAGE:
      return f->message_type()->full_name();
    case FieldDescriptor::TYPE_ENUM:
      return f->enum_type()->full_name();
    default:
      return f->type_name();
  }
}

std::string LabelName(const FieldDescriptor* f) {
  if (f->is_required()) return "required";
  return f->is_repeated() ? "repeated" : "optional";
}

uint32_t Bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}

// The default as the table writes it, checked against the descriptor's value.
void ExpectDefault(const FieldDescriptor* f, const std::string& want) {
  if (f->is_repeated() || f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    EXPECT_EQ(want, "-");
    return;
  }
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      EXPECT_EQ(f->default_value_int32(), std::stol(want));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      EXPECT_EQ(f->default_value_int64(), std::stoll(want));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      EXPECT_EQ(f->default_value_uint32(), std::stoul(want));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      EXPECT_EQ(f->default_value_uint64(), std::stoull(want));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      // Exact single-precision value of the decimal text.
      EXPECT_EQ(Bits(f->default_value_float()), Bits(std::strtof(want.c_str(), nullptr)));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      EXPECT_EQ(f->default_value_double(), std::stod(want));
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      EXPECT_EQ(f->default_value_bool() ? "true" : "false", want);
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      EXPECT_EQ(f->default_value_string(), want);
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      EXPECT_EQ(f->default_value_enum()->name(), want);
      break;
    default:
      ADD_FAILURE() << "unexpected type";
  }
}

TEST(SchemaTables, EveryFieldMatchesTheTable) {
  const auto rows = ReadTable("fields.tsv", 7);
  ASSERT_EQ(rows.size(), 604u);
  const auto* pool = SchemaFile()->pool();
  std::map<std::string, std::set<int>> listed;
  for (const auto& r : rows) {
    const std::string where = r[0] + " " + r[1] + " " + r[2];
    SCOPED_TRACE(where);
    const Descriptor* d = pool->FindMessageTypeByName(r[0]);
    ASSERT_NE(d, nullptr);
    const int number = std::stoi(r[1]);
    EXPECT_TRUE(listed[r[0]].insert(number).second) << "listed twice";
    const FieldDescriptor* f = d->FindFieldByNumber(number);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name(), r[2]);
    EXPECT_EQ(LabelName(f), r[3]);
    EXPECT_EQ(TypeName(f), r[4]);
    ExpectDefault(f, r[5]);
    EXPECT_EQ(f->is_packed(), r[6] == "packed");
  }
  // No field beyond the table.
  for (const auto& row : ReadTable("messages.tsv", 1)) {
    const Descriptor* d = pool->FindMessageTypeByName(row[0]);
    ASSERT_NE(d, nullptr) << row[0];
    EXPECT_EQ(static_cast<size_t>(d->field_count()), listed[row[0]].size()) << row[0];
  }
}

TEST(SchemaTables, EveryEnumMatchesTheTable) {
  const auto rows = ReadTable("enums.tsv", 3);
  const auto* pool = SchemaFile()->pool();
  std::map<std::string, int> counts;
  for (const auto& r : rows) {
    SCOPED_TRACE(r[0] + " " + r[1]);
    const EnumDescriptor* e = pool->FindEnumTypeByName(r[0]);
    ASSERT_NE(e, nullptr);
    const auto* v = e->FindValueByName(r[1]);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->number(), std::stoi(r[2]));
    ++counts[r[0]];
  }
  EXPECT_EQ(counts.size(), 30u);
  for (const auto& [name, n] : counts) {
    EXPECT_EQ(pool->FindEnumTypeByName(name)->value_count(), n) << name;
  }
  // Nested enums everywhere else: count them all.
  int nested = 0;
  std::vector<const Descriptor*> todo;
  for (int i = 0; i < SchemaFile()->message_type_count(); ++i)
    todo.push_back(SchemaFile()->message_type(i));
  while (!todo.empty()) {
    const Descriptor* d = todo.back();
    todo.pop_back();
    nested += d->enum_type_count();
    for (int i = 0; i < d->nested_type_count(); ++i) todo.push_back(d->nested_type(i));
  }
  EXPECT_EQ(nested + 1, 30);
}

}  // namespace
