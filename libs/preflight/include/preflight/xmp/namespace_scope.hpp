#pragma once

#include "xml/xml_element.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Names in XMP element trees: the namespace declarations in force at each
// element, lookups by namespace and local name, the display form of a name
// as written, and the search for a PDF/A identification property.
namespace varnosta::preflight::xmp {

inline constexpr std::string_view rdf_namespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view pdfaid_namespace = "http://www.aiim.org/pdfa/ns/id/";

// One declaration: prefix (empty for a default namespace) and URI (empty
// undeclares the prefix). Both view the tree.
struct NamespaceBinding {
  std::string_view prefix;
  std::string_view uri;
};

// The declarations in force at one element. Scopes are immutable and share
// their outer frames; a lookup takes the innermost binding of a prefix.
class NamespaceScope {
 public:
  // The root scope: only "xml" bound.
  static NamespaceScope root();
  // This scope plus the element's own declarations, in attribute order.
  NamespaceScope push(const xml::XmlElement& element) const;
  // The URI bound to the prefix; nothing when it is unbound or bound to "".
  std::optional<std::string_view> lookup(std::string_view prefix) const;

 private:
  struct Frame {
    std::shared_ptr<const Frame> parent;
    std::vector<NamespaceBinding> bindings;
  };
  std::shared_ptr<const Frame> frame_;
};

struct ScopedElement {
  const xml::XmlElement* element = nullptr;
  NamespaceScope scope;
};

NamespaceScope root_namespace_scope();
NamespaceScope push_namespace_scope(const NamespaceScope& parent, const xml::XmlElement& element);

// Prefix and local name, split at the first ":".
std::string_view xml_qname_prefix(std::string_view qname);
std::string_view xml_qname_local(std::string_view qname);
// The texts of the element's text children joined (no trimming).
std::string xml_text_content(const xml::XmlElement& element);
bool text_is_blank(std::string_view text);

std::optional<std::string_view> element_namespace(const NamespaceScope& scope, std::string_view name);
std::optional<std::string_view> attribute_namespace(const NamespaceScope& scope, std::string_view name);
bool xml_name_is(const NamespaceScope& scope, std::string_view name, std::string_view uri,
                 std::string_view local);
std::optional<std::string_view> find_attribute_ns(const NamespaceScope& scope,
                                                  std::span<const xml::XmlAttribute> attributes,
                                                  std::string_view uri, std::string_view local);
std::optional<ScopedElement> find_child_element_ns(std::span<const xml::XmlNode> children,
                                                   const NamespaceScope& parent, std::string_view uri,
                                                   std::string_view local);
std::vector<ScopedElement> collect_child_elements(std::span<const xml::XmlNode> children,
                                                  const NamespaceScope& parent);
bool is_property_attribute(const NamespaceScope& scope, std::string_view name);

// The rdf:li items of a list element, each yielded as its rdf:Description
// child when it has one.
class LiItems {
 public:
  LiItems(std::span<const xml::XmlNode> children, NamespaceScope scope)
      : children_(children), scope_(std::move(scope)) {}
  std::optional<ScopedElement> next();

 private:
  std::span<const xml::XmlNode> children_;
  NamespaceScope scope_;
  std::size_t at_ = 0;
};

// The property as written, for messages: the prefix as written (cut to 64
// characters) and the local name.
std::string xmp_display_name(std::string_view written, std::string_view local);

enum class PdfaidLookupKind { Found, NotFound, UnboundPrefix };
struct PdfaidLookup {
  PdfaidLookupKind kind = PdfaidLookupKind::NotFound;
  std::string value;
};
// The first value the descriptions directly under rdf:RDF give the pdfaid
// property, as attribute or element; one inside another property's value
// (a pantry's ingredient, say) identifies that resource, not the document.
PdfaidLookup find_pdfaid_value(const xml::XmlElement& element, const NamespaceScope& parent,
                               std::string_view local);
// How many times those descriptions give the property, over all of them.
std::size_t count_pdfaid_properties(const xml::XmlElement& element, const NamespaceScope& parent,
                                    std::string_view local);

// The five predefined entities decoded, one level only.
std::string xml_unescape_basic(std::string_view text);
std::optional<std::size_t> find_rdf_li_end(std::string_view text);

}  // namespace varnosta::preflight::xmp
