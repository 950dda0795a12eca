#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "redact/word_matcher.hpp"

#include <optional>
#include <string>
#include <string_view>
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

}  // namespace varnosta::redact
