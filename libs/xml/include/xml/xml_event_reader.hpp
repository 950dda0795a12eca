#pragma once

#include "xml/xml_error.hpp"
#include "xml/xml_event.hpp"
#include "xml/xml_read_options.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A strict pull reader over UTF-8 XML text: one root element, matching end
// tags, no document type declaration, only the predefined entities and
// character references, under the caller's limits.
namespace varnosta::xml {

class XmlEventReader {
 public:
  // Reads `text`, which must outlive the reader. Of the options it uses the
  // name mode, max_depth, max_attributes_per_element,
  // keep_namespace_declarations and undefined_entities.
  XmlEventReader(std::string_view text, const XmlReadOptions& options);

  // The next event, or the error that ends the read. After Eof the reader
  // keeps answering Eof, after an error that error.
  XmlResult<XmlEvent> next_event();

  // Where the event last returned (or the error's construct) starts, in
  // bytes of the text.
  std::uint64_t event_offset() const { return event_offset_; }

  // Where the event last returned ends: the offset just after its last
  // byte. The End of an empty-element tag ends where its Start does (after
  // the "/>"); Eof ends at the end of the text.
  std::uint64_t event_end_offset() const { return event_end_offset_; }

  // How many elements are open.
  std::size_t depth() const { return open_.size(); }

 private:
  struct OpenElement {
    std::string_view raw_name;  // bytes of the start tag's name
    std::string name;           // the name its Start carried
    std::size_t bindings;       // namespace bindings in scope before it
  };
  struct Binding {
    std::string_view prefix;
    std::string uri;
  };

  XmlResult<XmlEvent> read();
  XmlResult<XmlEvent> read_start_tag(std::size_t offset, std::string_view content);
  XmlResult<XmlEvent> read_end_tag(std::size_t offset, std::string_view name);
  XmlEvent pop_element();
  XmlResult<std::string> normalize_attribute_value(std::string_view raw, std::size_t tag_offset);
  std::optional<std::string_view> namespace_of(std::string_view prefix) const;
  std::optional<std::string_view> table_prefix(std::string_view uri) const;
  std::string resolve_element_name(std::string_view name) const;
  std::string resolve_attribute_name(std::string_view name) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  XmlReadOptions options_;
  std::vector<OpenElement> open_;
  std::vector<Binding> bindings_;
  std::uint64_t event_offset_ = 0;
  std::uint64_t event_end_offset_ = 0;
  bool root_started_ = false;
  bool end_owed_ = false;
  bool ended_ = false;
  std::optional<XmlError> error_;
};

// The next event of the reader: reader.next_event().
inline XmlResult<XmlEvent> xml_next_event(XmlEventReader& reader) { return reader.next_event(); }

// The character a reference names (the text between "&" and ";"): one of
// the five predefined entities, or a decimal or hexadecimal character
// reference to a character XML 1.0 allows. Nothing for every other name.
std::optional<char32_t> resolve_xml_reference(std::string_view name);

}  // namespace varnosta::xml
