/*
 * Parses SOM paths, maps a template path to the path its data has, and lists a form's fields and
 * objects with their paths. Name lookups go through ListLookup, which asks the form's indexes by
 * the address of the list and walks the list itself when no form is given or no index is found, so
 * a copied list takes the slower way. The listings and child lookups return pointers into the
 * template, which must outlive them unchanged. The recursive walks give up past 64 levels.
 */
#include "xfa/layout_common.hpp"

#include "som_name_indexes.hpp"

#include "base/siphash.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <unordered_map>

namespace varnosta::xfa {
namespace {

// Reads the text between brackets as an index and falls back to 0 for what it can't use: empty
// text, a non-digit such as "-1" or "*", or a number too large for 64 bits. A leading plus is
// dropped, so "+2" is the absolute index 2, not an offset. Larger values are capped: "250000"
// gives 100000.
std::uint64_t read_step_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return std::min<std::uint64_t>(v, 100000);
}

// Positions in one item list: borrowed from the form's indexes, or made by
// going through the list.
struct Positions {
  const std::vector<std::size_t>* borrowed = nullptr;
  std::vector<std::size_t> owned;
  // The reference may point into this object's own vector, so callers keep the Positions in a
  // local for as long as they use the result.
  const std::vector<std::size_t>& get() const { return borrowed != nullptr ? *borrowed : owned; }
};

// How the walks find items by name in one list: through the form's indexes,
// or by going through the list.
struct ListLookup {
  const XfaForm* form = nullptr;  // nullptr: the plain walk

  // The address of the list is the key, so a null result means either the plain walk or a list the
  // indexes don't know; the callers then scan.
  const ListNameIndex* index_of(const std::vector<TemplateItem>& list) const {
    return form != nullptr ? form->som_name_indexes().find(&list) : nullptr;
  }

  // Positions of the items named `name`, in order.
  Positions named(const std::vector<TemplateItem>& list, std::string_view name) const {
    Positions out;
    if (const ListNameIndex* index = index_of(list)) {
      // A name missing from an existing index is a definite miss, so a shared empty list is
      // borrowed and no scan follows.
      static const std::vector<std::size_t> none;
      const auto it = index->by_name.find(name);
      out.borrowed = it != index->by_name.end() ? &it->second : &none;
      return out;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].name() && *list[i].name() == name) out.owned.push_back(i);
    }
    return out;
  }
  Positions unnamed_containers(const std::vector<TemplateItem>& list) const {
    Positions out;
    if (const ListNameIndex* index = index_of(list)) {
      out.borrowed = &index->unnamed_containers;
      return out;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      const TemplateItemKind k = list[i].kind();
      if (!list[i].name() && (k == TemplateItemKind::Subform || k == TemplateItemKind::Area)) out.owned.push_back(i);
    }
    return out;
  }
};

// Null means the item cannot be descended into. Exclusion groups fall here too, so path lookups
// don't reach their member fields this way.
const std::vector<TemplateItem>* children_of(const TemplateItem& item) {
  if (const ContainerNode* c = item.subform()) return &c->children;
  if (const AreaNode* a = item.area()) return &a->children;
  return nullptr;
}

// The first item named `name` in document order, looking through unnamed
// subforms and areas down to 64 levels.
const TemplateItem* first_named(const ListLookup& lookup, const std::vector<TemplateItem>& list,
                                std::string_view name, std::uint32_t depth) {
  if (depth > 64) return nullptr;
  const Positions found_named = lookup.named(list, name);
  const std::vector<std::size_t>& named = found_named.get();
  // With no direct match this is the list's size, a position past the last item, so the loop below
  // searches the unnamed containers to the end.
  const std::size_t direct = named.empty() ? list.size() : named.front();
  const Positions unnamed = lookup.unnamed_containers(list);
  for (std::size_t pos : unnamed.get()) {
    // Containers after the direct match come later in document order and can't win. With an
    // unnamed subform holding A at 0 and a direct A at 1, the nested A is returned; with the two
    // swapped, the direct one is.
    if (pos > direct) break;
    // The dereference relies on these positions naming just subforms and areas, the kinds for
    // which children_of gives a list.
    if (const TemplateItem* found = first_named(lookup, *children_of(list[pos]), name, depth + 1)) {
      return found;
    }
  }
  return direct < list.size() ? &list[direct] : nullptr;
}

bool is_repeatable(const TemplateItem& item) {
  const ContainerNode* c = item.subform();
  // Any bound other than 1 counts as repeatable, a maximum of 0 included.
  return c != nullptr && (!c->occur.bounded || c->occur.max != 1);
}

