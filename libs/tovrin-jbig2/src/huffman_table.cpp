/*
 * Turns lists of prefix lengths and value ranges into binary code trees, and reads values by
 * walking such a tree bit by bit. The standard trees are built at compile time by prebuild and
 * copied into a per-decoding cache on first use. Custom tables go from read_table_segment, which
 * yields lines, to build_huffman_table, which yields the tree. Both routes take their codes from
 * assign_codes, so the order of the lines decides which code each one gets. Both kinds of tree are
 * read by read_huffman_value.
 */
#include "huffman_table.hpp"

#include <algorithm>
#include <limits>

namespace tovrin::jbig2 {
namespace {

constexpr HuffmanLine line(std::uint8_t prefix, std::uint8_t range, std::int32_t low) {
  return HuffmanLine{low, prefix, range, false, false};
}
// The open-ended line below a table: the 32 extra bits are subtracted from `low`, which is the
// highest value the line can give.
constexpr HuffmanLine lower(std::uint8_t prefix, std::int32_t low) {
  return HuffmanLine{low, prefix, 32, true, false};
}
// The open-ended line above a table: 32 extra bits are added to `low`. In b1 the line before it
// covers 272 to 272 + 65535 = 65807, so this one starts at 65808.
constexpr HuffmanLine upper(std::uint8_t prefix, std::int32_t low) {
  return HuffmanLine{low, prefix, 32, false, false};
}
constexpr HuffmanLine oob(std::uint8_t prefix) { return HuffmanLine{0, prefix, 0, false, true}; }

// T.88 Annex B, tables B.1 to B.15: PREFLEN, RANGELEN and RANGELOW of each
// line in table order.
constexpr HuffmanLine b1[] = {line(1, 4, 0), line(2, 8, 16), line(3, 16, 272), upper(3, 65808)};
constexpr HuffmanLine b2[] = {line(1, 0, 0), line(2, 0, 1),  line(3, 0, 2),  line(4, 3, 3),
                              line(5, 6, 11), upper(6, 75), oob(6)};
constexpr HuffmanLine b3[] = {line(8, 8, -256), line(1, 0, 0),  line(2, 0, 1),
                              line(3, 0, 2),    line(4, 3, 3),  line(5, 6, 11),
                              lower(8, -257),   upper(7, 75),   oob(6)};
constexpr HuffmanLine b4[] = {line(1, 0, 1),  line(2, 0, 2), line(3, 0, 3),
                              line(4, 3, 4),  line(5, 6, 12), upper(5, 76)};
constexpr HuffmanLine b5[] = {line(7, 8, -255), line(1, 0, 1),  line(2, 0, 2),  line(3, 0, 3),
                              line(4, 3, 4),    line(5, 6, 12), lower(7, -256), upper(6, 76)};
constexpr HuffmanLine b6[] = {line(5, 10, -2048), line(4, 9, -1024), line(4, 8, -512),
                              line(4, 7, -256),   line(5, 6, -128),  line(5, 5, -64),
                              line(4, 5, -32),    line(2, 7, 0),     line(3, 7, 128),
                              line(3, 8, 256),    line(4, 9, 512),   line(4, 10, 1024),
                              lower(6, -2049),    upper(6, 2048)};
constexpr HuffmanLine b7[] = {line(4, 9, -1024), line(3, 8, -512), line(4, 7, -256),
                              line(5, 6, -128),  line(5, 5, -64),  line(4, 5, -32),
                              line(4, 5, 0),     line(5, 5, 32),   line(5, 6, 64),
                              line(4, 7, 128),   line(3, 8, 256),  line(3, 9, 512),
                              line(3, 10, 1024), lower(5, -1025),  upper(5, 2048)};
constexpr HuffmanLine b8[] = {line(8, 3, -15), line(9, 1, -7),  line(8, 1, -5),  line(9, 0, -3),
                              line(7, 0, -2),  line(4, 0, -1),  line(2, 1, 0),   line(5, 0, 2),
                              line(6, 0, 3),   line(3, 4, 4),   line(6, 1, 20),  line(4, 4, 22),
                              line(4, 5, 38),  line(5, 6, 70),  line(5, 7, 134), line(6, 7, 262),
                              line(7, 8, 390), line(6, 10, 646), lower(9, -16),  upper(9, 1670),
                              oob(2)};
constexpr HuffmanLine b9[] = {line(8, 4, -31),  line(9, 2, -15),  line(8, 2, -11),
                              line(9, 1, -7),   line(7, 1, -5),   line(4, 1, -3),
                              line(3, 1, -1),   line(3, 1, 1),    line(5, 1, 3),
                              line(6, 1, 5),    line(3, 5, 7),    line(6, 2, 39),
                              line(4, 5, 43),   line(4, 6, 75),   line(5, 7, 139),
                              line(5, 8, 267),  line(6, 8, 523),  line(7, 9, 779),
                              line(6, 11, 1291), lower(9, -32),   upper(9, 3339),
                              oob(2)};
constexpr HuffmanLine b10[] = {line(7, 4, -21),  line(8, 0, -5),   line(7, 0, -4),
                               line(5, 0, -3),   line(2, 2, -2),   line(5, 0, 2),
                               line(6, 0, 3),    line(7, 0, 4),    line(8, 0, 5),
                               line(2, 6, 6),    line(5, 5, 70),   line(6, 5, 102),
                               line(6, 6, 134),  line(6, 7, 198),  line(6, 8, 326),
                               line(6, 9, 582),  line(6, 10, 1094), line(7, 11, 2118),
                               lower(8, -22),    upper(8, 4166),   oob(2)};
constexpr HuffmanLine b11[] = {line(1, 0, 1),  line(2, 1, 2),  line(4, 0, 4),  line(4, 1, 5),
                               line(5, 1, 7),  line(5, 2, 9),  line(6, 2, 13), line(7, 2, 17),
                               line(7, 3, 21), line(7, 4, 29), line(7, 5, 45), line(7, 6, 77),
                               upper(7, 141)};
constexpr HuffmanLine b12[] = {line(1, 0, 1),  line(2, 0, 2),  line(3, 1, 3),  line(5, 0, 5),
                               line(5, 1, 6),  line(6, 1, 8),  line(7, 0, 10), line(7, 1, 11),
                               line(7, 2, 13), line(7, 3, 17), line(7, 4, 25), line(8, 5, 41),
                               upper(8, 73)};
constexpr HuffmanLine b13[] = {line(1, 0, 1),  line(3, 0, 2),  line(4, 0, 3),  line(5, 0, 4),
                               line(4, 1, 5),  line(3, 3, 7),  line(6, 1, 15), line(6, 2, 17),
                               line(6, 3, 21), line(6, 4, 29), line(6, 5, 45), line(7, 6, 77),
                               upper(7, 141)};
constexpr HuffmanLine b14[] = {line(3, 0, -2), line(3, 0, -1), line(1, 0, 0), line(3, 0, 1),
                               line(3, 0, 2)};
constexpr HuffmanLine b15[] = {line(7, 4, -24), line(6, 2, -8), line(5, 1, -4), line(4, 0, -2),
                               line(3, 0, -1),  line(1, 0, 0),  line(3, 0, 1),  line(4, 0, 2),
                               line(5, 1, 3),   line(6, 2, 5),  line(7, 4, 9),  lower(7, -25),
                               upper(7, 25)};

constexpr std::span<const HuffmanLine> standard_lines[15] = {b1, b2,  b3,  b4,  b5,  b6,  b7, b8,
                                                             b9, b10, b11, b12, b13, b14, b15};

// The largest standard tree (B.9) has 43 nodes.
constexpr std::size_t standard_nodes = 43;
using StandardTree = std::array<Jbig2HuffmanNode, standard_nodes>;

// The returned node has both children zero, so assigning it over an internal node also drops that
// node's links.
constexpr Jbig2HuffmanNode leaf_of(const HuffmanLine& l) {
  Jbig2HuffmanNode n;
  n.kind = HuffmanNodeKind::Leaf;
  n.range_low = l.range_low;
  n.range_length = l.range_length;
  n.is_lower = l.is_lower;
  n.is_oob = l.is_oob;
  return n;
}

// The code of every line by T.88 B.3; false when the lengths overflow.
template <typename Codes>
constexpr bool assign_codes(std::span<const HuffmanLine> lines, Codes& codes) {
  // Codes of one length are consecutive, in line order, and each length starts at twice the end of
  // the previous one. For b1, with lengths 1, 2, 3, 3, the starts are 0, (0 + 1) * 2 = 2 and (2 +
  // 1) * 2 = 6, which gives the codes 0, 10, 110 and 111. Callers must keep every length at 32 or
  // less, because count is indexed by length.
  unsigned lenmax = 0;
  for (const HuffmanLine& l : lines) lenmax = std::max<unsigned>(lenmax, l.prefix_length);
  std::array<std::uint64_t, 33> count{};
  for (const HuffmanLine& l : lines) {
    if (l.prefix_length <= 32) ++count[l.prefix_length];
  }
  // Lines of length 0 have no code. Counting them would shift the first code of length 1 and all
  // codes after it.
  count[0] = 0;
  std::uint64_t first = 0;
  for (unsigned len = 1; len <= lenmax; ++len) {
    const std::uint64_t sum = first + count[len - 1];
    // Keeps the doubled value within 32 bits: the largest sum allowed gives 0xFFFFFFFE.
    if (sum > 0x7FFFFFFF) return false;
    first = sum * 2;
    std::uint64_t code = first;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].prefix_length != len) continue;
      // Checked before the narrowing store, so no code is cut to 32 bits; the value 0xFFFFFFFF
      // itself is refused as well.
      if (code >= 0xFFFFFFFF) return false;
      codes[i] = static_cast<std::uint32_t>(code);
      ++code;
    }
  }
  return true;
}

