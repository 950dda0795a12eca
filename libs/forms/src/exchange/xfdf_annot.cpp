// One XFDF comment element as an annotation dictionary: its attributes,
// child elements, rich text and the engine's own keys.
#include "base/utf8.hpp"
#include "forms/exchange/xfdf.hpp"
#include "pdf/parser.hpp"
#include "pdf/text_string.hpp"
#include "xml/xml_tree_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <span>
#include <tuple>

namespace varnosta::forms {

namespace {

using pdf::CosObject;

// The namespace that XFDF elements themselves stand in. When it is merely inherited as the
// default, rich_text does not write it onto the rich text it stores.
constexpr std::string_view xfdf_standard_namespace = "http://ns.adobe.com/xfdf/";
// In bytes of the attribute's value. A longer attribute is ignored whole, before any of it is
// parsed.
constexpr std::size_t private_keys_limit = 65536;
constexpr std::size_t private_value_depth = 4;

std::string_view trimmed(std::string_view text) { return base::trim_white_space(text); }

std::optional<std::string_view> attribute(const xml::XmlElement& element, std::string_view name) {
  return xml::xml_attribute_value(element.attributes, name);
}

// Encodes as a PDF text string, for what a person reads. Names and the default appearance do not
// go through here.
CosObject text_object(std::string_view text) { return CosObject(pdf::encode_text_string(text)); }

CosObject reals(std::span<const double> numbers) {
  pdf::CosArray out;
  out.reserve(numbers.size());
  for (double n : numbers) out.push_back(CosObject::real(n));
  return CosObject::array(std::move(out));
}

// parse_xfdf_number accepts the words for infinity and NaN and overflows to infinity, so a number
// taken from it passes through here when the key needs a finite one.
std::optional<double> finite(std::optional<double> n) {
  if (n && std::isfinite(*n)) return n;
  return std::nullopt;
}

// A sign and ASCII digits within the signed 32-bit range.
std::optional<std::int64_t> parse_int32(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Tested after each digit, which also keeps the 64-bit sum from overflowing on long input.
    // 2147483648 is let through because it is valid after a minus sign; the check after the loop
    // turns it down without one.
    if (value > std::int64_t{2147483648}) return std::nullopt;
  }
  value = negative ? -value : value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return value;
}

// CR LF and then the remaining LF as CR.
std::string cr_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A pair becomes one CR, not two: "a", CR LF, "b", LF, "c" comes out with a single CR at both
    // breaks. A lone CR is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back('\r');
      ++i;
    } else if (text[i] == '\n') {
      out.push_back('\r');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Other words, including "Yes" with a capital, give nothing, and the callers then leave the key
// out instead of taking false.
std::optional<bool> boolean_word(std::string_view text) {
  const std::string_view t = trimmed(text);
  if (t == "yes" || t == "true") return true;
  if (t == "no" || t == "false") return false;
  return std::nullopt;
}

// A missing attribute counts as "print" and gives 4, while an empty one gives 0. "print,locked"
// gives 4 + 128 = 132. Case and blanks around a word do not matter, and unknown words add nothing.
std::int64_t read_flags(std::optional<std::string_view> value) {
  static constexpr std::pair<std::string_view, std::int64_t> words[] = {
      {"invisible", 1}, {"hidden", 2},   {"print", 4},     {"nozoom", 8},          {"norotate", 16},
      {"noview", 32},   {"readonly", 64}, {"locked", 128}, {"togglenoview", 256},
  };
  std::string_view rest = value.value_or("print");
  std::int64_t bits = 0;
  for (;;) {
    const std::size_t cut = rest.find(',');
    const std::string_view word = trimmed(rest.substr(0, cut));
    for (const auto& [name, bit] : words) {
      if (base::eq_ignore_ascii_case(word, name)) bits |= bit;
    }
    // The last word has no comma after it, so the loop ends here, after the word has been matched,
    // and not at the top.
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return bits;
}

// Writes /BS when at least one of a known style, usable dashes or a finite width is given. The
// missing parts then take defaults: width="3" alone gives a solid line of width 3. "cloudy" is no
// style here, yet a width beside it still counts; cloudy_border does the rest.
void border_style(const xml::XmlElement& element, pdf::CosDictionary& dict) {
  const std::optional<std::string_view> style = attribute(element, "style");
  std::optional<std::string_view> letter;
  if (style) {
    const std::string_view s = trimmed(*style);
    if (s == "solid") letter = "S";
    else if (s == "dash") letter = "D";
    else if (s == "beveled" || s == "bevelled") letter = "B";
    else if (s == "inset") letter = "I";
    else if (s == "underline") letter = "U";
  }
  std::vector<double> dashes;
  if (const auto d = attribute(element, "dashes")) dashes = parse_number_list(*d);
  // A dash pattern needs at least one positive length and no negative one, so "0,0" and "3,-1" are
  // ignored.
  const bool dashes_count = !dashes.empty() && std::none_of(dashes.begin(), dashes.end(), [](double x) { return x < 0; }) &&
                            std::any_of(dashes.begin(), dashes.end(), [](double x) { return x > 0; });
  std::optional<double> width;
  bool width_finite = false;
  if (const auto w = attribute(element, "width")) {
    width = parse_xfdf_number(trimmed(*w));
    if (width) {
      width_finite = std::isfinite(*width);
      // An infinite or NaN width becomes 1 but is not in itself a reason to write /BS. With
      // style="solid" it gives width 1; alone it writes nothing.
      if (!width_finite) width = 1.0;
    }
  }
  if (!letter && !dashes_count && !width_finite) return;
  pdf::CosDictionary bs;
  // A negative width is raised to 0.
  pdf::dict_set(bs, "W", CosObject::real(std::max(width.value_or(1.0), 0.0)));
  pdf::dict_set(bs, "S", CosObject::name(std::string(letter.value_or("S"))));
  if (dashes_count) pdf::dict_set(bs, "D", reals(dashes));
  pdf::dict_set(dict, "BS", CosObject::dictionary(std::move(bs)));
}

void cloudy_border(const xml::XmlElement& element, pdf::CosDictionary& dict) {
  const std::optional<std::string_view> style = attribute(element, "style");
  if (!style || trimmed(*style) != "cloudy") return;
  double intensity = 1;
  // A missing, unreadable or infinite intensity counts as 1. The clamp below brings a finite one
  // into 0 to 2, so 5 becomes 2.
  if (const auto i = attribute(element, "intensity")) intensity = finite(parse_xfdf_number(trimmed(*i))).value_or(1.0);
  pdf::CosDictionary be;
  pdf::dict_set(be, "S", CosObject::name("C"));
  pdf::dict_set(be, "I", CosObject::real(std::clamp(intensity, 0.0, 2.0)));
  pdf::dict_set(dict, "BE", CosObject::dictionary(std::move(be)));
}

std::optional<std::string> intent_of(const xml::XmlElement& element) {
  // The first spelling that is present and not empty wins, so "intent" goes before "IT".
  for (std::string_view name : {"intent", "IT"}) {
    if (const auto v = attribute(element, name); v && !v->empty()) return std::string(*v);
  }
  return std::nullopt;
}

// Four or six numbers are two or three points; with another count nothing is changed. This
// overrides what the general attributes wrote: /LE becomes a single name where they write a pair,
// and is removed when there is no head, even if a tail had set it.
void callout(const xml::XmlElement& element, pdf::CosDictionary& dict) {
  const auto value = attribute(element, "callout");
  if (!value) return;
  const std::vector<double> numbers = parse_number_list(*value);
  if (numbers.size() != 4 && numbers.size() != 6) return;
  pdf::dict_set(dict, "CL", reals(numbers));
  pdf::dict_set(dict, "IT", CosObject::name(intent_of(element).value_or("FreeTextCallout")));
  if (const auto head = attribute(element, "head")) {
    pdf::dict_set(dict, "LE", CosObject::name(std::string(*head)));
  } else {
    pdf::dict_remove(dict, "LE");
  }
}

// An attribute that is missing or not understood generally leaves its key out; /F is the exception
// and is written in each case. callout must stay last, since it replaces the /LE and /IT set
// shortly before it.
void attributes(const xml::XmlElement& element, pdf::CosDictionary& dict) {
  for (const auto& [name, key] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"name", "NM"}, {"title", "T"}, {"subject", "Subj"}, {"date", "M"}, {"creationdate", "CreationDate"},
           {"state", "State"}, {"statemodel", "StateModel"}}) {
    if (const auto v = attribute(element, name)) pdf::dict_set(dict, std::string(key), text_object(*v));
  }
  if (const auto v = attribute(element, "replyType")) {
    // Any value other than "group", in whatever case, becomes a plain reply.
    pdf::dict_set(dict, "RT", CosObject::name(base::eq_ignore_ascii_case(*v, "group") ? "Group" : "R"));
  }
  if (const auto v = attribute(element, "icon")) pdf::dict_set(dict, "Name", CosObject::name(std::string(*v)));
  pdf::dict_set(dict, "F", CosObject::integer(read_flags(attribute(element, "flags"))));
  for (const auto& [name, key] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"color", "C"}, {"interior-color", "IC"}}) {
    if (const auto v = attribute(element, name)) {
      if (const auto colour = parse_xfdf_colour(*v)) pdf::dict_set(dict, std::string(key), reals(*colour));
    }
  }
  // Infinity is allowed here, unlike elsewhere, because the clamp turns it into 1 or 0. NaN needs
  // its own test: it compares false with both bounds and would come out of the clamp unchanged.
  if (const auto v = attribute(element, "opacity")) {
    // A NaN opacity writes nothing.
    if (const std::optional<double> n = parse_xfdf_number(*v); n && !std::isnan(*n)) {
      pdf::dict_set(dict, "CA", CosObject::real(std::clamp(*n, 0.0, 1.0)));
    }
  }
  border_style(element, dict);
  cloudy_border(element, dict);
  if (const auto v = attribute(element, "rotation")) {
    if (const auto n = parse_int32(trimmed(*v))) pdf::dict_set(dict, "Rotate", CosObject::integer(*n));
  }
  if (const auto v = attribute(element, "justification")) {
    const std::string_view j = trimmed(*v);
    // Empty until a word is recognised, so that an unknown justification is told apart from 0,
    // which means left.
    std::optional<std::int64_t> q;
    if (j == "0" || j == "left") q = 0;
    else if (j == "1" || j == "center" || j == "centered") q = 1;
    else if (j == "2" || j == "right") q = 2;
    if (q) pdf::dict_set(dict, "Q", CosObject::integer(*q));
  }
  if (const auto v = attribute(element, "fringe")) {
    if (const std::vector<double> n = parse_number_list(*v); n.size() == 4) pdf::dict_set(dict, "RD", reals(n));
  }
  // The third member says whether a negative number is allowed. -10 is kept as a leader length,
  // but dropped as an extension or an offset.
  for (const auto& [name, key, negative] : std::initializer_list<std::tuple<std::string_view, std::string_view, bool>>{
           {"leaderLength", "LL", true}, {"leaderExtend", "LLE", false}, {"leader-offset", "LLO", false}}) {
    if (const auto v = attribute(element, name)) {
      if (const auto n = finite(parse_xfdf_number(trimmed(*v))); n && (negative || *n >= 0)) {
        pdf::dict_set(dict, std::string(key), CosObject::real(*n));
      }
    }
  }
  if (const auto v = attribute(element, "caption")) {
    if (const auto b = boolean_word(*v)) pdf::dict_set(dict, "Cap", CosObject::boolean(*b));
  }
  if (const auto v = attribute(element, "caption-style")) {
    if (const std::string_view s = trimmed(*v); s == "Top" || s == "Inline") {
      pdf::dict_set(dict, "CP", CosObject::name(std::string(s)));
    }
  }
  {
    std::optional<double> h;
    std::optional<double> v;
    if (const auto a = attribute(element, "caption-offset-h")) h = finite(parse_xfdf_number(trimmed(*a)));
    if (const auto a = attribute(element, "caption-offset-v")) v = finite(parse_xfdf_number(trimmed(*a)));
    // One offset is enough, and the other becomes 0: a horizontal offset of 5 alone gives [5 0].
    if (h || v) {
      const double co[] = {h.value_or(0.0), v.value_or(0.0)};
      pdf::dict_set(dict, "CO", reals(co));
    }
  }
  if (const auto v = attribute(element, "symbol")) {
    const std::string_view s = trimmed(*v);
    if (s == "None" || s == "none") pdf::dict_set(dict, "Sy", CosObject::name("None"));
    else if (s == "paragraph" || s == "P") pdf::dict_set(dict, "Sy", CosObject::name("P"));
  }
  if (const auto v = attribute(element, "overlay-text")) pdf::dict_set(dict, "OverlayText", text_object(*v));
  if (const auto v = attribute(element, "overlay-text-repeat")) {
    if (const auto b = boolean_word(*v)) pdf::dict_set(dict, "Repeat", CosObject::boolean(*b));
  }
  if (const auto v = attribute(element, "coords")) pdf::dict_set(dict, "QuadPoints", reals(parse_number_list(*v)));
  {
    const auto start = attribute(element, "start");
    const auto end = attribute(element, "end");
    // Both ends are needed, with two numbers each: start "10,20" and end "30,40" give [10 20 30
    // 40]. Otherwise /L is left out.
    if (start && end) {
      const std::vector<double> a = parse_number_list(*start);
      const std::vector<double> b = parse_number_list(*end);
      if (a.size() == 2 && b.size() == 2) {
        const double l[] = {a[0], a[1], b[0], b[1]};
        pdf::dict_set(dict, "L", reals(l));
      }
    }
  }
  {
    const auto head = attribute(element, "head");
    const auto tail = attribute(element, "tail");
    // The array holds the start and then the end, so a missing one is filled with None to keep the
    // other in its place.
    if (head || tail) {
      pdf::CosArray le;
      le.push_back(CosObject::name(std::string(head.value_or("None"))));
      le.push_back(CosObject::name(std::string(tail.value_or("None"))));
      pdf::dict_set(dict, "LE", CosObject::array(std::move(le)));
    }
  }
  if (const std::optional<std::string> intent = intent_of(element)) pdf::dict_set(dict, "IT", CosObject::name(*intent));
  callout(element, dict);
}

