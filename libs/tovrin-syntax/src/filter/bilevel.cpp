// The two bilevel image filters: CCITT fax through the codec library, and
// JBIG2 through the decoder seam with the caller's per-thread work budget.
#include "tovrin-syntax/image_filters.hpp"

#include "base/checked.hpp"
#include "stream-codecs/ccitt_decoder.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>

namespace tovrin::syntax {
namespace {

using jbig2::Jbig2Error;
using jbig2::Jbig2ErrorKind;

// Checked before the column count is multiplied, divided by or narrowed to 32 bits.
constexpr std::uint64_t max_ccitt_columns = 0x100000;
// Bounds columns times rows; at one byte a pixel this is 256 MiB of samples.
constexpr std::uint64_t max_ccitt_pixels = 0x10000000;
// Ceiling on the work of a single JBIG2 decode, even when the caller's budget is larger.
constexpr std::uint64_t max_decoder_work = 0x40000000;

// Writes decoded runs as packed bits or as one byte a pixel.
class RowWriter final : public varnosta::codecs::CcittRunSink {
 public:
  RowWriter(std::uint32_t columns, bool packed, bool black_is_1)
      : columns_(columns), packed_(packed), black_is_1_(black_is_1),
        row_bytes_(packed ? (columns + 7) / 8 : columns) {}

  // Rows start out zeroed, so a run of zero samples only moves x_ forward. Runs are clipped at the
  // row's right edge.
  void run(bool white, std::uint32_t length) override {
    if (row_.empty()) row_.assign(row_bytes_, 0);
    // With black_is_1_ false, white runs give 1 (or 255) and black runs stay 0; with it true, the
    // two swap.
    const bool one = white != black_is_1_;  // the sample of this run is 1 (or 255)
    const std::uint32_t end = std::min(columns_, x_ + length);
    if (one) {
      if (packed_) {
        set_bits(x_, end);
      } else {
        std::fill(row_.begin() + x_, row_.begin() + end, 0xFF);
      }
    }
    x_ = end;
  }
  void end_row() override {
    // A row that received no run is still written, as all zeros, so the row count and the output
    // size stay in step.
    if (row_.empty()) row_.assign(row_bytes_, 0);
    out_.insert(out_.end(), row_.begin(), row_.end());
    // Emptying the row makes the next run allocate it afresh with zeros; otherwise bits of this
    // row would show through in the next.
    row_.clear();
    x_ = 0;
    ++rows_;
  }
  // Room for `rows` rows, so that the output is not copied as it grows
  // (the pages are only taken as rows are written).
  void reserve(std::uint64_t rows) { out_.reserve(static_cast<std::size_t>(rows * row_bytes_)); }
  std::vector<std::uint8_t>& output() { return out_; }
  std::uint64_t rows() const { return rows_; }

 private:
  // Sets the bits of columns `from` to `to` (not included), whole bytes at
  // once.
  void set_bits(std::uint32_t from, std::uint32_t to) {
    if (from >= to) return;
    const std::uint32_t first = from / 8;
    const std::uint32_t last = (to - 1) / 8;
    // Columns 3 to 13 give first 0, last 1, head 0x1F and tail 0xF8. Working from to - 1 keeps an
    // end on a byte boundary inside the last byte, with a full 0xFF tail.
    const auto head = static_cast<std::uint8_t>(0xFFu >> (from % 8));
    const auto tail = static_cast<std::uint8_t>(0xFF00u >> ((to - 1) % 8 + 1));
    // Both ends in one byte need the masks combined: columns 3 to 6 give 0x1F & 0xFC = 0x1C.
    if (first == last) {
      row_[first] |= static_cast<std::uint8_t>(head & tail);
      return;
    }
    row_[first] |= head;
    std::fill(row_.begin() + first + 1, row_.begin() + last, 0xFF);
    row_[last] |= tail;
  }

