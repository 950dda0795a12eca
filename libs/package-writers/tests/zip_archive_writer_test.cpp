#include "package-writers/zip_archive_writer.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "zip_records.hpp"

namespace varnosta::packages {
namespace {

using package_writers_test::bytes_of;
using package_writers_test::central_directory;
using package_writers_test::CentralRecord;
using package_writers_test::le16;
using package_writers_test::le32;
using package_writers_test::have_program;
using package_writers_test::read_file;
using package_writers_test::run_tool;
using package_writers_test::TempDir;
using package_writers_test::write_file;

std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

struct Input {
  std::string name;
  std::vector<std::uint8_t> data;
  bool compress;
};

std::vector<Input> sample_inputs() {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a compressible text\n";
  return {
      {"mimetype", bytes_of("application/test"), false},
      {"docs/text.txt", bytes_of(text), true},
      {"docs/noise.bin", noise(70000, 7), true},
      {"media/stored.bin", noise(3000, 8), false},
      {"empty-deflated", {}, true},
      {"empty-stored", {}, false},
      {"na\xC3\xAFve/r\xC3\xA9sum\xC3\xA9.txt", bytes_of("accented name"), true},
  };
}

std::vector<std::uint8_t> build(const std::vector<Input>& inputs) {
  ZipArchiveWriter writer = zip_writer_new();
  for (const Input& input : inputs) {
    auto added = zip_writer_add_entry(writer, input.name, input.data, input.compress);
    EXPECT_TRUE(added.has_value()) << input.name;
  }
  auto zip = zip_writer_finish(std::move(writer));
  EXPECT_TRUE(zip.has_value());
  return zip.has_value() ? *zip : std::vector<std::uint8_t>{};
}

TEST(ZipArchiveWriter, EveryEntryCarriesTheFixedOptions) {
  auto inputs = sample_inputs();
  auto zip = build(inputs);
  auto records = central_directory(zip);
  ASSERT_EQ(records.size(), inputs.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CentralRecord& r = records[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.name, inputs[i].name) << "entries keep the order they were added in";
    EXPECT_EQ(r.method, inputs[i].compress ? 8 : 0);
    EXPECT_EQ(r.date, 0x0021);
    EXPECT_EQ(r.time, 0);
    EXPECT_EQ(r.made_by >> 8, 3) << "made on Unix";
    EXPECT_EQ(r.external, 0x81A40000u);
    EXPECT_EQ(r.extra_length, 0) << "no extra fields below the ZIP64 threshold";
    EXPECT_EQ(r.uncompressed, inputs[i].data.size());
    EXPECT_EQ(r.needed, inputs[i].compress ? 20 : 10);
    // The local header repeats what the central directory says.
    EXPECT_EQ(le32(zip, r.local_offset), 0x04034b50u);
    EXPECT_EQ(le16(zip, r.local_offset + 8), r.method);
    EXPECT_EQ(le16(zip, r.local_offset + 10), 0);
    EXPECT_EQ(le16(zip, r.local_offset + 12), 0x0021);
    EXPECT_EQ(le32(zip, r.local_offset + 18), r.compressed);
    EXPECT_EQ(le16(zip, r.local_offset + 28), 0) << "no local extra field";
  }
  EXPECT_EQ(records[0].flags, 0);
  EXPECT_EQ(records[6].flags, 1 << 11) << "a non-ASCII name is marked as UTF-8";
  EXPECT_LT(records[1].compressed, records[1].uncompressed / 4) << "text is deflated";
}

TEST(ZipArchiveWriter, EqualInputsGiveIdenticalBytes) {
  auto a = build(sample_inputs());
  auto b = build(sample_inputs());
  EXPECT_EQ(a, b);
}

TEST(ZipArchiveWriter, WithoutEntriesOnlyTheEndRecord) {
  auto zip = zip_writer_finish(zip_writer_new());
  ASSERT_TRUE(zip.has_value());
  std::vector<std::uint8_t> end = {0x50, 0x4b, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0,
                                   0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(*zip, end);
}

TEST(ZipArchiveWriter, RefusalsNameTheEntry) {
  struct Case {
    std::string name;
    std::string expected_text;
  };
  std::string long_name(65536, 'n');
  std::vector<Case> cases = {
      {long_name, long_name + ": the entry name is longer than 65535 bytes"},
      {"bad\xFFname", "bad\xFFname: the entry name is not UTF-8 text"},
      {"first.txt", "first.txt: an entry of this name is already in the archive"},
  };
  for (const Case& c : cases) {
    ZipArchiveWriter writer = zip_writer_new();
    ASSERT_TRUE(zip_writer_add_entry(writer, "first.txt", bytes_of("one"), true).has_value());
    auto added = zip_writer_add_entry(writer, c.name, bytes_of("two"), true);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().text, c.expected_text);
    EXPECT_EQ(added.error().message(), "the ZIP archive could not be written: " + c.expected_text);
    // The refused entry leaves nothing behind: the archive still holds the
    // first entry alone and is sound.
    auto zip = zip_writer_finish(std::move(writer));
    ASSERT_TRUE(zip.has_value());
    auto records = central_directory(*zip);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "first.txt");
  }
  ZipArchiveWriter writer = zip_writer_new();
  EXPECT_TRUE(zip_writer_add_entry(writer, std::string(65535, 'n'), bytes_of("x"), false))
      << "a name of exactly 65535 bytes is accepted";
}

class ZipWithTools : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE_PROGRAM("unzip");
    TOLVANESK_REQUIRE_PROGRAM("zipinfo");
  }
  TempDir dir_;
};

