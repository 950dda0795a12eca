#pragma once

#include "pdf/document.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/xml.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Writing text and names into the XFA data XML, and the readers that tie
// AcroForm fields to the data. Data XML text is only written through these.
namespace varnosta::xfa {

// The wrapper a packet taken out of a whole XDP is parsed in, declaring the
// two prefixes such a packet may use undeclared.
inline constexpr std::string_view packet_wrapper_open =
    "<varnosta-wrap xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xmlns:xdp=\"http://ns.adobe.com/xdp/\">";
inline constexpr std::string_view packet_wrapper_close = "</varnosta-wrap>";

struct EscapedText {
  std::string text;
  bool dropped = false;  // characters XML 1.0 cannot hold were left out
};

// CR as &#xD;, " & < > as entities; tab, LF, U+0020..U+007E and U+00A0 and
// above kept; every other character dropped.
EscapedText escape_xml_text(std::string_view text);

// ASCII letters, digits, "-", "." and "_" kept, every other character "_";
// "_" in front of a name that does not start with a letter or "_".
std::string xml_name_from_step(std::string_view text);

// The name to write for (namespace, local name): no namespace as is, the
// XML namespace as xml:, the data namespace with `data_prefix`, any other
// namespace "n" and its position in `bindings` (appended when new).
std::string qualified_data_name(std::string_view data_prefix, std::vector<XfaNamespaceBinding>& bindings,
                                const std::optional<std::string>& namespace_uri, std::string_view local_name);

// vnxfa, vnxfa1, vnxfa2 … for the numbers in [first, last]: the first not
// bound at the element.
std::optional<std::string> free_namespace_prefix(std::uint32_t first, std::uint32_t last,
                                                 const XfaXmlDocument& document, std::size_t element);

// "<value>…</value>" for each text.
std::string value_list_xml(const std::vector<std::string>& texts);

// "name[index]" for each step.
std::vector<std::string> som_step_texts(const SomPath& path);

// The text of a string entry (followed through a reference); none for
// anything else.
std::optional<std::string> dict_text_entry(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                           std::string_view key);

struct WidgetOnState {
  std::optional<std::string> vn_on;     // the widget's VNOn text
  std::optional<std::string> on_state;  // its first normal appearance state other than Off, as a PDF name
  std::optional<std::string> option;    // the caller's option for this widget's position
  friend bool operator==(const WidgetOnState&, const WidgetOnState&) = default;
};

std::optional<WidgetOnState> read_widget_on_state(const pdf::CosDocument& document,
                                                  const std::vector<std::optional<std::string>>* options,
                                                  std::size_t position, const pdf::CosObject& widget);

}  // namespace varnosta::xfa
