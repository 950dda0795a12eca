#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The MQ arithmetic encoder of ITU-T T.88 Annex E, with the integer (IAx)
// and symbol-ID (IAID) procedures of Annex A built on it.
namespace varnosta::codecs {

// One adaptive context: bits 0 to 6 the row of the probability estimation
// table, bit 7 the more probable symbol. Arrays of contexts start zeroed.
using MqContext = std::uint8_t;

// One row of the probability estimation table: Qe, the next row after a
// more and a less probable symbol, and whether the latter swaps the MPS.
struct MqQeRow {
  std::uint16_t qe;
  std::uint8_t nmps;
  std::uint8_t nlps;
  std::uint8_t switch_mps;
};

// T.88 Table E.1.
inline constexpr std::array<MqQeRow, 47> mq_qe_table{{
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
}};


class MqEncoder {
 public:
  MqEncoder();

  void encode_bit(MqContext& context, unsigned bit);
  // The integer procedure: `contexts` holds 512 entries. With `present`
  // false the out-of-band value is coded.
  void encode_integer(std::span<MqContext> contexts, bool present, std::int32_t value);
  // IAID: `contexts` holds 2^code_length entries.
  void encode_symbol_id(std::span<MqContext> contexts, unsigned code_length, std::uint32_t id);
  // Flushes the coder and returns the code, which ends in FF AC. The encoder
  // is spent afterwards.
  std::vector<std::uint8_t> finish();

 private:
  void renormalise();
  void byte_out();

  std::vector<std::uint8_t> out_;  // out_[0] is the byte before the code
  std::uint32_t a_ = 0x8000;
  std::uint32_t c_ = 0;
  std::uint32_t ct_ = 12;
};

inline constexpr std::size_t mq_integer_contexts = 512;

}  // namespace varnosta::codecs
