// render-inspect FILE [--password P] [--model]: the structure report of a
// file as JSON (keys in byte order), or the open error's text on stderr
// and exit status 2. --model reads the structure with the structure model
// only, without trying the object layer first.
#include "base/command_line.hpp"
#include "base/file_bytes.hpp"
#include "render/inspect/inspect_document.hpp"

#include <nlohmann/json.hpp>
#include <tool_args.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace {

using nlohmann::json;
using namespace varnosta::render;

// JSON has no infinity or NaN, so a float that is not finite becomes null.
json number(float v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

// Turns an empty optional into null, so the key stays in the report and a consumer can tell
// "absent" from an empty string or zero.
template <class T>
json optional_value(const std::optional<T>& v) {
  if (!v) return nullptr;
  return *v;
}

json id_json(const ObjectId& id) { return json::array({id.number, id.generation}); }

// The switch has no default, which lets the compiler warn when a new enumerator is not handled;
// the last return covers a value outside the enumeration.
std::string_view view_kind(ViewKind kind) {
  switch (kind) {
    case ViewKind::NoDestination: return "none";
    case ViewKind::PageOnly: return "page";
    case ViewKind::XYZ: return "XYZ";
    case ViewKind::Fit: return "Fit";
    case ViewKind::FitH: return "FitH";
    case ViewKind::FitV: return "FitV";
    case ViewKind::FitR: return "FitR";
  }
  return "none";
}

// A number that is missing keeps its place as null: 100, nothing, 2 becomes [100, null, 2].
// Dropping it would shift the later numbers into the wrong positions.
json view_json(const DestinationView& view) {
  json numbers = json::array();
  for (const auto& n : view.numbers) numbers.push_back(n ? number(*n) : json(nullptr));
  return {{"kind", view_kind(view.kind)}, {"numbers", numbers}};
}

json destination_json(const Destination& d) { return {{"page", d.page}, {"view", view_json(d.view)}}; }

// Picks the JSON shape at compile time from the variant's active type; "kind" tells the reader
// which other keys to expect. The last branch takes each type not named before it, so a new
// alternative without a `name` member fails to compile, while one that has it would be reported as
// "named" until it gets its own branch.
json action_json(const ActionInfo& action) {
  return std::visit(
      [](const auto& a) -> json {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, GoToAction>) {
          return {{"kind", "goto"}, {"destination", destination_json(a.destination)}};
        } else if constexpr (std::is_same_v<T, UriAction>) {
          return {{"kind", "uri"}, {"uri", a.uri}};
        } else if constexpr (std::is_same_v<T, ScriptAction>) {
          return {{"kind", "script"}, {"source", a.source}};
        } else if constexpr (std::is_same_v<T, SetLayerStateAction>) {
          json changes = json::array();
          // The changes stay an array in their stored order, so a group that occurs twice is
          // listed twice.
          for (const auto& [state, id] : a.changes) {
            changes.push_back({{"state", state == LayerState::On ? "ON" : state == LayerState::Off ? "OFF" : "Toggle"},
                               {"group", id_json(id)}});
          }
          return {{"kind", "set-layer-state"}, {"changes", changes}, {"preserve_rb", a.preserve_radio_buttons}};
        } else if constexpr (std::is_same_v<T, OpenFileAction>) {
          json destination = nullptr;
          if (a.destination) {
            // The JSON type tells the three cases apart: an object for a destination with page and
            // view, a string for one given by text, null for none.
            if (const auto* d = std::get_if<Destination>(&*a.destination)) {
              destination = destination_json(*d);
            } else {
              destination = std::get<std::string>(*a.destination);
            }
          }
          return {{"kind", "open-file"},
                  {"file", a.file},
                  {"destination", destination},
                  {"launch", a.launch},
                  {"new_window", optional_value(a.new_window)}};
        } else {
          return {{"kind", "named"}, {"name", a.name}};
        }
      },
      action);
}

