/*
 * Parses XFA XML into a flat vector of nodes that refer to each other by index, and supplies the
 * lookups the template and data readers use on it. Parsing resolves prefixes as it goes, so later
 * code compares local names and namespace URIs. Many lookups return views or references into the
 * document, which must therefore stay alive and unchanged while they are in use. Nodes are
 * elements or text; comments and processing instructions leave no trace.
 */
#include "xfa/xml.hpp"

#include "template_readers.hpp"

#include "base/utf8.hpp"
#include "xml/xml_event_reader.hpp"

#include <algorithm>

namespace varnosta::xfa {
namespace {

// Gives functions that return a reference something to refer to when there are no bindings.
const std::vector<XfaNamespaceBinding> no_bindings;

// Splits at the first colon: "xfa:data" gives "xfa" and "data", while plain "data" gives an empty
// prefix. Both parts are views into the name passed in.
std::pair<std::string_view, std::string_view> split_qualified(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return {{}, name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

// The URI of a prefix, or the failure text.
std::expected<std::optional<std::string>, std::string> resolve_xfa_prefix(
    const std::vector<XfaNamespaceBinding>& stack, std::string_view prefix, bool attribute) {
  if (!prefix.empty()) {
    if (prefix == "xml") return std::string(xml_namespace_uri);
    if (prefix == "xmlns") return std::string(xmlns_namespace_uri);
    // Searched from the back, so the innermost declaration of a prefix wins.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      if (it->prefix == prefix) {
        // A prefix bound to an empty URI has been undeclared, so the search must stop here and not
        // find an outer binding.
        if (it->uri.empty()) break;
        return it->uri;
      }
    }
    return std::unexpected("undeclared namespace prefix: " + std::string(prefix));
  }
  // The default namespace does not apply to attributes: one without a prefix has no namespace.
  if (attribute) return std::optional<std::string>();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->prefix.empty()) {
      // xmlns="" switches the default namespace off for this part of the tree.
      if (it->uri.empty()) return std::optional<std::string>();
      return it->uri;
    }
  }
  return std::optional<std::string>();
}

