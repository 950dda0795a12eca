// Picture files rid of what they say about their author, their place and
// their making, with every byte the decoder reads kept as it was.
#include "image-codecs/metadata_removal.hpp"

#include "jpeg_segments.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace varnosta::image {

namespace {

using Bytes = std::vector<std::uint8_t>;

bool starts(std::span<const std::uint8_t> b, std::string_view text) {
  return b.size() >= text.size() && std::memcmp(b.data(), text.data(), text.size()) == 0;
}

void append(Bytes& out, std::span<const std::uint8_t> b) {
  out.insert(out.end(), b.begin(), b.end());
}

// What becomes of one JPEG segment: kept, dropped, or (a JFIF header with a
// thumbnail or bytes past its fields) cut to its fourteen bytes of fields.
enum class SegmentFate { Keep, Drop, JfifFields };

SegmentFate jpeg_segment_fate(std::uint8_t code, std::span<const std::uint8_t> payload) {
  if (code == 0xE0) {
    // JFIF: version, units, densities, then the thumbnail's size and pixels.
    if (!starts(payload, std::string_view("JFIF\0", 5))) return SegmentFate::Drop;
    if (payload.size() < 14) return SegmentFate::Keep;
    return payload.size() == 14 && payload[12] == 0 && payload[13] == 0 ? SegmentFate::Keep
                                                                        : SegmentFate::JfifFields;
  }
  if (code == 0xE2)
    return starts(payload, std::string_view("ICC_PROFILE\0", 12)) ? SegmentFate::Keep
                                                                  : SegmentFate::Drop;
  if (code == 0xEE) return starts(payload, "Adobe") ? SegmentFate::Keep : SegmentFate::Drop;
  if ((code >= 0xE1 && code <= 0xEF) || code == 0xFE) return SegmentFate::Drop;
  return SegmentFate::Keep;
}

// The main header of a JPEG 2000 codestream (FF 4F ...) without its
// comment (COM) segments: everything from the first tile part on is kept.
std::optional<PictureWithoutMetadata> codestream_without_comments(std::span<const std::uint8_t> c) {
  if (c.size() < 2 || c[0] != 0xFF || c[1] != 0x4F) return std::nullopt;
  PictureWithoutMetadata out;
  out.file.assign(c.begin(), c.begin() + 2);
  std::size_t pos = 2;
  while (pos + 4 <= c.size() && c[pos] == 0xFF && c[pos + 1] != 0x90 && c[pos + 1] != 0xD9) {
    const std::size_t length = static_cast<std::size_t>(c[pos + 2]) << 8 | c[pos + 3];
    if (length < 2 || length > c.size() - pos - 2) break;
    if (c[pos + 1] == 0x64) {
      ++out.pieces;
    } else {
      append(out.file, c.subspan(pos, length + 2));
    }
    pos += 2 + length;
  }
  if (out.pieces == 0) return std::nullopt;
  append(out.file, c.subspan(pos));
  return out;
}

void put_be32(Bytes& out, std::uint64_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

namespace {

// The pieces the JPEG file loses, counted; with `out`, the file without them
// written there (after its SOI), every kept piece copied whole.
std::uint64_t jpeg_walk(std::span<const std::uint8_t> file, Bytes* out) {
  std::uint64_t pieces = 0;
  const auto keep = [&](std::span<const std::uint8_t> bytes) {
    if (out != nullptr) append(*out, bytes);
  };
  jpeg_segments::walk_file(file, [&](const jpeg_segments::Piece& piece) {
    if (piece.kind == jpeg_segments::PieceKind::Trailing) {
      // Whatever follows the end: a second picture, another program's data.
      ++pieces;
      return;
    }
    if (piece.kind != jpeg_segments::PieceKind::Segment) {
      keep(piece.bytes);
      return;
    }
    const std::span<const std::uint8_t> payload = piece.segment.payload;
    switch (jpeg_segment_fate(piece.segment.code, payload)) {
      case SegmentFate::Keep:
        keep(piece.bytes);
        break;
      case SegmentFate::Drop:
        ++pieces;
        break;
      case SegmentFate::JfifFields: {
        const std::uint8_t head[] = {0xFF, 0xE0, 0x00, 0x10};
        const std::uint8_t no_thumbnail[] = {0, 0};
        keep(head);
        keep(payload.subspan(0, 12));
        keep(no_thumbnail);
        ++pieces;
        break;
      }
    }
  });
  return pieces;
}

bool is_jpeg(std::span<const std::uint8_t> file) {
  return file.size() >= 4 && file[0] == 0xFF && file[1] == 0xD8;
}

}  // namespace

std::optional<PictureWithoutMetadata> jpeg_without_metadata(std::span<const std::uint8_t> file) {
  if (!is_jpeg(file)) return std::nullopt;
  PictureWithoutMetadata out;
  out.file.reserve(file.size());
  append(out.file, file.subspan(0, 2));
  out.pieces = jpeg_walk(file, &out.file);
  if (out.pieces == 0) return std::nullopt;
  return out;
}

std::uint64_t jpeg_metadata_pieces(std::span<const std::uint8_t> file) {
  return is_jpeg(file) ? jpeg_walk(file, nullptr) : 0;
}

std::optional<PictureWithoutMetadata> jpx_without_metadata(std::span<const std::uint8_t> file) {
  if (auto bare = codestream_without_comments(file)) return bare;
  constexpr std::uint8_t signature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (file.size() < sizeof signature ||
      std::memcmp(file.data(), signature, sizeof signature) != 0) {
    return std::nullopt;
  }
  // The top-level boxes, each read whole before anything is changed: a
  // file whose boxes do not read is left as it is. One that places its
  // codestream by byte offsets (a fragment table) is too, its pieces
  // counted.
  struct Box {
    std::size_t at = 0, header = 0, size = 0;
    std::string_view type;
  };
  std::vector<Box> boxes;
  std::size_t pos = 0;
  while (pos < file.size()) {
    if (file.size() - pos < 8) return std::nullopt;
    const std::uint8_t* p = file.data() + pos;
    std::uint64_t size =
        std::uint64_t{p[0]} << 24 | std::uint64_t{p[1]} << 16 | std::uint64_t{p[2]} << 8 | p[3];
    std::size_t header = 8;
    if (size == 1) {
      if (file.size() - pos < 16) return std::nullopt;
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | p[i];
      header = 16;
    } else if (size == 0) {
      size = file.size() - pos;
    }
    if (size < header || size > file.size() - pos) return std::nullopt;
    const std::string_view type(reinterpret_cast<const char*>(p + 4), 4);
    boxes.push_back({pos, header, static_cast<std::size_t>(size), type});
    pos += static_cast<std::size_t>(size);
  }
  const bool fragments =
      std::any_of(boxes.begin(), boxes.end(), [](const Box& box) { return box.type == "ftbl"; });
  PictureWithoutMetadata out;
  if (!fragments) out.file.reserve(file.size());
  for (const Box& box : boxes) {
    if (box.type == "xml " || box.type == "uuid" || box.type == "uinf" || box.type == "jp2i" ||
        box.type == "asoc") {
      ++out.pieces;
      continue;
    }
    const std::span<const std::uint8_t> whole = file.subspan(box.at, box.size);
    if (fragments) {
      if (box.type == "jp2c") {
        if (auto stream = codestream_without_comments(whole.subspan(box.header)))
          out.pieces += stream->pieces;
      }
      continue;
    }
    if (box.type == "jp2c") {
      if (auto stream = codestream_without_comments(whole.subspan(box.header))) {
        out.pieces += stream->pieces;
        const std::uint64_t size = 8 + stream->file.size();
        if (size > 0xFFFFFFFFu) {
          put_be32(out.file, 1);
          append(out.file, whole.subspan(4, 4));
          put_be32(out.file, (size + 8) >> 32);
          put_be32(out.file, (size + 8) & 0xFFFFFFFFu);
        } else {
          put_be32(out.file, size);
          append(out.file, whole.subspan(4, 4));
        }
        append(out.file, stream->file);
        continue;
      }
    }
    append(out.file, whole);
  }
  if (out.pieces == 0) return std::nullopt;
  out.left_as_is = fragments;
  return out;
}

}  // namespace varnosta::image