// Calls itself for the children before building the entry, so the recursion goes as deep as the
// outline is nested. A leaf gets an empty array, not null.
json outline_json(const OutlineEntry& e) {
  json children = json::array();
  for (const OutlineEntry& c : e.children) children.push_back(outline_json(c));
  json colour = nullptr;
  if (e.colour) colour = json::array({(*e.colour)[0], (*e.colour)[1], (*e.colour)[2]});
  return {{"page", optional_value(e.page)},
          {"title", e.title},
          {"children", children},
          {"target", e.target ? action_json(*e.target) : json(nullptr)},
          {"colour", colour},
          {"view", view_json(e.view)},
          {"open", e.open},
          {"italic", e.italic},
          {"bold", e.bold}};
}

// Indexed by the numeric value of the field kind, so the order here must follow the enumeration. A
// new enumerator needs a new entry and a larger size, since operator[] does not check the range.
constexpr std::array<std::string_view, 8> field_kinds = {"text", "check-box", "radio-button", "push-button",
                                                         "combo-box", "list-box", "signature", "other"};
// Tied to the transition style enumeration in the same way: swapping two names here would mislabel
// transitions without any compile error.
constexpr std::array<std::string_view, 13> transition_styles = {"Split", "Blinds", "Box",   "Wipe",   "Dissolve",
                                                                "Glitter", "R",    "Fly",   "Push",   "Cover",
                                                                "Uncover", "Fade", "NoEffect"};

