/*
 * Copies, moves, compares and destroys XmlElement trees, answers questions about names, attributes
 * and direct text, and walks an element's descendants. Work on whole trees uses a stack on the
 * heap, so a deep tree does not use up the call stack. Copy assignment makes a full copy and moves
 * it in; move assignment hands the old content to a temporary, whose destructor takes it apart
 * step by step. The walk holds pointers into the children of the tree, which must not change while
 * it runs.
 */
#include "xml/xml_element.hpp"

#include "xml/xml_descendants.hpp"

#include <utility>

namespace varnosta::xml {

namespace {

// Copies the children of `source` below `target` with a stack of pairs
// instead of recursion.
void copy_children(const XmlElement& source, XmlElement& target) {
  std::vector<std::pair<const XmlElement*, XmlElement*>> stack{{&source, &target}};
  while (!stack.empty()) {
    auto [from, to] = stack.back();
    stack.pop_back();
    // Reserved, so the addresses of the new children stay put.
    to->children.reserve(from->children.size());
    for (const XmlNode& child : from->children) {
      if (const XmlElement* e = child.element()) {
        // Created with its name and attributes alone; its children follow when its pair comes off
        // the stack.
        to->children.emplace_back(XmlElement(e->name, e->attributes));
        if (!e->children.empty()) stack.emplace_back(e, to->children.back().element());
      } else {
        to->children.push_back(child);
      }
    }
  }
}

}  // namespace

XmlElement::XmlElement() = default;

XmlElement::XmlElement(std::string element_name) : name(std::move(element_name)) {}

XmlElement::XmlElement(std::string element_name, std::vector<XmlAttribute> element_attributes)
    : name(std::move(element_name)), attributes(std::move(element_attributes)) {}

XmlElement::XmlElement(std::string element_name, std::vector<XmlAttribute> element_attributes,
                       std::vector<XmlNode> element_children)
    : name(std::move(element_name)),
      attributes(std::move(element_attributes)),
      children(std::move(element_children)) {}

// The children are left out of the initialisers because copying that vector would call this
// constructor again for each level.
XmlElement::XmlElement(const XmlElement& other) : name(other.name), attributes(other.attributes) {
  copy_children(other, *this);
}

// Since this cannot throw, a growing vector moves its elements; otherwise it would copy whole
// trees.
XmlElement::XmlElement(XmlElement&& other) noexcept = default;

XmlElement& XmlElement::operator=(const XmlElement& other) {
  if (this != &other) {
    // Finished before this element changes, so a copy that throws leaves it as it was, and `other`
    // may lie inside this element's own tree.
    XmlElement copy(other);
    *this = std::move(copy);
  }
  return *this;
}

XmlElement& XmlElement::operator=(XmlElement&& other) noexcept {
  if (this != &other) {
    // When `other` lies below this element, it stays alive inside `old` while its parts are moved
    // out.
    XmlElement old(std::move(*this));  // destroyed without recursion below
    name = std::move(other.name);
    attributes = std::move(other.attributes);
    children = std::move(other.children);
  }
  return *this;
}

XmlElement::~XmlElement() {
  // Children with children of their own are moved onto a heap stack and
  // emptied there, so no destructor runs more than one level deep.
  std::vector<XmlElement> pending;
  auto take = [&pending](std::vector<XmlNode>& nodes) {
    for (XmlNode& n : nodes) {
      if (XmlElement* e = n.element(); e != nullptr && !e->children.empty()) {
        pending.push_back(std::move(*e));
      }
    }
    // The elements that had children were emptied by the move above, so this destroys shallow
    // nodes.
    nodes.clear();
  };
  take(children);
  while (!pending.empty()) {
    // Moved off the stack first, because take may make the stack reallocate. `e` has no children
    // left when it is destroyed.
    XmlElement e = std::move(pending.back());
    pending.pop_back();
    take(e.children);
  }
}

bool operator==(const XmlElement& a, const XmlElement& b) {
  std::vector<std::pair<const XmlElement*, const XmlElement*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    // Attributes are compared in order, so the same ones in another order make the elements
    // unequal. Equal sizes make the shared index below valid for both.
    if (x->name != y->name || x->attributes != y->attributes ||
        x->children.size() != y->children.size()) {
      return false;
    }
    for (std::size_t i = 0; i < x->children.size(); ++i) {
      const XmlNode& cx = x->children[i];
      const XmlNode& cy = y->children[i];
      // Text and CDATA with the same characters differ. Past this line both nodes hold the same
      // kind, so `cy.element()` is not null when `ex` is set.
      if (cx.value.index() != cy.value.index()) return false;
      if (const XmlElement* ex = cx.element()) {
        stack.emplace_back(ex, cy.element());
      } else if (!(cx.value == cy.value)) {
        return false;
      }
    }
  }
  return true;
}

std::optional<std::string_view> xml_attribute_value(std::span<const XmlAttribute> attributes,
                                                    std::string_view name) {
  for (const XmlAttribute& a : attributes) {
    // The first match wins, and the view lasts only as long as that attribute's value.
    if (a.name == name) return std::string_view(a.value);
  }
  return std::nullopt;
}

std::string_view xml_local_name(std::string_view qualified_name) {
  // Cuts at the last colon, while xml_name_prefix cuts at the first: `a:b:c` gives `c` here and
  // `a` there.
  std::size_t colon = qualified_name.rfind(':');
  return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

bool xml_local_name_eq(std::string_view name, std::string_view qualified_name) {
  return xml_local_name(qualified_name) == name;
}

std::string_view xml_name_prefix(std::string_view qualified_name) {
  std::size_t colon = qualified_name.find(':');
  return colon == std::string_view::npos ? std::string_view{} : qualified_name.substr(0, colon);
}

bool is_xmlns_attribute(std::string_view name) {
  return name == "xmlns" || name.starts_with("xmlns:");
}

std::string xml_direct_text(const XmlElement& element) {
  std::string out;
  for (const XmlNode& child : element.children) {
    if (const auto* t = std::get_if<XmlText>(&child.value)) {
      out.append(t->text);
    } else if (const auto* c = std::get_if<XmlCData>(&child.value)) {
      out.append(c->text);
    }
  }
  return out;
}

XmlDescendants::XmlDescendants(const XmlElement& element) {
  if (!element.children.empty()) {
    const XmlNode* first = element.children.data();
    stack_.push_back(Cursor{first, first + element.children.size()});
  }
}

const XmlElement* XmlDescendants::next() {
  while (!stack_.empty()) {
    Cursor& top = stack_.back();
    if (top.at == top.end) {
      stack_.pop_back();
      continue;
    }
    // The cursor steps on before the push below, which may move the stack's storage and leave
    // `top` dangling. `node` lies in the tree and stays valid.
    const XmlNode& node = *top.at++;
    if (const XmlElement* e = node.element()) {
      if (!e->children.empty()) {
        const XmlNode* first = e->children.data();
        // The new cursor is on top, so an element's descendants come before its next sibling.
        stack_.push_back(Cursor{first, first + e->children.size()});
      }
      return e;
    }
  }
  return nullptr;
}

}  // namespace varnosta::xml
