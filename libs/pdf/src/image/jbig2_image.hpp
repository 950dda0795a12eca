#pragma once

#include "pdf/image_data.hpp"
#include "tovrin-jbig2/jbig2_decoder.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>

// The JBIG2 path of image decoding: the page size checks, the document's
// cache of decoded globals and the budget of the decoder's work.
namespace varnosta::pdf {

// Decoded globals by the object number of their stream.
using Jbig2GlobalsMap = std::map<std::uint32_t, SharedBuffer>;

// Stores the bytes under the number; gives back the bytes they replace.
std::optional<SharedBuffer> jbig2_globals_cache_insert(Jbig2GlobalsMap& map, std::uint32_t number,
                                                       SharedBuffer bytes);

// The decoded globals that a /JBIG2Globals value names, from the document's
// cache when it may be shared; nullptr when the value names no stream.
PdfResult<SharedBuffer> jbig2_globals_for_image(ImageDecodeBudget& budget,
                                                const CosDocument& document,
                                                const CosObject& globals);

// Decodes a parsed page into the sink (1 for white), charging (W + 4) x H
// plus the segment count up front and the decoder's work after.
std::expected<void, tovrin::jbig2::Jbig2Error> decode_jbig2_with_budget(
    const tovrin::jbig2::Jbig2ParsedPage& page, BilevelRowSink& sink, ImageDecodeBudget& budget,
    const tovrin::jbig2::Jbig2Decoder& decoder);

// The decoder's result as a codec error: its text while budget remains,
// the budget error once it is spent.
std::expected<void, codecs::StreamCodecError> jbig2_result_to_codec(
    const std::expected<void, tovrin::jbig2::Jbig2Error>& result, const ImageDecodeBudget& budget);

// The samples of an image whose chain (`chain`, of the stream `stream` with
// its parameters resolved) ends in JBIG2Decode.
PdfResult<ByteBuffer> decode_jbig2_image(ImageDecodeBudget& budget, const CosDocument& document,
                                         const CosStream& stream, std::span<const FilterSpec> chain,
                                         std::uint64_t limit,
                                         const tovrin::jbig2::Jbig2Decoder& decoder);

}  // namespace varnosta::pdf
