#pragma once

#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

// Stream decoding that takes the document: indirect decode parameters are
// resolved first, page contents are followed through references, and whole
// operations are charged to a decode budget.
namespace varnosta::pdf {

// The replacement for /DecodeParms with every reference resolved; nothing
// when no reference needs resolving.
std::optional<CosObject> resolve_filter_entries(const CosDocument& document,
                                                const CosDictionary& dict);
CosObject resolve_decode_parms_entry(const CosDocument& document, const CosObject& value);
// The stream itself, or a copy whose /DecodeParms is resolved in place.
CosStream stream_with_resolved_parameters(const CosDocument& document, const CosStream& stream);
// The stream itself, or a new stream with only /Filter and the resolved
// /DecodeParms, sharing the data.
CosStream resolved_filter_stream(const CosDocument& document, const CosStream& stream);

PdfResult<DecodedStream> decode_stream_capped(DecodeBudget& budget, const CosDocument& document,
                                              const CosStream& stream, std::uint64_t cap);
PdfResult<ByteBuffer> decode_stream_budgeted(DecodeBudget& budget, const CosDocument& document,
                                             const CosStream& stream);

// One part of a page's contents: decoded, failed, or not a stream.
struct NotAStream {};
using ContentPart = std::variant<DecodedStream, PdfError, NotAStream>;
ContentPart decode_content_part(const CosDocument& document, DecodeBudget& budget,
                                const CosObject& object);
// Every stream of a page's /Contents, in order; elements that are not
// streams give no entry.
std::vector<PdfResult<DecodedStream>> decode_contents(DecodeBudget& budget,
                                                      const CosDocument& document,
                                                      const CosObject& contents);
PdfResult<ByteBuffer> decode_stream_in_budget(DecodeBudget& budget, const CosDocument& document,
                                              const CosStream& stream,
                                              std::uint64_t per_filter_limit);

// The dictionary of a resolved object (a stream's dictionary for a stream).
std::optional<CosDictionary> resolve_dictionary(const CosDocument& document,
                                                const CosObject& object);

}  // namespace varnosta::pdf
