#include "preflight/xmp/namespace_scope.hpp"

#include "base/text_replace.hpp"
#include "base/utf8.hpp"

#include <cstdint>
#include <functional>

namespace varnosta::preflight::xmp {

NamespaceScope NamespaceScope::root() {
  NamespaceScope scope;
  auto frame = std::make_shared<Frame>();
  frame->bindings.push_back({"xml", xml_namespace});
  scope.frame_ = std::move(frame);
  return scope;
}

NamespaceScope NamespaceScope::push(const xml::XmlElement& element) const {
  std::vector<NamespaceBinding> bindings;
  for (const xml::XmlAttribute& a : element.attributes) {
    if (!xml::is_xmlns_attribute(a.name)) continue;
    const std::string_view name = a.name;
    bindings.push_back({name.size() > 6 ? name.substr(6) : std::string_view(), a.value});
  }
  if (bindings.empty()) return *this;
  NamespaceScope scope;
  auto frame = std::make_shared<Frame>();
  frame->parent = frame_;
  frame->bindings = std::move(bindings);
  scope.frame_ = std::move(frame);
  return scope;
}

std::optional<std::string_view> NamespaceScope::lookup(std::string_view prefix) const {
  for (const Frame* f = frame_.get(); f != nullptr; f = f->parent.get()) {
    for (auto it = f->bindings.rbegin(); it != f->bindings.rend(); ++it) {
      if (it->prefix != prefix) continue;
      if (it->uri.empty()) return std::nullopt;
      return it->uri;
    }
  }
  return std::nullopt;
}

NamespaceScope root_namespace_scope() { return NamespaceScope::root(); }

NamespaceScope push_namespace_scope(const NamespaceScope& parent, const xml::XmlElement& element) {
  return parent.push(element);
}

std::string_view xml_qname_prefix(std::string_view qname) {
  const std::size_t colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

std::string_view xml_qname_local(std::string_view qname) {
  const std::size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::string xml_text_content(const xml::XmlElement& element) {
  std::string out;
  for (const xml::XmlNode& node : element.children) {
    if (const std::string* t = node.text()) {
      out += *t;
    } else if (const auto* c = std::get_if<xml::XmlCData>(&node.value)) {
      out += c->text;
    }
  }
  return out;
}

bool text_is_blank(std::string_view text) { return base::is_blank(text); }

std::optional<std::string_view> element_namespace(const NamespaceScope& scope, std::string_view name) {
  return scope.lookup(xml_qname_prefix(name));
}

std::optional<std::string_view> attribute_namespace(const NamespaceScope& scope, std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = name.substr(0, colon);
  if (prefix == "xmlns") return std::nullopt;
  return scope.lookup(prefix);
}

bool xml_name_is(const NamespaceScope& scope, std::string_view name, std::string_view uri,
                 std::string_view local) {
  if (xml_qname_local(name) != local) return false;
  const auto ns = element_namespace(scope, name);
  return ns && *ns == uri;
}

std::optional<std::string_view> find_attribute_ns(const NamespaceScope& scope,
                                                  std::span<const xml::XmlAttribute> attributes,
                                                  std::string_view uri, std::string_view local) {
  for (const xml::XmlAttribute& a : attributes) {
    const std::string_view name = a.name;
    if (name.find(':') == std::string_view::npos) continue;
    if (xml_qname_local(name) != local) continue;
    const auto ns = attribute_namespace(scope, name);
    if (ns && *ns == uri) return std::string_view(a.value);
  }
  return std::nullopt;
}

std::optional<ScopedElement> find_child_element_ns(std::span<const xml::XmlNode> children,
                                                   const NamespaceScope& parent, std::string_view uri,
                                                   std::string_view local) {
  for (const xml::XmlNode& node : children) {
    const xml::XmlElement* e = node.element();
    if (e == nullptr) continue;
    // Names that cannot match need no scope of their own.
    if (xml_qname_local(e->name) != local) continue;
    NamespaceScope scope = parent.push(*e);
    if (xml_name_is(scope, e->name, uri, local)) return ScopedElement{e, std::move(scope)};
  }
  return std::nullopt;
}

std::vector<ScopedElement> collect_child_elements(std::span<const xml::XmlNode> children,
                                                  const NamespaceScope& parent) {
  std::vector<ScopedElement> out;
  for (const xml::XmlNode& node : children) {
    if (const xml::XmlElement* e = node.element()) out.push_back({e, parent.push(*e)});
  }
  return out;
}

bool is_property_attribute(const NamespaceScope& scope, std::string_view name) {
  if (xml::is_xmlns_attribute(name)) return false;
  const auto ns = attribute_namespace(scope, name);
  if (!ns) return true;
  return *ns != rdf_namespace && *ns != xml_namespace;
}

std::optional<ScopedElement> LiItems::next() {
  while (at_ < children_.size()) {
    const xml::XmlElement* e = children_[at_++].element();
    if (e == nullptr) continue;
    NamespaceScope scope = scope_.push(*e);
    if (!xml_name_is(scope, e->name, rdf_namespace, "li")) continue;
    if (auto d = find_child_element_ns(e->children, scope, rdf_namespace, "Description")) return d;
    return ScopedElement{e, std::move(scope)};
  }
  return std::nullopt;
}

std::string xmp_display_name(std::string_view written, std::string_view local) {
  std::size_t cut = written.size();
  std::size_t pos = 0;
  while (pos < written.size()) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(written, pos);
    if (base::is_white_space(c) || c == U'/' || c == U'=' || c == U'>') {
      cut = at;
      break;
    }
  }
  const std::string_view name = written.substr(0, cut);
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::string(local);
  const std::string_view prefix = name.substr(0, colon);
  std::string out;
  std::size_t chars = 0;
  pos = 0;
  while (pos < prefix.size()) {
    const std::size_t at = pos;
    base::decode_utf8_lossy(prefix, pos);
    if (chars == 64) {
      out += "\u2026";
      break;
    }
    out.append(prefix.substr(at, pos - at));
    ++chars;
  }
  out += ':';
  out += local;
  return out;
}

namespace {

// Where an element stands in the packet: above rdf:RDF, one of its
// descriptions, a property of a description, or inside a property's value.
enum class PacketLevel : std::uint8_t { Above, Description, Property, Value };

// Walks the packet in document order, handing each value the descriptions
// directly under rdf:RDF give the pdfaid property (as attribute or element)
// to `found`, until it answers false. A property inside another's value (a
// pantry's, say) is not the document's. False when an element or attribute
// met before the walk stopped uses a prefix bound nowhere.
bool walk_pdfaid_properties(const xml::XmlElement& element, const NamespaceScope& parent, std::string_view local,
                            PacketLevel level, const std::function<bool(std::string)>& found, bool& stopped) {
  const NamespaceScope scope = parent.push(element);
  const std::string_view prefix = xml_qname_prefix(element.name);
  if (!prefix.empty() && prefix != "xml" && !element_namespace(scope, element.name)) return false;
  for (const xml::XmlAttribute& a : element.attributes) {
    const std::string_view name = a.name;
    if (name.find(':') == std::string_view::npos) continue;
    const std::string_view p = xml_qname_prefix(name);
    if (p != "xml" && p != "xmlns" && !attribute_namespace(scope, name)) return false;
  }
  if (level == PacketLevel::Description) {
    for (const xml::XmlAttribute& a : element.attributes) {
      if (a.name.find(':') == std::string_view::npos || xml_qname_local(a.name) != local) continue;
      const auto ns = attribute_namespace(scope, a.name);
      if (ns && *ns == pdfaid_namespace && !found(std::string(base::trim_white_space(a.value)))) {
        stopped = true;
        return true;
      }
    }
  }
  if (level == PacketLevel::Property && xml_name_is(scope, element.name, pdfaid_namespace, local)) {
    if (!found(std::string(base::trim_white_space(xml_text_content(element))))) stopped = true;
    return true;
  }
  const PacketLevel inner = level == PacketLevel::Above
                                ? (xml_name_is(scope, element.name, rdf_namespace, "RDF") ? PacketLevel::Description
                                                                                         : PacketLevel::Above)
                            : level == PacketLevel::Description ? PacketLevel::Property
                                                                : PacketLevel::Value;
  for (const xml::XmlNode& node : element.children) {
    const xml::XmlElement* child = node.element();
    if (child == nullptr) continue;
    if (!walk_pdfaid_properties(*child, scope, local, inner, found, stopped)) return false;
    if (stopped) return true;
  }
  return true;
}

}  // namespace

PdfaidLookup find_pdfaid_value(const xml::XmlElement& element, const NamespaceScope& parent,
                               std::string_view local) {
  PdfaidLookup lookup;
  bool stopped = false;
  const bool bound = walk_pdfaid_properties(element, parent, local, PacketLevel::Above,
                                            [&](std::string value) {
                                              lookup = {PdfaidLookupKind::Found, std::move(value)};
                                              return false;
                                            },
                                            stopped);
  if (!bound) return {PdfaidLookupKind::UnboundPrefix, {}};
  return lookup;
}

std::size_t count_pdfaid_properties(const xml::XmlElement& element, const NamespaceScope& parent,
                                    std::string_view local) {
  std::size_t count = 0;
  bool stopped = false;
  (void)walk_pdfaid_properties(element, parent, local, PacketLevel::Above,
                               [&](std::string) {
                                 ++count;
                                 return true;
                               },
                               stopped);
  return count;
}

std::string xml_unescape_basic(std::string_view text) { return base::unescape_basic_entities(text); }

std::optional<std::size_t> find_rdf_li_end(std::string_view text) {
  const std::size_t found = text.find("</rdf:li>");
  if (found == std::string_view::npos) return std::nullopt;
  return found;
}

}  // namespace varnosta::preflight::xmp
