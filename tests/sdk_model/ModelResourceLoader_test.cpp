// Byte sources, copies, the stream buffer and the tar walk.
#include "ModelResourceLoader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include <sdk_logger.h>

#include "ov_test.h"
#include "pack_builder.h"

using namespace protector;
using namespace sdk_model_test;

namespace {

// The resource is built from raw pointers into the string, so callers pass a named string that
// outlives it, not a temporary. An empty string gives begin == end, a range the constructor
// reports as error -1.
std::shared_ptr<MemoryModelResource> Mem(const std::string& bytes) {
  auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  return std::make_shared<MemoryModelResource>(p, p + bytes.size());
}

// Rewinds first, so the result does not depend on earlier reads, and leaves the position at the
// end.
std::string ReadAll(ModelResource& r) {
  std::string out(static_cast<size_t>(r.Size()), '\0');
  r.Seek(0);
  // The whole content is asked for as one element, so a read that falls even one byte short
  // returns 0 and shows up as "<short>". Empty sources skip the read because there is no byte to
  // point at.
  if (!out.empty() && r.Read(&out[0], out.size(), 1) != 1) return "<short>";
  return out;
}

std::vector<std::string> Names(const std::vector<ModelResourcePtr>& entries) {
  std::vector<std::string> n;
  for (const auto& e : entries) n.push_back(e->name);
  return n;
}

// A failed open leaves a usable object: the error code tells the cause, while size and reads
// behave as for an empty source, also after a seek.
TEST(FileModelResource, MissingPathReadsAsEmpty) {
  FileModelResource r("/nonexistent/pack.tar");
  EXPECT_EQ(r.ErrorCode(), -7);
  EXPECT_EQ(r.Size(), 0u);
  char b[4];
  EXPECT_EQ(r.Read(b, 1, 4), 0u);
  r.Seek(0);
  EXPECT_EQ(r.Read(b, 1, 4), 0u);
}

TEST(FileModelResource, SeekAtOrPastTheEndReadsNothing) {
  char tmpl[] = "/tmp/ov_file_resource_XXXXXX";  // a name of its own: legs run at once
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string path = tmpl;
  WriteFile(path, "0123456789");
  FileModelResource r(path.c_str());
  ASSERT_EQ(r.ErrorCode(), 0);
  EXPECT_EQ(r.Size(), 10u);
  EXPECT_EQ(r.name, path);
  char b[8] = {};
  r.Seek(7);
  EXPECT_EQ(r.Read(b, 1, 8), 3u);
  EXPECT_EQ(std::string(b, 3), "789");
  // The same as memory: positioned at the end, nothing is read (never the previous position).
  r.Seek(2);
  // The seek to 2 just before makes an ignored seek visible: the read would then return the byte
  // '2' instead of nothing.
  r.Seek(10);
  EXPECT_EQ(r.Read(b, 1, 1), 0u);
  r.Seek(1000);
  EXPECT_EQ(r.Read(b, 1, 1), 0u);
  // From 4 there are 6 bytes left. One 4-byte element fits and the 2 bytes over are not consumed,
  // so the position becomes 8 and the next read gets the last two.
  r.Seek(4);
  EXPECT_EQ(r.Read(b, 4, 2), 1u);  // whole elements only
  EXPECT_EQ(std::string(b, 4), "4567");
  EXPECT_EQ(r.Read(b, 1, 8), 2u);  // continues after the whole element
  std::remove(path.c_str());
}

// The first half checks which pointer pairs are accepted and what is logged for the others; the
// second checks seeks and element counts on a valid range. The logger level is saved here and put
// back once the log counts are done.
TEST(MemoryModelResource, RangesAndBounds) {
  auto logger = sdkLogger();
  const auto level = logger->level();
  logger->set_level(spdlog::level::warn);
  ov::test::LogCapture log;
  unsigned char bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(i);
  struct Case {
    unsigned char *b, *e;
    int32_t code;
    uint64_t size;
  } cases[] = {{bytes, bytes, -1, 0},   {bytes + 1, bytes, -1, 0}, {nullptr, bytes, -1, 0},
               {bytes, nullptr, -1, 0}, {bytes, bytes + 1, 0, 1},  {bytes, bytes + 16, 0, 16}};
  for (const Case& c : cases) {
    MemoryModelResource r(c.b, c.e);
    EXPECT_EQ(r.ErrorCode(), c.code);
    EXPECT_EQ(r.Size(), c.size);
    unsigned char out[16];
    // Asks for 16 bytes each time, the size of both the buffer and the largest range, so the count
    // returned must equal the size, and 0 for a rejected range.
    EXPECT_EQ(r.Read(out, 1, 16), c.size);
  }
  // Counts the equal, reversed, null-begin and null-end pairs. It must run before the
  // shared-pointer case below, which logs the same words once more.
  EXPECT_EQ(log.count("MemoryModelResource init failed, invalid mem range"), 4u);
  // The array deleter is needed because the memory comes from new[]; a plain shared_ptr<unsigned
  // char> would release it with delete.
  std::shared_ptr<unsigned char> owned(new unsigned char[4],
                                       std::default_delete<unsigned char[]>());
  MemoryModelResource shared_empty(owned, owned.get());
  EXPECT_EQ(shared_empty.ErrorCode(), -1);
  // Five ranges have failed by now, yet the text with this line number is expected once: the
  // number tells the shared-pointer constructor's message from that of the raw-pointer one.
  EXPECT_EQ(log.count("[sdk_model/src/ModelResourceLoader line #95] MemoryModelResource init"), 1u);
  logger->set_level(level);

  // Any seek, however far, leaves the next read inside the range or empty.
  ov::test::GuardedBuffer g(16);
  std::memcpy(g.data(), bytes, 16);
  MemoryModelResource r(g.data(), g.data() + 16);
  unsigned char out[16];
  // The offsets are the end, one past it, a value whose low 32 bits are 0, and the maximum. Cut to
  // 32 bits, the third would read from byte 0; adding a length to the last would wrap around.
  for (uint64_t at : {uint64_t(16), uint64_t(17), uint64_t(1) << 32, ~uint64_t(0)}) {
    r.Seek(at);
    EXPECT_EQ(r.Read(out, 1, 16), 0u) << at;
  }
  // Three bytes remain from 13. One 2-byte element takes 13 and 14, and the byte left over stays
  // for the next read, which returns 15.
  r.Seek(13);
  EXPECT_EQ(r.Read(out, 2, 8), 1u);
  EXPECT_EQ(out[0], 13);
  EXPECT_EQ(r.Read(out, 1, 8), 1u);
  EXPECT_EQ(out[0], 15);
}

TEST(ModelFileWindow, WholeElementsInsideTheWindow) {
  const std::string bytes = "abcdefghijklmnopqrstuvwxyz";
  auto parent = Mem(bytes);
  // The arguments are the window's length, then its offset in the parent: 10 bytes from 5.
  ModelFile w("w", parent, 10, 5);  // "fghijklmno"
  EXPECT_EQ(w.name, "w");
  EXPECT_EQ(w.Size(), 10u);
  char b[12] = {};
  EXPECT_EQ(w.Read(b, 4, 3), 2u);
  EXPECT_EQ(std::string(b, 8), "fghijklm");
  // A read that cannot fill one element returns 0 and does not move the position, so the next line
  // still gets "no".
  EXPECT_EQ(w.Read(b, 4, 1), 0u);  // 2 bytes left
  EXPECT_EQ(w.Read(b, 1, 4), 2u);
  EXPECT_EQ(std::string(b, 2), "no");
  w.Seek(10);
  EXPECT_EQ(w.Read(b, 1, 1), 0u);
  w.Seek(~uint64_t(0));
  EXPECT_EQ(w.Read(b, 1, 1), 0u);

  // Two windows on one parent do not disturb each other.
  ModelFile a("a", parent, 3, 0), c("c", parent, 3, 20);
  char x, y;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(a.Read(&x, 1, 1), 1u);
    ASSERT_EQ(c.Read(&y, 1, 1), 1u);
    EXPECT_EQ(x, 'a' + i);
    EXPECT_EQ(y, 'u' + i);
  }
}

