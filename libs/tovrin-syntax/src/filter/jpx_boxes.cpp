/*
 * Walks the length-prefixed boxes of a JP2 file to find its codestream, look for a palette, or
 * rewrite unknown colour space numbers in a copy. read_box checks one box against the range that
 * encloses it, and find_box steps over siblings with it. To look inside a box, a function passes
 * that box's content and end as the next range, so offsets stay absolute in the whole data. A raw
 * codestream has no boxes and is recognised by its opening markers.
 */
#include "filter/jpx_boxes.hpp"

#include <cstdint>

namespace tovrin::syntax {
namespace {

struct Box {
  std::uint32_t type = 0;
  std::size_t content = 0;  // offset of the content
  std::size_t end = 0;      // offset after the box
};

std::uint32_t be32(ByteView d, std::size_t at) {
  return std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 | std::uint32_t{d[at + 2]} << 8 | d[at + 3];
}

constexpr std::uint32_t tag(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// The box at `at` inside [at, limit); nothing for a malformed one.
std::optional<Box> read_box(ByteView d, std::size_t at, std::size_t limit) {
  if (at + 8 > limit) return std::nullopt;
  const std::uint64_t length = be32(d, at);
  Box box;
  box.type = be32(d, at + 4);
  std::uint64_t total = length;
  box.content = at + 8;
  // Length 1 means that a 64-bit length follows the type, so the header is 16 bytes long instead
  // of 8.
  if (length == 1) {
    if (at + 16 > limit) return std::nullopt;
    total = std::uint64_t{be32(d, at + 8)} << 32 | be32(d, at + 12);
    box.content = at + 16;
  } else if (length == 0) {
    // Length 0 runs to the end of the enclosing range, which for a nested box is its parent's end.
    total = limit - at;
  }
  // The length counts the header: 8 is an empty box and 5 is refused. This also keeps end above
  // at, so a walk over boxes moves forward.
  if (total < box.content - at || total > limit - at) return std::nullopt;
  box.end = at + static_cast<std::size_t>(total);
  return box;
}

std::optional<Box> find_box(ByteView d, std::size_t from, std::size_t limit, std::uint32_t type) {
  std::size_t at = from;
  while (at < limit) {
    auto box = read_box(d, at, limit);
    if (!box) return std::nullopt;
    if (box->type == type) return box;
    if (box->end <= at) return std::nullopt;
    at = box->end;
  }
  return std::nullopt;
}

bool offsets_zero_at(ByteView d, std::size_t at) {
  if (at + 24 > d.size()) return false;
  if (d[at] != 0xFF || d[at + 1] != 0x4F || d[at + 2] != 0xFF || d[at + 3] != 0x51) return false;
  // The markers, segment length, capabilities and image size take 2 + 2 + 2 + 2 + 4 + 4 = 16 bytes
  // before the two offsets.
  return be32(d, at + 16) == 0 && be32(d, at + 20) == 0;
}

}  // namespace

bool jpx_offsets_are_zero(ByteView data) {
  if (offsets_zero_at(data, 0)) return true;
  auto codestream = find_box(data, 0, data.size(), tag("jp2c"));
  return codestream && offsets_zero_at(data, codestream->content);
}

ByteView jpx_codestream(ByteView data) {
  if (data.size() >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51) return data;
  auto codestream = find_box(data, 0, data.size(), tag("jp2c"));
  if (!codestream) return {};
  return data.subspan(codestream->content, codestream->end - codestream->content);
}

bool jpx_has_palette(ByteView data) {
  auto header = find_box(data, 0, data.size(), tag("jp2h"));
  return header && find_box(data, header->content, header->end, tag("pclr")).has_value();
}

std::optional<std::vector<std::uint8_t>> jpx_repair_colour_boxes(ByteView data) {
  auto header = find_box(data, 0, data.size(), tag("jp2h"));
  if (!header) return std::nullopt;
  auto ihdr = find_box(data, header->content, header->end, tag("ihdr"));
  if (!ihdr || ihdr->content + 10 > ihdr->end) return std::nullopt;
  // The component count follows the four-byte height and width.
  const unsigned count = unsigned{data[ihdr->content + 8]} << 8 | data[ihdr->content + 9];
  std::uint32_t replacement = 0;
  switch (count) {
    case 1: replacement = 17; break;
    case 3: replacement = 16; break;
    case 4: replacement = 12; break;
    default: return std::nullopt;
  }
  std::vector<std::uint8_t> copy(data.begin(), data.end());
  bool rewritten = false;
  std::size_t at = header->content;
  while (at < header->end) {
    auto box = read_box(data, at, header->end);
    if (!box) return std::nullopt;
    if (box->type == tag("colr") && box->content < box->end && data[box->content] == 1) {
      // Three single bytes precede the four-byte colour space number, hence 7.
      if (box->end - box->content < 7) return std::nullopt;
      const std::uint32_t space = be32(data, box->content + 3);
      const bool known = space == 12 || space == 14 || space == 16 || space == 17 || space == 18 ||
                         space == 20 || space == 21;
      if (!known) {
        // Written high byte first. The copy has the same size as the data, so offsets found in one
        // hold in the other.
        for (int k = 0; k < 4; ++k) copy[box->content + 3 + k] = static_cast<std::uint8_t>(replacement >> (24 - 8 * k));
        rewritten = true;
      }
    }
    if (box->end <= at) return std::nullopt;
    at = box->end;
  }
  if (!rewritten) return std::nullopt;
  return copy;
}

}  // namespace tovrin::syntax