// Child elements are matched by local name, so a namespace prefix on them makes no difference.
// Those not listed here are skipped; the rich text is left to rich_text, which needs the
// namespaces in scope.
void child_elements(const xml::XmlElement& element, pdf::CosDictionary& dict) {
  for (const xml::XmlNode& node : element.children) {
    const xml::XmlElement* child = node.element();
    if (child == nullptr) continue;
    const std::string_view local = xml::xml_local_name(child->name);
    if (local == "inklist") {
      pdf::CosArray ink;
      for (const xml::XmlNode& gesture_node : child->children) {
        const xml::XmlElement* gesture = gesture_node.element();
        if (gesture == nullptr || xml::xml_local_name(gesture->name) != "gesture") continue;
        std::vector<double> numbers;
        const std::string text = element_text(*gesture);
        std::string_view rest = text;
        // parse_number_list would split at semicolons by itself, but it gives back nothing at all
        // once it meets an infinite number. Cutting the points apart first limits the loss to one
        // point: "1,2;inf,4;5,6" gives [1 2 5 6].
        for (;;) {
          const std::size_t cut = rest.find(';');
          const std::vector<double> piece = parse_number_list(rest.substr(0, cut));
          numbers.insert(numbers.end(), piece.begin(), piece.end());
          if (cut == std::string_view::npos) break;
          rest.remove_prefix(cut + 1);
        }
        ink.push_back(reals(numbers));
      }
      pdf::dict_set(dict, "InkList", CosObject::array(std::move(ink)));
    } else if (local == "contents") {
      pdf::dict_set(dict, "Contents", text_object(cr_line_ends(element_text(*child))));
    } else if (local == "vertices") {
      std::vector<double> numbers = parse_number_list(element_text(*child));
      // Vertices are pairs, so an odd last number is dropped: five numbers give two points, and a
      // single number gives no /Vertices.
      numbers.resize(numbers.size() - numbers.size() % 2);
      if (numbers.size() >= 2) pdf::dict_set(dict, "Vertices", reals(numbers));
    } else if (local == "defaultstyle") {
      pdf::dict_set(dict, "DS", text_object(element_text(*child)));
    } else if (local == "defaultappearance") {
      // A plain byte string, not a text string: /DA holds content stream operators, which a text
      // encoding could change.
      pdf::dict_set(dict, "DA", CosObject::string(element_text(*child)));
    }
  }
}