// A window takes over its parent's error code and then reports size 0, whatever length was asked
// for. A null parent also gives an error instead of a crash.
TEST(ModelFileWindow, ParentErrorIsPassedOn) {
  auto bad = std::make_shared<FileModelResource>("/nonexistent/x");
  ModelFile w("w", bad, 10, 0);
  EXPECT_EQ(w.ErrorCode(), -7);
  EXPECT_EQ(w.Size(), 0u);
  char b;
  EXPECT_EQ(w.Read(&b, 1, 1), 0u);
  ModelFile none("n", nullptr, 10, 0);
  EXPECT_NE(none.ErrorCode(), 0);
}

// A positioned read takes whole elements from its offset and neither uses nor moves the
// position of Seek and Read, on every kind of source.
TEST(ModelResource, ReadAtKeepsNoPosition) {
  char tmpl[] = "/tmp/ov_read_at_XXXXXX";
  const int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string path = tmpl;
  const std::string bytes = "0123456789";
  WriteFile(path, bytes);
  // The letters around the digits lie outside the window, so a read that crosses either edge shows
  // up as a letter or a wrong count.
  const std::string framed = "ab" + bytes + "cd";
  std::vector<ModelResourcePtr> sources = {std::make_shared<FileModelResource>(path.c_str()),
                                           Mem(bytes),
                                           std::make_shared<ModelFile>("w", Mem(framed), 10, 2),
                                           std::make_shared<GenerateModelResource>(Mem(bytes))};
  for (size_t i = 0; i < sources.size(); ++i) {
    ModelResource& r = *sources[i];
    ASSERT_EQ(r.ErrorCode(), 0) << i;
    char b[8] = {};
    // This position must survive the ReadAt calls below, including those past the end; the final
    // Read proves it by returning "34".
    r.Seek(3);
    EXPECT_EQ(r.ReadAt(6, b, 1, 8), 4u) << i;
    EXPECT_EQ(std::string(b, 4), "6789") << i;
    EXPECT_EQ(r.ReadAt(0, b, 4, 3), 2u) << i;  // whole elements only
    EXPECT_EQ(std::string(b, 8), "01234567") << i;
    for (uint64_t at : {uint64_t(10), uint64_t(1) << 32, ~uint64_t(0)})
      EXPECT_EQ(r.ReadAt(at, b, 1, 1), 0u) << i << " at " << at;
    EXPECT_EQ(r.Read(b, 1, 2), 2u) << i;
    EXPECT_EQ(std::string(b, 2), "34") << i;
  }
  std::remove(path.c_str());
}

