// The form-field listing: one record per terminal field of the AcroForm
// tree and of the trees that only page widgets reveal.
#include "../resources/resources.hpp"

#include "brenvik/model_filters.hpp"
#include "render/inspect/inspection_support.hpp"

#include <algorithm>
#include <set>

namespace varnosta::render::detail {

using brenvik::ModelArray;

namespace {

// Shared by the field walk and the action search. Both test depth > 32 with the root at depth 0,
// so 33 levels are read and the next one down is ignored.
constexpr std::uint32_t field_depth_limit = 32;
// Counts the starting object too. prefix_from_chain stops after 65 objects and keeps the names it
// has, while the widget climb in inspect_forms drops the widget once the 65th distinct object is
// reached.
constexpr std::size_t parent_climb_limit = 65;

// What a node hands to each field kid. The flags stay optional so that "no Ff anywhere above"
// differs from an explicit 0.
struct InheritedFieldState {
  std::optional<std::string> field_type;
  std::string name_prefix;
  std::optional<std::int64_t> flags;
};

// One instance serves both passes of inspect_forms. Ids in visited are never removed, so an
// indirect node is walked at most once; ancestors is a stack holding the ids of the nodes above
// the current one.
struct FormWalkState {
  std::vector<ObjectId> ancestors;
  std::set<ObjectId> visited;
  brenvik::ObjectIdSet top_level;
};

// Null means either that the object did not resolve or that it has no dictionary; callers treat
// both as nothing to read.
const ModelDictionary* resolve_dictionary(InspectionContext& context, const ModelObject& object) {
  auto resolved = context.source().resolve(object);
  return resolved ? DocumentView::dictionary_of(*resolved) : nullptr;
}

// An action is recognised by the mere presence of S, in three shapes: an array of action
// dictionaries, an action dictionary itself, or a dictionary whose values are action dictionaries.
// Nothing deeper is followed, so this always ends.
bool holds_action(InspectionContext& context, const ModelObject* value) {
  if (value == nullptr) return false;
  auto resolved = context.source().resolve(*value);
  if (!resolved) return false;
  if (const ModelArray* items = (*resolved)->as_array()) {
    return std::any_of(items->begin(), items->end(), [&](const ModelObject& item) {
      const ModelDictionary* d = resolve_dictionary(context, item);
      return d != nullptr && d->get("S") != nullptr;
    });
  }
  const ModelDictionary* d = DocumentView::dictionary_of(*resolved);
  if (d == nullptr) return false;
  if (d->get("S") != nullptr) return true;
  // This is the shape of an AA entry: << /E << /S ... >> >> has no S of its own, but the value
  // under E does.
  for (std::size_t i = 0; i < d->size(); ++i) {
    const ModelDictionary* inner = resolve_dictionary(context, d->value(i));
    if (inner != nullptr && inner->get("S") != nullptr) return true;
  }
  return false;
}

// Dictionaries stay where the view keeps them for the whole inspection, so
// the answer for one is kept: kids shared by many fields are read once.
bool has_action(InspectionContext& context, const ModelDictionary& dict) {
  // The key is the dictionary's address rather than an object id, so direct dictionaries are
  // cached as well, and a negative answer is kept just like a positive one.
  if (auto known = context.action_answers.find(&dict); known != context.action_answers.end()) return known->second;
  const bool found = holds_action(context, dict.get("A")) || holds_action(context, dict.get("AA"));
  context.action_answers.emplace(&dict, found);
  return found;
}

// Looks at the listed objects only, not at their kids; subtree_has_action is the one that
// descends.
bool any_has_action(InspectionContext& context, const ModelArray& objects) {
  return std::any_of(objects.begin(), objects.end(), [&](const ModelObject& object) {
    const ModelDictionary* d = resolve_dictionary(context, object);
    return d != nullptr && has_action(context, *d);
  });
}

// Whether an action hangs anywhere below the node. The depth map lives for
// the whole inspection: a node recorded at a depth no greater than this
// one was searched already without finding an action.
bool subtree_has_action(InspectionContext& context, const ModelObject& node, std::uint32_t depth) {
  if (depth > field_depth_limit) return false;
  if (const ObjectId* id = node.as_reference()) {
    // The depth is recorded before the search goes down, so a cycle comes back at a greater depth
    // and ends here. A shallower visit must search again: a node first met at depth 30 had only
    // two levels below it read, but met at depth 5 it gets 27.
    auto [it, inserted] = context.action_search_depths.try_emplace(*id, depth);
    if (!inserted) {
      if (it->second <= depth) return false;
      it->second = depth;
    }
  }
  const ModelDictionary* dict = resolve_dictionary(context, node);
  if (dict == nullptr) return false;
  if (has_action(context, *dict)) return true;
  const ModelObject* kids_entry = dict->get("Kids");
  if (kids_entry == nullptr) return false;
  // A Kids array shared by several nodes is searched once from each depth,
  // like a node: direct kids holding the same array cannot multiply the
  // search.
  if (const ObjectId* array_id = kids_entry->as_reference()) {
    // The array is recorded at the depth of the node that holds it, in the same map as the nodes.
    // The raw entry is needed for this, since the resolved one no longer shows the reference.
    auto [it, inserted] = context.action_search_depths.try_emplace(*array_id, depth);
    if (!inserted) {
      if (it->second <= depth) return false;
      it->second = depth;
    }
  }
  const ModelObject* kids_value = resolved_entry(context, *dict, "Kids");
  const ModelArray* kids = kids_value ? kids_value->as_array() : nullptr;
  if (kids == nullptr) return false;
  for (const ModelObject& kid : *kids) {
    if (subtree_has_action(context, kid, depth + 1)) return true;
  }
  return false;
}

// A node given up for lack of text budget: whether it hid an action. Once
// the mark is set there is nothing more to learn.
void abandon(InspectionContext& context, const ModelObject& node) {
  if (context.actions_hidden) return;
  // The search starts again at depth 0 however deep the field walk was, so the abandoned node gets
  // the full depth allowance.
  if (subtree_has_action(context, node, 0)) context.actions_hidden = true;
}

// Having no T is what sets this apart from is_widget: such a widget only shows its parent field,
// while one with T is a field in its own right.
bool is_pure_widget(InspectionContext& context, const ModelObject& object) {
  const ModelDictionary* d = resolve_dictionary(context, object);
  if (d == nullptr || d->get("T") != nullptr) return false;
  const ModelObject* subtype = resolved_entry(context, *d, "Subtype");
  return subtype != nullptr && subtype->as_name() != nullptr && subtype->as_name()->bytes == "Widget";
}

bool is_widget(InspectionContext& context, const ModelObject& object) {
  const ModelDictionary* d = resolve_dictionary(context, object);
  if (d == nullptr) return false;
  const ModelObject* subtype = resolved_entry(context, *d, "Subtype");
  return subtype != nullptr && subtype->as_name() != nullptr && subtype->as_name()->bytes == "Widget";
}

// Null covers a page that cannot be read, one without Annots and an Annots that is not an array;
// callers skip the page in each case.
const ModelArray* page_annots(InspectionContext& context, ObjectId page) {
  auto dict = context.source().get_dictionary(page);
  if (!dict) return nullptr;
  const ModelObject* annots = resolved_entry(context, **dict, "Annots");
  return annots ? annots->as_array() : nullptr;
}

// Maps an annotation's id to a zero-based page index, built on the first call and then reused.
// Pages are read in order and try_emplace keeps the first entry, so an annotation listed on pages
// 5 and 2 maps to 2. Direct annotations have no id and are left out.
const std::map<ObjectId, std::uint64_t>& annotation_pages(InspectionContext& context) {
  if (!context.annotation_pages) {
    context.annotation_pages.emplace();
    for (std::size_t i = 0; i < context.page_ids.size(); ++i) {
      const ModelArray* annots = page_annots(context, context.page_ids[i]);
      if (annots == nullptr) continue;
      for (const ModelObject& annot : *annots) {
        if (const ObjectId* id = annot.as_reference()) context.annotation_pages->try_emplace(*id, i);
      }
    }
  }
  return *context.annotation_pages;
}

// Finds a widget that names the field as its Parent although the field has no kid to lead there.
// The map is built once, and the first such widget in page order wins.
std::optional<ObjectId> orphan_widget_of(InspectionContext& context, ObjectId field) {
  if (!context.orphan_widgets) {
    context.orphan_widgets.emplace();
    for (const ObjectId& page : context.page_ids) {
      const ModelArray* annots = page_annots(context, page);
      if (annots == nullptr) continue;
      for (const ModelObject& annot : *annots) {
        const ObjectId* id = annot.as_reference();
        if (id == nullptr || !is_pure_widget(context, annot)) continue;
        const ModelDictionary* d = resolve_dictionary(context, annot);
        const ModelObject* parent = d->get("Parent");
        if (const ObjectId* parent_id = parent ? parent->as_reference() : nullptr) {
          context.orphan_widgets->try_emplace(*parent_id, *id);
        }
      }
    }
  }
  auto found = context.orphan_widgets->find(field);
  if (found == context.orphan_widgets->end()) return std::nullopt;
  return found->second;
}

// The partial names from an object up its /Parent chain, outermost first,
// joined with "."; empty when the chain meets something not a dictionary.
std::string prefix_from_chain(InspectionContext& context, ObjectId start) {
  std::vector<std::string> names;
  std::set<ObjectId> seen;
  std::optional<ObjectId> current = start;
  // The insert must come last, because it marks the object as seen. A repeated object ends the
  // climb without discarding the names, so a cyclic chain still gives a prefix.
  while (current && seen.size() < parent_climb_limit && seen.insert(*current).second) {
    auto object = context.source().get_object(*current);
    const ModelDictionary* d = object ? resolve_dictionary(context, **object) : nullptr;
    if (d == nullptr) return {};
    // Names read here are not charged to the text budget; the joined prefix is charged later, as
    // part of the kid's full name.
    if (const ModelObject* t = resolved_entry(context, *d, "T")) {
      if (auto text = model_text_value(*t)) names.push_back(std::move(*text));
    }
    const ModelObject* parent = d->get("Parent");
    current = parent && parent->as_reference() ? std::optional(*parent->as_reference()) : std::nullopt;
  }
  std::string prefix;
  // The climb collected the innermost name first, so "c", "b", "a" is read backwards to give
  // "a.b.c".
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!prefix.empty()) prefix += '.';
    prefix += *it;
  }
  return prefix;
}