// Runs during constant evaluation, where an index past the end of the fixed arrays stops the build
// instead of corrupting memory. A full tree with n leaves has 2n - 1 nodes, so the 22 lines of b9
// need 43. Smaller tables leave Unused nodes at the end, which no child index reaches.
constexpr StandardTree prebuild(std::span<const HuffmanLine> lines) {
  StandardTree tree{};
  std::array<std::uint32_t, 32> codes{};
  assign_codes(lines, codes);
  tree[0].kind = HuffmanNodeKind::Internal;
  std::uint32_t used = 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::uint32_t len = lines[i].prefix_length;
    if (len == 0) continue;
    std::uint32_t cur = 0;
    while (len > 0) {
      const std::uint32_t b = (codes[i] >> (len - 1)) & 1u;
      if (tree[cur].child[b] == 0) {
        // Every new node starts as internal. The one at the end of the code is overwritten with
        // the leaf once the walk is done.
        tree[used].kind = HuffmanNodeKind::Internal;
        tree[cur].child[b] = used;
        ++used;
      }
      cur = tree[cur].child[b];
      --len;
    }
    tree[cur] = leaf_of(lines[i]);
  }
  return tree;
}

constexpr std::array<StandardTree, 15> standard_trees = {
    prebuild(b1),  prebuild(b2),  prebuild(b3),  prebuild(b4),  prebuild(b5),
    prebuild(b6),  prebuild(b7),  prebuild(b8),  prebuild(b9),  prebuild(b10),
    prebuild(b11), prebuild(b12), prebuild(b13), prebuild(b14), prebuild(b15)};

}  // namespace

