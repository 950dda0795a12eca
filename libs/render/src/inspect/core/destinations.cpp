/*
 * Turns destination and action objects into plain values for the inspection report.
 * resolve_destination follows names and dictionaries until it reaches an array with a page and a
 * view, which read_view interprets. The first name it meets fills the context's table of named
 * destinations, and later lookups share that table. read_action picks the action by its type and
 * calls on the other two for jumps; where details cannot be given, it often falls back to an
 * action that carries only a name.
 */
#include "render/inspect/inspection_context.hpp"

#include "base/utf8.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace varnosta::render {
namespace {

using brenvik::ModelArray;

constexpr std::uint32_t destination_depth_limit = 8;
// Total bytes of keys the table may copy, 16 MiB.
constexpr std::uint64_t destination_key_allowance = 16777216;

void build_named_destinations(InspectionContext& context) {
  // The empty table is created before anything can fail, so a document without names is not
  // searched again at each lookup.
  context.named_destinations.emplace();
  auto catalog = context.source().catalog();
  if (!catalog) return;
  const ModelDictionary* names = dictionary_entry(context, **catalog, "Names");
  if (names == nullptr) return;
  const ModelDictionary* dests = dictionary_entry(context, *names, "Dests");
  if (dests == nullptr) return;
  // Keys are taken as their bytes, Strings and Names alike; the tree
  // walk itself is the shared name-tree reader's, without text decoding.
  std::uint64_t allowance = destination_key_allowance;
  walk_name_tree(context, *dests, [&](const ModelObject& key, const ModelObject& value) {
    const std::string* bytes = nullptr;
    if (const brenvik::ModelString* s = key.as_string()) bytes = &s->bytes;
    if (const brenvik::ModelName* n = key.as_name()) bytes = &n->bytes;
    // A key that does not fit is skipped without ending the walk, so shorter keys after it can
    // still be taken.
    if (bytes == nullptr || bytes->size() > allowance) return;
    allowance -= bytes->size();
    // The first entry for a key wins; later duplicates are ignored, though their bytes are still
    // charged.
    context.named_destinations->try_emplace(*bytes, value);
  });
}

std::optional<float> finite(std::optional<float> v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

}  // namespace

// Missing or non-finite numbers stay empty for XYZ, FitH and FitV, and the view keeps its kind.
// The bounding-box variants are treated like the plain ones.
DestinationView read_view(std::string_view name, const std::array<std::optional<float>, 4>& p) {
  DestinationView view;
  if (name == "XYZ") {
    view.kind = ViewKind::XYZ;
    view.numbers[0] = finite(p[0]);
    view.numbers[1] = finite(p[1]);
    // A zoom of zero or less is left empty, like a missing one.
    if (auto zoom = finite(p[2]); zoom && *zoom > 0) view.numbers[2] = zoom;
  } else if (name == "Fit" || name == "FitB") {
    view.kind = ViewKind::Fit;
  } else if (name == "FitH" || name == "FitBH") {
    view.kind = ViewKind::FitH;
    view.numbers[0] = finite(p[0]);
  } else if (name == "FitV" || name == "FitBV") {
    view.kind = ViewKind::FitV;
    view.numbers[0] = finite(p[0]);
  } else if (name == "FitR" && std::all_of(p.begin(), p.end(), [](auto v) { return finite(v).has_value(); })) {
    view.kind = ViewKind::FitR;
    view.numbers = {std::min(*p[0], *p[2]), std::min(*p[1], *p[3]), std::max(*p[0], *p[2]),
                    std::max(*p[1], *p[3])};
  } else {
    view.kind = ViewKind::PageOnly;
  }
  return view;
}

// Each round either follows one step, from a name to its value or from a dictionary to its D
// entry, or ends at an array. The depth limit stops chains that lead back to themselves; counted
// from zero it allows nine rounds.
std::optional<Destination> resolve_destination(InspectionContext& context, const ModelObject& start,
                                               std::uint32_t depth) {
  const ModelObject* value = &start;
  for (; depth <= destination_depth_limit; ++depth) {
    auto resolved = context.source().resolve(*value);
    if (!resolved) return std::nullopt;
    const ModelObject& object = **resolved;
    const std::string* key = nullptr;
    if (const brenvik::ModelString* s = object.as_string()) key = &s->bytes;
    if (const brenvik::ModelName* n = object.as_name()) key = &n->bytes;
    if (key != nullptr) {
      // Built only when a name is first met, so documents with direct destinations never pay for
      // the walk.
      if (!context.named_destinations) build_named_destinations(context);
      if (auto found = context.named_destinations->find(*key); found != context.named_destinations->end()) {
        value = &found->second;
        continue;
      }
      auto catalog = context.source().catalog();
      if (!catalog) return std::nullopt;
      // Names not in the tree are looked up in the catalog's own Dests dictionary.
      const ModelDictionary* dests = dictionary_entry(context, **catalog, "Dests");
      const ModelObject* entry = dests ? dests->get(*key) : nullptr;
      if (entry == nullptr) return std::nullopt;
      value = entry;
      continue;
    }
    if (const ModelDictionary* d = DocumentView::dictionary_of(&object)) {
      value = d->get("D");
      if (value == nullptr) return std::nullopt;
      continue;
    }
    const ModelArray* items = object.as_array();
    if (items == nullptr || items->empty()) return std::nullopt;
    Destination destination;
    const ModelObject& page = (*items)[0];
    // The page is looked up by its reference, which therefore must not be resolved first. A
    // reference that is not a known page gives no destination.
    if (const ObjectId* id = page.as_reference()) {
      auto found = context.page_numbers.find(*id);
      if (found == context.page_numbers.end()) return std::nullopt;
      destination.page = found->second;
    } else if (const std::int64_t* i = page.as_integer(); i != nullptr && *i >= 0) {
      // An integer is taken as the page index as it stands, without comparing it with the number
      // of pages.
      destination.page = static_cast<std::uint64_t>(*i);
    } else {
      return std::nullopt;
    }
    const brenvik::ModelName* name = items->size() > 1 ? (*items)[1].as_name() : nullptr;
    std::array<std::optional<float>, 4> numbers{};
    // The view's numbers start at the third item; places past the end of a short array stay empty.
    for (std::size_t i = 0; i < 4 && i + 2 < items->size(); ++i) numbers[i] = number_value(&(*items)[i + 2]);
    destination.view = name ? read_view(name->bytes, numbers) : DestinationView{ViewKind::PageOnly, {}};
    return destination;
  }
  return std::nullopt;
}

namespace {

std::optional<std::string> budgeted_name(std::string_view bytes, std::uint64_t& budget) {
  return budgeted_name_text(bytes, budget);
}

ActionInfo named(std::string name) { return NamedAction{std::move(name)}; }

}  // namespace

// Returns nothing when the type is missing or when a URI or GoTo action lacks a usable target.
// Other kinds fall back to a named action, so the report still shows that something is there.
std::optional<ActionInfo> read_action(InspectionContext& context, const ModelDictionary& action,
                                      std::uint64_t& budget) {
  const std::optional<std::string> type = name_as_string(context, action, "S");
  if (!type) return std::nullopt;
  if (*type == "URI") {
    const ModelObject* uri = resolved_entry(context, action, "URI");
    const brenvik::ModelString* s = uri ? uri->as_string() : nullptr;
    if (s == nullptr) return std::nullopt;
    auto text = budgeted_name(s->bytes, budget);
    // Without text to give, the action is still reported by its type.
    if (!text) return named("URI");
    return UriAction{std::move(*text)};
  }
  if (*type == "GoTo") {
    const ModelObject* d = action.get("D");
    if (d == nullptr) return std::nullopt;
    auto destination = resolve_destination(context, *d);
    if (!destination) return std::nullopt;
    return GoToAction{*destination};
  }
  if (*type == "GoToR") {
    auto file = file_spec_name(context, action);
    if (!file) return named("GoToR");
    // The third value tells the two sources of this action apart: false for GoToR, true for
    // Launch.
    OpenFileAction open{std::move(*file), std::nullopt, false, read_new_window(context, action)};
    if (const ModelObject* d = resolved_entry(context, action, "D")) {
      constexpr std::size_t limit = 1024;
      if (d->as_name() != nullptr || d->as_string() != nullptr) {
        const std::string& raw = d->as_name() ? d->as_name()->bytes : d->as_string()->bytes;
        // The size is checked before decoding to bound the work and again afterwards, because the
        // decoded text can be longer than the raw bytes.
        if (raw.size() > limit) return named("GoToR");
        std::string text = d->as_name() ? base::utf8_lossy(raw) : pdf::decode_text_string(raw);
        if (text.empty() || text.size() > limit) return named("GoToR");
        open.destination = std::move(text);
      } else if (const ModelArray* items = d->as_array();
                 items != nullptr && !items->empty() && (*items)[0].as_integer() && *(*items)[0].as_integer() >= 0) {
        Destination destination;
        // Only page numbers are accepted here. A page reference would point into this document,
        // not into the file being opened.
        destination.page = static_cast<std::uint64_t>(*(*items)[0].as_integer());
        std::array<std::optional<float>, 4> numbers{};
        for (std::size_t i = 0; i < 4 && i + 2 < items->size(); ++i) numbers[i] = number_value(&(*items)[i + 2]);
        const brenvik::ModelName* view = items->size() > 1 ? (*items)[1].as_name() : nullptr;
        // An array without a view name falls through to PageOnly in read_view.
        destination.view = read_view(view ? std::string_view(view->bytes) : std::string_view(), numbers);
        open.destination = destination;
      } else {
        return named("GoToR");
      }
    }
    return open;
  }
  if (*type == "Launch") {
    // Launch actions with a Win entry are reported by name only, and their file is not read.
    if (action.get("Win") != nullptr) return named("Launch");
    auto file = file_spec_name(context, action);
    if (!file) return named("Launch");
    const std::optional<bool> new_window = read_new_window(context, action);
    // Backslashes count as separators only when the name has no slash: "a\b.pdf" becomes
    // "a/b.pdf", while a name that has both is left alone.
    if (file->find('/') == std::string::npos) std::replace(file->begin(), file->end(), '\\', '/');
    const std::size_t slash = file->rfind('/');
    const std::string_view last = slash == std::string::npos ? std::string_view(*file)
                                                             : std::string_view(*file).substr(slash + 1);
    // The extension is looked for in the last path segment, which must be longer than ".pdf"
    // itself. Files that do not match are reported by name only.
    if (last.size() > 4 && base::eq_ignore_ascii_case(last.substr(last.size() - 4), ".pdf")) {
      return OpenFileAction{std::move(*file), std::nullopt, true, new_window};
    }
    return named("Launch");
  }
  if (*type == "SetOCGState") {
    SetLayerStateAction set;
    const ModelObject* state = resolved_entry(context, action, "State");
    if (const ModelArray* items = state ? state->as_array() : nullptr) {
      std::optional<LayerState> current;
      // A state name applies to every reference after it until the next name: OFF, 5, 6, ON, 7
      // turns 5 and 6 off and 7 on. References before the first name, or after an unknown one, are
      // skipped. Items past the first 256 are ignored.
      for (std::size_t i = 0; i < items->size() && i < 256; ++i) {
        const ModelObject& item = (*items)[i];
        if (const brenvik::ModelName* n = item.as_name()) {
          current = n->bytes == "ON"       ? std::optional(LayerState::On)
                    : n->bytes == "OFF"    ? std::optional(LayerState::Off)
                    : n->bytes == "Toggle" ? std::optional(LayerState::Toggle)
                                           : std::nullopt;
        } else if (const ObjectId* id = item.as_reference(); id != nullptr && current) {
          set.changes.emplace_back(*current, *id);
        }
      }
    }
    const ModelObject* preserve = resolved_entry(context, action, "PreserveRB");
    // True unless the entry is a boolean that says false; a missing or mistyped value counts as
    // true.
    set.preserve_radio_buttons = preserve == nullptr || preserve->as_boolean() == nullptr || *preserve->as_boolean();
    return set;
  }
  // Types not handled above are reported by name, charged by length. One that exceeds the budget
  // is not copied and leaves the budget unchanged.
  if (type->size() > budget) return named("");
  budget -= type->size();
  return named(*type);
}

}  // namespace varnosta::render