bool is_scan_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::expected<XfaXmlDocument, std::string> parse_xfa_xml(std::string_view text,
                                                         std::uint32_t node_limit) {
  xml::XmlReadOptions options = xml::XmlReadOptions::for_xfa_packets();
  xml::XmlEventReader reader(text, options);
  XfaXmlDocument document;
  std::vector<XfaNamespaceBinding> bindings;
  // An element whose end tag is still to come. It is held by index, as a pointer would break when
  // the node vector moves; bindings is the stack height before the element's own declarations.
  struct Open {
    std::size_t node;
    std::size_t bindings;
  };
  std::vector<Open> open;
  std::optional<std::size_t> root;
  const auto limit_reached = [&] { return document.nodes.size() >= node_limit; };
  // Every element starts at a "<" and takes at least four bytes ("<a/>"):
  // room for that many nodes (within the limit) saves moving the whole
  // vector as it grows, and is no more than a text of this size can fill.
  const auto tags = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '<'));
  document.nodes.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>({tags, text.size() / 4, std::uint64_t{node_limit}})));

  for (;;) {
    xml::XmlResult<xml::XmlEvent> event = reader.next_event();
    if (!event) return std::unexpected(event.error().text());
    switch (event->kind) {
      case xml::XmlEventKind::Start: {
        // Stops before the node is added, so the vector holds at most node_limit nodes.
        if (limit_reached()) return std::unexpected(std::string("nodes limit reached"));
        const std::size_t height = bindings.size();
        // Declarations are gathered in a pass of their own, since an xmlns attribute may stand
        // after a name in the same tag that uses its prefix.
        for (const xml::XmlAttribute& a : event->attributes) {
          if (a.name == "xmlns") {
            bindings.push_back({std::string(), a.value});
          } else if (a.name.starts_with("xmlns:")) {
            bindings.push_back({a.name.substr(6), a.value});
          }
        }
        XfaXmlElement element;
        const auto [prefix, local] = split_qualified(event->name);
        auto ns = resolve_xfa_prefix(bindings, prefix, false);
        if (!ns) return std::unexpected(ns.error());
        element.name.assign(local);
        element.namespace_uri = std::move(*ns);
        for (xml::XmlAttribute& a : event->attributes) {
          // Declarations live in the bindings and are not kept as attributes.
          if (a.name == "xmlns" || a.name.starts_with("xmlns:")) continue;
          const auto [aprefix, alocal] = split_qualified(a.name);
          auto ans = resolve_xfa_prefix(bindings, aprefix, true);
          if (!ans) return std::unexpected(ans.error());
          element.attributes.push_back({std::string(alocal), std::move(a.value), std::move(*ans)});
        }
        // An element that declares nothing shares its parent's list, so a large tree with few
        // declarations holds few lists.
        if (bindings.size() == height && !open.empty()) {
          element.namespaces_shared =
              std::get<XfaXmlElement>(document.nodes[open.back().node]).namespaces_shared;
        } else {
          std::vector<XfaNamespaceBinding> in_scope;
          // Going from the innermost outward, the first binding met for a prefix is the one in
          // force; later ones are hidden by it.
          for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
            const bool seen = std::any_of(in_scope.begin(), in_scope.end(),
                                          [&](const XfaNamespaceBinding& b) { return b.prefix == it->prefix; });
            if (!seen) in_scope.push_back(*it);
          }
          // Empty URIs go only after the walk. Dropped earlier, an xmlns="" would no longer hide
          // the outer default namespace, which would then be listed as in scope.
          std::erase_if(in_scope, [](const XfaNamespaceBinding& b) { return b.uri.empty(); });
          if (!in_scope.empty()) {
            element.namespaces_shared = std::make_shared<const std::vector<XfaNamespaceBinding>>(std::move(in_scope));
          }
        }
        element.span_start = reader.event_offset();
        // Covers the start tag for now; the End event moves it to the end of the whole element.
        element.span_end = reader.event_end_offset();
        const std::size_t index = document.nodes.size();
        document.nodes.emplace_back(std::move(element));
        if (!open.empty()) {
          std::get<XfaXmlElement>(document.nodes[open.back().node]).children.push_back(index);
        } else if (!root) {
          root = index;
        }
        open.push_back({index, height});
        break;
      }
      case xml::XmlEventKind::End: {
        if (open.empty()) break;
        const Open top = open.back();
        open.pop_back();
        std::get<XfaXmlElement>(document.nodes[top.node]).span_end = reader.event_end_offset();
        // Drops the element's own declarations, so its next sibling sees the same bindings as its
        // parent.
        bindings.resize(top.bindings);
        break;
      }
      case xml::XmlEventKind::Text:
      case xml::XmlEventKind::CData: {
        if (open.empty()) break;
        auto& parent = std::get<XfaXmlElement>(document.nodes[open.back().node]);
        // Neighbouring text and CDATA join into one node. A comment adds no node, so "a<!-- x
        // -->b" also ends up as the single text "ab". Joining comes before the limit test because
        // it needs no new node.
        if (!parent.children.empty()) {
          if (auto* last = std::get_if<XfaXmlText>(&document.nodes[parent.children.back()])) {
            last->text += event->text;
            break;
          }
        }
        if (limit_reached()) return std::unexpected(std::string("nodes limit reached"));
        const std::size_t index = document.nodes.size();
        parent.children.push_back(index);  // before the vector may move
        document.nodes.emplace_back(XfaXmlText{std::move(event->text)});
        break;
      }
      case xml::XmlEventKind::ProcessingInstruction:
      case xml::XmlEventKind::Comment:
        break;
      case xml::XmlEventKind::Eof:
        if (!root) return std::unexpected(std::string("empty XML document"));
        document.root = *root;
        return document;
    }
  }
}

