#pragma once

#include "base/siphash.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

// The namespace-aware element tree of one XFA packet, and the queries the
// template loader, prototype expansion and the data side ask of it. Nodes
// live in one vector and are addressed by index.
namespace varnosta::xfa {

inline constexpr std::string_view xml_namespace_uri = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view xmlns_namespace_uri = "http://www.w3.org/2000/xmlns/";
inline constexpr std::string_view xfa_data_namespace = "http://www.xfa.org/schema/xfa-data/1.0/";

struct XfaXmlAttribute {
  std::string name;  // local name
  std::string value;
  std::optional<std::string> namespace_uri;  // absent for every unprefixed attribute
  friend bool operator==(const XfaXmlAttribute&, const XfaXmlAttribute&) = default;
};

struct XfaNamespaceBinding {
  std::string prefix;  // empty for the default namespace
  std::string uri;
  friend bool operator==(const XfaNamespaceBinding&, const XfaNamespaceBinding&) = default;
};

struct XfaXmlElement {
  std::vector<std::size_t> children;
  std::string name;  // local name; the prefix is not kept
  std::vector<XfaXmlAttribute> attributes;  // namespace declarations left out
  // Every binding in scope, one per prefix, innermost first; empty URIs left
  // out. An element that declares nothing shares its parent's list.
  std::shared_ptr<const std::vector<XfaNamespaceBinding>> namespaces_shared;
  const std::vector<XfaNamespaceBinding>& namespaces() const;
  std::optional<std::string> namespace_uri;
  std::uint64_t span_start = 0;  // the "<" of the start tag
  std::uint64_t span_end = 0;    // just after the end tag (or "/>")
};

struct XfaXmlText {
  std::string text;
};

using XfaXmlNode = std::variant<XfaXmlElement, XfaXmlText>;

struct XfaXmlDocument {
  std::vector<XfaXmlNode> nodes;
  std::size_t root = 0;

  bool is_element(std::size_t node) const {
    return std::holds_alternative<XfaXmlElement>(nodes.at(node));
  }
  // nullptr for a text node. Indexes outside the vector throw.
  const XfaXmlElement* element(std::size_t node) const {
    return std::get_if<XfaXmlElement>(&nodes.at(node));
  }
  const XfaXmlText* text(std::size_t node) const {
    return std::get_if<XfaXmlText>(&nodes.at(node));
  }
};

// Reads UTF-8 XML text into a tree of at most `node_limit` nodes. The
// message on failure is a sentence ("nodes limit reached", "empty XML
// document", "undeclared namespace prefix: p", or the XML reader's text).
std::expected<XfaXmlDocument, std::string> parse_xfa_xml(std::string_view text,
                                                         std::uint32_t node_limit);

// The deepest element nesting of the text, by a scan that never fails and
// builds nothing; 0 for text without elements.
std::uint64_t xml_nesting_depth(std::string_view text);

// (span_start, span_end) of an element; (0, 0) for a text node.
std::pair<std::uint64_t, std::uint64_t> xfa_element_span(const XfaXmlDocument& document,
                                                         std::size_t node);
// The element's in-scope bindings; empty for a text node.
const std::vector<XfaNamespaceBinding>& xfa_element_namespaces(const XfaXmlDocument& document,
                                                               std::size_t node);
// The prefix of the first in-scope binding of the URI; the XML namespace
// always gives "xml".
std::optional<std::string> prefix_for_namespace(const XfaXmlDocument& document, std::size_t element,
                                                std::string_view uri);

// A walk over a subtree in document order, text nodes included.
class DescendantsPreorder {
 public:
  DescendantsPreorder(const XfaXmlDocument& document, std::size_t start)
      : document_(&document), stack_{start} {}
  std::optional<std::size_t> next();