// Builds the whole report in memory. The value starts as null and becomes an object at the first
// assignment; nlohmann's default json type keeps object keys sorted, so the order of the
// assignments below has no effect on the output.
json report_json(const InspectionReport& r) {
  json out;
  out["version"] = r.version;
  out["file_size"] = r.file_size;
  json pages = json::array();
  for (const PageInfo& p : r.pages) {
    // The box and sizes go through number(), so a page with a coordinate that is not finite still
    // gets an entry, with null in that place.
    pages.push_back({{"label", p.label},
                     {"box", json::array({number(p.x0), number(p.y0), number(p.x1), number(p.y1)})},
                     {"width", number(p.width)},
                     {"height", number(p.height)},
                     {"rotation", p.rotation}});
  }
  out["pages"] = pages;
  // Holds pointers to the optionals so the strings are not copied into the table. The loop then
  // writes all six keys, with null for those the document lacks.
  const std::array<std::pair<const char*, const std::optional<std::string>*>, 6> info = {{
      {"title", &r.title}, {"author", &r.author}, {"subject", &r.subject},
      {"keywords", &r.keywords}, {"creator", &r.creator}, {"producer", &r.producer},
  }};
  for (const auto& [key, value] : info) out[key] = optional_value(*value);
  json other = json::array();
  // Written as [key, value] pairs instead of an object, which keeps the stored order and any
  // repeated key; an object would sort them and hold one value per key.
  for (const auto& [k, v] : r.other_info) other.push_back(json::array({k, v}));
  out["other_info"] = other;
  json outline = json::array();
  for (const OutlineEntry& e : r.outline) outline.push_back(outline_json(e));
  out["outline"] = outline;
  out["outline_truncated"] = r.outline_truncated;
  json fields = json::array();
  for (const FormFieldInfo& f : r.fields) {
    // Null marks a field without a rectangle, so it cannot be mistaken for a rectangle of four
    // zeros.
    json rect = nullptr;
    if (f.rect) rect = json::array({(*f.rect)[0], (*f.rect)[1], (*f.rect)[2], (*f.rect)[3]});
    fields.push_back({{"page", optional_value(f.page)},
                      {"name", f.name},
                      {"value", optional_value(f.value)},
                      {"alternate_name", optional_value(f.alternate_name)},
                      {"rect", rect},
                      {"has_action", f.has_action},
                      {"kind", field_kinds[static_cast<std::size_t>(f.kind)]}});
  }
  out["fields"] = fields;
  json annotations = json::array();
  for (const AnnotationInfo& a : r.annotations) {
    json quads = json::array();
    // These floats bypass number(), but nlohmann's serializer prints a float that is not finite as
    // null too, so the output follows the same rule.
    for (const auto& q : a.quads) quads.push_back(json(std::vector<float>(q.begin(), q.end())));
    json points = json::array();
    for (const auto& p : a.points) points.push_back(json::array({p[0], p[1]}));
    json colour = nullptr;
    if (a.colour) colour = json::array({(*a.colour)[0], (*a.colour)[1], (*a.colour)[2]});
    // The optional parts of an annotation each start as null and are replaced when present. That
    // way the big initializer below can list every key unconditionally, and all annotations have
    // the same shape.
    json reply = nullptr;
    if (a.reply_to) reply = json::array({a.reply_to->first, a.reply_to->second});
    json callout = nullptr;
    if (a.callout) callout = json(std::vector<float>(a.callout->begin(), a.callout->end()));
    json popup = nullptr;
    if (a.popup) popup = {{"rect", std::vector<float>(a.popup->rect.begin(), a.popup->rect.end())}, {"open", a.popup->open}};
    annotations.push_back({{"subtype", a.subtype}, {"page", a.page_index}, {"index", a.annot_index},
                           {"rect", std::vector<float>(a.rect.begin(), a.rect.end())}, {"quads", quads},
                           {"points", points}, {"author", optional_value(a.author)},
                           {"contents", optional_value(a.contents)}, {"modified", optional_value(a.modified)},
                           {"name", optional_value(a.name)}, {"in_reply_to_name", optional_value(a.in_reply_to_name)},
                           {"state", optional_value(a.state)}, {"intent", optional_value(a.intent)},
                           {"colour", colour}, {"reply_to", reply}, {"callout", callout}, {"popup", popup},
                           {"reply_group", a.reply_group}, {"locked", a.locked}, {"fill_sign", a.fill_sign},
                           {"no_rotate", a.no_rotate}});
  }
  out["annotations"] = annotations;
  json links = json::array();
  // Links follow the annotations' layout for rectangle and quads; their target goes through
  // action_json, so it has the same form as an outline entry's target.
  for (const LinkInfo& l : r.links) {
    json quads = json::array();
    for (const auto& q : l.quads) quads.push_back(json(std::vector<float>(q.begin(), q.end())));
    links.push_back({{"page", l.page_index}, {"index", l.annot_index},
                     {"rect", std::vector<float>(l.rect.begin(), l.rect.end())}, {"quads", quads},
                     {"target", action_json(l.target)}});
  }
  out["links"] = links;
  json layers = json::array();
  for (const LayerInfo& l : r.layers) {
    layers.push_back({{"name", l.name}, {"group", id_json(l.group)}, {"visible", l.visible},
                      {"default_visible", l.default_visible}});
  }
  out["layers"] = layers;
  json radio = json::array();
  // Each group becomes an array of [number, generation] pairs, the form id_json also gives the
  // layers' "group", so a consumer can match the two by comparing ids.
  for (const auto& group : r.radio_groups) {
    json members = json::array();
    for (const ObjectId& id : group) members.push_back(id_json(id));
    radio.push_back(members);
  }
  out["radio_groups"] = radio;
  json order = json::array();
  for (const LayerOrderItem& item : r.layer_order) {
    // An item is either a text label or a number for a layer. Different keys, "label" and "layer",
    // keep them apart, and the depth carries the nesting in a flat list: depths 0, 1, 1, 0 put two
    // items under the first.
    if (const auto* label = std::get_if<std::string>(&item.item)) {
      order.push_back({{"depth", item.depth}, {"label", *label}});
    } else {
      order.push_back({{"depth", item.depth}, {"layer", std::get<std::size_t>(item.item)}});
    }
  }
  out["layer_order"] = order;
  json fonts = json::array();
  for (const FontInfo& f : r.fonts) {
    fonts.push_back({{"name", f.name}, {"subtype", f.subtype}, {"encoding", optional_value(f.encoding)},
                     {"substitute", optional_value(f.substitute)}, {"reason", optional_value(f.reason)},
                     {"embedded", f.embedded}, {"subset", f.subset}});
  }
  out["fonts"] = fonts;
  json files = json::array();
  for (const EmbeddedFileInfo& f : r.embedded_files) {
    // The annotation pair is null when the file has none; the source is written separately, so a
    // consumer need not infer it from that null.
    files.push_back({{"size", optional_value(f.size)}, {"name", f.name},
                     {"description", optional_value(f.description)}, {"key", optional_value(f.key)},
                     {"has_description", f.has_description},
                     {"source", f.source == EmbeddedFileSource::NameTree ? "name-tree" : "annotation"},
                     {"annotation", f.annotation ? json::array({f.annotation->first, f.annotation->second})
                                                 : json(nullptr)}});
  }
  out["embedded_files"] = files;
  json transitions = json::array();
  for (const TransitionInfo& t : r.transitions) {
    // The display duration may be absent and is then null, whereas the transition's own duration
    // is a plain float and turns null just when it is not finite.
    transitions.push_back({{"display_duration", t.display_duration ? number(*t.display_duration) : json(nullptr)},
                           {"page", t.page},
                           {"direction", optional_value(t.direction)},
                           {"duration", number(t.duration)},
                           {"scale", number(t.scale)},
                           {"horizontal", t.horizontal},
                           {"inward", t.inward},
                           {"rectangular_only", t.rectangular_only},
                           {"style", transition_styles[static_cast<std::size_t>(t.style)]}});
  }
  out["transitions"] = transitions;
  out["notices"] = r.notices;
  out["base_uri"] = optional_value(r.base_uri);
  out["open_destination"] = destination_json(r.open_destination);
  out["encrypted"] = r.encrypted;
  out["marked"] = r.marked;
  out["has_actions"] = r.has_actions;
  out["xfa_dynamic"] = optional_value(r.xfa_dynamic);
  // The view is written as the enumeration's number, so reordering its enumerators would change
  // the output. A null collection means the document has none, unlike an object whose
  // initial_document is null.
  if (r.collection) {
    out["collection"] = {{"initial_document", optional_value(r.collection->initial_document)},
                         {"view", static_cast<int>(r.collection->view)}};
  } else {
    out["collection"] = nullptr;
  }
  return out;
}

}  // namespace