std::span<const HuffmanLine> standard_table_lines(unsigned n) { return standard_lines[n - 1]; }

// `n` counts from 1 and isn't checked, so it must lie between 1 and 15. The first call for a table
// copies its prebuilt tree into the slot; later calls with the same cache return the same shared
// tree.
SharedHuffmanTable standard_table(Jbig2StandardTables& cache, unsigned n) {
  SharedHuffmanTable& slot = cache.slots[n - 1];
  if (!slot) {
    auto table = std::make_shared<Jbig2HuffmanTable>();
    const StandardTree& tree = standard_trees[n - 1];
    table->nodes.assign(tree.begin(), tree.end());
    slot = std::move(table);
  }
  return slot;
}

Status huffman_insert_code(std::vector<Jbig2HuffmanNode>& nodes, std::uint32_t start,
                           std::uint32_t code, std::uint32_t length, const HuffmanLine& line) {
  std::uint32_t cur = start;
  while (length > 0) {
    const std::uint32_t b = (code >> (length - 1)) & 1u;
    // Follow an existing branch where there is one. The else branch handles both a missing child
    // and a node that is already a leaf.
    if (nodes[cur].kind == HuffmanNodeKind::Internal && nodes[cur].child[b] != 0) {
      cur = nodes[cur].child[b];
    } else {
      Jbig2HuffmanNode inner;
      inner.kind = HuffmanNodeKind::Internal;
      nodes.push_back(inner);
      const auto added = static_cast<std::uint32_t>(nodes.size() - 1);
      // A leaf here means that an earlier code is a prefix of this one: after code 0, inserting 00
      // steps onto the leaf and fails at the second bit. The unlinked node has been appended by
      // then, so a caller should discard the tree on failure, as build_huffman_table does.
      if (nodes[cur].kind != HuffmanNodeKind::Internal) return fail(errors::conflicting_codes);
      // Nodes are addressed by index throughout, since push_back may move the vector's storage and
      // would leave a held reference dangling.
      nodes[cur].child[b] = added;
      cur = added;
    }
    --length;
  }
  // With length 0 the loop doesn't run and the start node itself is replaced, which is why
  // build_huffman_table skips such lines.
  nodes[cur] = leaf_of(line);
  return {};
}

