/*
 * Writes a template element out again as XML text, merging into each element what it inherits
 * through its use and usehref references. expand_template starts resolve_prototypes, which builds
 * a chain of an element and its prototypes, writes the merged start tag, then calls itself for
 * each group of matching children. prototype_of finds the next link of a chain, by id or by SOM
 * path. The PrototypeExpander carries the output, caches, budgets and flags through the recursion.
 * Once its error is set the work stops and the output may be cut off in mid-element, so callers
 * must check error before using output.
 */
#include "prototypes.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <set>

namespace varnosta::xfa::detail {
namespace {

std::string_view trim(std::string_view s) { return base::trim_white_space(s); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The returned pointer leads into the scope vector, so a later scope_bind may leave it dangling.
// Null means the prefix is not bound, which differs from a prefix bound to an empty URI.
const std::string* scope_find(const OutputScope& scope, std::string_view prefix) {
  for (const auto& [p, uri] : scope) {
    if (p == prefix) return &uri;
  }
  return nullptr;
}

// Rebinding overwrites in place, which keeps one entry per prefix and lets scope_find stop at its
// first match.
void scope_bind(OutputScope& scope, std::string_view prefix, std::string_view uri) {
  for (auto& [p, u] : scope) {
    if (p == prefix) {
      u = std::string(uri);
      return;
    }
  }
  scope.emplace_back(std::string(prefix), std::string(uri));
}

// Collects matches depth first in document order and stops as soon as results[wanted] exists. A
// step starting with # compares element names, other steps compare the name attribute. Running
// past the depth limit just ends that branch without an error.
void find_som_children(PrototypeExpander& x, std::size_t start, std::string_view step, std::uint64_t wanted,
                       std::vector<std::size_t>& results, std::uint32_t depth) {
  if (depth > 256) return;
  const XfaXmlElement* e = x.template_document.element(start);
  if (e == nullptr) return;
  for (std::size_t c : e->children) {
    if (results.size() > wanted || x.error) return;
    const XfaXmlElement* ce = x.template_document.element(c);
    if (ce == nullptr) continue;
    // The budget is shared by every lookup of the whole expansion and is charged per element
    // looked at, so many cheap references can use it up as well as one costly one.
    if (x.som_budget == 0) {
      x.error = fmt::format("need more than {} elements looked at to resolve their SOM references",
                            x.som_budget_start);
      return;
    }
    --x.som_budget;
    bool match = false;
    if (step.starts_with('#')) {
      match = ce->name == step.substr(1);
    } else {
      const auto name = attribute_value(x.template_document, c, "name");
      match = name && *name == step;
    }
    if (match) {
      results.push_back(c);
      // A match is not searched further, so an element nested inside it does not count as another
      // occurrence of this step.
      continue;
    }
    const auto name = attribute_value(x.template_document, c, "name");
    // proto elements and unnamed subforms are transparent: their children are searched as if they
    // belonged to the parent.
    if (ce->name == "proto" || (ce->name == "subform" && (!name || name->empty()))) {
      find_som_children(x, c, step, wanted, results, depth + 1);
    }
  }
}

// Accepts plain digits with an optional plus, so "+2" gives 2. A minus, a wildcard, an empty text
// or a number beyond 64 bits gives an empty result, which makes the whole reference fail.
std::optional<std::uint64_t> parse_step_index(std::string_view text) {
  text = trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Walks the path one step at a time from the template element. For "$template.form1.#field[2]" the
// first step is skipped, form1 takes the first child of that name, and #field[2] takes the third
// field found below it.
std::optional<std::size_t> resolve_som_uncached(PrototypeExpander& x, std::string_view reference) {
  std::vector<std::string_view> steps;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = reference.find('.', start);
    steps.push_back(trim(reference.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::size_t first = 0;
  while (first < steps.size()) {
    const std::string_view s = steps[first];
    if (s == "xfa" || s == "$xfa" || s == "xfa[0]" || s == "template" || s == "$template" || s == "template[0]") {
      ++first;
    } else {
      break;
    }
  }
  // A path made up only of root names selects nothing, not the template element itself.
  if (first == steps.size()) return std::nullopt;
  std::size_t current = x.template_element;
  for (std::size_t k = first; k < steps.size(); ++k) {
    std::string_view step = steps[k];
    std::uint64_t index = 0;
    const std::size_t open = step.find('[');
    if (open != std::string_view::npos) {
      if (!step.ends_with(']')) return std::nullopt;
      const auto n = parse_step_index(step.substr(open + 1, step.size() - open - 2));
      if (!n) return std::nullopt;
      index = *n;
      step = step.substr(0, open);
    }
    if (step.empty() || step == "#") return std::nullopt;
    std::vector<std::size_t> results;
    find_som_children(x, current, step, index, results, 0);
    // The index is zero-based, so index 2 needs at least three results.
    if (x.error || results.size() <= index) return std::nullopt;
    current = results[index];
  }
  return current;
}

// Finds the direct prototype of one node, with a non-empty usehref taking priority over use. Both
// hits and misses are cached, so each node is normally resolved once however many chains pass
// through it.
std::optional<std::size_t> prototype_of(PrototypeExpander& x, std::size_t node) {
  if (const auto it = x.prototype_cache.find(node); it != x.prototype_cache.end()) return it->second;
  const XfaXmlDocument& d = x.template_document;
  std::optional<std::size_t> found;
  bool referenced = false;
  const std::string_view usehref = trim(attribute_value(d, node, "usehref").value_or(""));
  const std::string_view use = trim(attribute_value(d, node, "use").value_or(""));
  if (!usehref.empty()) {
    const std::size_t hash = usehref.find('#');
    const std::string_view before = hash == std::string_view::npos ? usehref : trim(usehref.substr(0, hash));
    // Only an empty part or "." before the # means this document. Anything else is flagged and
    // treated as having no prototype.
    if (hash == std::string_view::npos || !(before.empty() || before == ".")) {
      x.reference_to_other_document = true;
      x.prototype_cache[node] = std::nullopt;
      return std::nullopt;
    }
    referenced = true;
    const std::string_view fragment = trim(usehref.substr(hash + 1));
    if (fragment.size() >= 4 && fragment.starts_with("som(") && fragment.ends_with(")")) {
      // The 5 dropped characters are "som(" and the closing bracket: "som($template.a)" has 16,
      // which leaves the 11 of "$template.a".
      found = parse_som_reference(x, trim(fragment.substr(4, fragment.size() - 5)));
    } else {
      found = find_by_id(x, fragment);
    }
  } else if (!use.empty()) {
    referenced = true;
    if (use.starts_with('#')) {
      found = find_by_id(x, trim(use.substr(1)));
    } else {
      found = parse_som_reference(x, use);
      // A bare use value is tried as a SOM path first and as an id second. The fallback is skipped
      // after an error, since the path was then never fully searched.
      if (!found && !x.error) found = find_by_id(x, use);
    }
  }
  // Leaves before the cache is written, because an empty result caused by a spent budget does not
  // mean that the reference has no target.
  if (x.error) return std::nullopt;
  if (referenced) {
    if (!found) {
      x.reference_names_nothing = true;
    } else if (*found == node) {
      x.reference_loop_cut = true;
      // An element can only inherit from one with the same local name; a self-reference or a
      // different name leaves it without a prototype and sets a flag.
      found.reset();
    } else if (element_local_name(d, *found) != element_local_name(d, node)) {
      x.reference_names_nothing = true;
      found.reset();
    }
  }
  x.prototype_cache[node] = found;
  return found;
}

// Besides returning the name, this may write an xmlns declaration to the output, so it must run
// while the start tag is open and before the attribute's own text is added.
std::string qualified_attribute_name(PrototypeExpander& x, std::size_t entry, const XfaXmlAttribute& a,
                                     OutputScope& scope, std::vector<std::pair<std::string, std::string>>& generated,
                                     std::uint32_t& counter) {
  if (!a.namespace_uri) return a.name;
  const std::string& uri = *a.namespace_uri;
  if (uri == xml_namespace_uri) return "xml:" + a.name;
  const auto prefix = prefix_for_namespace(x.template_document, entry, uri);
  // An empty prefix is no use here, because a default namespace does not apply to attributes. The
  // template's prefix is reused only if the output binds it to the same URI at this point.
  if (prefix && !prefix->empty()) {
    const std::string* bound = scope_find(scope, *prefix);
    if (bound != nullptr && *bound == uri) return *prefix + ":" + a.name;
  }
  for (const auto& [u, p] : generated) {
    if (u == uri) return p + ":" + a.name;
  }
  std::string p;
  for (;;) {
    p = fmt::format("ns{}", counter++);
    // Skips names already in scope: if ns0 is bound by an outer element, the next try is ns1.
    if (scope_find(scope, p) == nullptr) break;
  }
  x.output += " xmlns:" + p + "=\"";
  write_escaped(uri, true, x.output);
  x.output += '"';
  scope_bind(scope, p, uri);
  generated.emplace_back(uri, p);
  return p + ":" + a.name;
}

}  // namespace

// The document is held by reference and must outlive the expander. The hash maps get random keys,
// so their iteration order can differ between runs; the code relies on lookups alone.
PrototypeExpander::PrototypeExpander(const XfaXmlDocument& document, std::size_t element,
                                     std::uint64_t limit, std::uint64_t som, std::uint64_t merge)
    : template_document(document),
      template_element(element),
      som_cache(0, base::SipHasher{base::random_sip_key()}),
      som_budget(som),
      som_budget_start(som),
      output_limit(limit),
      merge_budget(merge),
      merge_budget_start(merge) {}

void write_escaped(std::string_view text, bool attribute_mode, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': if (attribute_mode) { out += "&quot;"; } else { out += c; } break;
      // An XML parser turns a literal tab or line break in an attribute value into a space, so
      // character references are needed to preserve them.
      case '\t': if (attribute_mode) { out += "&#9;"; } else { out += c; } break;
      case '\n': if (attribute_mode) { out += "&#10;"; } else { out += c; } break;
      case '\r': if (attribute_mode) { out += "&#13;"; } else { out += c; } break;
      default: out += c;
    }
  }
}

// Paths always start at the template element, whichever node refers to them, so the text alone is
// a sufficient cache key. Misses are cached too, but not results cut short by an error.
std::optional<std::size_t> parse_som_reference(PrototypeExpander& x, std::string_view reference) {
  if (reference.size() > 1024) return std::nullopt;
  const std::string key(reference);
  if (const auto it = x.som_cache.find(key); it != x.som_cache.end()) return it->second;
  const std::optional<std::size_t> result = resolve_som_uncached(x, reference);
  if (!x.error) x.som_cache.emplace(key, result);
  return result;
}

// Builds the index on first use by one walk over the template. emplace does not overwrite, so with
// duplicate ids the first in walk order wins.
std::optional<std::size_t> find_by_id(PrototypeExpander& x, std::string_view id) {
  if (!x.id_index) {
    x.id_index.emplace(0, base::SipHasher{base::random_sip_key()});
    DescendantsPreorder walk(x.template_document, x.template_element);
    while (const auto node = walk.next()) {
      if (const auto value = attribute_value(x.template_document, *node, "id")) {
        x.id_index->emplace(std::string(*value), *node);
      }
    }
  }
  const auto it = x.id_index->find(std::string(id));
  if (it == x.id_index->end()) return std::nullopt;
  return it->second;
}

// Writes one merged element. The group must not be empty: its first member gives the element name,
// and later members are the matching children of that parent's prototypes. Where entries disagree,
// the earlier one in the chain wins.
void resolve_prototypes(PrototypeExpander& x, const std::vector<std::size_t>& group,
                        const OutputScope& parent_scope, std::uint32_t depth) {
  if (x.error) return;
  if (depth > 256) {
    x.error = fmt::format("nest deeper than {} elements", 256);
    return;
  }
  // Checked on entry to each element, so the output can pass the limit by what is written between
  // two checks.
  if (x.output.size() > x.output_limit) {
    x.error = fmt::format("would make it larger than {} MB", x.output_limit / 1048576);
    return;
  }
  const XfaXmlDocument& d = x.template_document;

  // The chain: each member followed by its prototypes.
  std::vector<std::size_t> chain;
  for (std::size_t member : group) {
    if (chain.size() >= 32) break;
    std::set<std::size_t> visited{member};
    chain.push_back(member);
    bool stop = false;
    for (;;) {
      const auto proto = prototype_of(x, chain.back());
      if (x.error) return;
      if (!proto) break;
      // visited catches a loop within this member's own links, and in_progress catches a prototype
      // that is still being written further up the recursion, which would otherwise expand inside
      // itself without end.
      if (visited.contains(*proto) || x.in_progress.contains(*proto)) {
        x.reference_loop_cut = true;
        break;
      }
      if (chain.size() >= 32) {
        x.chain_too_long = true;
        stop = true;
        break;
      }
      visited.insert(*proto);
      chain.push_back(*proto);
    }
    if (stop) break;
  }

  // The merge budget, charged before anything is written.
  std::uint64_t cost = saturating_add(parent_scope.size(), chain.size());
  for (std::size_t entry : chain) {
    const XfaXmlElement* e = d.element(entry);
    // Capping the count at one more than the remaining budget keeps the sum small without changing
    // the verdict, since that alone already exceeds the budget.
    cost = saturating_add(cost, std::min<std::uint64_t>(e->children.size(), saturating_add(x.merge_budget, 1)));
    cost = saturating_add(cost, e->attributes.size());
    cost = saturating_add(cost, e->namespaces().size());
  }
  if (cost > x.merge_budget) {
    x.merge_budget = 0;
    x.error = fmt::format("need more than {} children, attributes and namespaces looked at to merge them",
                          x.merge_budget_start);
    return;
  }
  x.merge_budget -= cost;
  // Counts rather than a plain set, because the same entry can occur more than once in a chain
  // through different members.
  for (std::size_t entry : chain) ++x.in_progress[entry];

  const XfaXmlElement* first = d.element(chain.front());
  std::string qualified = first->name;
  if (first->namespace_uri) {
    const auto prefix = prefix_for_namespace(d, chain.front(), *first->namespace_uri);
    if (prefix && !prefix->empty()) qualified = *prefix + ":" + first->name;
  }
  x.output += '<';
  x.output += qualified;

  // A copy, so that declarations made on this element reach its children but not its siblings.
  OutputScope scope = parent_scope;
  std::vector<std::string> handled_prefixes;
  for (std::size_t entry : chain) {
    for (const XfaNamespaceBinding& b : d.element(entry)->namespaces()) {
      if (b.prefix == "xml") continue;
      if (std::find(handled_prefixes.begin(), handled_prefixes.end(), b.prefix) != handled_prefixes.end()) continue;
      // Recorded even when the declaration turns out to be redundant, so a later prototype cannot
      // rebind a prefix that an earlier entry has settled.
      handled_prefixes.push_back(b.prefix);
      const std::string* bound = scope_find(parent_scope, b.prefix);
      if (bound != nullptr && *bound == b.uri) continue;
      x.output += b.prefix.empty() ? " xmlns=\"" : " xmlns:" + b.prefix + "=\"";
      write_escaped(b.uri, true, x.output);
      x.output += '"';
      scope_bind(scope, b.prefix, b.uri);
    }
  }
  if (!first->namespace_uri) {
    const std::string* def = scope_find(scope, "");
    // Without xmlns="" an element in no namespace would fall into the default namespace inherited
    // from its parent.
    if (def != nullptr && !def->empty()) {
      x.output += " xmlns=\"\"";
      scope_bind(scope, "", "");
    }
  }

  std::vector<std::pair<std::optional<std::string>, std::string>> written;
  std::vector<std::pair<std::string, std::string>> generated;
  std::uint32_t counter = 0;
  for (std::size_t k = 0; k < chain.size(); ++k) {
    for (const XfaXmlAttribute& a : d.element(chain[k])->attributes) {
      // name and id identify the element itself and are not inherited from prototypes.
      if (k > 0 && (a.name == "name" || a.name == "id")) continue;
      // The references are being resolved here, so they are left out of the result.
      if (!a.namespace_uri && (a.name == "use" || a.name == "usehref")) continue;
      const auto key = std::make_pair(a.namespace_uri, a.name);
      if (std::find(written.begin(), written.end(), key) != written.end()) continue;
      written.push_back(key);
      // A generated declaration goes out before the attribute that needs it.
      std::string name = qualified_attribute_name(x, chain[k], a, scope, generated, counter);
      x.output += ' ';
      x.output += name;
      x.output += "=\"";
      write_escaped(a.value, true, x.output);
      x.output += '"';
    }
  }
  x.output += '>';

  // Children.
  std::size_t contributing = chain.size();
  // exData content is not mixed: entries after the first one with meaningful content contribute no
  // children. If that is the second entry, contributing becomes 2.
  if (first->name == "exData") {
    for (std::size_t k = 0; k < chain.size(); ++k) {
      if (has_meaningful_content(d, d.element(chain[k])->children, true)) {
        contributing = k + 1;
        break;
      }
    }
  }
  // Text comes from a single entry, the first with meaningful content, so texts are not joined. If
  // none has any, the element's own text is used.
  std::size_t text_entry = 0;
  for (std::size_t k = 0; k < chain.size(); ++k) {
    if (has_meaningful_content(d, d.element(chain[k])->children, false)) {
      text_entry = k;
      break;
    }
  }
  std::optional<std::string_view> chosen;
  // In value and ui the alternatives exclude each other. The first one found along the chain is
  // chosen, and alternatives with other names are dropped from all entries.
  const bool has_alternatives = first->name == "value" || first->name == "ui";
  if (has_alternatives) {
    for (std::size_t k = 0; k < chain.size() && !chosen; ++k) {
      for (std::size_t c : d.element(chain[k])->children) {
        if (is_one_of_child(first->name, d, c)) {
          chosen = d.element(c)->name;
          break;
        }
      }
    }
  }
  std::vector<ChildNameIndex> later;
  if (contributing > 1) {
    std::vector<std::size_t> entries(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(contributing));
    later = build_child_name_index(d, entries, 1, first->name, chosen);
  }
  // Children are paired by name and occurrence. If the element has one font and its prototype two,
  // the first fonts merge into one, and the prototype's second is written after the element's own
  // children.
  std::set<std::pair<std::string_view, std::uint64_t>> handled;
  for (std::size_t k = 0; k < contributing && !x.error; ++k) {
    std::unordered_map<std::string_view, std::uint64_t> counts;
    for (std::size_t c : d.element(chain[k])->children) {
      if (x.error) break;
      if (const XfaXmlText* t = d.text(c)) {
        if (k == text_entry) write_escaped(t->text, false, x.output);
        continue;
      }
      const XfaXmlElement* ce = d.element(c);
      // Definitions held in a proto take effect only through references, so they are not written.
      if (ce->name == "proto") continue;
      if (is_one_of_child(first->name, d, c) && (!chosen || *chosen != ce->name)) continue;
      // The number advances even for a child that is already handled, so the next child of that
      // name gets the right occurrence.
      const std::uint64_t occurrence = counts[ce->name]++;
      const auto key = std::make_pair(std::string_view(ce->name), occurrence);
      if (!handled.insert(key).second) continue;
      std::vector<std::size_t> child_group{c};
      for (std::size_t j = k + 1; j < contributing; ++j) {
        // later has no entry for the element itself, hence the shift by one: later[0] belongs to
        // chain[1].
        const ChildNameIndex& index = later[j - 1];
        if (const auto it = index.find(key); it != index.end()) child_group.push_back(it->second);
      }
      resolve_prototypes(x, child_group, scope, depth + 1);
    }
  }
  // Leaves in_progress as it is, which does no harm because a set error stops every further call.
  if (x.error) return;
  x.output += "</";
  x.output += qualified;
  x.output += '>';
  // Must come after the children are written, as the counts guard that recursion. Removing entries
  // at zero matters because the loop test only asks whether a key is present.
  for (std::size_t entry : chain) {
    auto it = x.in_progress.find(entry);
    if (it != x.in_progress.end() && --it->second == 0) x.in_progress.erase(it);
  }
}

// Starts with an empty scope, so the written element declares the namespaces found on its chain
// itself.
void expand_template(PrototypeExpander& expander) {
  resolve_prototypes(expander, {expander.template_element}, {}, 0);
}

}  // namespace varnosta::xfa::detail
