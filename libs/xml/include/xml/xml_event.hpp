#pragma once

#include "xml/xml_attribute.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace varnosta::xml {

enum class XmlEventKind : std::uint8_t {
  Start,                  // name, attributes
  End,                    // name, as its Start gave it
  Text,                   // text: character data, or one resolved reference
  CData,                  // text of a CDATA section
  ProcessingInstruction,  // name: the target; text: the content
  Comment,                // text
  Eof,
};

// One event of XmlEventReader. Names, attribute values and texts are UTF-8,
// decoded, normalised and checked.
struct XmlEvent {
  XmlEventKind kind = XmlEventKind::Eof;
  std::string name;
  std::string text;
  // In document order, duplicates kept as separate entries.
  std::vector<XmlAttribute> attributes;

  friend bool operator==(const XmlEvent&, const XmlEvent&) = default;
};

}  // namespace varnosta::xml