Result<SharedHuffmanTable> build_huffman_table(std::span<const HuffmanLine> lines) {
  unsigned lenmax = 0;
  for (const HuffmanLine& l : lines) lenmax = std::max<unsigned>(lenmax, l.prefix_length);
  // Prefix lengths from a tables segment can be up to 255. This has to come before assign_codes,
  // whose count array ends at length 32.
  if (lenmax > 32) return fail(errors::prefix_length_too_large);
  std::vector<std::uint32_t> codes(lines.size(), 0);
  if (!assign_codes(lines, codes)) return fail(errors::invalid_huffman_code);
  auto table = std::make_shared<Jbig2HuffmanTable>();
  Jbig2HuffmanNode root;
  root.kind = HuffmanNodeKind::Internal;
  // Room for the root and a full tree. Codes that leave branches unused can need more nodes, in
  // which case the vector grows.
  table->nodes.reserve(2 * lines.size() + 1);
  table->nodes.push_back(root);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].prefix_length == 0) continue;
    if (auto r = huffman_insert_code(table->nodes, 0, codes[i], lines[i].prefix_length, lines[i]);
        !r) {
      return fail(r.error());
    }
  }
  return SharedHuffmanTable(std::move(table));
}

Result<std::vector<HuffmanLine>> read_table_segment(std::span<const std::uint8_t> data) {
  // The fixed part is one flags byte and two 32-bit bounds; the bit-packed lines start at byte 9.
  if (data.size() < 9) return fail(errors::unexpected_end);
  const std::uint8_t flags = data[0];
  const bool has_oob = (flags & 1) != 0;
  // Widths in bits of the prefix-length and range-length fields, each from 1 to 8. Flags 0x42 give
  // (0x21 & 7) + 1 = 2 and (0x4 & 7) + 1 = 5, with no out-of-band line.
  const unsigned htps = ((flags >> 1) & 7u) + 1;
  const unsigned htrs = ((flags >> 4) & 7u) + 1;
  const auto htlow = static_cast<std::int32_t>(load_u32(data, 1));
  const auto hthigh = static_cast<std::int32_t>(load_u32(data, 5));
  Jbig2Reader reader(data);
  reader.set_bit_position(9 * 8);
  std::vector<HuffmanLine> lines;
  // Reports running out of data as an invalid code, unlike the size check above, which reports an
  // unexpected end.
  auto field = [&](unsigned n) -> Result<std::uint32_t> {
    auto v = reader.bits(n);
    if (!v) return fail(errors::invalid_huffman_code);
    return *v;
  };
  if (htlow < hthigh) {
    // Held in 64 bits so that the start of the next range can pass the 32-bit maximum and be
    // compared, not wrap.
    std::int64_t cur = htlow;
    while (cur < hthigh) {
      // A range length of 0 advances by a single value, so a wide interval could ask for billions
      // of lines; this bounds the memory used.
      if (lines.size() >= 65536) return fail(errors::invalid_huffman_code);
      auto preflen = field(htps);
      if (!preflen) return fail(preflen.error());
      auto rangelen = field(htrs);
      if (!rangelen) return fail(rangelen.error());
      if (*rangelen > 63) return fail(errors::invalid_huffman_code);
      lines.push_back(line(static_cast<std::uint8_t>(*preflen), static_cast<std::uint8_t>(*rangelen),
                           static_cast<std::int32_t>(cur)));
      const std::int64_t next = cur + (std::int64_t{1} << *rangelen);
      // Rejects a range whose end doesn't fit in 32 bits. It also keeps `cur` within std::int32_t
      // for the cast in the next round.
      if (*rangelen >= 32 || next > std::numeric_limits<std::int32_t>::max()) {
        return fail(errors::invalid_huffman_code);
      }
      cur = next;
    }
  }
  // The lower line starts at htlow - 1, which would overflow for the smallest 32-bit value.
  if (htlow == std::numeric_limits<std::int32_t>::min()) return fail(errors::invalid_huffman_code);
  // The lower, upper and out-of-band lines carry only a prefix length in the data. They must be
  // read and appended in this order, because assign_codes hands out codes of equal length by
  // position.
  auto low_prefix = field(htps);
  if (!low_prefix) return fail(low_prefix.error());
  lines.push_back(lower(static_cast<std::uint8_t>(*low_prefix), htlow - 1));
  auto high_prefix = field(htps);
  if (!high_prefix) return fail(high_prefix.error());
  lines.push_back(upper(static_cast<std::uint8_t>(*high_prefix), hthigh));
  if (has_oob) {
    auto oob_prefix = field(htps);
    if (!oob_prefix) return fail(oob_prefix.error());
    lines.push_back(oob(static_cast<std::uint8_t>(*oob_prefix)));
  }
  return lines;
}