// The name alone does not trigger unwrapping: "pack.zip" holding plain bytes passes through like
// the others. The wrapper also takes over the name of its source.
TEST(GenerateModelResource, NonZipContentIsUsedAsIs) {
  const std::string bytes = "plain bytes";
  for (const char* name : {"pack.zip", "pack.bin", "", "zip", "a.ZIP", "x.zip/y"}) {
    auto m = Mem(bytes);
    m->name = name;
    GenerateModelResource g(m);
    EXPECT_EQ(g.ErrorCode(), 0) << name;
    EXPECT_EQ(g.name, name);
    EXPECT_EQ(ReadAll(g), bytes) << name;
  }
  // The zip check reads the first bytes of a "*.zip" source: a first read without a seek
  // still starts at byte 0 (also for a zip's end record, which is no local header).
  for (const std::string& content : {bytes, std::string("PK\5\6", 4) + std::string(18, '\0')}) {
    auto m = Mem(content);
    m->name = "pack.zip";
    GenerateModelResource g(m);
    std::string first(content.size(), '\0');
    // ReadAll is not used here because its Seek(0) would hide a position left behind by the zip
    // check.
    EXPECT_EQ(g.Read(&first[0], 1, first.size()), content.size());
    EXPECT_EQ(first, content);
  }
  GenerateModelResource null_wrapped(nullptr);
  EXPECT_NE(null_wrapped.ErrorCode(), 0);
  EXPECT_EQ(null_wrapped.Size(), 0u);
}

// The name is set before wrapping, since the zip check applies to sources named "*.zip". The
// content becomes that of the tar inside, but the name stays that of the zip.
TEST(GenerateModelResource, ZipInMemoryIsUnwrappedOnce) {
  const std::string zip = ReadFile(Fixture("deflated.zip"));
  auto m = Mem(zip);
  m->name = "entry.zip";
  GenerateModelResource g(m);
  EXPECT_EQ(g.ErrorCode(), 0);
  EXPECT_EQ(g.name, "entry.zip");
  EXPECT_EQ(ReadAll(g), ReadFile(Fixture("plain.tar")));
}

