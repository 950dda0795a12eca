/*
 * Builds small JBIG2 streams from helper calls and raw bytes and checks what decode_jbig2 makes of
 * them: the exact error for a refused stream, or the segment list, page size and header fields of
 * an accepted one. The tests share only constants, so they can run in any order.
 */
#include "tovrin-jbig2/jbig2_decoder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tovrin_jbig2_testing/streams.hpp"

namespace tovrin::jbig2 {
namespace {

using testing::Bytes;
using testing::cat;
using testing::page_information;
using testing::put32;
using testing::segment;

constexpr Jbig2ErrorKind UE = Jbig2ErrorKind::UnexpectedEnd;
constexpr Jbig2ErrorKind HD = Jbig2ErrorKind::Header;
constexpr Jbig2ErrorKind SG = Jbig2ErrorKind::Segment;
constexpr Jbig2ErrorKind LM = Jbig2ErrorKind::Limit;

const Bytes file_id = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
const Bytes page_10x10 = segment(0, 48, page_information(10, 10));

Bytes without_last(Bytes b) {
  b.pop_back();
  return b;
}

// `row` is the stripe's last row counted from zero, so 99 ends a stripe at a height of 100. A
// length other than 4 cuts the row or pads it with zeros, which gives malformed stripe data.
Bytes end_of_stripe(std::uint32_t number, std::uint32_t row, std::size_t length = 4) {
  Bytes data;
  put32(data, row);
  data.resize(length, 0);
  return segment(number, 50, data);
}

TEST(Jbig2Entry, RefusedStreams) {
  // The raw rows spell out a segment header: number 1, type 50, then the referred-to count in the
  // top three bits of a byte. 0xA0 gives 5 and 0xC0 gives 6, which are no valid counts; 0xE0 gives
  // 7, the mark of the long form, whose lower 29 bits hold 0x10000 = 65536. In the 16384 x 16385
  // row each side is below 65536, but the area is one row above 2^28.
  struct Case {
    const char* name;
    Bytes data;
    Jbig2Error error;
  } cases[] = {
      {"empty", {}, {HD, 2}},
      {"the file ID alone", file_id, {UE, 0}},
      {"reserved header flags", cat({file_id, {0x10}}), {HD, 1}},
      {"header cut before its page count", cat({file_id, {0x00, 0, 0, 0}}), {UE, 0}},
      {"unknown height without stripes", segment(0, 48, page_information(10, 0xFFFFFFFF)), {HD, 3}},
      {"stripes of five bytes", cat({segment(0, 48, page_information(10, 0xFFFFFFFF)), end_of_stripe(1, 99, 5)}), {HD, 3}},
      {"a stripe row of 0xFFFFFFFF", cat({segment(0, 48, page_information(10, 0xFFFFFFFF)), end_of_stripe(1, 0xFFFFFFFF)}), {HD, 3}},
      {"zero width", segment(0, 48, page_information(0, 10)), {HD, 4}},
      {"zero height", segment(0, 48, page_information(10, 0)), {HD, 4}},
      {"16384 x 16385", segment(0, 48, page_information(16384, 16385)), {LM, 9}},
      {"65536 x 1", segment(0, 48, page_information(65536, 1)), {LM, 9}},
      {"short page information", segment(0, 48, Bytes(18, 0)), {UE, 0}},
      {"reserved segment type", cat({page_10x10, segment(1, 1, {})}), {SG, 0}},
      {"type 63", cat({page_10x10, segment(1, 63, {})}), {SG, 0}},
      {"referred count 5", cat({page_10x10, Bytes{0, 0, 0, 1, 50, 0xA0}}), {SG, 1}},
      {"referred count 6", cat({page_10x10, Bytes{0, 0, 0, 1, 50, 0xC0}}), {SG, 1}},
      {"long referred count 65536", cat({page_10x10, Bytes{0, 0, 0, 1, 50, 0xE0, 0x01, 0x00, 0x00}}), {SG, 1}},
      {"a segment referring to itself", cat({page_10x10, segment(1, 50, Bytes(4, 0), {1})}), {SG, 2}},
      {"a forward reference", cat({page_10x10, segment(1, 50, Bytes(4, 0), {0, 2})}), {SG, 2}},
      {"data cut short", without_last(cat({page_10x10, segment(1, 50, Bytes(4, 0))})), {UE, 0}},
      {"unknown length without its marker", cat({page_10x10, segment(1, 38, Bytes(30, 0x11), {}, 1, true)}), {SG, 3}},
      {"unknown length shorter than 18 bytes", cat({page_10x10, segment(1, 38, Bytes(17, 0), {}, 1, true)}), {UE, 0}},
  };
  // An accepted stream ends the whole test, since a page has no error to compare; a wrong error is
  // recorded and the loop goes on.
  for (const Case& c : cases) {
    auto page = decode_jbig2(c.data, std::nullopt);
    ASSERT_FALSE(page.has_value()) << c.name;
    EXPECT_EQ(page.error(), c.error) << c.name;
  }
  // The whole header is 8 ID bytes, 1 flag byte and a 4-byte page count, so sizes 9 to 12 leave 0
  // to 3 bytes of the count.
  for (std::size_t n = 9; n <= 12; ++n) {
    Bytes cut = cat({file_id, {0x00, 0, 0, 0, 1}});
    cut.resize(n);
    EXPECT_EQ(decode_jbig2(cut, std::nullopt).error(), (Jbig2Error{UE, 0})) << n;
  }
}

TEST(Jbig2Entry, FileHeadersAndOrganisations) {
  const Bytes segments = cat({page_10x10, segment(1, 49, {}), segment(2, 51, {})});
  // Sequential with the page count unknown (9-byte header) and known (13).
  for (const Bytes& file : {cat({file_id, {0x03}, segments}), cat({file_id, {0x01, 0, 0, 0, 1}, segments}),
                            cat({file_id, {0x0F}, segments})}) {
    // Flag bit 0 means sequential and bit 1 means that no page count follows. 0x0F also sets bits
    // 2 and 3, which must be accepted, unlike 0x10 in the test above.
    auto page = decode_jbig2(file, std::nullopt);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->segment_count(), 3u);
    EXPECT_EQ(page->width, 10u);
  }
  // Random access: every header, then every data part in the same order.
  Bytes headers, datas;
  const Bytes info = page_information(7, 5);
  for (const auto& [number, type, data] :
       std::vector<std::tuple<std::uint32_t, std::uint8_t, Bytes>>{{0, 48, info}, {1, 49, {}}, {2, 51, {}}}) {
    Bytes s = segment(number, type, data);
    // The data comes last in a segment, so dropping data.size() bytes from the end leaves the bare
    // header.
    headers.insert(headers.end(), s.begin(), s.end() - static_cast<std::ptrdiff_t>(data.size()));
    datas.insert(datas.end(), data.begin(), data.end());
  }
  // The nine bytes after the last data part must neither fail the decode nor add a segment.
  auto random = decode_jbig2(cat({file_id, {0x02}, headers, datas, Bytes(9, 0xEE)}), std::nullopt);
  ASSERT_TRUE(random);
  EXPECT_EQ(random->width, 7u);
  EXPECT_EQ(random->height, 5u);
  EXPECT_EQ(random->segment_count(), 3u);
  // A file ID in the globals is no header: the globals are segments, the
  // first of type 0x0D.
  EXPECT_EQ(decode_jbig2(page_10x10, std::span<const std::uint8_t>(file_id)).error(),
            (Jbig2Error{SG, 0}));
}

TEST(Jbig2Entry, OrderStripesAndPageInformation) {
  // Globals segment 1 and page segment 1 both stay, the globals' first.
  const Bytes globals = segment(1, 62, {0xAA});
  // The page's own segments arrive as 1, 0, 3, 2, 5, so the expected list shows a sort by number.
  // Row 199 is in segment 2 and row 99 in segment 3: the height is 199 + 1, not the 100 that the
  // highest numbered stripe would give.
  const Bytes own = cat({segment(1, 62, {0xBB}), segment(0, 48, page_information(10, 0xFFFFFFFF)),
                         end_of_stripe(3, 99), end_of_stripe(2, 199), segment(5, 48, page_information(3, 3))});
  auto page = decode_jbig2(own, std::span<const std::uint8_t>(globals));
  ASSERT_TRUE(page);
  std::vector<std::uint32_t> numbers;
  for (const Jbig2Segment& s : page->segments) numbers.push_back(s.number);
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{0, 1, 1, 2, 3, 5}));
  EXPECT_TRUE(page->segments[1].from_globals);
  EXPECT_EQ((*page->bytes)[page->segments[1].data_offset], 0xAA);
  EXPECT_EQ((*page->bytes)[page->segments[2].data_offset], 0xBB);
  EXPECT_EQ(page->stripe_height, std::optional<std::uint32_t>(200));
  EXPECT_EQ(page->width, 10u);  // the lower numbered page information holds
  EXPECT_EQ(page->height, 200u);
  // Empty globals are no globals.
  EXPECT_TRUE(decode_jbig2(page_10x10, std::span<const std::uint8_t>()));
}

