// Optional content, fonts, the document's names, the collection and the
// open action.
#include "resources.hpp"

#include "base/utf8.hpp"
#include "fonts/script_runs.hpp"
#include "fonts/standard_fonts.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace varnosta::render::detail {

using brenvik::ModelArray;

namespace {

// A null object or one that is not a name counts as no match, so callers can pass the result of a
// lookup straight in.
bool name_is(const ModelObject* object, std::string_view name) {
  const brenvik::ModelName* n = object ? object->as_name() : nullptr;
  return n != nullptr && n->bytes == name;
}

const ModelArray* array_entry(InspectionContext& context, const ModelDictionary& dict, std::string_view key) {
  const ModelObject* value = resolved_entry(context, dict, key);
  return value ? value->as_array() : nullptr;
}

// Only references are kept, since groups are matched by object id and a direct object has none. A
// null array leaves the set as it is.
void collect_reference_set(const ModelArray* items, std::set<ObjectId>& set) {
  if (items == nullptr) return;
  for (const ModelObject& item : *items) {
    if (const ObjectId* id = item.as_reference()) set.insert(*id);
  }
}

// Bounds the whole flattened list, not one array, because each level of the recursion appends to
// the same output.
constexpr std::size_t order_entry_limit = 4096;

// Flattens the nested order array in reading order. A reference to a known group becomes its layer
// index, and a nested array is walked one level deeper, with its leading string, if it has one,
// listed first as a heading. For example [A [(Tools) B]] gives A at depth 0, the heading Tools at
// depth 0 and B at depth 1.
void list_oc_order(InspectionContext& context, const ModelArray& elements, std::uint32_t depth,
                   const std::map<ObjectId, std::size_t>& groups, std::set<ObjectId>& visited,
                   std::map<ObjectId, std::string>& labels, std::vector<LayerOrderItem>& out) {
  // Arrays nested directly in one another never enter visited, so this is what bounds the
  // recursion for them. Depths 0 to 32 are listed and deeper content is dropped.
  if (depth > 32) return;
  for (const ModelObject& element : elements) {
    if (out.size() >= order_entry_limit) return;
    if (const ObjectId* id = element.as_reference()) {
      // Groups are looked up before visited is touched, so the same group may appear in the order
      // more than once.
      if (auto found = groups.find(*id); found != groups.end()) {
        LayerOrderItem& entry = out.emplace_back();
        entry.depth = depth;
        entry.item = found->second;
        continue;
      }
      // A referenced array is expanded only the first time it is met, which ends the walk when an
      // array leads back to itself.
      if (!visited.insert(*id).second) continue;
    }
    auto resolved = context.source().resolve(element);
    const ModelArray* items = resolved ? (*resolved)->as_array() : nullptr;
    if (items == nullptr) continue;
    std::size_t rest = 0;
    if (!items->empty()) {
      auto head = context.source().resolve((*items)[0]);
      const brenvik::ModelString* s = head ? (*head)->as_string() : nullptr;
      if (s != nullptr) {
        const auto label_of = [&] {
          const std::string text = pdf::decode_text_string(s->bytes);
          // The first 256 characters.
          std::size_t pos = 0;
          // Counts decoded characters rather than bytes, so the cut falls between characters and
          // never inside a multi-byte sequence.
          for (std::size_t count = 0; pos < text.size() && count < 256; ++count) base::decode_utf8_lossy(text, pos);
          return text.substr(0, pos);
        };
        std::string label;
        if (const ObjectId* head_id = (*items)[0].as_reference()) {
          // Labels held in a referenced string are kept by object id, so a string shared by many
          // arrays is decoded once.
          auto [it, inserted] = labels.try_emplace(*head_id);
          if (inserted) it->second = label_of();
          label = it->second;
        } else {
          label = label_of();
        }
        // The heading sits at the depth of the array that contains it, while the items it heads go
        // one deeper.
        LayerOrderItem& entry = out.emplace_back();
        entry.depth = depth;
        entry.item.emplace<std::string>(std::move(label));
        rest = 1;
      }
    }
    if (rest == 1) {
      // The label has already been listed, so the walk goes on with a copy of the elements after
      // it.
      const ModelArray tail(items->begin() + 1, items->end());
      list_oc_order(context, tail, depth + 1, groups, visited, labels, out);
    } else {
      // An array without a label still indents its content, but adds no item of its own.
      list_oc_order(context, *items, depth + 1, groups, visited, labels, out);
    }
  }
}

}  // namespace

