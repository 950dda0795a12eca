#include "image/fax_image.hpp"

#include "base/checked.hpp"
#include "stream-codecs/ccitt_decoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

namespace varnosta::pdf {
namespace {

using codecs::CcittEncoding;
using codecs::StreamCodecError;

// Passes the decoder's runs to the row sink: white runs as 1, black as 0.
class RowSinkAdapter final : public codecs::CcittRunSink {
 public:
  explicit RowSinkAdapter(BilevelRowSink& sink) : sink_(sink) {}
  void run(bool white, std::uint32_t length) override { sink_push_run(sink_, white, length); }
  void end_row() override { sink_end_row(sink_); }

 private:
  BilevelRowSink& sink_;
};

// Whether the data begins with 11 or more zero bits (an EOL code) and has a
// one bit somewhere; data that is all zero does not count.
bool begins_with_eol_zeros(std::span<const std::uint8_t> data) {
  if (data.size() < 2 || data[0] != 0 || (data[1] & 0xE0) != 0) return false;
  return std::any_of(data.begin(), data.end(), [](std::uint8_t b) { return b != 0; });
}

}  // namespace

PdfResult<ByteBuffer> decode_fax_image(ImageDecodeBudget& budget, const CosStream& stream,
                                       std::span<const FilterSpec> chain, const FaxParameters& fax,
                                       std::uint64_t limit, std::optional<std::uint64_t> height) {
  const auto width = dict_get_integer(stream.dict, "Width");
  if (!width || *width != fax.columns) {
    return std::unexpected(PdfError::decode("a fax image's /Columns aren't its /Width"));
  }

  ByteBuffer decoded;
  std::span<const std::uint8_t> data = stream.data.bytes();
  if (chain.size() > 1) {
    auto prefix = decode_with_image_budget(chain.first(chain.size() - 1), data, limit, budget,
                                           false, std::nullopt);
    if (!prefix) return std::unexpected(codec_error_to_pdf_error(prefix.error()));
    decoded = std::move(*prefix);
    data = decoded;
  }

  const std::uint64_t columns = fax.columns > 0 ? static_cast<std::uint64_t>(fax.columns) : 0;
  const std::uint64_t row_bytes = columns / 8 + (columns % 8 != 0 ? 1 : 0);
  const std::uint64_t rows =
      height ? std::min(*height, limit / std::max<std::uint64_t>(row_bytes, 1)) : 0;
  // The rows and four times the coded bytes are paid for before decoding.
  const std::uint64_t cost = base::saturating_add(
      base::saturating_mul(rows, row_bytes), base::saturating_mul<std::uint64_t>(4, data.size()));
  if (budget.remaining < cost) {
    budget.remaining = 0;
    return std::unexpected(codec_error_to_pdf_error(StreamCodecError::budget()));
  }
  budget.remaining -= cost;

  if (fax.columns < 1 || fax.columns > max_fax_columns) {
    return std::unexpected(codec_error_to_pdf_error(
        StreamCodecError::unsupported(fmt::format("CCITT fax rows {} samples wide", fax.columns))));
  }
  if (rows == 0) return ByteBuffer{};

  codecs::CcittDecodeOptions options;
  options.encoding = fax.k < 0    ? CcittEncoding::Group4
                     : fax.k == 0 ? CcittEncoding::Group3OneD
                                  : CcittEncoding::Group3TwoD;
  options.columns = static_cast<std::uint32_t>(fax.columns);
  options.rows = rows;
  options.end_of_block = fax.end_of_block;
  options.end_of_line = fax.end_of_line;
  options.byte_align = fax.encoded_byte_align && (fax.k < 0 || !begins_with_eol_zeros(data));

  BilevelRowSink sink = new_bilevel_row_sink(columns, rows, fax.black_is_1);
  RowSinkAdapter adapter(sink);
  // Whatever stopped the decoder, the rows completed so far are the result.
  (void)codecs::decode_ccitt(data, options, adapter);
  return std::move(sink.output);
}

}  // namespace varnosta::pdf
