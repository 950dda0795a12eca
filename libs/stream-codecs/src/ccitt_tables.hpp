/*
 * Holds the fax codes as readable text and derives from them, at compile time, the tables that
 * both directions use. For decoding, a code is spread over all table slots that begin with its
 * bits, so one lookup of the next bits gives both the meaning and the length to skip. For
 * encoding, the same texts become arrays of bits and lengths indexed by run. Static assertions
 * stop the build if codes of one table overlap, so an edited code is checked at once.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The code tables of ITU-T T.4 (Tables 1, 2, 3 and 4 of 4.1.2 and 4.2.1.3)
// shared by the fax decoder and the Group 4 encoder.
namespace varnosta::codecs::ccitt {

// One run-length code: the run it stands for and its bits, written as text
// so that each line reads like the table it comes from.
struct RunCodeText {
  std::uint16_t run;
  // A zero-terminated string of '0' and '1', first transmitted bit first.
  const char* bits;
};

struct RunCode {
  std::uint16_t run = 0;
  // The length is part of the code's identity, because leading zeros vanish in `bits`: black 4 is
  // "011" and black 5 is "0011", and both have the value 3.
  std::uint8_t length = 0;
  std::uint16_t bits = 0;  // the code in the low `length` bits
};

// Shifts in one character at a time, so "0111" becomes bits 7 and length 4. A character other than
// '1' counts as 0.
constexpr RunCode to_code(RunCodeText t) {
  RunCode c;
  c.run = t.run;
  for (const char* p = t.bits; *p != '\0'; ++p) {
    c.bits = static_cast<std::uint16_t>((c.bits << 1) | (*p == '1' ? 1 : 0));
    ++c.length;
  }
  return c;
}

// Terminating codes, index = run length 0 to 63.
inline constexpr std::array<RunCodeText, 64> white_terminating_text{{
    {0, "00110101"},  {1, "000111"},    {2, "0111"},      {3, "1000"},
    {4, "1011"},      {5, "1100"},      {6, "1110"},      {7, "1111"},
    {8, "10011"},     {9, "10100"},     {10, "00111"},    {11, "01000"},
    {12, "001000"},   {13, "000011"},   {14, "110100"},   {15, "110101"},
    {16, "101010"},   {17, "101011"},   {18, "0100111"},  {19, "0001100"},
    {20, "0001000"},  {21, "0010111"},  {22, "0000011"},  {23, "0000100"},
    {24, "0101000"},  {25, "0101011"},  {26, "0010011"},  {27, "0100100"},
    {28, "0011000"},  {29, "00000010"}, {30, "00000011"}, {31, "00011010"},
    {32, "00011011"}, {33, "00010010"}, {34, "00010011"}, {35, "00010100"},
    {36, "00010101"}, {37, "00010110"}, {38, "00010111"}, {39, "00101000"},
    {40, "00101001"}, {41, "00101010"}, {42, "00101011"}, {43, "00101100"},
    {44, "00101101"}, {45, "00000100"}, {46, "00000101"}, {47, "00001010"},
    {48, "00001011"}, {49, "01010010"}, {50, "01010011"}, {51, "01010100"},
    {52, "01010101"}, {53, "00100100"}, {54, "00100101"}, {55, "01011000"},
    {56, "01011001"}, {57, "01011010"}, {58, "01011011"}, {59, "01001010"},
    {60, "01001011"}, {61, "00110010"}, {62, "00110011"}, {63, "00110100"},
}};

// The encoder finds a code by its position and the decoder by its `run` value, so both must agree
// for each entry here and in the other run tables.
inline constexpr std::array<RunCodeText, 64> black_terminating_text{{
    {0, "0000110111"},   {1, "010"},          {2, "11"},           {3, "10"},
    {4, "011"},          {5, "0011"},         {6, "0010"},         {7, "00011"},
    {8, "000101"},       {9, "000100"},       {10, "0000100"},     {11, "0000101"},
    {12, "0000111"},     {13, "00000100"},    {14, "00000111"},    {15, "000011000"},
    {16, "0000010111"},  {17, "0000011000"},  {18, "0000001000"},  {19, "00001100111"},
    {20, "00001101000"}, {21, "00001101100"}, {22, "00000110111"}, {23, "00000101000"},
    {24, "00000010111"}, {25, "00000011000"}, {26, "000011001010"}, {27, "000011001011"},
    {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
    {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
    {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
    {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
    {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
    {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
}};

// Make-up codes, index i = run length 64 × (i + 1), up to 1728.
inline constexpr std::array<RunCodeText, 27> white_makeup_text{{
    {64, "11011"},       {128, "10010"},      {192, "010111"},     {256, "0110111"},
    {320, "00110110"},   {384, "00110111"},   {448, "01100100"},   {512, "01100101"},
    {576, "01101000"},   {640, "01100111"},   {704, "011001100"},  {768, "011001101"},
    {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
    {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"},
    {1600, "010011010"}, {1664, "011000"},    {1728, "010011011"},
}};

// The 13-bit codes in this table are the longest of all run codes and set the width of the run
// lookup.
inline constexpr std::array<RunCodeText, 27> black_makeup_text{{
    {64, "0000001111"},     {128, "000011001000"},  {192, "000011001001"},
    {256, "000001011011"},  {320, "000000110011"},  {384, "000000110100"},
    {448, "000000110101"},  {512, "0000001101100"}, {576, "0000001101101"},
    {640, "0000001001010"}, {704, "0000001001011"}, {768, "0000001001100"},
    {832, "0000001001101"}, {896, "0000001110010"}, {960, "0000001110011"},
    {1024, "0000001110100"}, {1088, "0000001110101"}, {1152, "0000001110110"},
    {1216, "0000001110111"}, {1280, "0000001010010"}, {1344, "0000001010011"},
    {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
}};

// The extended make-up codes of both colours, index i = 1792 + 64 × i.
inline constexpr std::array<RunCodeText, 13> extended_makeup_text{{
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},
    {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"},
    {2176, "000000010101"}, {2240, "000000010110"}, {2304, "000000010111"},
    {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
}};

// Must equal the run of the last extended code, because the encoder writes that code and subtracts
// this number.
inline constexpr std::uint32_t longest_makeup = 2560;

// EOL, 000000000001.
inline constexpr std::uint16_t eol_bits = 0x001;
// The encoder writes the EOL from these two constants, while the decoder recognises it by counting
// zeros, which also accepts fill.
inline constexpr unsigned eol_length = 12;

// The two-dimensional mode codes (T.4 Table 4).
enum class Mode : std::uint8_t {
  // Being the default of a table slot, this marks bits that begin no mode code.
  Invalid,
  Pass,        // 0001
  Horizontal,  // 001
  V0,          // 1
  // The VR modes put the change 1 to 3 columns to the right of the reference change b1, the VL
  // modes the same distances to its left.
  VR1,         // 011
  VR2,         // 000011
  VR3,         // 0000011
  VL1,         // 010
  VL2,         // 000010
  VL3,         // 0000010
  // The table matches the first seven bits only; the three bits after them are not looked at.
  Extension,   // 0000001xxx
};

struct ModeCode {
  Mode mode;
  std::uint8_t length;
  std::uint8_t bits;
};

// Spread over 7 bits, these codes fill 127 of the 128 slots. Only seven zeros remain free, which
// is how an EOL begins.
inline constexpr std::array<ModeCode, 10> mode_codes{{
    {Mode::Pass, 4, 0b0001},
    {Mode::Horizontal, 3, 0b001},
    {Mode::V0, 1, 0b1},
    {Mode::VR1, 3, 0b011},
    {Mode::VR2, 6, 0b000011},
    {Mode::VR3, 7, 0b0000011},
    {Mode::VL1, 3, 0b010},
    {Mode::VL2, 6, 0b000010},
    {Mode::VL3, 7, 0b0000010},
    {Mode::Extension, 7, 0b0000001},
}};

// Decoding tables: one entry for every value of the next 13 bits (the
// longest run code), giving the code that those bits begin with.
inline constexpr unsigned run_lookup_bits = 13;

// The decoder recognises an empty slot by a length of 0. The signed `run` has room for both -1 and
// the largest run, 2560.
struct RunEntry {
  std::int16_t run = -1;  // -1: no code begins with these bits
  std::uint8_t length = 0;
};

struct RunTable {
  // 13 bits give 8192 slots, so a code is found by indexing alone, without a search.
  std::array<RunEntry, std::size_t{1} << run_lookup_bits> entries{};
  bool prefix_free = true;  // false if two codes overlapped while building
};

// Fills the slots whose leading bits are this code, whatever follows. White 2 is "0111", which
// leaves 9 spare bits, so it takes the 512 slots from 3584 to 4095.
constexpr void add_code(RunTable& t, RunCode c) {
  // A code longer than the lookup width would make this subtraction wrap, so a longer code needs a
  // larger `run_lookup_bits`.
  const unsigned spare = run_lookup_bits - c.length;
  const std::size_t first = std::size_t{c.bits} << spare;
  const std::size_t count = std::size_t{1} << spare;
  for (std::size_t i = first; i < first + count; ++i) {
    // A slot already taken means that one code is the beginning of another or equal to it, and the
    // decoder could not tell them apart.
    if (t.entries[i].length != 0) t.prefix_free = false;
    t.entries[i].run = static_cast<std::int16_t>(c.run);
    t.entries[i].length = c.length;
  }
}

template <std::size_t N>
constexpr void add_codes(RunTable& t, const std::array<RunCodeText, N>& codes) {
  for (const auto& c : codes) add_code(t, to_code(c));
}

// Terminating and make-up codes share one table, since a run may open with either. The decoder
// separates them by whether the run is below 64.
constexpr RunTable make_run_table(bool white) {
  RunTable t;
  add_codes(t, white ? white_terminating_text : black_terminating_text);
  add_codes(t, white ? white_makeup_text : black_makeup_text);
  // These codes go into both tables, so they must not clash with the codes of either colour.
  add_codes(t, extended_makeup_text);
  return t;
}

inline constexpr RunTable white_run_table = make_run_table(true);
inline constexpr RunTable black_run_table = make_run_table(false);
static_assert(white_run_table.prefix_free && black_run_table.prefix_free,
              "the run-length codes of one colour must form a prefix code");
// The decoder depends on this: 13 zero bits in the middle of a row then end in a fault instead of
// being taken for a run.
static_assert(white_run_table.entries[0].length == 0 && black_run_table.entries[0].length == 0,
              "no run code is all zeros: zeros begin fill or EOL");

// Mode table over the next 7 bits (the longest mode code).
inline constexpr unsigned mode_lookup_bits = 7;

struct ModeEntry {
  // Unlike the run table, emptiness is judged here by the mode, both while building the table and
  // while decoding.
  Mode mode = Mode::Invalid;
  std::uint8_t length = 0;
};

struct ModeTable {
  std::array<ModeEntry, std::size_t{1} << mode_lookup_bits> entries{};
  bool prefix_free = true;
};

// Works like the run table with 7 bits: VR1 is "011", leaves 4 spare bits and takes slots 48 to
// 63.
constexpr ModeTable make_mode_table() {
  ModeTable t;
  for (const auto& c : mode_codes) {
    const unsigned spare = mode_lookup_bits - c.length;
    const std::size_t first = std::size_t{c.bits} << spare;
    for (std::size_t i = first; i < first + (std::size_t{1} << spare); ++i) {
      if (t.entries[i].mode != Mode::Invalid) t.prefix_free = false;
      t.entries[i] = {c.mode, c.length};
    }
  }
  return t;
}

inline constexpr ModeTable mode_table = make_mode_table();
static_assert(mode_table.prefix_free, "the mode codes must form a prefix code");

// Encoding tables, indexed by run length.
template <std::size_t N>
constexpr std::array<RunCode, N> to_codes(const std::array<RunCodeText, N>& text) {
  std::array<RunCode, N> out{};
  // Positions are kept, so the encoder can index the result with the same rule as the text table.
  for (std::size_t i = 0; i < N; ++i) out[i] = to_code(text[i]);
  return out;
}

inline constexpr auto white_terminating = to_codes(white_terminating_text);
inline constexpr auto black_terminating = to_codes(black_terminating_text);
// The index is the run divided by 64, less one: 192 is at index 2. The encoder does this
// subtraction itself.
inline constexpr auto white_makeup = to_codes(white_makeup_text);
inline constexpr auto black_makeup = to_codes(black_makeup_text);
// The first entry stands for 28 × 64 = 1792, so the encoder subtracts 28 from the multiple of 64.
// The last entry also serves for splitting runs above 2560.
inline constexpr auto extended_makeup = to_codes(extended_makeup_text);

}  // namespace varnosta::codecs::ccitt