  std::uint32_t columns_;
  bool packed_;
  bool black_is_1_;
  std::size_t row_bytes_;
  std::vector<std::uint8_t> row_;
  std::vector<std::uint8_t> out_;
  std::uint32_t x_ = 0;
  std::uint64_t rows_ = 0;
};

template <typename T>
T param_or(const SyntaxDict& params, std::string_view key, T fallback) {
  // Covers streams without parameters; a key whose typed read yields nothing also gets the
  // fallback.
  if (params.is_empty_handle()) return fallback;
  return syntax_dict_get_typed<T>(params, key).value_or(fallback);
}

// The budgeted decode shared by both output forms; `emit` gets each row's
// words.
template <typename Emit>
std::expected<void, Jbig2Error> budgeted(const jbig2::Jbig2ParsedPage& page, std::uint64_t& budget,
                                         const jbig2::Jbig2Decoder& decoder, Emit emit) {
  // Charges for the page before decoding: 100 by 50 pixels with 3 segments costs 104 * 50 + 3 =
  // 5203. Saturation keeps huge dimensions from wrapping round to a small cost.
  const std::uint64_t area = base::saturating_mul<std::uint64_t>(std::uint64_t{page.width} + 4, page.height);
  const std::uint64_t cost = base::saturating_add<std::uint64_t>(area, page.segment_count());
  if (budget < cost) {
    // Emptying the budget makes later JBIG2 images on the same budget fail at once.
    budget = 0;
    return std::unexpected(jbig2::jbig2_work_limit_error);
  }
  budget -= cost;
  const std::uint64_t limit = std::min(budget, max_decoder_work);
  std::uint64_t left = limit;
  jbig2::Jbig2DecoderState state;
  auto result = decoder.decode_segments(page, state, left);
  // Below the ceiling, limit equals the budget, so running out means that the caller's budget is
  // spent. At or above it, only this image hit its own ceiling, and the rest stays available.
  if (!result && result.error() == jbig2::jbig2_work_limit_error && budget < max_decoder_work) {
    budget = 0;
  } else {
    // Takes off only the work used: budget 0x50000000 with limit 0x40000000 and left 0x10000000
    // leaves 0x20000000. The min stops an oversized left from raising the budget.
    budget = budget - limit + std::min(left, limit);
  }
  // Returned only after the budget is settled, so failed decodes are paid for too.
  if (!result) return result;
  if (page.width == 0) return std::unexpected(Jbig2Error{Jbig2ErrorKind::Header, 4});
  const std::uint64_t words = (std::uint64_t{page.width} + 31) / 32;
  const auto needed = base::checked_mul<std::uint64_t>(state.words_per_row, page.height);
  // The emitters index words by the page width without checks of their own, so the decoded bitmap
  // must match the page and hold every row before any is emitted.
  if (state.width != page.width || state.height != page.height || state.words_per_row < words || !needed ||
      *needed > state.bitmap.size()) {
    return std::unexpected(Jbig2Error{Jbig2ErrorKind::Region, 1});
  }
  for (std::uint32_t y = 0; y < page.height; ++y) emit(state.row(y), page.width);
  return {};
}

}  // namespace

// Code 0 covers all remaining errors, and decode_jbig2_filter also stores 0 on success, so the
// code alone does not tell whether decoding worked.
std::uint8_t jbig2_reason_of(const Jbig2Error& error) {
  if (error == jbig2::jbig2_work_limit_error) return 2;
  if (error.kind == Jbig2ErrorKind::Symbol && error.detail == 6) return 1;
  if (error.kind == Jbig2ErrorKind::Limit) {
    switch (error.detail) {
      case 1: case 5: case 6: case 7: case 9:
        return 1;
      default:
        return 0;
    }
  }
  return 0;
}

// Appends rows as packed bits, inverted because JBIG2 marks black as 1 while the output uses 1 for
// white. Nothing is appended if the decode fails.
std::expected<void, Jbig2Error> decode_jbig2_budgeted_a(const jbig2::Jbig2ParsedPage& page,
                                                        std::vector<std::uint8_t>& packed, std::uint64_t& budget,
                                                        const jbig2::Jbig2Decoder& decoder) {
  const std::size_t row_bytes = (std::size_t{page.width} + 7) / 8;
  return budgeted(page, budget, decoder, [&](std::span<const std::uint32_t> words, std::uint32_t width) {
    const std::size_t at = packed.size();
    packed.resize(at + row_bytes, 0);
    for (std::size_t j = 0; j < row_bytes; ++j) {
      // The leftmost pixel is a word's top bit, so byte 5 of a row is word 1 shifted right by 16.
      const auto black = static_cast<std::uint8_t>(words[j / 4] >> (24 - 8 * (j % 4)));
      packed[at + j] = static_cast<std::uint8_t>(~black);
    }
    // Inversion turned the padding bits into ones; this clears them. A width of 10 keeps 0xC0 of
    // the second byte.
    if (width % 8 != 0) packed[at + row_bytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (width % 8));
  });
}

std::expected<void, Jbig2Error> decode_jbig2_budgeted_b(const jbig2::Jbig2ParsedPage& page,
                                                        std::vector<std::uint8_t>& bytes, std::uint64_t& budget,
                                                        const jbig2::Jbig2Decoder& decoder) {
  return budgeted(page, budget, decoder, [&](std::span<const std::uint32_t> words, std::uint32_t width) {
    // The body advances x itself, by 8 for a uniform octet or by 1 otherwise. A mixed octet goes
    // pixel by pixel up to the next byte boundary, as do the last 4 pixels of a 20-pixel row.
    for (std::uint32_t x = 0; x < width;) {
      const std::uint32_t word = words[x / 32];
      // Whole bytes of equal pixels go as one run.
      if (x % 8 == 0 && x + 8 <= width) {
        const auto octet = static_cast<std::uint8_t>(word >> (24 - (x % 32)));
        if (octet == 0x00 || octet == 0xFF) {
          bytes.insert(bytes.end(), 8, octet == 0 ? 0xFF : 0x00);
          x += 8;
          continue;
        }
      }
      bytes.push_back(((word >> (31 - x % 32)) & 1u) != 0 ? 0x00 : 0xFF);
      ++x;
    }
  });
}

ImageFilterResult decode_ccitt_filter(ByteView input, const SyntaxDict& params, const SyntaxImageHints& hints) {
  const std::int32_t k = param_or<std::int32_t>(params, "K", 0);
  const std::uint64_t columns = param_or<std::uint64_t>(params, "Columns", 1728);
  // The image's own height wins over Rows. A negative Rows becomes at least 2^31 after the cast
  // and is refused by the pixel bound below.
  std::uint64_t rows = hints.height != 0
                           ? hints.height
                           : static_cast<std::uint32_t>(param_or<std::int32_t>(params, "Rows", 0));
  if (columns == 0 || columns > max_ccitt_columns) return std::unexpected(SyntaxDecodeFailure::ImageCodec);
  if (std::max<std::uint64_t>(rows, 1) * columns > max_ccitt_pixels) {
    return std::unexpected(SyntaxDecodeFailure::ImageCodec);
  }
  const bool rows_known = rows != 0;
  // Without a row count the image may not grow past the same pixel bound.
  if (rows == 0) rows = max_ccitt_pixels / columns;
  varnosta::codecs::CcittDecodeOptions options;
  options.encoding = k < 0   ? varnosta::codecs::CcittEncoding::Group4
                     : k > 0 ? varnosta::codecs::CcittEncoding::Group3TwoD
                             : varnosta::codecs::CcittEncoding::Group3OneD;
  options.columns = static_cast<std::uint32_t>(columns);
  options.rows = rows;
  options.end_of_block = param_or<bool>(params, "EndOfBlock", true);
  options.end_of_line = param_or<bool>(params, "EndOfLine", false);
  options.byte_align = param_or<bool>(params, "EncodedByteAlign", false);
  const bool black_is_1 = param_or<bool>(params, "BlackIs1", false);
  RowWriter writer(static_cast<std::uint32_t>(columns), hints.packed_bilevel, black_is_1);
  // A guessed row count is only an upper bound, so reserving for it could claim 256 MiB for a tiny
  // image.
  if (rows_known) writer.reserve(rows);
  varnosta::codecs::decode_ccitt(input, options, writer);
  // Success is judged by rows written, so data that breaks off after the first row still yields an
  // image.
  if (writer.rows() == 0) return std::unexpected(SyntaxDecodeFailure::ImageCodec);
  SyntaxImageResult result;
  result.samples = std::move(writer.output());
  result.info.family = SyntaxColorFamily::Gray;
  result.info.bits_per_component = hints.packed_bilevel ? 1 : 8;
  result.info.width = static_cast<std::uint32_t>(columns);
  result.info.height = hints.height;
  result.info.components = 1;
  return result;
}

ImageFilterResult decode_jbig2_filter(ByteView input, const SyntaxDict& params, const SyntaxImageHints& hints,
                                      const jbig2::Jbig2Decoder& decoder) {
  if (hints.jbig2 == nullptr || hints.jbig2->budget == 0) {
    return std::unexpected(SyntaxDecodeFailure::ImageCodec);
  }
  // References, so that the charges and the failure reason reach the caller's shared JBIG2 state.
  std::uint64_t& budget = hints.jbig2->budget;
  std::uint8_t& reason = hints.jbig2->failure_reason;
  std::optional<SyntaxStreamBytes> globals;
  if (!params.is_empty_handle()) {
    if (auto stream = syntax_dict_get_typed<SyntaxStream>(params, "JBIG2Globals")) {
      const SyntaxFilterChain chain = read_filter_chain(stream->dict);
      const bool nested = std::find(chain.filters.begin(), chain.filters.end(), SyntaxFilter::JBIG2Decode) !=
                          chain.filters.end();
      // Globals that themselves use JBIG2 are ignored, so one JBIG2 stream never needs another
      // decoded first. Parsing then goes ahead without globals, as it does when their decoding
      // fails.
      if (!nested) {
        if (auto decoded = syntax_stream_decoded_bytes(*stream)) globals = std::move(*decoded);
      }
    }
  }
  const std::uint64_t charged_bytes =
      base::saturating_add<std::uint64_t>(input.size(), globals ? globals->size() : 0);
  // Each input and globals byte costs 4 units, taken before parsing so that broken data is charged
  // too: 1000 + 200 bytes cost 4800.
  const std::uint64_t charge = base::saturating_mul<std::uint64_t>(charged_bytes, 4);
  if (budget < charge) {
    budget = 0;
    return std::unexpected(SyntaxDecodeFailure::ImageCodec);
  }
  budget -= charge;
  std::optional<ByteView> globals_view;
  // The view borrows from globals, which lives to the end of the function and so outlasts both
  // parsing and decoding.
  if (globals) globals_view = globals->view();
  auto page = decoder.parse(input, globals_view);
  if (!page) {
    reason = jbig2_reason_of(page.error());
    return std::unexpected(SyntaxDecodeFailure::ImageCodec);
  }
  SyntaxImageResult result;
  auto decoded = hints.packed_bilevel ? decode_jbig2_budgeted_a(*page, result.samples, budget, decoder)
                                      : decode_jbig2_budgeted_b(*page, result.samples, budget, decoder);
  if (!decoded) {
    reason = jbig2_reason_of(decoded.error());
    return std::unexpected(SyntaxDecodeFailure::ImageCodec);
  }
  reason = 0;
  result.info.family = SyntaxColorFamily::Gray;
  result.info.bits_per_component = hints.packed_bilevel ? 1 : 8;
  result.info.width = page->width;
  result.info.height = page->height;
  result.info.components = 1;
  return result;
}

}  // namespace tovrin::syntax
