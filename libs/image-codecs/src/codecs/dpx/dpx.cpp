// DPX (first image element, 8 to 16 bits in 32-bit words) and Cineon
// (10-bit, read as a variant of DPX).
#include "codecs/bytes_at.hpp"
#include "codecs/codec_routes.hpp"
#include "image-codecs/orientation.hpp"

#include "base/checked.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace varnosta::image {

namespace {

// Decodes DPX and Cineon frames through one shared row unpacker that turns packed words into
// 16-bit samples. decode_dpx takes the byte order from the magic number, reads the header at fixed
// offsets, settles the row size and stride, and checks that the whole image lies in the file
// before it allocates the output. Each row is then unpacked into a scratch buffer and written at
// the output depth. decode_cineon follows the same path with its own header offsets, a fixed byte
// order and one packing, and reports its errors under the DPX format. Notes and text properties
// are attached to DPX images alone.
constexpr ImageFormat dpx = ImageFormat::Dpx;

ImageError malformed(std::string_view text) { return image_error_new(dpx, text); }
ImageError unsupported(std::string_view text) { return image_error_unsupported(dpx, text); }
// Callers test the size just before they read a field, so the message names the first one that is
// out of reach.
ImageError header_ends(std::string_view field) {
  return malformed(fmt::format("the header ends before {}", field));
}
ImageError too_large() { return image_error_limit("image too large"); }

enum class ByteOrder { Big, Little, None };

// The magic number is one word written in either order, so its spelling tells how the other header
// numbers are to be read. Input under four bytes gives None as well.
ByteOrder dpx_byte_order(std::span<const std::uint8_t> b) {
  if (b.size() < 4) return ByteOrder::None;
  if (std::memcmp(b.data(), "SDPX", 4) == 0) return ByteOrder::Big;
  if (std::memcmp(b.data(), "XPDS", 4) == 0) return ByteOrder::Little;
  return ByteOrder::None;
}

struct RowBytes {
  std::uint64_t bytes = 0;
  // False when the size would overflow; bytes is then 0 and must not be used.
  bool fits = false;
};

// Sizes one row in whole 32-bit words. Packings 1 and 2 put three 10-bit samples in a word,
// packing 1 puts two 12-bit samples in a word, and the rest is counted as a continuous run of
// bits. Sixteen 10-bit samples take 6 words with packing 1 and 5 words (160 bits) with packing 0.
RowBytes dpx_row_bytes(std::uint64_t samples, std::uint32_t bits, std::uint32_t packing) {
  std::uint64_t words = 0;
  if (bits == 10 && (packing == 1 || packing == 2)) {
    words = (samples + 2) / 3;
  } else if (bits == 12 && packing == 1) {
    words = (samples + 1) / 2;
  } else {
    const auto total = base::checked_mul<std::uint64_t>(samples, bits);
    if (!total) return {};
    words = (*total + 31) / 32;
  }
  // Keeps the multiplication by 4 within 64 bits.
  if (words >= (std::uint64_t{1} << 62)) return {};
  return {words * 4, true};
}

// One row's samples as 16-bit values.
std::expected<void, ImageError> unpack_dpx_row(std::span<const std::uint8_t> row, bool big, std::uint32_t bits,
                                               std::uint32_t packing, std::uint64_t count, std::uint16_t* out) {
  auto word = [&](std::uint64_t i) { return bytes_at::u32(row.data() + 4 * i, big); };
  const std::uint64_t words = row.size() / 4;
  const ImageError truncated = malformed("truncated image data");
  if (bits == 8) {
    if (count > row.size()) return std::unexpected(truncated);
    // Bytes are taken in file order, so the byte order flag has no effect on 8-bit data.
    for (std::uint64_t i = 0; i < count; ++i) out[i] = row[i];
  } else if (bits == 16) {
    if (count > row.size() / 2) return std::unexpected(truncated);
    for (std::uint64_t i = 0; i < count; ++i) out[i] = bytes_at::u16(row.data() + 2 * i, big);
  } else if (bits == 10 && packing != 0) {
    // The first sample sits in the highest bits. Packing 1 leaves the two spare bits at the bottom
    // of the word, packing 2 at the top. Sample 4 is the second one of word 1, so it is shifted
    // down by 12 or by 10.
    static constexpr int shifts_a[] = {22, 12, 2}, shifts_b[] = {20, 10, 0};
    const int* shifts = packing == 1 ? shifts_a : shifts_b;
    for (std::uint64_t k = 0; k < count; ++k) {
      if (k / 3 >= words) return std::unexpected(truncated);
      out[k] = static_cast<std::uint16_t>((word(k / 3) >> shifts[k % 3]) & 0x3FFU);
    }
  } else if (bits == 12 && packing == 1) {
    if (count > row.size() / 2) return std::unexpected(truncated);
    // The sample fills the top 12 bits of its 16-bit unit: 0xABC0 yields 0xABC.
    for (std::uint64_t k = 0; k < count; ++k) out[k] = static_cast<std::uint16_t>(bytes_at::u16(row.data() + 2 * k, big) >> 4);
  } else {
    // Packing 0: the words form one bit stream, most significant bit first.
    const std::uint32_t mask = (1U << bits) - 1;
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint64_t bit = k * bits;
      const std::uint64_t w = bit / 32;
      const std::uint32_t offset = static_cast<std::uint32_t>(bit % 32);
      // The following word is required only when the sample crosses into it, since the last sample
      // of a row may end inside the final word.
      if (w >= words || (offset + bits > 32 && w + 1 >= words)) return std::unexpected(truncated);
      // Joins two words so that a crossing sample comes out with one shift. At 10 bits, sample 3
      // starts at bit 30: two bits come from word 0 and eight from word 1, and the shift is 64 -
      // 30 - 10 = 24.
      const std::uint64_t pair = std::uint64_t{word(w)} << 32 | (w + 1 < words ? word(w + 1) : 0);
      out[k] = static_cast<std::uint16_t>((pair >> (64 - offset - bits)) & mask);
    }
  }
  return {};
}

