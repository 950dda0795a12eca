#pragma once

#include "xml/xml_attribute.hpp"

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The streaming XML writer that package and office-document writers use for
// their XML parts. It writes UTF-8, escapes every text and attribute value,
// drops the characters XML 1.0 cannot hold and never indents. None of its
// operations can fail.
namespace varnosta::xml {

// An attribute given to the writer: (name, value), written in the caller's
// order.
using XmlAttributeView = std::pair<std::string_view, std::string_view>;

// The declaration every document starts with; the writer adds a line feed.
inline constexpr std::string_view xml_declaration =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

class XmlWriter {
 public:
  // Holds the declaration line and a line feed, with no open element.
  XmlWriter();

  // The text written so far. Element content between a start tag and its end
  // tag may be appended directly, through xml_escape_text_into.
  std::string& output() { return output_; }
  const std::string& output() const { return output_; }

  // How many elements written by xml_writer_start_element are still open.
  std::size_t open_elements() const { return open_starts_.size(); }

 private:
  friend void xml_writer_start_element(XmlWriter&, std::string_view,
                                       std::span<const XmlAttributeView>);
  friend void xml_writer_start_element(XmlWriter&, std::string_view,
                                       std::span<const XmlAttribute>);
  friend void xml_writer_end_element(XmlWriter&);
  friend std::string xml_writer_finish(XmlWriter&&);

  void push_name(std::string_view name);

  std::string output_;
  // The names of the open elements one after the other, innermost last, and
  // where each begins: opening and closing an element allocates nothing
  // beyond the amortised growth of the two buffers.
  std::string open_names_;
  std::vector<std::size_t> open_starts_;
};

// A start tag being written: "<" and the name are out, attributes follow,
// and one of the two end operations completes it. It borrows the writer and
// the name, and is never pushed on the writer's stack of open elements.
class XmlOpenTag {
 public:
  XmlOpenTag(XmlWriter& writer, std::string_view name) : writer_(&writer), name_(name) {}

  XmlWriter& writer() const { return *writer_; }
  std::string_view name() const { return name_; }

 private:
  XmlWriter* writer_;
  std::string_view name_;
};

XmlWriter xml_writer_new();

// "<", the name, each attribute and ">"; the element stays open until
// xml_writer_end_element or xml_writer_finish closes it.
void xml_writer_start_element(XmlWriter& writer, std::string_view name,
                              std::span<const XmlAttributeView> attributes);
void xml_writer_start_element(XmlWriter& writer, std::string_view name,
                              std::span<const XmlAttribute> attributes);
inline void xml_writer_start_element(XmlWriter& writer, std::string_view name) {
  xml_writer_start_element(writer, name, std::span<const XmlAttributeView>{});
}
inline void xml_writer_start_element(XmlWriter& writer, std::string_view name,
                                     std::initializer_list<XmlAttributeView> attributes) {
  xml_writer_start_element(writer, name,
                           std::span<const XmlAttributeView>(attributes.begin(), attributes.size()));
}

// "<", the name, each attribute and "/>".
void xml_writer_empty_element(XmlWriter& writer, std::string_view name,
                              std::span<const XmlAttributeView> attributes);
void xml_writer_empty_element(XmlWriter& writer, std::string_view name,
                              std::span<const XmlAttribute> attributes);
inline void xml_writer_empty_element(XmlWriter& writer, std::string_view name) {
  xml_writer_empty_element(writer, name, std::span<const XmlAttributeView>{});
}
inline void xml_writer_empty_element(XmlWriter& writer, std::string_view name,
                                     std::initializer_list<XmlAttributeView> attributes) {
  xml_writer_empty_element(writer, name,
                           std::span<const XmlAttributeView>(attributes.begin(), attributes.size()));
}

// For each attribute, in order: a space, the name, '="', the escaped value
// and '"'.
void xml_writer_attributes(XmlWriter& writer, std::span<const XmlAttributeView> attributes);
void xml_writer_attributes(XmlWriter& writer, std::span<const XmlAttribute> attributes);

// Closes the innermost element opened by xml_writer_start_element; does
// nothing when none is open.
void xml_writer_end_element(XmlWriter& writer);

// Closes every open element, innermost first, and returns the text.
std::string xml_writer_finish(XmlWriter&& writer);

// Writes "<" and the name; complete the tag with xml_tag_attribute and one of
// xml_tag_end_empty or xml_tag_end_with_text.
[[nodiscard]] XmlOpenTag xml_writer_open_tag(XmlWriter& writer, std::string_view name);

// A space, the name, '="', the value escaped as an attribute value, and '"'.
const XmlOpenTag& xml_tag_attribute(const XmlOpenTag& tag, std::string_view name,
                                    std::string_view value);
// The same with a number formatted in decimal straight into the output.
const XmlOpenTag& xml_tag_attribute_number(const XmlOpenTag& tag, std::string_view name,
                                           long long value);
const XmlOpenTag& xml_tag_attribute_number(const XmlOpenTag& tag, std::string_view name,
                                           unsigned long long value);
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
           !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
const XmlOpenTag& xml_tag_attribute(const XmlOpenTag& tag, std::string_view name, T value) {
  if constexpr (std::is_signed_v<T>) {
    return xml_tag_attribute_number(tag, name, static_cast<long long>(value));
  } else {
    return xml_tag_attribute_number(tag, name, static_cast<unsigned long long>(value));
  }
}

// "/>".
void xml_tag_end_empty(const XmlOpenTag& tag);
// ">", the text escaped as element content, "</", the name and ">".
void xml_tag_end_with_text(const XmlOpenTag& tag, std::string_view text);

// The text escaped as element content: "&", "<" and ">" as references, a
// carriage return as "&#13;", characters XML 1.0 cannot hold dropped.
std::string xml_escape_text(std::string_view text);
void xml_escape_text_into(std::string& out, std::string_view text);

// Appends the value escaped as an attribute value in quotation marks: tab,
// line feed, carriage return, '"', "&", "<" and ">" as references, characters
// XML 1.0 cannot hold dropped. Every attribute either writer produces goes
// through it.
void xml_attribute_escaper(std::string& out, std::string_view value);

}  // namespace varnosta::xml
