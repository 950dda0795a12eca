#pragma once

#include "xml/xml_element.hpp"
#include "xml/xml_error.hpp"
#include "xml/xml_read_options.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace varnosta::xml {

// Reads a whole document (UTF-8 or UTF-16, with or without a byte-order
// mark) into a tree of elements and texts: CDATA sections merge into the
// text around them, comments and processing instructions are left out. The
// size and the counts of nodes, elements and attributes are checked against
// the options as they rise. Error offsets count bytes of the UTF-8 text the
// event reader reads (after a byte-order mark is removed and UTF-16 is
// converted). There is no partial result.
XmlResult<XmlElement> read_xml_document(std::string_view bytes, const XmlReadOptions& options);

inline XmlResult<XmlElement> read_xml_document(std::span<const std::uint8_t> bytes,
                                               const XmlReadOptions& options) {
  return read_xml_document(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
}

// Whether the raw bytes hold "<!DOCTYPE" and white space outside comments,
// CDATA sections, processing instructions and quoted attribute values.
bool xml_has_document_type_for_testing(std::string_view bytes);

}  // namespace varnosta::xml