// The item of that name and occurrence index; else the last repeatable
// subform of the name below the index; else the same search one level into
// unnamed subforms and areas.
const TemplateItem* find_by_name_and_index(const ListLookup& lookup, const std::vector<TemplateItem>& list,
                                           std::string_view name, std::uint64_t index,
                                           std::uint32_t depth) {
  if (depth > 64) return nullptr;
  const Positions found_named = lookup.named(list, name);
  const std::vector<std::size_t>& named = found_named.get();
  if (index < named.size()) return &list[named[index]];
  // Instances of a repeating subform share one template item. With a single repeatable "row" in
  // the list, index 3 lands here and gives that "row"; if it could not repeat, the search would go
  // on into unnamed containers.
  for (std::size_t k = named.size(); k-- > 0;) {
    if (k < index && is_repeatable(list[named[k]])) return &list[named[k]];
  }
  const Positions unnamed = lookup.unnamed_containers(list);
  for (std::size_t pos : unnamed.get()) {
    // The index is passed on unreduced, so matches in this list don't count towards it and the
    // nested list is numbered from 0 again.
    if (const TemplateItem* found =
            find_by_name_and_index(lookup, *children_of(list[pos]), name, index, depth + 1)) {
      return found;
    }
  }
  return nullptr;
}

// Turns a template path into a data path by dropping the steps that make no data level. If the
// root is "form" and "sub" is an area or binds to nothing, "form[0].sub[0].f[0]" becomes
// "form[0].f[0]". Paths that don't start at the root keep their steps, apart from the page index
// handled first.
SomPath resolve_with(const ListLookup& lookup, const XfaForm& form, std::string_view text) {
  SomPath steps = som_path_from_text(text);
  if (steps.empty()) return steps;
  const ContainerNode& root = form.root;
  const bool root_named_first = root.properties.name && *root.properties.name == steps[0].name;
  if (!root_named_first && root.page_areas) {
    for (const PageArea& page : *root.page_areas) {
      // The first page area with the name decides; a later one of the same name isn't looked at.
      if (!page.name || *page.name != steps[0].name) continue;
      if (steps.size() > 1) {
        const std::vector<TemplateItem>* list = &page.children;
        const TemplateItem* reached = nullptr;
        for (std::size_t s = 1; s < steps.size(); ++s) {
          reached = list != nullptr ? find_by_name_and_index(lookup, *list, steps[s].name, steps[s].index, 0)
                                    : nullptr;
          if (reached == nullptr) break;
          list = children_of(*reached);
        }
        // A page field bound elsewhere has the same data on each copy of its page, so the page
        // index is cleared: "P[2].f[0]" becomes "P[0].f[0]". Other page fields keep the index and
        // so a path per page.
        if (reached != nullptr && reached->field() != nullptr && reached->field()->bind_elsewhere) {
          steps[0].index = 0;
        }
      }
      break;
    }
  }
  SomPath out;
  out.push_back(steps[0]);
  const std::vector<TemplateItem>* current = root_named_first ? &root.children : nullptr;
  for (std::size_t s = 1; s < steps.size(); ++s) {
    // Once the walk has left the known template, the remaining steps are copied as written.
    if (current == nullptr) {
      out.push_back(steps[s]);
      continue;
    }
    // The template item is found by name alone; the step's index isn't checked against the
    // template but is carried into the result when the step is kept.
    const TemplateItem* found = first_named(lookup, *current, steps[s].name, 0);
    if (found != nullptr && found->area() != nullptr) {
      current = &found->area()->children;
    } else if (found != nullptr && found->subform() != nullptr && found->subform()->bind_none) {
      // A subform bound to nothing makes no data level: what it holds
      // binds under its parent's data, as an area's does.
      current = &found->subform()->children;
    } else if (found != nullptr && found->subform() != nullptr) {
      out.push_back(steps[s]);
      current = &found->subform()->children;
    } else {
      // A field, another leaf or an unknown name ends the descent but still makes a step.
      out.push_back(steps[s]);
      current = nullptr;
    }
  }
  return out;
}

// Adds a step with its index written out even when it is 0: "a[0]" with "b" and 1 gives
// "a[0].b[1]". An empty path gets no leading dot.
void append_step(std::string& path, std::string_view name, std::uint64_t index) {
  if (!path.empty()) path += '.';
  path += name;
  path += fmt::format("[{}]", index);
}

// Walks the form in document order and appends a record per field and, on request, per exclusion
// group. Paths grow on the way down and a hidden ancestor hides what lies below it.
struct ObjectWalker {
  std::vector<ObjectSomPath>& out;
  const SomNameIndexes* indexes = nullptr;

