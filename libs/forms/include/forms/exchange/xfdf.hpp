#pragma once

#include "forms/exchange_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "xml/xml_element.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// XFDF comments: the annotation dictionary an XFDF comment element gives,
// and the appearance its Base64 payload carries.
namespace varnosta::forms {

// The namespace of the engine's own XFDF attributes.
inline constexpr std::string_view varnosta_xfdf_namespace = "urn:x-varnosta:xfdf:1";

// Namespace declarations in scope, outermost first: (prefix, URI), the
// default namespace with the empty prefix.
using XmlNamespaces = std::vector<std::pair<std::string, std::string>>;
// The declarations among the element's attributes, in attribute order.
void append_namespace_declarations(const xml::XmlElement& element, XmlNamespaces& namespaces);

// Numbers cut at every comma, semicolon and space, each piece trimmed;
// pieces that are no number are skipped, and the whole list is empty when
// any number is infinite or not a number.
std::vector<double> parse_number_list(std::string_view text);
// A decimal number, or inf, infinity and nan in any letter case, each with
// an optional sign.
std::optional<double> parse_xfdf_number(std::string_view text);
// "#RRGGBB" (any number of leading "#", either case) as three components.
std::optional<std::array<double, 3>> parse_xfdf_colour(std::string_view text);
const xml::XmlElement* find_child_element(const xml::XmlElement& element, std::string_view local_name);
std::string element_text(const xml::XmlElement& element);
// The plain text of a contents-richtext element: paragraphs and breaks as
// CR, indentation of laid-out XML dropped.
std::string rich_text_plain_text(const xml::XmlElement& rich_text);

// The annotation dictionary of one XFDF comment element of the kind
// `subtype`, for the page; none without a rect of four finite numbers.
std::optional<pdf::CosDictionary> read_xfdf_annot(const xml::XmlElement& element, const XmlNamespaces& namespaces,
                                                  std::string_view subtype, pdf::CosObjectId page);

// One node of an appearance carried in XFDF.
struct AppearanceValue;
// A dictionary's entries in document order: keys[i] goes with values[i].
struct AppearanceEntries {
  std::vector<std::string> keys;
  std::vector<AppearanceValue> values;
};
struct AppearanceNull {};
struct AppearanceStream {
  AppearanceEntries dictionary;
  std::string data;
};
struct AppearanceName {
  std::string bytes;
};
struct AppearanceValue {
  std::variant<AppearanceNull, bool, std::int64_t, double, std::string, AppearanceName,
               std::vector<AppearanceValue>, AppearanceEntries, AppearanceStream>
      value;
};

// The appearance dictionary of an appearance element, or the sentence that
// says why it can't be used. `remaining` is what is left of the import's
// 64 MiB of appearance bytes; every payload that decodes within its
// allowance uses up its decoded size.
std::variant<AppearanceValue, std::string> read_appearance_payload(const xml::XmlElement& appearance,
                                                                   std::uint64_t& remaining);
// Hexadecimal digits with white space between them as bytes; none for an
// odd count or another character.
std::optional<std::string> decode_hex_text(std::string_view text);

// The PDF object of an appearance tree; each stream becomes a new object.
pdf::CosObject store_appearance(const AppearanceValue& value, pdf::CosDocument& document);

}  // namespace varnosta::forms
