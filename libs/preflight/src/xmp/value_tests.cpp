/*
 * Decides whether an XMP value, given as plain text or as an RDF element, has the form its
 * `XmpValueType` demands. Text goes to small matchers that look at characters only. Elements go
 * through `xmp_element_matches_type`, which first resolves `rdf:value` wrappers and then checks by
 * kind, calling itself for array items and structure members. `known_properties_valid` and the
 * element test call each other, and the `depth` passed between them bounds the recursion. Each
 * element must arrive with a scope that already includes its own namespace declarations, because
 * its attributes are resolved against it.
 */
#include "preflight/xmp/value_tests.hpp"

#include <optional>
#include <vector>

namespace varnosta::preflight::xmp {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty input fails, and the matchers below depend on that: it is what rejects a lone "+", "5."
// and "/4".
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

bool matches_integer(std::string_view s) {
  // At most one sign is removed, so "+-5" leaves "-5" and fails the digit test.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return all_digits(s);
}

// Digits before the dot are optional, digits after it are required: "-.5" and "12" match, "5."
// does not. A second dot or an exponent fails as a non-digit.
bool matches_real(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  const std::size_t dot = s.find('.');
  if (dot == std::string_view::npos) return all_digits(s);
  const std::string_view before = s.substr(0, dot);
  const std::string_view after = s.substr(dot + 1);
  // A plain loop instead of `all_digits`, because an empty integer part has to pass here.
  for (char c : before) {
    if (!is_digit(c)) return false;
  }
  return all_digits(after);
}

// Exactly two digits with a value from `low` to `high`.
bool two_digits(std::string_view s, int low, int high) {
  // The length test comes first so that both index reads are in range.
  if (s.size() != 2 || !is_digit(s[0]) || !is_digit(s[1])) return false;
  const int v = (s[0] - '0') * 10 + (s[1] - '0');
  return v >= low && v <= high;
}

// Returns at least one piece, even for empty input, so callers may read element 0 unchecked.
// Adjacent separators give empty pieces. The pieces are views into the caller's text and must not
// outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = s.find(sep, at);
    if (found == std::string_view::npos) {
      parts.push_back(s.substr(at));
      return parts;
    }
    parts.push_back(s.substr(at, found - at));
    // After a trailing separator `at` equals the length, which `substr` still permits: "10:" gives
    // "10" and an empty piece.
    at = found + 1;
  }
}

// Accepts a year, year-month or full date, and a time only after a full date. The time needs hours
// and minutes, while seconds, their fraction and the zone are optional.
bool matches_date(std::string_view s) {
  const std::size_t t = s.find('T');
  // The date is cut off before splitting on '-', otherwise the minus of a zone such as "-05:00"
  // would count as a date separator.
  const std::string_view date = t == std::string_view::npos ? s : s.substr(0, t);
  const std::vector<std::string_view> pieces = split(date, '-');
  if (pieces.size() > 3) return false;
  if (pieces[0].size() != 4 || !all_digits(pieces[0])) return false;
  if (pieces.size() >= 2 && !two_digits(pieces[1], 1, 12)) return false;
  if (pieces.size() == 3 && !two_digits(pieces[2], 1, 31)) return false;
  if (t == std::string_view::npos) return true;
  if (pieces.size() != 3) return false;
  std::string_view time = s.substr(t + 1);
  // In "10:30-05:00" the sign is found at index 5, leaving "-05:00" as designator and "10:30" as
  // the time to split on ':'.
  const std::size_t zone = time.find_first_of("Z+-");
  if (zone != std::string_view::npos) {
    const std::string_view designator = time.substr(zone);
    if (designator[0] == 'Z') {
      if (designator.size() != 1) return false;
    } else {
      // Exactly six characters, as in "+02:00", which also keeps the fixed offsets below within
      // the view.
      if (designator.size() != 6) return false;
      if (!two_digits(designator.substr(1, 2), 0, 23) || designator[3] != ':' ||
          !two_digits(designator.substr(4, 2), 0, 59)) {
        return false;
      }
    }
    time = time.substr(0, zone);
  }
  const std::vector<std::string_view> parts = split(time, ':');
  if (parts.size() != 2 && parts.size() != 3) return false;
  if (!two_digits(parts[0], 0, 23) || !two_digits(parts[1], 0, 59)) return false;
  if (parts.size() == 3) {
    const std::string_view sec = parts[2];
    // For "07.25" the first two characters are range-checked, index 2 must be the dot and "25"
    // must be digits. "07." fails because the fraction is empty.
    if (sec.size() < 2 || !two_digits(sec.substr(0, 2), 0, 59)) return false;
    if (sec.size() > 2) {
      if (sec[2] != '.' || !all_digits(sec.substr(3))) return false;
    }
  }
  return true;
}

