/*
 * Charges one shared work budget while an image's filter chain runs, and again for the pixels that
 * come out. decode_image_stream resolves the filter parameters, decodes through
 * decode_stream_image_budgeted and decode_with_image_budget, and hands the bytes to
 * charge_image_pixels, with what remains of the budget carried from step to step. A step that
 * can't pay sets the remainder to 0, which callers read as the sign that the budget ended the
 * work.
 */
#include "pdf/image_data.hpp"

#include "base/checked.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>

// The image budget's charges for the general filter chain and for raw
// samples.
namespace varnosta::pdf {
namespace {

using codecs::StreamCodecError;
using codecs::StreamCodecErrorKind;

std::unexpected<StreamCodecError> spent(ImageDecodeBudget& budget) {
  budget.remaining = 0;
  return std::unexpected(StreamCodecError::budget());
}

bool decodes_to_samples(const FilterKind& kind) {
  return kind.decoded_here() || kind.tag == FilterKind::JBIG2Decode ||
         kind.tag == FilterKind::CCITTFaxDecode;
}

// An absent, zero or negative entry gives 0, which makes the product in charge_image_pixels 0, so
// no pixels are charged.
std::uint64_t size_entry(const CosDictionary& dict, std::string_view key) {
  auto value = dict_get_integer(dict, key);
  return value && *value > 0 ? static_cast<std::uint64_t>(*value) : 0;
}

}  // namespace

PdfError codec_error_to_pdf_error(const StreamCodecError& error) { return decode_error(error); }

std::expected<ByteBuffer, StreamCodecError> decode_with_image_budget(
    std::span<const FilterSpec> chain, std::span<const std::uint8_t> data, std::uint64_t limit,
    ImageDecodeBudget& budget, bool strict, std::optional<std::uint64_t> row_hint) {
  if (auto checked = check_filter_chain(chain); !checked) return std::unexpected(checked.error());
  const std::uint64_t n = data.size();
  // The input is paid for before anything is decoded.
  if (budget.remaining < n) return spent(budget);
  budget.remaining -= n;
  const std::uint64_t r = budget.remaining;
  if (chain.empty()) {
    // Without filters the output is the input itself; its n bytes stay charged even when the limit
    // refuses them.
    if (n > limit) return std::unexpected(StreamCodecError::output_limit(limit));
    return ByteBuffer(data.begin(), data.end());
  }

  ChainOutput out = decode_stream_filters(chain, data, limit, r, strict, true, row_hint);
  const std::uint64_t c = out.consumed;
  if (out.ok()) {
    if (c > r) return spent(budget);
    budget.remaining = r - c;
    return std::move(out.data);
  }
  switch (out.error->kind) {
    case StreamCodecErrorKind::OutputLimit: {
      // With more budget left than the step's limit, the limit itself was
      // what the output ran into; otherwise the budget was.
      if (base::saturating_sub(r, c) > limit) {
        // The refused step is charged its full limit on top of c. With r = 1000, c = 300 and limit
        // = 200, 700 is above 200 and the total of 500 fits, so 500 remain; with r = 450 only 150
        // were left and the budget is spent.
        auto total = base::checked_add(c, limit);
        if (total && *total <= r) {
          budget.remaining = r - *total;
          return std::unexpected(StreamCodecError::output_limit(limit));
        }
      }
      return spent(budget);
    }
    case StreamCodecErrorKind::Budget:
      return spent(budget);
    case StreamCodecErrorKind::Corrupt:
    case StreamCodecErrorKind::Unsupported:
      break;
  }
  // Faulty or unsupported data still pays for the work done before the fault was met.
  if (c > r) return spent(budget);
  budget.remaining = r - c;
  return std::unexpected(std::move(*out.error));
}

PdfResult<ByteBuffer> decode_stream_image_budgeted(const CosStream& stream, std::uint64_t limit,
                                                   ImageDecodeBudget& budget) {
  auto chain = stream_filter_names(stream);
  if (!chain) return std::unexpected(codec_error_to_pdf_error(chain.error()));
  auto decoded = decode_with_image_budget(
      *chain, stream.data.bytes(), std::min(limit, max_step_limit), budget, false, std::nullopt);
  if (!decoded) return std::unexpected(codec_error_to_pdf_error(decoded.error()));
  return std::move(*decoded);
}

bool is_raw_sample_chain(const CosStream& stream) {
  auto chain = stream_filter_names(stream);
  // A chain that can't be read counts as not raw, so it is neither charged by pixels nor counted
  // as refused.
  if (!chain) return false;
  if (chain->empty()) return true;
  if (!decodes_to_samples(chain->back().kind)) return false;
  return std::all_of(chain->begin(), chain->end() - 1,
                     [](const FilterSpec& spec) { return spec.kind.decoded_here(); });
}

PdfResult<ByteBuffer> charge_image_pixels(ImageDecodeBudget& budget, const CosStream& stream,
                                          ByteBuffer data) {
  if (!is_raw_sample_chain(stream)) return data;
  auto chain = stream_filter_names(stream);
  // JBIG2 pages were charged by their size already.
  if (chain && !chain->empty() && chain->back().kind.tag == FilterKind::JBIG2Decode) return data;
  std::uint64_t pixels =
      base::saturating_mul(size_entry(stream.dict, "Width"), size_entry(stream.dict, "Height"));
  // The declared size is capped by the bits at hand: 10000 by 10000 pixels declared over 100 bytes
  // cost 800, not 100000000.
  pixels = std::min(pixels, base::saturating_mul<std::uint64_t>(data.size(), 8));
  if (budget.remaining < pixels) {
    budget.refused = base::saturating_add<std::uint64_t>(budget.refused, 1);
    budget.remaining = 0;
    return std::unexpected(codec_error_to_pdf_error(StreamCodecError::budget()));
  }
  budget.remaining -= pixels;
  return data;
}

PdfResult<ByteBuffer> decode_image_stream(ImageDecodeBudget& budget, const CosDocument& document,
                                          const CosStream& stream, std::uint64_t limit) {
  const CosStream resolved = stream_with_resolved_parameters(document, stream);
  auto decoded = decode_stream_image_budgeted(resolved, limit, budget);
  if (!decoded) {
    // Counts a refusal met while decoding; charge_image_pixels counts its own and isn't reached
    // from here, so one image adds at most one.
    if (budget.remaining == 0 && is_raw_sample_chain(stream)) {
      budget.refused = base::saturating_add<std::uint64_t>(budget.refused, 1);
    }
    return decoded;
  }
  return charge_image_pixels(budget, stream, std::move(*decoded));
}

}  // namespace varnosta::pdf
