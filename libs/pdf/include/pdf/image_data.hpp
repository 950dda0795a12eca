#pragma once

#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/image_decode_budget.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"
#include "stream-codecs/stream_codec_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace tovrin::jbig2 {
class Jbig2Decoder;
}

// The samples of image XObjects: the general filter chain plus the two
// bilevel codecs that it refuses (CCITT fax and JBIG2 with shared globals),
// with the image's size entries checked against what the codecs produce and
// all of the work charged to an ImageDecodeBudget.
namespace varnosta::pdf {

// The largest JBIG2 page decoded, in pixels (2^28).
inline constexpr std::uint64_t max_jbig2_page_pixels = 268435456;
// The limit of decoding one JBIG2 globals stream (32 MiB).
inline constexpr std::uint64_t jbig2_globals_decode_limit = 33554432;
// The most bytes of decoded JBIG2 globals that a document keeps (64 MiB).
inline constexpr std::uint64_t jbig2_globals_cache_bytes = 67108864;
// The widest CCITT fax row decoded, in samples.
inline constexpr std::int64_t max_fax_columns = 1048576;

// The CCITT fax parameters of an image, from the parameters of its chain's
// last filter (each value resolved through the document).
struct FaxParameters {
  std::int64_t k = 0;
  std::int64_t columns = 1728;
  bool end_of_line = false;
  bool encoded_byte_align = false;
  bool end_of_block = true;
  bool black_is_1 = false;

  friend bool operator==(const FaxParameters&, const FaxParameters&) = default;
};

// Where both bilevel codecs write their pixels: finished rows of
// ceil(width / 8) bytes, most significant bit first. A run whose value
// differs from `invert` is written as 1 bits, any other as 0 bits.
struct BilevelRowSink {
  ByteBuffer output;
  ByteBuffer row;  // the row being built, all zero at its start
  std::uint64_t position = 0;
  std::uint64_t width = 0;
  std::uint64_t rows = 0;  // the most rows kept
  std::uint64_t rows_kept = 0;
  bool invert = false;
};

BilevelRowSink new_bilevel_row_sink(std::uint64_t width, std::uint64_t rows, bool invert);
// Writes `count` pixels of `value` at the current position; bits past the
// row are never written.
void sink_push_run(BilevelRowSink& sink, bool value, std::uint64_t count);
// Keeps the row while fewer than `rows` are kept, then starts a new one.
void sink_end_row(BilevelRowSink& sink);

// The samples of an image XObject, whatever its filters. `limit` (lowered to
// 1 GiB) bounds every decoding step. JBIG2 data goes through `jbig2`; the
// overload without it uses the decoder of this build.
PdfResult<ByteBuffer> decode_image_xobject_data(ImageDecodeBudget& budget,
                                                const CosDocument& document,
                                                const CosStream& stream, std::uint64_t limit);
PdfResult<ByteBuffer> decode_image_xobject_data(ImageDecodeBudget& budget,
                                                const CosDocument& document,
                                                const CosStream& stream, std::uint64_t limit,
                                                const tovrin::jbig2::Jbig2Decoder& jbig2);

// The same for images whose filters the general chain decodes (no CCITT or
// JBIG2 handling).
PdfResult<ByteBuffer> decode_image_stream(ImageDecodeBudget& budget, const CosDocument& document,
                                          const CosStream& stream, std::uint64_t limit);

// Runs a chain over `data` under the image budget: the input is charged
// first, then everything the chain charges (Flate steps twice their input up
// front).
std::expected<ByteBuffer, codecs::StreamCodecError> decode_with_image_budget(
    std::span<const FilterSpec> chain, std::span<const std::uint8_t> data, std::uint64_t limit,
    ImageDecodeBudget& budget, bool strict, std::optional<std::uint64_t> row_hint);

// The stream's chain under the image budget, tolerant, without a row hint.
PdfResult<ByteBuffer> decode_stream_image_budgeted(const CosStream& stream, std::uint64_t limit,
                                                   ImageDecodeBudget& budget);

PdfError codec_error_to_pdf_error(const codecs::StreamCodecError& error);

// Whether the stream's chain ends in raw samples: no filters, or a last
// filter that this layer decodes (the five of the chain, JBIG2 or CCITT fax)
// after only filters of the chain.
bool is_raw_sample_chain(const CosStream& stream);

// Charges Width x Height (at most 8 per data byte) for raw samples whose
// last filter is not JBIG2 (already charged); gives the data back.
PdfResult<ByteBuffer> charge_image_pixels(ImageDecodeBudget& budget, const CosStream& stream,
                                          ByteBuffer data);

// The fax parameters when the stream's last filter is CCITTFaxDecode.
std::optional<FaxParameters> read_fax_parameters(const CosDocument& document,
                                                 const CosStream& stream);
// A copy of the parameters of the last filter that is not Crypt; empty when
// there are none.
CosDictionary last_filter_parameters(const CosDocument& document, const CosStream& stream);

}  // namespace varnosta::pdf
