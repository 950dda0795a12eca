/*
 * Parses a JBIG2 page and its optional globals into a list of segments plus the page's size and
 * flags. Globals and page data are joined into one buffer, and each segment records its data as an
 * offset into that buffer, which the parsed page keeps alive. SegmentReader reads headers and
 * locates data parts in either file organisation or in a bare run of segments. The list is then
 * sorted by number before the page information is looked up. Segment contents are decoded later,
 * through decode_segments.
 */
#include "tovrin-jbig2/jbig2_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/checked.hpp"
#include "bitmap.hpp"
#include "error_codes.hpp"
#include "reader.hpp"
#include "segment_kind.hpp"

namespace tovrin::jbig2 {
namespace {

// The most segments, and referred-to references, of the globals and the
// page together.
constexpr std::uint64_t max_segments = 0x100000;
constexpr std::uint64_t max_references = 0x400000;
constexpr std::uint32_t unknown_length = 0xFFFFFFFF;
constexpr std::array<std::uint8_t, 8> file_id = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

// One instance is passed by reference to the readers of both parts, so the limits apply to their
// sum.
struct Counters {
  std::uint64_t segments = 0;
  std::uint64_t references = 0;
};

// Reads segments from a part of the joined bytes that starts at `base`.
class SegmentReader {
 public:
  // `base` is where the part lies in the joined buffer; without it, data offsets of page segments
  // would point into the globals.
  SegmentReader(std::span<const std::uint8_t> part, std::uint64_t base, bool from_globals,
                Counters& counters)
      : reader_(part), base_(base), from_globals_(from_globals), counters_(counters) {}

  Jbig2Reader& reader() { return reader_; }

  // A segment header (T.88 7.2); data_length holds the field as read.
  Result<Jbig2Segment> header() {
    Jbig2Segment s;
    s.from_globals = from_globals_;
    auto number = reader_.u32();
    if (!number) return fail(number.error());
    s.number = *number;
    auto flags = reader_.u8();
    if (!flags) return fail(flags.error());
    s.flags = *flags;
    s.type = *flags & 0x3F;
    if (!segment_kind(s.type)) return fail(errors::unknown_segment_type);
    auto first = reader_.u8();
    if (!first) return fail(first.error());
    // The top three bits hold the count directly when it is 0 to 4. The value 7 announces a long
    // form with a 29-bit count, and 5 and 6 are invalid.
    std::uint32_t count = *first >> 5;
    if (count == 5 || count == 6) return fail(errors::invalid_referred_count);
    if (count <= 4) {
      for (std::uint32_t k = 0; k <= count; ++k) s.retain.push_back(((*first >> k) & 1) != 0);
    } else {
      // The length is tested up front here and below, so the reads that follow are dereferenced
      // without their own checks.
      if (reader_.bytes_left() < 3) return fail(errors::unexpected_end);
      count = ((std::uint32_t{*first} & 0x1F) << 24) | (std::uint32_t{*reader_.u8()} << 16);
      count |= std::uint32_t{*reader_.u8()} << 8;
      count |= *reader_.u8();
      if (count > 65535) return fail(errors::invalid_referred_count);
      // There are count + 1 retain flags, rounded up to whole bytes: a count of 8 means 9 flags in
      // 2 bytes. The inner loop stops at count + 1 and ignores the padding bits.
      const std::uint32_t bytes = (count + 1 + 7) / 8;
      if (reader_.bytes_left() < bytes) return fail(errors::unexpected_end);
      for (std::uint32_t b = 0; b < bytes; ++b) {
        const std::uint8_t v = *reader_.u8();
        for (unsigned k = 0; k < 8 && s.retain.size() <= count; ++k) {
          s.retain.push_back(((v >> k) & 1) != 0);
        }
      }
    }
    // The width of each reference depends on this segment's own number: 1 byte up to 256, 2 bytes
    // up to 65536, 4 bytes beyond.
    const unsigned size = s.number <= 256 ? 1 : s.number <= 65536 ? 2 : 4;
    s.referred_to.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
      if (reader_.bytes_left() < size) return fail(errors::unexpected_end);
      const std::uint32_t r = size == 1 ? *reader_.u8() : size == 2 ? *reader_.u16() : *reader_.u32();
      // References must point to lower numbers, which rules out cycles and self-references.
      if (r >= s.number) return fail(errors::forward_reference);
      s.referred_to.push_back(r);
    }
    if ((s.flags & 0x40) != 0) {
      auto page = reader_.u32();
      if (!page) return fail(page.error());
      s.page = *page;
    } else {
      auto page = reader_.u8();
      if (!page) return fail(page.error());
      s.page = *page;
    }
    auto length = reader_.u32();
    if (!length) return fail(length.error());
    s.data_length = *length;
    s.length_known = *length != unknown_length;
    return s;
  }

