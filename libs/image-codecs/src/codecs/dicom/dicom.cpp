// Uncompressed DICOM: the first frame of the pixel data of the top-level
// data set, as 8 or 16-bit gray or RGB.
#include "codecs/bytes_at.hpp"
#include "codecs/codec_routes.hpp"
#include "try_alloc.hpp"

#include "base/checked.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace varnosta::image {

namespace {

// Walks the file once from front to back, then builds the pixels from what it found. decode_dicom
// goes through the group 0002 elements to learn the transfer syntax, then reads the data set with
// that byte order and VR form, noting in a map where values of known length lie. Image attributes
// and pixel data are looked up in that map afterwards, so their order in the file does not matter.
// A DicomCursor carries the position through the header reader and the sequence skipper, and both
// leave it just past what they consumed.
constexpr ImageFormat dicom = ImageFormat::Dicom;

ImageError malformed(std::string_view text) { return image_error_new(dicom, text); }
ImageError unsupported(std::string_view text) { return image_error_unsupported(dicom, text); }

// As a length, this means that the value's size is not given and that a delimiter marks its end. A
// 16-bit length field cannot produce it, since 0xFFFF widens to 65535.
constexpr std::uint32_t undefined_length = 0xFFFFFFFFU;

struct DicomCursor {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
  bool big = false;