Result<std::optional<std::int32_t>> read_huffman_value(const Jbig2HuffmanTable& table,
                                                       Jbig2Reader& reader) {
  std::uint32_t n = 0;
  for (;;) {
    const Jbig2HuffmanNode& node = table.nodes[n];
    switch (node.kind) {
      case HuffmanNodeKind::Internal: {
        auto b = reader.bit();
        if (!b) return fail(errors::unexpected_end);
        const std::uint32_t next = node.child[*b];
        // Index 0 is the root and never a child, so it marks a branch that no code uses.
        if (next == 0) return fail(errors::invalid_huffman_code);
        n = next;
        break;
      }
      case HuffmanNodeKind::Leaf: {
        // Out-of-band has no range bits, so the reader stops right after the prefix.
        if (node.is_oob) return std::optional<std::int32_t>();
        std::uint32_t extra = 0;
        if (node.range_length > 0) {
          if (node.range_length > 32) return fail(errors::invalid_huffman_code);
          auto v = reader.bits(node.range_length);
          if (!v) return fail(errors::invalid_huffman_code);
          extra = *v;
        }
        // Unsigned arithmetic wraps where signed addition could overflow. In b1, prefix 10
        // followed by the eight bits 00000101 gives 16 + 5 = 21; in b3, the lower line with extra
        // bits worth 3 gives -257 - 3 = -260.
        const auto low = static_cast<std::uint32_t>(node.range_low);
        return std::optional<std::int32_t>(
            static_cast<std::int32_t>(node.is_lower ? low - extra : low + extra));
      }
      case HuffmanNodeKind::Unused:
        return fail(errors::invalid_huffman_code);
    }
  }
}

}  // namespace tovrin::jbig2