TEST(Jbig2Entry, SegmentHeaderFields) {
  // Referred-to numbers take 1 byte up to segment 256, 2 up to 65536, then 4.
  for (std::uint32_t number : {256u, 257u, 65536u, 65537u}) {
    // number - 1 gives 255, 256, 65535 and 65536, the values around each change of width. No
    // segment of that number is in the stream, so a reference has to be lower but need not be
    // present.
    const Bytes stream = cat({page_10x10, segment(number, 62, {1, 2}, {0, number - 1}, 300)});
    auto page = decode_jbig2(stream, std::nullopt);
    ASSERT_TRUE(page) << number;
    const Jbig2Segment& s = page->segments.back();
    EXPECT_EQ(s.referred_to, (std::vector<std::uint32_t>{0, number - 1})) << number;
    EXPECT_EQ(s.page, 300u);
    EXPECT_EQ(s.data_length, 2u);
  }
  // The long form of the referred-to count, up to 65535 references.
  std::vector<std::uint32_t> many(65535);
  for (std::uint32_t i = 0; i < many.size(); ++i) many[i] = i;
  auto long_form = decode_jbig2(cat({page_10x10, segment(70000, 62, {}, many)}), std::nullopt);
  ASSERT_TRUE(long_form);
  EXPECT_EQ(long_form->segments.back().referred_to.size(), 65535u);
  // One flag for each reference and one for the segment itself.
  EXPECT_EQ(long_form->segments.back().retain.size(), 65536u);
  // An unknown length runs through the first end marker at offset 18 or
  // later and the row count after it.
  Bytes data = testing::region_info(4, 4, 0xFFAC0000u);  // a marker before offset 18
  data.push_back(0x00);                                  // arithmetic: marker 0xFF 0xAC
  // Region information (17 bytes) and the flag byte end at offset 18. The marker then takes
  // offsets 19 and 20 and the row count 21 to 24, which makes the 25 bytes expected below.
  data.insert(data.end(), {0x12, 0xFF, 0xAC, 0, 0, 0, 4});
  auto unknown = decode_jbig2(cat({page_10x10, segment(1, 38, data, {}, 1, true), segment(2, 49, {})}),
                              std::nullopt);
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->segments[1].length_known);
  EXPECT_EQ(unknown->segments[1].data_length, 25u);
  EXPECT_EQ(unknown->segments[2].type, 49);  // the next segment follows the row count
}

TEST(Jbig2Entry, TooManyReferences) {
  // 64 segments of 65535 references and one of 64 make 4,194,304, which
  // is accepted; one reference more is not.
  const std::vector<std::uint32_t> refs(65535, 0);
  Bytes stream = page_10x10;
  for (std::uint32_t k = 0; k < 64; ++k) {
    const Bytes s = segment(300 + k, 62, {}, refs);
    stream.insert(stream.end(), s.begin(), s.end());
  }
  // 64 x 65535 is 4,194,240, which leaves room for 64 more. All of them name segment 0, so repeats
  // count in full.
  const std::vector<std::uint32_t> last(refs.begin(), refs.begin() + 64);
  const Bytes edge = cat({stream, segment(400, 62, {}, last)});
  EXPECT_TRUE(decode_jbig2(edge, std::nullopt));
  const std::vector<std::uint32_t> over(refs.begin(), refs.begin() + 65);
  const Bytes beyond = cat({stream, segment(400, 62, {}, over)});
  const auto refused = decode_jbig2(beyond, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (Jbig2Error{LM, 7}));
  EXPECT_EQ(jbig2_error_display(refused.error()), "too many segments or references in a stream");
}

}  // namespace
}  // namespace tovrin::jbig2
