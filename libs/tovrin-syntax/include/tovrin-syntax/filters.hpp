#pragma once

#include "tovrin-syntax/small_vector.hpp"
#include "tovrin-syntax/syntax_object.hpp"

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

// Stream decryption and filter chains, with bounds on what each filter may
// produce.
namespace tovrin::syntax {

enum class SyntaxFilter : std::uint8_t {
  ASCIIHexDecode = 0,
  ASCII85Decode = 1,
  LZWDecode = 2,
  FlateDecode = 3,
  RunLengthDecode = 4,
  CCITTFaxDecode = 5,
  JBIG2Decode = 6,
  DCTDecode = 7,
  JPXDecode = 8,
  Crypt = 9,
};

// The filter a name stands for (full names and the inline abbreviations).
std::optional<SyntaxFilter> syntax_filter_from_name(std::string_view name);

struct SyntaxFilterChain {
  SmallVector<SyntaxFilter, 2> filters;
  SmallVector<SyntaxDict, 2> params;  // an empty handle where there are none
};

// What LZW and Flate read from their parameters.
struct SyntaxPredictorParams {
  std::uint64_t columns = 1;
  std::uint8_t predictor = 1;
  std::uint8_t colors = 1;
  std::uint8_t bits_per_component = 8;
  bool early_change = true;
};

SyntaxPredictorParams read_predictor_params(const SyntaxDict& params);

// The work JBIG2 decoding may still do, charged as it goes, and the reason
// of the last JBIG2 failure (0 other, 1 a decoder limit, 2 the work budget).
// Its owner (a page's run, a tool) hands it over in the image hints.
struct SyntaxJbig2Work {
  std::uint64_t budget = 0;
  std::uint8_t failure_reason = 0;
};

// What the caller knows of the image being decoded; all zero otherwise.
struct SyntaxImageHints {
  bool has_target_size = false;
  std::uint32_t target_width = 0;
  std::uint32_t target_height = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_bits_per_component = false;
  std::uint8_t bits_per_component = 0;
  bool has_color_space = false;
  std::uint8_t components = 0;
  bool packed_bilevel = false;
  // The JBIG2 work budget; without one a JBIG2 filter is refused.
  SyntaxJbig2Work* jbig2 = nullptr;
};

enum class SyntaxColorFamily : std::uint8_t { Gray = 0, Rgb = 1, Cmyk = 2, Components = 3, Unspecified = 4 };

struct SyntaxDecodedImageInfo {
  std::optional<std::vector<std::uint8_t>> alpha;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SyntaxColorFamily family = SyntaxColorFamily::Unspecified;
  std::uint8_t components = 0;
  std::uint8_t bits_per_component = 0;
};

enum class SyntaxDecodeFailure : std::uint8_t { ImageCodec = 0, DataFilter = 1 };

// Bytes borrowed from the file when nothing had to change them, else owned.
class SyntaxStreamBytes {
 public:
  SyntaxStreamBytes() = default;
  static SyntaxStreamBytes borrowed(ByteView view) {
    SyntaxStreamBytes b;
    b.value_ = view;
    return b;
  }
  static SyntaxStreamBytes owned(std::vector<std::uint8_t> bytes) {
    SyntaxStreamBytes b;
    b.value_ = std::move(bytes);
    return b;
  }
  ByteView view() const {
    if (const auto* v = std::get_if<ByteView>(&value_)) return *v;
    return std::get<std::vector<std::uint8_t>>(value_);
  }
  bool is_borrowed() const { return value_.index() == 0; }
  // The bytes as an owned buffer (a copy when borrowed).
  std::vector<std::uint8_t> take();
  std::size_t size() const { return view().size(); }
  const std::uint8_t* begin() const { return view().data(); }
  const std::uint8_t* end() const { return view().data() + view().size(); }

 private:
  std::variant<ByteView, std::vector<std::uint8_t>> value_;
};

struct SyntaxDecodedStream {
  SyntaxStreamBytes bytes;
  std::optional<SyntaxDecodedImageInfo> image;
  // A Flate step of the chain stopped short of its data's end: the bytes
  // are what decoded before the damage.
  bool damaged = false;
};

inline constexpr std::uint64_t default_filter_limit = 0x10000000;
inline constexpr std::uint64_t no_cap = std::numeric_limits<std::uint64_t>::max();

SyntaxFilterChain read_filter_chain(const SyntaxDict& dict);

// The stored data after decryption; never fails (a failed decryption gives
// empty data).
SyntaxStreamBytes syntax_stream_decode(const SyntaxStream& stream);
// syntax_stream_decode and the whole chain, for everything but images; a
// JBIG2 filter is refused unless a budget is given.
std::expected<SyntaxStreamBytes, SyntaxDecodeFailure> syntax_stream_decoded_bytes(
    const SyntaxStream& stream, SyntaxJbig2Work* jbig2 = nullptr);
std::expected<SyntaxDecodedStream, SyntaxDecodeFailure> decode_filter(const SyntaxStream& stream,
                                                                      SyntaxStreamBytes data,
                                                                      const SyntaxImageHints& hints,
                                                                      std::uint64_t caller_cap);

// The text-like filters.
std::expected<std::vector<std::uint8_t>, SyntaxDecodeFailure> decode_ascii_hex(ByteView input);
std::expected<std::vector<std::uint8_t>, SyntaxDecodeFailure> decode_ascii85(ByteView input,
                                                                             std::uint64_t limit);
std::expected<std::vector<std::uint8_t>, SyntaxDecodeFailure> decode_run_length(ByteView input,
                                                                                std::uint64_t limit);

}  // namespace tovrin::syntax
