#include "preflight/xmp/schema_check.hpp"

#include "base/utf8.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "preflight/xmp/namespace_scope.hpp"
#include "preflight/xmp/value_tests.hpp"
#include "preflight/xmp/xmp_value_type.hpp"
#include "xml/xml_document_reader.hpp"
#include "xml/xml_read_options.hpp"

#include <fmt/format.h>

#include <map>
#include <set>
#include <tuple>

namespace varnosta::preflight::xmp {
namespace {

constexpr std::string_view extension_ns = "http://www.aiim.org/pdfa/ns/extension/";
constexpr std::string_view schema_ns = "http://www.aiim.org/pdfa/ns/schema#";
constexpr std::string_view property_ns = "http://www.aiim.org/pdfa/ns/property#";
constexpr std::string_view type_ns = "http://www.aiim.org/pdfa/ns/type#";
constexpr std::string_view field_ns = "http://www.aiim.org/pdfa/ns/field#";

struct ExtensionNamespace {
  std::string_view uri;
  std::string_view prefix;
};
constexpr ExtensionNamespace extension_namespaces[] = {
    {extension_ns, "pdfaExtension"}, {schema_ns, "pdfaSchema"}, {property_ns, "pdfaProperty"},
    {type_ns, "pdfaType"},           {field_ns, "pdfaField"},
};

constexpr std::string_view schema_members[] = {"schema", "namespaceURI", "prefix"};
constexpr std::string_view property_members[] = {"name", "valueType", "category", "description"};
constexpr std::string_view type_members[] = {"type", "namespaceURI", "prefix", "description", "field"};
constexpr std::string_view field_members[] = {"name", "valueType", "description"};
constexpr std::string_view non_empty_members[] = {"namespaceURI", "prefix", "name",
                                                 "type",         "valueType", "category"};

bool must_not_be_empty(std::string_view member) {
  for (std::string_view m : non_empty_members) {
    if (m == member) return true;
  }
  return false;
}

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool prescan_passes(std::string_view t) {
  std::uint64_t depth = 0;
  std::uint64_t total_attributes = 0;
  std::size_t i = 0;
  const auto skip_past = [&](std::string_view end, std::size_t from) {
    const std::size_t found = t.find(end, from);
    i = found == std::string_view::npos ? t.size() : found + end.size();
  };
  while (i < t.size()) {
    const std::size_t lt = t.find('<', i);
    if (lt == std::string_view::npos) break;
    const std::string_view rest = t.substr(lt);
    if (rest.starts_with("<!--")) {
      skip_past("-->", lt + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      skip_past("]]>", lt + 9);
    } else if (rest.starts_with("<?")) {
      skip_past("?>", lt + 2);
    } else if (rest.starts_with("<!")) {
      skip_past(">", lt + 2);
    } else if (rest.starts_with("</")) {
      skip_past(">", lt + 2);
      if (depth > 0) --depth;
    } else {
      if (depth + 1 > prescan_max_depth) return false;
      std::uint64_t attributes = 0;
      char last = 0;
      std::size_t j = lt + 1;
      char quote = 0;
      for (; j < t.size(); ++j) {
        const char c = t[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
          continue;
        }
        if (c == '"' || c == '\'') {
          quote = c;
          continue;
        }
        if (c == '>') break;
        if (is_space(c)) continue;
        if (c == '=') {
          ++attributes;
          ++total_attributes;
          if (attributes > prescan_max_tag_attributes || total_attributes > prescan_max_attributes) {
            return false;
          }
        }
        last = c;
      }
      if (last != '/') ++depth;
      i = j < t.size() ? j + 1 : t.size();
    }
  }
  return true;
}

void append_utf16(std::string& out, std::span<const std::uint8_t> bytes, bool big_endian) {
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t k) -> std::uint16_t {
    const std::uint8_t a = bytes[2 * k];
    const std::uint8_t b = bytes[2 * k + 1];
    return big_endian ? static_cast<std::uint16_t>(a << 8 | b) : static_cast<std::uint16_t>(b << 8 | a);
  };
  for (std::size_t k = 0; k < units; ++k) {
    const std::uint16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const std::uint16_t v = unit(k + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        base::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
        ++k;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      base::append_utf8(out, base::replacement_char);
    } else {
      base::append_utf8(out, u);
    }
  }
}

// What the walk collects before findings are made.
struct PropertyKey {
  std::string property;
  std::string written;
  friend auto operator<=>(const PropertyKey&, const PropertyKey&) = default;
};
struct StreamProperties {
  pdf::CosObjectId stream;
  std::map<PropertyKey, std::string> types;
  // Properties neither predefined nor described by an extension schema,
  // by their written name.
  std::set<std::string> undefined;
};

// The properties extension schemas describe: (namespace URI, local name).
using DefinedProperties = std::set<std::pair<std::string, std::string>>;

constexpr std::string_view pdfaid_ns = "http://www.aiim.org/pdfa/ns/id/";
constexpr std::string_view pdfaid_properties[] = {"part", "conformance", "amd", "corr"};

// Whether a property of the namespace needs no extension schema: one of
// the predefined schemas' (the caller has looked those up), the PDF/A
// identification, or the extension schema container itself.
bool known_property(std::string_view ns, std::string_view local, const DefinedProperties& defined) {
  if (ns == pdfaid_ns) return std::find(std::begin(pdfaid_properties), std::end(pdfaid_properties), local) !=
                              std::end(pdfaid_properties);
  if (ns == extension_ns) return local == "schemas";
  return defined.contains({std::string(ns), std::string(local)});
}
struct EntryFinding {
  std::string schema;
  std::string entry;
  std::optional<std::string> item;
  pdf::CosObjectId stream;
  bool empty = false;
};
struct ContainerFinding {
  std::string found;
  pdf::CosObjectId stream;
};
struct PrefixFinding {
  std::string written;
  std::string_view ns;
  std::string_view prefix;
  pdf::CosObjectId stream;
};

struct Pending {
  std::vector<StreamProperties> properties;
  std::vector<EntryFinding> entries;
  std::vector<ContainerFinding> containers;
  std::vector<PrefixFinding> prefixes;
  std::set<std::tuple<pdf::CosObjectId, std::string_view, std::string>> prefixes_seen;

