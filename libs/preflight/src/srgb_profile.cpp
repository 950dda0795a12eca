/*
 * Builds an sRGB ICC profile in memory, byte by byte. build_srgb_profile first makes the data of
 * each distinct tag, then lays out the tag table and the padded data side by side, and writes the
 * 128-byte header once their final sizes are known. The tone curve is sampled by srgb_curve_entry
 * and stored once for all three channels.
 */
#include "preflight/srgb_profile.hpp"

#include "image-codecs/image_metadata.hpp"

#include <array>
#include <cmath>
#include <string_view>

namespace varnosta::preflight {
namespace {

// ICC numbers are big-endian: 1024 gives 00 00 04 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

void put_zeros(std::vector<std::uint8_t>& out, std::size_t n) { out.insert(out.end(), n, 0); }

std::vector<std::uint8_t> description_tag() {
  std::vector<std::uint8_t> t;
  put_text(t, "desc");
  put_zeros(t, 4);
  constexpr std::string_view text = "sRGB (Varnosta)";
  put_u32(t, static_cast<std::uint32_t>(text.size() + 1));
  put_text(t, text);
  put_zeros(t, 1);
  put_zeros(t, 8);   // Unicode language code and count
  put_zeros(t, 70);  // ScriptCode code, count and field
  return t;
}

std::vector<std::uint8_t> copyright_tag() {
  std::vector<std::uint8_t> t;
  put_text(t, "text");
  put_zeros(t, 4);
  put_text(t, "No copyright, use freely");
  put_zeros(t, 1);
  return t;
}

std::vector<std::uint8_t> xyz_tag(double x, double y, double z) {
  const std::array<std::uint8_t, 20> tag = image::icc_xyz_tag(x, y, z);
  return {tag.begin(), tag.end()};
}

std::vector<std::uint8_t> curve_tag() {
  std::vector<std::uint8_t> t;
  put_text(t, "curv");
  put_zeros(t, 4);
  put_u32(t, 1024);
  for (std::uint32_t i = 0; i < 1024; ++i) {
    const std::uint16_t v = srgb_curve_entry(i);
    t.push_back(static_cast<std::uint8_t>(v >> 8));
    t.push_back(static_cast<std::uint8_t>(v & 0xFF));
  }
  return t;
}

}  // namespace

// Samples the sRGB decoding curve at i / 1023 as a 16-bit value: entry 0 gives 0 and entry 1023
// gives 65535. Entries up to 41 fall on the linear part, where 41 gives 203; an i past the table
// stays at 65535.
std::uint16_t srgb_curve_entry(std::uint32_t i) {
  const double x = static_cast<double>(i) / 1023.0;
  const double y = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  const double v = std::round(y * 65535.0);
  if (v <= 0) return 0;
  if (v >= 65535) return 65535;
  return static_cast<std::uint16_t>(v);
}

std::vector<std::uint8_t> build_srgb_profile() {
  struct Tag {
    std::string_view signature;
    std::vector<std::uint8_t> data;
  };
  const Tag tags[] = {
      {"desc", description_tag()},
      {"cprt", copyright_tag()},
      {"wtpt", xyz_tag(0.9642, 1.0, 0.8249)},
      {"rXYZ", xyz_tag(0.4361, 0.2225, 0.0139)},
      {"gXYZ", xyz_tag(0.3851, 0.7169, 0.0971)},
      {"bXYZ", xyz_tag(0.1431, 0.0606, 0.7141)},
      {"rTRC", curve_tag()},
  };
  std::vector<std::uint8_t> table;
  std::vector<std::uint8_t> data;
  put_u32(table, 9);
  // Tag data starts after the header (128), the tag count (4) and nine 12-byte entries (108), so
  // adding or removing a tag changes both the 9 and this 240.
  std::uint32_t offset = 240;
  std::uint32_t curve_offset = 0;
  std::uint32_t curve_size = 0;
  for (const Tag& tag : tags) {
    const auto size = static_cast<std::uint32_t>(tag.data.size());
    put_text(table, tag.signature);
    put_u32(table, offset);
    put_u32(table, size);
    if (tag.signature == "rTRC") {
      curve_offset = offset;
      curve_size = size;
    }
    data.insert(data.end(), tag.data.begin(), tag.data.end());
    // Tags start on 4-byte boundaries, while the table keeps the unpadded size. The 106 bytes of
    // desc take 2 zeros, which puts cprt at 348; the outer % 4 gives an aligned size no padding.
    const std::uint32_t padding = (4 - size % 4) % 4;
    put_zeros(data, padding);
    offset += size + padding;
  }
  // Green and blue point at the red curve's bytes, so they add table entries but no data.
  for (std::string_view signature : {std::string_view("gTRC"), std::string_view("bTRC")}) {
    put_text(table, signature);
    put_u32(table, curve_offset);
    put_u32(table, curve_size);
  }
  std::vector<std::uint8_t> out;
  out.reserve(srgb_profile_size);
  put_u32(out, static_cast<std::uint32_t>(data.size() + table.size() + 128));
  put_u32(out, 0);
  put_u32(out, 0x02100000);
  put_text(out, "mntr");
  put_text(out, "RGB ");
  put_text(out, "XYZ ");
  put_zeros(out, 12);
  put_text(out, "acsp");
  put_zeros(out, 4 + 4 + 4 + 4 + 8 + 4);
  const std::array<std::uint8_t, 20> illuminant = image::icc_xyz_tag(0.9642, 1.0, 0.8249);
  // The header holds the bare XYZ numbers, without the tag's leading 8 bytes of type and reserved
  // zeros.
  out.insert(out.end(), illuminant.begin() + 8, illuminant.end());
  put_zeros(out, 4 + 44);
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace varnosta::preflight
