/*
 * Turns an XmlError into an English message chosen by its kind. The messages about limits print
 * the limit itself and not the amount found, while those about entities, encoding and syntax print
 * a byte offset. XmlError::text gives the same message as a member call.
 */
#include "xml/xml_error.hpp"

#include <fmt/format.h>

namespace varnosta::xml {

std::string fmt_xml_error(const XmlError& error) {
  switch (error.kind) {
    case XmlErrorKind::TooLarge:
      return fmt::format("the XML is larger than {} bytes", error.limit);
    case XmlErrorKind::TooDeep:
      return fmt::format("XML elements are nested deeper than {} levels", error.limit);
    case XmlErrorKind::TooManyNodes:
      return fmt::format("the XML holds more than {} nodes", error.limit);
    case XmlErrorKind::TooManyElements:
      return fmt::format("the XML holds more than {} elements", error.limit);
    case XmlErrorKind::TooManyAttributesOnElement:
      return fmt::format("an XML element has more than {} attributes", error.limit);
    case XmlErrorKind::TooManyAttributes:
      return fmt::format("the XML holds more than {} attributes", error.limit);
    case XmlErrorKind::DocumentType:
      return "the XML has a document type declaration, which is not accepted";
    case XmlErrorKind::UndefinedEntity:
      // The name comes without its `&` and `;`, which are put back here: `nbsp` with offset 12 is
      // reported as `&nbsp;` at byte 12.
      return fmt::format("the entity `&{};` at byte {} is not defined", error.name, error.offset);
    case XmlErrorKind::InvalidUtf8:
      return fmt::format("the XML is not valid UTF-8 at byte {}", error.offset);
    case XmlErrorKind::Malformed:
      return fmt::format("malformed XML at byte {}: {}", error.offset, error.message);
    case XmlErrorKind::NoRoot:
      return "the XML has no root element";
  }
  // Reached when the kind matches none of the cases.
  return "malformed XML";
}

std::string XmlError::text() const { return fmt_xml_error(*this); }

}  // namespace varnosta::xml