// Finds the deepest element nesting by scanning for tags, without building a tree: "<a><b/></a>"
// gives 2. It does not check that names match, and text that breaks off inside markup returns the
// depth found so far.
std::uint64_t xml_nesting_depth(std::string_view text) {
  std::uint64_t depth = 0;
  std::uint64_t maximum = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Moves i past the next marker, or leaves it alone and returns false when the marker is missing.
  const auto skip_past = [&](std::string_view marker, std::size_t from) -> bool {
    const std::size_t end = text.find(marker, from);
    if (end == std::string_view::npos) return false;
    i = end + marker.size();
    return true;
  };
  while (i < n) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      // The search starts after the opening four characters, so the dashes of "<!--" cannot serve
      // as part of the closing marker.
      if (!skip_past("-->", i + 4)) return maximum;
    } else if (rest.starts_with("<![CDATA[")) {
      if (!skip_past("]]>", i + 9)) return maximum;
    } else if (rest.starts_with("<?")) {
      if (!skip_past("?>", i + 2)) return maximum;
    } else if (rest.starts_with("<!")) {
      if (!skip_past(">", i + 2)) return maximum;
    } else if (rest.starts_with("</")) {
      if (!skip_past(">", i + 2)) return maximum;
      // A stray end tag must not take the unsigned depth below zero.
      if (depth > 0) --depth;
    } else {
      // Counted before the tag is scanned, so empty elements and a tag cut off by the end of the
      // text count too.
      maximum = std::max(maximum, depth + 1);
      std::size_t j = i + 1;
      char quote = 0;
      char last = 0;
      for (; j < n; ++j) {
        const char c = text[j];
        // Inside quotes a ">" is part of the value and does not end the tag.
        if (quote != 0) {
          if (c == quote) quote = 0;
          continue;
        }
        if (c == '"' || c == '\'') {
          quote = c;
          // The quote becomes the last character seen, so the slash in <a b="x/"> is not taken for
          // the mark of an empty element.
          last = c;
          continue;
        }
        if (c == '>') break;
        if (!is_scan_blank(c)) last = c;
      }
      if (last != '/') ++depth;
      if (j >= n) return maximum;
      i = j + 1;
    }
  }
  return maximum;
}

// Offsets run from the start tag to the end of the end tag; a text node gives 0 and 0.
std::pair<std::uint64_t, std::uint64_t> xfa_element_span(const XfaXmlDocument& document,
                                                         std::size_t node) {
  const XfaXmlElement* e = document.element(node);
  if (e == nullptr) return {0, 0};
  return {e->span_start, e->span_end};
}

const std::vector<XfaNamespaceBinding>& xfa_element_namespaces(const XfaXmlDocument& document,
                                                               std::size_t node) {
  const XfaXmlElement* e = document.element(node);
  return e != nullptr ? e->namespaces() : no_bindings;
}

const std::vector<XfaNamespaceBinding>& XfaXmlElement::namespaces() const {
  return namespaces_shared != nullptr ? *namespaces_shared : no_bindings;
}

// An empty string means the namespace is the default one and needs no prefix, whereas no value
// means it is not in scope here.
std::optional<std::string> prefix_for_namespace(const XfaXmlDocument& document, std::size_t element,
                                                std::string_view uri) {
  // The xml prefix is built in and need not be declared, so it may be absent from the bindings.
  if (uri == xml_namespace_uri) return std::string("xml");
  for (const XfaNamespaceBinding& b : xfa_element_namespaces(document, element)) {
    if (b.uri == uri) return b.prefix;
  }
  return std::nullopt;
}

std::optional<std::size_t> DescendantsPreorder::next() {
  if (stack_.empty()) return std::nullopt;
  const std::size_t node = stack_.back();
  stack_.pop_back();
  if (const XfaXmlElement* e = document_->element(node)) {
    // Children go on in reverse so that the first is on top: with children 4 and 7, node 4 and
    // everything below it come before 7. The stack takes the place of recursion, so deep trees do
    // not use up the call stack.
    stack_.insert(stack_.end(), e->children.rbegin(), e->children.rend());
  }
  return node;
}

// Looks no further than the first child: "<a>x<b/></a>" gives "x", but "<a><b/>x</a>" gives no
// value. For all the text use direct_text.
std::optional<std::string_view> xml_element_text(const XfaXmlDocument& document, std::size_t node) {
  if (const XfaXmlText* t = document.text(node)) return std::string_view(t->text);
  const XfaXmlElement* e = document.element(node);
  if (e->children.empty()) return std::nullopt;
  if (const XfaXmlText* t = document.text(e->children.front())) return std::string_view(t->text);
  return std::nullopt;
}

