#pragma once

#include <string>

namespace varnosta::xml {

// One attribute of a start tag: its name and its value, normalised and with
// its references resolved.
struct XmlAttribute {
  std::string name;
  std::string value;

  friend bool operator==(const XmlAttribute&, const XmlAttribute&) = default;
};

}  // namespace varnosta::xml
