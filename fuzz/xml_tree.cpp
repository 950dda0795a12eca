// Fuzzes the document reader and the tree serialiser: a document that reads
// gives a tree whose serialisation reads again, and serialising that tree
// gives the same text. The first byte picks the options and tight limits.
#include "xml/xml_document_reader.hpp"
#include "xml/xml_tree_writer.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace varnosta::xml;

namespace {

XmlReadOptions options_from(std::uint8_t b) {
  XmlReadOptions o;
  if (b & 1) {
    o.name_mode = XmlNameMode::resolved(
        {{{"pdfaid", pdfaid_namespace}, {"pdfuaid", pdfuaid_namespace}}, std::string("?")});
  }
  o.undefined_entities = (b & 2) ? XmlUndefinedEntities::Fail : XmlUndefinedEntities::Drop;
  o.keep_namespace_declarations = (b & 4) != 0;
  o.max_depth = (b & 8) ? 8 : 128;
  o.max_attributes_per_element = (b & 16) ? 2 : 64;
  o.max_nodes = (b & 32) ? 5 : 4096;
  o.max_elements = (b & 64) ? 3 : 2048;
  o.max_attributes = (b & 128) ? 4 : 4096;
  o.max_bytes = 60000;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  XmlReadOptions options = options_from(data[0]);
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  XmlResult<XmlElement> tree = read_xml_document(bytes, options);
  if (!tree) {
    check(!tree.error().text().empty());
    return 0;
  }
  std::string written = write_xml_tree(*tree);
  if (written.empty()) return 0;  // the root's name is not an XML name
  XmlReadOptions again;
  again.max_depth = xml_no_limit;
  again.max_nodes = xml_no_limit;
  again.max_attributes_per_element = xml_no_limit;
  again.max_attributes = xml_no_limit;
  again.max_bytes = xml_no_limit;
  again.undefined_entities = XmlUndefinedEntities::Fail;
  XmlResult<XmlElement> reread = read_xml_document(written, again);
  check(reread.has_value());
  check(write_xml_tree(*reread) == written);
  XmlElement copy = *reread;
  check(copy == *reread);
  return 0;
}
