// The appearance payload of an XFDF comment, from any text: a warning or a
// tree that stores as objects of a document.
#include "forms/exchange/xfdf.hpp"
#include "pdf/document.hpp"
#include "pdf/open_document.hpp"
#include "xml/xml_element.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace xml = varnosta::xml;
  xml::XmlElement appearance("appearance");
  appearance.children.emplace_back(xml::XmlText{std::string(reinterpret_cast<const char*>(data), size)});
  std::uint64_t remaining = std::uint64_t{64} << 20;
  auto read = varnosta::forms::read_appearance_payload(appearance, remaining);
  if (const auto* value = std::get_if<varnosta::forms::AppearanceValue>(&read)) {
    varnosta::pdf::CosDocument document = varnosta::pdf::new_document();
    (void)varnosta::forms::store_appearance(*value, document);
  }
  return 0;
}
