#pragma once

#include "xml/xml_element.hpp"

#include <string>
#include <string_view>

// Serialises XmlElement trees. Everything XML cannot hold is left out: names
// that are not XML names (with everything below such an element),
// characters XML 1.0 cannot hold, comments and processing instructions that
// could not be written back as they are. Texts and attribute values are
// escaped as the streaming writer escapes them; nothing is indented.
namespace varnosta::xml {

// The text of the element and everything below it, without a declaration;
// empty when the root's name is not an XML name. Any depth of tree is
// written without recursion.
std::string write_xml_tree(const XmlElement& element);

// Whether the text matches the Name production of XML 1.0 (fifth edition).
bool is_xml_name(std::string_view text);
// Whether the character is a NameStartChar.
bool is_xml_name_start_char(char32_t c);

// Writes "<", the element's name and each of its attributes whose name is an
// XML name, in order; an attribute whose name repeats one already written is
// left out too, so the tag stays well-formed.
void write_xml_start_tag(std::string& output, const XmlElement& element);

}  // namespace varnosta::xml
