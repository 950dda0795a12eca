#include "package-writers/zip_archive_writer.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>
#include <sys/mman.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "../test_support.hpp"
#include "../zip_records.hpp"

// Entries at the ZIP64 threshold: 2 GiB of data each. The data are untouched
// anonymous pages (all zero), so they cost no memory, and they are deflated,
// so the archive stays a few megabytes.
namespace varnosta::packages {
namespace {

using package_writers_test::central_directory;
using package_writers_test::have_program;
using package_writers_test::le16;
using package_writers_test::le32;
using package_writers_test::run_tool;
using package_writers_test::TempDir;
using package_writers_test::write_file;

std::uint64_t le64(const std::vector<std::uint8_t>& b, std::size_t at) {
  return le32(b, at) | (static_cast<std::uint64_t>(le32(b, at + 4)) << 32);
}

class ZeroPages {
 public:
  explicit ZeroPages(std::size_t n) : size_(n) {
    void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) data_ = static_cast<std::uint8_t*>(p);
  }
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;
  ~ZeroPages() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  bool ok() const { return data_ != nullptr; }
  std::span<const std::uint8_t> first(std::size_t n) const { return {data_, n}; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

TEST(Zip64, OnlyEntriesAtTheThresholdCarryTheExtensions) {
  ZeroPages zeros(zip_large_entry_threshold);
  ASSERT_TRUE(zeros.ok());
  ZipArchiveWriter writer = zip_writer_new();
  ASSERT_TRUE(zip_writer_add_entry(writer, "below.bin", zeros.first(0x7FFFFFFE), true));
  ASSERT_TRUE(zip_writer_add_entry(writer, "at.bin", zeros.first(0x7FFFFFFF), true));
  ASSERT_TRUE(zip_writer_add_entry(writer, "small.txt", std::vector<std::uint8_t>{'h', 'i'}, false));
  auto zip = zip_writer_finish(std::move(writer));
  ASSERT_TRUE(zip.has_value());

  auto records = central_directory(*zip);
  ASSERT_EQ(records.size(), 3u);
  // Below the threshold: plain sizes, no extra field, version 2.0.
  EXPECT_EQ(records[0].extra_length, 0);
  EXPECT_EQ(records[0].uncompressed, 0x7FFFFFFEu);
  EXPECT_EQ(records[0].needed, 20);
  EXPECT_EQ(le16(*zip, records[0].local_offset + 28), 0);
  // At the threshold: sizes in the ZIP64 field of both headers.
  const auto& at = records[1];
  EXPECT_EQ(at.needed, 45);
  EXPECT_EQ(at.uncompressed, 0xFFFFFFFFu);
  EXPECT_EQ(at.compressed, 0xFFFFFFFFu);
  EXPECT_EQ(at.extra_length, 20);
  EXPECT_EQ(le32(*zip, at.local_offset + 18), 0xFFFFFFFFu);
  EXPECT_EQ(le32(*zip, at.local_offset + 22), 0xFFFFFFFFu);
  EXPECT_EQ(le16(*zip, at.local_offset + 28), 20);
  std::size_t extra = at.local_offset + 30 + at.name.size();
  EXPECT_EQ(le16(*zip, extra), 0x0001);
  EXPECT_EQ(le16(*zip, extra + 2), 16);
  EXPECT_EQ(le64(*zip, extra + 4), 0x7FFFFFFFu);
  EXPECT_EQ(at.external, 0x81A40000u);
  EXPECT_EQ(records[2].extra_length, 0);
  // The archive ends with the ZIP64 end record, its locator and the end record.
  std::size_t end = zip->size() - 22;
  std::size_t locator = end - 20;
  EXPECT_EQ(le32(*zip, locator), 0x07064b50u);
  std::size_t zip64_end = static_cast<std::size_t>(le64(*zip, locator + 8));
  EXPECT_EQ(le32(*zip, zip64_end), 0x06064b50u);
  EXPECT_EQ(le64(*zip, zip64_end + 24), 3u) << "entries";

  TOLVANESK_REQUIRE_PROGRAM("unzip");
  TempDir dir;
  write_file(dir / "large.zip", *zip);
  auto tested = run_tool("unzip -t " + (dir / "large.zip").string(), 600);
  EXPECT_EQ(tested.status, 0) << tested.output;
  EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
  auto info = run_tool("zipinfo -v " + (dir / "large.zip").string(), 60);
  EXPECT_NE(info.output.find("uncompressed size:                              2147483647 bytes"),
            std::string::npos)
      << info.output;
}

}  // namespace
}  // namespace varnosta::packages
