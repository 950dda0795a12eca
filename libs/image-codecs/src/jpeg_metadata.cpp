// What a JPEG file carries besides its pixels: JFIF, Exif, XMP, ICC,
// Photoshop, Adobe and comment segments and the first frame header.
#include "image-codecs/image_metadata.hpp"

#include "jpeg_segments.hpp"
#include "resolution_check.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace varnosta::image {

namespace {

// Collects a JPEG's metadata in two passes: one over the segments for profile, Exif, XMP,
// Photoshop data and frame size, and one over the whole file for comments and trailing bytes.
// Segments of an unexpected form are passed over, so a damaged file gives a partly filled result
// and no error. ICC chunks are gathered first and joined after the walk, since they may arrive in
// any order. The resolution is chosen last, because it depends on which sources were found.
// icc_xyz_tag stands apart and builds bytes for a profile.
constexpr std::string_view xmp_identifier{"http://ns.adobe.com/xap/1.0/\0", 29};
// The explicit lengths keep the closing NUL in the identifier: 11 characters and the NUL make 12.
// Payload offsets further down rely on these lengths.
constexpr std::string_view icc_identifier{"ICC_PROFILE\0", 12};
constexpr std::string_view photoshop_identifier{"Photoshop 3.0\0", 14};
constexpr std::size_t photoshop_cap = 16777215;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool starts(std::span<const std::uint8_t> b, std::string_view text) {
  // The size test comes first so that memcmp does not read past a short payload.
  return b.size() >= text.size() && std::memcmp(b.data(), text.data(), text.size()) == 0;
}

// data is a view into the file's bytes, so chunks must be joined while the file is still in
// memory.
struct IccChunk {
  std::uint8_t sequence, count;
  std::span<const std::uint8_t> data;
};

std::optional<std::vector<std::uint8_t>> join_icc_chunks(std::vector<IccChunk> chunks) {
  if (chunks.empty()) return std::nullopt;
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const IccChunk& a, const IccChunk& b) { return a.sequence < b.sequence; });
  // A lone chunk is accepted whatever its sequence and count say; the numbering is checked only
  // when there are several.
  if (chunks.size() == 1) return std::vector<std::uint8_t>(chunks[0].data.begin(), chunks[0].data.end());
  if (chunks[0].count != chunks.size()) return std::nullopt;
  std::vector<std::uint8_t> profile;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // After sorting, the sequence has to run 1, 2, 3 without gaps. Numbers 1, 1, 2 with count 3
    // fail at the second chunk, so a duplicate drops the whole profile and does not give a garbled
    // one.
    if (chunks[i].sequence != i + 1 || chunks[i].count != chunks[0].count) return std::nullopt;
    profile.insert(profile.end(), chunks[i].data.begin(), chunks[i].data.end());
  }
  return profile;
}

// The resolution of the Photoshop ResolutionInfo resource (0x03ED).
Resolution photoshop_resolution(std::span<const std::uint8_t> block) {
  std::size_t pos = 0;
  // pos stays at or below the block size, so this subtraction cannot wrap.
  while (block.size() - pos >= 4) {
    const std::uint8_t* sig = block.data() + pos;
    if (block.size() - pos < 7) return {};  // signature, id and the name's length byte
    const std::uint16_t id = be16(sig + 4);
    // The name is a length byte plus text, padded to an even total: an empty name takes 2 bytes,
    // one of 4 or 5 characters takes 6.
    std::size_t name = 1 + std::size_t{sig[6]};
    name += name & 1;
    const std::size_t size_at = pos + 6 + name;
    if (size_at > block.size() || block.size() - size_at < 4) return {};
    const std::uint32_t size = be32(block.data() + size_at);
    const std::size_t data_at = size_at + 4;
    if (std::memcmp(sig, "8BIM", 4) == 0 && id == 0x03ED) {
      // Both values are read from the first 12 bytes of the data, but a resource shorter than 16
      // is rejected as incomplete.
      if (size > block.size() - data_at || size < 16) return {};
      // 16.16 fixed point: 0x00480000 / 65536 = 72. The vertical value starts 8 bytes in, after
      // the horizontal one and the fields that follow it.
      const double h = be32(block.data() + data_at) / 65536.0;
      const double v = be32(block.data() + data_at + 8) / 65536.0;
      return checked_resolution(h, v);
    }
    // Odd-sized data is followed by a pad byte. The sum is made in 64 bits because size can be
    // close to 4 GiB and would overflow a 32-bit size_t.
    const std::uint64_t next = std::uint64_t{data_at} + size + (size & 1);
    if (next > block.size()) return {};
    pos = static_cast<std::size_t>(next);
  }
  return {};
}

// The comment segments of the whole file, past the scans, and what follows
// the end of the picture.
void read_comments(std::span<const std::uint8_t> file, JpegMetadata& out) {
  jpeg_segments::walk_file(file, [&](const jpeg_segments::Piece& piece) {
    const auto text = [](std::span<const std::uint8_t> b) {
      // Bytes are taken as they are, with no check of the encoding; embedded NULs survive because
      // the length is passed along.
      return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    };
    if (piece.kind == jpeg_segments::PieceKind::Segment && piece.segment.code == 0xFE) {
      out.comments.push_back(text(piece.segment.payload));
    } else if (piece.kind == jpeg_segments::PieceKind::Trailing) {
      out.trailing = text(piece.bytes);
    }
  });
}

}  // namespace

