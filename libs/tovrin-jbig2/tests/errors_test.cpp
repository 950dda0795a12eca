/*
 * Builds small damaged JBIG2 streams by hand and checks that each is refused with the expected
 * error kind, detail number and text. The helpers write segment data headers field by field, and
 * the MQ encoder supplies coded values where the fault lies behind the headers. Each stream goes
 * through parsing and decoding without globals, and the kind and detail pairs are gathered to
 * confirm how many different errors were reached. A last test checks texts directly, among them
 * those that no crafted stream here produces.
 */
#include "tovrin-jbig2/jbig2_decoder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "stream-codecs/ccitt_g4_encoder.hpp"
#include "tovrin_jbig2_testing/streams.hpp"

namespace tovrin::jbig2 {
namespace {

using testing::BitWriter;
using testing::Bytes;
using testing::cat;
using testing::IntegerEncoder;
using testing::MqEncoder;
using testing::page_information;
using testing::put16;
using testing::put32;
using testing::region_info;
using testing::segment;

// Segment number 0, which is why the segments placed after it in the cases count from 1.
const Bytes page_8x8 = segment(0, 48, page_information(8, 8));
// Signed x, y pairs of the four adaptive pixels of template 0: (3,-1), (-3,-1), (2,-2) and
// (-2,-2).
const Bytes nominal_gbat = {0x03, 0xFF, 0xFD, 0xFF, 0x02, 0xFE, 0xFE, 0xFE};

Bytes with(Bytes a, std::initializer_list<std::uint8_t> more) {
  a.insert(a.end(), more);
  return a;
}
Bytes u16(std::uint32_t v) {
  Bytes b;
  put16(b, v);
  return b;
}
Bytes u32(std::uint32_t v) {
  Bytes b;
  put32(b, v);
  return b;
}

// A generic region of w × h with the given flags and adaptive pixels.
Bytes generic(std::uint32_t w, std::uint32_t h, std::uint8_t region_flags, std::uint8_t flags,
              const Bytes& gbat, const Bytes& coded) {
  // In braces, {flags} is a vector holding that one byte, not a vector of that length. With MMR
  // coding the caller passes an empty gbat, as such a region has no adaptive pixel bytes.
  return cat({region_info(w, h, 0, 0, region_flags), {flags}, gbat, coded});
}

// An arithmetic symbol dictionary data header: flags, SDAT (template 0,
// nominal), SDRAT when asked, the two counts.
Bytes dictionary(std::uint16_t flags, std::uint32_t exported, std::uint32_t added,
                 const Bytes& coded) {
  // Bit 0 selects Huffman coding, which has no adaptive pixel bytes. Bit 1 selects refinement, and
  // bit 12 its template; only refinement template 0 carries the two extra pairs, here (-1,-1)
  // twice. A field too many or too few would shift the counts after it.
  Bytes d = u16(flags);
  if ((flags & 1) == 0) d = cat({d, nominal_gbat});
  if ((flags & 2) != 0 && (flags & 0x1000) == 0) d = cat({d, {0xFF, 0xFF, 0xFF, 0xFF}});
  return cat({d, u32(exported), u32(added), coded});
}

// A text region data header (arithmetic unless the flags say Huffman).
Bytes text_region(std::uint16_t flags, std::uint32_t instances, const Bytes& rest,
                  std::optional<std::uint16_t> huffman_flags = std::nullopt) {
  // The region is always 8 × 8 at the origin. The Huffman flags sit between the region flags and
  // the adaptive pixels, and the caller has to pass them whenever bit 0 is set, since nothing here
  // checks that. Bit 1 turns refinement on and bit 15 picks its template.
  Bytes d = cat({region_info(8, 8), u16(flags)});
  if (huffman_flags) d = cat({d, u16(*huffman_flags)});
  if ((flags & 2) != 0 && (flags & 0x8000) == 0) d = cat({d, {0xFF, 0xFF, 0xFF, 0xFF}});
  return cat({d, u32(instances), rest});
}

// A one-symbol 1 × 1 dictionary (segment 1), arithmetic-coded, exporting it.
Bytes one_symbol_dictionary() {
  // The three integer encoders write into one MQ stream but keep separate contexts, so the calls
  // have to follow the order in which a decoder reads: height delta, width delta, pixel, end of
  // the height class, export runs.
  MqEncoder e;
  IntegerEncoder iadh(e), iadw(e), iaex(e);
  std::uint8_t gb0 = 0;
  iadh.value(1);
  iadw.value(1);
  e.encode_bit(gb0, 1);  // the pixel, whose neighbours are all outside
  iadw.oob();
  // Export runs alternate between skipped and exported symbols, starting with skipped: 0 skipped,
  // then 1 exported.
  iaex.value(0);
  iaex.value(1);
  return segment(1, 0, dictionary(0, 1, 1, e.finish()));
}

// Arithmetic text region data from the integer decoders' values.
struct TextValues {
  // The integer encoders hold a reference to e, so it is declared first and the object is used in
  // place; encoders in a copy would still write to the first object's e. Values land in the stream
  // in the order of the calls, whichever encoder takes them.
  MqEncoder e;
  IntegerEncoder iadt{e}, iafs{e}, iads{e}, iait{e}, iari{e}, iardw{e}, iardh{e}, iardx{e}, iardy{e};
};

// Rows are packed to whole bytes, so a 1 × 1 image is a single byte. The result is dereferenced
// unchecked, so only sizes that the encoder accepts may be passed.
Bytes mmr(std::uint32_t w, std::uint32_t h, std::uint8_t fill) {
  const Bytes image(((w + 7) / 8) * h, fill);
  return *varnosta::codecs::encode_ccitt_g4(image, w, h);
}

// One stream and the error it has to end in; name only labels a failed check.
struct Case {
  const char* name;
  Bytes page;
  Jbig2Error error;
  const char* text;
  // Large enough not to interfere with the other cases; the work limit case replaces it with 95.
  std::uint64_t allowance = std::uint64_t{1} << 40;
};

// The decoder reports the first fault it meets, so everything ahead of the intended fault has to
// be well formed. Faults that show in the headers are listed in the table; those that need coded
// values are built in the blocks after it.
std::vector<Case> cases() {
  constexpr auto UE = Jbig2ErrorKind::UnexpectedEnd;
  constexpr auto HD = Jbig2ErrorKind::Header;
  constexpr auto SG = Jbig2ErrorKind::Segment;
  constexpr auto HF = Jbig2ErrorKind::Huffman;
  constexpr auto RG = Jbig2ErrorKind::Region;
  constexpr auto TP = Jbig2ErrorKind::Template;
  constexpr auto SY = Jbig2ErrorKind::Symbol;
  constexpr auto LM = Jbig2ErrorKind::Limit;
  // These eight bytes announce the file form, in which a flags byte follows; 0x10 sets a reserved
  // bit of it.
  const Bytes file_id = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  // Some faults lie in single numbers. Page information takes 19 bytes, so 18 are too short. The
  // referred count 5 is 0xA0 >> 5, written by hand because segment() changes to the long form
  // above 4. The forward reference is segment 1 naming itself. Dictionary flags 0x0009 and 0x000D
  // put 2 and 3 in the height table bits. The row count 9 follows the end marker 0xFF 0xAC in a
  // region of height 8. The conflicting table gives three codes the lengths 1, 1 and 2, but two
  // codes of length 1 already use up every prefix.
  std::vector<Case> out = {
      {"short page information", segment(0, 48, Bytes(18, 0)), {UE, 0}, "unexpected end of input"},
      {"reserved file header bits", with(file_id, {0x10}), {HD, 1}, "reserved bits must be zero"},
      {"no page information", segment(0, 62, {}), {HD, 2}, "missing page information segment"},
      {"unknown height", segment(0, 48, page_information(8, 0xFFFFFFFF)), {HD, 3},
       "page height unknown with no stripe segments"},
      {"zero width", segment(0, 48, page_information(0, 8)), {HD, 4}, "page has zero width or height"},
      {"reserved type", cat({page_8x8, segment(1, 33, {})}), {SG, 0}, "unknown or reserved segment type"},
      {"five referred", cat({page_8x8, Bytes{0, 0, 0, 1, 62, 0xA0}}), {SG, 1},
       "invalid referred-to segment count"},
      {"forward reference", cat({page_8x8, segment(1, 62, {}, {1})}), {SG, 2},
       "segment refers to larger segment number"},
      {"no end marker", cat({page_8x8, segment(1, 38, Bytes(24, 0x01), {}, 1, true)}), {SG, 3},
       "missing end marker for unknown-length region"},
      {"halftone without patterns",
       cat({page_8x8, segment(1, 22, cat({region_info(8, 8), {0x01}, u32(1), u32(1), Bytes(12, 0)}))}),
       {SG, 4}, "missing required pattern dictionary"},
      {"table lines cut", cat({page_8x8, segment(1, 53, {0x72, 0, 0, 0, 0, 0, 0, 0, 100, 0x60})}), {HF, 0},
       "invalid Huffman code"},
      {"height table selection 2", cat({page_8x8, segment(1, 0, dictionary(0x0009, 0, 0, {}))}), {HF, 1},
       "invalid Huffman table selection"},
      {"a user table not referred", cat({page_8x8, segment(1, 0, dictionary(0x000D, 0, 0, {}))}), {HF, 2},
       "not enough referred Huffman tables"},
      {"conflicting codes", cat({page_8x8, segment(1, 53, {0x02, 0, 0, 0, 0, 0, 0, 0, 1, 0x4C})}), {HF, 4},
       "conflicting Huffman codes"},
      {"prefix of 33 bits",
       cat({page_8x8, segment(1, 53, {0x0E, 0, 0, 0, 0, 0, 0, 0, 1, 33, 0x00, 0x80, 0x80})}), {HF, 5},
       "Huffman prefix length too large"},
      {"combination operator 5", cat({page_8x8, segment(1, 38, generic(8, 8, 0x05, 0, nominal_gbat, {}))}),
       {RG, 0}, "invalid combination operator"},
      {"region flag bits 4-7", cat({page_8x8, segment(1, 38, generic(8, 8, 0x10, 0, nominal_gbat, {}))}),
       {RG, 0}, "invalid combination operator"},
      {"row count above the height",
       cat({page_8x8, segment(1, 38, generic(8, 8, 0, 0, nominal_gbat, {0xFF, 0xAC, 0, 0, 0, 9}), {}, 1, true)}),
       {RG, 1}, "invalid dimension value"},
      {"refinement of a narrower region",
       cat({page_8x8, segment(1, 36, generic(7, 8, 0, 0, nominal_gbat, {})),
            segment(2, 42, cat({region_info(8, 8), {0x01}}), {1})}),
       {RG, 1}, "invalid dimension value"},
      {"bad MMR code", cat({page_8x8, segment(1, 38, generic(8, 8, 0, 0x01, {}, {0x02, 0x00}))}), {RG, 2},
       "invalid MMR-encoded data"},
      {"gray value beyond the patterns",
       cat({page_8x8, segment(1, 16, cat({{0x01, 1, 1}, u32(0), mmr(1, 1, 0xFF)})),
            segment(2, 22, cat({region_info(4, 4), {0x01}, u32(1), u32(1), u32(0), u32(0), u16(256), u16(0),
                                mmr(1, 1, 0x00)}), {1})}),
       {RG, 3}, "gray-scale value exceeds pattern count"},
      {"adaptive pixel on the current one",
       cat({page_8x8, segment(1, 38, generic(8, 8, 0, 0x02, {0x00, 0x00}, {}))}), {TP, 1},
       "invalid adaptive template pixel location"},
      {"exported count differs", cat({page_8x8, segment(1, 0, dictionary(0, 1, 0, {}))}), {SY, 0},
       "no symbols available"},
      {"context used without a dictionary before", cat({page_8x8, segment(1, 0, dictionary(0x0100, 0, 0, {}))}),
       {SY, 4}, "invalid symbol encountered"},
      {"10001 instances", cat({page_8x8, segment(1, 6, text_region(0, 10001, {}))}), {SY, 6},
       "too many symbol instances"},
      {"65536 symbols in a dictionary", cat({page_8x8, segment(1, 0, dictionary(0, 1, 65535, {}))}), {LM, 5},
       "too many symbols in a dictionary or referred to"},
      {"65535 x 4097 page", segment(0, 48, page_information(65535, 4097)), {LM, 9},
       "a bitmap is larger than the decoder holds"},
      {"work beyond the allowance", cat({page_8x8, segment(1, 38, generic(8, 8, 0, 0, nominal_gbat, {}))}),
       {LM, 8}, "a stream asks for too much decoding work", 95},
      {"grid of 65536 cells across",
       cat({page_8x8, segment(1, 22, cat({region_info(8, 8), {0x01}, u32(65536), u32(1), Bytes(12, 0)}))}),
       {LM, 1}, "overflow in grid dimension computation"},
  };

  {  // An out-of-band strip delta through a user table (Huffman coding).
    // The low and high bounds are both 0, so the table has no ordinary lines. The byte 0x60 gives
    // the one-bit prefix lengths 0, 1 and 1 for the lower range, the upper range and the
    // out-of-band line.
    const Bytes table = segment(1, 53, {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x60});  // upper "0", OOB "1"
    // Huffman flags 0x0030 select the referred table for strip deltas. The symbol ID code starts
    // with 35 lengths of 4 bits, 140 bits, which take 18 zero bytes once padded. The first bit of
    // 0x80 is then the out-of-band code.
    const Bytes region = segment(2, 6, text_region(0x0001, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
                                                   0x0030),
                                 {1});
    out.push_back({"out-of-band strip delta, Huffman", cat({page_8x8, table, region}), {HF, 3},
                   "unexpected out-of-band value"});
  }
  {  // The same, arithmetic.
    TextValues v;
    // The initial strip value is the first one read, so the region fails before any instance.
    v.iadt.oob();
    out.push_back({"out-of-band strip delta, arithmetic", cat({page_8x8, segment(1, 6, text_region(0, 1, v.e.finish()))}),
                   {SY, 3}, "unexpected out-of-band value"});
  }
  {  // Instance of symbol 0 with no symbols.
    TextValues v;
    // The values are the initial strip, the first strip delta and the first S coordinate; the
    // comma operator keeps that order. With one-row strips no T value is coded, and with no
    // symbols the ID has a length of 0 bits, so it reads as 0 without any data.
    v.iadt.value(0), v.iadt.value(0), v.iafs.value(0);
    out.push_back({"a symbol that is not there", cat({page_8x8, segment(1, 6, text_region(0, 1, v.e.finish()))}),
                   {SY, 2}, "symbol ID out of range"});
  }
  {  // A second instance in a strip of a region that declares one.
    TextValues v;
    // After the first instance an out-of-band S delta would end the strip. The value 1 announces
    // another instance instead, although the header declares only one. The ID of the single symbol
    // again takes no bits.
    v.iadt.value(0), v.iadt.value(0), v.iafs.value(0), v.iads.value(1);
    out.push_back({"more instances than declared",
                   cat({page_8x8, one_symbol_dictionary(), segment(2, 6, text_region(0, 1, v.e.finish()), {1})}),
                   {SY, 1}, "symbol dictionary contains too many symbols"});
  }
  {  // A strip delta of 2^30 with two strips.
    TextValues v;
    // Flags 0x0004 make strips two rows high, so the delta is doubled: 2^30 × 2 is 2^31, one more
    // than a signed 32-bit integer holds.
    v.iadt.value(1 << 30);
    out.push_back({"strip delta overflow", cat({page_8x8, segment(1, 6, text_region(0x0004, 1, v.e.finish()))}),
                   {SY, 5}, "strip delta overflow"});
  }
  {  // An initial strip value of -2^31 cannot be negated.
    TextValues v;
    v.iadt.value(std::numeric_limits<std::int32_t>::min());
    out.push_back({"initial strip of -2^31", cat({page_8x8, segment(1, 6, text_region(0, 1, v.e.finish()))}),
                   {LM, 2}, "overflow in placement coordinate computation"});
  }
  {  // A refined instance whose reference offset overflows.
    TextValues v;
    // iari 1 marks the instance as refined, and its deltas follow in the order width, height, x,
    // y. The x offset of the reference is half the width delta plus the x delta: 2 / 2 + (2^31 -
    // 1) is 2^31, which does not fit.
    v.iadt.value(0), v.iadt.value(0), v.iafs.value(0), v.iari.value(1), v.iardw.value(2),
        v.iardh.value(0), v.iardx.value(std::numeric_limits<std::int32_t>::max()), v.iardy.value(0);
    out.push_back({"reference offset overflow",
                   cat({page_8x8, one_symbol_dictionary(), segment(2, 6, text_region(0x0002, 1, v.e.finish()), {1})}),
                   {LM, 3}, "overflow in reference offset computation"});
  }
  {  // A first height class of -1.
    MqEncoder e;
    IntegerEncoder iadh(e);
    // The delta is added to a starting height of 0, so the height is already negative before any
    // width is read.
    iadh.value(-1);
    out.push_back({"negative height class", cat({page_8x8, segment(1, 0, dictionary(0, 1, 1, e.finish()))}),
                   {LM, 0}, "overflow in bitmap dimension computation"});
  }
  // 65535 patterns of 1 × 255 keep more than the segments may retain.
  out.push_back({"patterns beyond the retained limit",
                 cat({page_8x8, segment(1, 16, cat({{0x01, 1, 255}, u32(65534), Bytes(32, 0xFF)}))}),
                 {LM, 6}, "the segments retain too many bitmaps"});
  return out;
}

TEST(Jbig2Errors, EachReachableKindFromACraftedStream) {
  // Holds kind and detail pairs, because several cases share one: both combination operator cases
  // end in Region 0. A case with a new pair, or the loss of the only case for a pair, changes the
  // expected count below.
  std::set<std::pair<int, int>> seen;
  for (const Case& c : cases()) {
    const testing::Decoded d = testing::decode_to_pbm(c.page, std::nullopt, c.allowance);
    // Has to be an assertion that stops the test, as the next lines dereference the error.
    ASSERT_TRUE(d.error.has_value()) << c.name;
    EXPECT_EQ(*d.error, c.error) << c.name;
    EXPECT_EQ(jbig2_error_display(*d.error), c.text) << c.name;
    seen.emplace(static_cast<int>(c.error.kind), c.error.detail);
  }
  // Every kind a stream can reach: all but "invalid JBIG2 file header" (a
  // stream without the file ID is an embedded stream), "invalid template
  // value" (two bits always name a template), "overflow in index
  // computation" (the sizes are bounded before an index can pass 32 bits),
  // "unsupported feature", and "too many segments or references", which the
  // entry's tests reach with a million segments.
  EXPECT_EQ(seen.size(), 41u - 5u);
}

TEST(Jbig2Errors, TextsOfEveryKind) {
  EXPECT_EQ(jbig2_error_display(jbig2_work_limit_error), "a stream asks for too much decoding work");
  EXPECT_EQ(jbig2_error_display(Jbig2ErrorKind::Limit, 9), "a bitmap is larger than the decoder holds");
  // For this kind and for Unsupported the text does not depend on the detail, so arbitrary numbers
  // such as 200 and 7 give it too.
  EXPECT_EQ(jbig2_error_display(Jbig2ErrorKind::UnexpectedEnd, 200), "unexpected end of input");
  EXPECT_EQ(jbig2_error_display(Jbig2ErrorKind::Unsupported, 7), "unsupported feature");
  // Together with Unsupported, the next four are the errors that the crafted streams do not reach,
  // so their texts are checked from the numbers alone.
  EXPECT_EQ(jbig2_error_display(Jbig2ErrorKind::Header, 0), "invalid JBIG2 file header");
  EXPECT_EQ(jbig2_error_display(Jbig2ErrorKind::Template, 0), "invalid template value");
  EXPECT_EQ(jbig2_error_display(Jbig2ErrorKind::Limit, 4), "overflow in index computation");
  EXPECT_EQ(jbig2_error_display(Jbig2ErrorKind::Limit, 7), "too many segments or references in a stream");
  // The two out-of-band kinds share their text and stay apart.
  EXPECT_EQ(jbig2_error_display(Jbig2ErrorKind::Huffman, 3), jbig2_error_display(Jbig2ErrorKind::Symbol, 3));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_NE((Jbig2Error{Jbig2ErrorKind::Huffman, 3}), (Jbig2Error{Jbig2ErrorKind::Symbol, 3}));
}

}  // namespace
}  // namespace tovrin::jbig2