// Unlike FT and Ff, no inherited V is passed in. Names, strings and arrays become text; other
// kinds give nothing, except a signature's dictionary. An array with no usable element gives an
// empty string, not nullopt.
std::optional<std::string> field_value(InspectionContext& context, const ModelDictionary& node,
                                       const std::optional<std::string>& type) {
  const ModelObject* v = resolved_entry(context, node, "V");
  if (v == nullptr) return std::nullopt;
  // A reference, so every charge below is taken from the budget that the whole inspection shares.
  std::uint64_t& budget = context.text_budget;
  if (const brenvik::ModelName* n = v->as_name()) return budgeted_name_text(n->bytes, budget);
  if (const brenvik::ModelString* s = v->as_string()) return budgeted_string_text(s->bytes, budget);
  if (const ModelArray* items = v->as_array()) {
    std::string joined;
    std::size_t kept = 0;
    bool truncated = false;
    for (const ModelObject& item : *items) {
      auto resolved = context.source().resolve(item);
      if (!resolved) continue;
      const ModelObject& element = **resolved;
      if (element.as_name() == nullptr && element.as_string() == nullptr) continue;
      if (kept > 0) {
        if (budget < 2) {
          truncated = true;
          continue;
        }
      }
      // Two bytes are set aside for the ", " before the text is tried. With 10 left and one
      // element kept, the text may use 8.
      std::uint64_t trial = budget >= 2 && kept > 0 ? budget - 2 : budget;
      auto text = element.as_name() ? budgeted_name_text(element.as_name()->bytes, trial)
                                    : budgeted_string_text(element.as_string()->bytes, trial);
      if (!text) {
        // Gives the separator's two bytes back, since nothing was joined. The check above ensures
        // at least 2 were there when kept > 0, so the sum cannot exceed the old budget.
        budget = kept > 0 ? trial + 2 : trial;
        truncated = true;
        continue;
      }
      budget = trial;
      if (kept > 0) joined += ", ";
      joined += *text;
      ++kept;
    }
    if (truncated) {
      // Five bytes are the separator plus the ellipsis, which takes three in UTF-8. The charge is
      // clamped so the unsigned budget cannot wrap: with 3 left it becomes 0 and the mark is still
      // written.
      budget -= std::min<std::uint64_t>(budget, 5);
      joined += kept > 0 ? ", \u2026" : "\u2026";
    }
    return joined;
  }
  // Says only that a value dictionary is present; the signature itself is not checked.
  if (DocumentView::dictionary_of(v) != nullptr && type == "Sig") return std::string("signed");
  return std::nullopt;
}

