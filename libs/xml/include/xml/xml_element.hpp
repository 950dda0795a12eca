#pragma once

#include "xml/xml_attribute.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The tree model of XML documents: what the document reader builds and the
// tree serialiser writes.
namespace varnosta::xml {

struct XmlNode;

// One element; it owns its attributes and children, and a tree is owned by
// its root. Destroying a tree takes no recursion, whatever its depth.
struct XmlElement {
  std::string name;
  std::vector<XmlAttribute> attributes;  // document order, duplicates kept
  std::vector<XmlNode> children;         // document order

  XmlElement();
  explicit XmlElement(std::string element_name);
  XmlElement(std::string element_name, std::vector<XmlAttribute> element_attributes);
  XmlElement(std::string element_name, std::vector<XmlAttribute> element_attributes,
             std::vector<XmlNode> element_children);
  XmlElement(const XmlElement&);
  XmlElement(XmlElement&&) noexcept;
  XmlElement& operator=(const XmlElement&);
  XmlElement& operator=(XmlElement&&) noexcept;
  ~XmlElement();

  friend bool operator==(const XmlElement&, const XmlElement&);
};

struct XmlText {
  std::string text;
  friend bool operator==(const XmlText&, const XmlText&) = default;
};

struct XmlCData {
  std::string text;
  friend bool operator==(const XmlCData&, const XmlCData&) = default;
};

struct XmlProcessingInstruction {
  std::string target;
  std::string content;
  friend bool operator==(const XmlProcessingInstruction&,
                         const XmlProcessingInstruction&) = default;
};

struct XmlComment {
  std::string text;
  friend bool operator==(const XmlComment&, const XmlComment&) = default;
};

// One child of an element. A tree read by read_xml_document holds only
// elements and texts; the other kinds are for trees built to be written.
struct XmlNode {
  std::variant<XmlElement, XmlText, XmlCData, XmlProcessingInstruction, XmlComment> value;

  XmlNode(XmlElement e) : value(std::move(e)) {}
  XmlNode(XmlText t) : value(std::move(t)) {}
  XmlNode(XmlCData t) : value(std::move(t)) {}
  XmlNode(XmlProcessingInstruction p) : value(std::move(p)) {}
  XmlNode(XmlComment c) : value(std::move(c)) {}

  XmlElement* element() { return std::get_if<XmlElement>(&value); }
  const XmlElement* element() const { return std::get_if<XmlElement>(&value); }
  // The text of a Text node, or nothing.
  const std::string* text() const {
    const XmlText* t = std::get_if<XmlText>(&value);
    return t != nullptr ? &t->text : nullptr;
  }

  friend bool operator==(const XmlNode&, const XmlNode&) = default;
};

// The value of the first attribute with exactly this name.
std::optional<std::string_view> xml_attribute_value(std::span<const XmlAttribute> attributes,
                                                    std::string_view name);
// The part after the last colon, or the whole name.
std::string_view xml_local_name(std::string_view qualified_name);
// Whether the local name of `qualified_name` is `name`.
bool xml_local_name_eq(std::string_view name, std::string_view qualified_name);
// The part before the first colon, or "" without a colon.
std::string_view xml_name_prefix(std::string_view qualified_name);
// "xmlns" and names beginning with "xmlns:".
bool is_xmlns_attribute(std::string_view name);
// The texts of the element's direct Text and CData children joined in order.
std::string xml_direct_text(const XmlElement& element);

}  // namespace varnosta::xml
