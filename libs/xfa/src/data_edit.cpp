/*
 * Edits XFA data as text: apply_data_edit parses the input to find elements and their byte spans,
 * turns the requested edit into text replacements, and splice writes them into the same text, so
 * bytes outside the replaced ranges stay as they were. Field values go through ValueMerger, which
 * rewrites elements that exist and gathers missing ones in PendingDataNode trees before adding
 * them. Offsets belong to the exact string that was parsed, which may be a wrapped copy of the
 * input, so parsing, building replacements and splicing must share that string. The spliced result
 * is parsed again before it is returned; a failed edit gives a Refused status and a warning
 * instead of partly changed text.
 */
#include "xfa/data_edit.hpp"

#include "xfa/data_write.hpp"
#include "xfa/xml.hpp"

#include "template_readers.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>

namespace varnosta::xfa {
namespace {

// Limits the parse of the incoming text. The check after splicing allows new_node_budget more, so
// that a document close to the limit can still take new nodes.
constexpr std::uint32_t edit_node_limit = 1000000;
// Compared with the nesting depth of the raw text before any parsing is done.
constexpr std::uint64_t edit_nesting_limit = 1024;
constexpr std::uint64_t new_node_budget = 20000;
constexpr std::uint64_t new_name_byte_budget = 4194304;
constexpr std::size_t pending_depth_limit = 64;
// Highest index a step may ask for. Reaching index n means creating the missing siblings before it
// too, so a large index costs many nodes.
constexpr std::uint64_t pending_index_limit = 10000;
// Imported elements nested deeper than this are left out without a warning, as are attributes past
// imported_attribute_limit.
constexpr std::size_t imported_depth_limit = 64;
constexpr std::size_t imported_attribute_limit = 256;
constexpr std::size_t warning_list_limit = 20;

constexpr std::string_view same_node_warning =
    "XFA data not written for fields bound to the same data node as another field";
constexpr std::string_view nodes_not_added_warning =
    "Some XFA data nodes could not be added; their field values were not written";

// What may still be created, counted down by insert_pending_path. The bytes cover element names
// only, once per node; values are not counted.
struct NodeBudget {
  std::uint64_t nodes = new_node_budget;
  std::uint64_t bytes = new_name_byte_budget;
};

// A new data element being put together before it is written.
struct PendingDataNode {
  std::string name;
  // Written only while the node has no children; see serialize_pending_into.
  std::string text;
  std::vector<std::unique_ptr<PendingDataNode>> children;
  // For a name, the positions in children of the nodes with that name, in creation order, so
  // index[name][2] leads to the third such child. It must grow together with children.
  std::unordered_map<std::string, std::vector<std::size_t>> index;
};

// Walks the steps down from root, making the nodes that are missing, and returns the last one. A
// step with index 2 below a node without such children makes three of them and goes on into the
// third. Returns null when the path is too deep, an index too high or the budget too small; nodes
// made for earlier steps then stay in the tree. An empty path returns root itself.
PendingDataNode* insert_pending_path(PendingDataNode& root, const SomPath& steps, NodeBudget& budget) {
  if (steps.size() > pending_depth_limit) return nullptr;
  PendingDataNode* node = &root;
  for (const SomStep& step : steps) {
    // Tested first, so that the additions of one below cannot overflow.
    if (step.index > pending_index_limit) return nullptr;
    const std::string name = xml_name_from_step(step.name);
    // The reference stays valid while children grows, because it points into the index of the node
    // and not into children.
    std::vector<std::size_t>& named = node->index[name];
    if (named.size() < step.index + 1) {
      const std::uint64_t missing = step.index + 1 - named.size();
      // Dividing instead of multiplying keeps a huge count from overflowing, and the lower bound
      // of 1 avoids dividing by zero for an empty name. With 100 bytes left and a name of 30
      // bytes, at most 3 nodes fit.
      if (budget.nodes < missing || budget.bytes / std::max<std::uint64_t>(name.size(), 1) < missing) return nullptr;
      budget.nodes -= missing;
      budget.bytes -= missing * name.size();
      for (std::uint64_t i = 0; i < missing; ++i) {
        named.push_back(node->children.size());
        auto child = std::make_unique<PendingDataNode>();
        child->name = name;
        node->children.push_back(std::move(child));
      }
    }
    node = node->children[named[step.index]].get();
  }
  return node;
}

// Writes the children of the node, not the node itself, so the root serves only as a holder and
// its name is never used. Names go out unescaped; they were made into XML names when the nodes
// were created.
void serialize_pending_into(const PendingDataNode& node, std::string& out) {
  for (const auto& child : node.children) {
    out += '<';
    out += child->name;
    out += '>';
    // Children take precedence: if one path ends at a node and another runs through it, the text
    // of that node is not written.
    if (!child->children.empty()) {
      serialize_pending_into(*child, out);
    } else {
      out += escape_xml_text(child->text).text;
    }
    out += "</";
    out += child->name;
    out += '>';
  }
}

std::string serialize_pending(const PendingDataNode& root) {
  std::string out;
  serialize_pending_into(root, out);
  return out;
}

void add_plain_warning(std::vector<std::string>& warnings, std::string_view text) {
  if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.emplace_back(text);
}

// The result is used to qualify names written into the text. A default namespace gives nullopt,
// because an attribute without a prefix belongs to no namespace; a caller that needs an attribute
// must then declare a prefix itself.
std::optional<std::string> xfa_data_prefix_of(const XfaXmlDocument& document, std::size_t element) {
  for (const XfaNamespaceBinding& binding : xfa_element_namespaces(document, element)) {
    if (binding.uri == xfa_data_namespace) {
      if (binding.prefix.empty()) return std::nullopt;
      return binding.prefix;
    }
  }
  return std::nullopt;
}

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

bool is_xml_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The element's text children joined; and whether it has child elements.
std::string own_text(const XfaXmlDocument& document, std::size_t element) {
  return direct_text(document, document.element(element)->children);
}
bool has_child_element(const XfaXmlDocument& document, std::size_t element) {
  const auto& children = document.element(element)->children;
  return std::any_of(children.begin(), children.end(), [&](std::size_t c) { return document.is_element(c); });
}

std::string descendant_text(const XfaXmlDocument& document, std::size_t element) {
  std::string out;
  DescendantsPreorder walk(document, element);
  while (const auto node = walk.next()) {
    if (const XfaXmlText* t = document.text(*node)) out += t->text;
  }
  return out;
}

// Prefers the first datasets element in the XFA data namespace, wherever it stands; failing that,
// the first one by local name alone is taken.
std::optional<std::size_t> find_datasets(const XfaXmlDocument& document) {
  std::optional<std::size_t> any;
  DescendantsPreorder walk(document, document.root);
  while (const auto node = walk.next()) {
    const XfaXmlElement* e = document.element(*node);
    if (e == nullptr || e->name != "datasets") continue;
    if (e->namespace_uri && *e->namespace_uri == xfa_data_namespace) return *node;
    if (!any) any = *node;
  }
  return any;
}

// The element the path reaches from `start`, by local names (made into XML
// names when `as_xml_names`).
std::optional<std::size_t> walk_data_path(const XfaXmlDocument& document, std::size_t start, const SomPath& path,
                                          bool as_xml_names) {
  // With an empty path the loop is skipped and the start element is the result.
  std::size_t current = start;
  for (const SomStep& step : path) {
    const std::string name = as_xml_names ? xml_name_from_step(step.name) : step.name;
    NextChildNamed children(document, current, name);
    std::optional<std::size_t> found;
    // Counts only children of the wanted name, from zero: index 1 is the second such child,
    // whatever stands between them.
    for (std::uint64_t i = 0;; ++i) {
      const auto child = children.next();
      if (!child) break;
      if (i == step.index) {
        found = child;
        break;
      }
    }
    if (!found) return std::nullopt;
    current = *found;
  }
  return current;
}

// Splits at line feeds and drops empty lines: a value of a, two line feeds, b and a final line
// feed gives just a and b. An empty value gives an empty list.
std::vector<std::string> value_lines(std::string_view value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= value.size()) {
    // The search returns npos on the last line, which the minimum turns into the end of the value;
    // start then moves past the size and ends the loop.
    const std::size_t end = std::min(value.find('\n', start), value.size());
    if (end > start) out.emplace_back(value.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

void serialize_imported_into(const ImportedDataElement& element, std::string_view xfa_prefix, std::size_t depth,
                             std::string& out) {
  if (depth > imported_depth_limit) return;
  // Collects the namespace declarations this element needs. The element name and the attribute
  // names must all be qualified before the start tag is written, since the declarations go into
  // that tag. The list is made anew for each element, so children do not rely on it.
  std::vector<XfaNamespaceBinding> bindings;
  const std::string name = qualified_data_name(xfa_prefix, bindings, element.namespace_uri, element.name);
  std::vector<std::pair<std::string, std::string_view>> attributes;
  for (std::size_t i = 0; i < element.attributes.size() && i < imported_attribute_limit; ++i) {
    const ImportedAttribute& a = element.attributes[i];
    attributes.emplace_back(qualified_data_name(xfa_prefix, bindings, a.namespace_uri, a.name), a.value);
  }
  out += '<';
  out += name;
  for (const XfaNamespaceBinding& b : bindings) {
    out += fmt::format(" xmlns:{}=\"{}\"", b.prefix, escape_xml_text(b.uri).text);
  }
  for (const auto& [attribute, value] : attributes) {
    out += fmt::format(" {}=\"{}\"", attribute, escape_xml_text(value).text);
  }
  if (element.text.empty() && element.children.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  out += escape_xml_text(element.text).text;
  for (const ImportedDataElement& child : element.children) serialize_imported_into(child, xfa_prefix, depth + 1, out);
  out += "</";
  out += name;
  out += '>';
}

// The text with each run of white space (line breaks and no-break spaces
// among it) made one space, and none at the ends: a field's value and its
// rich data's text say the same when these agree, however the lines were
// broken by whoever wrote the field's value.
std::string spaced_words(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t p = 0; p < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, p);
    if (base::is_white_space(c)) {
      // White space before the first word leaves the flag false, and a gap after the last word is
      // never written, so neither end gets a space. Several white-space characters in a row only
      // set the same flag again.
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    base::append_utf8(out, c);
  }
  return out;
}

// A value as the content of a rich-text data element: one XHTML paragraph,
// its lines parted by line breaks; nothing for an empty value.
std::string rich_text_xml(std::string_view value) {
  // Keeps an empty value from becoming a body with an empty paragraph.
  if (value.empty()) return {};
  std::string out = "<body xmlns=\"http://www.w3.org/1999/xhtml\"><p>";
  std::size_t start = 0;
  for (;;) {
    // Unlike value_lines, this keeps empty lines: two line feeds in a row give two line breaks.
    const std::size_t end = value.find('\n', start);
    out += escape_xml_text(value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)).text;
    if (end == std::string_view::npos) break;
    out += "<br/>";
    start = end + 1;
  }
  return out + "</p></body>";
}

// The edit's content for a data element that does not exist yet.
std::optional<std::string> content_from_nothing(const XfaDataEdit& edit, std::vector<std::string>& warnings) {
  // Covers the edits that can supply content of their own. For the kinds that need an element to
  // be there already, the result is nullopt.
  if (const auto* values = std::get_if<ValuesEdit>(&edit)) return build_values_xml(values->values, warnings);
  if (const auto* data = std::get_if<ReplaceDataEdit>(&edit)) return serialize_imported(data->elements, "xfa");
  return std::nullopt;
}

// Merges values into the data element (the Values kind).
class ValueMerger {
 public:
  ValueMerger(const XfaXmlDocument& document, std::string_view text, std::vector<std::string>& warnings,
              std::vector<TextReplacement>& replacements)
      : document_(document), text_(text), warnings_(warnings), replacements_(replacements) {}

  // Handles all values before writing any new nodes, so that paths sharing a missing parent share
  // one new element: with a missing, a.b and a.c give a single a holding b and c. Each parent in
  // the document then gets one insertion with everything new below it.
  void merge(std::size_t data, const std::vector<XfaDataValue>& values) {
    for (const XfaDataValue& value : values) merge_one(data, value);
    for (auto& [element, root] : pending_) {
      // The root stays empty when its paths were turned down before a first node was made;
      // merge_one has already warned about that.
      if (root->children.empty()) continue;
      const auto [start, end] = xfa_element_span(document_, element);
      auto insertion = append_element_content(text_, start, end, serialize_pending(*root));
      if (insertion) {
        replacements_.push_back(std::move(*insertion));
      } else {
        add_plain_warning(warnings_, nodes_not_added_warning);
      }
    }
  }

 private:
  // Looks up children by local name and caches them per element on first use, so many values below
  // one parent need a single scan. The cache describes the parsed document, which does not change
  // during the merge; pending nodes never appear in it.
  const std::vector<std::size_t>& children_named(std::size_t element, const std::string& name) {
    auto [it, fresh] = child_index_.try_emplace(element);
    if (fresh) {
      ElementChildren children(document_, element);
      while (const auto child = children.next()) {
        it->second[std::string(element_local_name(document_, *child))].push_back(*child);
      }
    }
    // Lets a missing name return a reference without adding an entry to the map.
    static const std::vector<std::size_t> none;
    const auto found = it->second.find(name);
    return found == it->second.end() ? none : found->second;
  }

  // Follows the path through the document as far as it goes. If it reaches the end, the element
  // found is updated; otherwise the remaining steps go into the pending tree of the last element
  // found.
  void merge_one(std::size_t data, const XfaDataValue& value) {
    const EscapedText escaped = escape_xml_text(value.value);
    std::size_t current = data;
    std::size_t depth = 0;
    for (; depth < value.path.size(); ++depth) {
      const SomStep& step = value.path[depth];
      const std::vector<std::size_t>& named = children_named(current, step.name);
      if (named.size() <= step.index) break;
      current = named[step.index];
    }
    if (depth == value.path.size()) {
      // With create_empty, an empty value only asks that the element exist, so content already
      // there is kept.
      if (value.create_empty && value.value.empty()) return;
      update_existing(current, value, escaped);
      return;
    }
    // An empty value without create_empty adds nothing, since a missing element already stands for
    // no value.
    if (value.value.empty() && !value.create_empty) return;
    SomPath rest(value.path.begin() + static_cast<std::ptrdiff_t>(depth), value.path.end());
    // Makes the index relative to the new nodes, which are appended after the existing ones. With
    // two row elements present and index 4 asked for, it becomes 2, so three rows are added and
    // the last is the fifth overall. The loop stopped because the index was at least this count,
    // so the subtraction cannot go below zero.
    rest.front().index -= children_named(current, rest.front().name).size();
    // The map gives the position in pending_, so a parent keeps one tree however many values end
    // below it, and insertions are made in order of first use, not in hash order.
    auto [it, fresh] = pending_position_.try_emplace(current, pending_.size());
    if (fresh) pending_.emplace_back(current, std::make_unique<PendingDataNode>());
    PendingDataNode* leaf = insert_pending_path(*pending_[it->second].second, rest, budget_);
    if (leaf == nullptr) {
      add_data_warning(warnings_, too_deep_warning, value.path_text);
      return;
    }
    // A later value for the same path replaces the text of an earlier one.
    leaf->text = value.value;
    if (escaped.dropped) add_data_warning(warnings_, dropped_characters_warning, value.path_text);
  }

  // Tries the forms an element may have in a fixed order: rich text, a list of value children,
  // plain text, and last other structured content, which is left alone. Content that already
  // agrees with the value gives no replacement, so an unchanged field leaves its element as it is.
  void update_existing(std::size_t node, const XfaDataValue& value, const EscapedText& escaped) {
    const auto [start, end] = xfa_element_span(document_, node);
    if (const std::optional<std::string> rich = detail::rich_data_text(document_, node)) {
      // A rich-text value read as its field shows it: the same words keep
      // their formatting (a static form's field often holds them on one
      // line); new ones are written as rich text too, their lines broken
      // as they were typed.
      if (spaced_words(*rich) == spaced_words(value.value)) return;
      if (auto replaced = replace_element_content(text_, start, end, rich_text_xml(value.value))) {
        replacements_.push_back(std::move(*replaced));
      } else {
        add_data_warning(warnings_, structured_content_warning, value.path_text);
      }
      if (escaped.dropped) add_data_warning(warnings_, dropped_characters_warning, value.path_text);
      return;
    }
    const XfaXmlElement* e = document_.element(node);
    const bool blank = is_blank(own_text(document_, node));
    const bool has_elements = has_child_element(document_, node);
    const auto marker = namespaced_attribute_value(document_, node, xfa_data_namespace, "dataNode");
    const bool marked = marker && *marker == "dataGroup";
    // Holds only if there are child elements and each one is named value and has no elements
    // inside; the loop stops at the first that does not fit.
    bool all_values = has_elements;
    std::vector<std::string> existing;
    if (has_elements) {
      for (const std::size_t child : e->children) {
        const XfaXmlElement* c = document_.element(child);
        if (c == nullptr) continue;
        if (c->name != "value" || has_child_element(document_, child)) {
          all_values = false;
          break;
        }
        existing.push_back(own_text(document_, child));
      }
    }
    // Two forms count as a list: an empty element marked as a data group, and an element holding
    // nothing but value children. Text of its own that is not blank rules out both.
    if (blank && ((!has_elements && marked) || all_values)) {
      const std::vector<std::string> lines = value_lines(value.value);
      // Children Red and Blue match a value with these two words on separate lines, and nothing is
      // written. Blank lines in the value make no difference, as value_lines drops them.
      if (lines == existing) return;
      auto replaced = replace_element_content(text_, start, end, value_list_xml(lines));
      std::optional<TextReplacement> mark;
      bool ok = replaced.has_value();
      // Once the last value child is gone, only the dataGroup marker tells the element from a
      // plain empty one. Without it, the next value would be written as plain text instead of
      // value children.
      if (ok && lines.empty() && !marked) {
        mark = group_marker(node, start, end);
        ok = mark.has_value();
      }
      // Both replacements are recorded or neither, so a list is not emptied without its marker.
      if (ok) {
        replacements_.push_back(std::move(*replaced));
        if (mark) replacements_.push_back(std::move(*mark));
      } else {
        add_data_warning(warnings_, structured_content_warning, value.path_text);
      }
      if (escaped.dropped) add_data_warning(warnings_, dropped_characters_warning, value.path_text);
      return;
    }
    if (!has_elements) {
      if (own_text(document_, node) == value.value) return;
      if (auto replaced = replace_element_content(text_, start, end, escaped.text)) {
        replacements_.push_back(std::move(*replaced));
      } else {
        add_data_warning(warnings_, structured_content_warning, value.path_text);
      }
      if (escaped.dropped) add_data_warning(warnings_, dropped_characters_warning, value.path_text);
      return;
    }
    // Child elements of another kind would be lost if overwritten, so the element is kept and a
    // warning is given only if its joined text differs from the value.
    if (base::trim_white_space(descendant_text(document_, node)) != value.value) {
      add_data_warning(warnings_, structured_content_warning, value.path_text);
    }
  }

  // The data-group marker written into the node's start tag.
  std::optional<TextReplacement> group_marker(std::size_t node, std::uint64_t start, std::uint64_t end) {
    const auto gt = find_start_tag_end(text_, start, end);
    if (!gt) return std::nullopt;
    // The marker goes before the slash of a self-closing tag, otherwise before the closing
    // bracket. The range is empty, so it only inserts.
    const std::uint64_t at = *gt > start && text_[*gt - 1] == '/' ? *gt - 1 : *gt;
    if (const auto prefix = xfa_data_prefix_of(document_, node)) {
      return TextReplacement{fmt::format(" {}:dataNode=\"dataGroup\"", *prefix), at, at};
    }
    // No usable prefix is in scope, so one is declared in the same tag; if none is free, the
    // caller drops the whole list change.
    const auto fresh = free_namespace_prefix(0, 15, document_, node);
    if (!fresh) return std::nullopt;
    return TextReplacement{
        fmt::format(" xmlns:{0}=\"{1}\" {0}:dataNode=\"dataGroup\"", *fresh, xfa_data_namespace), at, at};
  }

  const XfaXmlDocument& document_;
  std::string_view text_;
  std::vector<std::string>& warnings_;
  std::vector<TextReplacement>& replacements_;
  // Shared by all the pending trees of one merge, so many parents cannot each use the full amount.
  NodeBudget budget_;
  std::unordered_map<std::size_t, std::unordered_map<std::string, std::vector<std::size_t>>> child_index_;
  std::unordered_map<std::size_t, std::size_t> pending_position_;
  std::vector<std::pair<std::size_t, std::unique_ptr<PendingDataNode>>> pending_;
};

// Bytes of the form 10xxxxxx continue a UTF-8 character, so a cut before one would split it. The
// end of the text counts as a boundary; a position beyond it must be ruled out first, as splice
// does.
bool on_boundary(std::string_view text, std::uint64_t at) {
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Sorts, drops overlaps and splices; Refused when a replacement is out of
// place.
DataEditResult splice(std::string_view text, std::vector<TextReplacement> replacements, bool wrapped,
                      std::vector<std::string>& warnings) {
  if (replacements.empty()) return {DataEditStatus::Unchanged, {}};
  // Ordering by start means each replacement need only be compared with the last one kept. The
  // sort is stable, so of two with the same range the one recorded first wins.
  std::stable_sort(replacements.begin(), replacements.end(), [](const TextReplacement& a, const TextReplacement& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<TextReplacement> kept;
  for (TextReplacement& r : replacements) {
    // Ranges that merely touch do not overlap: 10 to 20 and an insertion at 20 are both kept,
    // while a second 10 to 20 is dropped. The warning is given only when the dropped text differs,
    // as equal texts lose nothing.
    if (kept.empty() || kept.back().end <= r.start) {
      kept.push_back(std::move(r));
      continue;
    }
    if (r.text != kept.back().text) add_plain_warning(warnings, same_node_warning);
  }
  std::string out(text);
  // Working from the back leaves the offsets of the earlier replacements valid, whatever length
  // the new texts have.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (it->start > it->end || it->end > out.size() || !on_boundary(out, it->start) || !on_boundary(out, it->end)) {
      warnings.emplace_back("The XFA data could not be updated; the field values were not written to it");
      return {DataEditStatus::Refused, {}};
    }
    out.replace(it->start, it->end - it->start, it->text);
  }
  // The splices follow the reader's element spans, but a tag the reader took
  // leniently (a name with bytes no XML name has) can be closed in a way it
  // no longer reads: such a text is refused, never handed on.
  if (!parse_xfa_xml(out, edit_node_limit + new_node_budget)) {
    warnings.emplace_back("The XFA data would not be well-formed XML after this change; it was not written");
    return {DataEditStatus::Refused, {}};
  }
  // The offsets and the parse above count the wrapper in, so it can come off only now. Its two
  // known lengths are cut from the ends.
  if (wrapped) {
    out = out.substr(packet_wrapper_open.size(),
                     out.size() - packet_wrapper_open.size() - packet_wrapper_close.size());
  }
  return {DataEditStatus::Changed, std::move(out)};
}

}  // namespace

// Returns the position of the closing bracket, not the one after it. A bracket inside a quoted
// attribute value does not end the tag, and a quote of the other kind inside such a value does not
// close it.
std::optional<std::uint64_t> find_start_tag_end(std::string_view text, std::uint64_t start, std::uint64_t end) {
  char quote = 0;
  for (std::uint64_t i = start; i < end && i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::nullopt;
}

// Expects start to be at the opening bracket. The name keeps its prefix, as in xfa:data, and is a
// view into text, so it must not outlive it.
std::string_view start_tag_name(std::string_view text, std::uint64_t start, std::uint64_t end) {
  std::uint64_t i = start + 1;
  const std::uint64_t stop = std::min<std::uint64_t>(end, text.size());
  while (i < stop && !is_xml_blank_byte(text[i]) && text[i] != '>' && text[i] != '/') ++i;
  if (start + 1 > i) return {};
  return text.substr(start + 1, i - start - 1);
}

namespace {

std::optional<TextReplacement> change_element_content(std::string_view text, std::uint64_t start, std::uint64_t end,
                                                      std::string_view content, bool append) {
  const auto gt = find_start_tag_end(text, start, end);
  if (!gt) return std::nullopt;
  // A self-closing element has no content range, so its last two bytes are replaced by content and
  // an end tag. If it spans 10 to 14, the closing bracket is at 13 and bytes 12 and 13 are
  // replaced. Attributes are kept, and appending and replacing come to the same.
  if (*gt + 1 == end && *gt > start && text[*gt - 1] == '/') {
    const std::string name(start_tag_name(text, start, end));
    return TextReplacement{fmt::format(">{}</{}>", content, name), *gt - 1, end};
  }
  // Searching back from the end of the span finds the element's own end tag, because those of its
  // descendants come before it. A match not after the start tag means the span has no such shape,
  // and nothing is changed.
  const std::size_t close = text.substr(0, end).rfind("</");
  if (close == std::string_view::npos || close <= *gt || close < start) return std::nullopt;
  if (append) return TextReplacement{std::string(content), close, close};
  return TextReplacement{std::string(content), *gt + 1, close};
}

}  // namespace

// The content is inserted as it stands, so plain text must be escaped beforehand, as
// update_existing does.
std::optional<TextReplacement> replace_element_content(std::string_view text, std::uint64_t start,
                                                       std::uint64_t end, std::string_view content) {
  return change_element_content(text, start, end, content, false);
}

std::optional<TextReplacement> append_element_content(std::string_view text, std::uint64_t start,
                                                      std::uint64_t end, std::string_view content) {
  return change_element_content(text, start, end, content, true);
}

std::string serialize_imported(const std::vector<ImportedDataElement>& elements, std::string_view xfa_prefix) {
  std::string out;
  for (const ImportedDataElement& element : elements) serialize_imported_into(element, xfa_prefix, 1, out);
  return out;
}

// Collects the fields with the same message in one warning instead of adding one per field. Four
// names are listed, the fifth field adds an ellipsis, and later ones change nothing.
void add_data_warning(std::vector<std::string>& warnings, std::string_view message, std::string_view field) {
  for (std::string& warning : warnings) {
    if (!warning.starts_with(message)) continue;
    std::size_t pieces = 1;
    for (std::size_t at = warning.find(", "); at != std::string::npos; at = warning.find(", ", at + 2)) ++pieces;
    if (pieces < 4) {
      warning += fmt::format(", {}", field);
    } else if (!warning.ends_with("…")) {
      warning += ", …";
    }
    return;
  }
  // The limit applies only to starting a new message; existing ones still take more fields.
  if (warnings.size() < warning_list_limit) warnings.push_back(fmt::format("{}: {}", message, field));
}

// Builds the content from nothing, without a document to compare with. Unlike in ValueMerger,
// empty values make their elements too, and the indexes are used as given.
std::string build_values_xml(const std::vector<XfaDataValue>& values, std::vector<std::string>& warnings) {
  NodeBudget budget;
  PendingDataNode root;
  for (const XfaDataValue& value : values) {
    PendingDataNode* leaf = insert_pending_path(root, value.path, budget);
    if (leaf == nullptr) {
      add_data_warning(warnings, too_deep_warning, value.path_text);
    } else {
      leaf->text = value.value;
    }
    if (escape_xml_text(value.value).dropped) add_data_warning(warnings, dropped_characters_warning, value.path_text);
  }
  return serialize_pending(root);
}

DataEditResult apply_data_edit(std::string_view text, bool whole_xdp, const XfaDataEdit& edit,
                               std::vector<std::string>& warnings) {
  const auto refuse = [&](std::string message) {
    warnings.push_back(std::move(message));
    return DataEditResult{DataEditStatus::Refused, {}};
  };
  if (xml_nesting_depth(text) > edit_nesting_limit) {
    return refuse(
        "The XFA data nests XML elements deeper than the reader accepts; the field values were not written to it");
  }
  std::string wrapped;
  std::string_view work = text;
  bool used_wrapper = false;
  auto parsed = parse_xfa_xml(text, edit_node_limit);
  if (!parsed) {
    // Copied before the second attempt overwrites parsed, so that a refusal reports the error in
    // the text as it was passed in.
    const std::string first = parsed.error();
    if (!whole_xdp) {
      wrapped = fmt::format("{}{}{}", packet_wrapper_open, text, packet_wrapper_close);
      parsed = parse_xfa_xml(wrapped, edit_node_limit);
    }
    if (whole_xdp || !parsed) {
      return refuse(fmt::format("The XFA data could not be read ({}); the field values were not written to it", first));
    }
    used_wrapper = true;
    // From here on, spans and replacements refer to the wrapped string, which has to live until
    // splice is done.
    work = wrapped;
  }
  const XfaXmlDocument& document = *parsed;
  const std::optional<std::size_t> datasets = find_datasets(document);
  const std::optional<std::size_t> data =
      datasets ? find_child_element(document, *datasets, "data") : std::optional<std::size_t>();
  const bool path_kind = std::holds_alternative<RemoveEdit>(edit) || std::holds_alternative<TypedContentEdit>(edit);
  std::vector<TextReplacement> replacements;

  if (!data) {
    // Removing an element or setting its content type needs one that exists; without a data
    // element there is nothing to change.
    if (path_kind) return {DataEditStatus::Unchanged, {}};
    // A missing datasets element can be added only to a whole XDP, where it goes at the end of the
    // root element.
    if (!datasets && !whole_xdp) {
      return refuse("The XFA datasets packet holds no datasets element; the field values were not written to it");
    }
    const std::optional<std::string> content = content_from_nothing(edit, warnings);
    if (!content) return {DataEditStatus::Unchanged, {}};
    if (!datasets) {
      const auto [start, end] = xfa_element_span(document, document.root);
      auto added = append_element_content(
          work, start, end,
          fmt::format("<xfa:datasets xmlns:xfa=\"{}\"><xfa:data>{}</xfa:data></xfa:datasets>", xfa_data_namespace,
                      *content));
      if (!added) return refuse("The XFA packets could not be extended with data; the field values were not written");
      replacements.push_back(std::move(*added));
    } else {
      const auto [start, end] = xfa_element_span(document, *datasets);
      const std::string_view tag = start_tag_name(work, start, end);
      const std::size_t colon = tag.find(':');
      // The new data element takes over the prefix of the datasets tag, colon included:
      // xfa:datasets gives xfa:, and a tag without a prefix gives an empty one. Both elements thus
      // end up in the same namespace.
      const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : tag.substr(0, colon + 1);
      auto added = append_element_content(work, start, end, fmt::format("<{0}data>{1}</{0}data>", prefix, *content));
      if (!added) return refuse("The XFA datasets could not be extended with data; the field values were not written");
      replacements.push_back(std::move(*added));
    }
    return splice(work, std::move(replacements), used_wrapper, warnings);
  }

  if (const auto* values = std::get_if<ValuesEdit>(&edit)) {
    ValueMerger merger(document, work, warnings, replacements);
    merger.merge(*data, values->values);
  } else if (const auto* remove = std::get_if<RemoveEdit>(&edit)) {
    // Matches the step names as they are, while typed content below first makes them into XML
    // names.
    const auto node = walk_data_path(document, *data, remove->path, false);
    if (!node) return {DataEditStatus::Unchanged, {}};
    const auto [start, end] = xfa_element_span(document, *node);
    // Empty text over the whole span removes the element with its tags.
    replacements.push_back({std::string(), start, end});
  } else if (const auto* replace = std::get_if<ReplaceDataEdit>(&edit)) {
    const std::string prefix = xfa_data_prefix_of(document, *data).value_or("xfa");
    const std::string content = serialize_imported(replace->elements, prefix);
    const auto [start, end] = xfa_element_span(document, *data);
    const auto gt = find_start_tag_end(work, start, end);
    if (gt && *gt + 1 == end && *gt > start && work[*gt - 1] == '/') {
      const std::string_view name = start_tag_name(work, start, end);
      replacements.push_back({fmt::format("<{0}>{1}</{0}>", name, content), start, end});
    } else if (auto replaced = replace_element_content(work, start, end, content)) {
      replacements.push_back(std::move(*replaced));
    } else {
      return refuse("The XFA data element could not be rewritten; the data was not imported");
    }
  } else if (const auto* typed = std::get_if<TypedContentEdit>(&edit)) {
    const auto node = walk_data_path(document, *data, typed->path, true);
    if (!node) return {DataEditStatus::Unchanged, {}};
    // Setting the content replaces everything inside the element, so one that has child elements
    // is refused with a warning.
    if (has_child_element(document, *node)) {
      std::string path;
      for (const std::string& step : som_step_texts(typed->path)) path += (path.empty() ? "" : ".") + step;
      add_data_warning(warnings, structured_content_warning, path);
      return {DataEditStatus::Refused, {}};
    }
    const auto [start, end] = xfa_element_span(document, *node);
    const std::string_view name = start_tag_name(work, start, end);
    // The type is escaped because it becomes an attribute value. The content is written as it is
    // and must already be XML.
    const std::string type = escape_xml_text(typed->content_type).text;
    const auto prefix = xfa_data_prefix_of(document, *node);
    const std::string attribute = prefix ? fmt::format("{}:contentType=\"{}\"", *prefix, type)
                                         : fmt::format("xmlns:xfa=\"{}\" xfa:contentType=\"{}\"", xfa_data_namespace, type);
    replacements.push_back({fmt::format("<{0} {1}>{2}</{0}>", name, attribute, typed->content), start, end});
  }
  return splice(work, std::move(replacements), used_wrapper, warnings);
}

void append_value_edit(const std::vector<XfaDataValue>& values, std::vector<std::vector<XfaDataValue>>& value_lists,
                       std::vector<std::optional<SomPath>>& removal_paths) {
  // Returns before either list is touched, so the two stay the same length.
  if (values.empty()) return;
  // The keys hold views of the step names in values, which must stay unchanged while the set is in
  // use. create_empty is part of the key, so a request to create an element and a value for the
  // same path are both kept.
  std::set<std::pair<bool, std::vector<std::pair<std::string_view, std::uint64_t>>>> seen;
  std::vector<bool> keep(values.size(), false);
  // Goes backwards so that the last value for a path is the one kept. For a=1, b=2, a=3 the first
  // entry is dropped, and the second loop copies b=2 and a=3 in their original order.
  for (std::size_t i = values.size(); i-- > 0;) {
    std::vector<std::pair<std::string_view, std::uint64_t>> key;
    key.reserve(values[i].path.size());
    for (const SomStep& step : values[i].path) key.emplace_back(step.name, step.index);
    keep[i] = seen.emplace(values[i].create_empty, std::move(key)).second;
  }
  std::vector<XfaDataValue> kept;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (keep[i]) kept.push_back(values[i]);
  }
  value_lists.push_back(std::move(kept));
  // Adds an entry without a path, so that the same position in both lists describes the same edit:
  // here values, and no removal.
  removal_paths.emplace_back();
}

}  // namespace varnosta::xfa