  bool room() const {
    return entries.size() + containers.size() + prefixes.size() <= extension_finding_cap - 1;
  }
};

void record_property(StreamProperties& out, const PredefinedLookup& found, std::string_view local,
                     std::string_view written_name) {
  PropertyKey key{std::string(found.schema->prefix) + ":" + std::string(local),
                  xmp_display_name(written_name, local)};
  out.types[std::move(key)] = xmp_type_name(found.type);
}

void check_description(const xml::XmlElement& d, const NamespaceScope& scope, const DefinedProperties& defined,
                       StreamProperties& out) {
  for (const xml::XmlAttribute& a : d.attributes) {
    if (a.name == "xmlns" || a.name.starts_with("xmlns:")) continue;
    const auto ns = attribute_namespace(scope, a.name);
    if (!ns || *ns == rdf_namespace || *ns == xml_namespace) continue;
    const std::string_view local = xml_qname_local(a.name);
    const PredefinedLookup found = lookup_predefined_property(*ns, local);
    if (found.type.kind == XmpKind::None) {
      if (!known_property(*ns, local, defined)) out.undefined.insert(shorten_text(a.name));
      continue;
    }
    if (!xmp_text_matches_type(found.type, a.value)) record_property(out, found, local, a.name);
  }
  for (const xml::XmlNode& node : d.children) {
    const xml::XmlElement* child = node.element();
    if (child == nullptr) continue;
    const NamespaceScope s = scope.push(*child);
    const auto ns = element_namespace(s, child->name);
    if (!ns || *ns == rdf_namespace) continue;
    const std::string_view local = xml_qname_local(child->name);
    const PredefinedLookup found = lookup_predefined_property(*ns, local);
    if (found.type.kind == XmpKind::None) {
      if (!known_property(*ns, local, defined)) out.undefined.insert(shorten_text(child->name));
      continue;
    }
    if (!xmp_element_matches_type(found.type, *child, s, 0)) record_property(out, found, local, child->name);
  }
}

void check_description_properties(const xml::XmlElement& e, const NamespaceScope& scope, bool parent_is_rdf,
                                  const DefinedProperties& defined, StreamProperties& out) {
  if (parent_is_rdf && xml_name_is(scope, e.name, rdf_namespace, "Description")) {
    check_description(e, scope, defined, out);
  }
  const bool is_rdf = xml_name_is(scope, e.name, rdf_namespace, "RDF");
  for (const xml::XmlNode& node : e.children) {
    const xml::XmlElement* child = node.element();
    if (child == nullptr) continue;
    check_description_properties(*child, scope.push(*child), is_rdf, defined, out);
  }
}

void find_extension_containers(const xml::XmlElement& e, const NamespaceScope& scope,
                               std::vector<ScopedElement>& out) {
  if (xml_name_is(scope, e.name, extension_ns, "schemas")) out.push_back({&e, scope});
  for (const xml::XmlNode& node : e.children) {
    const xml::XmlElement* child = node.element();
    if (child != nullptr) find_extension_containers(*child, scope.push(*child), out);
  }
}

void check_name_prefix(Pending& pending, pdf::CosObjectId stream, std::string_view name,
                       std::optional<std::string_view> ns) {
  if (!ns) return;
  for (const ExtensionNamespace& x : extension_namespaces) {
    if (x.uri != *ns) continue;
    std::string written = shorten_text(xml_qname_prefix(name));
    if (written == x.prefix) return;
    if (!pending.room()) return;
    if (!pending.prefixes_seen.emplace(stream, x.uri, written).second) return;
    pending.prefixes.push_back({std::move(written), x.uri, x.prefix, stream});
    return;
  }
}

void check_extension_prefixes(const xml::XmlElement& e, const NamespaceScope& scope, Pending& pending,
                              pdf::CosObjectId stream) {
  check_name_prefix(pending, stream, e.name, element_namespace(scope, e.name));
  for (const xml::XmlAttribute& a : e.attributes) {
    check_name_prefix(pending, stream, a.name, attribute_namespace(scope, a.name));
  }
  for (const xml::XmlNode& node : e.children) {
    const xml::XmlElement* child = node.element();
    if (child != nullptr) check_extension_prefixes(*child, scope.push(*child), pending, stream);
  }
}

std::vector<ScopedElement> first_array_items(const ScopedElement& parent) {
  std::vector<ScopedElement> items;
  for (const xml::XmlNode& node : parent.element->children) {
    const xml::XmlElement* child = node.element();
    if (child == nullptr) continue;
    NamespaceScope scope = parent.scope.push(*child);
    if (!xml_name_is(scope, child->name, rdf_namespace, "Bag") &&
        !xml_name_is(scope, child->name, rdf_namespace, "Seq") &&
        !xml_name_is(scope, child->name, rdf_namespace, "Alt")) {
      continue;
    }
    LiItems li(child->children, std::move(scope));
    while (auto item = li.next()) items.push_back(std::move(*item));
    break;
  }
  return items;
}

std::vector<ScopedElement> children_named(const ScopedElement& parent, std::string_view ns,
                                          std::string_view local) {
  std::vector<ScopedElement> out;
  for (const xml::XmlNode& node : parent.element->children) {
    const xml::XmlElement* child = node.element();
    if (child == nullptr || xml_qname_local(child->name) != local) continue;
    NamespaceScope scope = parent.scope.push(*child);
    if (xml_name_is(scope, child->name, ns, local)) out.push_back({child, std::move(scope)});
  }
  return out;
}

std::optional<std::string> schema_entry_text(const ScopedElement& node, std::string_view ns,
                                             std::string_view member) {
  std::string text;
  if (auto child = find_child_element_ns(node.element->children, node.scope, ns, member)) {
    text = xml_text_content(*child->element);
  } else if (auto value = find_attribute_ns(node.scope, node.element->attributes, ns, member)) {
    text = std::string(*value);
  } else {
    return std::nullopt;
  }
  const std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return shorten_text(trimmed);
}

void check_required_entries(const ScopedElement& node, std::span<const std::string_view> members,
                            std::string_view ns, std::string_view description, const std::string& schema,
                            const std::optional<std::string>& item, Pending& pending,
                            pdf::CosObjectId stream) {
  for (const std::string_view m : members) {
    const auto child = find_child_element_ns(node.element->children, node.scope, ns, m);
    const auto attribute = find_attribute_ns(node.scope, node.element->attributes, ns, m);
    bool missing = false;
    bool empty = false;
    if (child) {
      if (must_not_be_empty(m)) {
        bool filled = false;
        for (const xml::XmlNode& n : child->element->children) {
          if (n.element() != nullptr) filled = true;
          if (const std::string* t = n.text(); t != nullptr && !text_is_blank(*t)) filled = true;
          if (const auto* c = std::get_if<xml::XmlCData>(&n.value); c != nullptr && !text_is_blank(c->text)) {
            filled = true;
          }
        }
        for (std::string_view a : {std::string_view("resource"), std::string_view("value")}) {
          if (auto v = find_attribute_ns(child->scope, child->element->attributes, rdf_namespace, a);
              v && !base::trim_white_space(*v).empty()) {
            filled = true;
          }
        }
        empty = !filled;
      }
    } else if (attribute) {
      empty = must_not_be_empty(m) && base::trim_white_space(*attribute).empty();
    } else {
      missing = true;
    }
    if (!missing && !empty) continue;
    if (!pending.room()) continue;
    pending.entries.push_back(
        {schema, std::string(description) + ":" + std::string(m), item, stream, empty});
  }
}

std::string numbered(std::optional<std::string> name, std::size_t number) {
  return name ? std::move(*name) : fmt::format("#{}", number);
}

// The properties the container's schemas describe.
void collect_defined_properties(const ScopedElement& container, DefinedProperties& defined) {
  for (const ScopedElement& description : first_array_items(container)) {
    const auto uri = schema_entry_text(description, schema_ns, "namespaceURI");
    if (!uri) continue;
    for (const ScopedElement& list : children_named(description, schema_ns, "property")) {
      for (const ScopedElement& property : first_array_items(list)) {
        if (auto name = schema_entry_text(property, property_ns, "name")) defined.emplace(*uri, std::move(*name));
      }
    }
  }
}

void check_extension_container(const ScopedElement& container, Pending& pending,
                               pdf::CosObjectId stream) {
  check_extension_prefixes(*container.element, container.scope, pending, stream);
  const std::vector<ScopedElement> children =
      collect_child_elements(container.element->children, container.scope);
  if (!(children.size() == 1 &&
        xml_name_is(children[0].scope, children[0].element->name, rdf_namespace, "Bag"))) {
    if (pending.room()) {
      std::string found;
      for (std::size_t i = 0; i < children.size() && i < 200; ++i) {
        if (i > 0) found += ", ";
        found += children[i].element->name;
      }
      pending.containers.push_back({shorten_text(found), stream});
    }
  }
  const std::vector<ScopedElement> schemas = first_array_items(container);
  for (std::size_t s = 0; s < schemas.size(); ++s) {
    const ScopedElement& description = schemas[s];
    const std::string schema = numbered(schema_entry_text(description, schema_ns, "namespaceURI"), s + 1);
    check_required_entries(description, schema_members, schema_ns, "pdfaSchema", schema, std::nullopt,
                           pending, stream);
    std::size_t property_number = 0;
    for (const ScopedElement& list : children_named(description, schema_ns, "property")) {
      for (const ScopedElement& property : first_array_items(list)) {
        ++property_number;
        const std::string item = numbered(schema_entry_text(property, property_ns, "name"), property_number);
        check_required_entries(property, property_members, property_ns, "pdfaProperty", schema, item,
                               pending, stream);
      }
    }
    std::size_t type_number = 0;
    for (const ScopedElement& list : children_named(description, schema_ns, "valueType")) {
      for (const ScopedElement& type : first_array_items(list)) {
        ++type_number;
        const std::string type_name = numbered(schema_entry_text(type, type_ns, "type"), type_number);
        check_required_entries(type, type_members, type_ns, "pdfaType", schema, type_name, pending,
                               stream);
        std::size_t field_number = 0;
        for (const ScopedElement& fields : children_named(type, type_ns, "field")) {
          for (const ScopedElement& field : first_array_items(fields)) {
            ++field_number;
            const std::string field_name =
                numbered(schema_entry_text(field, field_ns, "name"), field_number);
            check_required_entries(field, field_members, field_ns, "pdfaField", schema,
                                   type_name + "/" + field_name, pending, stream);
          }
        }
      }
    }
  }
}

}  // namespace

std::string shorten_text(std::string_view text) {
  std::size_t pos = 0;
  std::size_t chars = 0;
  while (pos < text.size()) {
    if (chars == 200) return std::string(text.substr(0, pos)) + "\u2026";
    base::decode_utf8_lossy(text, pos);
    ++chars;
  }
  return std::string(text);
}

std::optional<xml::XmlElement> parse_xmp_xml(std::string_view text) {
  if (!prescan_passes(text)) return std::nullopt;
  auto tree = xml::read_xml_document(text, xml::XmlReadOptions::for_xmp_metadata());
  if (!tree) return std::nullopt;
  return std::move(*tree);
}

std::string xmp_bytes_to_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    append_utf16(out, bytes.subspan(2), true);
    return out;
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    append_utf16(out, bytes.subspan(2), false);
    return out;
  }
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes = bytes.subspan(3);
  }
  return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void push_pdfa_finding(std::vector<PdfaFinding>& findings, std::string_view clause,
                       std::string_view template_text,
                       std::vector<std::pair<std::string, std::string>> placeholders,
                       pdf::CosObjectId object) {
  PdfaFinding f;
  f.clause = clause;
  f.template_text = template_text;
  f.message = render_finding_message(template_text, std::nullopt, placeholders);
  f.named_arguments = std::move(placeholders);
  f.object = object;
  f.fixable = false;
  findings.push_back(std::move(f));
}

