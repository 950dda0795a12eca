// The table segments of a JPEG stream: DQT, DHT, DAC and DRI.
#include "decoder_state.hpp"

#include <numeric>

namespace varnosta::jpeg::detail {

namespace {

constexpr const char* too_short = "segment too short";

}  // namespace

// One segment may hold several tables back to back. Each is stored as soon as it is read, so
// tables ahead of a failing one stay replaced. The values keep the zigzag order they arrive in,
// which transform_block relies on when it pairs q[k] with coefficient k.
Status read_dqt(std::span<const std::uint8_t> payload, TableSlots& tables) {
  std::size_t pos = 0;
  while (pos < payload.size()) {
    const std::uint8_t pqtq = payload[pos++];
    const bool wide = pqtq >= 0x10;  // any non-zero precision nibble means 16-bit values
    const std::size_t need = wide ? 128 : 64;
    if (payload.size() - pos < need) return malformed(too_short);
    std::array<std::uint16_t, 64> values{};
    for (std::size_t k = 0; k < 64; ++k) {
      values[k] = wide ? static_cast<std::uint16_t>(payload[pos + 2 * k] << 8 | payload[pos + 2 * k + 1])
                       : payload[pos + k];
    }
    pos += need;
    const std::uint8_t tq = pqtq & 15;
    if (tq > 3) return malformed("bad quantization table id");
    tables.quant[tq].defined = true;
    tables.quant[tq].values = values;
  }
  return {};
}

// Assigns codes in order of length. With counts 0, 1, 2 for lengths 1 to 3, length 2 gets code 00
// (valptr 0) and length 3 gets 010 and 011 (mincode 2, maxcode 3, valptr 1).
std::expected<HuffmanTable, JpegError> build_huffman_table(std::span<const std::uint8_t, 16> bits,
                                                           std::span<const std::uint8_t> huffval) {
  HuffmanTable table;
  std::copy(bits.begin(), bits.end(), table.bits.begin());
  table.huffval.assign(huffval.begin(), huffval.end());
  std::int32_t code = 0;
  std::int32_t symbols = 0;
  for (int k = 1; k <= 16; ++k) {
    const std::int32_t count = bits[static_cast<std::size_t>(k - 1)];
    if (count == 0) {
      // A prefix is never negative, so -1 makes it fail the maxcode test at this length.
      table.maxcode[k] = -1;
    } else {
      table.valptr[k] = symbols;
      table.mincode[k] = code;
      code += count;
      table.maxcode[k] = code - 1;
      symbols += count;
      // code is already one past the last code here, so equality is a full set: two codes of
      // length 1 pass, three give 3 > 2.
      if (code > (std::int32_t{1} << k)) return malformed("Huffman table has too many codes");
    }
    code <<= 1;
  }
  // Indexed by the next nine bits. In the example above, 128 to 191 start with 010, so they hold
  // length 3 in the high byte and huffval[1] in the low byte.
  for (std::uint32_t v = 0; v < 512; ++v) {
    for (int k = 1; k <= 9; ++k) {
      const auto prefix = static_cast<std::int32_t>(v >> (9 - k));
      if (prefix > table.maxcode[k]) continue;
      const std::int32_t index = table.valptr[k] + prefix - table.mincode[k];
      if (index >= 0 && static_cast<std::size_t>(index) < table.huffval.size()) {
        table.lookahead[v] = static_cast<std::uint16_t>(k << 8 | table.huffval[static_cast<std::size_t>(index)]);
      }
      break;
    }
  }
  return table;
}

Status read_dht(std::span<const std::uint8_t> payload, TableSlots& tables) {
  std::size_t pos = 0;
  while (pos < payload.size()) {
    const std::size_t left = payload.size() - pos;
    if (left < 17) return malformed("Huffman table too short");
    const std::uint8_t tcth = payload[pos];
    const std::span<const std::uint8_t, 16> bits(payload.data() + pos + 1, 16);
    const std::size_t total = std::accumulate(bits.begin(), bits.end(), std::size_t{0});
    if (left - 17 < total) return malformed("Huffman table too short");
    // The table is built before its class and slot are checked, so an impossible code count is
    // reported ahead of a bad id.
    auto table = build_huffman_table(bits, payload.subspan(pos + 17, total));
    if (!table) return std::unexpected(std::move(table.error()));
    const std::uint8_t tc = tcth >> 4;
    const std::uint8_t th = tcth & 15;
    if (tc > 1 || th > 3) return malformed("bad Huffman table id");
    (tc == 0 ? tables.dc : tables.ac)[th] = std::move(*table);
    pos += 17 + total;
  }
  return {};
}

Status read_dac(std::span<const std::uint8_t> payload, TableSlots& tables) {
  if (payload.size() % 2 != 0) return malformed("DAC segment too short");
  for (std::size_t pos = 0; pos < payload.size(); pos += 2) {
    const std::uint8_t tc = payload[pos] >> 4;
    const std::uint8_t tb = payload[pos] & 15;
    const std::uint8_t value = payload[pos + 1];
    if (tc == 0) {
      // Both bounds share a byte: 0x10 gives L = 0 and U = 1.
      const std::uint8_t l = value & 15;
      const std::uint8_t u = value >> 4;
      if (u < l) return malformed("DAC conditioning has L > U");
      if (tb > 3) return malformed("bad DAC table id");
      tables.conditioning.dc_l[tb] = l;
      tables.conditioning.dc_u[tb] = u;
    } else if (tc == 1) {
      if (value == 0 || value > 63) return malformed("DAC Kx out of range");
      if (tb > 3) return malformed("bad DAC table id");
      tables.conditioning.ac_kx[tb] = value;
    } else {
      return malformed("bad DAC table class");
    }
  }
  return {};
}

Status read_dri(std::span<const std::uint8_t> payload, TableSlots& tables) {
  if (payload.size() < 2) return malformed(too_short);
  // Big-endian; 0 turns restarts off in walk_mcus, and bytes after the second are ignored.
  tables.restart_interval = static_cast<std::uint16_t>(payload[0] << 8 | payload[1]);
  return {};
}

}  // namespace varnosta::jpeg::detail