// Missing flags count as 0, so a plain Btn is a check box and a plain Ch a list box. The
// push-button bit is tested first: 0x18000 has both button bits set and gives PushButton.
FieldKind field_kind(const std::optional<std::string>& type, std::optional<std::int64_t> flags) {
  const std::int64_t f = flags.value_or(0);
  if (type == "Tx") return FieldKind::Text;
  if (type == "Btn") {
    if (f & 0x10000) return FieldKind::PushButton;
    if (f & 0x8000) return FieldKind::RadioButton;
    return FieldKind::CheckBox;
  }
  if (type == "Ch") return (f & 0x20000) ? FieldKind::ComboBox : FieldKind::ListBox;
  if (type == "Sig") return FieldKind::Signature;
  return FieldKind::Other;
}

// Walks one node and its field kids, appending records to out. Kids are walked first, so a node
// that also has plain widgets is recorded after its descendants. A node whose kids include walked
// fields but no plain widgets gets no record.
void inspect_form_field(InspectionContext& context, const ModelObject& node,
                        const std::optional<InheritedFieldState>& inherited, std::vector<FormFieldInfo>& out,
                        FormWalkState& walk, std::uint32_t depth) {
  if (depth > field_depth_limit || context.field_walk_stopped) return;
  const ObjectId* node_id = node.as_reference();
  // The first arrival wins: a kid shared by two parents is listed under the one reached first.
  // Direct nodes have no id to remember and are bounded by the depth limit and the Kids budget
  // instead.
  if (node_id != nullptr && !walk.visited.insert(*node_id).second) return;
  const ModelDictionary* dict = resolve_dictionary(context, node);
  if (dict == nullptr) return;
  static const ModelArray no_kids;
  const ModelArray* kids_array = &no_kids;
  if (const ModelObject* kids_value = resolved_entry(context, *dict, "Kids")) {
    if (const ModelArray* items = kids_value->as_array()) {
      // Past the walk's budget of Kids elements nothing more is listed.
      if (items->size() > context.field_kids_left) {
        context.field_kids_left = 0;
        context.field_walk_stopped = true;
        context.actions_hidden = true;
        return;
      }
      context.field_kids_left -= items->size();
      kids_array = items;
    }
  }
  const ModelArray& kids = *kids_array;
  const InheritedFieldState none;
  const InheritedFieldState& from = inherited ? *inherited : none;

  BudgetedText partial = budgeted_text_entry(context, *dict, "T", context.text_budget);
  if (partial.kind == BudgetedText::Kind::Limit) {
    // Neither this node nor anything below it will be listed, so its actions have to be looked for
    // now or the report would miss them.
    abandon(context, node);
    return;
  }
  std::string name = from.name_prefix;
  if (partial.kind == BudgetedText::Kind::Text) {
    name = from.name_prefix.empty() ? partial.text : from.name_prefix + "." + partial.text;
  }
  // The full name is charged on top of reading T, because each descendant repeats the prefix and
  // deep trees would otherwise multiply the output. Prefix "a.b" with partial name "c" costs 5
  // here.
  if (context.text_budget < name.size()) {
    context.text_budget = 0;
    abandon(context, node);
    return;
  }
  context.text_budget -= name.size();

  InheritedFieldState state;
  state.field_type = name_as_string(context, *dict, "FT");
  if (!state.field_type) state.field_type = from.field_type;
  state.flags = from.flags;
  // The node's own flags replace the inherited ones whole; bits are not merged. Inherited 0x8000
  // with an own value of 1 gives 1.
  if (const ModelObject* ff = dict->get("Ff"); ff && ff->as_integer()) state.flags = *ff->as_integer();

  std::vector<const ModelObject*> qualifying;
  bool any_field_kid = false;
  for (const ModelObject& kid : kids) {
    const ModelDictionary* kid_dict = resolve_dictionary(context, kid);
    if (kid_dict == nullptr || kid_dict->get("T") == nullptr) continue;
    any_field_kid = true;
    // Runs before this node's id is pushed, so ancestors holds only the nodes above it.
    if (!is_parent_link(context.source(), node, walk.ancestors, walk.top_level, kid)) continue;
    qualifying.push_back(&kid);
  }
  (void)any_field_kid;

  std::vector<ModelObject> kept_widgets;
  const ModelArray* kept_array = &kids;
  if (!qualifying.empty()) {
    if (node_id != nullptr) walk.ancestors.push_back(*node_id);
    for (const ModelObject* kid : qualifying) {
      const ModelDictionary* kid_dict = resolve_dictionary(context, *kid);
      // Type and flags come from the node being walked, but the prefix follows the kid's own
      // Parent. Say node 7 is named "a" and the kid "b": Parent 7 gives "a.b", Parent 9 named "x"
      // gives "x.b", and no Parent reference gives "b". A direct node cannot be referred to, so
      // its kid without a Parent reference still gets "a.b".
      InheritedFieldState next{state.field_type, {}, state.flags};
      const ModelObject* parent = kid_dict ? kid_dict->get("Parent") : nullptr;
      const ObjectId* parent_id = parent ? parent->as_reference() : nullptr;
      if (parent_id != nullptr && node_id != nullptr && *parent_id == *node_id) {
        next.name_prefix = name;
      } else if (parent_id != nullptr) {
        next.name_prefix = prefix_from_chain(context, *parent_id);
      } else {
        next.name_prefix = node_id != nullptr ? std::string() : name;
      }
      inspect_form_field(context, *kid, next, out, walk, depth + 1);
    }
    if (node_id != nullptr) walk.ancestors.pop_back();
    for (const ModelObject& kid : kids) {
      if (is_pure_widget(context, kid)) kept_widgets.push_back(kid);
    }
    if (kept_widgets.empty()) return;
    // From here on, kept means all kids of a node without walked field kids, but only the plain
    // widgets of one that has them; the field kids make their own records.
    kept_array = &kept_widgets;
  }
  const ModelArray& kept = *kept_array;

  FormFieldInfo info;
  info.name = std::move(name);
  info.kind = field_kind(state.field_type, state.flags);
  info.value = field_value(context, *dict, state.field_type);

  std::vector<const ModelObject*> others;
  for (const ModelObject& kid : kept) {
    const ModelDictionary* kid_dict = resolve_dictionary(context, kid);
    if (kid_dict == nullptr || kid_dict->get("T") == nullptr) others.push_back(&kid);
  }
  // Picks the dictionary that supplies the page, the rectangle and one more place for an action. A
  // widget kid is preferred even when the node has its own Rect; next comes the node itself, or
  // the first kid without T, and the page-derived widget serves only a node with neither.
  const ModelDictionary* widget = nullptr;
  std::optional<ObjectId> orphan;
  if (dict->get("Rect") != nullptr) {
    for (const ModelObject* other : others) {
      if (is_widget(context, *other)) {
        widget = resolve_dictionary(context, *other);
        break;
      }
    }
    if (widget == nullptr) widget = dict;
  } else if (!others.empty()) {
    for (const ModelObject* other : others) {
      if (is_widget(context, *other)) {
        widget = resolve_dictionary(context, *other);
        break;
      }
    }
    if (widget == nullptr) widget = resolve_dictionary(context, *others.front());
  } else if (node_id != nullptr) {
    orphan = orphan_widget_of(context, *node_id);
    if (orphan) {
      auto found = context.source().get_dictionary(*orphan);
      if (found) widget = *found;
    }
  }

  if (widget != nullptr) {
    if (const ModelObject* p = widget->get("P")) {
      // An integer P is taken as a page index as it stands; a reference counts only if it is a
      // known page. Otherwise the page stays unset and the annotation lists below decide.
      if (const std::int64_t* i = p->as_integer(); i != nullptr && *i >= 0) {
        info.page = static_cast<std::uint64_t>(*i);
      } else if (const ObjectId* ref = p->as_reference()) {
        if (auto found = context.page_numbers.find(*ref); found != context.page_numbers.end()) info.page = found->second;
      }
    }
  }
  if (!info.page) {
    const auto& pages = annotation_pages(context);
    const auto page_of = [&](const ModelObject& object) -> std::optional<std::uint64_t> {
      const ObjectId* id = object.as_reference();
      if (id == nullptr) return std::nullopt;
      auto found = pages.find(*id);
      return found == pages.end() ? std::nullopt : std::optional(found->second);
    };
    // The lowest page wins among the node and its kept kids: kids on pages 4 and 2 give 2. The
    // orphan widget is asked only when none of them is on a page.
    std::optional<std::uint64_t> smallest = page_of(node);
    for (const ModelObject& kid : kept) {
      if (auto p = page_of(kid); p && (!smallest || *p < *smallest)) smallest = p;
    }
    if (!smallest && orphan) {
      if (auto found = pages.find(*orphan); found != pages.end()) smallest = found->second;
    }
    info.page = smallest;
  }
  info.has_action = has_action(context, *dict) || (widget != nullptr && has_action(context, *widget)) ||
                    any_has_action(context, kept);
  if (widget != nullptr && widget->get("Rect") != nullptr) {
    info.rect = read_rect(*resolved_entry(context, *widget, "Rect"));
  }
  // Running out of budget here costs only the tooltip. The record is still added, and its actions
  // have already been determined.
  BudgetedText tooltip = budgeted_text_entry(context, *dict, "TU", context.text_budget);
  if (tooltip.kind == BudgetedText::Kind::Text) info.alternate_name = std::move(tooltip.text);
  out.push_back(std::move(info));
}

