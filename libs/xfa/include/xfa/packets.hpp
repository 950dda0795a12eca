#pragma once

#include "pdf/document.hpp"
#include "xfa/xfa_error.hpp"
#include "xfa/xml.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the XFA entry of a document (Root → AcroForm → XFA): one stream,
// or an array of (packet name, packet stream) pairs.
namespace varnosta::xfa {

// The joined packet text of a document.
struct XfaPackets {
  // Every packet's text followed by a line feed, in array order; a single
  // stream's text alone. Empty when no "<template" appears in it.
  std::string text;
  bool needs_rendering = false;  // NeedsRendering true (the catalog's decides first)
  bool has_fields = false;       // the AcroForm's Fields holds at least one element
  friend bool operator==(const XfaPackets&, const XfaPackets&) = default;
};

// One packet as the entry holds it, for readers that need a packet alone.
struct XfaPacket {
  std::optional<std::string> name;  // none for a stream without a name before it
  std::string text;
  friend bool operator==(const XfaPacket&, const XfaPacket&) = default;
};

inline constexpr std::uint64_t packet_stream_limit = 67108864;  // decoded bytes of one stream
inline constexpr std::uint64_t packets_total_limit = 67108864;  // decoded bytes of all of them
inline constexpr std::uint64_t packets_text_limit = 100663296;  // the joined text

// Nothing when the document is no XFA form (no catalog, no AcroForm
// dictionary, no XFA entry). Errors: a packet stream that cannot be decoded
// (Pdf), "the XFA packets are larger than 64 MB", and "the XFA packets come
// to {} bytes of text, past the {} bytes the reader accepts".
std::expected<std::optional<XfaPackets>, XfaError> read_xfa_packets(const pdf::CosDocument& document);

// The packets one by one under the same rules and limits (a single stream
// is one nameless packet); nothing when the document is no XFA form.
std::expected<std::optional<std::vector<XfaPacket>>, XfaError> read_xfa_packet_list(
    const pdf::CosDocument& document);

// The data element of the first datasets element of the text as a data
// tree; nothing when the text nests deeper than 1024 levels, does not
// parse, or that datasets element has no data child.
std::optional<XfaDataNode> parse_datasets_packet(std::string_view text);
// The same with the reader's message when the text does not parse.
std::expected<std::optional<XfaDataNode>, std::string> parse_datasets_packet_checked(std::string_view text);

// The position of the name "datasets" among the even positions of an XFA
// array that has an element after it (the packet).
std::optional<std::size_t> find_datasets_entry(const pdf::CosArray& elements);

// The form's data: the datasets of the packets joined as they stand, or,
// when they do not parse together, of the datasets packet alone (with the
// "datasets" pieces right after it that a split packet continues in). Data
// that cannot be read is empty data with a warning.
struct FormData {
  std::optional<XfaDataNode> data;
  std::vector<std::string> warnings;
};
FormData read_form_data(const std::vector<XfaPacket>& packets);

// The form data of a document's XFA entry, by read_form_data over its
// packets one by one; nothing when the document is no XFA form.
std::expected<std::optional<FormData>, XfaError> read_document_form_data(const pdf::CosDocument& document);

}  // namespace varnosta::xfa
