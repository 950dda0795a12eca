/*
 * Names the image formats, lists what the codecs can do with each, and recognizes a format from a
 * file's bytes. Names and capabilities come from two constant tables indexed by the ImageFormat
 * value, so their order has to follow that enumeration. detect_image_format tries fixed signatures
 * in turn and leaves PCX and TGA to the end, since those are judged largely by whether their
 * header fields are plausible.
 */
#include "image-codecs/image_format.hpp"

#include "image-codecs/decoded_image.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace varnosta::image {

namespace {

using L = ChannelLayout;
using S = SampleType;

// A name's place is its format's enumerator value; format_name indexes with it, so a new format
// needs its name at the same place here and its row at the same place in table.
constexpr std::array<std::string_view, image_format_count> names = {
    "Png", "Jpeg", "Tiff", "WebP",    "Gif", "Bmp",  "Tga",  "Ico",  "Pnm", "Pcx",    "Xpm",   "Dds",
    "Qoi", "OpenExr", "Hdr", "Avif", "Heif", "Fits", "Dpx", "Jxl", "Cineon", "Dicom", "Iff"};

// The rows below hold spans over these arrays, and format_capabilities hands the spans out. Static
// storage keeps them valid for callers for the whole run.
constexpr S u8[] = {S::U8};
constexpr S u8_u16[] = {S::U8, S::U16};
constexpr S u8_u16_f32[] = {S::U8, S::U16, S::F32};
constexpr S u16[] = {S::U16};
constexpr S f16_f32[] = {S::F16, S::F32};
constexpr S f32[] = {S::F32};

constexpr L g_ga_rgb_rgba[] = {L::Gray, L::GrayA, L::Rgb, L::Rgba};
constexpr L g_rgb_c[] = {L::Gray, L::Rgb, L::Cmyk};
constexpr L all_eight[] = {L::Gray, L::GrayA, L::Rgb, L::Rgba, L::Cmyk, L::CmykA, L::Lab, L::LabA};
constexpr L rgb_rgba[] = {L::Rgb, L::Rgba};
constexpr L rgba[] = {L::Rgba};
constexpr L pnm_layouts[] = {L::Gray, L::GrayA, L::Rgb, L::Rgba, L::Cmyk, L::CmykA};
constexpr L rgb[] = {L::Rgb};
constexpr L g_rgb[] = {L::Gray, L::Rgb};
constexpr L g_rgb_rgba[] = {L::Gray, L::Rgb, L::Rgba};

// The three flags are set by position, so their order here gives the columns of table their
// meaning.
struct Row {
  bool decodable, encodable, keeps_alpha;
  std::span<const S> samples;
  std::span<const L> layouts;
};

// Detection does not depend on decodable: Avif, Heif and Jxl are recognized though they cannot be
// decoded, and Jxl can still be encoded.
constexpr std::array<Row, image_format_count> table = {{
    {true, true, true, u8_u16, g_ga_rgb_rgba},        // Png
    {true, true, false, u8, g_rgb_c},                 // Jpeg
    {true, true, true, u8_u16_f32, all_eight},        // Tiff
    {true, true, true, u8, rgb_rgba},                 // WebP
    {true, true, true, u8, rgba},                     // Gif
    {true, true, true, u8, rgb_rgba},                 // Bmp
    {true, true, true, u8, g_ga_rgb_rgba},            // Tga
    {true, true, true, u8, rgba},                     // Ico
    {true, true, true, u8_u16_f32, pnm_layouts},      // Pnm
    {true, false, false, u8, rgb},                    // Pcx
    {true, false, true, u8, rgba},                    // Xpm
    {true, true, true, u8, g_ga_rgb_rgba},            // Dds
    {true, true, true, u8, rgb_rgba},                 // Qoi
    {true, true, true, f16_f32, g_ga_rgb_rgba},       // OpenExr
    {true, true, false, f32, rgb},                    // Hdr
    {false, false, true, u8, rgb_rgba},               // Avif
    {false, false, true, u8_u16, rgb_rgba},           // Heif
    {true, true, false, u8_u16_f32, g_rgb},           // Fits
    {true, true, true, u8_u16, g_rgb_rgba},           // Dpx
    {false, true, true, u8_u16, g_rgb_rgba},          // Jxl
    {true, true, false, u16, g_rgb},                  // Cineon
    {true, false, false, u8_u16, g_rgb},              // Dicom
    {true, true, true, u8, rgb_rgba},                 // Iff
}};

bool starts(std::span<const std::uint8_t> b, std::size_t at, std::string_view text) {
  return b.size() >= at + text.size() && std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

// No bounds check: the caller makes sure that four bytes exist from at on.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Every brand word of an ISO base media "ftyp" box but the minor version.
template <class Test>
bool any_brand(std::span<const std::uint8_t> b, Test test) {
  // Twelve bytes hold the box size, the word "ftyp" and the major brand. The word itself is not
  // tested here; detect_image_format does that first.
  if (b.size() < 12) return false;
  const std::uint32_t box = be32(b, 0);
  std::size_t limit = 12;
  // A box size below 12 leaves just the major brand. Otherwise the search ends with the box, the
  // data or byte 64, whichever comes first, and skips a partial word: a complete box of 30 bytes
  // gives end = 28 and words at 8, 16, 20 and 24.
  if (box >= 12) limit = std::min({std::size_t{box}, b.size(), std::size_t{64}});
  const std::size_t end = 8 + (limit - 8) / 4 * 4;
  for (std::size_t at = 8; at + 4 <= end; at += 4) {
    if (at == 12) continue;  // the minor version
    if (test(std::string_view(reinterpret_cast<const char*>(b.data() + at), 4))) return true;
  }
  return false;
}

}  // namespace

std::string_view format_name(ImageFormat format) {
  const auto i = static_cast<std::size_t>(format);
  return i < names.size() ? names[i] : std::string_view("Png");
}

FormatCapabilities format_capabilities(ImageFormat format) {
  // An out-of-range value wraps around into the table, whereas format_name answers "Png" for it.
  const Row& r = table[static_cast<std::size_t>(format) % image_format_count];
  return FormatCapabilities{r.samples, r.layouts, r.decodable, r.encodable, r.keeps_alpha};
}

bool is_avif_brand(std::span<const std::uint8_t> bytes) {
  return any_brand(bytes, [](std::string_view w) { return w == "avif" || w == "avis"; });
}

bool is_heif_brand(std::span<const std::uint8_t> bytes) {
  return any_brand(bytes, [](std::string_view w) {
    for (std::string_view brand : {"mif1", "msf1", "miaf", "heic", "heix", "heim", "heis", "hevc", "hevx"}) {
      if (w == brand) return true;
    }
    return false;
  });
}

// Bytes 4 to 7 hold the chunk's length and are not looked at.
bool is_iff_ilbm(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 12 && starts(bytes, 0, "FORM") && (starts(bytes, 8, "ILBM") || starts(bytes, 8, "PBM "));
}

bool is_pcx_header(std::span<const std::uint8_t> b) {
  if (b.size() < 128 || b[0] != 0x0A || b[2] != 1) return false;
  const std::uint8_t version = b[1], bits = b[3], planes = b[65];
  if (version != 0 && version != 2 && version != 3 && version != 5) return false;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return false;
  if (planes < 1 || planes > 4) return false;
  const std::uint16_t xmin = le16(b, 4), ymin = le16(b, 6), xmax = le16(b, 8), ymax = le16(b, 10);
  if (xmax < xmin || ymax < ymin) return false;
  const std::uint16_t line = le16(b, 66);
  // 16-bit arithmetic throughout, wrapping as the header's fields do.
  const auto span = static_cast<std::uint16_t>(xmax - xmin + 1);
  // The bits of one plane's row: 640 pixels at 1 bit give 640 bits and needed = 80, the least that
  // line may be.
  const auto bits_total = static_cast<std::uint16_t>(span * bits);
  const auto needed = static_cast<std::uint16_t>(static_cast<std::uint16_t>(bits_total + 7) / 8);
  if (line == 0 || line < needed) return false;
  if (bits == 8) return planes == 1 || planes == 3;
  // At most four bits per pixel over all planes: four planes of 1 bit pass, two of 4 bits do not.
  return planes * bits < 5;
}

bool is_tga_file(std::span<const std::uint8_t> b) {
  if (b.size() <= 17) return false;
  // A TGA footer at the very end settles it without a look at the header; 26 bytes is that
  // footer's full size.
  if (b.size() > 25 && std::memcmp(b.data() + b.size() - 18, "TRUEVISION-XFILE.\0", 18) == 0) return true;
  const std::uint8_t map_type = b[1], type = b[2], entry = b[7], depth = b[16], descriptor = b[17];
  const std::uint16_t map_length = le16(b, 5), width = le16(b, 12), height = le16(b, 14);
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  if (width == 0 || height == 0 || descriptor >= 64) return false;
  if (type == 1 || type == 9) {
    if (map_type != 1 || map_length == 0) return false;
    if (entry != 15 && entry != 16 && entry != 24 && entry != 32) return false;
    return depth == 8;
  }
  // Types without a color map must leave its fields zero, which rules out unrelated data that
  // happens to have a valid type byte.
  if (map_type != 0 || entry != 0 || map_length != 0) return false;
  if (type == 3 || type == 11) return depth == 8 || depth == 16;
  return depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

std::optional<ImageFormat> detect_image_format(std::span<const std::uint8_t> b) {
  using F = ImageFormat;
  const std::size_t n = b.size();
  auto is = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    if (n < at + bytes.size()) return false;
    std::size_t i = at;
    for (std::uint8_t v : bytes) {
      if (b[i++] != v) return false;
    }
    return true;
  };
  if (is(0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return F::Png;
  if (is(0, {0xFF, 0xD8, 0xFF})) return F::Jpeg;
  if (is(0, {0xFF, 0x0A})) return F::Jxl;
  if (is(0, {0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58, 0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A})) return F::Jxl;
  if (is(0, {0x49, 0x49, 0x2A, 0x00}) || is(0, {0x4D, 0x4D, 0x00, 0x2A}) || is(0, {0x49, 0x49, 0x2B, 0x00}) ||
      is(0, {0x4D, 0x4D, 0x00, 0x2B})) {
    return F::Tiff;
  }
  if (n >= 12 && starts(b, 0, "RIFF") && starts(b, 8, "WEBP")) return F::WebP;
  if (starts(b, 0, "GIF87a") || starts(b, 0, "GIF89a")) return F::Gif;
  if (starts(b, 0, "qoif")) return F::Qoi;
  if (starts(b, 0, "DDS ")) return F::Dds;
  if (is(0, {0x76, 0x2F, 0x31, 0x01})) return F::OpenExr;
  if (starts(b, 0, "#?RADIANCE")) return F::Hdr;
  if (starts(b, 0, "#?RGBE")) return F::Hdr;
  // AVIF comes before HEIF because its files often list general brands such as mif1 too, which
  // is_heif_brand accepts.
  if (n >= 12 && starts(b, 4, "ftyp") && is_avif_brand(b)) return F::Avif;
  if (n >= 12 && starts(b, 4, "ftyp") && is_heif_brand(b)) return F::Heif;
  if (n >= 14 && starts(b, 0, "BM")) return F::Bmp;
  // The image count has to be nonzero as well, because four bytes this plain are weak evidence.
  if (n >= 6 && is(0, {0x00, 0x00, 0x01, 0x00}) && (b[4] != 0 || b[5] != 0)) return F::Ico;
  // Two characters are a weak signature, so whitespace has to follow: P6 and a newline pass, P6x
  // does not.
  if (n >= 3 && b[0] == 'P' && ((b[1] >= '1' && b[1] <= '7') || b[1] == 'f' || b[1] == 'F') &&
      (b[2] == 0x09 || b[2] == 0x0A || b[2] == 0x0C || b[2] == 0x0D || b[2] == 0x20)) {
    return F::Pnm;
  }
  if (starts(b, 0, "SDPX") || starts(b, 0, "XPDS")) return F::Dpx;
  if (is(0, {0x80, 0x2A, 0x5F, 0xD7})) return F::Cineon;
  if (n >= 132 && starts(b, 128, "DICM")) return F::Dicom;
  if (is_iff_ilbm(b)) return F::Iff;
  if (starts(b, 0, "SIMPLE  =")) return F::Fits;
  if (starts(b, 0, "/* XPM */")) return F::Xpm;
  if (starts(b, 0, "! XPM2\n")) return F::Xpm;
  if (starts(b, 0, "! XPM2\r\n")) return F::Xpm;
  // Both tests accept data whose header values are merely plausible, so the signatures have to be
  // tried before them.
  if (is_pcx_header(b)) return F::Pcx;
  if (is_tga_file(b)) return F::Tga;
  return std::nullopt;
}

}  // namespace varnosta::image
