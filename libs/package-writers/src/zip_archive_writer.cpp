/*
 * Builds a ZIP archive in memory, in one growing buffer that becomes the archive itself. Adding an
 * entry appends its local header and data, then records sizes, CRC and offset in the writer's
 * entry list; finishing walks that list to append the central directory and the end records. The
 * header goes out before the compressed size is known, so its size fields start as zeros and are
 * patched once the data is in place. An entry whose data cannot be written is cut off the buffer
 * again and not recorded. Finishing consumes the writer, so it comes last.
 */
#include "package-writers/zip_archive_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#include "base/checked.hpp"
#include "base/utf8.hpp"

namespace varnosta::packages {

namespace {

// put32 writes the low byte first, so 0x04034b50 lands in the archive as the bytes 50 4B 03 04:
// the letters PK, then 3 and 4.
constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;

constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflate = 8;
constexpr int deflate_level = 6;

// 1980-01-01 00:00:00 in MS-DOS form: day 1, month 1, year 0 (1980).
constexpr std::uint16_t dos_date = 0x0021;
// Date and time are constants, so the clock has no part in the output: the same entries in the
// same order give the same bytes with the same zlib.
constexpr std::uint16_t dos_time = 0;

// Made on Unix (3); the ZIP version of the features an entry uses.
constexpr std::uint16_t host_unix = 3 << 8;
constexpr std::uint16_t version_stored = 10;
constexpr std::uint16_t version_deflate = 20;
constexpr std::uint16_t version_zip64 = 45;

// A regular file (S_IFREG) with mode 0644, in the high half.
constexpr std::uint32_t external_attributes = 0x81A40000;

// Names that are not plain ASCII are marked as UTF-8 (general purpose bit 11).
constexpr std::uint16_t flag_utf8_name = 1 << 11;

constexpr std::uint16_t zip64_extra_id = 0x0001;
constexpr std::uint32_t u32_all_ones = 0xFFFFFFFF;
constexpr std::uint16_t u16_all_ones = 0xFFFF;

// zlib counts in unsigned int; feed it at most this much at a time.
constexpr std::size_t zlib_chunk = std::size_t{1} << 30;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites bytes that already exist and does not grow the vector, so at + 4 must not exceed
// out.size(). Positions are kept as offsets because the buffer may move while entry data is
// appended.
void patch32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void patch64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_bytes(std::vector<std::uint8_t>& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::uint16_t version_needed(std::uint16_t method, bool large) {
  if (large) return version_zip64;
  return method == method_deflate ? version_deflate : version_stored;
}

// The running CRC is fed back in for each chunk, so the chunk size does not change the result.
// Empty data skips the loop and gives 0.
std::uint32_t crc_of(std::span<const std::uint8_t> data) {
  uLong crc = crc32_z(0L, Z_NULL, 0);
  std::size_t done = 0;
  while (done < data.size()) {
    std::size_t n = std::min(zlib_chunk, data.size() - done);
    crc = crc32_z(crc, data.data() + done, n);
    done += n;
  }
  return static_cast<std::uint32_t>(crc);
}

// Owns a raw deflate stream for the time of one entry.
class Deflater {
 public:
  Deflater() = default;
  // zlib's internal state points back to the z_stream it was set up with, so a copied stream would
  // not work and would be ended twice.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }

  int init() {
    // Negative window bits ask for raw deflate without the zlib header and checksum, the form ZIP
    // expects; the CRC is kept in the ZIP headers instead.
    int rc = deflateInit2(&stream_, deflate_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    ready_ = rc == Z_OK;
    return rc;
  }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

std::string zlib_reason(const char* what, int rc, const z_stream& stream) {
  std::string reason = what;
  reason += ": ";
  if (stream.msg != nullptr) {
    reason += stream.msg;
  } else if (rc == Z_MEM_ERROR) {
    reason += "out of memory";
  } else {
    reason += "zlib error ";
    reason += std::to_string(rc);
  }
  return reason;
}

// Appends the raw deflate stream of `data` to `out`; returns a reason when
// zlib fails.
std::optional<std::string> deflate_into(std::vector<std::uint8_t>& out,
                                        std::span<const std::uint8_t> data) {
  Deflater deflater;
  int rc = deflater.init();
  if (rc != Z_OK) return zlib_reason("deflate could not start", rc, deflater.stream());
  z_stream& z = deflater.stream();
  std::size_t consumed = 0;
  // The output grows in steps of at least 64 KiB, so a large entry is not
  // written through many small reallocations.
  constexpr std::size_t min_room = 64 * 1024;
  std::size_t used = out.size();
  for (;;) {
    if (z.avail_in == 0 && consumed < data.size()) {
      std::size_t n = std::min(zlib_chunk, data.size() - consumed);
      // zlib takes a non-const pointer but does not write through it.
      z.next_in = const_cast<Bytef*>(data.data() + consumed);
      z.avail_in = static_cast<uInt>(n);
      consumed += n;
    }
    // Z_FINISH starts with the last chunk and stays set, since consumed does not go back. Empty
    // data begins with Z_FINISH at once and still yields a short, complete stream.
    int flush = consumed == data.size() ? Z_FINISH : Z_NO_FLUSH;
    // Room is a quarter of the bytes used, held between 64 KiB and 1 GiB: 100 KiB used gives 64
    // KiB, 1 MiB gives 256 KiB. The upper limit also keeps room within the unsigned int of
    // avail_out.
    std::size_t room = std::max(min_room, std::min(zlib_chunk, used / 4));
    out.resize(used + room);
    // Taken after the resize, which may have moved the buffer.
    z.next_out = out.data() + used;
    z.avail_out = static_cast<uInt>(room);
    rc = deflate(&z, flush);
    used += room - z.avail_out;
    out.resize(used);
    if (rc == Z_STREAM_END) return std::nullopt;
    // Z_BUF_ERROR means that this call made no progress, not that the stream is broken, so the
    // loop goes on with fresh output room.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return zlib_reason("deflate failed", rc, z);
  }
}

ZipLayerError entry_error(std::string_view name, std::string_view reason) {
  std::string text(name);
  text += ": ";
  text += reason;
  return ZipLayerError{std::move(text)};
}

}  // namespace

std::string ZipLayerError::message() const {
  return "the ZIP archive could not be written: " + text;
}

ZipArchiveWriter zip_writer_new() { return ZipArchiveWriter{}; }

// The name checks come before the first write, so a refused name leaves buffer, name set and entry
// list as they were. Names are compared byte for byte: A.txt and a.txt can both be added.
ZipResult<void> zip_writer_add_entry(ZipArchiveWriter& writer, std::string_view name,
                                     std::span<const std::uint8_t> data, bool compress) {
  if (name.size() > u16_all_ones) {
    return std::unexpected(entry_error(name, "the entry name is longer than 65535 bytes"));
  }
  if (!base::is_valid_utf8(name)) {
    return std::unexpected(entry_error(name, "the entry name is not UTF-8 text"));
  }
  if (writer.names_.contains(std::string(name))) {
    return std::unexpected(entry_error(name, "an entry of this name is already in the archive"));
  }

  ZipArchiveWriter::Entry entry;
  entry.name = std::string(name);
  // Decided from the uncompressed size, because the ZIP64 field must be reserved in the header
  // before the compressed size is known.
  entry.large = data.size() >= zip_large_entry_threshold;
  entry.method = compress ? method_deflate : method_stored;
  entry.uncompressed_size = data.size();
  entry.local_offset = writer.buffer_.size();
  entry.crc = crc_of(data);

  std::vector<std::uint8_t>& out = writer.buffer_;
  const std::size_t start = out.size();
  put32(out, local_header_signature);
  put16(out, version_needed(entry.method, entry.large));
  put16(out, is_ascii(name) ? 0 : flag_utf8_name);
  put16(out, entry.method);
  put16(out, dos_time);
  put16(out, dos_date);
  put32(out, entry.crc);
  const std::size_t sizes_at = out.size();
  put32(out, 0);  // compressed size, patched below
  put32(out, 0);  // uncompressed size, patched below
  put16(out, static_cast<std::uint16_t>(name.size()));
  put16(out, entry.large ? 20 : 0);
  put_bytes(out, name);
  std::size_t zip64_sizes_at = 0;
  if (entry.large) {
    put16(out, zip64_extra_id);
    put16(out, 16);
    zip64_sizes_at = out.size();
    // The uncompressed size comes first here, the reverse of the 32-bit fields above, so the
    // compressed size sits 8 bytes after zip64_sizes_at.
    put64(out, entry.uncompressed_size);
    put64(out, 0);  // compressed size, patched below
  }

  const std::size_t data_at = out.size();
  if (compress) {
    if (auto reason = deflate_into(out, data)) {
      out.resize(start);
      return std::unexpected(entry_error(name, *reason));
    }
  } else {
    out.insert(out.end(), data.begin(), data.end());
  }
  entry.compressed_size = out.size() - data_at;

  if (entry.large) {
    patch32(out, sizes_at, u32_all_ones);
    patch32(out, sizes_at + 4, u32_all_ones);
    patch64(out, zip64_sizes_at + 8, entry.compressed_size);
  } else if (entry.compressed_size > u32_all_ones) {
    // Deflate cannot grow data below the threshold this much; kept as a
    // guard so that a size never wraps silently.
    out.resize(start);
    return std::unexpected(entry_error(name, "the compressed entry does not fit without ZIP64"));
  } else {
    patch32(out, sizes_at, static_cast<std::uint32_t>(entry.compressed_size));
    patch32(out, sizes_at + 4, static_cast<std::uint32_t>(entry.uncompressed_size));
  }

  writer.names_.insert(entry.name);
  writer.entries_.push_back(std::move(entry));
  return {};
}

// The buffer is moved, not copied, and the directory is appended to it. A writer without entries
// gives just the 22-byte end record.
ZipResult<std::vector<std::uint8_t>> zip_writer_finish(ZipArchiveWriter&& writer) {
  std::vector<std::uint8_t> out = std::move(writer.buffer_);
  const std::uint64_t central_offset = out.size();
  bool any_large = false;

  for (const ZipArchiveWriter::Entry& entry : writer.entries_) {
    // The sizes go into the ZIP64 field for a large entry, the offset for
    // any entry that starts beyond what 32 bits can say.
    const bool sizes_in_extra = entry.large;
    // The comparison includes equality because all ones is the marker that sends a reader to the
    // extra field.
    const bool offset_in_extra = entry.local_offset >= u32_all_ones;
    any_large = any_large || entry.large;
    std::uint16_t extra_size = 0;
    if (sizes_in_extra) extra_size += 16;
    if (offset_in_extra) extra_size += 8;
    const bool zip64 = extra_size != 0;
    const std::uint16_t needed = zip64 ? version_zip64 : version_needed(entry.method, false);

    put32(out, central_header_signature);
    put16(out, static_cast<std::uint16_t>(host_unix | std::max(needed, version_deflate)));
    put16(out, needed);
    put16(out, is_ascii(entry.name) ? 0 : flag_utf8_name);
    put16(out, entry.method);
    put16(out, dos_time);
    put16(out, dos_date);
    put32(out, entry.crc);
    put32(out, sizes_in_extra ? u32_all_ones : static_cast<std::uint32_t>(entry.compressed_size));
    put32(out, sizes_in_extra ? u32_all_ones : static_cast<std::uint32_t>(entry.uncompressed_size));
    put16(out, static_cast<std::uint16_t>(entry.name.size()));
    // extra_size leaves out the 4 bytes of id and length: a large entry that also starts past the
    // 32-bit range has 16 + 8 + 4 = 28.
    put16(out, zip64 ? static_cast<std::uint16_t>(extra_size + 4) : 0);
    put16(out, 0);  // comment length
    put16(out, 0);  // disk number start
    put16(out, 0);  // internal attributes
    put32(out, external_attributes);
    put32(out, offset_in_extra ? u32_all_ones : static_cast<std::uint32_t>(entry.local_offset));
    put_bytes(out, entry.name);
    if (zip64) {
      put16(out, zip64_extra_id);
      put16(out, extra_size);
      // Readers take these values by position, expecting those whose 32-bit field is all ones, so
      // order and conditions must match the fields above.
      if (sizes_in_extra) {
        put64(out, entry.uncompressed_size);
        put64(out, entry.compressed_size);
      }
      if (offset_in_extra) put64(out, entry.local_offset);
    }
  }

  const std::uint64_t central_size = out.size() - central_offset;
  const std::uint64_t count = writer.entries_.size();
  // An entry offset beyond 32 bits needs no flag of its own: the directory starts after the last
  // entry, so central_offset is then past the limit too.
  const bool zip64_end = any_large || count >= u16_all_ones || central_size >= u32_all_ones ||
                         central_offset >= u32_all_ones;
  if (zip64_end) {
    const std::uint64_t record_offset = out.size();
    put32(out, zip64_end_signature);
    // Counted after this field: 4 bytes of versions, 8 of disk numbers and 32 for the four 64-bit
    // values.
    put64(out, 44);  // size of the rest of the record
    put16(out, host_unix | version_zip64);
    put16(out, version_zip64);
    put32(out, 0);  // this disk
    put32(out, 0);  // disk of the central directory
    put64(out, count);
    put64(out, count);
    put64(out, central_size);
    put64(out, central_offset);
    put32(out, zip64_locator_signature);
    put32(out, 0);  // disk of the ZIP64 end record
    put64(out, record_offset);
    put32(out, 1);  // number of disks
  }
  const std::uint16_t count16 = base::clamp_to<std::uint16_t>(count);
  put32(out, end_signature);
  put16(out, 0);  // this disk
  put16(out, 0);  // disk of the central directory
  put16(out, count16);
  put16(out, count16);
  put32(out, base::clamp_to<std::uint32_t>(central_size));
  put32(out, base::clamp_to<std::uint32_t>(central_offset));
  put16(out, 0);  // comment length
  writer.entries_.clear();
  writer.names_.clear();
  return out;
}

}  // namespace varnosta::packages
