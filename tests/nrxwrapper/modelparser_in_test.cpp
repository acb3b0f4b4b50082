// The weight stream reader: records as written, and every malformed or hostile stream
// refused with its message before anything large is allocated.
#include "nrxwrapper/modelparser_in.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include "support/net_builder.h"
#include "support/text_net.h"

using hpc::nrxwrapper::ModelStreamReader;
using hpc::nrxwrapper::WeightRecord;
using nrx_test::Records;
using nrx_test::StderrCapture;
using nrx_test::weightStream;

namespace {

void putU32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

struct ReadResult {
  bool ok;
  std::vector<WeightRecord> records;
  std::string err;
};

ReadResult readString(const std::string& bytes) {
  std::istringstream in(bytes);
  ReadResult r;
  StderrCapture cap;
  r.ok = ModelStreamReader::read(in, r.records);
  r.err = cap.text();
  return r;
}

// A stream that cannot seek, as a pipe or socket would be.
class OneWayBuf : public std::streambuf {
 public:
  explicit OneWayBuf(const std::string& s) : s_(s) {
    char* b = const_cast<char*>(s_.data());
    setg(b, b, b + s_.size());
  }

 private:
  std::string s_;
};

}  // namespace

TEST(ModelStreamReader, ReadsRecordsInHeaderOrder) {
  const Records in = {{"conv1", {1.0f, -2.5f, 3.0f}}, {"empty", {}}, {"fc", {0.125f}}};
  std::string bytes = weightStream(in) + "trailing bytes are not read";
  for (bool seekable : {true, false}) {
    std::vector<WeightRecord> out = {{"kept", {9.0f}}};
    std::istringstream seek(bytes);
    OneWayBuf buf(bytes);
    std::istream oneWay(&buf);
    ASSERT_TRUE(ModelStreamReader::read(seekable ? static_cast<std::istream&>(seek) : oneWay, out));
    ASSERT_EQ(out.size(), 4u);  // appended after what was there
    EXPECT_EQ(out[0].name, "kept");
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_EQ(out[i + 1].name, in[i].first);
      EXPECT_EQ(out[i + 1].data, in[i].second);
    }
  }
}

TEST(ModelStreamReader, EmptyStreamAndNoRecords) {
  ReadResult r = readString("");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, "");  // nothing to read: no message
  r = readString(weightStream({}));
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.records.empty());
}

TEST(ModelStreamReader, RefusesMalformedStreams) {
  const std::string good = weightStream({{"a", {1, 2}}, {"bb", {3}}, {"c", {4, 5, 6}}});
  // Header: 12 bytes, then "a\0" + 4, "bb\0" + 4, "c\0" + 4 = 19 bytes; data at 31.
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  std::vector<Case> cases;
  {
    std::string s = good;
    s[1] = 7;
    s[3] = 1;
    cases.push_back({"version", s, "version error -- 6.7.0.1"});
  }
  {
    std::string s = good;
    putU32(s, 4, 32);  // one byte past the real header size
    cases.push_back({"offset past headers", s, "corrupted data stream."});
  }
  {
    std::string s = good;
    putU32(s, 4, 30);
    cases.push_back({"offset inside headers", s, "corrupted data stream."});
  }
  {
    std::string s = good;
    putU32(s, 8, 1000000);  // more headers than the data offset leaves room for
    cases.push_back({"count past the headers", s, "corrupted data stream."});
  }
  {
    // The last name runs into the data offset without its zero byte.
    std::string s = good;
    s[12 + 6 + 7 + 1] = 'x';  // the zero after "c"
    cases.push_back({"name without zero byte", s, "corrupted data stream."});
  }
  {
    std::string s = good;
    putU32(s, 12 + 6 + 7 + 2, 4);  // "c" claims 4 floats, the stream holds 3
    cases.push_back({"float count past the data", s, "IO error."});
  }
  cases.push_back({"ends inside the third array", good.substr(0, good.size() - 2), "IO error."});
  // A stream of known size that ends before its data offset is refused up front.
  cases.push_back({"ends inside the header", good.substr(0, 16), "corrupted data stream."});
  cases.push_back({"ends inside the offset", good.substr(0, 6), "IO error."});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadResult r = readString(c.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(ModelStreamReader, HugeCountsAreRefusedBeforeAllocation) {
  // A record claiming far more floats than the stream holds. Above the 1 GiB limit it is
  // refused outright; below it a seekable stream is refused up front and a one-way stream is
  // read only as far as its data go (the sanitizer leg reports any huge allocation attempt).
  struct Case {
    uint32_t count;
    bool seekable;
    const char* message;
  };
  const Case cases[] = {{0x40000000u, true, "corrupted data stream."},
                        {0x40000000u, false, "corrupted data stream."},
                        {0x0FFFFFFFu, true, "IO error."},
                        {0x0FFFFFFFu, false, "IO error."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << (c.seekable ? " seekable" : " one-way"));
    std::string s = weightStream({{"w", {1.0f}}});
    putU32(s, 12 + 2, c.count);
    std::istringstream seek(s);
    OneWayBuf buf(s);
    std::istream oneWay(&buf);
    std::vector<WeightRecord> out;
    StderrCapture cap;
    EXPECT_FALSE(
        ModelStreamReader::read(c.seekable ? static_cast<std::istream&>(seek) : oneWay, out));
    EXPECT_NE(cap.text().find(c.message), std::string::npos);
    EXPECT_TRUE(out.empty());
  }
}