std::pair<std::string_view, std::optional<std::string_view>> element_name_and_namespace(
    const XfaXmlDocument& document, std::size_t node) {
  const XfaXmlElement* e = document.element(node);
  if (e == nullptr) return {{}, std::nullopt};
  std::optional<std::string_view> ns;
  if (e->namespace_uri) ns = *e->namespace_uri;
  return {e->name, ns};
}

std::string_view element_local_name(const XfaXmlDocument& document, std::size_t node) {
  const XfaXmlElement* e = document.element(node);
  return e != nullptr ? std::string_view(e->name) : std::string_view();
}

std::optional<std::string_view> attribute_value(const XfaXmlDocument& document, std::size_t node,
                                                std::string_view name) {
  const XfaXmlElement* e = document.element(node);
  if (e == nullptr) return std::nullopt;
  for (const XfaXmlAttribute& a : e->attributes) {
    // An attribute with a namespace is passed over, so asking for "href" does not find
    // "xlink:href".
    if (!a.namespace_uri && a.name == name) return std::string_view(a.value);
  }
  return std::nullopt;
}

std::optional<std::string_view> namespaced_attribute_value(const XfaXmlDocument& document,
                                                           std::size_t node,
                                                           std::string_view namespace_uri,
                                                           std::string_view name) {
  const XfaXmlElement* e = document.element(node);
  if (e == nullptr) return std::nullopt;
  for (const XfaXmlAttribute& a : e->attributes) {
    if (a.namespace_uri && *a.namespace_uri == namespace_uri && a.name == name) {
      return std::string_view(a.value);
    }
  }
  return std::nullopt;
}

// Blank text does not count. With count_elements off, child elements are ignored as well, whatever
// they contain.
bool has_meaningful_content(const XfaXmlDocument& document, const std::vector<std::size_t>& children,
                            bool count_elements) {
  for (std::size_t child : children) {
    if (document.is_element(child)) {
      if (count_elements) return true;
      continue;
    }
    const auto text = xml_element_text(document, child);
    if (text && !base::trim_white_space(*text).empty()) return true;
  }
  return false;
}

// Text inside child elements is left out: "a<b>c</b>d" gives "ad".
std::string direct_text(const XfaXmlDocument& document, const std::vector<std::size_t>& children) {
  std::string out;
  for (std::size_t child : children) {
    if (const XfaXmlText* t = document.text(child)) out += t->text;
  }
  return out;
}

ElementChildren::ElementChildren(const XfaXmlDocument& document, std::size_t element)
    : document_(&document), children_(nullptr) {
  static const std::vector<std::size_t> none;
  const XfaXmlElement* e = document.element(element);
  // A text node gets the shared empty list, so next() needs no null test.
  children_ = e != nullptr ? &e->children : &none;
}

std::optional<std::size_t> ElementChildren::next() {
  while (position_ < children_->size()) {
    // The position moves on before the test, so the next call continues after the child returned
    // here. Text nodes are skipped.
    const std::size_t child = (*children_)[position_++];
    if (document_->is_element(child)) return child;
  }
  return std::nullopt;
}

std::optional<std::size_t> NextChildNamed::next() {
  while (auto child = ElementChildren::next()) {
    // Compares the local name alone, so a child of any namespace matches.
    if (document_->element(*child)->name == name_) return child;
  }
  return std::nullopt;
}

