/*
 * Decodes JBIG2 images in stages that each charge the image budget. decode_jbig2_image fetches the
 * globals, undoes the filters in front of JBIG2, parses the page and checks its size against the
 * image's entries and the limits, and then has decode_jbig2_with_budget fill a row sink. Decoded
 * globals are kept in a cache in the document's shared state; jbig2_mutex guards both the map and
 * its byte count, and is not held while globals are decoded.
 */
#include "image/jbig2_image.hpp"

#include "base/checked.hpp"
#include "document/document_state.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace varnosta::pdf {
namespace {

using codecs::StreamCodecError;
using tovrin::jbig2::Jbig2Decoder;
using tovrin::jbig2::Jbig2DecoderState;
using tovrin::jbig2::Jbig2Error;
using tovrin::jbig2::Jbig2ErrorKind;
using tovrin::jbig2::Jbig2ParsedPage;

constexpr std::string_view jbig2_filter = "JBIG2Decode";
// The most work handed to the decoder in one call.
constexpr std::uint64_t max_decoder_allowance = 1073741824;

PdfError budget_error() { return codec_error_to_pdf_error(StreamCodecError::budget()); }

PdfError corrupt(std::string text) {
  return codec_error_to_pdf_error(StreamCodecError::corrupt(jbig2_filter, std::move(text)));
}

// /Width or /Height as a size: present, 0 or more and below 2^32.
std::optional<std::uint64_t> size_entry(const CosDictionary& dict, std::string_view key) {
  auto value = dict_get_integer(dict, key);
  if (!value || *value < 0 || *value > 0xFFFFFFFF) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

PdfError unreadable_globals(const PdfError& inner) {
  const std::string& detail = inner.kind == PdfErrorKind::Decode ? inner.message : inner.text();
  return PdfError::decode("the JBIG2 globals can't be read: " + detail);
}

// Decodes a globals stream under the image budget; `cacheable` is cleared
// when its parameters held references (the stream read is then a copy).
PdfResult<SharedBuffer> decode_globals(ImageDecodeBudget& budget, const CosDocument& document,
                                       const CosStream& globals, bool& cacheable) {
  std::optional<CosStream> copy;
  // The loaded stream is const and may be in use elsewhere, so resolved parameters go into a copy,
  // made when there is something to resolve.
  if (auto parms = resolve_filter_entries(document, globals.dict)) {
    copy = globals;
    dict_set(copy->dict, "DecodeParms", std::move(*parms));
    cacheable = false;
  }
  auto decoded =
      decode_stream_image_budgeted(copy ? *copy : globals, jbig2_globals_decode_limit, budget);
  if (!decoded) return std::unexpected(unreadable_globals(decoded.error()));
  return std::make_shared<const ByteBuffer>(std::move(*decoded));
}

// Whether the decoder's bitmap holds the whole page it was asked for.
bool bitmap_holds_page(const Jbig2DecoderState& state, const Jbig2ParsedPage& page) {
  if (state.width != page.width || state.height != page.height) return false;
  // Rounds up to whole 32-pixel words: a width of 33 gives 1 + 1 = 2, and a width of 64 gives 2.
  const std::uint64_t words = std::uint64_t{page.width} / 32 + (page.width % 32 != 0 ? 1 : 0);
  if (state.words_per_row < words) return false;
  // A product that overflows counts as a bitmap that is too small.
  auto total = base::checked_mul<std::uint64_t>(state.words_per_row, page.height);
  return total && *total <= state.bitmap.size();
}

// Writes the bitmap (1 for black) to the sink as samples (1 for white).
void write_page(const Jbig2DecoderState& state, const Jbig2ParsedPage& page, BilevelRowSink& sink) {
  const std::uint64_t width = page.width;
  const std::size_t row_bytes = sink.row.size();
  sink.output.reserve(sink.output.size() + row_bytes * page.height);
  for (std::uint32_t y = 0; y < page.height; ++y) {
    std::span<const std::uint32_t> words = state.row(y);
    for (std::size_t j = 0; j < row_bytes; ++j) {
      const std::uint32_t word = words[j / 4];
      // The leftmost pixel sits in a word's top bit, so bytes come out from the top down: j = 0
      // shifts word 0 by 24, and j = 5 shifts word 1 by 16.
      const auto black = static_cast<std::uint8_t>(word >> (24 - 8 * (j % 4)));
      sink.row[j] = static_cast<std::uint8_t>(~black);
    }
    if (width % 8 != 0 && row_bytes > 0) {
      // Clears the padding bits past the width, which the inversion may have set. For a width of
      // 10, 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0 keeps the two real pixels.
      sink.row[row_bytes - 1] =
          static_cast<std::uint8_t>(sink.row[row_bytes - 1] & (0xFF00u >> (width % 8)));
    }
    // The bytes were stored directly, so the position has to be moved to the row's end by hand
    // before the row is closed.
    sink.position = width;
    sink_end_row(sink);
  }
}

}  // namespace

std::optional<SharedBuffer> jbig2_globals_cache_insert(Jbig2GlobalsMap& map, std::uint32_t number,
                                                       SharedBuffer bytes) {
  // `bytes` is passed as an lvalue, so it still holds the buffer when the number is already taken
  // and the old entry has to be replaced.
  auto [it, inserted] = map.try_emplace(number, bytes);
  if (inserted) return std::nullopt;
  SharedBuffer old = std::move(it->second);
  it->second = std::move(bytes);
  return old;
}

PdfResult<SharedBuffer> jbig2_globals_for_image(ImageDecodeBudget& budget,
                                                const CosDocument& document,
                                                const CosObject& globals) {
  const detail::DocumentState& state = detail::state(document);
  const CosObjectId* id = globals.as_reference();
  // The cache is keyed by object number, so a value written in place can't use it. A number
  // present in this document's `state.objects` bypasses it too, for the lookup as well as the
  // insertion.
  bool cacheable = id != nullptr && state.shared != nullptr && !state.objects.contains(id->number);
  if (cacheable) {
    DocumentShared& shared = *state.shared;
    std::lock_guard lock(shared.jbig2_mutex);
    if (auto it = shared.jbig2_globals.find(id->number); it != shared.jbig2_globals.end()) {
      // A hit costs the image budget nothing; the first decode has paid for the globals.
      return it->second;
    }
  }
  SharedObject resolved = resolve_object(document, globals);
  const CosStream* stream = resolved->as_stream();
  // No stream is not an error: the null buffer lets the image be decoded without globals.
  if (stream == nullptr) return SharedBuffer{};
  auto bytes = decode_globals(budget, document, *stream, cacheable);
  if (!bytes) return bytes;
  if (cacheable) {
    DocumentShared& shared = *state.shared;
    // The lock was released during decoding, so another thread may have stored the same globals
    // meanwhile. The insertion then replaces them, and the count below has to give up the replaced
    // size.
    std::lock_guard lock(shared.jbig2_mutex);
    const std::uint64_t total =
        base::saturating_add<std::uint64_t>(shared.jbig2_globals_bytes, (*bytes)->size());
    // With 100 bytes held, of which 30 sit under this number, storing 30 new ones gives a total of
    // 130 and a recorded count of 100. A total above the cap skips the cache, but the caller still
    // gets the bytes.
    if (total <= jbig2_globals_cache_bytes) {
      auto replaced = jbig2_globals_cache_insert(shared.jbig2_globals, id->number, *bytes);
      shared.jbig2_globals_bytes = total - (replaced && *replaced ? (*replaced)->size() : 0);
    }
  }
  return bytes;
}

std::expected<void, Jbig2Error> decode_jbig2_with_budget(const Jbig2ParsedPage& page,
                                                         BilevelRowSink& sink,
                                                         ImageDecodeBudget& budget,
                                                         const Jbig2Decoder& decoder) {
  // A page of 100 by 50 pixels with 3 segments costs 104 * 50 + 3 = 5203. The width is widened to
  // 64 bits before 4 is added, so the sum can't wrap.
  const std::uint64_t cost = base::saturating_add<std::uint64_t>(
      base::saturating_mul<std::uint64_t>(std::uint64_t{page.width} + 4, page.height),
      page.segment_count());
  if (budget.remaining < cost) {
    budget.remaining = 0;
    return std::unexpected(tovrin::jbig2::jbig2_work_limit_error);
  }
  budget.remaining -= cost;
  const std::uint64_t before = budget.remaining;
  const std::uint64_t given = std::min(before, max_decoder_allowance);
  std::uint64_t allowance = given;
  Jbig2DecoderState state;
  auto result = decoder.decode_segments(page, state, allowance);
  // Running out of work with less budget than the decoder's cap means that the budget was the
  // bound, so it is spent. At or above the cap, the cap was the bound and the budget pays for the
  // work used.
  if (!result && result.error() == tovrin::jbig2::jbig2_work_limit_error &&
      before < max_decoder_allowance) {
    budget.remaining = 0;
  } else {
    // The decoder leaves its unused work in `allowance`: given 5000 with 3000 left, 2000 are
    // charged. The min keeps a decoder that returns more than it was given from adding budget.
    budget.remaining = base::saturating_sub(before, given - std::min(allowance, given));
  }
  if (!result) return result;
  // A bitmap that does not hold the page it was asked for is the decoder's
  // fault; reading it would run past its words.
  if (!bitmap_holds_page(state, page))
    return std::unexpected(Jbig2Error{Jbig2ErrorKind::Region, 1});
  write_page(state, page, sink);
  return {};
}

std::expected<void, StreamCodecError> jbig2_result_to_codec(
    const std::expected<void, Jbig2Error>& result, const ImageDecodeBudget& budget) {
  if (result) return {};
  if (budget.remaining == 0) return std::unexpected(StreamCodecError::budget());
  return std::unexpected(
      StreamCodecError::corrupt(jbig2_filter, tovrin::jbig2::jbig2_error_display(result.error())));
}

PdfResult<ByteBuffer> decode_jbig2_image(ImageDecodeBudget& budget, const CosDocument& document,
                                         const CosStream& stream, std::span<const FilterSpec> chain,
                                         std::uint64_t limit, const Jbig2Decoder& decoder) {
  const auto width = size_entry(stream.dict, "Width");
  const auto height = size_entry(stream.dict, "Height");
  if (!width || !height) {
    return std::unexpected(PdfError::decode("a JBIG2 image's /Width or /Height isn't a size"));
  }

  SharedBuffer globals;
  // With the budget spent, the globals and the leading filters are skipped, but control still
  // reaches the height test below.
  if (budget.remaining > 0) {
    const CosDictionary parameters = last_filter_parameters(document, stream);
    if (const CosObject* value = parameters.get("JBIG2Globals")) {
      auto found = jbig2_globals_for_image(budget, document, *value);
      if (!found) return std::unexpected(found.error());
      globals = std::move(*found);
    }
  }

  // Declared out here because `data` may point into it until the page has been parsed.
  ByteBuffer decoded;
  std::span<const std::uint8_t> data;
  if (budget.remaining > 0) {
    if (chain.size() > 1) {
      auto prefix = decode_with_image_budget(chain.first(chain.size() - 1), stream.data.bytes(),
                                             limit, budget, false, std::nullopt);
      if (!prefix) return std::unexpected(codec_error_to_pdf_error(prefix.error()));
      decoded = std::move(*prefix);
      data = decoded;
    } else {
      data = stream.data.bytes();
    }
  }

  // An image without rows needs no decoding, so it succeeds even on a spent budget; this test
  // therefore comes before the budget's.
  if (*height == 0) return ByteBuffer{};
  if (budget.remaining == 0) return std::unexpected(budget_error());
  const std::uint64_t globals_size = globals ? globals->size() : 0;
  // Parsing costs 4 for each input byte: 100 bytes of data and 50 of globals take 600.
  const std::uint64_t cost = base::saturating_mul<std::uint64_t>(
      4, base::saturating_add<std::uint64_t>(data.size(), globals_size));
  if (budget.remaining < cost) {
    budget.remaining = 0;
    return std::unexpected(budget_error());
  }
  budget.remaining -= cost;

  // Stays empty when there are no globals, which the decoder can tell apart from globals of zero
  // bytes.
  std::optional<std::span<const std::uint8_t>> globals_data;
  if (globals) globals_data = std::span<const std::uint8_t>(*globals);
  auto page = decoder.parse(data, globals_data);
  if (!page) return std::unexpected(corrupt(tovrin::jbig2::jbig2_error_display(page.error())));
  // The sink and the limits below are sized by the image's entries, while write_page loops over
  // the page's own height, so the two must agree.
  if (page->width != *width || page->height != *height) {
    return std::unexpected(
        corrupt(fmt::format("a page of {} \u00d7 {} pixels for an image of {} \u00d7 {}",
                            page->width, page->height, *width, *height)));
  }
  if (base::saturating_mul(*width, *height) > max_jbig2_page_pixels) {
    return std::unexpected(codec_error_to_pdf_error(StreamCodecError::unsupported(
        fmt::format("JBIG2 pages of {} \u00d7 {} pixels", *width, *height))));
  }
  // The limit applies to packed rows: 10 pixels take 2 bytes, so 100 such rows need 200. The test
  // runs before the sink is made.
  const std::uint64_t row_bytes = *width / 8 + (*width % 8 != 0 ? 1 : 0);
  if (base::saturating_mul(row_bytes, *height) > limit) {
    return std::unexpected(codec_error_to_pdf_error(StreamCodecError::output_limit(limit)));
  }

  BilevelRowSink sink = new_bilevel_row_sink(*width, *height, false);
  auto result = decode_jbig2_with_budget(*page, sink, budget, decoder);
  if (auto checked = jbig2_result_to_codec(result, budget); !checked) {
    return std::unexpected(codec_error_to_pdf_error(checked.error()));
  }
  return std::move(sink.output);
}

}  // namespace varnosta::pdf
