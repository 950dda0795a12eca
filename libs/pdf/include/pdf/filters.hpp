#pragma once

#include "pdf/decode_budget.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"
#include "stream-codecs/codec_parameters.hpp"
#include "stream-codecs/stream_codec_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Stream filter chains: reading /Filter and /DecodeParms, running the chain
// under byte limits and decode budgets, and making new Flate streams.
namespace varnosta::pdf {

// Each decoding step's output is bounded by at most 1 GiB.
inline constexpr std::uint64_t max_step_limit = 1073741824;
// A chain of more filters than this is refused.
inline constexpr std::size_t max_filter_chain = 8;
// The limit of decode_stream_checked.
inline constexpr std::uint64_t checked_decode_limit = 16777216;

// One filter of a chain. `name` holds the name as written for Other and is
// empty for every other kind.
struct FilterKind {
  enum Tag : std::uint8_t {
    FlateDecode,
    LZWDecode,
    ASCIIHexDecode,
    ASCII85Decode,
    RunLengthDecode,
    DCTDecode,
    JPXDecode,
    JBIG2Decode,
    CCITTFaxDecode,
    Crypt,
    Other,
  };
  Tag tag = FlateDecode;
  std::string name;

  FilterKind() = default;
  FilterKind(Tag t) : tag(t) {}  // NOLINT: implicit, so that kind == FilterKind::Crypt reads well
  static FilterKind other(std::string written) {
    FilterKind k(Other);
    k.name = std::move(written);
    return k;
  }
  // One of the five filters that the chain decodes itself.
  bool decoded_here() const { return tag <= RunLengthDecode; }

  friend bool operator==(const FilterKind&, const FilterKind&) = default;
};

// The kind of a filter name ("/FlateDecode", "Fl", ...): one leading slash is
// dropped, the full names and abbreviations are compared exactly, and any
// other name becomes Other holding the bytes as text.
FilterKind parse_filter_kind(std::string_view name);
// The PDF name of a kind; the name as written for Other (a view into the
// kind, valid while it lives).
std::string_view filter_kind_name(const FilterKind& kind);

// One entry of a stream's filter chain: the filter and its parameters.
struct FilterSpec {
  FilterKind kind;
  std::int64_t predictor = 1;
  std::int64_t colors = 1;
  std::int64_t bits_per_component = 8;
  std::int64_t columns = 1;
  std::int64_t early_change = 1;

  codecs::CodecParameters parameters() const {
    return {predictor, colors, bits_per_component, columns, early_change};
  }
  friend bool operator==(const FilterSpec&, const FilterSpec&) = default;
};

using FilterChain = std::vector<FilterSpec>;

// The result of running a chain. On failure `error` is set and `data` is
// empty; `consumed` counts the bytes charged by the chain either way.
struct ChainOutput {
  ByteBuffer data;
  // A Corrupt fault was passed over (tolerant decoding only).
  bool corrupt_seen = false;
  std::uint64_t consumed = 0;
  std::optional<codecs::StreamCodecError> error;

  bool ok() const { return !error.has_value(); }
};

// Decoded bytes and whether a Corrupt fault was passed over on the way.
struct DecodedStream {
  ByteBuffer data;
  bool corrupt_seen = false;
};

// The two decoding steps of decode_with_budget.
enum class DecodeStep : std::uint8_t {
  // Damaged data gives what the codecs could decode.
  Tolerant,
  // The first Corrupt fault is the result.
  Strict,
};

// Reading the chain. /Filter may be missing, Null, a Name or an Array of
// Names; any other value (a Reference included) is Unsupported.
std::expected<FilterChain, codecs::StreamCodecError> stream_filter_names(const CosStream& stream);
// The chain of a stream dictionary, /Crypt entries passed over, parameters
// read from the matching /DecodeParms slot. References are not resolved.
FilterChain stream_filters_and_params(const CosDictionary& dict);
// Unsupported for a chain longer than 8 or with a filter not decoded here.
std::expected<void, codecs::StreamCodecError> check_filter_chain(std::span<const FilterSpec> chain);

// Runs the chain over `data`. `limit` bounds each step's output; `budget`,
// when given, bounds the bytes charged by the whole chain; `strict` makes a
// Corrupt fault end the chain; `flate_pre_charge` charges each Flate step
// twice its input up front; `row_hint` (expected rows) reaches the predictor
// of a last Flate entry.
ChainOutput decode_stream_filters(std::span<const FilterSpec> chain,
                                  std::span<const std::uint8_t> data, std::uint64_t limit,
                                  std::optional<std::uint64_t> budget, bool strict,
                                  bool flate_pre_charge, std::optional<std::uint64_t> row_hint);

// The raw data of a stream without filters; data longer than `limit` is
// refused with OutputLimit.
std::expected<ByteBuffer, codecs::StreamCodecError> copy_raw_stream_data(const CosStream& stream,
                                                                         std::uint64_t limit);

// Entry points. Limits are lowered to 1 GiB first; codec errors come back as
// PdfError Decode with the codec error's text.

// Tolerant: a stream whose chain met a Corrupt fault gives what was decoded.
PdfResult<ByteBuffer> decode_stream(const CosStream& stream, std::uint64_t limit);
// Strict: a stream that can't be decoded to its end is an error, never the
// part before the damage. For what is written back or decides what goes:
// rewriting a stream from what decoded would drop the rest.
PdfResult<ByteBuffer> decode_stream_whole(const CosStream& stream, std::uint64_t limit);
// Strict, no budget.
ChainOutput decode_filters_into(std::span<const FilterSpec> chain,
                                std::span<const std::uint8_t> data, std::uint64_t limit);
// The first filter only, strict, at most 16 MiB.
PdfResult<ByteBuffer> decode_stream_checked(const CosStream& stream);
// One decoding step over at most `n` bytes: the chain with limit and budget
// amount min(n, 1 GiB), or the raw data for an empty chain.
ChainOutput run_decode_step(const CosStream& stream, std::uint64_t n, DecodeStep step);
// Decodes under the operation's budget, at most `cap` bytes; charges the
// budget for the work done, failure or not.
PdfResult<DecodedStream> decode_with_budget(DecodeBudget& budget, const CosStream& stream,
                                            std::uint64_t cap, DecodeStep step);

// The codec error as a PdfError Decode.
PdfError decode_error(const codecs::StreamCodecError& error);

// A stream of `dict` with /Filter /FlateDecode (an existing /Filter keeps its
// position), no /DecodeParms, and `data` compressed at level 6.
CosStream new_flate_stream(CosDictionary dict, std::span<const std::uint8_t> data);

}  // namespace varnosta::pdf
