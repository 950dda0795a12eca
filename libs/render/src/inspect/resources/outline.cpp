// The base URI, the outline and the page transitions.
#include "resources.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::render::detail {

using brenvik::ModelArray;

// The earlier value is cleared first, so a base that is missing, longer than 8192 bytes or not
// valid UTF-8 leaves the report without one.
void inspect_base_uri(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report) {
  report.base_uri.reset();
  const ModelDictionary* uri = dictionary_entry(context, catalog, "URI");
  if (uri == nullptr) return;
  const ModelObject* base = resolved_entry(context, *uri, "Base");
  const brenvik::ModelString* s = base ? base->as_string() : nullptr;
  if (s == nullptr || s->bytes.size() > 8192 || !base::is_valid_utf8(s->bytes)) return;
  report.base_uri = s->bytes;
}

namespace {

constexpr std::size_t outline_item_limit = 10000;
// Number of slots the walk may stack, so entries reach depths 0 to 32.
constexpr std::size_t outline_level_limit = 33;

// Reads one element more than a colour needs, so that an array such as [1 0 0 1] is refused for
// having four numbers and not cut to three. Elements that are not numbers are skipped.
std::optional<std::array<float, 3>> read_colour(InspectionContext& context, const ModelDictionary& item) {
  const ModelObject* c = resolved_entry(context, item, "C");
  const ModelArray* items = c ? c->as_array() : nullptr;
  if (items == nullptr) return std::nullopt;
  std::vector<float> numbers;
  for (std::size_t i = 0; i < items->size() && i < 4; ++i) {
    if (auto n = number_value(&(*items)[i])) numbers.push_back(*n);
  }
  if (numbers.size() != 3) return std::nullopt;
  std::array<float, 3> colour{};
  for (std::size_t i = 0; i < 3; ++i) colour[i] = std::clamp(numbers[i], 0.0f, 1.0f);
  // Black is reported as no colour, the same as an entry that sets none.
  if (colour[0] == 0 && colour[1] == 0 && colour[2] == 0) return std::nullopt;
  return colour;
}

}  // namespace

// Walks the linked items without recursion, then rebuilds the tree. Each slot in levels holds the
// next item due at that depth, and the last slot is the deepest level. Items land in flat with
// their depth, each parent before its children.
void inspect_outline(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report,
                     std::uint64_t& budget) {
  // The allowance starts afresh here, whatever the caller passed in, and later steps get what this
  // one leaves.
  budget = annotation_text_budget;
  const ModelDictionary* outlines = dictionary_entry(context, catalog, "Outlines");
  if (outlines == nullptr) return;
  const ModelObject* first = outlines->get("First");
  if (first == nullptr) return;

  std::vector<std::optional<ModelObject>> levels{*first};
  brenvik::ObjectIdSet seen;
  std::vector<std::pair<std::size_t, OutlineEntry>> flat;
  bool truncated = false;
  while (!levels.empty()) {
    std::optional<ModelObject> item = std::move(levels.back());
    // The slot is emptied before the item is examined. An item that is repeated or unreadable
    // therefore ends its level, as nothing refills the slot.
    levels.back().reset();
    if (!item) {
      levels.pop_back();
      continue;
    }
    const std::size_t depth = levels.size() - 1;
    if (const ObjectId* id = item->as_reference()) {
      // True means the id was already in the set, which is how loops through Next or First come to
      // an end.
      if (brenvik::model_id_set_insert(seen, *id)) continue;  // met before
    }
    auto resolved = context.source().resolve(*item);
    const ModelDictionary* dict = resolved ? DocumentView::dictionary_of(*resolved) : nullptr;
    if (dict == nullptr) continue;
    // Tested only once a further item is known to exist, so an outline of exactly 10000 items is
    // not marked as truncated.
    if (flat.size() >= outline_item_limit) {
      truncated = true;
      break;
    }
    // The sibling must be stored before the children add a slot, while levels.back() still belongs
    // to this level. The children are then walked first.
    if (const ModelObject* next = dict->get("Next")) levels.back() = *next;
    OutlineEntry entry;
    std::optional<Destination> destination;
    if (const ModelObject* dest = dict->get("Dest")) destination = resolve_destination(context, *dest);
    // The action is consulted only when Dest is absent or fails to resolve. One without a type but
    // with a D entry is treated as a plain destination.
    if (!destination) {
      if (const ModelDictionary* action = dictionary_entry(context, *dict, "A")) {
        if (action->get("S") != nullptr) {
          std::optional<ActionInfo> read = read_action(context, *action, budget);
          if (read) {
            if (const GoToAction* go = std::get_if<GoToAction>(&*read)) {
              destination = go->destination;
            } else {
              entry.target = std::move(*read);
            }
          }
        } else if (const ModelObject* d = action->get("D")) {
          destination = resolve_destination(context, *d);
        }
      }
    }
    if (destination) {
      entry.page = destination->page;
      entry.view = destination->view;
    }
    if (const ModelObject* children = dict->get("First")) {
      if (levels.size() < outline_level_limit) {
        levels.emplace_back(*children);
      } else {
        truncated = true;
      }
    }
    const ModelObject* count = dict->get("Count");
    // A negative, zero or missing count means the entry starts closed.
    entry.open = count != nullptr && count->as_integer() != nullptr && *count->as_integer() > 0;
    entry.title = read_budgeted_text(context, *dict, "Title").value_or(std::string());
    entry.colour = read_colour(context, *dict);
    if (const ModelObject* f = resolved_entry(context, *dict, "F"); f && f->as_integer()) {
      entry.italic = (*f->as_integer() & 1) != 0;
      entry.bold = (*f->as_integer() & 2) != 0;
    }
    flat.emplace_back(depth, std::move(entry));
  }

  // The flat list, in reading order, into a tree.
  std::vector<OutlineEntry> top;
  std::vector<std::pair<std::size_t, OutlineEntry>> open;
  // Closes the deepest open entry and moves it, with its children complete, into its parent or
  // into the top list.
  const auto pop = [&] {
    OutlineEntry done = std::move(open.back().second);
    open.pop_back();
    if (open.empty()) {
      top.push_back(std::move(done));
    } else {
      open.back().second.children.push_back(std::move(done));
    }
  };
  // An entry first closes those at its own depth or deeper. Depths 0, 1, 1, 0 give two top
  // entries, the first with two children.
  for (auto& [depth, entry] : flat) {
    while (!open.empty() && open.back().first >= depth) pop();
    open.emplace_back(depth, std::move(entry));
  }
  while (!open.empty()) pop();
  report.outline = std::move(top);
  report.outline_truncated = truncated;
}

