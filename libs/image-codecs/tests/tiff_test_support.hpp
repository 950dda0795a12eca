#pragma once

#include "image-codecs/tiff.hpp"

#include "image_test_support.hpp"
#include "tiff_testing/tiff_builder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Small TIFF files written field by field, for the cases no tool writes.
namespace tiff_test {

using Bytes = std::vector<std::uint8_t>;

// A TIFF whose strips follow the header, in order, and whose one directory
// follows them; StripOffsets and StripByteCounts are added unless given.
inline Bytes tiff_with_strips(std::vector<Field> fields, const std::vector<Bytes>& strips, bool big_endian = false,
                              bool bigtiff = false) {
  TiffBuilder b(big_endian, bigtiff);
  std::vector<std::uint64_t> offsets, counts;
  for (const Bytes& s : strips) {
    offsets.push_back(b.bytes().size());
    counts.push_back(s.size());
    b.bytes().insert(b.bytes().end(), s.begin(), s.end());
  }
  const auto has = [&](std::uint16_t tag) {
    for (const Field& f : fields) {
      if (f.tag == tag) return true;
    }
    return false;
  };
  const bool tiled = has(324);
  if (!has(tiled ? 324 : 273)) fields.push_back(longs(tiled ? 324 : 273, offsets));
  if (!has(tiled ? 325 : 279)) fields.push_back(longs(tiled ? 325 : 279, counts));
  std::stable_sort(fields.begin(), fields.end(), [](const Field& x, const Field& y) { return x.tag < y.tag; });
  b.set_first(b.add_ifd(fields));
  return b.bytes();
}

// A TIFF whose one strip comes last, after its directory, so that reads
// past the strip run off the end of the file.
inline Bytes tiff_with_last_strip(std::vector<Field> fields, const Bytes& strip, bool big_endian = false) {
  fields.push_back(longs(273, {0}));
  fields.push_back(longs(279, {strip.size()}));
  std::stable_sort(fields.begin(), fields.end(), [](const Field& x, const Field& y) { return x.tag < y.tag; });
  TiffBuilder probe(big_endian, false);
  probe.set_first(probe.add_ifd(fields));
  const std::uint64_t at = probe.bytes().size();
  for (Field& f : fields) {
    if (f.tag == 273) f = longs(273, {at});
  }
  TiffBuilder b(big_endian, false);
  b.set_first(b.add_ifd(fields));
  b.bytes().insert(b.bytes().end(), strip.begin(), strip.end());
  return b.bytes();
}

// The basic tags of a strip image.
inline std::vector<Field> image_fields(std::uint64_t width, std::uint64_t height, std::uint64_t samples,
                                       std::uint64_t bits, std::uint64_t photometric,
                                       std::optional<std::uint64_t> rows_per_strip = std::nullopt) {
  std::vector<Field> f{longs(256, {width}), longs(257, {height}), shorts(258, std::vector<std::uint64_t>(samples, bits)),
                       shorts(259, {1}), shorts(262, {photometric}), shorts(277, {samples})};
  if (rows_per_strip) f.push_back(longs(278, {*rows_per_strip}));
  return f;
}

// Replaces (or adds) the field with the same tag.
inline std::vector<Field> with(std::vector<Field> fields, const Field& field) {
  for (Field& f : fields) {
    if (f.tag == field.tag) {
      f = field;
      return fields;
    }
  }
  fields.push_back(field);
  return fields;
}
inline std::vector<Field> without(std::vector<Field> fields, std::uint16_t tag) {
  std::erase_if(fields, [&](const Field& f) { return f.tag == tag; });
  return fields;
}

// Samples of `size` bytes each in the file's byte order.
inline Bytes samples_of(const std::vector<std::uint64_t>& values, unsigned size, bool big_endian = false) {
  Bytes out;
  for (std::uint64_t v : values) {
    for (unsigned i = 0; i < size; ++i) {
      const unsigned shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
      out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }
  return out;
}

// TIFF LZW as libtiff writes it (codes most significant bit first, the
// width growing one code early, a clear code when the table is full), with
// or without its end code.
inline Bytes lzw_encode(const Bytes& in, bool end_code = true) {
  Bytes out;
  std::uint64_t acc = 0;
  unsigned held = 0;
  unsigned width = 9, next = 258;
  const auto put = [&](unsigned code) {
    acc = acc << width | code;
    held += width;
    while (held >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc >> (held - 8)));
      held -= 8;
    }
  };
  std::map<std::pair<int, int>, unsigned> table;
  const auto grow = [&] {
    ++next;
    if (next == 4094) {
      put(256);
      table.clear();
      width = 9;
      next = 258;
    } else if (next > (1U << width) - 1 && width < 12) {
      ++width;
    }
  };
  put(256);
  int w = -1;
  for (const std::uint8_t c : in) {
    if (w < 0) {
      w = c;
      continue;
    }
    const auto found = table.find({w, c});
    if (found != table.end()) {
      w = static_cast<int>(found->second);
      continue;
    }
    put(static_cast<unsigned>(w));
    table[{w, c}] = next;
    grow();
    w = c;
  }
  if (w >= 0) {
    put(static_cast<unsigned>(w));
    ++next;
    if (next > (1U << width) - 1 && width < 12) ++width;
  }
  if (end_code) put(257);
  if (held > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - held)));
  return out;
}

inline std::expected<varnosta::image::DecodedImage, varnosta::image::ImageError> decode(
    const Bytes& file, std::optional<std::size_t> page = std::nullopt) {
  return varnosta::image::decode_tiff(file, page, image_test::generous_limits());
}

inline Bytes pixels_of(const varnosta::image::DecodedImage& image) {
  return Bytes(image.pixels().begin(), image.pixels().end());
}

template <class T>
std::vector<T> samples_as(const varnosta::image::DecodedImage& image) {
  std::vector<T> out(image.pixels().size() / sizeof(T));
  std::memcpy(out.data(), image.pixels().data(), out.size() * sizeof(T));
  return out;
}

// The error's kind and message, for comparing with expectations.
inline std::string error_text(const varnosta::image::ImageError& e) {
  return std::to_string(static_cast<int>(e.kind)) + " " + e.message;
}
inline std::string kind_and(varnosta::image::ImageErrorKind kind, const std::string& message) {
  return std::to_string(static_cast<int>(kind)) + " " + message;
}

}  // namespace tiff_test