// Works in dependent stages: the default configuration yields the visibility sets, these decide
// the state of each layer, and the order list then refers to layers by their position in the
// report. Radio groups and order are cleared first, so an early return leaves them empty and not
// stale.
void inspect_optional_content(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report) {
  report.radio_groups.clear();
  report.layer_order.clear();
  const ModelDictionary* properties = dictionary_entry(context, catalog, "OCProperties");
  if (properties == nullptr) return;
  std::set<ObjectId> off;
  std::set<ObjectId> on;
  bool base_off = false;
  // States taken from the groups' own usage dictionaries. A group present here ignores the ON and
  // OFF lists and the base state.
  std::map<ObjectId, bool> view_states;
  const ModelDictionary* config = dictionary_entry(context, *properties, "D");
  if (config != nullptr) {
    collect_reference_set(array_entry(context, *config, "OFF"), off);
    base_off = name_is(resolved_entry(context, *config, "BaseState"), "OFF");
    collect_reference_set(array_entry(context, *config, "ON"), on);
    if (const ModelArray* usage = array_entry(context, *config, "AS")) {
      std::size_t groups_examined = 0;
      // Reads at most 256 usage entries and 4096 group elements over all of them together.
      // Elements that are not references count towards the second limit too.
      for (std::size_t i = 0; i < usage->size() && i < 256 && groups_examined < 4096; ++i) {
        auto entry = context.source().resolve((*usage)[i]);
        const ModelDictionary* app = entry ? DocumentView::dictionary_of(*entry) : nullptr;
        // Entries for other events, such as printing, have no bearing on what is shown on screen.
        if (app == nullptr || !name_is(resolved_entry(context, *app, "Event"), "View")) continue;
        const ModelArray* category = array_entry(context, *app, "Category");
        if (category == nullptr) continue;
        bool counts = false;
        // The category must also name View, looked for among its first 16 elements only.
        for (std::size_t c = 0; c < category->size() && c < 16; ++c) counts = counts || name_is(&(*category)[c], "View");
        if (!counts) continue;
        const ModelArray* ocgs = array_entry(context, *app, "OCGs");
        if (ocgs == nullptr) continue;
        for (const ModelObject& element : *ocgs) {
          if (groups_examined >= 4096) break;
          ++groups_examined;
          const ObjectId* id = element.as_reference();
          if (id == nullptr) continue;
          auto group = context.source().resolve(element);
          const ModelDictionary* g = group ? DocumentView::dictionary_of(*group) : nullptr;
          const ModelDictionary* usage_dict = g ? dictionary_entry(context, *g, "Usage") : nullptr;
          const ModelDictionary* view = usage_dict ? dictionary_entry(context, *usage_dict, "View") : nullptr;
          if (view == nullptr) continue;
          const ModelObject* state = resolved_entry(context, *view, "ViewState");
          if (!name_is(state, "ON") && !name_is(state, "OFF")) continue;
          // The state starts as visible and only OFF lowers it. A state that is neither ON nor OFF
          // has been skipped above, so it creates no override.
          auto [it, inserted] = view_states.try_emplace(*id, true);
          if (name_is(state, "OFF")) it->second = false;
        }
      }
    }
  }
  if (const ModelArray* ocgs = array_entry(context, *properties, "OCGs")) {
    std::set<ObjectId> listed;
    for (const ModelObject& element : *ocgs) {
      const ObjectId* id = element.as_reference();
      if (id == nullptr) continue;
      auto group = context.source().resolve(element);
      const ModelDictionary* g = group ? DocumentView::dictionary_of(*group) : nullptr;
      // A group listed twice gives one layer, at its first position. The dictionary test runs
      // first, so an unusable group is never recorded as listed.
      if (g == nullptr || !listed.insert(*id).second) continue;
      // OFF beats ON when a group is in both. With a base state of OFF, a group in neither list is
      // hidden; with any other base state it is visible.
      bool visible = !off.contains(*id) && (on.contains(*id) || !base_off);
      if (auto state = view_states.find(*id); state != view_states.end()) visible = state->second;
      std::string name = read_budgeted_text(context, *g, "Name").value_or("Layer");
      report.layers.push_back({std::move(name), *id, visible, visible});
    }
  }
  if (config == nullptr) return;
  if (const ModelArray* radio = array_entry(context, *config, "RBGroups")) {
    // Limits the member ids over all radio groups together. A group that crosses the limit is cut
    // short, and the groups after it are not read.
    std::size_t budget = 4096;
    for (const ModelObject& element : *radio) {
      if (budget == 0) break;
      auto group = context.source().resolve(element);
      const ModelArray* members = group ? (*group)->as_array() : nullptr;
      if (members == nullptr) continue;
      std::vector<ObjectId> ids;
      for (const ModelObject& member : *members) {
        if (ids.size() >= budget) break;
        if (const ObjectId* id = member.as_reference()) ids.push_back(*id);
      }
      budget -= ids.size();
      // A group with fewer than two members has nothing to switch between and is left out, though
      // its ids have still been charged to the budget.
      if (ids.size() >= 2) report.radio_groups.push_back(std::move(ids));
    }
  }
  std::map<ObjectId, std::size_t> indexes;
  // Maps each group to its position in report.layers, so that list must keep its order once
  // layer_order has been built from it.
  for (std::size_t i = 0; i < report.layers.size(); ++i) indexes.try_emplace(report.layers[i].group, i);
  // Read without resolving, because the id of a referenced order array is needed below. Marking it
  // visited keeps the array from being expanded again inside itself.
  if (const ModelObject* order = config->get("Order")) {
    std::set<ObjectId> visited;
    if (const ObjectId* id = order->as_reference()) visited.insert(*id);
    auto resolved = context.source().resolve(*order);
    if (const ModelArray* items = resolved ? (*resolved)->as_array() : nullptr) {
      std::map<ObjectId, std::string> labels;
      list_oc_order(context, *items, 0, indexes, visited, labels, report.layer_order);
    }
  }
}