// Where the innermost declaration of a prefix stands in the list.
const std::string* declared_uri(const XmlNamespaces& namespaces, std::string_view prefix) {
  // Declarations are appended from the outside in, so the search from the end finds the innermost.
  // The pointer returned looks into the list and does not outlast a change to it.
  for (auto it = namespaces.rbegin(); it != namespaces.rend(); ++it) {
    if (it->first == prefix) return &it->second;
  }
  return nullptr;
}

bool has_attribute(const xml::XmlElement& element, std::string_view name) {
  return xml::xml_attribute_value(element.attributes, name).has_value();
}

// Stores the markup in /RC and, when there is no contents element, its plain text in /Contents. A
// contents element wins over text derived from the markup, even if it is empty.
void rich_text(const xml::XmlElement& element, const XmlNamespaces& namespaces, pdf::CosDictionary& dict) {
  const xml::XmlElement* rich = find_child_element(element, "contents-richtext");
  if (rich == nullptr) return;
  // A copy, since the element's own declarations must not reach its siblings. The order of the two
  // appends matters: declared_uri takes the last match as the innermost.
  XmlNamespaces in_scope = namespaces;
  append_namespace_declarations(element, in_scope);
  append_namespace_declarations(*rich, in_scope);
  const bool has_contents = find_child_element(element, "contents") != nullptr;
  std::vector<const xml::XmlElement*> children;
  for (const xml::XmlNode& node : rich->children) {
    if (const xml::XmlElement* child = node.element()) children.push_back(child);
  }
  // Without child elements there is no markup to keep. The text goes to /RC if a contents element
  // supplies /Contents, and otherwise to /Contents with no /RC at all.
  if (children.empty()) {
    const std::string text = element_text(*rich);
    if (has_contents) pdf::dict_set(dict, "RC", text_object(text));
    else pdf::dict_set(dict, "Contents", text_object(cr_line_ends(text)));
    return;
  }
  std::string serialised;
  if (children.size() == 1) {
    // The child is cut out of its tree, so declarations it inherited would be lost. They are added
    // to a copy, as the tree is const. The text written first serves only to see which prefixes
    // occur.
    xml::XmlElement copy = *children.front();
    const std::string first = xml::write_xml_tree(copy);
    // The inherited default namespace is added unless it is empty, is XFDF's own, or the child
    // declares one itself.
    if (const std::string* uri = declared_uri(in_scope, "");
        uri != nullptr && !uri->empty() && *uri != xfdf_standard_namespace && !has_attribute(copy, "xmlns")) {
      copy.attributes.push_back({"xmlns", *uri});
    }
    std::vector<std::string> seen;
    // This runs from the outermost declaration inwards, so a prefix declared twice is met first
    // with its outer URI. That is why the URI is looked up again through declared_uri, and why
    // seen stops a second attribute of the same name, which would not be well-formed XML. The
    // prefix "xml" is bound by the XML standard and needs no declaration.
    for (const auto& [prefix, uri] : in_scope) {
      if (prefix.empty() || prefix == "xml" || std::find(seen.begin(), seen.end(), prefix) != seen.end()) continue;
      seen.push_back(prefix);
      // A search in the text, not in the names, so words in the content that end with the prefix
      // and a colon also cause a declaration.
      if (first.find(prefix + ":") == std::string::npos) continue;
      const std::string name = "xmlns:" + prefix;
      if (has_attribute(copy, name)) continue;
      copy.attributes.push_back({name, *declared_uri(in_scope, prefix)});
    }
    serialised = xml::write_xml_tree(copy);
  } else {
    for (const xml::XmlElement* child : children) serialised += xml::write_xml_tree(*child);
  }
  pdf::dict_set(dict, "RC", text_object("<?xml version=\"1.0\"?>" + serialised));
  if (!has_contents) {
    std::string plain = rich_text_plain_text(*rich);
    while (plain.ends_with('\r')) plain.pop_back();
    pdf::dict_set(dict, "Contents", text_object(plain));
  }
}