namespace {

std::optional<float> finite_non_negative(const ModelObject* value) {
  auto n = number_value(value);
  if (!n || !std::isfinite(*n) || *n < 0) return std::nullopt;
  // Negative zero passes the test above, so it is turned into plain zero here.
  return *n == 0 ? 0.0f : *n;
}

// A missing or unknown name gives R.
TransitionStyle transition_style(const std::optional<std::string>& name) {
  static constexpr std::array<std::pair<std::string_view, TransitionStyle>, 11> styles = {{
      {"Split", TransitionStyle::Split},     {"Blinds", TransitionStyle::Blinds}, {"Box", TransitionStyle::Box},
      {"Wipe", TransitionStyle::Wipe},       {"Dissolve", TransitionStyle::Dissolve},
      {"Glitter", TransitionStyle::Glitter}, {"Fly", TransitionStyle::Fly},       {"Push", TransitionStyle::Push},
      {"Cover", TransitionStyle::Cover},     {"Uncover", TransitionStyle::Uncover},
      {"Fade", TransitionStyle::Fade},
  }};
  if (name) {
    for (const auto& [text, style] : styles) {
      if (*name == text) return style;
    }
  }
  return TransitionStyle::R;
}

}  // namespace

// A page gets an entry if it has a transition or a valid display duration. With the duration alone
// the style is NoEffect.
void inspect_transitions(InspectionContext& context, InspectionReport& report) {
  for (std::size_t index = 0; index < context.page_ids.size(); ++index) {
    auto page = context.source().get_dictionary(context.page_ids[index]);
    if (!page) continue;
    TransitionInfo info;
    info.page = index;
    info.display_duration = finite_non_negative(resolved_entry(context, **page, "Dur"));
    const ModelDictionary* trans = dictionary_entry(context, **page, "Trans");
    if (trans == nullptr) {
      if (!info.display_duration) continue;
      info.style = TransitionStyle::NoEffect;
      info.direction = 0;
      report.transitions.push_back(info);
      continue;
    }
    info.style = transition_style(name_as_string(context, *trans, "S"));
    info.duration = finite_non_negative(resolved_entry(context, *trans, "D")).value_or(1.0f);
    // Only an exact V or O changes these two, so a missing or unknown name keeps them true.
    info.horizontal = name_as_string(context, *trans, "Dm") != "V";
    info.inward = name_as_string(context, *trans, "M") != "O";
    info.direction = 0;
    // None clears the direction, and the four listed angles replace it. Anything else leaves it at
    // 0.
    if (const ModelObject* di = resolved_entry(context, *trans, "Di")) {
      if (const brenvik::ModelName* n = di->as_name(); n != nullptr && n->bytes == "None") {
        info.direction.reset();
      } else if (const std::int64_t* angle = di->as_integer();
                 angle != nullptr && (*angle == 90 || *angle == 180 || *angle == 270 || *angle == 315)) {
        info.direction = static_cast<std::uint16_t>(*angle);
      }
    }
    if (auto scale = number_value(resolved_entry(context, *trans, "SS")); scale && std::isfinite(*scale) && *scale > 0) {
      info.scale = *scale;
    }
    const ModelObject* b = resolved_entry(context, *trans, "B");
    info.rectangular_only = b != nullptr && b->as_boolean() != nullptr && *b->as_boolean();
    report.transitions.push_back(info);
  }
}

}  // namespace varnosta::render::detail
