#pragma once

#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"
#include "xfa/data_edit.hpp"
#include "xfa/packet_text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Storing edits of the XFA data back into the document's datasets packet
// (or its whole XDP stream).
namespace varnosta::xfa {

struct DatasetsWriteOutcome {
  std::vector<std::string> warnings;
  bool written = false;
  pdf::CosObjectId packet;  // the stream that now holds the packet, when written
};

inline constexpr std::uint64_t datasets_text_limit = 50331648;

// Applies the edits in order and stores the result in the packet's own
// encoding. Problems with the data are warnings (the packet stays as it
// was); the error is the catalog's, when the AcroForm cannot be stored.
// `keep_in_place` names the packet object that may be overwritten.
pdf::PdfResult<DatasetsWriteOutcome> write_datasets(pdf::CosDocument& document, const std::vector<XfaDataEdit>& edits,
                                                    std::optional<pdf::CosObjectId> keep_in_place);

// Whether the new data text may be stored: its size and whether it parses
// (inside the packet wrapper too, for a packet alone).
bool check_datasets_text(std::string_view text, bool whole_xdp, std::vector<std::string>& warnings);

// The bytes of the text in the encoding, with its byte-order mark when
// `bom` is set.
std::string encode_packet_text(std::string_view text, PacketEncoding encoding);

}  // namespace varnosta::xfa