void check_xmp_schemas(const pdf::CosDocument& document, const ObjectList& objects,
                       std::vector<PdfaFinding>& findings) {
  pdf::DecodeBudget budget = pdf::new_decode_budget(metadata_call_budget, 0);
  Pending pending;
  struct Packet {
    pdf::CosObjectId id;
    xml::XmlElement tree;
  };
  std::vector<Packet> packets;
  const pdf::CosDocument& doc = document;
  const auto catalog_metadata = [&]() -> std::optional<pdf::CosObjectId> {
    const auto root = pdf::dict_get_reference(doc.trailer(), "Root");
    if (!root) return std::nullopt;
    const pdf::SharedObject catalog = pdf::get_object(doc, root->number, root->generation);
    const pdf::CosDictionary* d = catalog->dictionary_or_stream_dict();
    return d == nullptr ? std::nullopt : pdf::dict_get_reference(*d, "Metadata");
  }();
  for (const auto& [id, object] : objects) {
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr) continue;
    // The catalog's packet is read as one even where its stream doesn't
    // say what it is.
    const auto type = pdf::dict_get_name(stream->dict, "Type");
    if ((!type || *type != "Metadata") && !(catalog_metadata && id == *catalog_metadata)) continue;
    if (budget.remaining == 0) break;
    auto decoded = pdf::decode_stream_capped(budget, document, *stream, metadata_stream_limit);
    if (!decoded) continue;
    const std::string text = xmp_bytes_to_text(decoded->data);
    std::optional<xml::XmlElement> tree = parse_xmp_xml(text);
    if (!tree) {
      // Nothing of a packet that can't be read is proven.
      push_pdfa_finding(findings, "6.6.2.1", "The metadata stream {object} can't be read as XMP",
                        {{"{object}", id.text()}}, id);
      continue;
    }
    packets.push_back({id, std::move(*tree)});
  }

  // The catalog's packet describes properties for every packet; each packet
  // may describe more for itself.
  DefinedProperties catalog_defined;
  for (const Packet& packet : packets) {
    if (!catalog_metadata || packet.id != *catalog_metadata) continue;
    const NamespaceScope scope = root_namespace_scope().push(packet.tree);
    std::vector<ScopedElement> containers;
    find_extension_containers(packet.tree, scope, containers);
    for (const ScopedElement& c : containers) collect_defined_properties(c, catalog_defined);
  }
  for (const Packet& packet : packets) {
    const NamespaceScope scope = root_namespace_scope().push(packet.tree);
    std::vector<ScopedElement> containers;
    find_extension_containers(packet.tree, scope, containers);
    DefinedProperties defined = catalog_defined;
    for (const ScopedElement& c : containers) collect_defined_properties(c, defined);
    StreamProperties properties{packet.id, {}, {}};
    check_description_properties(packet.tree, scope, false, defined, properties);
    if (!properties.types.empty() || !properties.undefined.empty()) pending.properties.push_back(std::move(properties));
    for (const ScopedElement& c : containers) check_extension_container(c, pending, packet.id);
  }
  for (const StreamProperties& s : pending.properties) {
    const std::string object = s.stream.text();
    for (const std::string& written : s.undefined) {
      push_pdfa_finding(findings, "6.6.2.3.2",
                        "The XMP property {property} in metadata stream {object} is neither predefined nor "
                        "described by an extension schema",
                        {{"{property}", written}, {"{object}", object}}, s.stream);
    }
    for (const auto& [key, type] : s.types) {
      if (key.written != key.property) {
        push_pdfa_finding(findings, "6.6.2.3.1",
                          "The XMP property {property} in metadata stream {object}, written {written}, "
                          "should have the value type {type}",
                          {{"{property}", key.property}, {"{object}", object}, {"{type}", type},
                           {"{written}", key.written}},
                          s.stream);
      } else {
        push_pdfa_finding(findings, "6.6.2.3.1",
                          "The XMP property {property} in metadata stream {object} should have the value "
                          "type {type}",
                          {{"{property}", key.property}, {"{object}", object}, {"{type}", type}}, s.stream);
      }
    }
  }
  for (const EntryFinding& e : pending.entries) {
    const std::string object = e.stream.text();
    std::string_view t;
    std::vector<std::pair<std::string, std::string>> p{
        {"{schema}", e.schema}, {"{object}", object}, {"{entry}", e.entry}};
    if (!e.item) {
      t = e.empty ? "The XMP extension schema {schema} in metadata stream {object} has an empty {entry} entry"
                  : "The XMP extension schema {schema} in metadata stream {object} has no {entry} entry";
    } else {
      t = e.empty ? "The XMP extension schema {schema} in metadata stream {object} describes {item} with an "
                    "empty {entry} entry"
                  : "The XMP extension schema {schema} in metadata stream {object} describes {item} without "
                    "a {entry} entry";
      p.emplace_back("{item}", *e.item);
    }
    push_pdfa_finding(findings, "6.6.2.3.3", t, std::move(p), e.stream);
  }
  for (const ContainerFinding& c : pending.containers) {
    const std::string object = c.stream.text();
    if (!c.found.empty()) {
      push_pdfa_finding(findings, "6.6.2.3.3",
                        "The XMP extension schema container in metadata stream {object} holds {found}, not "
                        "one rdf:Bag",
                        {{"{object}", object}, {"{found}", c.found}}, c.stream);
    } else {
      push_pdfa_finding(findings, "6.6.2.3.3",
                        "The XMP extension schema container in metadata stream {object} holds no rdf:Bag",
                        {{"{object}", object}}, c.stream);
    }
  }
  for (const PrefixFinding& p : pending.prefixes) {
    const std::string object = p.stream.text();
    if (!p.written.empty()) {
      push_pdfa_finding(findings, "6.6.2.3.3",
                        "Metadata stream {object} writes the namespace {namespace} with the prefix {written}, "
                        "not {prefix}",
                        {{"{object}", object}, {"{namespace}", std::string(p.ns)},
                         {"{prefix}", std::string(p.prefix)}, {"{written}", p.written}},
                        p.stream);
    } else {
      push_pdfa_finding(findings, "6.6.2.3.3",
                        "Metadata stream {object} writes the namespace {namespace} without a prefix, not "
                        "with {prefix}",
                        {{"{object}", object}, {"{namespace}", std::string(p.ns)},
                         {"{prefix}", std::string(p.prefix)}},
                        p.stream);
    }
  }
}

}  // namespace varnosta::preflight::xmp
