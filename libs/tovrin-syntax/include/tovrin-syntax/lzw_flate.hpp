#pragma once

#include "tovrin-syntax/filters.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

// LZW and Flate data and the PNG and TIFF predictors; the lenient deflate
// decoder also serves page content read piece by piece.
namespace tovrin::syntax {

struct InflateTables;

// The state of the resumable deflate decoder: the last 32 KiB of output,
// the block being decoded, and the input's bit position.
class SyntaxInflateState {
 public:
  explicit SyntaxInflateState(std::size_t start = 0);
  ~SyntaxInflateState();
  SyntaxInflateState(SyntaxInflateState&&) noexcept;
  SyntaxInflateState& operator=(SyntaxInflateState&&) noexcept;

  bool stopped() const { return stopped_; }
  // Whether the data stopped short of their end: a code or block that
  // can't be decoded, or input that ends inside a block. Data that end
  // after a final block, or at a block's end, are whole.
  bool damaged() const { return damaged_; }
  // Whether all input was consumed with nothing pending.
  bool input_exhausted(std::size_t input_size) const;

 private:
  friend void lzw_flate_decode(SyntaxInflateState&, ByteView, std::vector<std::uint8_t>&, std::size_t);
  enum class Block : std::uint8_t { None, Stored, Huffman };
  std::vector<std::uint8_t> history_;
  Block block_ = Block::None;
  std::uint32_t stored_left_ = 0;
  std::unique_ptr<InflateTables> tables_;
  std::uint32_t match_length_ = 0;
  std::uint32_t match_distance_ = 0;
  std::size_t input_ = 0;
  std::uint32_t bits_ = 0;
  int bit_count_ = 0;
  bool final_ = false;
  bool stopped_ = false;
  bool damaged_ = false;
};

// Appends newly inflated bytes to `out`, which grows to at most `limit`
// bytes; never fails. Call again with the same state and input and a larger
// limit for more.
void lzw_flate_decode(SyntaxInflateState& state, ByteView input, std::vector<std::uint8_t>& out,
                      std::size_t limit);

std::expected<std::vector<std::uint8_t>, SyntaxDecodeFailure> syntax_apply_predictor(
    std::vector<std::uint8_t> data, const SyntaxPredictorParams& params);

std::expected<std::vector<std::uint8_t>, SyntaxDecodeFailure> decode_lzw(ByteView input,
                                                                         const SyntaxPredictorParams& params,
                                                                         std::uint64_t limit);

// Tier 1 (zlib), tier 2 (raw deflate), then the lenient decoder; the
// predictor follows unless the data already hold rows without tags.
// `damaged`, when given, is set when the data stopped short of their end
// (the lenient decoder's damaged()): what decoded before is the result.
std::expected<std::vector<std::uint8_t>, SyntaxDecodeFailure> decode_flate(
    ByteView input, const SyntaxPredictorParams& params, std::uint64_t limit, bool last_in_chain,
    const SyntaxImageHints& hints, bool* damaged = nullptr);

// The inflated bytes only, tier by tier (no predictor); `expected`, when
// not 0, is the size the caller foresees, made room for at once.
std::vector<std::uint8_t> inflate_tiers(ByteView input, std::uint64_t limit, std::uint64_t expected = 0,
                                        bool* damaged = nullptr);

// Whether the first two bytes are a zlib header without a preset dictionary.
bool is_zlib_header(ByteView input);

}  // namespace tovrin::syntax