TEST_F(ZipWithTools, UnzipTestsAndExtractsEveryEntry) {
  auto inputs = sample_inputs();
  write_file(dir_ / "a.zip", build(inputs));
  auto tested = run_tool("unzip -t " + (dir_ / "a.zip").string());
  EXPECT_EQ(tested.status, 0) << tested.output;
  EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
  for (const Input& input : inputs) {
    auto extracted = run_tool("unzip -p " + (dir_ / "a.zip").string() + " '" + input.name +
                              "' > " + (dir_ / "out").string());
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_EQ(bytes_of(read_file(dir_ / "out")), input.data) << input.name;
  }
}

TEST_F(ZipWithTools, ZipinfoShowsTheFixedOptions) {
  auto inputs = sample_inputs();
  write_file(dir_ / "a.zip", build(inputs));
  auto info = run_tool("zipinfo -v " + (dir_ / "a.zip").string());
  ASSERT_EQ(info.status, 0) << info.output;
  auto count = [&](const std::string& needle) {
    std::size_t n = 0;
    for (auto at = info.output.find(needle); at != std::string::npos;
         at = info.output.find(needle, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("file last modified on (DOS date/time):          1980 Jan 1 00:00:00"),
            inputs.size());
  EXPECT_EQ(count("Unix file attributes (100644 octal):            -rw-r--r--"), inputs.size());
  EXPECT_EQ(count("file system or operating system of origin:      Unix"), inputs.size());
  EXPECT_EQ(count("compression method:                             none (stored)"), 3u);
  EXPECT_EQ(count("compression method:                             deflated"), 4u);
  EXPECT_EQ(count("extended local header:                          no"), inputs.size());
  EXPECT_EQ(count("file security status:                           not encrypted"), inputs.size());
  EXPECT_EQ(count("There is no file comment."), inputs.size());
  EXPECT_EQ(count("Zip64"), 0u) << info.output;
}

TEST_F(ZipWithTools, MoreEntriesThanTheEndRecordCanCount) {
  // 70000 entries do not fit the end record's 16-bit counts: the ZIP64 end
  // record and its locator carry them, while no entry has ZIP64 fields.
  ZipArchiveWriter writer = zip_writer_new();
  const std::vector<std::uint8_t> one = {'x'};
  for (int i = 0; i < 70000; ++i) {
    ASSERT_TRUE(zip_writer_add_entry(writer, "e" + std::to_string(i), one, false));
  }
  auto zip = zip_writer_finish(std::move(writer));
  ASSERT_TRUE(zip.has_value());
  const std::size_t end = zip->size() - 22;
  EXPECT_EQ(le16(*zip, end + 10), 0xFFFF);
  EXPECT_EQ(le32(*zip, end - 20), 0x07064b50u) << "ZIP64 end locator";
  write_file(dir_ / "many.zip", *zip);
  auto listed = run_tool("unzip -l " + (dir_ / "many.zip").string() + " | tail -1");
  EXPECT_NE(listed.output.find("70000 files"), std::string::npos) << listed.output;
  auto tested = run_tool("unzip -tq " + (dir_ / "many.zip").string(), 300);
  EXPECT_EQ(tested.status, 0) << tested.output;
}

}  // namespace
}  // namespace varnosta::packages