// The bytes of the XFA configuration packet, or nothing.
std::optional<std::string> xfa_config_packet(InspectionContext& context, const ModelObject& xfa_value) {
  auto xfa = context.source().resolve(xfa_value);
  if (!xfa) return std::nullopt;
  const ModelObject* packet = nullptr;
  if (const ModelArray* items = (*xfa)->as_array()) {
    // The array alternates packet names and packets, so the element after "config" is wanted: in
    // ["preamble", a, "config", b] that is b. The first match ends the search even if nothing
    // usable follows it.
    for (std::size_t i = 0; i < items->size(); ++i) {
      auto element = context.source().resolve((*items)[i]);
      const brenvik::ModelString* s = element ? (*element)->as_string() : nullptr;
      if (s == nullptr || s->bytes != "config") continue;
      if (i + 1 < items->size()) {
        auto next = context.source().resolve((*items)[i + 1]);
        if (next) packet = *next;
      }
      break;
    }
  } else if ((*xfa)->as_stream() != nullptr) {
    // A lone stream holds the whole XFA document, which is why inspect_forms also looks for a path
    // that starts at xdp.
    packet = *xfa;
  }
  const brenvik::ModelStream* stream = packet ? packet->as_stream() : nullptr;
  if (stream == nullptr) return std::nullopt;
  // 16 MiB. It is passed to the decoder as its limit, while unfiltered content is simply cut off
  // there.
  constexpr std::uint64_t packet_limit = 16777216;
  if (stream->dictionary.get("Filter") != nullptr) {
    auto decoded = brenvik::model_decode_stream(*stream, packet_limit);
    if (!decoded) return std::nullopt;
    return std::string(decoded->begin(), decoded->end());
  }
  const std::size_t n = std::min<std::size_t>(stream->content.size(), packet_limit);
  return std::string(stream->content.begin(), stream->content.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

// The AcroForm tree goes first, so that visited is filled before page widgets are used to find
// further trees. The action and XFA results come last because both read the finished field list.
void inspect_forms(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report) {
  FormWalkState walk;
  const ModelDictionary* acro_form = dictionary_entry(context, catalog, "AcroForm");
  if (acro_form != nullptr) {
    const ModelObject* fields_value = resolved_entry(context, *acro_form, "Fields");
    if (const ModelArray* fields = fields_value ? fields_value->as_array() : nullptr) {
      for (const ModelObject& field : *fields) {
        // Collected in full before any field is walked, so the parent-link test sees the later
        // top-level fields as well.
        if (const ObjectId* id = field.as_reference()) walk.top_level.insert(*id);
      }
      for (const ModelObject& field : *fields) {
        inspect_form_field(context, field, std::nullopt, report.fields, walk, 0);
      }
    }
  }
  for (const ObjectId& page : context.page_ids) {
    const ModelArray* annots = page_annots(context, page);
    if (annots == nullptr) continue;
    for (const ModelObject& annot : *annots) {
      const ObjectId* widget_id = annot.as_reference();
      if (widget_id == nullptr || !is_widget(context, annot)) continue;
      const ModelDictionary* widget = resolve_dictionary(context, annot);
      // With no FT, T or Parent, the widget has nothing that ties it to a form field.
      if (widget->get("FT") == nullptr && widget->get("T") == nullptr && widget->get("Parent") == nullptr) continue;
      std::set<ObjectId> climb{*widget_id};
      ObjectId current = *widget_id;
      bool dropped = false;
      // Climbs to the topmost dictionary so the whole tree is walked with its names and inherited
      // values. The widget is dropped on an unreadable object, a cycle, too long a chain, or a
      // parent that was already walked.
      for (;;) {
        auto object = context.source().get_object(current);
        const ModelDictionary* d = object ? resolve_dictionary(context, **object) : nullptr;
        if (d == nullptr) {
          dropped = true;
          break;
        }
        const ModelObject* parent = d->get("Parent");
        const ObjectId* parent_id = parent ? parent->as_reference() : nullptr;
        if (parent_id == nullptr || resolve_dictionary(context, *parent) == nullptr) break;
        if (!climb.insert(*parent_id).second || climb.size() >= parent_climb_limit ||
            walk.visited.contains(*parent_id)) {
          dropped = true;
          break;
        }
        current = *parent_id;
      }
      // The loop tests parents only, so a widget that is its own root and already listed is caught
      // here.
      if (dropped || walk.visited.contains(current)) continue;
      inspect_form_field(context, ModelObject::reference(current), std::nullopt, report.fields, walk, 0);
    }
  }
  // Actions that may sit in unread nodes count as present, so the report errs towards saying there
  // are some.
  if (context.actions_hidden ||
      std::any_of(report.fields.begin(), report.fields.end(), [](const FormFieldInfo& f) { return f.has_action; })) {
    report.has_actions = true;
  }
  const ModelObject* needs = resolved_entry(context, catalog, "NeedsRendering");
  const bool needs_rendering = needs != nullptr && needs->as_boolean() != nullptr && *needs->as_boolean();
  // Without an XFA entry, xfa_dynamic is left as the caller set it.
  if (acro_form == nullptr || acro_form->get("XFA") == nullptr) return;
  bool forbidden = false;
  if (auto packet = xfa_config_packet(context, *acro_form->get("XFA"))) {
    const std::string text = xml_packet_text(*packet);
    // The first path fits a whole XFA document, the second a config packet taken on its own.
    auto value = xml_path_text(text, {"xdp", "config", "acrobat", "acrobat7", "dynamicRender"});
    if (!value) value = xml_path_text(text, {"config", "acrobat", "acrobat7", "dynamicRender"});
    forbidden = value == "forbidden";
  }
  // NeedsRendering decides alone, even against "forbidden". Without it, the form counts as dynamic
  // only if no field was listed and the configuration does not forbid it; a missing or unreadable
  // packet does not forbid.
  report.xfa_dynamic = needs_rendering || (report.fields.empty() && !forbidden);
}

}  // namespace varnosta::render::detail
