#include "organize/document_metadata.hpp"

#include "base/utf8.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"
#include "xml/xml_descendants.hpp"
#include "xml/xml_document_reader.hpp"

#include <array>

namespace varnosta::organize {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

struct XmpProperty {
  std::string_view key;
  std::string_view element;  // the resolved name of the property
};

constexpr std::array<XmpProperty, 6> xmp_properties = {{
    {"Title", "dc:title"},
    {"Author", "dc:creator"},
    {"Subject", "dc:description"},
    {"Keywords", "pdf:Keywords"},
    {"Creator", "xmp:CreatorTool"},
    {"Producer", "pdf:Producer"},
}};

constexpr std::array<std::string_view, 9> standard_info_keys = {
    "Title",   "Author",       "Subject", "Keywords", "Creator",
    "Producer", "CreationDate", "ModDate", "Trapped"};

const CosDictionary* info_dictionary(const pdf::CosDocument& document, SharedObject& holder) {
  return pdf::resolve_to_dictionary(document, document.trailer().get("Info"), holder);
}

xml::XmlReadOptions xmp_read_options() {
  xml::XmlReadOptions options = xml::XmlReadOptions::for_xmp_metadata();
  options.max_bytes = xmp_decode_limit;
  options.name_mode = xml::XmlNameMode::resolved(xml::XmlPrefixTable{
      {
          {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
          {"dc", "http://purl.org/dc/elements/1.1/"},
          {"pdf", "http://ns.adobe.com/pdf/1.3/"},
          {"xmp", "http://ns.adobe.com/xap/1.0/"},
          {"xml", "http://www.w3.org/XML/1998/namespace"},
      },
      std::nullopt});
  return options;
}

// The text of an XMP property element: the x-default (or first) item of an
// rdf:Alt, the items of an rdf:Seq or rdf:Bag joined with ", ", or the
// element's own text.
std::string property_text(const xml::XmlElement& property) {
  for (const xml::XmlNode& child : property.children) {
    const xml::XmlElement* container = child.element();
    if (container == nullptr) continue;
    const bool alt = container->name == "rdf:Alt";
    if (!alt && container->name != "rdf:Seq" && container->name != "rdf:Bag") continue;
    std::vector<const xml::XmlElement*> items;
    for (const xml::XmlNode& item : container->children) {
      const xml::XmlElement* li = item.element();
      if (li != nullptr && li->name == "rdf:li") items.push_back(li);
    }
    if (items.empty()) return {};
    if (alt) {
      for (const xml::XmlElement* li : items) {
        auto lang = xml::xml_attribute_value(li->attributes, "xml:lang");
        if (lang && *lang == "x-default") return xml::xml_direct_text(*li);
      }
      return xml::xml_direct_text(*items.front());
    }
    std::string joined;
    for (const xml::XmlElement* li : items) {
      if (!joined.empty()) joined += ", ";
      joined += xml::xml_direct_text(*li);
    }
    return joined;
  }
  return xml::xml_direct_text(property);
}

std::optional<std::string> read_xmp_property(const pdf::CosDocument& document,
                                             std::string_view element_name) {
  const CosObject* root_value = document.trailer().get("Root");
  if (root_value == nullptr) return std::nullopt;
  const SharedObject root = pdf::resolve_object(document, *root_value);
  const CosDictionary* catalog = root->dictionary_or_stream_dict();
  if (catalog == nullptr) return std::nullopt;
  const CosObject* metadata_value = catalog->get("Metadata");
  if (metadata_value == nullptr) return std::nullopt;
  const SharedObject metadata = pdf::resolve_object(document, *metadata_value);
  const pdf::CosStream* stream = metadata->as_stream();
  if (stream == nullptr) return std::nullopt;
  pdf::DecodeBudget budget = pdf::new_decode_budget(xmp_decode_limit, 1);
  auto bytes = pdf::decode_stream_budgeted(budget, document, *stream);
  if (!bytes) return std::nullopt;
  auto tree = xml::read_xml_document(std::span<const std::uint8_t>(*bytes), xmp_read_options());
  if (!tree) return std::nullopt;
  for (const xml::XmlElement& element : xml::xml_descendants(*tree)) {
    if (element.name != "rdf:Description") continue;
    if (auto value = xml::xml_attribute_value(element.attributes, element_name)) {
      return std::string(*value);
    }
    for (const xml::XmlNode& child : element.children) {
      const xml::XmlElement* property = child.element();
      if (property != nullptr && property->name == element_name) return property_text(*property);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t pos = start;
    if (!is_unicode_space(base::decode_utf8_lossy(text, pos))) break;
    start = pos;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Find the start of the last character before `end`.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t pos = begin;
    if (!is_unicode_space(base::decode_utf8_lossy(text.substr(0, end), pos))) break;
    end = begin;
  }
  return std::string(text.substr(start, end - start));
}

std::optional<std::string> read_document_metadata(const pdf::CosDocument& document,
                                                  std::string_view key) {
  SharedObject holder;
  if (const CosDictionary* info = info_dictionary(document, holder)) {
    if (const CosObject* value = info->get(key)) {
      const SharedObject resolved = pdf::resolve_object(document, *value);
      if (const pdf::CosString* text = resolved->as_string()) {
        return pdf::decode_text_string(text->bytes);
      }
    }
  }
  for (const XmpProperty& property : xmp_properties) {
    if (property.key == key) return read_xmp_property(document, property.element);
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> custom_info_entries(
    const pdf::CosDocument& document, const CosDictionary& info, std::size_t limit) {
  std::vector<std::pair<std::string, std::string>> result;
  for (const pdf::DictEntry& entry : info.entries()) {
    if (result.size() >= limit) break;
    bool standard = false;
    for (std::string_view key : standard_info_keys) standard = standard || entry.key == key;
    if (standard) continue;
    const SharedObject value = pdf::resolve_object(document, entry.value);
    const pdf::CosString* text = value->as_string();
    if (text == nullptr) continue;
    std::string trimmed = trim_unicode_space(pdf::decode_text_string(text->bytes));
    if (trimmed.empty()) continue;
    result.emplace_back(entry.key, std::move(trimmed));
  }
  return result;
}

}  // namespace varnosta::organize