// Takes degrees and minutes with a decimal part, "52,30.5N", or three whole numbers, "52,30,15N".
// "52,30N" fails because the two-part form requires the dot.
bool matches_gps(std::string_view s) {
  if (s.empty()) return false;
  const char last = s.back();
  if (last != 'N' && last != 'S' && last != 'E' && last != 'W') return false;
  const std::string_view rest = s.substr(0, s.size() - 1);
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return false;
  if (!all_digits(rest.substr(0, comma))) return false;
  const std::string_view after = rest.substr(comma + 1);
  const std::size_t second = after.find(',');
  if (second != std::string_view::npos) {
    // A third comma or a decimal point in the last number ends up inside a digit run and fails.
    return all_digits(after.substr(0, second)) && all_digits(after.substr(second + 1));
  }
  const std::size_t dot = after.find('.');
  if (dot == std::string_view::npos) return false;
  return all_digits(after.substr(0, dot)) && all_digits(after.substr(dot + 1));
}

bool is_rdf(const ScopedElement& e, std::string_view local) {
  return xml_name_is(e.scope, e.element->name, rdf_namespace, local);
}

bool has_property_attribute(const xml::XmlElement& e, const NamespaceScope& scope) {
  for (const xml::XmlAttribute& a : e.attributes) {
    if (is_property_attribute(scope, a.name)) return true;
  }
  return false;
}

bool blank_content(const xml::XmlElement& e) { return text_is_blank(xml_text_content(e)); }

// The items of an array property written as one rdf:Bag, rdf:Seq or rdf:Alt.
std::optional<std::vector<ScopedElement>> container_items(const xml::XmlElement& e,
                                                          const NamespaceScope& scope,
                                                          const std::vector<ScopedElement>& children,
                                                          std::string_view container) {
  // `nullopt` means the array is written wrongly. An empty container is different: it yields an
  // empty list, which the callers accept.
  if (children.size() != 1 || !is_rdf(children[0], container)) return std::nullopt;
  if (has_property_attribute(e, scope)) return std::nullopt;
  const ScopedElement& k = children[0];
  if (!blank_content(e) || !blank_content(*k.element)) return std::nullopt;
  if (find_attribute_ns(scope, e.attributes, rdf_namespace, "parseType") ||
      find_attribute_ns(scope, e.attributes, rdf_namespace, "resource")) {
    return std::nullopt;
  }
  // Starts from the container's scope, not the property's, so prefixes declared on the container
  // resolve for its items.
  std::vector<ScopedElement> items = collect_child_elements(k.element->children, k.scope);
  for (const ScopedElement& item : items) {
    if (!is_rdf(item, "li")) return std::nullopt;
  }
  return items;
}

// The element holding a structure's members.
std::optional<ScopedElement> struct_node(const xml::XmlElement& e, const NamespaceScope& scope,
                                         const std::vector<ScopedElement>& children, bool resource,
                                         const std::optional<ScopedElement>& description) {
  // Members sit on the element itself with `parseType="Resource"`, on a nested `rdf:Description`,
  // or in the attributes of an otherwise empty element. Only the last form needs at least one
  // property attribute, so the first two may describe a structure without members.
  if (resource) {
    if (!blank_content(e)) return std::nullopt;
    return ScopedElement{&e, scope};
  }
  if (description) {
    if (!blank_content(e) || !blank_content(*description->element)) return std::nullopt;
    return description;
  }
  if (!children.empty() || !blank_content(e)) return std::nullopt;
  if (find_attribute_ns(scope, e.attributes, rdf_namespace, "resource")) return std::nullopt;
  if (!has_property_attribute(e, scope)) return std::nullopt;
  return ScopedElement{&e, scope};
}

// When this returns false, `ns` is certain to hold a namespace, and callers dereference it on that
// basis. After true it may be empty.
bool skipped_member_attribute(const NamespaceScope& scope, std::string_view name,
                              std::optional<std::string_view>& ns) {
  if (xml::is_xmlns_attribute(name)) return true;
  ns = attribute_namespace(scope, name);
  return !ns || *ns == rdf_namespace || *ns == xml_namespace;
}