// No stream, no reference, arrays and dictionaries at most four deep (the
// value itself at level 1).
bool plain_value(const CosObject& value, std::size_t level) {
  switch (value.kind()) {
    case pdf::CosKind::Stream:
    case pdf::CosKind::Reference:
      return false;
    case pdf::CosKind::Array:
      if (level > private_value_depth) return false;
      return std::all_of(value.as_array()->begin(), value.as_array()->end(),
                         [&](const CosObject& item) { return plain_value(item, level + 1); });
    case pdf::CosKind::Dictionary:
      if (level > private_value_depth) return false;
      return std::all_of(value.as_dictionary()->entries().begin(), value.as_dictionary()->entries().end(),
                         [&](const pdf::DictEntry& e) { return plain_value(e.value, level + 1); });
    default:
      return true;
  }
}

// Reads the engine's own keys from an attribute named "keys" whose prefix is bound to the engine's
// namespace; the prefix itself may be any. The first such attribute settles it: if it is too long
// or is no dictionary, no later one is tried.
void private_keys(const xml::XmlElement& element, const XmlNamespaces& namespaces, pdf::CosDictionary& dict) {
  // Kept apart from the outer list so that a prefix declared on this element is found before an
  // outer one of the same name.
  XmlNamespaces own;
  append_namespace_declarations(element, own);
  for (const xml::XmlAttribute& a : element.attributes) {
    const std::size_t colon = a.name.find(':');
    if (colon == std::string::npos || std::string_view(a.name).substr(colon + 1) != "keys") continue;
    const std::string prefix = a.name.substr(0, colon);
    const std::string* uri = nullptr;
    for (const auto& [p, u] : own) {
      if (p == prefix) {
        uri = &u;
        break;
      }
    }
    if (uri == nullptr) uri = declared_uri(namespaces, prefix);
    if (uri == nullptr || *uri != varnosta_xfdf_namespace) continue;
    if (a.value.size() > private_keys_limit) return;
    pdf::CosLexer lexer(std::span(reinterpret_cast<const std::uint8_t*>(a.value.data()), a.value.size()));
    auto parsed = pdf::parse_object(lexer);
    if (!parsed || parsed->as_dictionary() == nullptr) return;
    for (const pdf::DictEntry& entry : parsed->as_dictionary()->entries()) {
      // Only keys starting with "VN" are taken, so this attribute cannot set standard keys such as
      // /A or /AP, and a key already in the dictionary keeps its value. References are refused by
      // plain_value: their numbers would be read against the document the annotation goes into. A
      // refused key does not stop the others.
      if (entry.key.size() < 2 || !entry.key.starts_with("VN") || !plain_value(entry.value, 1) ||
          dict.get(entry.key) != nullptr) {
        continue;
      }
      pdf::dict_set(dict, entry.key, pdf::clone_object(entry.value));
    }
    return;
  }
}