  // Unsigned, so pos must stay at or below data.size(). Code that advances pos compares with
  // left() first.
  std::size_t left() const { return data.size() - pos; }
};

struct DicomElementHeader {
  std::uint16_t group = 0, element = 0;
  // Stays zero for implicit VR data and for items, neither of which stores a VR.
  char vr[2] = {0, 0};
  std::uint32_t length = 0;
};

// These VRs are followed by two reserved bytes and a 32-bit length, while the others have a 16-bit
// length directly after the two letters. A wrong answer here would shift the reading of everything
// that follows.
bool long_form_vr(const char* vr) {
  static constexpr const char* longs[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "UC", "UN", "UR", "UT"};
  for (const char* l : longs) {
    if (vr[0] == l[0] && vr[1] == l[1]) return true;
  }
  return false;
}

// Leaves the cursor on the first byte of the value. On failure the cursor may have moved part of
// the way, so callers give up rather than retry.
std::expected<DicomElementHeader, ImageError> read_dicom_element_header(DicomCursor& c, bool explicit_vr) {
  DicomElementHeader h;
  const std::uint8_t* p = c.data.data();
  if (c.left() < 2) return std::unexpected(malformed("truncated element tag"));
  h.group = bytes_at::u16(p + c.pos, c.big);
  c.pos += 2;
  if (c.left() < 2) return std::unexpected(malformed("truncated element tag"));
  h.element = bytes_at::u16(p + c.pos, c.big);
  c.pos += 2;
  // Items and delimiters carry no VR even in explicit VR data, so this test has to come before the
  // VR is read.
  if (h.group == 0xFFFE) {
    if (c.left() < 4) return std::unexpected(malformed("truncated item length"));
    h.length = bytes_at::u32(p + c.pos, c.big);
    c.pos += 4;
    return h;
  }
  if (explicit_vr) {
    if (c.left() < 2) return std::unexpected(malformed("truncated VR"));
    h.vr[0] = static_cast<char>(p[c.pos]);
    h.vr[1] = static_cast<char>(p[c.pos + 1]);
    c.pos += 2;
    if (long_form_vr(h.vr)) {
      if (c.left() < 2) return std::unexpected(malformed("truncated VR"));
      c.pos += 2;
      if (c.left() < 4) return std::unexpected(malformed("truncated length"));
      h.length = bytes_at::u32(p + c.pos, c.big);
      c.pos += 4;
    } else {
      if (c.left() < 2) return std::unexpected(malformed("truncated length"));
      h.length = bytes_at::u16(p + c.pos, c.big);
      c.pos += 2;
    }
    return h;
  }
  if (c.left() < 4) return std::unexpected(malformed("truncated length"));
  h.length = bytes_at::u32(p + c.pos, c.big);
  c.pos += 4;
  return h;
}

// Points into the file instead of holding the value. position + length stays within the file,
// because decode_dicom checks the length before it stores an entry. The VR is kept to recognise OW
// pixel data later.
struct IndexedElement {
  std::size_t position = 0;
  std::uint32_t length = 0;
  char vr[2] = {0, 0};
};

using DicomElementIndex = std::map<std::uint32_t, IndexedElement>;

// Packs both halves into one map key, group on top: (0028,0010) becomes 0x00280010.
constexpr std::uint32_t tag(std::uint16_t group, std::uint16_t element) {
  return std::uint32_t{group} << 16 | element;
}

// Values are padded to an even length with a space or NUL, so "RGB" is stored as "RGB ". Without
// the trim, comparisons with photometric names and transfer syntax UIDs would fail. Leading spaces
// are kept.
std::string dicom_text(std::span<const std::uint8_t> value) {
  std::string text = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
  return text;
}

std::optional<IndexedElement> dicom_find_element(const DicomElementIndex& index, std::uint32_t t) {
  const auto it = index.find(t);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

// Looks in group 0028 and reads in the data set's byte order. An absent element gives nullopt,
// which lets the caller choose between an error and a default.
std::optional<std::uint16_t> dicom_us_value(const DicomElementIndex& index, std::span<const std::uint8_t> file,
                                            bool big, std::uint16_t element) {
  const auto e = dicom_find_element(index, tag(0x0028, element));
  if (!e || e->position + 2 > file.size()) return std::nullopt;
  return bytes_at::u16(file.data() + e->position, big);
}

std::optional<std::string> dicom_text_value(const DicomElementIndex& index, std::span<const std::uint8_t> file,
                                            std::uint32_t t) {
  const auto e = dicom_find_element(index, t);
  if (!e || e->length > file.size() - e->position) return std::nullopt;
  return dicom_text(file.subspan(e->position, e->length));
}

// Skips an undefined-length sequence, its items and nested sequences.
std::expected<void, ImageError> skip_sequence(DicomCursor& c, bool explicit_vr) {
  // Counts the open sequences and items of undefined length, starting with the one whose header
  // the caller has just read. For a sequence with one such item, depth goes from 1 to 2 at the
  // item, back to 1 at E00D and to 0 at E0DD.
  std::uint64_t depth = 1;
  while (depth > 0) {
    auto h = read_dicom_element_header(c, explicit_vr);
    if (!h) return std::unexpected(h.error());
    if (h->group == 0xFFFE && (h->element == 0xE00D || h->element == 0xE0DD)) {
      --depth;
    } else if (h->length == undefined_length) {
      ++depth;
    } else {
      // Items and sequences of known length end up here too. They are jumped over whole, so their
      // contents need no depth of their own.
      if (h->length > c.left()) return std::unexpected(malformed("a value runs past the end of the file"));
      c.pos += h->length;
    }
  }
  return {};
}

// Expects x between 0 and 1 and stretches it to the full range of the output sample, however many
// bits were stored. A 12-bit 2048 in 16 allocated bits arrives as 2048 / 4095 and is written as
// 32776.
void push_scaled_sample(double x, std::uint32_t bits_allocated, std::vector<std::uint8_t>& out) {
  if (bits_allocated == 8) {
    out.push_back(static_cast<std::uint8_t>(std::clamp(std::round(x * 255), 0.0, 255.0)));
  } else {
    const auto v = static_cast<std::uint16_t>(std::clamp(std::round(x * 65535), 0.0, 65535.0));
    std::uint8_t two[2];
    bytes_at::put_u16(two, v);
    out.insert(out.end(), two, two + 2);
  }
}

}  // namespace

DecodeResult decode_dicom(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  if (bytes.size() < 132 || std::memcmp(bytes.data() + 128, "DICM", 4) != 0) {
    return std::unexpected(malformed("not a DICOM file (no DICM magic)"));
  }
  std::optional<std::string> syntax;
  // Stays at the end of the file if no data set follows the meta elements. The index is then empty
  // and decoding ends with the missing Rows error.
  std::size_t data_start = bytes.size();
  if (bytes.size() >= 140) {
    // Group 0002 is explicit VR little endian whatever syntax it announces, hence the fixed
    // arguments here and in the loop.
    DicomCursor c{bytes, 132, false};
    for (;;) {
      if (c.left() < 8) {
        data_start = bytes.size();
        break;
      }
      const std::size_t start = c.pos;
      auto h = read_dicom_element_header(c, true);
      if (!h) return std::unexpected(h.error());
      if (h->group != 0x0002) {
        // The header just read belongs to the data set, which may be encoded differently, so only
        // its group is used and the next walk starts again from its first byte.
        data_start = start;
        break;
      }
      if (h->length == undefined_length) return std::unexpected(unsupported("undefined-length meta element"));
      if (h->length > c.left()) return std::unexpected(malformed("a meta element runs past the end of the file"));
      if (h->element == 0x0010) syntax = dicom_text(bytes.subspan(c.pos, h->length));
      c.pos += h->length;
    }
  }
  bool explicit_vr = false, big = false;
  if (syntax) {
    // Implicit VR little endian keeps both flags false, the same reading that a file without a
    // transfer syntax element gets.
    if (*syntax == "1.2.840.10008.1.2") {
    } else if (*syntax == "1.2.840.10008.1.2.1") {
      explicit_vr = true;
    } else if (*syntax == "1.2.840.10008.1.2.2") {
      explicit_vr = true;
      big = true;
    } else {
      return std::unexpected(unsupported(fmt::format("transfer syntax {} (only uncompressed is read)", *syntax)));
    }
  }

  DicomElementIndex index;
  DicomCursor c{bytes, data_start, big};
  while (c.pos < bytes.size()) {
    auto h = read_dicom_element_header(c, explicit_vr);
    if (!h) return std::unexpected(h.error());
    const std::uint32_t t = tag(h->group, h->element);
    if (h->length != undefined_length) {
      if (h->length > c.left()) return std::unexpected(malformed("an element value runs past the end of the file"));
      // The first occurrence of a tag wins. Elements nested in sequences never get here, so a Rows
      // inside one cannot be taken for the image's own.
      index.try_emplace(t, IndexedElement{c.pos, h->length, {h->vr[0], h->vr[1]}});
      c.pos += h->length;
    } else if (t == tag(0x7FE0, 0x0010)) {
      return std::unexpected(unsupported("encapsulated (compressed) pixel data"));
    } else if (auto ok = skip_sequence(c, explicit_vr); !ok) {
      return std::unexpected(ok.error());
    }
  }

  const auto rows = dicom_us_value(index, bytes, big, 0x0010);
  if (!rows) return std::unexpected(malformed("missing Rows (0028,0010)"));
  const auto columns = dicom_us_value(index, bytes, big, 0x0011);
  if (!columns) return std::unexpected(malformed("missing Columns (0028,0011)"));
  const std::uint32_t samples_per_pixel = dicom_us_value(index, bytes, big, 0x0002).value_or(1);
  const auto bits_allocated = dicom_us_value(index, bytes, big, 0x0100);
  if (!bits_allocated) return std::unexpected(malformed("missing BitsAllocated (0028,0100)"));
  const std::uint32_t bits_stored = dicom_us_value(index, bytes, big, 0x0101).value_or(*bits_allocated);
  // Without a HighBit the stored bits are taken to start at bit 0. The zero case keeps the
  // subtraction from wrapping.
  const std::uint32_t high_bit =
      dicom_us_value(index, bytes, big, 0x0102).value_or(static_cast<std::uint16_t>(bits_stored == 0 ? 0 : bits_stored - 1));
  if (high_bit >= *bits_allocated) return std::unexpected(malformed("HighBit is outside the allocated bits"));
  const bool is_signed = dicom_us_value(index, bytes, big, 0x0103).value_or(0) == 1;
  const bool planar = dicom_us_value(index, bytes, big, 0x0006).value_or(0) == 1;
  const auto photometric = dicom_text_value(index, bytes, tag(0x0028, 0x0004));
  if (!photometric) return std::unexpected(malformed("missing PhotometricInterpretation (0028,0004)"));
  const auto pixel_data = dicom_find_element(index, tag(0x7FE0, 0x0010));
  if (!pixel_data) return std::unexpected(unsupported("no pixel data (7FE0,0010)"));

  // With 1 to 16 stored bits, the mask used as a divisor below is nonzero and the shifts that
  // build it stay within 32 bits.
  if ((*bits_allocated != 8 && *bits_allocated != 16) || bits_stored < 1 || bits_stored > 16) {
    return std::unexpected(
        unsupported(fmt::format("{}-bit allocated / {}-bit stored samples", *bits_allocated, bits_stored)));
  }
  ChannelLayout layout = ChannelLayout::Gray;
  const bool mono1 = *photometric == "MONOCHROME1", ybr = *photometric == "YBR_FULL";
  std::uint32_t needed_samples = 1;
  if (mono1 || *photometric == "MONOCHROME2") {
    needed_samples = 1;
  } else if (*photometric == "RGB" || ybr) {
    needed_samples = 3;
    layout = ChannelLayout::Rgb;
  } else {
    return std::unexpected(unsupported(fmt::format("photometric interpretation {}", *photometric)));
  }
  if (samples_per_pixel != needed_samples) {
    return std::unexpected(unsupported(fmt::format("{} samples per pixel with {}", samples_per_pixel, *photometric)));
  }
  // The YBR conversion centres chroma on 128 and divides by 255, which holds for 8-bit samples
  // alone.
  if (ybr && *bits_allocated != 8) {
    return std::unexpected(unsupported(fmt::format("{}-bit {} (8-bit only)", *bits_allocated, *photometric)));
  }
  const SampleType type = *bits_allocated == 8 ? SampleType::U8 : SampleType::U16;
  if (auto ok = check_decode_limits(limits, *columns, *rows, layout, type); !ok) return std::unexpected(ok.error());

  const std::uint64_t pixels_count = std::uint64_t{*rows} * *columns;
  const std::uint64_t sample_width = *bits_allocated == 16 ? 2 : 1;
  const auto frame_size = base::checked_mul<std::uint64_t>(pixels_count * samples_per_pixel, sample_width);
  const auto frame_end = frame_size ? base::checked_add<std::uint64_t>(pixel_data->position, *frame_size) : std::nullopt;
  if (!frame_end) return std::unexpected(image_error_limit("pixel data too large"));
  if (*frame_end > bytes.size()) return std::unexpected(malformed("pixel data is truncated"));
  // Further frames would follow this one in the same value and are left unread.
  const std::span<const std::uint8_t> frame = bytes.subspan(pixel_data->position, static_cast<std::size_t>(*frame_size));

  const std::uint32_t channels = channel_count(layout);
  const auto out_bytes = base::checked_mul<std::uint64_t>(pixels_count * channels, sample_width);
  if (!out_bytes) return std::unexpected(image_error_limit("image too large"));
  std::vector<std::uint8_t> out;
  if (!try_reserve(out, static_cast<std::size_t>(*out_bytes))) {
    return std::unexpected(image_error_limit("cannot allocate the image"));
  }
  // 8-bit samples in an OW value of a big-endian file sit in 16-bit words
  // stored most significant byte first: each pair of bytes is swapped.
  const bool swapped_bytes = big && sample_width == 1 && pixel_data->vr[0] == 'O' && pixel_data->vr[1] == 'W';
  const std::span<const std::uint8_t> value =
      bytes.subspan(pixel_data->position, std::max<std::size_t>(frame.size(), std::min<std::size_t>(pixel_data->length, bytes.size() - pixel_data->position)));
  auto dicom_sample = [&](std::uint64_t i, std::uint32_t s) -> std::expected<std::uint32_t, ImageError> {
    // In a 2 x 2 RGB image, the green sample of pixel 2 is number 2 + 1 * 4 = 6 when planar and 2
    // * 3 + 1 = 7 when interleaved.
    std::uint64_t at = (planar ? i + s * pixels_count : i * samples_per_pixel + s) * sample_width;
    // The pad byte of an odd frame lies in the element's value.
    const std::span<const std::uint8_t> source = swapped_bytes ? value : frame;
    // Flipping the lowest bit swaps the members of a pair. In a 3 x 3 gray frame the last sample,
    // number 8, is read from offset 9, one past the nine-byte frame.
    if (swapped_bytes) at ^= 1;
    if (at + sample_width > source.size()) return std::unexpected(malformed("pixel data is shorter than the image"));
    return sample_width == 2 ? std::uint32_t{bytes_at::u16(source.data() + at, big)} : std::uint32_t{source[at]};
  };
  const std::uint32_t mask = (1U << bits_stored) - 1;
  // Brings the stored bits down to bit 0: 12 bits with HighBit 15 give a shift of 4, with HighBit
  // 11 a shift of 0.
  const std::uint32_t shift = high_bit + 1 >= bits_stored ? high_bit + 1 - bits_stored : 0;
  // Flipping the top stored bit turns two's complement into an ascending unsigned scale. For 12
  // bits, -2048 (0x800) becomes 0, 0 becomes 2048 and 2047 becomes 4095.
  const std::uint32_t sign = is_signed ? 1U << (bits_stored - 1) : 0;
  for (std::uint64_t i = 0; i < pixels_count; ++i) {
    if (ybr) {
      double ycc[3];
      for (std::uint32_t s = 0; s < 3; ++s) {
        auto v = dicom_sample(i, s);
        if (!v) return std::unexpected(v.error());
        ycc[s] = *v;
      }
      const double y = ycc[0], cb = ycc[1] - 128, cr = ycc[2] - 128;
      // Full-range BT.601 weights. Y 76, Cb 85, Cr 255 gives about 254.1, 0.1 and -0.2, and the
      // clamp below brings such overshoots back into range.
      const double rgb[3] = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
      for (const double v : rgb) push_scaled_sample(std::clamp(v, 0.0, 255.0) / 255.0, *bits_allocated, out);
      continue;
    }
    for (std::uint32_t s = 0; s < channels; ++s) {
      auto raw = dicom_sample(i, s);
      if (!raw) return std::unexpected(raw.error());
      double x = std::min(static_cast<double>(((*raw >> shift) & mask) ^ sign) / mask, 1.0);
      // In MONOCHROME1 the lowest value is the brightest, so the scale is turned round.
      if (mono1) x = 1.0 - x;
      push_scaled_sample(x, *bits_allocated, out);
    }
  }
  return check_image_size(*columns, *rows, layout, type, std::move(out));
}

}  // namespace varnosta::image