// Computes v * 65535 / max rounded to nearest in integers; adding max before dividing by 2 * max
// does the rounding. For 10 bits, 512 gives (1023 + 67107840) / 2046 = 32800 and 1023 gives 65535.
std::uint16_t dpx_scale_to_16_bit(std::uint32_t v, std::uint32_t bits) {
  const std::uint64_t max = (1U << bits) - 1;
  return static_cast<std::uint16_t>(std::min<std::uint64_t>((max + v * std::uint64_t{131070}) / (2 * max), 65535));
}

std::optional<std::string> dpx_text_field(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  if (b.size() < at + width) return std::nullopt;
  std::string text;
  for (std::size_t i = at; i < at + width && b[i] != 0; ++i) {
    // Bytes outside printable ASCII are dropped, so a field filled with 0xFF ends up empty and
    // counts as absent.
    if (b[i] >= 0x20 && b[i] <= 0x7E) text.push_back(static_cast<char>(b[i]));
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The shortest decimal that reads back to the same float, without exponent.
std::string shortest_fixed(float value) {
  char buffer[64];
  // A rate of 23.976 is printed as 23.976, not as the longer expansion of the stored float. If the
  // text does not fit the buffer, fmt's default format is used.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buffer, end);
}

// Reads the word as packed decimal, one digit in each four bits: 0x01023004 becomes 01:02:30:04.
// If one of the eight digits is above 9, the raw word is shown in hex instead, as with 0x0102300a.
std::string dpx_time_code(std::uint32_t v) {
  for (int i = 0; i < 8; ++i) {
    if (((v >> (4 * i)) & 15U) > 9) return fmt::format("0x{:08x}", v);
  }
  return fmt::format("{:02x}:{:02x}:{:02x}:{:02x}", v >> 24, (v >> 16) & 0xFFU, (v >> 8) & 0xFFU, v & 0xFFU);
}

std::vector<std::pair<std::string, std::string>> dpx_text_metadata(std::span<const std::uint8_t> b, bool big,
                                                                   std::uint32_t transfer, std::uint32_t colorimetric) {
  std::vector<std::pair<std::string, std::string>> out;
  // Each entry pairs a property name with the field's offset and width in the header.
  const std::pair<const char*, std::pair<std::size_t, std::size_t>> fields[] = {
      {"DPX:Creator", {160, 100}}, {"DPX:Project", {260, 200}}, {"DPX:Copyright", {460, 200}},
      {"DPX:CreationTime", {136, 24}}};
  for (const auto& [key, where] : fields) {
    if (auto text = dpx_text_field(b, where.first, where.second)) out.emplace_back(key, std::move(*text));
  }
  if (transfer != 255) out.emplace_back("DPX:Transfer", fmt::format("{}", transfer));
  if (colorimetric != 255) out.emplace_back("DPX:Colorimetric", fmt::format("{}", colorimetric));
  // One size check covers the reads inside, the furthest of which ends at byte 1924.
  if (b.size() >= 2048) {
    const std::uint32_t industry = bytes_at::u32(b.data() + 28, big);
    // Zero or all ones here is taken to mean that the industry header is absent, so its frame,
    // rate and time code are not read.
    if (industry != 0 && industry != 0xFFFFFFFFU) {
      const std::uint32_t frame = bytes_at::u32(b.data() + 1712, big);
      if (frame != 0xFFFFFFFFU) out.emplace_back("DPX:FramePosition", fmt::format("{}", frame));
      const float rate = bytes_at::f32_from_bits(bytes_at::u32(b.data() + 1724, big));
      // A rate field of all one bits is a NaN, so this test drops unset rates too.
      if (std::isfinite(rate)) out.emplace_back("DPX:FrameRate", shortest_fixed(rate));
      const std::uint32_t code = bytes_at::u32(b.data() + 1920, big);
      if (code != 0xFFFFFFFFU) out.emplace_back("DPX:TimeCode", dpx_time_code(code));
    }
  }
  return out;
}

// Both callers refuse other counts beforehand, so the last branch stands for 4 channels.
ChannelLayout layout_for(std::uint32_t channels) {
  return channels == 1 ? ChannelLayout::Gray : channels == 3 ? ChannelLayout::Rgb : ChannelLayout::Rgba;
}

}  // namespace

DecodeResult decode_dpx(std::span<const std::uint8_t> b, const DecodeLimits& limits) {
  const ByteOrder order = dpx_byte_order(b);
  if (order == ByteOrder::None) return std::unexpected(malformed("missing SDPX/XPDS magic number"));
  const bool big = order == ByteOrder::Big;
  auto u16 = [&](std::size_t at) { return bytes_at::u16(b.data() + at, big); };
  auto u32 = [&](std::size_t at) { return bytes_at::u32(b.data() + at, big); };
  if (b.size() < 8) return std::unexpected(header_ends("the image data offset"));
  std::uint64_t data_offset = u32(4);
  if (b.size() < 770) return std::unexpected(header_ends("the orientation"));
  if (b.size() < 772) return std::unexpected(header_ends("the element count"));
  const std::uint32_t elements = u16(770);
  if (elements < 1 || elements > 8) {
    return std::unexpected(malformed(fmt::format("invalid number of image elements {}", elements)));
  }
  if (b.size() < 776) return std::unexpected(header_ends("the line length"));
  const std::uint32_t width = u32(772);
  if (b.size() < 780) return std::unexpected(header_ends("the line count"));
  const std::uint32_t height = u32(776);
  if (b.size() < 812) return std::unexpected(header_ends("image element 1"));
  const std::uint32_t sign = u32(780), descriptor = b[800], transfer = b[801], colorimetric = b[802];
  const std::uint32_t bits = b[803], packing = u16(804), encoding = u16(806), element_offset = u32(808);
  // The first element's own offset takes precedence over the general one from byte 4, unless it is
  // zero or all ones, which count as not set.
  if (element_offset != 0 && element_offset != 0xFFFFFFFFU) data_offset = element_offset;
  if (b.size() < 816) return std::unexpected(header_ends("image element 1"));
  std::uint64_t padding = u32(812);
  if (padding == 0xFFFFFFFFU) padding = 0;

  std::uint32_t channels = 0;
  if (descriptor == 6) channels = 1;
  else if (descriptor == 50) channels = 3;
  else if (descriptor == 51) channels = 4;
  else {
    return std::unexpected(
        unsupported(fmt::format("descriptor {} is not supported (only 6 luma, 50 RGB and 51 RGBA)", descriptor)));
  }
  if (sign == 1) return std::unexpected(unsupported("data sign 1 (signed samples) is not supported"));
  if (encoding != 0) {
    return std::unexpected(unsupported(fmt::format("encoding {} (run-length encoded data) is not supported", encoding)));
  }
  if (bits != 8 && bits != 10 && bits != 12 && bits != 16) {
    return std::unexpected(unsupported(fmt::format("bit size {} is not supported (only 8, 10, 12 and 16)", bits)));
  }
  const bool packing_ok = bits == 10 ? packing <= 2 : bits == 12 ? packing <= 1 : packing == 0;
  if (!packing_ok) return std::unexpected(unsupported(fmt::format("packing {} is not supported at {} bits", packing, bits)));
  const ChannelLayout layout = layout_for(channels);
  const SampleType type = bits == 8 ? SampleType::U8 : SampleType::U16;
  if (auto ok = check_decode_limits(limits, width, height, layout, type); !ok) return std::unexpected(ok.error());
  if (data_offset > b.size()) return std::unexpected(malformed("the image data offset is past the end of the file"));
  const std::uint64_t available = b.size() - data_offset;

  const std::uint64_t n = std::uint64_t{width} * channels;
  const RowBytes row = dpx_row_bytes(n, bits, packing);
  if (!row.fits) return std::unexpected(too_large());
  std::uint64_t row_bytes = row.bytes;
  auto stride = base::checked_add(row_bytes, padding);
  if (!stride) return std::unexpected(too_large());
  // Bytes from the start of the first row to the end of the last. The last row counts without
  // padding after it, so a file that stops right there passes. The height must be at least 1, or
  // height - 1 would wrap.
  auto span_of = [&](std::uint64_t s, std::uint64_t r) -> std::optional<std::uint64_t> {
    const auto m = base::checked_mul<std::uint64_t>(s, height - 1);
    return m ? base::checked_add(*m, r) : std::nullopt;
  };
  // Rows of 8 or 16-bit samples may also be stored without rounding up to 32 bits, and that
  // reading is chosen only when rounded rows do not fit in the data. Five 8-bit RGB pixels take 16
  // bytes rounded and 15 tight. With 10 rows and 150 bytes available, the 160 bytes needed do not
  // fit, so 15 is used.
  if ((bits == 8 || bits == 16) && row_bytes != n * bits / 8 && padding == 0) {
    const auto padded = span_of(*stride, row_bytes);
    if (!padded || *padded > available) {
      row_bytes = n * bits / 8;
      stride = row_bytes;
    }
  }
  // Worked out again because the step above may have changed both values. Once it passes, the row
  // spans taken in the loop lie inside the file.
  const auto needed = span_of(*stride, row_bytes);
  if (!needed) return std::unexpected(too_large());
  if (*needed > available) return std::unexpected(malformed("truncated image data"));
  const auto values = base::checked_mul<std::uint64_t>(n, height);
  // Leaves room in size_t for doubling the count to two bytes a sample.
  if (!values || *values > SIZE_MAX / 2) return std::unexpected(too_large());
  const std::uint32_t out_bytes = bits == 8 ? 1 : 2;
  auto pixels = alloc_image_buffer(static_cast<std::size_t>(*values * out_bytes));
  if (!pixels) return std::unexpected(pixels.error());
  // Holds one row and is overwritten on each pass, so a row must be written out before the next is
  // unpacked.
  std::vector<std::uint16_t> samples(static_cast<std::size_t>(n));
  const std::uint8_t* data = b.data() + data_offset;
  for (std::uint32_t r = 0; r < height; ++r) {
    // The stride is 64-bit, so the product with the 32-bit row number does not wrap at 4 GiB.
    const std::span<const std::uint8_t> bytes_of_row(data + r * *stride, static_cast<std::size_t>(row_bytes));
    if (auto ok = unpack_dpx_row(bytes_of_row, big, bits, packing, n, samples.data()); !ok) {
      return std::unexpected(ok.error());
    }
    std::uint8_t* out = pixels->data() + r * n * out_bytes;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (bits == 8) {
        out[i] = static_cast<std::uint8_t>(samples[i]);
      } else {
        // 10 and 12-bit samples are stretched to the full 16-bit range, while 16-bit ones keep
        // their value.
        bytes_at::put_u16(out + 2 * i, bits == 16 ? samples[i] : dpx_scale_to_16_bit(samples[i], bits));
      }
    }
  }
  auto image = check_image_size(width, height, layout, type, std::move(*pixels));
  if (!image) return image;
  if (elements > 1) image->notes.push_back(FidelityNote{FidelityNoteKind::FirstElementOnly, dpx, {elements, 0, 0, 0}});
  // The samples are passed on without any transfer or colour conversion, so a code that is set is
  // reported to the caller.
  if (transfer != 255 || colorimetric != 255) {
    image->notes.push_back(FidelityNote{FidelityNoteKind::CodeNotApplied, dpx, {transfer, colorimetric, 0, 0}});
  }
  image->metadata.text_properties = dpx_text_metadata(b, big, transfer, colorimetric);
  return image;
}