// The output string is shared by the whole recursion, so the test for a line break below sees the
// text of earlier elements at any level, not just that of the current parent.
void plain_text_of(const xml::XmlElement& element, std::string& out) {
  for (const xml::XmlNode& node : element.children) {
    if (const std::string* text = node.text()) {
      // White space with a line feed in it is taken for the indentation of the markup and dropped.
      // A blank without one, as between two spans, is text and is kept.
      if (trimmed(*text).empty() && text->find('\n') != std::string::npos) continue;
      out += cr_line_ends(*text);
      continue;
    }
    const xml::XmlElement* child = node.element();
    if (child == nullptr) continue;
    const std::string_view local = xml::xml_local_name(child->name);
    if (local == "br") {
      // A block element starts a new line before itself, and only if there is text that does not
      // already end in a break: two paragraphs "a" and "b" give "a", CR, "b". A br adds its break
      // in each case, so two in a row leave an empty line.
      out.push_back('\r');
    } else if ((local == "p" || local == "div" || local == "li") && !out.empty() && !out.ends_with('\r')) {
      out.push_back('\r');
    }
    plain_text_of(*child, out);
  }
}

}  // namespace

// Appends and does not replace, so calls must go from the outer element to the inner one for
// declared_uri to find the innermost. The default namespace is stored under an empty prefix.
void append_namespace_declarations(const xml::XmlElement& element, XmlNamespaces& namespaces) {
  for (const xml::XmlAttribute& a : element.attributes) {
    if (a.name == "xmlns") namespaces.emplace_back("", a.value);
    else if (a.name.starts_with("xmlns:")) namespaces.emplace_back(a.name.substr(6), a.value);
  }
}