  // Counts a segment against the limits of the whole stream.
  Status count(const Jbig2Segment& s) {
    counters_.segments = base::saturating_add<std::uint64_t>(counters_.segments, 1);
    counters_.references =
        base::saturating_add<std::uint64_t>(counters_.references, s.referred_to.size());
    if (counters_.segments > max_segments || counters_.references > max_references) {
      return fail(errors::too_many_segments);
    }
    return {};
  }

  // The data part that follows at the reader's position.
  Status data(Jbig2Segment& s) {
    const std::span<const std::uint8_t> rest = reader_.rest();
    std::uint64_t length = s.data_length;
    if (!s.length_known) {
      // With an unknown length the end has to be searched for. The first 17 bytes are the region
      // information and byte 17 holds the flags, whose low bit selects the MMR marker 00 00 over
      // the arithmetic one FF AC.
      if (rest.size() < 18) return fail(errors::unexpected_end);
      const bool mmr = (rest[17] & 1) != 0;
      const std::uint8_t m0 = mmr ? 0x00 : 0xFF;
      const std::uint8_t m1 = mmr ? 0x00 : 0xAC;
      std::optional<std::size_t> found;
      for (std::size_t i = 18; i + 6 <= rest.size(); ++i) {
        if (rest[i] == m0 && rest[i + 1] == m1) {
          found = i;
          break;
        }
      }
      if (!found) return fail(errors::missing_end_marker);
      // Includes the two marker bytes and the four-byte row count after them: a marker at index
      // 100 gives a length of 106.
      length = *found + 6;
    } else if (rest.size() < length) {
      return fail(errors::unexpected_end);
    }
    // Taken before the skip, while the reader still stands at the start of the data. The length
    // stored next replaces the unknown-length value with the real one.
    s.data_offset = base_ + reader_.byte_position();
    s.data_length = length;
    (void)reader_.skip_bytes(length);
    return {};
  }

  // Segment after segment until an end-of-file segment or the end.
  Status sequential(std::vector<Jbig2Segment>& out) {
    while (!reader_.at_end()) {
      auto s = header();
      if (!s) return fail(s.error());
      if (auto r = data(*s); !r) return r;
      if (auto r = count(*s); !r) return r;
      const bool end = s->type == 51;
      out.push_back(std::move(*s));
      if (end) break;
    }
    return {};
  }

  // All headers first, then the data parts in the same order.
  Status random_access(std::vector<Jbig2Segment>& out) {
    // Data parts start only after the last header, so no offset can be set until all headers are
    // read. If the headers run to the end of the input, any segment with a nonzero length then
    // fails in data().
    std::vector<Jbig2Segment> headers;
    while (!reader_.at_end()) {
      auto s = header();
      if (!s) return fail(s.error());
      if (auto r = count(*s); !r) return r;
      const bool end = s->type == 51;
      headers.push_back(std::move(*s));
      if (end) break;
    }
    for (Jbig2Segment& s : headers) {
      if (auto r = data(s); !r) return r;
      out.push_back(std::move(s));
    }
    return {};
  }