  void field(const FieldNode& f, const std::string& path, bool member, bool hidden) {
    ObjectSomPath o;
    o.path = path;
    o.kind = TemplateItemKind::Field;
    o.group_member = member;
    o.id = f.properties.id;
    o.properties = &f.properties;
    o.field = &f;
    o.hidden = hidden || f.properties.presence == PresenceKind::Hidden ||
               f.properties.presence == PresenceKind::Inactive;
    out.push_back(std::move(o));
  }

  static bool hides(const NodeProperties& p) {
    return p.presence == PresenceKind::Hidden || p.presence == PresenceKind::Inactive;
  }

  void items(const std::vector<TemplateItem>& list, const std::string& parent, std::uint32_t depth,
             bool hidden, bool with_groups) {
    if (depth > 64) return;
    const std::vector<std::uint64_t> occurrences = som_occurrence_indexes(indexes, list);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const TemplateItem& item = list[i];
      // An unnamed item adds no step, so its children continue the parent's path and an unnamed
      // field has the parent's path itself.
      std::string path = parent;
      if (item.name()) append_step(path, *item.name(), occurrences[i]);
      const bool h = hidden || hides(item.properties());
      if (const ContainerNode* c = item.subform()) {
        container(*c, path, depth + 1, h, with_groups);
      } else if (const AreaNode* a = item.area()) {
        items(a->children, path, depth + 1, h, with_groups);
      } else if (const FieldNode* f = item.field()) {
        // The inherited flag is passed here, as field() adds the field's own presence.
        field(*f, path, false, hidden);
      } else if (const ExclGroupNode* g = item.excl_group(); g && with_groups) {
        ObjectSomPath o;
        o.path = path;
        o.kind = TemplateItemKind::ExclGroup;
        o.id = g->properties.id;
        o.properties = &g->properties;
        o.hidden = h;
        out.push_back(std::move(o));
        // Members are numbered by name within their group. The hash key is random per map, which
        // can't affect the result because the map is just indexed, not iterated.
        std::unordered_map<std::string_view, std::uint64_t, base::SipHasher> counts(
            0, base::SipHasher{base::random_sip_key()});
        for (const FieldNode& member : g->fields) {
          std::string member_path = path;
          if (member.properties.name) {
            append_step(member_path, *member.properties.name, counts[*member.properties.name]++);
          }
          field(member, member_path, true, h);
        }
      }
    }
  }

  void container(const ContainerNode& c, const std::string& path, std::uint32_t depth, bool hidden,
                 bool with_groups) {
    if (depth > 64) return;
    items(c.children, path, depth, hidden, with_groups);
    if (c.page_areas) {
      for (const PageArea& page : *c.page_areas) {
        // Page content starts a new path at the page's name rather than under the container, and
        // does not inherit the container's hidden state.
        std::string page_path;
        if (page.name) append_step(page_path, *page.name, 0);
        items(page.children, page_path, depth, false, with_groups);
      }
    }
  }
};

std::string root_path(const XfaForm& form) {
  std::string path;
  if (form.root.properties.name) append_step(path, *form.root.properties.name, 0);
  return path;
}

}  // namespace

// Splits at dots and trims the pieces. Empty pieces and those starting with '#' or '$' make no
// step, so "form.#subform.row[2]" gives "form" and "row" with index 2.
SomPath som_path_from_text(std::string_view text) {
  SomPath out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece =
        base::trim_white_space(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!piece.empty() && piece[0] != '#' && piece[0] != '$') {
      SomStep step;
      const std::size_t open = piece.find('[');
      step.name = std::string(piece.substr(0, open));
      if (open != std::string_view::npos) {
        const std::size_t close = piece.find(']', open + 1);
        // With no closing bracket the step keeps its default index.
        if (close != std::string_view::npos) step.index = read_step_index(piece.substr(open + 1, close - open - 1));
      }
      out.push_back(std::move(step));
    }
    if (dot == std::string_view::npos) break;
    // After a trailing dot this equals the text's length, which substr accepts; the empty piece is
    // then skipped.
    start = dot + 1;
  }
  return out;
}

std::string som_path_text(const SomPath& path) {
  std::string out;
  for (const SomStep& s : path) append_step(out, s.name, s.index);
  return out;
}

// Numbers same-named items in list order, one result per item: a, b, a gives 0, 0, 1. Unnamed
// items get 0.
std::vector<std::uint64_t> som_occurrence_indexes(const std::vector<TemplateItem>& items) {
  std::vector<std::uint64_t> out;
  out.reserve(items.size());
  std::unordered_map<std::string_view, std::uint64_t, base::SipHasher> counts(
      0, base::SipHasher{base::random_sip_key()});
  for (const TemplateItem& item : items) {
    out.push_back(item.name() ? counts[*item.name()]++ : 0);
  }
  return out;
}