// Reads a whole text as one number, such as "5.", ".5" or "-1.5e2", which is -150. Blanks are
// refused, so callers trim where they may occur. Infinity and NaN are valid results here, and each
// caller decides what to do with them.
std::optional<double> parse_xfdf_number(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view body = text.substr(i);
  const double sign = negative ? -1.0 : 1.0;
  if (base::eq_ignore_ascii_case(body, "inf") || base::eq_ignore_ascii_case(body, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (base::eq_ignore_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // The form is checked by hand before the conversion: at least one digit around the point, at
  // least one after an "e", and nothing left over. Thus ".", "1e" and "12pt" are refused.
  std::size_t digits = 0;
  std::size_t j = 0;
  for (; j < body.size() && body[j] >= '0' && body[j] <= '9'; ++j) ++digits;
  if (j < body.size() && body[j] == '.') {
    ++j;
    for (; j < body.size() && body[j] >= '0' && body[j] <= '9'; ++j) ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
    ++j;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    std::size_t exponent = 0;
    for (; j < body.size() && body[j] >= '0' && body[j] <= '9'; ++j) ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  if (j != body.size()) return std::nullopt;
  // from_chars takes neither a sign nor a bare leading point the same way:
  // give it a canonical form.
  std::string canonical = body.starts_with('.') ? "0" + std::string(body) : std::string(body);
  double value = 0;
  const auto [end, error] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Past the range of a double: an overflow is infinite, an underflow 0.
    const std::size_t e = canonical.find_first_of("eE");
    // The sign of the exponent tells the two cases apart: 1e999 gives infinity and 1e-999 gives 0.
    const bool small = e != std::string::npos && canonical.find('-', e) != std::string::npos;
    value = small ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc() || end != canonical.data() + canonical.size()) {
    return std::nullopt;
  }
  return sign * value;
}

// Empty and unreadable pieces are skipped without leaving a gap, so "1,,x;2" gives [1 2]. An
// infinite or NaN piece empties the whole list. A caller that needs a fixed number of values must
// therefore check the size of the result.
std::vector<double> parse_number_list(std::string_view text) {
  std::vector<double> out;
  std::size_t start = 0;
  // Runs one step past the end, so that the last number, which has no separator after it, is read
  // too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',' && text[i] != ';' && text[i] != ' ') continue;
    const std::optional<double> n = parse_xfdf_number(trimmed(text.substr(start, i - start)));
    start = i + 1;
    if (!n) continue;
    if (!std::isfinite(*n)) return {};
    out.push_back(*n);
  }
  return out;
}

// Takes six hexadecimal digits after any number of leading "#" signs. "#FF8000" gives 255/255,
// 128/255 and 0, about 1, 0.502 and 0.
std::optional<std::array<double, 3>> parse_xfdf_colour(std::string_view text) {
  std::string_view t = trimmed(text);
  while (t.starts_with('#')) t.remove_prefix(1);
  if (t.size() != 6) return std::nullopt;
  std::array<double, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(t.data() + 2 * i, t.data() + 2 * i + 2, value, 16);
    // from_chars stops quietly at the first character that is no digit: "1g" would read as 1.
    // Comparing the end makes sure that both characters were used.
    if (error != std::errc() || end != t.data() + 2 * i + 2) return std::nullopt;
    out[i] = value / 255.0;
  }
  return out;
}

// Gives the first match among the direct children, or null. The pointer looks into the element
// passed in.
const xml::XmlElement* find_child_element(const xml::XmlElement& element, std::string_view local_name) {
  for (const xml::XmlNode& node : element.children) {
    const xml::XmlElement* child = node.element();
    if (child != nullptr && xml::xml_local_name(child->name) == local_name) return child;
  }
  return nullptr;
}

std::string element_text(const xml::XmlElement& element) { return xml::xml_direct_text(element); }

std::string rich_text_plain_text(const xml::XmlElement& rich_text) {
  std::string out;
  plain_text_of(rich_text, out);
  return out;
}

// Without a rect of exactly four numbers there is no annotation. The order of the four steps
// matters: rich_text adds to what the child elements gave, and private_keys comes last because it
// leaves alone any key that is already set.
std::optional<pdf::CosDictionary> read_xfdf_annot(const xml::XmlElement& element, const XmlNamespaces& namespaces,
                                                  std::string_view subtype, pdf::CosObjectId page) {
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Type", CosObject::name("Annot"));
  pdf::dict_set(dict, "Subtype", CosObject::name(std::string(subtype)));
  pdf::dict_set(dict, "P", CosObject::reference(page.number, page.generation));
  const std::optional<std::string_view> rect = attribute(element, "rect");
  if (!rect) return std::nullopt;
  const std::vector<double> numbers = parse_number_list(*rect);
  if (numbers.size() != 4) return std::nullopt;
  pdf::dict_set(dict, "Rect", reals(numbers));
  attributes(element, dict);
  child_elements(element, dict);
  rich_text(element, namespaces, dict);
  private_keys(element, namespaces, dict);
  return dict;
}

}  // namespace varnosta::forms
