/*
 * Builds XML text by appending to the writer's one output string, and holds the escaping for text
 * and attribute values. Elements begun with xml_writer_start_element go on a stack of names, which
 * xml_writer_end_element pops and xml_writer_finish empties. A tag begun with xml_writer_open_tag
 * stays off that stack; it takes attributes one by one and must be completed by one of the
 * xml_tag_end functions before other output. Element and attribute names are written as given, so
 * callers must pass valid ones.
 */
#include "xml/xml_writer.hpp"

#include "base/utf8.hpp"
#include "xml_chars.hpp"

#include <charconv>

namespace varnosta::xml {

namespace {

template <typename Name, typename Value>
void write_attribute(std::string& out, const Name& name, const Value& value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  xml_attribute_escaper(out, value);
  out.push_back('"');
}

}  // namespace

XmlWriter::XmlWriter() {
  output_.reserve(256);
  output_.append(xml_declaration);
  output_.push_back('\n');
}

void XmlWriter::push_name(std::string_view name) {
  // Names are packed into one string with their starts kept apart: after `a` and `bc` it holds
  // `abc` with starts 0 and 1. Ending `bc` takes everything from 1 and cuts the string back to
  // `a`.
  open_starts_.push_back(open_names_.size());
  open_names_.append(name);
}

XmlWriter xml_writer_new() { return XmlWriter(); }

void xml_writer_attributes(XmlWriter& writer, std::span<const XmlAttributeView> attributes) {
  // Repeated names are written as they come, so the caller has to keep them unique within a tag.
  for (const auto& [name, value] : attributes) write_attribute(writer.output(), name, value);
}

void xml_writer_attributes(XmlWriter& writer, std::span<const XmlAttribute> attributes) {
  for (const auto& a : attributes) write_attribute(writer.output(), a.name, a.value);
}

void xml_writer_start_element(XmlWriter& writer, std::string_view name,
                              std::span<const XmlAttributeView> attributes) {
  writer.output_.push_back('<');
  writer.output_.append(name);
  xml_writer_attributes(writer, attributes);
  writer.output_.push_back('>');
  writer.push_name(name);
}

void xml_writer_start_element(XmlWriter& writer, std::string_view name,
                              std::span<const XmlAttribute> attributes) {
  writer.output_.push_back('<');
  writer.output_.append(name);
  xml_writer_attributes(writer, attributes);
  writer.output_.push_back('>');
  writer.push_name(name);
}

void xml_writer_empty_element(XmlWriter& writer, std::string_view name,
                              std::span<const XmlAttributeView> attributes) {
  std::string& out = writer.output();
  out.push_back('<');
  out.append(name);
  xml_writer_attributes(writer, attributes);
  out.append("/>");
}

void xml_writer_empty_element(XmlWriter& writer, std::string_view name,
                              std::span<const XmlAttribute> attributes) {
  std::string& out = writer.output();
  out.push_back('<');
  out.append(name);
  xml_writer_attributes(writer, attributes);
  out.append("/>");
}

void xml_writer_end_element(XmlWriter& writer) {
  // An end call with no element open writes nothing.
  if (writer.open_starts_.empty()) return;
  std::size_t start = writer.open_starts_.back();
  writer.open_starts_.pop_back();
  writer.output_.append("</");
  writer.output_.append(std::string_view(writer.open_names_).substr(start));
  writer.output_.push_back('>');
  // Cut back only after the name has been copied out, since the view above reads from this string.
  writer.open_names_.resize(start);
}

// Closes what is still open, innermost first, then moves the text out, so the writer is not to be
// used afterwards.
std::string xml_writer_finish(XmlWriter&& writer) {
  while (!writer.open_starts_.empty()) xml_writer_end_element(writer);
  return std::move(writer.output_);
}

XmlOpenTag xml_writer_open_tag(XmlWriter& writer, std::string_view name) {
  writer.output().push_back('<');
  writer.output().append(name);
  return XmlOpenTag(writer, name);
}

const XmlOpenTag& xml_tag_attribute(const XmlOpenTag& tag, std::string_view name,
                                    std::string_view value) {
  write_attribute(tag.writer().output(), name, value);
  return tag;
}

namespace {

template <typename T>
const XmlOpenTag& number_attribute(const XmlOpenTag& tag, std::string_view name, T value) {
  // The longest 64-bit values, such as -9223372036854775808, take 20 characters with the sign.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;  // 24 bytes hold every 64-bit number
  std::string& out = tag.writer().output();
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  // Digits and a minus sign need no escaping, so they go straight to the output.
  out.append(digits, end);
  out.push_back('"');
  return tag;
}

}  // namespace

const XmlOpenTag& xml_tag_attribute_number(const XmlOpenTag& tag, std::string_view name,
                                           long long value) {
  return number_attribute(tag, name, value);
}

const XmlOpenTag& xml_tag_attribute_number(const XmlOpenTag& tag, std::string_view name,
                                           unsigned long long value) {
  return number_attribute(tag, name, value);
}

void xml_tag_end_empty(const XmlOpenTag& tag) { tag.writer().output().append("/>"); }

void xml_tag_end_with_text(const XmlOpenTag& tag, std::string_view text) {
  std::string& out = tag.writer().output();
  out.push_back('>');
  xml_escape_text_into(out, text);
  out.append("</");
  // The end tag takes its name from the tag object, as open_tag pushed none on the writer's stack.
  out.append(tag.name());
  out.push_back('>');
}

std::string xml_escape_text(std::string_view text) {
  std::string out;
  xml_escape_text_into(out, text);
  return out;
}

namespace {

// The reference that stands for a character in text content, or nothing.
const char* text_entity(char32_t c) {
  switch (c) {
    // A parser turns a raw carriage return into a line feed, so only a reference preserves it.
    case '\r':
      return "&#13;";
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    // `]]>` may not appear in text. Escaping every `>` avoids having to look at the bytes before
    // it.
    case '>':
      return "&gt;";
    default:
      return nullptr;
  }
}

// The reference that stands for a character in a quoted attribute value.
const char* attribute_entity(char32_t c) {
  switch (c) {
    // A parser replaces raw tabs and line feeds in attribute values with spaces, so they are
    // written as references. The apostrophe has no case, which means that values must stand in
    // double quotes.
    case '\t':
      return "&#9;";
    case '\n':
      return "&#10;";
    case '"':
      return "&quot;";
    default:
      return text_entity(c);
  }
}

// Appends text with the references of `entity_of`, dropping what XML cannot
// hold; bytes that are not UTF-8 become U+FFFD, so the output stays UTF-8.
void append_escaped(std::string& out, std::string_view text, const char* (*entity_of)(char32_t)) {
  // The first pass finds text that can be copied whole: tabs, line feeds and printable ASCII
  // without a reference. One other byte, even from a valid accented letter, sends the whole text
  // to the slower loop.
  bool plain = true;
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (!(b == '\t' || b == '\n' || (b >= 0x20 && b <= 0x7E)) || entity_of(b) != nullptr) {
      plain = false;
      break;
    }
  }
  if (plain) {
    out.append(text);
    return;
  }
  // Only a starting size, as `<` grows from 1 byte to 4. Growth can move the buffer, so `text`
  // must not be a view into `out`.
  out.reserve(out.size() + text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t c = base::decode_utf8_lossy(text, pos);
    if (const char* entity = entity_of(c)) {
      out.append(entity);
    } else if (!detail::is_xml_char(c)) {
      continue;
    } else if (c == base::replacement_char) {
      // The character may stand for malformed bytes, so it is encoded afresh instead of copying
      // the source slice; a genuine U+FFFD comes out the same.
      base::append_utf8(out, c);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
}

}  // namespace

void xml_escape_text_into(std::string& out, std::string_view text) {
  // Adds to what `out` already holds: `a<b` appends `a&lt;b`.
  append_escaped(out, text, text_entity);
}

void xml_attribute_escaper(std::string& out, std::string_view value) {
  append_escaped(out, value, attribute_entity);
}

}  // namespace varnosta::xml