TEST(GetCopy, CopiesTheWholeContent) {
  std::string bytes(300, 'q');
  // 13 is odd, so the pattern repeats only after 256 bytes, and a copy taken from the wrong offset
  // differs from the expected 100 bytes.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
  auto parent = Mem(bytes);
  ModelFile w("win", parent, 100, 50);
  // Starts non-zero so that success has to write 0. The failure cases below start from 0 for the
  // same reason: -10 must really be stored.
  int err = 1;
  ModelResourcePtr c = get_copy(w, err);
  ASSERT_EQ(err, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Size(), 100u);
  EXPECT_EQ(c->name, "win");
  EXPECT_EQ(ReadAll(*c), bytes.substr(50, 100));

  ModelFile empty("e", parent, 0, 10);
  err = 0;
  EXPECT_FALSE(get_copy(empty, err));
  EXPECT_EQ(err, -10);
  FileModelResource missing("/nonexistent/x");
  err = 0;
  EXPECT_FALSE(get_copy(missing, err));
  EXPECT_EQ(err, -10);
}

// Records the size of every read the stream buffer asks for.
class CountingResource : public MemoryModelResource {
 public:
  using MemoryModelResource::MemoryModelResource;
  size_t ReadAt(uint64_t at, void* dst, size_t elem, size_t count) override {
    const size_t n = MemoryModelResource::ReadAt(at, dst, elem, count);
    // Reads that return nothing, such as the one that finds the end, are left out, so the list
    // holds just the refills that brought data.
    if (n) reads.push_back(n);
    return n;
  }
  std::vector<size_t> reads;
};

TEST(ModelResourceStream, RefillsAndPutBack) {
  std::string bytes(600, '\0');
  // A period of 251 divides neither 256 nor 264, so a refill taken from the wrong place or stored
  // at the wrong spot changes the characters read.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  auto* p = reinterpret_cast<unsigned char*>(&bytes[0]);
  CountingResource r(p, p + bytes.size());
  ModelResourceStream buf(&r);
  std::istream in(&buf);
  std::string got;
  char c;
  while (in.get(c)) {
    got.push_back(c);
    // The first two refills bring 264 + 256 = 520 bytes, so character 521 is index 520. Eight kept
    // bytes plus this one lead back to index 512.
    if (got.size() == 521) {
      // First byte of the third refill: the 8 bytes before the refill are kept, so 9 characters
      // can be put back and the tenth cannot.
      for (int k = 0; k < 9; ++k) EXPECT_TRUE(in.unget()) << k;
      EXPECT_FALSE(in.unget());
      // The failed unget sets an error state on the stream; without clearing it the read below and
      // the outer loop would stop.
      in.clear();
      std::string again(9, '\0');
      in.read(&again[0], 9);
      EXPECT_EQ(again, bytes.substr(512, 9));
    }
  }
  EXPECT_EQ(got, bytes);
  // The first refill fills 264 bytes. Later ones bring at most 256 because 8 places hold the kept
  // bytes, and the last brings the remaining 600 - 520 = 80.
  EXPECT_EQ(r.reads, (std::vector<size_t>{264, 256, 80}));

  const std::string three = "xyz";
  auto small = Mem(three);
  ModelResourceStream sbuf(small.get());
  std::istream sin(&sbuf);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string s((std::istreambuf_iterator<char>(sin)), std::istreambuf_iterator<char>());
  EXPECT_EQ(s, "xyz");
  EXPECT_EQ(sin.get(), std::char_traits<char>::eof());
  // Right after the first refill nothing can be put back past its start.
  const std::string one = "a";
  auto onebyte = Mem(one);
  ModelResourceStream obuf(onebyte.get());
  std::istream oin(&obuf);
  EXPECT_EQ(oin.get(), 'a');
  EXPECT_TRUE(oin.unget());
  EXPECT_EQ(oin.get(), 'a');
  EXPECT_FALSE(oin.unget().unget());
}

// ---- tar walk ----

struct TarFixture {
  const char* file;
  std::vector<std::string> names;  // kept entries in order
};

class TarFixtures : public ::testing::TestWithParam<TarFixture> {};