 private:
  Jbig2Reader reader_;
  std::uint64_t base_;
  bool from_globals_;
  Counters& counters_;
};

// The segments of a JBIG2 file (with its header) at `base`.
Status read_file(std::span<const std::uint8_t> part, std::uint64_t base, Counters& counters,
                 std::vector<Jbig2Segment>& out) {
  if (part.size() < 9) return fail(errors::unexpected_end);
  const std::uint8_t flags = part[8];
  if (flags > 15) return fail(errors::reserved_bits_set);
  // Eight identifier bytes and the flags, plus a four-byte page count unless bit 1 says that the
  // count is unknown.
  const std::size_t header = (flags & 2) != 0 ? 9 : 13;
  if (part.size() < header) return fail(errors::unexpected_end);
  SegmentReader segments(part.subspan(header), base + header, false, counters);
  return (flags & 1) != 0 ? segments.sequential(out) : segments.random_access(out);
}

class BuiltInDecoder final : public Jbig2Decoder {
 public:
  std::expected<Jbig2ParsedPage, Jbig2Error> parse(
      std::span<const std::uint8_t> page_data,
      std::optional<std::span<const std::uint8_t>> globals) const override {
    return decode_jbig2(page_data, globals);
  }
  std::expected<void, Jbig2Error> decode_segments(const Jbig2ParsedPage& page,
                                                  Jbig2DecoderState& state,
                                                  std::uint64_t& allowance) const override {
    return jbig2_decode_segments(page, state, allowance);
  }
};

}  // namespace

std::expected<Jbig2ParsedPage, Jbig2Error> decode_jbig2(
    std::span<const std::uint8_t> page_data,
    std::optional<std::span<const std::uint8_t>> globals) {
  const std::size_t global_size = globals ? globals->size() : 0;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  bytes->reserve(global_size + page_data.size());
  if (globals) bytes->insert(bytes->end(), globals->begin(), globals->end());
  bytes->insert(bytes->end(), page_data.begin(), page_data.end());
  const std::span<const std::uint8_t> all(*bytes);

  Jbig2ParsedPage page;
  Counters counters;
  if (global_size > 0) {
    SegmentReader reader(all.first(global_size), 0, true, counters);
    if (auto r = reader.sequential(page.segments); !r) return fail(r.error());
  }
  const std::span<const std::uint8_t> own = all.subspan(global_size);
  if (own.size() >= 8 && std::memcmp(own.data(), file_id.data(), file_id.size()) == 0) {
    if (auto r = read_file(own, global_size, counters, page.segments); !r) return fail(r.error());
  } else {
    SegmentReader reader(own, global_size, false, counters);
    if (auto r = reader.sequential(page.segments); !r) return fail(r.error());
  }
  // Being stable, the sort keeps segments with equal numbers in reading order, with those from the
  // globals first.
  std::stable_sort(page.segments.begin(), page.segments.end(),
                   [](const Jbig2Segment& a, const Jbig2Segment& b) { return a.number < b.number; });

  // The page's stripe height is the largest end row plus one: end rows 99 and 199 give 200. Row
  // 0xFFFFFFFF is skipped because adding one would wrap to 0. data() has already checked that the
  // bytes read here exist.
  for (const Jbig2Segment& s : page.segments) {
    if (s.type != 50 || s.data_length != 4) continue;
    const std::uint32_t row = load_u32(all, static_cast<std::size_t>(s.data_offset));
    if (row == 0xFFFFFFFF) continue;
    page.stripe_height = std::max(page.stripe_height.value_or(0), row + 1);
  }
  auto info = std::find_if(page.segments.begin(), page.segments.end(),
                           [](const Jbig2Segment& s) { return s.type == 48; });
  if (info == page.segments.end()) return fail(errors::missing_page_information);
  if (info->data_length < 19) return fail(errors::unexpected_end);
  const auto at = static_cast<std::size_t>(info->data_offset);
  std::uint32_t width = load_u32(all, at);
  std::uint32_t height = load_u32(all, at + 4);
  // This value means that the height is unknown at the start of the page, so it comes from the
  // end-of-stripe segments collected above.
  if (height == 0xFFFFFFFF) {
    if (!page.stripe_height) return fail(errors::unknown_page_height);
    height = *page.stripe_height;
  }
  if (width == 0 || height == 0) return fail(errors::empty_page);
  if (!bitmap_size_allowed(width, height)) return fail(errors::bitmap_too_large);
  page.width = width;
  page.height = height;
  page.page_flags = all[at + 16];
  page.striping = static_cast<std::uint16_t>((all[at + 17] << 8) | all[at + 18]);
  // Moves only the shared pointer; the buffer that the segment offsets refer to stays where it is.
  page.bytes = std::move(bytes);
  return page;
}

const Jbig2Decoder& default_jbig2_decoder() {
  // Created on the first call and shared by all callers; it has no data members, and decoding
  // state is passed in by the caller.
  static const BuiltInDecoder decoder;
  return decoder;
}

}  // namespace tovrin::jbig2
