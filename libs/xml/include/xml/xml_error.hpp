#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace varnosta::xml {

// The variants of XmlError, in this order.
enum class XmlErrorKind : std::uint8_t {
  TooLarge,
  TooDeep,
  TooManyNodes,
  TooManyElements,
  TooManyAttributesOnElement,
  TooManyAttributes,
  DocumentType,
  UndefinedEntity,
  InvalidUtf8,
  Malformed,
  NoRoot,
};

// The one error of the XML event reader and the document reader. `limit` is
// the limit that was passed (not the count reached); `offset` counts bytes of
// the UTF-8 text the event reader reads; `name` is the entity of
// UndefinedEntity; `message` what Malformed says.
struct XmlError {
  XmlErrorKind kind = XmlErrorKind::Malformed;
  std::uint64_t limit = 0;
  std::uint64_t offset = 0;
  std::string name;
  std::string message;

  static XmlError too_large(std::uint64_t limit) { return {XmlErrorKind::TooLarge, limit, 0, {}, {}}; }
  static XmlError too_deep(std::uint64_t limit) { return {XmlErrorKind::TooDeep, limit, 0, {}, {}}; }
  static XmlError too_many_nodes(std::uint64_t limit) {
    return {XmlErrorKind::TooManyNodes, limit, 0, {}, {}};
  }
  static XmlError too_many_elements(std::uint64_t limit) {
    return {XmlErrorKind::TooManyElements, limit, 0, {}, {}};
  }
  static XmlError too_many_attributes_on_element(std::uint64_t limit) {
    return {XmlErrorKind::TooManyAttributesOnElement, limit, 0, {}, {}};
  }
  static XmlError too_many_attributes(std::uint64_t limit) {
    return {XmlErrorKind::TooManyAttributes, limit, 0, {}, {}};
  }
  static XmlError document_type() { return {XmlErrorKind::DocumentType, 0, 0, {}, {}}; }
  static XmlError undefined_entity(std::uint64_t offset, std::string name) {
    return {XmlErrorKind::UndefinedEntity, 0, offset, std::move(name), {}};
  }
  static XmlError invalid_utf8(std::uint64_t offset) {
    return {XmlErrorKind::InvalidUtf8, 0, offset, {}, {}};
  }
  static XmlError malformed(std::uint64_t offset, std::string message) {
    return {XmlErrorKind::Malformed, 0, offset, {}, std::move(message)};
  }
  static XmlError no_root() { return {XmlErrorKind::NoRoot, 0, 0, {}, {}}; }

  // "malformed XML at byte 12: more than one root element", ...
  std::string text() const;

  friend bool operator==(const XmlError&, const XmlError&) = default;
};

std::string fmt_xml_error(const XmlError& error);

template <typename T>
using XmlResult = std::expected<T, XmlError>;

}  // namespace varnosta::xml