TEST_P(TarFixtures, KeepsRegularFilesInArchiveOrder) {
  const TarFixture& f = GetParam();
  const std::string bytes = ReadFile(Fixture(f.file));
  // Only empty.bin may be empty. Several other cases expect no entries, and would pass for the
  // wrong reason if their fixture came back with no bytes.
  ASSERT_FALSE(bytes.empty() && std::string(f.file) != "empty.bin");
  auto root = std::make_shared<FileModelResource>(Fixture(f.file).c_str());
  auto entries = ReadTarEntries(root);
  EXPECT_EQ(Names(entries), f.names);
  // Entry data is the writer's data, read through the window.
  for (const auto& e : entries) {
    // Compares the 13-character ending, so "./det/model.bin" is checked too. Its 700 bytes span
    // two tar blocks, which also tests reading across a block border.
    if (e->name.size() >= 13 && e->name.compare(e->name.size() - 13, 13, "det/model.bin") == 0) {
      const std::string d = ReadAll(*e);
      ASSERT_EQ(d.size(), 700u);
      for (size_t i = 0; i < d.size(); ++i) {
        ASSERT_EQ(static_cast<unsigned char>(d[i]), (i * 7) & 0xFF);
      }
    }
    if (e->name == "cfg.json") {
      EXPECT_EQ(ReadAll(*e), "{\"k\": [1, 2, 3]}");
    }
  }
  // A 120-character name is never found under its full length; where its entry is kept, it is
  // listed under the first 99 characters.
  const std::string longname = "long/" + std::string(115, 'n');
  EXPECT_FALSE(FindResourceByName(entries, longname));
}

// The two lists hold the same names in different orders, because entries are expected as stored,
// not sorted.
const std::vector<std::string> kPython = {"meta.conf.bin", "det/param.json", "cfg.json",
                                          "det/model.bin"};
const std::vector<std::string> kGnu = {"meta.conf.bin", "cfg.json", "det/model.bin",
                                       "det/param.json"};
std::vector<std::string> WithLong(std::vector<std::string> v) {
  v.push_back("long/" + std::string(94, 'n'));  // the name field cut at 99 bytes
  return v;
}

// The v7 archive yields nothing, as its headers lack the ustar magic. Inputs that are no tar at
// all also give an empty list, not a failure.
INSTANTIATE_TEST_SUITE_P(
    Writers, TarFixtures,
    ::testing::Values(
        TarFixture{"py_ustar.tar", kPython}, TarFixture{"py_gnu.tar", WithLong(kPython)},
        TarFixture{"py_pax.tar", WithLong(kPython)}, TarFixture{"gnu_v7.tar", {}},
        TarFixture{"gnu_oldgnu.tar", kGnu}, TarFixture{"gnu_gnu.tar", kGnu},
        TarFixture{"gnu_ustar.tar", kGnu}, TarFixture{"gnu_posix.tar", kGnu},
        TarFixture{"gnu_dotslash.tar",
                   {"./cfg.json", "./det/model.bin", "./det/param.json", "./meta.conf.bin"}},
        TarFixture{"no_end_blocks.tar", kPython}, TarFixture{"zeros.bin", {}},
        TarFixture{"empty.bin", {}}, TarFixture{"image.jpg", {}}, TarFixture{"deflated.zip", {}}));

TEST(ReadTarEntries, SizeFieldForms) {
  struct Case {
    const char* name;
    std::string field;  // the 12 bytes at offset 124 of the second header
    std::vector<std::string> names;
  };
  // With no terminator, a parser that ran past the 12 bytes would take in the mtime digits as
  // well.
  const std::string digits12 = "777777777777";  // no terminator; mtime digits follow
  // Lengths are given explicitly because the fields contain NULs. b's data starts at 1536 and the
  // archive is 4096 bytes long, so octal 5000 (2560) just fits and 5001 does not. For 4 GiB - 512,
  // a 32-bit sum with 1536 would wrap to 1024, b's own header.
  const Case cases[] = {
      {"leading blanks", std::string("      00007\0", 12), {"a", "b", "c"}},
      {"trailing blank", std::string("00000000007 ", 12), {"a", "b", "c"}},
      {"plus sign", std::string("+0000000007\0", 12), {"a", "b", "c"}},
      // Unparsable fields read as 0: the data block is then taken for the next header, which is
      // not a tar header, so the walk ends after b.
      {"letters", std::string("xyz\0\0\0\0\0\0\0\0\0", 12), {"a", "b"}},
      {"minus", std::string("-1\0\0\0\0\0\0\0\0\0\0", 12), {"a", "b"}},
      {"base-256", std::string("\x80\0\0\0\0\0\0\0\0\0\0\x07", 12), {"a", "b"}},
      {"leading NUL",
       std::string("\0"
                   "0000000007\0",
                   12),
       {"a", "b"}},
      // Sizes past the archive end stop the walk; what came before stays.
      {"twelve digits", digits12, {"a"}},
      {"4 GiB - 512", std::string("37777777000\0", 12), {"a"}},
      {"4 GiB", std::string("40000000000\0", 12), {"a"}},
      {"one past the end", std::string("00000005001\0", 12), {"a"}},
      {"up to the end", std::string("00000005000\0", 12), {"a", "b"}},
  };
  for (const Case& c : cases) {
    TarBuilder t;
    t.Add("a", "A");
    const size_t at = t.Add("b", "1234567");
    t.Add("c", "C");
    std::string bytes = t.Finish();
    // Patched after Finish without redoing the header checksum; b is still expected, so the walk
    // does not depend on it.
    std::memcpy(&bytes[at + 124], c.field.data(), 12);
    std::memcpy(&bytes[at + 136], "14615312345 ", 12);  // mtime octal digits right after
    auto entries = ReadTarEntries(Mem(bytes));
    EXPECT_EQ(Names(entries), c.names) << c.name;
    // All three names mean the size was read as 7, so b's data must be complete as well.
    if (c.names.size() == 3) {
      EXPECT_EQ(ReadAll(*entries[1]), "1234567") << c.name;
    }
  }
}