std::vector<std::uint64_t> som_occurrence_indexes(const SomNameIndexes* indexes, const std::vector<TemplateItem>& items) {
  if (indexes != nullptr) {
    const ListNameIndex* index = indexes->find(&items);
    // The size must match so that callers can use a result at the position of its item.
    if (index != nullptr && index->scoped.size() == items.size()) return index->scoped;
  }
  std::vector<std::uint64_t> out;
  out.reserve(items.size());
  std::unordered_map<std::string_view, std::uint64_t, base::SipHasher> counts(
      0, base::SipHasher{base::random_sip_key()});
  for (const TemplateItem& item : items) {
    if (item.name()) {
      out.push_back(counts[*item.name()]++);
    } else {
      // Unnamed fields are counted together with fields really named "field": unnamed, "field",
      // unnamed gives 0, 1, 2. The overload without indexes gives unnamed fields 0.
      out.push_back(item.kind() == TemplateItemKind::Field ? counts["field"]++ : 0);
    }
  }
  return out;
}

SomPath resolve_som_path(const XfaForm& form, std::string_view text) {
  return resolve_with(ListLookup{&form}, form, text);
}

// Follows the same rules as resolve_som_path but scans the lists, so the form's indexes are not
// consulted.
SomPath resolve_som_path_plain(const XfaForm& form, std::string_view text) {
  return resolve_with(ListLookup{nullptr}, form, text);
}

// Fields without an id are dropped, as are members of exclusion groups, which the walker skips
// here. Hidden fields stay in the list.
std::vector<FieldSomPath> list_field_som_paths(const XfaForm& form) {
  std::vector<ObjectSomPath> objects;
  ObjectWalker{objects, &form.som_name_indexes()}.container(form.root, root_path(form), 0, false, false);
  std::vector<FieldSomPath> out;
  for (ObjectSomPath& o : objects) {
    if (o.kind != TemplateItemKind::Field || !o.id) continue;
    out.push_back({std::move(o.path), *o.id, o.field});
  }
  return out;
}

std::vector<ObjectSomPath> list_object_som_paths(const XfaForm& form) {
  std::vector<ObjectSomPath> objects;
  // The walker starts inside the root and doesn't test the root's own presence, so that is passed
  // in as the starting hidden state.
  ObjectWalker{objects, &form.som_name_indexes()}.container(form.root, root_path(form), 0,
                                  form.root.properties.presence == PresenceKind::Hidden ||
                                      form.root.properties.presence == PresenceKind::Inactive,
                                  true);
  return objects;
}

// Counts direct matches in this list and doesn't look into unnamed containers. The child list in
// the result is null for an item that is neither subform nor area.
std::optional<TemplateChild> find_template_child(const XfaForm& form, const std::vector<TemplateItem>& items,
                                                 std::string_view name, std::uint64_t index) {
  const Positions found = ListLookup{&form}.named(items, name);
  const std::vector<std::size_t>& named = found.get();
  if (index >= named.size()) return std::nullopt;
  const TemplateItem& item = items[named[index]];
  return TemplateChild{&item, item.kind(), children_of(item)};
}

std::optional<TemplateChild> find_template_child(const std::vector<TemplateItem>& items,
                                                 std::string_view name, std::uint64_t index) {
  const Positions found = ListLookup{nullptr}.named(items, name);
  const std::vector<std::size_t>& named = found.get();
  if (index >= named.size()) return std::nullopt;
  const TemplateItem& item = items[named[index]];
  return TemplateChild{&item, item.kind(), children_of(item)};
}

// Runs are joined without a separator and paragraphs with a newline between them, so no newline
// ends the text.
std::string paragraphs_plain_text(const std::vector<RichParagraph>& paragraphs) {
  std::string out;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) out += '\n';
    for (const RichRun& r : paragraphs[i].runs) out += r.text;
  }
  return out;
}

// No value means the content isn't text at all, which differs from an empty string for text that
// is empty.
std::optional<std::string> content_value_text(const TemplateValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* rich = std::get_if<std::vector<RichParagraph>>(&value)) return paragraphs_plain_text(*rich);
  return std::nullopt;
}

// Copies of the records are deep by construction; the shared parts (script
// properties, link targets) stay shared.
FieldNode clone_field_node(const FieldNode& field) { return field; }
NodeProperties clone_common_properties(const NodeProperties& properties) { return properties; }
TemplateValue clone_content_value(const TemplateValue& value) { return value; }
std::vector<EventScript> clone_text_items(const std::vector<EventScript>& items) { return items; }
std::vector<RichParagraph> clone_paragraphs(const std::vector<RichParagraph>& paragraphs) {
  return paragraphs;
}

}  // namespace varnosta::xfa
