#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/siphash.hpp"

// An in-memory ZIP archive writer. Every entry carries the same options, so
// that equal inputs give byte-identical archives:
//   - deflate (raw deflate, zlib level 6) when asked for, otherwise stored;
//   - last modified 1980-01-01 00:00:00 (MS-DOS date 0x0021, time 0);
//   - made on Unix, external attributes 0x81A40000 (a regular file, 0644);
//   - ZIP64 extensions only for entries of zip_large_entry_threshold bytes
//     or more;
//   - no encryption, comment, extra fields of the caller or alignment.
namespace varnosta::packages {

// Entries whose data is this long or longer carry the ZIP64 extensions.
inline constexpr std::uint64_t zip_large_entry_threshold = 0x7FFFFFFF;

// The one error of the ZIP layer. `text` is, for a failed entry, the entry's
// name, ": " and the reason; for a failed finish, the reason alone.
struct ZipLayerError {
  std::string text;

  // "the ZIP archive could not be written: " followed by the text.
  std::string message() const;

  friend bool operator==(const ZipLayerError&, const ZipLayerError&) = default;
};

template <typename T>
using ZipResult = std::expected<T, ZipLayerError>;

// One archive being built in memory, owned by one caller and consumed by
// zip_writer_finish. Dropped without finishing, it produces nothing.
class ZipArchiveWriter {
 public:
  ZipArchiveWriter() = default;
  ZipArchiveWriter(ZipArchiveWriter&&) noexcept = default;
  ZipArchiveWriter& operator=(ZipArchiveWriter&&) noexcept = default;
  ZipArchiveWriter(const ZipArchiveWriter&) = delete;
  ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

 private:
  // What the central directory needs to know of one entry.
  struct Entry {
    std::string name;
    std::uint64_t local_offset = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    bool large = false;
  };

  friend ZipResult<void> zip_writer_add_entry(ZipArchiveWriter& writer, std::string_view name,
                                              std::span<const std::uint8_t> data, bool compress);
  friend ZipResult<std::vector<std::uint8_t>> zip_writer_finish(ZipArchiveWriter&& writer);

  std::vector<std::uint8_t> buffer_;
  std::vector<Entry> entries_;
  std::unordered_set<std::string, base::SipHasher> names_{0, base::SipHasher{base::random_sip_key()}};
};

// An empty archive in memory.
ZipArchiveWriter zip_writer_new();

// Adds one entry with the fixed options: `name` (UTF-8) is the entry name as
// given, `data` its whole content, deflated when `compress` is true and
// stored otherwise. Entries appear in the order they were added. A failed
// entry leaves the archive as it was before the call.
ZipResult<void> zip_writer_add_entry(ZipArchiveWriter& writer, std::string_view name,
                                     std::span<const std::uint8_t> data, bool compress);

// Writes the central directory and the end records and hands back the whole
// archive.
ZipResult<std::vector<std::uint8_t>> zip_writer_finish(ZipArchiveWriter&& writer);

}  // namespace varnosta::packages