JpegMetadata read_jpeg_metadata(std::span<const std::uint8_t> file) {
  JpegMetadata out;
  if (file.size() < 6) return out;
  Resolution jfif;
  std::vector<IccChunk> icc;
  jpeg_segments::walk(file, [&](const jpeg_segments::Segment& segment) {
    const std::uint8_t code = segment.code;
    const auto payload = segment.payload;
    if (code == 0xE0) {
      // Bytes 7 to 11 are read below, so at least 12 are needed.
      if (payload.size() > 11 && starts(payload, std::string_view("JFIF\0", 5))) {
        const std::uint16_t xd = be16(payload.data() + 8), yd = be16(payload.data() + 10);
        const std::uint8_t units = payload[7];
        // A later JFIF segment replaces an earlier one, even when it gives no usable density
        // itself.
        jfif = {};
        if (xd != 0 && yd != 0) {
          if (units == 1) jfif = checked_resolution(xd, yd);
          // Unit 2 is dots per centimetre: 118 becomes 118 x 2.54 = 299.72 per inch. Unit 0 states
          // only an aspect ratio and leaves jfif empty.
          if (units == 2) jfif = checked_resolution(xd * 2.54, yd * 2.54);
        }
      }
    } else if (code == 0xE1) {
      if (payload.size() >= 6 && starts(payload, std::string_view("Exif\0\0", 6))) {
        // The first Exif segment wins, stored without its 6-byte identifier.
        if (!out.exif) out.exif.emplace(payload.begin() + 6, payload.end());
      } else if (payload.size() > 28 && starts(payload, xmp_identifier) && !out.xmp) {
        std::string_view text(reinterpret_cast<const char*>(payload.data() + 29), payload.size() - 29);
        // XMP that is not valid UTF-8 leaves out.xmp empty, so a later segment can still supply
        // it.
        if (base::is_valid_utf8(text)) {
          while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
          out.xmp.emplace(text);
        }
      }
    } else if (code == 0xE2) {
      if (payload.size() >= 14 && starts(payload, icc_identifier)) {
        // Byte 12 is the chunk's sequence number and byte 13 the total; the profile data starts at
        // 14.
        icc.push_back({payload[12], payload[13], payload.subspan(14)});
      }
    } else if (code == 0xED) {
      if (payload.size() >= 14 && starts(payload, photoshop_identifier)) {
        if (!out.photoshop_resources) out.photoshop_resources.emplace();
        // Resource data can span several segments, so payloads are appended in file order. The cap
        // is tested before appending, so the total may pass it by up to one payload.
        if (out.photoshop_resources->size() <= photoshop_cap) {
          out.photoshop_resources->insert(out.photoshop_resources->end(), payload.begin() + 14, payload.end());
        }
      }
    } else if (code == 0xEE) {
      if (payload.size() > 11 && starts(payload, "Adobe")) {
        out.adobe_present = true;
        out.adobe_transform = payload[11];
      }
    } else if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      // Only the first frame header counts. Its byte 0 is the precision, followed by two bytes of
      // height, two of width and the component count.
      if (!out.frame_found && payload.size() >= 6) {
        out.frame_found = true;
        out.height = be16(payload.data() + 1);
        out.width = be16(payload.data() + 3);
        out.components = payload[5];
      }
    }
    return true;
  });
  read_comments(file, out);
  out.icc_profile = join_icc_chunks(std::move(icc));
  Resolution resolution;
  // Sources are tried in the order Photoshop, XMP, Exif, JFIF, and the first that yields a present
  // resolution is used. An unusable value in one falls through to the next.
  if (out.photoshop_resources) resolution = photoshop_resolution(*out.photoshop_resources);
  if (!resolution.present() && out.xmp) resolution = xmp_resolution(*out.xmp);
  if (!resolution.present() && out.exif) resolution = exif_resolution(*out.exif);
  if (!resolution.present()) resolution = jfif;
  out.resolution = resolution;
  return out;
}

std::array<std::uint8_t, 20> icc_xyz_tag(double x, double y, double z) {
  // The remaining 16 bytes start as zero; bytes 4 to 7 stay so, and the three values fill 8 to 19.
  std::array<std::uint8_t, 20> out{'X', 'Y', 'Z', ' '};
  auto fixed = [](double v) -> std::int32_t {
    // Out-of-range doubles and NaN have no defined conversion to an integer, so they are saturated
    // or set to 0 before the cast.
    if (std::isnan(v)) return 0;
    const double r = std::round(v * 65536.0);
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
  };
  const double values[] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    const auto u = static_cast<std::uint32_t>(fixed(values[i]));
    // Writes the high byte first. 0.9642 x 65536 rounds to 63190, stored as 00 00 F6 D6; -1.0
    // becomes FF FF 00 00 through the unsigned conversion.
    for (int k = 0; k < 4; ++k) out[8 + 4 * i + k] = static_cast<std::uint8_t>(u >> (24 - 8 * k));
  }
  return out;
}

}  // namespace varnosta::image
