/*
 * Converts between the forms that XFA data takes on its way into XML: text is escaped, path steps
 * become XML names, namespace URIs become prefixes, and PDF dictionary entries become UTF-8
 * strings. The text helpers walk their input one code point at a time through a position that the
 * decoder moves on. No state is kept here between calls. What builds up is the binding list that
 * the caller hands to qualified_data_name, whose order decides the prefixes.
 */
#include "xfa/data_write.hpp"

#include "base/utf8.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::xfa {
namespace {

bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";

}  // namespace

// Characters that are not kept are left out instead of failing the call, and `dropped` tells the
// caller that the text is no longer complete.
EscapedText escape_xml_text(std::string_view text) {
  EscapedText out;
  out.text.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    switch (c) {
      // A parser turns a literal carriage return into a line feed, so it is written as a character
      // reference. Each `continue` belongs to the loop and skips the test below.
      case U'\r': out.text += "&#xD;"; continue;
      case U'"': out.text += "&quot;"; continue;
      case U'&': out.text += "&amp;"; continue;
      case U'<': out.text += "&lt;"; continue;
      case U'>': out.text += "&gt;"; continue;
      default: break;
    }
    // Besides what XML forbids, this leaves out DEL and the controls 0x80 to 0x9F. "a", U+0001,
    // "b" gives "ab" with `dropped` set.
    const bool kept = c == U'\t' || c == U'\n' || (c >= 0x20 && c <= 0x7E) ||
                      (c >= 0xA0 && c != 0xFFFE && c != 0xFFFF && !(c >= 0xD800 && c <= 0xDFFF));
    if (kept) {
      base::append_utf8(out.text, c);
    } else {
      out.dropped = true;
    }
  }
  return out;
}

// One replaced character gives one underscore, however many bytes it had, so different steps can
// end up with the same name.
std::string xml_name_from_step(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    out += ascii_letter(c) || ascii_digit(c) || c == '-' || c == '.' || c == '_' ? static_cast<char>(c) : '_';
  }
  // A digit, '-' or '.' may stand in a name but not begin it, so it is kept behind an underscore:
  // "2nd item" gives "_2nd_item". Empty input gives "_".
  if (out.empty() || !(ascii_letter(static_cast<unsigned char>(out[0])) || out[0] == '_')) out.insert(0, 1, '_');
  return out;
}

// The prefix is built from the index in `bindings`, not read from the entry, so the list must hold
// only what this function appended, in that order. The first new URI gets n0, the next n1, and a
// repeated one its earlier number.
std::string qualified_data_name(std::string_view data_prefix, std::vector<XfaNamespaceBinding>& bindings,
                                const std::optional<std::string>& namespace_uri, std::string_view local_name) {
  const std::string local = xml_name_from_step(local_name);
  if (!namespace_uri) return local;
  if (*namespace_uri == xml_namespace) return "xml:" + local;
  if (*namespace_uri == xfa_data_namespace) return fmt::format("{}:{}", data_prefix, local);
  const auto found = std::find_if(bindings.begin(), bindings.end(),
                                  [&](const XfaNamespaceBinding& b) { return b.uri == *namespace_uri; });
  // For a URI not yet listed this is the size of the list, which is the index the new entry takes.
  const std::size_t i = static_cast<std::size_t>(found - bindings.begin());
  const std::string prefix = fmt::format("n{}", i);
  if (found == bindings.end()) bindings.push_back({prefix, *namespace_uri});
  return prefix + ":" + local;
}

std::optional<std::string> free_namespace_prefix(std::uint32_t first, std::uint32_t last,
                                                 const XfaXmlDocument& document, std::size_t element) {
  const std::vector<XfaNamespaceBinding>& scope = xfa_element_namespaces(document, element);
  // The counter is wider than the bounds, so the loop also ends when `last` is the largest 32-bit
  // value. Both bounds are tried; with "vnxfa" in scope, the range 0 to 2 gives "vnxfa1".
  for (std::uint64_t i = first; i <= last; ++i) {
    const std::string candidate = i == 0 ? std::string("vnxfa") : fmt::format("vnxfa{}", i);
    if (std::none_of(scope.begin(), scope.end(), [&](const XfaNamespaceBinding& b) { return b.prefix == candidate; })) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::string value_list_xml(const std::vector<std::string>& texts) {
  std::string out;
  // An empty text still gives an empty element, so the number of values is preserved.
  for (const std::string& t : texts) out += "<value>" + escape_xml_text(t).text + "</value>";
  return out;
}

std::vector<std::string> som_step_texts(const SomPath& path) {
  std::vector<std::string> out;
  out.reserve(path.size());
  for (const SomStep& step : path) out.push_back(fmt::format("{}[{}]", step.name, step.index));
  return out;
}

// An absent entry and one that is not a string both give none.
std::optional<std::string> dict_text_entry(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                           std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  if (const pdf::CosString* s = resolved->as_string()) return pdf::decode_text_string(s->bytes);
  return std::nullopt;
}

namespace {

std::string pdf_name_spelling(std::string_view key) {
  std::string out;
  // Valid UTF-8 stays readable and only '#' is escaped, so that it cannot be taken for the start
  // of an escape. Otherwise bytes are escaped singly: "J" with the lone byte E9 gives "J#E9".
  if (base::is_valid_utf8(key)) {
    for (const char c : key) out += c == '#' ? std::string("#23") : std::string(1, c);
    return out;
  }
  for (const char c : key) {
    // Without the cast a byte above 0x7F could be negative and would be formatted wrongly.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b > 0x7E || b == '#') out += fmt::format("#{:02X}", b);
    else out += c;
  }
  return out;
}

}  // namespace

// None means that the widget is no dictionary. The three parts of the result are filled
// independently, so any of them may be unset.
std::optional<WidgetOnState> read_widget_on_state(const pdf::CosDocument& document,
                                                  const std::vector<std::optional<std::string>>* options,
                                                  std::size_t position, const pdf::CosObject& widget) {
  const pdf::SharedObject resolved = pdf::resolve_object(document, widget);
  const pdf::CosDictionary* dict = resolved->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  WidgetOnState out;
  out.vn_on = dict_text_entry(document, *dict, "VNOn");
  pdf::SharedObject ap_holder;
  if (const pdf::CosDictionary* ap = pdf::resolve_to_dictionary(document, dict->get("AP"), ap_holder)) {
    if (const pdf::CosObject* normal = ap->get("N")) {
      const pdf::SharedObject states = pdf::resolve_object(document, *normal);
      if (const pdf::CosDictionary* d = states->as_dictionary()) {
        // The first state other than Off, in entry order, is taken as the on state.
        for (const pdf::DictEntry& entry : d->entries()) {
          std::string name = pdf_name_spelling(entry.key);
          if (name != "Off") {
            out.on_state = std::move(name);
            break;
          }
        }
      }
    }
  }
  if (options != nullptr && position < options->size()) out.option = (*options)[position];
  return out;
}

}  // namespace varnosta::xfa