namespace {

// Indexed by fonts::StandardFont, so the order must follow that type. Within each of the three
// text families the faces run regular, bold, italic, bold italic, which choose_substitute relies
// on when it adds an offset.
constexpr std::array<std::string_view, 14> face_names = {
    "Helvetica",   "Helvetica-Bold",  "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman",
    "Times-Bold",  "Times-Italic",    "Times-BoldItalic",  "Courier",               "Courier-Bold",
    "Courier-Oblique", "Courier-BoldOblique", "Symbol",   "ZapfDingbats"};

std::string_view face_name(fonts::StandardFont font) {
  return font < face_names.size() ? face_names[font] : std::string_view("Helvetica");
}

// Tries the sources from most to least specific and stops at the first that answers: a standard
// font name, a bundled family, the declared script, then the descriptor flags. Each path sets a
// reason, but the script path leaves the substitute unset, which means nothing is drawn.
void choose_substitute(const std::string& name, std::optional<std::string>& ordering, std::uint32_t flags,
                       FontInfo& info) {
  if (auto match = fonts::standard_font_for_name(name)) {
    info.substitute = std::string(face_name(match->font));
    info.reason = match->approximate
                      ? "not embedded and not a known family, but its name hints at one (Serif, Roman or Mono), so "
                        "the nearest standard-14 face was chosen from that hint"
                      : "names one of the standard 14 fonts, or a well-known alias of one, whose metrics are exact";
    return;
  }
  const std::vector<fonts::BuiltinFace> faces = fonts::bundled_faces_for_family(name);
  if (!faces.empty()) {
    info.substitute = faces.front().family + " " + faces.front().style;
    info.reason = "this exact family is available, so no other family was chosen";
    return;
  }
  static constexpr std::array<std::string_view, 5> cjk = {"CNS1", "GB1", "Japan1", "Korea1", "KR"};
  if (ordering && std::find(cjk.begin(), cjk.end(), *ordering) != cjk.end()) {
    info.reason =
        "no licensed face is available for the script this font declares, so nothing is drawn for it rather than "
        "the wrong glyphs";
    return;
  }
  // Bits of the descriptor's Flags entry; 262144 is 1 << 18. When the flags are missing the value
  // is 0, which leads to plain Helvetica.
  const bool fixed = (flags & 1) != 0;
  const bool serif = (flags & 2) != 0;
  const bool italic = (flags & 64) != 0;
  const bool bold = (flags & 262144) != 0;
  const fonts::StandardFont family = fixed ? fonts::courier : serif ? fonts::times_roman : fonts::helvetica;
  // Fixed pitch has already won over serif in picking the family. Flags of 66 are 2 + 64, serif
  // and italic, so the face is two places after times_roman, which is Times-Italic in the table.
  const fonts::StandardFont face =
      static_cast<fonts::StandardFont>(family + (bold && italic ? 3 : italic ? 2 : bold ? 1 : 0));
  info.substitute = std::string(face_name(face));
  info.reason = "not embedded and not a known family, so the nearest standard-14 face was chosen by its descriptor flags";
}

// Accepts six capital letters, a plus sign and at least one more character. ABCDEF+Arial passes,
// while ABCDEF+ alone is too short, so removing the seven-character prefix never leaves an empty
// name.
bool is_subset_tag(std::string_view name) {
  if (name.size() < 8 || name[6] != '+') return false;
  return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

// Walks the fonts page by page and keeps one entry for each combination of name, subtype and
// embedding. The first font met supplies the other fields, such as the encoding. Pages whose fonts
// can't be read are passed over.
void inspect_fonts(InspectionContext& context, InspectionReport& report) {
  std::set<std::tuple<std::string, std::string, bool>> distinct;
  for (const ObjectId& page : context.page_ids) {
    auto fonts_of_page = context.source().page_fonts(page);
    if (!fonts_of_page) continue;
    for (const auto& [resource_name, font] : *fonts_of_page) {
      FontInfo info;
      const ModelObject* base_font = font->get("BaseFont");
      const std::string raw = base_font && base_font->as_name() ? base::utf8_lossy(base_font->as_name()->bytes)
                                                                 : std::string("(unnamed)");
      info.subset = is_subset_tag(raw);
      // The tag is removed before duplicates are sought, so different subsets of one font merge
      // into a single entry.
      info.name = info.subset ? raw.substr(7) : raw;
      info.subtype = name_as_string(context, *font, "Subtype").value_or("");
      if (const ModelObject* encoding = resolved_entry(context, *font, "Encoding")) {
        if (const brenvik::ModelName* n = encoding->as_name()) {
          info.encoding = base::utf8_lossy(n->bytes);
        } else if (encoding->as_dictionary() != nullptr) {
          info.encoding = "Custom";
        } else if (encoding->as_stream() != nullptr) {
          info.encoding = "Embedded CMap";
        }
      }
      const ModelDictionary* descendant = nullptr;
      if (const ModelArray* descendants = array_entry(context, *font, "DescendantFonts"); descendants && !descendants->empty()) {
        auto first = context.source().resolve((*descendants)[0]);
        if (first) descendant = DocumentView::dictionary_of(*first);
      }
      const ModelDictionary* descriptor = dictionary_entry(context, *font, "FontDescriptor");
      // A composite font keeps its descriptor on the descendant font, so that one is used when the
      // font has none itself. Only the first descendant is looked at.
      if (descriptor == nullptr && descendant != nullptr) descriptor = dictionary_entry(context, *descendant, "FontDescriptor");
      // The glyphs of a Type3 font are content streams inside the font itself, so there is no font
      // file to look for.
      if (info.subtype == "Type3") {
        info.embedded = true;
      } else {
        // A font file is a stream: an entry that resolves to anything else
        // (null, a missing object) embeds nothing.
        const auto font_file = [&](std::string_view key) {
          const ModelObject* file = resolved_entry(context, *descriptor, key);
          return file != nullptr && file->as_stream() != nullptr;
        };
        // The null test has to come first, since font_file dereferences the descriptor.
        info.embedded = descriptor != nullptr &&
                        (font_file("FontFile") || font_file("FontFile2") || font_file("FontFile3"));
      }
      std::uint32_t flags = 0;
      if (descriptor != nullptr) {
        const ModelObject* f = resolved_entry(context, *descriptor, "Flags");
        // A negative value or one above 32 bits is ignored and not truncated, which leaves the
        // flags at 0.
        if (f != nullptr && f->as_integer() && *f->as_integer() >= 0 && *f->as_integer() <= 0xFFFFFFFF) {
          flags = static_cast<std::uint32_t>(*f->as_integer());
        }
      }
      std::optional<std::string> ordering;
      if (descendant != nullptr) {
        if (const ModelDictionary* system = dictionary_entry(context, *descendant, "CIDSystemInfo")) {
          ordering = read_text_entry(context, *system, "Ordering");
        }
      }
      if (!info.embedded) choose_substitute(info.name, ordering, flags, info);
      if (!distinct.emplace(info.name, info.subtype, info.embedded).second) continue;
      report.fonts.push_back(std::move(info));
    }
  }
  // Being stable, the sort leaves fonts with equal names in the order in which the pages
  // introduced them.
  std::stable_sort(report.fonts.begin(), report.fonts.end(),
                   [](const FontInfo& a, const FontInfo& b) { return a.name < b.name; });
}

namespace {

// Reads a name or string as text and charges the larger of its raw and decoded sizes. Take 12 raw
// bytes that decode to 20: a budget of 100 drops to 80, a budget of 15 gives no text and drops to
// 3, and a budget of 11 gives no text and stays at 11, because the value is never decoded.
std::optional<std::string> budgeted_value(InspectionContext& context, const ModelDictionary& dict, std::string_view key,
                                          std::uint64_t& budget) {
  const ModelObject* value = resolved_entry(context, dict, key);
  if (value == nullptr || (value->as_name() == nullptr && value->as_string() == nullptr)) return std::nullopt;
  const std::size_t raw = value->as_name() ? value->as_name()->bytes.size() : value->as_string()->bytes.size();
  if (raw > budget) return std::nullopt;
  std::string text = *model_text_value(*value);
  if (text.size() > budget) {
    // The decoding has been done even though its text is dropped, so the raw size is still paid
    // for.
    budget -= raw;
    return std::nullopt;
  }
  budget -= std::max<std::uint64_t>(raw, text.size());
  return text;
}

}  // namespace

// Appends the files of the name tree first, because the collection's initial document is then
// found among them by key. The open action comes last and depends on neither.
void inspect_names(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report,
                   std::uint64_t& budget) {
  // Files already in the report came from elsewhere, so the key search for the collection starts
  // after them.
  const std::size_t first_named = report.embedded_files.size();
  if (const ModelDictionary* names = dictionary_entry(context, catalog, "Names")) {
    if (const ModelDictionary* files = dictionary_entry(context, *names, "EmbeddedFiles")) {
      for (auto& [key, value] : name_tree_entries(context, *files, budget)) {
        EmbeddedFileInfo info;
        info.key = key;
        auto resolved = context.source().resolve(value);
        const ModelDictionary* spec = resolved ? DocumentView::dictionary_of(*resolved) : nullptr;
        std::optional<std::string> name;
        if (spec != nullptr) {
          if (const ModelDictionary* ef = dictionary_entry(context, *spec, "EF")) {
            // UF is consulted only when F is absent. An F that leads to no stream doesn't fall
            // back to it.
            const ModelObject* file = ef->get("F") ? resolved_entry(context, *ef, "F") : resolved_entry(context, *ef, "UF");
            if (const brenvik::ModelStream* stream = file ? file->as_stream() : nullptr) {
              const ModelObject* params = stream->dictionary.get("Params");
              auto resolved_params = params ? context.source().resolve(*params) : std::expected<const ModelObject*, ModelError>(nullptr);
              const ModelDictionary* p = resolved_params ? DocumentView::dictionary_of(*resolved_params) : nullptr;
              const ModelObject* size = p ? p->get("Size") : nullptr;
              // A declared size is taken as given unless it is missing, negative or not an
              // integer; then the length of the stream's content is used.
              if (size != nullptr && size->as_integer() != nullptr && *size->as_integer() >= 0) {
                info.size = static_cast<std::uint64_t>(*size->as_integer());
              } else {
                info.size = stream->content.size();
              }
            }
          }
          name = budgeted_value(context, *spec, "UF", budget);
          if (!name) name = budgeted_value(context, *spec, "F", budget);
          info.description = budgeted_value(context, *spec, "Desc", budget);
          // Depends on the key alone, so a description that was dropped for lack of budget is
          // still reported as present.
          info.has_description = spec->get("Desc") != nullptr;
        }
        // With neither file name usable, the tree key serves if the budget can pay for it. The
        // fixed word after that costs nothing, so each entry ends up with a name.
        if (!name) {
          if (key.size() <= budget) {
            budget -= key.size();
            name = key;
          } else {
            name = "attachment";
          }
        }
        info.name = std::move(*name);
        report.embedded_files.push_back(std::move(info));
      }
    }
    // The flag is only ever raised here, so actions found by earlier steps stay reported.
    if (names->get("JavaScript") != nullptr) report.has_actions = true;
  }

  report.collection.reset();
  if (const ModelDictionary* collection = dictionary_entry(context, catalog, "Collection")) {
    CollectionInfo info;
    const std::optional<std::string> view = name_as_string(context, *collection, "View");
    // A missing or unknown view falls through to Details.
    info.view = view == "T" ? CollectionView::Tile : view == "H" ? CollectionView::Hidden
                : view == "C" ? CollectionView::Custom : CollectionView::Details;
    const ModelObject* d = resolved_entry(context, *collection, "D");
    if (const brenvik::ModelString* s = d ? d->as_string() : nullptr) {
      const std::string key = pdf::decode_text_string(s->bytes);
      for (std::size_t i = first_named; i < report.embedded_files.size(); ++i) {
        if (report.embedded_files[i].key == key) {
          // The index counts from the start of embedded_files, not from first_named. It stays
          // unset when no key matches.
          info.initial_document = i;
          break;
        }
      }
    }
    report.collection = info;
  }

  // The default destination stands when there is no open action, when it is not a jump, or when
  // its target can't be resolved.
  report.open_destination = Destination{};
  const ModelObject* open = resolved_entry(context, catalog, "OpenAction");
  if (open == nullptr) return;
  const ModelObject* destination = nullptr;
  // A dictionary is an action and gives a destination only for GoTo. A stream is checked for
  // JavaScript alone, and any other value is taken to be the destination itself.
  if (const ModelDictionary* action = open->as_dictionary()) {
    if (name_is(resolved_entry(context, *action, "S"), "JavaScript")) report.has_actions = true;
    if (name_is(resolved_entry(context, *action, "S"), "GoTo")) destination = action->get("D");
  } else if (open->as_stream() != nullptr) {
    if (name_is(resolved_entry(context, open->as_stream()->dictionary, "S"), "JavaScript")) report.has_actions = true;
  } else {
    destination = open;
  }
  if (destination == nullptr) return;
  // Pages count from 0, so a document of 3 pages accepts 0 to 2.
  if (auto resolved = resolve_destination(context, *destination); resolved && resolved->page < context.page_count()) {
    report.open_destination = *resolved;
  }
}

}  // namespace varnosta::render::detail
