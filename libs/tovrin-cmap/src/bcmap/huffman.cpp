/*
 * Builds and uses the canonical Huffman codes of the binary CMap format, for both reading and
 * writing. The encoder derives code lengths from symbol frequencies and stores only the symbols
 * grouped by length; the reader rebuilds the same codes from those groups as a binary tree. This
 * works because both sides number the codes by one rule: count upwards within a length and double
 * when moving to the next. Bits run from the most significant one down, in the codes as well as in
 * the bytes.
 */
#include "tovrin-cmap/bcmap.hpp"

#include <algorithm>
#include <queue>
#include <tuple>

namespace tovrin::cmap {

namespace {

std::optional<std::uint32_t> read_be(ByteCursor& c, std::size_t width) {
  if (c.left() < width) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | c.data[c.position + i];
  c.position += width;
  return v;
}

// Bits of v above the given width are dropped, so callers check the range first where it matters.
void put_be(Bytes& out, std::uint32_t v, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::optional<int> BitReader::next() {
  if (bit_ >= bytes_.size() * 8) return std::nullopt;
  const int b = (bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1;
  ++bit_;
  return b;
}

std::optional<HuffmanTable> build_huffman_table(ByteCursor& c, std::size_t width) {
  const auto count = read_be(c, 2);
  if (!count) return std::nullopt;
  // An empty table still has its byte for the number of lengths, which is skipped so that the
  // cursor stands at whatever follows. Apart from this test the total is not used; the counts per
  // length decide how many symbols are read.
  if (*count == 0) {
    if (c.left() == 0) return std::nullopt;
    ++c.position;
    return HuffmanTable{};
  }
  const auto lengths = read_be(c, 1);
  if (!lengths) return std::nullopt;
  std::vector<std::uint32_t> per_length;
  for (std::uint32_t l = 0; l < *lengths; ++l) {
    const auto n = read_be(c, 2);
    if (!n) return std::nullopt;
    per_length.push_back(*n);
  }
  HuffmanTable table;
  std::uint64_t next = 0;
  for (std::size_t l = 1; l <= per_length.size(); ++l) {
    for (std::uint32_t k = 0; k < per_length[l - 1]; ++k) {
      const auto symbol = read_be(c, width);
      if (!symbol) return std::nullopt;
      // With one symbol of length 1 and two of length 2, next gives 0, is doubled from 1 to 2, and
      // then gives 10 and 11 in binary.
      const std::uint64_t code = next++;
      // Walk the code's bits from the most significant one.
      std::uint32_t node = 0;
      bool placed = true;
      for (std::size_t b = l; b-- > 0;) {
        // A leaf on the way means a shorter code is a prefix of this one; the symbol is dropped
        // and the earlier one stays.
        if (table.nodes[node].leaf) {
          placed = false;
          break;
        }
        const int bit = static_cast<int>((code >> b) & 1);
        std::uint32_t child = table.nodes[node].slot[bit];
        // Zero can stand for no child because node 0 is the root, which is nobody's child.
        if (child == 0) {
          child = static_cast<std::uint32_t>(table.nodes.size());
          table.nodes.push_back(HuffmanNode{});
          // The parent is indexed again here since push_back may have moved the nodes.
          table.nodes[node].slot[bit] = child;
        }
        node = child;
      }
      if (placed && !table.nodes[node].leaf && table.nodes[node].slot[0] == 0 &&
          table.nodes[node].slot[1] == 0) {
        // A leaf has no children, so its slot 0 is reused for the symbol; leaf must be tested
        // before a slot is read as a child.
        table.nodes[node].leaf = true;
        table.nodes[node].slot[0] = *symbol;
      }
    }
    next <<= 1;
  }
  return table;
}

std::optional<std::uint32_t> huffman_decode(const HuffmanTable& table, BitReader& bits) {
  std::uint32_t node = 0;
  while (!table.nodes[node].leaf) {
    const auto bit = bits.next();
    if (!bit) return std::nullopt;
    const std::uint32_t child = table.nodes[node].slot[*bit];
    if (child == 0) return std::nullopt;
    node = child;
  }
  return table.nodes[node].slot[0];
}

HuffmanEncoder::HuffmanEncoder(const std::map<std::uint32_t, std::uint64_t>& frequencies) {
  // Plain Huffman code lengths; ties broken by creation order, so the
  // result depends only on the frequencies.
  struct Item {
    std::uint64_t weight;
    std::uint32_t order;
    std::uint32_t node;
  };
  auto later = [](const Item& a, const Item& b) {
    return std::tie(a.weight, a.order) > std::tie(b.weight, b.order);
  };
  std::priority_queue<Item, std::vector<Item>, decltype(later)> queue(later);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> children;  // inner nodes
  std::vector<std::uint32_t> symbols;
  std::uint32_t order = 0;
  for (const auto& [symbol, weight] : frequencies) {
    // A weight of zero counts as one, so a symbol listed without uses still gets a code.
    queue.push({std::max<std::uint64_t>(weight, 1), order++, static_cast<std::uint32_t>(symbols.size())});
    symbols.push_back(symbol);
  }
  const auto leaves = static_cast<std::uint32_t>(symbols.size());
  while (queue.size() > 1) {
    const Item a = queue.top();
    queue.pop();
    const Item b = queue.top();
    queue.pop();
    children.emplace_back(a.node, b.node);
    queue.push({a.weight + b.weight, order++, leaves + static_cast<std::uint32_t>(children.size() - 1)});
  }
  // A lone symbol has no inner node above it and keeps this depth of 1, since a code must have at
  // least one bit.
  std::vector<std::uint8_t> depth(leaves, 1);
  if (leaves > 1) {
    // Leaves are numbered below the inner nodes, so the number alone tells them apart. Weights 5,
    // 2 and 1 join 1 with 2 and then that 3 with 5, which gives depths 1, 2 and 2.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> stack{{queue.top().node, 0}};
    while (!stack.empty()) {
      const auto [node, d] = stack.back();
      stack.pop_back();
      if (node < leaves) {
        depth[node] = d;
      } else {
        const auto [l, r] = children[node - leaves];
        stack.emplace_back(l, static_cast<std::uint8_t>(d + 1));
        stack.emplace_back(r, static_cast<std::uint8_t>(d + 1));
      }
    }
  }
  const std::uint8_t longest = *std::max_element(depth.begin(), depth.end());
  by_length_.resize(longest);
  for (std::uint32_t i = 0; i < leaves; ++i) by_length_[depth[i] - 1].push_back(symbols[i]);
  std::uint32_t next = 0;
  for (std::size_t l = 1; l <= by_length_.size(); ++l) {
    std::sort(by_length_[l - 1].begin(), by_length_[l - 1].end());
    // Codes follow the order in which serialise writes the symbols; a different order here would
    // make the reader assign other codes.
    for (const std::uint32_t s : by_length_[l - 1]) codes_[s] = {next++, static_cast<std::uint8_t>(l)};
    next <<= 1;
  }
}

Bytes HuffmanEncoder::serialise(std::size_t width) const {
  Bytes out;
  std::size_t total = 0;
  for (const auto& group : by_length_) total += group.size();
  put_be(out, static_cast<std::uint32_t>(std::min<std::size_t>(total, 0xFFFF)), 2);
  out.push_back(static_cast<std::uint8_t>(by_length_.size()));
  for (const auto& group : by_length_) put_be(out, static_cast<std::uint32_t>(group.size()), 2);
  for (const auto& group : by_length_) {
    for (const std::uint32_t s : group) put_be(out, s, width);
  }
  return out;
}

// Appends the symbol's code, or returns false and leaves bits as they were if the symbol was not
// among the frequencies.
bool HuffmanEncoder::put(std::uint32_t symbol, std::vector<bool>& bits) const {
  const auto it = codes_.find(symbol);
  if (it == codes_.end()) return false;
  const auto [code, length] = it->second;
  for (std::size_t b = length; b-- > 0;) bits.push_back(((code >> b) & 1) != 0);
  return true;
}

}  // namespace tovrin::cmap
