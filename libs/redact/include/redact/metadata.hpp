#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"
#include "redact/word_matcher.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Redacted words outside page content: the document information entries
// and the XMP metadata that hold them.
namespace varnosta::redact {

// "&lt;", "&gt;", "&amp;", "&quot;", "&apos;" and character references to a
// valid character decoded; any other "&" stays as written.
std::string decode_xml_entities(std::string_view text);

// The texts of an XML text, read leniently: character data, CDATA, comment
// and processing-instruction contents (not xpacket's), and quoted attribute
// values other than namespace declarations; blank pieces are left out.
std::vector<std::string> xml_text_pieces(std::string_view text);

// The comments ("<!--" to "-->", or to the end of a text that never closes
// one) of an XML text, as byte ranges; a CDATA section or a processing
// instruction opens none.
std::vector<std::pair<std::size_t, std::size_t>> xml_comments(std::string_view text);

// The comments of an XMP packet's bytes, as byte ranges, in the encoding
// its byte-order mark or the zeros around its first character give (UTF-8,
// UTF-16 or UTF-32 of either order, as XMP allows), and the bytes of one
// space in that encoding, which a comment's bytes can be turned into.
struct PacketComments {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::string space = " ";
};
PacketComments xmp_packet_comments(std::string_view bytes);

// The text of a metadata stream with at most one filter, by its byte-order
// mark or its first two bytes; none when it cannot be read or is not valid
// UTF-8 or UTF-16.
std::optional<std::string> read_xmp_text(const pdf::CosDocument& document, const pdf::CosObject& value);

// The keys of the Info entries whose string values hold redacted words, in
// entry order.
std::vector<std::string> find_matching_info_entries(const pdf::CosDocument& document,
                                                    const pdf::CosDictionary& info,
                                                    RedactedWordMatcher& matcher);

// Whether the metadata stream holds redacted words; one that cannot be read
// does.
bool metadata_has_redacted_words(const pdf::CosDocument& document, const pdf::CosObject& value,
                                 RedactedWordMatcher& matcher);

// What became of a PDF/A or PDF/UA identification: 0 none was declared, 1
// it was carried into the new XMP, 2 it was declared but dropped.
struct MetadataScrubResult {
  std::uint64_t count = 0;  // Info entries removed plus metadata holders changed
  std::uint8_t pdfa = 0;
  std::uint8_t pdfua = 0;
  friend bool operator==(const MetadataScrubResult&, const MetadataScrubResult&) = default;
};

// The packet that replaces the catalog's XMP, keeping only what of the
// identification survives, and the two states; an empty packet when no
// description is left.
struct ReplacementPacket {
  std::string packet;
  std::uint8_t pdfa = 0;
  std::uint8_t pdfua = 0;
};
ReplacementPacket build_replacement_packet(const pdf::CosDocument& document, const pdf::CosObject& value,
                                           RedactedWordMatcher& matcher);

// Removes the Info entries that hold redacted words, drops page XMP that
// holds them and replaces the catalog's with the identification alone.
pdf::PdfResult<MetadataScrubResult> scrub_redacted_metadata(pdf::CosDocument& document,
                                                            std::span<const std::string> removed,
                                                            bool complete);

}  // namespace varnosta::redact
