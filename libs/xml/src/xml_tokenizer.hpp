#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Finds the markup of XML text: tags with their raw attribute text, character
// data, references, CDATA sections, comments, processing instructions and
// declarations, each with its byte offset. It checks nothing but the syntax
// that delimits them; the event reader checks the rest.
namespace varnosta::xml::detail {

enum class XmlTokenKind : std::uint8_t {
  StartTag,               // content: between "<" and ">"
  EmptyTag,               // content: between "<" and "/>"
  EndTag,                 // content: the name, white space after it cut off
  Text,                   // content: the run
  CData,                  // content: between "<![CDATA[" and "]]>"
  Reference,              // content: the name between "&" and ";"
  Comment,                // content: between "<!--" and "-->"
  ProcessingInstruction,  // content: the target; extra: what follows it
  Declaration,            // the XML declaration
  DocType,                // a document type declaration
  Eof,
  Error,                  // message
};

struct XmlToken {
  XmlTokenKind kind = XmlTokenKind::Eof;
  std::size_t offset = 0;  // first byte of the construct
  std::string_view content;
  std::string_view extra;
  const char* message = "";
};

// The token at `pos`, which moves past it.
XmlToken next_xml_token(std::string_view text, std::size_t& pos);

// The name of a start tag's content: up to the first white space.
std::size_t xml_tag_name_length(std::string_view content);

enum class XmlAttributeFault : std::uint8_t {
  None,
  ExpectedEq,     // a name without "="
  ExpectedValue,  // "=" without a value
  UnquotedValue,  // a value without quotes
  ExpectedQuote,  // a value whose closing quote is missing
};

// One attribute of a tag as written: name and raw value, or the fault that
// stands in its place.
struct XmlRawAttribute {
  std::string_view name;
  std::string_view value;
  XmlAttributeFault fault = XmlAttributeFault::None;
  std::size_t position = 0;  // of the fault, from the first byte of the tag's name
  char quote = '"';
};

// The fault's message: "position 7: `=` must be followed by an attribute value".
std::string xml_attribute_fault_message(const XmlRawAttribute& attribute);

// The attributes of a start tag, well-formed or not, in document order. After
// a fault it goes on at the next place that can start an attribute.
class XmlAttributeScanner {
 public:
  // `content` is the tag between "<" and ">" (or "/>"), which begins with
  // the name; `start` is where the attributes begin.
  XmlAttributeScanner(std::string_view content, std::size_t start) : s_(content), pos_(start) {}

  // The next attribute; false when there is none.
  bool next(XmlRawAttribute& out);

 private:
  enum class State : std::uint8_t { Next, SkipValue, Done };

  std::string_view s_;
  std::size_t pos_;
  State state_ = State::Next;
};

}  // namespace varnosta::xml::detail
