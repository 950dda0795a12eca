/*
 * Numbers the relationships of one source part and writes them as XML. opc_add_relationship
 * expands the type, looks for the same type and target in the set's index, and only on a miss
 * appends a record and remembers its Id. write_relationships_part needs only the records, so it
 * treats those a caller appended directly like any other.
 */
#include "package-writers/opc_relationship_set.hpp"

#include "xml/xml_writer.hpp"

namespace varnosta::packages {

namespace {

constexpr std::string_view office_relationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view package_relationships_namespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";

std::string expand_type(std::string_view type) {
  if (type.starts_with("http")) return std::string(type);
  std::string full(office_relationships);
  full += type;
  return full;
}

// "ab" with "c" gives "2:ab1:cI", while "a" with "bc" gives "1:a2:bcI", although the joined texts
// are equal.
std::string index_key(std::string_view type, std::string_view target, bool external) {
  // Lengths first, so that no pair of texts can meet another's key.
  std::string key = std::to_string(type.size());
  key += ':';
  key += type;
  key += std::to_string(target.size());
  key += ':';
  key += target;
  key += external ? 'E' : 'I';
  return key;
}

}  // namespace

std::string opc_add_relationship(OpcRelationshipSet& set, std::string_view type,
                                 std::string_view target) {
  std::string expanded = expand_type(type);
  // The key uses the expanded type, so "image" and its full form find the same record.
  std::string key = index_key(expanded, target, false);
  if (auto it = set.index_.find(key); it != set.index_.end()) return it->second;
  // Records appended by the caller count too: with two in the list, the next Id is "rId3".
  std::string id = "rId" + std::to_string(set.relationships.size() + 1);
  set.index_.emplace(std::move(key), id);
  set.relationships.push_back(OpcRelationship{id, std::move(expanded), std::string(target), false});
  return id;
}

std::string write_relationships_part(std::span<const OpcRelationship> relationships) {
  xml::XmlWriter writer = xml::xml_writer_new();
  xml::xml_writer_start_element(writer, "Relationships", {{"xmlns", package_relationships_namespace}});
  for (const OpcRelationship& r : relationships) {
    xml::XmlOpenTag tag = xml::xml_writer_open_tag(writer, "Relationship");
    xml::xml_tag_attribute(tag, "Id", r.id);
    xml::xml_tag_attribute(tag, "Type", r.type);
    xml::xml_tag_attribute(tag, "Target", r.target);
    if (r.external) xml::xml_tag_attribute(tag, "TargetMode", "External");
    xml::xml_tag_end_empty(tag);
  }
  return xml::xml_writer_finish(std::move(writer));
}

}  // namespace varnosta::packages