DecodeResult decode_cineon(std::span<const std::uint8_t> b, const DecodeLimits& limits) {
  static constexpr std::uint8_t magic[] = {0x80, 0x2A, 0x5F, 0xD7};
  if (b.size() < 4 || std::memcmp(b.data(), magic, 4) != 0) {
    return std::unexpected(malformed("missing the Cineon magic number (802A5FD7)"));
  }
  if (b.size() < 8) return std::unexpected(header_ends("the image data offset"));
  // Cineon header numbers are read as big-endian, in line with the one byte order accepted for the
  // magic number.
  const std::uint64_t data_offset = bytes_at::be32(b.data() + 4);
  if (b.size() < 194) return std::unexpected(header_ends("the channel count"));
  const std::uint32_t channels = b[193];
  if (b.size() < 199) return std::unexpected(header_ends("the bits per pixel"));
  const std::uint32_t bits = b[198];
  if (bits != 10) return std::unexpected(unsupported(fmt::format("{}-bit samples (Cineon frames are 10-bit)", bits)));
  if (channels != 1 && channels != 3) {
    return std::unexpected(unsupported(fmt::format("{} channels (Cineon frames have 1 or 3)", channels)));
  }
  if (b.size() < 204) return std::unexpected(header_ends("the pixels per line"));
  const std::uint32_t width = bytes_at::be32(b.data() + 200);
  if (b.size() < 208) return std::unexpected(header_ends("the lines per image"));
  const std::uint32_t height = bytes_at::be32(b.data() + 204);
  const ChannelLayout layout = layout_for(channels);
  if (auto ok = check_decode_limits(limits, width, height, layout, SampleType::U16); !ok) {
    return std::unexpected(ok.error());
  }
  if (data_offset > b.size()) return std::unexpected(malformed("the image data offset is past the end of the file"));
  const std::uint64_t n = std::uint64_t{width} * channels;
  // Three samples share a word, as in DPX packing 1: a row of 4 gray samples takes 8 bytes. Rows
  // follow each other without further padding.
  const std::uint64_t row_bytes = 4 * ((n + 2) / 3);
  const auto total = base::checked_mul<std::uint64_t>(row_bytes, height);
  if (!total) return std::unexpected(too_large());
  if (*total > b.size() - data_offset) return std::unexpected(malformed("truncated image data"));
  const auto values = base::checked_mul<std::uint64_t>(n, height);
  if (!values || *values > SIZE_MAX / 2) return std::unexpected(too_large());
  auto pixels = alloc_image_buffer(static_cast<std::size_t>(*values * 2));
  if (!pixels) return std::unexpected(pixels.error());
  std::vector<std::uint16_t> row(static_cast<std::size_t>(n));
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::span<const std::uint8_t> bytes_of_row(b.data() + data_offset + r * row_bytes,
                                                     static_cast<std::size_t>(row_bytes));
    // The arguments supply what a DPX header would state: big-endian words, 10 bits, packing 1.
    if (auto ok = unpack_dpx_row(bytes_of_row, true, 10, 1, n, row.data()); !ok) return std::unexpected(ok.error());
    std::uint8_t* out = pixels->data() + r * n * 2;
    for (std::uint64_t i = 0; i < n; ++i) {
      // Same rounding as dpx_scale_to_16_bit with a maximum of 1023. The largest product, 1023 *
      // 131070 = 134084610, fits in 32 bits.
      const auto v = static_cast<std::uint16_t>(std::min<std::uint32_t>((row[i] * 131070U + 1023) / 2046, 65535));
      bytes_at::put_u16(out + 2 * i, v);
    }
  }
  return check_image_size(width, height, layout, SampleType::U16, std::move(*pixels));
}

}  // namespace varnosta::image