// Directories, symlinks, type NUL and pax headers are dropped, but the walk steps over their data
// and goes on. The path in the pax record is not applied to the entry after it.
TEST(ReadTarEntries, HeaderRules) {
  TarBuilder t;
  t.Add("dir/", "", '5');
  t.Add("dir/x", "xx");
  t.Add("sym", "", '2');
  t.Add("v7", "seven", '\0');
  t.Add("pax", "27 path=some/long/name/here\n", 'x');
  t.Add(std::string(100, 'L'), "full");  // fills the field without a NUL
  t.Add("dup", "first");
  t.Add("dup", "second");
  t.Add("gnu", "g", '0', "ustar  \0");
  // The magic is compared with case, so this entry is not kept. The literal is split because "\0"
  // directly followed by "00" would be read as a single octal escape.
  const size_t end = t.Add("after-bad-magic", "z", '0',
                           "USTAR\0"
                           "00");
  (void)end;
  const std::string bytes = t.Finish();
  auto entries = ReadTarEntries(Mem(bytes));
  EXPECT_EQ(Names(entries),
            (std::vector<std::string>{"dir/x", std::string(99, 'L'), "dup", "dup", "gnu"}));
  // Both duplicates stay in the list, and the lookup returns the earlier one.
  EXPECT_EQ(ReadAll(*FindResourceByName(entries, "dup")), "first");
  // Lookup compares the whole stored name with case: the uncut 100 characters, another case and a
  // mere prefix all miss.
  EXPECT_FALSE(FindResourceByName(entries, std::string(100, 'L')));
  EXPECT_FALSE(FindResourceByName(entries, "DUP"));
  EXPECT_FALSE(FindResourceByName(entries, "du"));
  EXPECT_FALSE(ReadTarEntries(nullptr).size());
}

TEST(ReadTarEntries, LogsTheCountAtTrace) {
  auto logger = sdkLogger();
  ASSERT_TRUE(logger);
  const auto level = logger->level();
  // Must be set before the walk, since the count is logged at trace level. The old level is put
  // back before the check.
  logger->set_level(spdlog::level::trace);
  ov::test::LogCapture log;
  TarBuilder t;
  // An entry without data still counts as a file.
  t.Add("meta.conf.bin", "");
  const std::string bytes = t.Finish();
  ReadTarEntries(Mem(bytes));
  logger->set_level(level);
  EXPECT_EQ(log.count("[sdk_model/src/ModelResourceLoader line #354] Load 1 files"), 1u);
}

TEST(ReadTarEntries, SeventeenHundredBytesTakeFourBlocks) {
  TarBuilder t;
  t.Add("big", std::string(1700, 'b'));
  t.Add("next", "n");
  const std::string bytes = t.Finish();
  // Checks the builder's layout first: 1700 bytes need four 512-byte blocks (three hold 1536), so
  // the next header starts at 512 + 2048 = 2560. A later failure then points to the walk.
  ASSERT_EQ(bytes.substr(512 + 2048, 4), "next");
  auto entries = ReadTarEntries(Mem(bytes));
  ASSERT_EQ(entries.size(), 2u);
  // The size stays the one in the header; rounding up to whole blocks only serves to find the next
  // header.
  EXPECT_EQ(entries[0]->Size(), 1700u);
  EXPECT_EQ(ReadAll(*entries[1]), "n");
}

}  // namespace
