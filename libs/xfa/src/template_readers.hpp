#pragma once

#include "xfa/template_model.hpp"
#include "xfa/xml.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The readers that turn template elements into the model's records. None of
// them fails: bad values give the documented defaults, problems become
// warnings on the list passed in.
namespace varnosta::xfa::detail {

using Warnings = std::vector<std::string>;
using OptNode = std::optional<std::size_t>;

// Numbers: one leading "+" removed, then plain decimal (no inf, nan or hex).
std::optional<double> parse_float(std::string_view text);
std::optional<double> parse_measurement(std::string_view text);
std::optional<double> measurement_attribute(const XfaXmlDocument& d, std::size_t element,
                                            std::string_view name);
std::optional<double> parse_percent_scale(std::string_view text);
std::optional<std::int64_t> integer_attribute(const XfaXmlDocument& d, std::size_t element,
                                              std::string_view name);
// Trimmed decimal digits with an optional "+", fitting 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);
PresenceKind parse_presence(std::optional<std::string_view> text);
// A presence keyword, or nothing when the text is none of them.
std::optional<PresenceKind> presence_keyword(std::optional<std::string_view> text);
std::optional<XfaColor> parse_color(const XfaXmlDocument& d, OptNode color);
Edge parse_edge(const XfaXmlDocument& d, std::size_t edge);
std::optional<Border> parse_border(const XfaXmlDocument& d, OptNode element);
std::optional<XfaColor> parse_fill(const XfaXmlDocument& d, OptNode fill);
Margin parse_margin(const XfaXmlDocument& d, OptNode margin);
XfaFont parse_font(const XfaXmlDocument& d, OptNode font);
XfaPara parse_para(const XfaXmlDocument& d, OptNode para);
HAlign parse_h_align(std::optional<std::string_view> text);
LayoutKind parse_layout_kind(std::optional<std::string_view> text);

std::string element_text_content(const XfaXmlDocument& d, std::size_t element);
// The paragraphs of XHTML rich text in the element (a body, or an element
// that holds the paragraphs themselves).
std::vector<RichParagraph> read_rich_text(const XfaXmlDocument& d, std::size_t element);
// The text of a data element that holds XHTML rich text, as a field that
// allows rich text saves its value (one child element, an XHTML body): its
// paragraphs' plain text, one line each. Nothing for any other element.
std::optional<std::string> rich_data_text(const XfaXmlDocument& d, std::size_t element);
TemplateValue parse_value(const XfaXmlDocument& d, OptNode value, Warnings& warnings);

NodeProperties parse_node_properties(const XfaXmlDocument& d, std::size_t element, Warnings& warnings);

std::vector<EventScript> parse_events(const XfaXmlDocument& d, std::size_t element);
EventScript parse_script(const XfaXmlDocument& d, std::size_t script, std::string activity);
bool parse_null_test(const XfaXmlDocument& d, OptNode validate);
FieldNode parse_field(const XfaXmlDocument& d, std::size_t field, Warnings& warnings);

// `mode` is a LayoutKind, or 6 for the element's own `layout` attribute.
inline constexpr std::uint8_t layout_from_attribute = 6;
std::optional<TemplateItem> parse_template_item(const XfaXmlDocument& d, std::size_t element,
                                                Warnings& warnings, std::uint32_t depth,
                                                LayoutKind parent_layout);
ContainerNode parse_container(const XfaXmlDocument& d, std::size_t element, Warnings& warnings,
                              std::uint32_t depth, std::uint8_t mode);
Occur parse_occur(const XfaXmlDocument& d, OptNode occur);
std::vector<PageArea> parse_page_set(const XfaXmlDocument& d, std::size_t page_set, Warnings& warnings,
                                     std::uint32_t depth);

}  // namespace varnosta::xfa::detail
