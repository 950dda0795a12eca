// Link annotations: their rectangles, highlighted quadrilaterals and
// targets.
#include "links.hpp"

#include "pdf/text_string.hpp"
#include "render/inspect/inspection_support.hpp"
#include "render/inspect/link_uri.hpp"

#include <cmath>

namespace varnosta::render::detail {

using brenvik::ModelArray;

namespace {

// Limit for one script in bytes: decoded bytes for a stream, stored bytes for a string.
constexpr std::uint64_t script_source_limit = 262144;
constexpr std::size_t failure_memo_limit = 4096;

bool name_is(const ModelObject* object, std::string_view name) {
  const brenvik::ModelName* n = object ? object->as_name() : nullptr;
  return n != nullptr && n->bytes == name;
}

// Gives the script's text, or a plain action named "JavaScript" when the text is missing,
// undecodable or over a limit. Each use is charged to the script budget, even when the text comes
// from the cache, since every link gets its own copy.
ActionInfo script_target(InspectionContext& context, const ModelDictionary& action, LinkWalkState& state) {
  const ActionInfo unavailable = NamedAction{"JavaScript"};
  if (state.script_budget == 0) return unavailable;
  const ModelObject* js = resolved_entry(context, action, "JS");
  if (js == nullptr) return unavailable;
  std::string text;
  if (const brenvik::ModelStream* stream = js->as_stream()) {
    // Streams that failed before are not decoded again, which keeps many links to one bad stream
    // cheap.
    if (std::find(state.failed_sources.begin(), state.failed_sources.end(), stream) != state.failed_sources.end()) {
      return unavailable;
    }
    if (auto cached = state.sources.find(stream); cached != state.sources.end()) {
      text = cached->second;
    } else {
      auto decoded = brenvik::model_decode_stream(*stream, script_source_limit);
      if (!decoded) {
        // The oldest failure is forgotten first; its stream would only be decoded once more if it
        // came up again.
        if (state.failed_sources.size() >= failure_memo_limit) state.failed_sources.pop_front();
        state.failed_sources.push_back(stream);
        return unavailable;
      }
      text = pdf::decode_text_string(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
      state.sources.emplace(stream, text);
    }
  } else if (const brenvik::ModelString* s = js->as_string()) {
    if (s->bytes.size() > script_source_limit) return unavailable;
    text = pdf::decode_text_string(s->bytes);
  } else {
    return unavailable;
  }
  if (text.size() > state.script_budget) {
    // The first text that does not fit ends the budget for good, even if shorter scripts follow.
    // inspect_link takes the zero as its sign to give the notice.
    state.script_budget = 0;
    return unavailable;
  }
  state.script_budget -= text.size();
  return ScriptAction{std::move(text)};
}

}  // namespace

// All or nothing: a bad count, a missing or non-finite number, or a point outside the rectangle
// gives no quads at all. 8192 numbers make 1024 quads.
std::vector<std::array<float, 8>> collect_link_quads(const std::vector<std::optional<float>>& numbers,
                                                     const std::array<float, 4>& rect) {
  std::vector<std::array<float, 8>> quads;
  if (numbers.empty() || numbers.size() > 8192 || numbers.size() % 8 != 0) return quads;
  for (const auto& n : numbers) {
    if (!n || !std::isfinite(*n)) return {};
  }
  for (std::size_t i = 0; i < numbers.size(); i += 2) {
    const float x = *numbers[i];
    const float y = *numbers[i + 1];
    // Points may lie up to 0.01 outside the rectangle, which absorbs rounding in the stored
    // numbers.
    if (x < rect[0] - 0.01f || x > rect[2] + 0.01f || y < rect[1] - 0.01f || y > rect[3] + 0.01f) return {};
  }
  std::vector<Quad> all(numbers.size() / 8);
  for (std::size_t i = 0; i < numbers.size(); ++i) all[i / 8][i % 8] = *numbers[i];
  // A view into all, which must stay alive and unchanged until the loop ends.
  std::span<const Quad> rest = all;
  while (auto q = next_solid_quad(rest)) quads.push_back(*q);
  return quads;
}

// Adds one link to the report, or returns early without one when its rectangle or target is
// missing. Quads are optional: if they cannot be read or paid for, the link is still added without
// them.
void inspect_link(InspectionContext& context, const ModelDictionary& link, std::uint64_t page_index,
                  std::uint64_t annot_index, InspectionReport& report, std::uint64_t& budget, LinkWalkState& state) {
  const ModelDictionary* action = dictionary_entry(context, link, "A");
  // Set before the checks below, so a link that is dropped later still marks the document as
  // having actions.
  if (action != nullptr && name_is(resolved_entry(context, *action, "S"), "JavaScript")) report.has_actions = true;
  const ModelObject* rect_value = link.get("Rect");
  if (rect_value == nullptr) return;
  LinkInfo info;
  info.page_index = page_index;
  info.annot_index = annot_index;
  info.rect = read_rect(*resolved_entry(context, link, "Rect"));
  // A Dest entry takes precedence over the action. If it does not resolve, the link is dropped and
  // the action is not tried.
  if (const ModelObject* dest = link.get("Dest")) {
    auto destination = resolve_destination(context, *dest);
    if (!destination) return;
    info.target = GoToAction{*destination};
  } else {
    if (action == nullptr) return;
    if (name_is(resolved_entry(context, *action, "S"), "JavaScript")) {
      info.target = script_target(context, *action, state);
    } else {
      std::optional<ActionInfo> read = read_action(context, *action, budget);
      if (!read) return;
      if (UriAction* uri = std::get_if<UriAction>(&*read)) {
        if (auto joined = resolve_link_uri(report.base_uri, uri->uri)) {
          // read_action was given the same budget for the raw text, so only the growth is charged
          // here: 20 bytes joined to 50 cost 30. If that does not fit, the address stays as it was
          // read.
          const std::uint64_t growth = joined->size() > uri->uri.size() ? joined->size() - uri->uri.size() : 0;
          if (growth <= budget) {
            budget -= growth;
            uri->uri = std::move(*joined);
          }
        }
      }
      info.target = std::move(*read);
    }
  }
  if (const ModelObject* quads = link.get("QuadPoints")) {
    const ObjectId* id = quads->as_reference();
    // 32 is the cost of one quad, eight floats of four bytes; with less left, reading the array
    // would be wasted work.
    const bool read = budget >= 32 && (id == nullptr || !state.oversized_quads.contains(*id));
    if (read) {
      auto resolved = context.source().resolve(*quads);
      const ModelArray* items = resolved ? (*resolved)->as_array() : nullptr;
      if (items != nullptr && items->size() <= 8192) {
        std::vector<std::optional<float>> numbers;
        numbers.reserve(items->size());
        for (const ModelObject& item : *items) {
          auto value = context.source().resolve(item);
          // An item that does not resolve leaves an empty place instead of being skipped, so the
          // count stays right and collect_link_quads refuses the array.
          numbers.push_back(value ? number_value(*value) : std::nullopt);
        }
        std::vector<std::array<float, 8>> found = collect_link_quads(numbers, info.rect);
        const std::uint64_t cost = 32 * found.size();
        if (cost > budget) {
          // Remembered by object number, so later links that share the array skip it. An array
          // written directly in the link has no number to remember.
          if (id != nullptr) state.oversized_quads.insert(*id);
        } else {
          budget -= cost;
          info.quads = std::move(found);
        }
      }
    }
  }
  // Needs a script that was really withheld: a last script that uses up the budget exactly still
  // has its text and gives no notice.
  if (const NamedAction* named = std::get_if<NamedAction>(&info.target);
      named != nullptr && named->name == "JavaScript" && state.script_budget == 0 && !state.notice_given) {
    report.notices.push_back(
        "Link JavaScript sources reached the 4 MiB document inspection limit; remaining JavaScript actions are "
        "unavailable.");
    state.notice_given = true;
  }
  report.links.push_back(std::move(info));
}

}  // namespace varnosta::render::detail
