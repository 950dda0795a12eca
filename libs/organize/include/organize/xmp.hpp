#pragma once

#include "organize/organize_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Document properties: the Info dictionary and the XMP packet of the
// catalog's Metadata stream, kept in step. The packet is handled as text:
// properties are found, replaced, removed and inserted by search, and every
// other byte of it is kept.
namespace varnosta::organize {

// The most bytes of a Metadata stream that are decoded.
inline constexpr std::uint64_t xmp_decode_limit = 16777216;

enum class XmpValueKind : std::uint8_t { LanguageAlternative = 0, OrderedArray = 1, Simple = 2 };

struct XmpProperty {
  std::string_view name;
  std::string_view namespace_uri;
  XmpValueKind kind = XmpValueKind::Simple;
};

// The property mirroring one of the six mapped Info keys.
std::optional<XmpProperty> xmp_property_for_info_key(std::string_view key);

enum class ConformanceStandard : std::uint8_t { PdfA = 0, PdfX = 1 };

// Unicode White_Space trimmed from both ends of UTF-8 text (ill-formed
// bytes are kept).
std::string trim_unicode_white_space(std::string_view text);

// The decoded packet of a document's Metadata stream, kept by a caller that
// reads several properties in a row: decoded once while that stream object
// stays the document's, and again once it is replaced.
class XmpPacketCache {
 public:
  // The packet (none when the stream does not decode to UTF-8 text, or the
  // document has no Metadata stream).
  std::shared_ptr<const std::optional<std::string>> packet(const pdf::CosDocument& document);

 private:
  std::weak_ptr<const pdf::CosObject> stream_;
  std::shared_ptr<const std::optional<std::string>> packet_;
};

// One property as the document shows it: a non-blank Info text string,
// else the mirrored XMP property. Without a cache the packet is decoded for
// this one read.
std::optional<std::string> read_document_metadata(const pdf::CosDocument& document,
                                                  std::string_view key);
std::optional<std::string> read_document_metadata(const pdf::CosDocument& document,
                                                  std::string_view key, XmpPacketCache& cache);

// The custom Info entries, in stored order, with non-blank trimmed text.
std::vector<std::pair<std::string, std::string>> custom_document_properties(
    const pdf::CosDocument& document);

// "Change {key}": sets or (with a blank value) removes one property in Info
// and its XMP mirror.
OrganizeResult<void> set_document_metadata(pdf::CosDocument& document, std::string_view key,
                                           std::string_view value);

// "Remove PDF/A identification" or "Remove PDF/X identification".
OrganizeResult<void> remove_conformance_identification(pdf::CosDocument& document,
                                                       ConformanceStandard standard);

// A document made of pages of `source` (a part cut out of it) described as
// the source is: the Info entries it lacks, the language and, when the
// source has one, the XMP packet. Claims that the part has not earned are
// left out: PDF/A and PDF/UA identification, the PDF/X identification unless
// the part already declares PDF/X, and Trapped.
OrganizeResult<void> carry_document_description(pdf::CosDocument& part, const pdf::CosDocument& source);

// The XMP page count, where the packet states one, set to the document's
// own (after pages were deleted or inserted).
OrganizeResult<void> restate_page_count(pdf::CosDocument& document);

// The one writer of Info entries; a Null value removes the key.
OrganizeResult<void> set_info_entry(pdf::CosDocument& document, std::string_view key,
                                    pdf::CosObject value);

// --- Packet text --------------------------------------------------------------------

std::string escape_xml_text(std::string_view text);
std::string decode_xml_entities(std::string_view text);
std::optional<std::string> decode_xmp_text_value(std::string_view text);

struct XmpSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};
struct XmpElement {
  XmpSpan span;
  // The content between the start tag and the end tag; absent for an
  // empty-element tag.
  std::optional<XmpSpan> content;
};
struct XmpAttribute {
  XmpSpan span;  // from the white space before the name to the closing quote
  XmpSpan value;
  char quote = '"';
};
std::optional<XmpElement> find_xmp_element(std::string_view packet, std::string_view property);
std::optional<XmpAttribute> find_xmp_attribute(std::string_view packet, std::string_view property);
bool xmp_has_property(std::string_view packet, std::string_view property);
bool pdfx_prefix_conflicts(std::string_view packet);

struct RdfListItem {
  std::optional<std::string> language;
  std::string text;
};
std::vector<RdfListItem> parse_rdf_list_items(std::string_view content);

// The packet with the property set to the value (removed when empty), or
// nothing when it stays as it is.
std::optional<std::string> update_xmp_property(std::string_view packet, std::string_view property,
                                               std::string_view namespace_uri, XmpValueKind kind,
                                               std::string_view value);
std::optional<std::string> insert_xmp_description(std::string_view packet,
                                                  std::string_view property,
                                                  std::string_view namespace_uri,
                                                  std::string_view element);

// Every occurrence of the property removed: the text that removing it again
// and again until nothing changes gives, in time linear in the packet for a
// name of ASCII letters, digits and ":_.-" (others are removed by repetition).
std::string remove_xmp_property_everywhere(std::string packet, std::string_view property);

// The same by the plain repeated removal, for checking the fast one.
std::string remove_xmp_property_by_repetition(std::string packet, std::string_view property);

}  // namespace varnosta::organize
