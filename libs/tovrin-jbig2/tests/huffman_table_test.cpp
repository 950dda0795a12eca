/*
 * Tests Huffman tables from their description to the decoded values. A table starts as lines,
 * taken from the standard set or parsed from a tables segment; build_huffman_table turns them into
 * a tree of nodes, and read_huffman_value walks that tree over a Jbig2Reader. The expected side is
 * written by hand: annex_b holds the printed codes, and BitWriter packs prefixes and range bits
 * into the bytes that the reader consumes. Insertion refuses a code that runs into a shorter one,
 * while a gap in the codes shows only when it is read.
 */
#include "huffman_table.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tovrin_jbig2_testing/streams.hpp"

namespace tovrin::jbig2 {
namespace {

using testing::BitWriter;
using testing::Bytes;

// How a line turns its range bits into a value: Plain and Upper add them to the first value, Lower
// subtracts them, and Oob gives no number at all.
enum class Line : std::uint8_t { Plain, Lower, Upper, Oob };

// One line of a table of T.88 Annex B as the annex prints it: its prefix
// code, the number of range bits and the first value.
struct AnnexLine {
  // The code as text of 0 and 1, first bit read first.
  const char* prefix;
  unsigned range_bits;
  // The value for range bits of 0. On a Lower line it is the highest value, from which the line
  // counts down. 64 bits wide so that adding 32 range bits to it cannot overflow.
  std::int64_t low;
  Line kind = Line::Plain;
};

// Table B.n is at index n - 1. The test finds a line by its prefix, so the order within a table
// does not matter, but the number of lines does.
const std::vector<std::vector<AnnexLine>> annex_b = {
    // B.1
    {{"0", 4, 0}, {"10", 8, 16}, {"110", 16, 272}, {"111", 32, 65808, Line::Upper}},
    // B.2
    {{"0", 0, 0}, {"10", 0, 1}, {"110", 0, 2}, {"1110", 3, 3}, {"11110", 6, 11},
     {"111110", 32, 75, Line::Upper}, {"111111", 0, 0, Line::Oob}},
    // B.3
    {{"11111110", 8, -256}, {"0", 0, 0}, {"10", 0, 1}, {"110", 0, 2}, {"1110", 3, 3},
     {"11110", 6, 11}, {"11111111", 32, -257, Line::Lower}, {"1111110", 32, 75, Line::Upper},
     {"111110", 0, 0, Line::Oob}},
    // B.4
    {{"0", 0, 1}, {"10", 0, 2}, {"110", 0, 3}, {"1110", 3, 4}, {"11110", 6, 12},
     {"11111", 32, 76, Line::Upper}},
    // B.5
    {{"1111110", 8, -255}, {"0", 0, 1}, {"10", 0, 2}, {"110", 0, 3}, {"1110", 3, 4},
     {"11110", 6, 12}, {"1111111", 32, -256, Line::Lower}, {"111110", 32, 76, Line::Upper}},
    // B.6
    {{"11100", 10, -2048}, {"1000", 9, -1024}, {"1001", 8, -512}, {"1010", 7, -256},
     {"11101", 6, -128}, {"11110", 5, -64}, {"1011", 5, -32}, {"00", 7, 0}, {"010", 7, 128},
     {"011", 8, 256}, {"1100", 9, 512}, {"1101", 10, 1024}, {"111110", 32, -2049, Line::Lower},
     {"111111", 32, 2048, Line::Upper}},
    // B.7
    {{"1000", 9, -1024}, {"000", 8, -512}, {"1001", 7, -256}, {"11010", 6, -128},
     {"11011", 5, -64}, {"1010", 5, -32}, {"1011", 5, 0}, {"11100", 5, 32}, {"11101", 6, 64},
     {"1100", 7, 128}, {"001", 8, 256}, {"010", 9, 512}, {"011", 10, 1024},
     {"11110", 32, -1025, Line::Lower}, {"11111", 32, 2048, Line::Upper}},
    // B.8
    {{"11111100", 3, -15}, {"111111100", 1, -7}, {"11111101", 1, -5}, {"111111101", 0, -3},
     {"1111100", 0, -2}, {"1010", 0, -1}, {"00", 1, 0}, {"11010", 0, 2}, {"111010", 0, 3},
     {"100", 4, 4}, {"111011", 1, 20}, {"1011", 4, 22}, {"1100", 5, 38}, {"11011", 6, 70},
     {"11100", 7, 134}, {"111100", 7, 262}, {"1111101", 8, 390}, {"111101", 10, 646},
     {"111111110", 32, -16, Line::Lower}, {"111111111", 32, 1670, Line::Upper},
     {"01", 0, 0, Line::Oob}},
    // B.9
    {{"11111100", 4, -31}, {"111111100", 2, -15}, {"11111101", 2, -11}, {"111111101", 1, -7},
     {"1111100", 1, -5}, {"1010", 1, -3}, {"010", 1, -1}, {"011", 1, 1}, {"11010", 1, 3},
     {"111010", 1, 5}, {"100", 5, 7}, {"111011", 2, 39}, {"1011", 5, 43}, {"1100", 6, 75},
     {"11011", 7, 139}, {"11100", 8, 267}, {"111100", 8, 523}, {"1111101", 9, 779},
     {"111101", 11, 1291}, {"111111110", 32, -32, Line::Lower},
     {"111111111", 32, 3339, Line::Upper}, {"00", 0, 0, Line::Oob}},
    // B.10
    {{"1111010", 4, -21}, {"11111100", 0, -5}, {"1111011", 0, -4}, {"11000", 0, -3},
     {"00", 2, -2}, {"11001", 0, 2}, {"110110", 0, 3}, {"1111100", 0, 4}, {"11111101", 0, 5},
     {"01", 6, 6}, {"11010", 5, 70}, {"110111", 5, 102}, {"111000", 6, 134}, {"111001", 7, 198},
     {"111010", 8, 326}, {"111011", 9, 582}, {"111100", 10, 1094}, {"1111101", 11, 2118},
     {"11111110", 32, -22, Line::Lower}, {"11111111", 32, 4166, Line::Upper},
     {"10", 0, 0, Line::Oob}},
    // B.11
    {{"0", 0, 1}, {"10", 1, 2}, {"1100", 0, 4}, {"1101", 1, 5}, {"11100", 1, 7}, {"11101", 2, 9},
     {"111100", 2, 13}, {"1111010", 2, 17}, {"1111011", 3, 21}, {"1111100", 4, 29},
     {"1111101", 5, 45}, {"1111110", 6, 77}, {"1111111", 32, 141, Line::Upper}},
    // B.12
    {{"0", 0, 1}, {"10", 0, 2}, {"110", 1, 3}, {"11100", 0, 5}, {"11101", 1, 6},
     {"111100", 1, 8}, {"1111010", 0, 10}, {"1111011", 1, 11}, {"1111100", 2, 13},
     {"1111101", 3, 17}, {"1111110", 4, 25}, {"11111110", 5, 41},
     {"11111111", 32, 73, Line::Upper}},
    // B.13
    {{"0", 0, 1}, {"100", 0, 2}, {"1100", 0, 3}, {"11100", 0, 4}, {"1101", 1, 5}, {"101", 3, 7},
     {"111010", 1, 15}, {"111011", 2, 17}, {"111100", 3, 21}, {"111101", 4, 29},
     {"111110", 5, 45}, {"1111110", 6, 77}, {"1111111", 32, 141, Line::Upper}},
    // B.14
    {{"100", 0, -2}, {"101", 0, -1}, {"0", 0, 0}, {"110", 0, 1}, {"111", 0, 2}},
    // B.15
    {{"1111100", 4, -24}, {"111100", 2, -8}, {"11100", 1, -4}, {"1100", 0, -2}, {"100", 0, -1},
     {"0", 0, 0}, {"101", 0, 1}, {"1101", 0, 2}, {"11101", 1, 3}, {"111101", 2, 5},
     {"1111101", 4, 9}, {"1111110", 32, -25, Line::Lower}, {"1111111", 32, 25, Line::Upper}},
};

// Reads the code followed by `extra` in `bits` range bits through the table.
Result<std::optional<std::int32_t>> read_one(const Jbig2HuffmanTable& t, const char* prefix,
                                             std::uint64_t extra, unsigned bits) {
  // The code is followed by its range bits and nothing else, so the reader's final position tells
  // exactly how much the table consumed.
  BitWriter w;
  w.code(prefix);
  w.bits(extra, bits);
  const Bytes data = w.take();
  Jbig2Reader r(data);
  auto v = read_huffman_value(t, r);
  // Range bits count only when a number came back. The first line of B.1 takes 1 + 4 = 5 bits, and
  // the out-of-band code of B.2 just its 6 prefix bits.
  EXPECT_EQ(r.bit_position(), std::string(prefix).size() + (v && *v ? bits : 0)) << prefix;
  return v;
}

TEST(Jbig2HuffmanTables, TheFifteenStandardTablesAreThoseOfAnnexB) {
  Jbig2StandardTables cache;
  std::size_t lines = 0;
  for (unsigned n = 1; n <= 15; ++n) {
    const SharedHuffmanTable table = standard_table(cache, n);
    const std::vector<AnnexLine>& annex = annex_b[n - 1];
    // Compares the number of source lines first; the leaf count below then shows that none was
    // lost or doubled when the tree was built.
    EXPECT_EQ(standard_table_lines(n).size(), annex.size()) << "B." << n;
    // Every leaf is one line: a full tree of L leaves has 2L - 1 nodes.
    std::size_t leaves = 0;
    for (const Jbig2HuffmanNode& node : table->nodes) leaves += node.kind == HuffmanNodeKind::Leaf;
    EXPECT_EQ(leaves, annex.size()) << "B." << n;
    for (const AnnexLine& l : annex) {
      ++lines;
      // The largest number the range bits can hold. The shift is done in 64 bits because Lower and
      // Upper lines have 32 range bits. For the second line of B.1, 8 bits give 255, so the line
      // ends at 16 + 255 = 271.
      const std::uint64_t top = l.range_bits == 0 ? 0 : (std::uint64_t{1} << l.range_bits) - 1;
      auto first = read_one(*table, l.prefix, 0, l.range_bits);
      auto last = read_one(*table, l.prefix, top, l.range_bits);
      ASSERT_TRUE(first && last) << "B." << n << " " << l.prefix;
      // An out-of-band line has no first or last value to compare, but it has already been counted
      // in the total.
      if (l.kind == Line::Oob) {
        EXPECT_FALSE(first->has_value()) << "B." << n << " " << l.prefix;
        continue;
      }
      ASSERT_TRUE(first->has_value() && last->has_value()) << "B." << n << " " << l.prefix;
      const std::int64_t sign = l.kind == Line::Lower ? -1 : 1;
      EXPECT_EQ(**first, l.low) << "B." << n << " " << l.prefix;
      const std::int64_t end = l.low + sign * static_cast<std::int64_t>(top);
      // The end of a line with 32 range bits does not fit in 32 bits, and the decoder is expected
      // to wrap. The upper line of B.1 ends at 65808 + 4294967295, which wraps to 65807.
      EXPECT_EQ(**last, static_cast<std::int32_t>(static_cast<std::uint32_t>(end)))
          << "B." << n << " " << l.prefix;
    }
  }
  EXPECT_EQ(lines, 184u);
  // One table per decoding, shared by its users.
  EXPECT_EQ(standard_table(cache, 6), standard_table(cache, 6));
  // A second cache builds its own table 6. The contents are the same, so the inequality shows that
  // the comparison is by identity and that nothing is shared between caches.
  Jbig2StandardTables other;
  EXPECT_NE(standard_table(other, 6), standard_table(cache, 6));
}

TEST(Jbig2HuffmanTables, ReadingErrors) {
  Jbig2StandardTables cache;
  const SharedHuffmanTable b1 = standard_table(cache, 1);
  // Data ends inside a prefix, then inside the range bits of a code.
  const Bytes one = {0xC0};  // "11" then nothing
  // An empty view of the byte: there is not even a first prefix bit, which is reported as the end
  // of the data.
  Jbig2Reader r(std::span<const std::uint8_t>(one).first(0));
  EXPECT_EQ(read_huffman_value(*b1, r).error(), (Jbig2Error{Jbig2ErrorKind::UnexpectedEnd, 0}));
  const Bytes four = {0x20};  // prefix 0, range bits 0100
  Jbig2Reader r2(four);
  EXPECT_EQ(**read_huffman_value(*b1, r2), 4);
  Jbig2Reader r3(one);
  // The byte starts with 110, the line of B.1 with 16 range bits, and only 5 bits are left.
  // Running out inside the range bits is a Huffman error, not UnexpectedEnd as in the prefix.
  EXPECT_EQ(read_huffman_value(*b1, r3).error(), (Jbig2Error{Jbig2ErrorKind::Huffman, 0}));
  // B.14 has a code for every prefix; a custom tree with a gap refuses.
  std::vector<HuffmanLine> gap = {{5, 1, 0, false, false}};
  // The only line has a one-bit prefix and gets the code 0, so nothing is reached by 1. Building
  // accepts such an incomplete tree; the read of 0xFF below is what fails.
  auto t = build_huffman_table(gap);
  ASSERT_TRUE(t);
  const Bytes ones = {0xFF};
  Jbig2Reader r4(ones);
  EXPECT_EQ(read_huffman_value(**t, r4).error(), (Jbig2Error{Jbig2ErrorKind::Huffman, 0}));
}

// A tables segment from its flags, HTLOW, HTHIGH and the fields written
// with `lines`.
Bytes table_segment(std::uint8_t flags, std::int32_t low, std::int32_t high,
                    const std::function<void(BitWriter&)>& lines) {
  // Flags, low and high take 1 + 4 + 4 = 9 bytes, so the bit fields written by the callback start
  // on a byte boundary.
  Bytes out{flags};
  testing::put32(out, static_cast<std::uint32_t>(low));
  testing::put32(out, static_cast<std::uint32_t>(high));
  BitWriter w;
  lines(w);
  const Bytes body = w.take();
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(Jbig2HuffmanTables, CustomTables) {
  // HTPS 3, HTRS 5: lines (1, 4), (2, 8), (3, 16), lower 0, upper 3 make B.1.
  const Bytes like_b1 = table_segment(0x44, 0, 65808, [](BitWriter& w) {
    // Each line begins where the one before ends: 16, 256 and 65536 values from 0 lead to 65808,
    // the high bound, which ends the list. The last two fields are bare prefix lengths, for the
    // lower and the upper line.
    w.bits(1, 3), w.bits(4, 5), w.bits(2, 3), w.bits(8, 5), w.bits(3, 3), w.bits(16, 5);
    w.bits(0, 3), w.bits(3, 3);
  });
  auto lines = read_table_segment(like_b1);
  ASSERT_TRUE(lines);
  // Three lines plus the lower and the upper one. The lower line is kept although its prefix
  // length of 0 gives it no code, so there is one line more than in B.1.
  ASSERT_EQ(lines->size(), 5u);
  auto custom = build_huffman_table(*lines);
  ASSERT_TRUE(custom);
  Jbig2StandardTables cache;
  const SharedHuffmanTable b1 = standard_table(cache, 1);
  BitWriter vw;
  // The values lie on both sides of each line boundary: 15 and 16, 271 and 272, 65807 and 65808.
  for (std::uint32_t v : {0u, 15u, 16u, 271u, 272u, 65807u, 65808u, 1000000u}) {
    if (v < 16) {
      vw.code("0"), vw.bits(v, 4);
    } else if (v < 272) {
      vw.code("10"), vw.bits(v - 16, 8);
    } else if (v < 65808) {
      vw.code("110"), vw.bits(v - 272, 16);
    } else {
      vw.code("111"), vw.bits(v - 65808, 32);
    }
  }
  const Bytes values = vw.take();
  Jbig2Reader a(values), b(values);
  // Both readers run through the same bytes without a reset, so a table that took a wrong number
  // of bits for one value would also spoil those after it.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(*read_huffman_value(**custom, a), *read_huffman_value(*b1, b));

  // The line count is compared only when reading and building both succeed. It includes lines
  // without a code: "no codes" has one line each for 0 and 1, then the lower and the upper, which
  // makes 4. In "lengths 1 1 2" the two one-bit codes use up the tree, leaving no place for the
  // third.
  struct Case {
    const char* name;
    Bytes data;
    std::optional<Jbig2Error> error;
    std::size_t lines;
  } cases[] = {
      {"no codes", table_segment(0x00, 0, 2, [](BitWriter& bw) { bw.bits(0, 4); }), std::nullopt, 4},
      {"low equals high", table_segment(0x01, 7, 7, [](BitWriter& bw) { bw.bits(0b011, 3); }),
       std::nullopt, 3},
      {"lengths 1 2 2", table_segment(0x02, 0, 1, [](BitWriter& bw) { bw.bits(0b0101010, 7); }),
       std::nullopt, 3},
      {"lengths 1 1 2", table_segment(0x02, 0, 1, [](BitWriter& bw) { bw.bits(0b0100110, 7); }),
       Jbig2Error{Jbig2ErrorKind::Huffman, 4}, 0},
      {"cut inside a RANGELEN", table_segment(0x72, 0, 100, [](BitWriter& bw) { bw.bits(0b0110, 4); }),
       Jbig2Error{Jbig2ErrorKind::Huffman, 0}, 0},
      {"range past 2^31", table_segment(0x72, 0x7FFFFF00, 0x7FFFFFFF,
                                        [](BitWriter& bw) { bw.bits(0b01, 2), bw.bits(9, 8); }),
       Jbig2Error{Jbig2ErrorKind::Huffman, 0}, 0},
      {"HTLOW at the minimum",
       table_segment(0x00, std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::min(), [](BitWriter& bw) { bw.bits(0, 8); }),
       Jbig2Error{Jbig2ErrorKind::Huffman, 0}, 0},
      {"prefix length 33", table_segment(0x0E, 0, 1, [](BitWriter& bw) {
         // The flags make prefix lengths 8 bits wide, so 33 fits its field. A range length of 0
         // covers just the value 0 and reaches the high bound of 1; the lower and upper lines
         // follow with length 1 each.
         bw.bits(33, 8), bw.bits(0, 1), bw.bits(1, 8), bw.bits(1, 8);
       }),
       Jbig2Error{Jbig2ErrorKind::Huffman, 5}, 0},
      {"shorter than nine bytes", Bytes{0, 0, 0, 0, 0, 0, 0, 1}, Jbig2Error{Jbig2ErrorKind::UnexpectedEnd, 0}, 0},
  };
  for (const Case& c : cases) {
    auto read = read_table_segment(c.data);
    std::optional<Jbig2Error> got;
    if (!read) {
      // A bad segment may be refused by the parser or by the tree builder. Both errors land in the
      // same variable, so a case does not say which step must refuse it.
      got = read.error();
    } else if (auto built = build_huffman_table(*read); !built) {
      got = built.error();
    } else {
      EXPECT_EQ(read->size(), c.lines) << c.name;
    }
    EXPECT_EQ(got, c.error) << c.name;
  }
}

TEST(Jbig2HuffmanTables, InsertingCodes) {
  // Insertion needs a root to descend from, so a fresh tree is one internal node without children.
  auto tree = [] {
    std::vector<Jbig2HuffmanNode> nodes(1);
    nodes[0].kind = HuffmanNodeKind::Internal;
    return nodes;
  };
  // Distinct values and no range bits: the number read back tells which line occupies a leaf.
  const HuffmanLine a{1, 1, 0, false, false}, b{2, 2, 0, false, false}, c{3, 2, 0, false, false};
  // 10 after 1 runs into the leaf of 1.
  auto t1 = tree();
  ASSERT_TRUE(huffman_insert_code(t1, 0, 0b1, 1, a));
  EXPECT_EQ(huffman_insert_code(t1, 0, 0b10, 2, b).error(), (Jbig2Error{Jbig2ErrorKind::Huffman, 4}));
  // 1 after 10 and 11 replaces their inner node; the same code twice keeps
  // the second line.
  auto t2 = tree();
  ASSERT_TRUE(huffman_insert_code(t2, 0, 0b10, 2, b));
  ASSERT_TRUE(huffman_insert_code(t2, 0, 0b11, 2, c));
  ASSERT_TRUE(huffman_insert_code(t2, 0, 0b1, 1, a));
  // The length argument decides the depth, not the line's own prefix length: c says 2 but is
  // placed at depth 1.
  ASSERT_TRUE(huffman_insert_code(t2, 0, 0b1, 1, c));
  Jbig2HuffmanTable table{t2};
  const Bytes data = {0xC0};
  Jbig2Reader r(data);
  EXPECT_EQ(**read_huffman_value(table, r), 3);
  // The value 3 alone would prove little, since c was also stored under 11. One bit consumed shows
  // that the leaf now sits directly under the root.
  EXPECT_EQ(r.bit_position(), 1u);
}

}  // namespace
}  // namespace tovrin::jbig2
