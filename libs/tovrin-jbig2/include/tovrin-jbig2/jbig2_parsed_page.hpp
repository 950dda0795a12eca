#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tovrin::jbig2 {

// One segment of a JBIG2 stream as parsed: its header and where its data
// lies in the bytes that the page holds.
struct Jbig2Segment {
  std::uint32_t number = 0;
  std::uint8_t type = 0;                     // the T.88 segment type (the low 6 flag bits)
  std::uint8_t flags = 0;                    // the segment header flags byte
  std::vector<std::uint32_t> referred_to;    // referred-to segment numbers
  std::vector<bool> retain;                  // this segment's, then each referred-to one's
  std::uint32_t page = 0;                    // page association
  std::uint64_t data_offset = 0;             // into Jbig2ParsedPage::bytes
  std::uint64_t data_length = 0;
  // False when the header gave no data length (0xFFFFFFFF): the data then
  // runs through the end marker and the row count after it.
  bool length_known = true;
  bool from_globals = false;                 // the segment came from the globals stream
};

// A page's segments ready for decoding: the globals' segments first, then
// the page's own, with the page size from its page information segment.
struct Jbig2ParsedPage {
  // The globals' bytes followed by the page data's bytes; shared and immutable.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::vector<Jbig2Segment> segments;
  // The page information flags byte (eventually lossless, default pixel,
  // combination operator...) and its striping information.
  std::uint8_t page_flags = 0;
  std::uint16_t striping = 0;
  // One more than the largest end row of the end-of-stripe segments, when
  // there are any; it stands in for a page height given as unknown.
  std::optional<std::uint32_t> stripe_height;
  // Below 65536 each, their product at most 268435456.
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::size_t segment_count() const { return segments.size(); }
};

}  // namespace tovrin::jbig2