 private:
  const XfaXmlDocument* document_;
  std::vector<std::size_t> stack_;
};

inline DescendantsPreorder descendants_preorder(const XfaXmlDocument& document) {
  return DescendantsPreorder(document, document.root);
}
inline DescendantsPreorder descendants_preorder(const XfaXmlDocument& document, std::size_t start) {
  return DescendantsPreorder(document, start);
}

// For a text node its text; for an element the text of its first child when
// that is a text node; nothing otherwise.
std::optional<std::string_view> xml_element_text(const XfaXmlDocument& document, std::size_t node);

// ---- Element queries ----

// (local name, namespace); a text node gives ("", none).
std::pair<std::string_view, std::optional<std::string_view>> element_name_and_namespace(
    const XfaXmlDocument& document, std::size_t node);
// The local name of an element, "" for a text node.
std::string_view element_local_name(const XfaXmlDocument& document, std::size_t node);
// The first attribute without namespace whose local name is `name`.
std::optional<std::string_view> attribute_value(const XfaXmlDocument& document, std::size_t node,
                                                std::string_view name);
std::optional<std::string_view> namespaced_attribute_value(const XfaXmlDocument& document,
                                                           std::size_t node,
                                                           std::string_view namespace_uri,
                                                           std::string_view name);
bool has_meaningful_content(const XfaXmlDocument& document, const std::vector<std::size_t>& children,
                            bool count_elements);
std::string direct_text(const XfaXmlDocument& document, const std::vector<std::size_t>& children);

// ---- Child iterators over one element's children ----

// The next element child (any name).
class ElementChildren {
 public:
  ElementChildren(const XfaXmlDocument& document, std::size_t element);
  std::optional<std::size_t> next();

 protected:
  const XfaXmlDocument* document_;
  const std::vector<std::size_t>* children_;
  std::size_t position_ = 0;
};

// The next element child whose local name is `name` (namespace not looked
// at). The name must outlive the iterator.
class NextChildNamed : public ElementChildren {
 public:
  NextChildNamed(const XfaXmlDocument& document, std::size_t element, std::string_view name)
      : ElementChildren(document, element), name_(name) {}
  std::optional<std::size_t> next();

 private:
  std::string_view name_;
};

// The next element child named `data` (resp. `datasets`) in no namespace or
// in the XFA data namespace.
class NextDataChild : public ElementChildren {
 public:
  NextDataChild(const XfaXmlDocument& document, std::size_t element,
                std::string_view name = "data")
      : ElementChildren(document, element), name_(name) {}
  std::optional<std::size_t> next();

 private:
  std::string_view name_;
};
inline NextDataChild next_datasets_child(const XfaXmlDocument& document, std::size_t element) {
  return NextDataChild(document, element, "datasets");
}

// The first child element with that local name (any namespace).
std::optional<std::size_t> find_child_element(const XfaXmlDocument& document, std::size_t element,
                                              std::string_view name);

// ---- Predicates ----

struct PropertyChildFilter {
  std::optional<std::string> namespace_uri;
  bool allow_script = false;
  bool allow_extras = false;
  bool accepts(const XfaXmlDocument& document, std::size_t child) const;
};

bool child_targets_area(const XfaXmlDocument& document, const std::vector<std::size_t>& children,
                        std::string_view name);
bool is_one_of_child(std::string_view parent_name, const XfaXmlDocument& document, std::size_t child);
// An element with a child element other than a `value` without child elements.
bool has_substantive_children(const XfaXmlDocument& document, std::size_t element);

// ---- Structures ----

struct ChildKeyHash {
  base::SipHasher hasher{base::random_sip_key()};
  std::size_t operator()(const std::pair<std::string_view, std::uint64_t>& key) const {
    return hasher(key.first) ^ (std::hash<std::uint64_t>{}(key.second) * 0x9E3779B97F4A7C15ull);
  }
};

// (child local name, occurrence) -> child node index. The names are borrowed
// from the document.
using ChildNameIndex =
    std::unordered_map<std::pair<std::string_view, std::uint64_t>, std::size_t, ChildKeyHash>;

// One index per listed element after the first `skip` of them.
std::vector<ChildNameIndex> build_child_name_index(const XfaXmlDocument& document,
                                                   const std::vector<std::size_t>& elements,
                                                   std::size_t skip,
                                                   std::string_view shared_name,
                                                   std::optional<std::string_view> one_of_name);

// A plain copy of a data element and its children.
struct XfaDataNode {
  std::string name;
  std::string text;
  std::vector<XfaDataNode> children;
  bool is_group = false;
  friend bool operator==(const XfaDataNode&, const XfaDataNode&) = default;
};

XfaDataNode build_data_node(const XfaXmlDocument& document, std::size_t element,
                            std::uint32_t depth = 0);

}  // namespace varnosta::xfa