bool has_invalid_field_attribute(const ScopedElement& m, const XmpValueType& type) {
  for (const xml::XmlAttribute& a : m.element->attributes) {
    std::optional<std::string_view> ns;
    if (skipped_member_attribute(m.scope, a.name, ns)) continue;
    const XmpValueType field = find_field_def(type.fields, type.field_count, *ns, xml_qname_local(a.name));
    // A field of kind `None` is passed over, so only fields with a definition can invalidate the
    // structure.
    if (field.kind != XmpKind::None && !xmp_text_matches_type(field, a.value)) return true;
  }
  return false;
}

bool struct_children_valid(const ScopedElement& m, const XmpValueType& type, std::uint32_t depth) {
  for (const xml::XmlNode& node : m.element->children) {
    const xml::XmlElement* child = node.element();
    if (child == nullptr) continue;
    // The child's own declarations are pushed before its name is resolved, since it may declare
    // the very prefix it uses.
    const NamespaceScope scope = m.scope.push(*child);
    const auto ns = element_namespace(scope, child->name);
    if (!ns) continue;
    const XmpValueType field =
        find_field_def(type.fields, type.field_count, *ns, xml_qname_local(child->name));
    if (field.kind != XmpKind::None && !xmp_element_matches_type(field, *child, scope, depth)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Array and structure kinds fall to the default and fail, so they can't be given as plain text.
// `Text` and `GUID` accept any string, including an empty one.
bool xmp_text_matches_type(const XmpValueType& type, std::string_view s) {
  switch (type.kind) {
    case XmpKind::Text:
    case XmpKind::GUID:
      return true;
    case XmpKind::Integer:
      return matches_integer(s);
    case XmpKind::Real:
      return matches_real(s);
    case XmpKind::Boolean:
      return s == "True" || s == "False";
    case XmpKind::Date:
      return matches_date(s);
    // Splits at the first slash: "-3/4" matches, while "3/4/5" leaves "4/5" as the second half and
    // fails.
    case XmpKind::Rational: {
      const std::size_t slash = s.find('/');
      if (slash == std::string_view::npos) return false;
      return matches_integer(s.substr(0, slash)) && matches_integer(s.substr(slash + 1));
    }
    case XmpKind::GPSCoordinate:
      return matches_gps(s);
    case XmpKind::Choice:
      for (std::size_t i = 0; i < type.alternative_count; ++i) {
        if (xmp_text_matches_type(type.alternatives[i], s)) return true;
      }
      return false;
    default:
      return false;
  }
}

bool xmp_element_matches_type(const XmpValueType& type, const xml::XmlElement& e,
                              const NamespaceScope& scope, std::uint32_t depth) {
  // Tested on entry, so an element exactly at the limit is still examined and anything deeper
  // counts as a mismatch.
  if (depth > max_value_depth) return false;
  const std::vector<ScopedElement> children = collect_child_elements(e.children, scope);
  bool resource = false;
  if (const auto parse_type = find_attribute_ns(scope, e.attributes, rdf_namespace, "parseType")) {
    if (*parse_type != "Resource") return false;
    resource = true;
  }
  const bool has_resource = find_attribute_ns(scope, e.attributes, rdf_namespace, "resource").has_value();
  std::optional<ScopedElement> description;
  if (has_resource) {
    if (!children.empty()) return false;
  } else if (children.size() == 1 && is_rdf(children[0], "Description")) {
    description = children[0];
  }
  // Values written through rdf:value.
  std::optional<ScopedElement> value_node;
  // `parseType="Resource"` takes precedence over a nested description, making the element itself
  // the place to look for `rdf:value`.
  if (resource) {
    value_node = ScopedElement{&e, scope};
  } else if (description) {
    value_node = description;
  }
  if (value_node) {
    std::optional<ScopedElement> value;
    std::size_t values = 0;
    for (const xml::XmlNode& node : value_node->element->children) {
      const xml::XmlElement* child = node.element();
      if (child == nullptr) continue;
      NamespaceScope s = value_node->scope.push(*child);
      if (!xml_name_is(s, child->name, rdf_namespace, "value")) continue;
      // Only the first match is kept, but counting continues so that duplicates are rejected
      // below.
      if (++values == 1) value = ScopedElement{child, std::move(s)};
    }
    if (values >= 2) return false;
    if (values == 1) {
      // The declared type now applies to the `rdf:value` child, while its siblings are checked as
      // known properties. The result is final and the switch on kind isn't reached. Giving
      // `rdf:value` as an attribute too is a mismatch.
      return !find_attribute_ns(value_node->scope, value_node->element->attributes, rdf_namespace,
                                "value") &&
             blank_content(e) && blank_content(*value_node->element) &&
             xmp_element_matches_type(type, *value->element, value->scope, depth + 1) &&
             known_properties_valid(*value_node->element, value_node->scope, depth + 1);
    }
  }
  std::optional<ScopedElement> holder;
  if (description) {
    holder = description;
  } else if (children.empty() && !resource) {
    holder = ScopedElement{&e, scope};
  }
  if (holder) {
    // The attribute form carries only text, so array and structure types fail here.
    if (const auto x = find_attribute_ns(holder->scope, holder->element->attributes, rdf_namespace, "value")) {
      return blank_content(e) && blank_content(*holder->element) && xmp_text_matches_type(type, *x) &&
             known_properties_valid(*holder->element, holder->scope, depth + 1);
    }
  }
  switch (type.kind) {
    case XmpKind::Text:
    case XmpKind::GUID:
    case XmpKind::Integer:
    case XmpKind::Real:
    case XmpKind::Boolean:
    case XmpKind::Date:
    case XmpKind::Rational:
    case XmpKind::GPSCoordinate:
      // With `rdf:resource` there is no element text to match against a pattern, so `Text` is the
      // only simple kind that accepts it.
      if (has_resource) return type.kind == XmpKind::Text && children.empty() && blank_content(e);
      if (!children.empty() || resource || has_property_attribute(e, scope)) return false;
      return xmp_text_matches_type(type, xml_text_content(e));
    case XmpKind::LangAlt: {
      const auto items = container_items(e, scope, children, "Alt");
      if (!items) return false;
      static constexpr XmpValueType text = simple_type(XmpKind::Text);
      for (const ScopedElement& item : *items) {
        if (!find_attribute_ns(item.scope, item.element->attributes, xml_namespace, "lang")) return false;
        if (!xmp_element_matches_type(text, *item.element, item.scope, depth + 1)) return false;
      }
      return true;
    }
    case XmpKind::Seq:
    case XmpKind::Bag:
    case XmpKind::Alt: {
      const std::string_view name =
          type.kind == XmpKind::Seq ? "Seq" : type.kind == XmpKind::Bag ? "Bag" : "Alt";
      const auto items = container_items(e, scope, children, name);
      // A missing item type fails the array before the loop would dereference it, even when there
      // are no items.
      if (!items || type.item == nullptr) return false;
      for (const ScopedElement& item : *items) {
        if (!xmp_element_matches_type(*type.item, *item.element, item.scope, depth + 1)) return false;
      }
      return true;
    }
    case XmpKind::Structure: {
      const auto m = struct_node(e, scope, children, resource, description);
      if (!m) return false;
      // Members may be split between attributes and child elements, so both are checked against
      // the field list.
      return !has_invalid_field_attribute(*m, type) && struct_children_valid(*m, type, depth + 1);
    }
    case XmpKind::AnyStruct: {
      const auto m = struct_node(e, scope, children, resource, description);
      if (!m) return false;
      // There is no field list for this kind, so members are checked against the predefined
      // properties instead.
      return known_properties_valid(*m->element, m->scope, depth + 1);
    }
    case XmpKind::Choice:
      for (std::size_t i = 0; i < type.alternative_count; ++i) {
        // Each alternative retests the same element, so `depth` stays unchanged. With no
        // alternatives nothing matches.
        if (xmp_element_matches_type(type.alternatives[i], e, scope, depth)) return true;
      }
      return false;
    case XmpKind::None:
      return false;
  }
  return false;
}

// Properties whose lookup gives kind `None` are passed over. `depth` goes to the children as
// received, because callers in this code have already added one.
bool known_properties_valid(const xml::XmlElement& node, const NamespaceScope& scope,
                            std::uint32_t depth) {
  for (const xml::XmlAttribute& a : node.attributes) {
    std::optional<std::string_view> ns;
    if (skipped_member_attribute(scope, a.name, ns)) continue;
    const PredefinedLookup found = lookup_predefined_property(*ns, xml_qname_local(a.name));
    if (found.type.kind != XmpKind::None && !xmp_text_matches_type(found.type, a.value)) return false;
  }
  for (const xml::XmlNode& n : node.children) {
    const xml::XmlElement* child = n.element();
    if (child == nullptr) continue;
    const NamespaceScope s = scope.push(*child);
    const auto ns = element_namespace(s, child->name);
    if (!ns) continue;
    const PredefinedLookup found = lookup_predefined_property(*ns, xml_qname_local(child->name));
    if (found.type.kind != XmpKind::None &&
        !xmp_element_matches_type(found.type, *child, s, depth)) {
      return false;
    }
  }
  return true;
}

}  // namespace varnosta::preflight::xmp
