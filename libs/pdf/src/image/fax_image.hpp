#pragma once

#include "pdf/image_data.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace varnosta::pdf {

// The samples of an image whose chain (`chain`, of the stream `stream` with
// its parameters resolved) ends in CCITTFaxDecode with the parameters
// `fax`; `height` is the image's /Height when it is a size. A fault in the
// fax data gives the rows completed before it.
PdfResult<ByteBuffer> decode_fax_image(ImageDecodeBudget& budget, const CosStream& stream,
                                       std::span<const FilterSpec> chain, const FaxParameters& fax,
                                       std::uint64_t limit, std::optional<std::uint64_t> height);

}  // namespace varnosta::pdf