// Exit status 0 means a report was printed, 1 that the file could not be read, 2 that it could not
// be opened as a document, and 64 wrong usage. Errors go to stderr, so stdout holds nothing but
// the report.
int main(int argc, char** argv) {
  if (auto answer =
          base::answer_usage(argc, argv, "usage: render-inspect FILE [--password P] [--model]\n",
                             {{"--password", 1}, {"--model"}}))
    return *answer;
  std::optional<std::string> file;
  std::optional<std::string> password;
  StructureReaders readers = StructureReaders::ObjectLayerFirst;
  for (tool_args::Arguments a(argc, argv, 1); !a.done(); a.next()) {
    const std::string_view arg = a.current();
    if (a.option("--password", 1)) {
      password = std::string(*a.take());
    } else if (a.option("--model")) {
      readers = StructureReaders::ModelOnly;
    } else if (!file && !arg.starts_with("--")) {
      file = std::string(arg);
    } else {
      std::cerr << "usage: render-inspect FILE [--password P] [--model]\n";
      return 64;
    }
  }
  if (!file) {
    std::cerr << "usage: render-inspect FILE [--password P] [--model]\n";
    return 64;
  }
  auto bytes = base::read_file_bytes(*file, 1ull << 31);
  if (!bytes) {
    std::cerr << "cannot read " << *file << "\n";
    return 1;
  }
  // The buffer is moved, not copied, into shared read-only ownership, so `bytes` must not be used
  // after this line.
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  // A view into `password`, which has to outlive the call below. An empty password given on the
  // command line stays distinct from no password.
  const std::optional<std::string_view> given = password ? std::optional<std::string_view>(*password) : std::nullopt;
  auto report = inspect_document(shared, given, readers);
  if (!report) {
    std::cerr << brenvik::open_error_text(report.error()) << "\n";
    return 2;
  }
  // An indent of -1 puts the report on one line. The replace handler matters because strings from
  // a document may not be valid UTF-8, and the default handler would throw on them.
  std::cout << report_json(*report).dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  return 0;
}