std::optional<std::size_t> NextDataChild::next() {
  while (auto child = ElementChildren::next()) {
    const XfaXmlElement* e = document_->element(*child);
    // Data elements may come without a namespace; one from a namespace other than the data
    // namespace is skipped even when its name fits.
    if (e->name == name_ && (!e->namespace_uri || *e->namespace_uri == xfa_data_namespace)) {
      return child;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> find_child_element(const XfaXmlDocument& document, std::size_t element,
                                              std::string_view name) {
  return NextChildNamed(document, element, name).next();
}

bool PropertyChildFilter::accepts(const XfaXmlDocument& document, std::size_t child) const {
  const XfaXmlElement* e = document.element(child);
  if (e == nullptr) return false;
  // Tested first, so a script or extras element of another namespace is refused even when the
  // flags allow it.
  if (e->namespace_uri != namespace_uri) return false;
  if (e->name == "script") return allow_script;
  if (e->name == "extras") return allow_extras;
  return true;
}

bool child_targets_area(const XfaXmlDocument& document, const std::vector<std::size_t>& children,
                        std::string_view name) {
  for (std::size_t child : children) {
    const XfaXmlElement* e = document.element(child);
    if (e == nullptr || e->name != name) continue;
    const auto target = attribute_value(document, child, "targetType");
    if (target && (*target == "contentArea" || *target == "pageArea")) return true;
  }
  return false;
}

// Tells whether a child is one of the alternatives its parent chooses between. Under "ui", extras
// and picture stand beside the choice; under "value" every element belongs to it; other parents
// have no such choice.
bool is_one_of_child(std::string_view parent_name, const XfaXmlDocument& document, std::size_t child) {
  const XfaXmlElement* e = document.element(child);
  if (e == nullptr) return false;
  if (parent_name == "ui") return e->name != "extras" && e->name != "picture";
  return parent_name == "value";
}

// A "value" child counts only if it has an element inside, so an element holding nothing but an
// empty "value" gives false.
bool has_substantive_children(const XfaXmlDocument& document, std::size_t element) {
  ElementChildren children(document, element);
  while (auto child = children.next()) {
    const XfaXmlElement* e = document.element(*child);
    if (e->name != "value") return true;
    if (ElementChildren(document, *child).next()) return true;
  }
  return false;
}

// Builds one index for each element from position skip on, so result 0 belongs to elements[skip].
// The key is the name and its occurrence from 0: children field, draw, field become (field, 0),
// (draw, 0) and (field, 1).
std::vector<ChildNameIndex> build_child_name_index(const XfaXmlDocument& document,
                                                   const std::vector<std::size_t>& elements,
                                                   std::size_t skip, std::string_view shared_name,
                                                   std::optional<std::string_view> one_of_name) {
  std::vector<ChildNameIndex> out;
  for (std::size_t k = skip; k < elements.size(); ++k) {
    ChildNameIndex index;
    std::unordered_map<std::string_view, std::uint64_t, base::SipHasher> counts(
        0, base::SipHasher{base::random_sip_key()});
    const XfaXmlElement* e = document.element(elements[k]);
    if (e != nullptr) {
      for (std::size_t child : e->children) {
        const XfaXmlElement* c = document.element(child);
        if (c == nullptr || c->name == "proto") continue;
        // Leaves out alternatives other than the wanted one: for "ui" with "textEdit", a
        // "numericEdit" child is dropped while "picture" stays. Without a wanted name all
        // alternatives go. A dropped child takes no occurrence number.
        if (is_one_of_child(shared_name, document, child) && (!one_of_name || *one_of_name != c->name)) {
          continue;
        }
        std::uint64_t& count = counts[c->name];
        index[{std::string_view(c->name), count}] = child;
        ++count;
      }
    }
    // Added even when empty, so that results keep in step with the elements.
    out.push_back(std::move(index));
  }
  return out;
}

XfaDataNode build_data_node(const XfaXmlDocument& document, std::size_t element, std::uint32_t depth) {
  XfaDataNode node;
  const XfaXmlElement* e = document.element(element);
  if (e == nullptr) return node;
  node.name = e->name;
  // A rich-text value is the field's text, not data nodes of its own.
  if (std::optional<std::string> rich = detail::rich_data_text(document, element)) {
    node.text = std::move(*rich);
    return node;
  }
  // Limits the recursion: at depth 64 child elements are dropped and the node keeps just its own
  // direct text.
  if (depth < 64) {
    for (std::size_t child : e->children) {
      if (document.is_element(child)) node.children.push_back(build_data_node(document, child, depth + 1));
    }
  }
  // Text is kept for nodes without child nodes, so text between child elements is dropped.
  if (node.children.empty()) node.text = direct_text(document, e->children);
  // The dataNode attribute marks a group explicitly, which tells an empty group from an empty
  // value.
  const auto group = namespaced_attribute_value(document, element, xfa_data_namespace, "dataNode");
  node.is_group = group && *group == "dataGroup";
  return node;
}

}  // namespace varnosta::xfa
