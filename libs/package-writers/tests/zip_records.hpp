#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads back the records of a ZIP archive, so tests can check each field.
namespace package_writers_test {

inline std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(le16(b, at)) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

// One central directory record as read back from an archive.
struct CentralRecord {
  std::string name;
  std::uint16_t made_by = 0;
  std::uint16_t needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t compressed = 0;
  std::uint32_t uncompressed = 0;
  std::uint16_t extra_length = 0;
  std::uint32_t external = 0;
  std::uint32_t local_offset = 0;
};

// Walks the central directory that the end record names (its 16- and 32-bit
// fields, which suffice while the archive stays below 4 GiB).
inline std::vector<CentralRecord> central_directory(const std::vector<std::uint8_t>& zip) {
  std::size_t end = zip.size() - 22;
  EXPECT_EQ(le32(zip, end), 0x06054b50u);
  std::size_t count = le16(zip, end + 10);
  std::size_t at = le32(zip, end + 16);
  std::vector<CentralRecord> records;
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(le32(zip, at), 0x02014b50u);
    CentralRecord r;
    r.made_by = le16(zip, at + 4);
    r.needed = le16(zip, at + 6);
    r.flags = le16(zip, at + 8);
    r.method = le16(zip, at + 10);
    r.time = le16(zip, at + 12);
    r.date = le16(zip, at + 14);
    r.compressed = le32(zip, at + 20);
    r.uncompressed = le32(zip, at + 24);
    std::size_t name_length = le16(zip, at + 28);
    r.extra_length = le16(zip, at + 30);
    std::size_t comment_length = le16(zip, at + 32);
    r.external = le32(zip, at + 38);
    r.local_offset = le32(zip, at + 42);
    r.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                  zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + name_length));
    records.push_back(r);
    at += 46 + name_length + r.extra_length + comment_length;
  }
  return records;
}

}  // namespace package_writers_test
