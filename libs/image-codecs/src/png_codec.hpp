#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// libpng behind plain calls: every call that can fail catches libpng's
// longjmp itself and answers false, with the codec's message kept.
namespace varnosta::image::png_codec {

struct Reader;

struct ReaderDeleter {
  void operator()(Reader* reader) const;
};
using ReaderPtr = std::unique_ptr<Reader, ReaderDeleter>;

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int color_type = 0;
  bool interlaced = false;
  bool has_transparency = false;
};

struct Output {
  int color_type = 0;  // after expansion
  int bit_depth = 0;
  std::size_t row_bytes = 0;
};

struct Physical {
  bool present = false;
  std::uint32_t x = 0, y = 0;
  int unit = 0;
};

// A reader over the file bytes; `max_alloc` bounds every allocation of the
// codec and its chunk buffers.
ReaderPtr open_reader(std::span<const std::uint8_t> file, std::uint64_t max_alloc);

// Reads everything up to the first image data. Text chunks are skipped.
bool read_header(Reader& reader, Header& header);
// Asks for expansion (palette and low-bit gray to 8 bits, transparency to
// alpha) and reports the output form.
bool start_output(Reader& reader, Output& output);
bool read_row(Reader& reader, std::uint8_t* row);
bool read_image(Reader& reader, std::uint8_t** rows);
// The chunks after the image data, up to IEND.
bool read_end(Reader& reader);

// After a failed call: the codec's message, and whether the failure was one
// of its memory limits.
std::string error_message(const Reader& reader);
bool memory_limit_hit(const Reader& reader);
// How far into the file the codec has read.
std::size_t position(const Reader& reader);

std::span<const std::uint8_t> icc_profile(const Reader& reader);
std::span<const std::uint8_t> exif(const Reader& reader);
Physical physical(const Reader& reader);

}  // namespace varnosta::image::png_codec
