#pragma once

#include "pdf/parser.hpp"

#include <cstdint>
#include <span>

// The last object of a file that may have been cut off inside it.
namespace varnosta::pdf::detail {

struct LastIndirectObject {
  ParsedIndirectObject parsed;
  // The stream's data was cut short by the end of the data: it holds the
  // bytes there, and no "endstream" followed them.
  bool cut_short = false;
};

// parse_indirect_object for an object that no other follows in `data`: a
// stream that no "endstream" ends and whose length does not fit runs to the
// end of the data and is answered cut short.
PdfResult<LastIndirectObject> parse_last_indirect_object(std::span<const std::uint8_t> data,
                                                         const SharedBuffer* source,
                                                         std::uint64_t offset,
                                                         const LengthResolver& resolver,
                                                         const EndstreamOffsets* endstreams);

}  // namespace varnosta::pdf::detail
