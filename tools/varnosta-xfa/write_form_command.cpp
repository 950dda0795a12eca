/*
 * Builds page records from a JSON description and passes them to the form writer, and in a second
 * command lists what a layout takes from a document. For writing, the JSON is read completely into
 * a LaidOutForm before the document is handed on, so a bad description is reported without a
 * write. The readers signal trouble by throwing, and the entry point turns that into a Listing
 * with ok false. For listing, the template is loaded first, then its empty pictures are noted,
 * then the document's images are read in, and last the overrides are applied to a prepared
 * instance. That order matters, because the picture lines come from comparing before with after.
 */
#include "write_form_command.hpp"

#include "base/base64.hpp"
#include "json_numbers.hpp"
#include "pdf/crypt.hpp"
#include "xfa/form_inputs.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/load_template.hpp"
#include "xfa/packets.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

namespace varnosta::xfa_tool {

namespace {

using json = nlohmann::json;
using namespace varnosta::xfa;

// Counts wrappers, not items. An item directly on a page has depth 0 and each ViewLimited or
// RotatedGroup around it adds one, so eight wrappers are accepted and a ninth throws.
constexpr int max_item_depth = 8;

// A missing key leaves r, g and b as they are, so the caller's defaults stand. A present one must
// be an array of exactly three numbers; a null or a fourth entry throws.
void read_colour(const json& j, const char* key, double& r, double& g, double& b) {
  if (!j.contains(key)) return;
  const json& c = j.at(key);
  if (!c.is_array() || c.size() != 3) throw std::runtime_error(std::string(key) + " is not three numbers");
  r = c[0].get<double>();
  g = c[1].get<double>();
  b = c[2].get<double>();
}

// The fallback serves for a missing key only, never for a value of the wrong type. The check comes
// before get because get alone narrows silently: 256 read as std::uint8_t would become 0. T
// follows the fallback when it is not given, so 0.0 reads a double and a plain 0 would read an
// int.
template <class T>
T value_or(const json& j, const char* key, T fallback) {
  if (!j.contains(key)) return fallback;
  if (!tool_args::holds_exactly<T>(j.at(key))) throw std::runtime_error(std::string(key) + " is not a whole number it can take");
  return j.at(key).get<T>();
}

// Declared ahead because read_items and read_item call each other for nested items.
PageItem read_item(const json& j, int depth);

// Not limited to 0 and 1: the border mode, family and align are read through it too, and keep
// whatever number fits a byte. A missing key reads as 0.
std::uint8_t flag(const json& j, const char* key) { return value_or<std::uint8_t>(j, key, 0); }

// Keeps a missing key apart from an empty text: the first gives nullopt, the second a present,
// empty string. A JSON null throws, since it is not a string.
std::optional<std::string> optional_text(const json& j, const char* key) {
  if (!j.contains(key)) return std::nullopt;
  return j.at(key).get<std::string>();
}

// Tests for the key itself, because read_colour passes over a missing one silently and the result
// would then be a colour nobody asked for.
std::optional<XfaColor> optional_colour(const json& j, const char* key) {
  if (!j.contains(key)) return std::nullopt;
  XfaColor c;
  read_colour(j, key, c.r, c.g, c.b);
  return c;
}

// Only the rectangle is required. With x, y, w and h alone the result is a text field, shown on
// screen and in print, at font size 10, with its flags 0.
std::unique_ptr<WidgetRecord> read_widget(const json& j) {
  static const std::pair<const char*, WidgetKind> kinds[] = {
      {"text", WidgetKind::Text},   {"password", WidgetKind::Password}, {"choice", WidgetKind::Choice},
      {"signature", WidgetKind::Signature}, {"image", WidgetKind::Image}, {"date", WidgetKind::DateTime},
      {"check", WidgetKind::CheckBox}, {"radio", WidgetKind::Radio}, {"button", WidgetKind::PushButton}};
  static const std::pair<const char*, ButtonActionKind> actions[] = {
      {"reset", ButtonActionKind::Reset},   {"print", ButtonActionKind::Print},   {"saveas", ButtonActionKind::SaveAs},
      {"url", ButtonActionKind::OpenUrl}, {"script", ButtonActionKind::Script}, {"none", ButtonActionKind::None}};
  auto w = std::make_unique<WidgetRecord>();
  w->x = j.at("x").get<double>();
  w->y = j.at("y").get<double>();
  w->w = j.at("w").get<double>();
  w->h = j.at("h").get<double>();
  w->screen = value_or<std::uint8_t>(j, "screen", 1);
  w->print = value_or<std::uint8_t>(j, "print", 1);
  const std::string field = value_or<std::string>(j, "field", "text");
  // Records whether the name was in the table, so that a misspelt kind is refused instead of
  // leaving the record's own default kind in place.
  bool known = false;
  for (const auto& [name, k] : kinds) {
    if (field == name) {
      w->kind.kind = k;
      known = true;
    }
  }
  if (!known) throw std::runtime_error("unknown field kind " + field);
  // Set only when given, so that a missing limit keeps the record's own default and is not turned
  // into a limit of 0.
  if (j.contains("max_length")) w->max_length = value_or<std::uint64_t>(j, "max_length", 0);
  // Without a border object the record's border stays untouched. Inside one, a missing stroke or
  // fill colour becomes nullopt and a missing thickness 0.
  if (j.contains("border")) {
    const json& b = j.at("border");
    w->border.stroke = optional_colour(b, "stroke");
    w->border.fill = optional_colour(b, "fill");
    w->border.thickness = value_or(b, "thickness", 0.0);
    w->border.mode = flag(b, "mode");
  }
  if (j.contains("action")) {
    const std::string a = j.at("action").at("kind").get<std::string>();
    // Must be cleared again: it is still true from the field kind above, and an unknown action
    // would otherwise pass the check below.
    known = false;
    for (const auto& [name, k] : actions) {
      if (a == name) {
        w->action.kind = k;
        known = true;
      }
    }
    if (!known) throw std::runtime_error("unknown button action " + a);
    w->action.text = value_or<std::string>(j.at("action"), "text", "");
  }
  w->field_name = value_or<std::string>(j, "name", "");
  w->som_path = value_or<std::string>(j, "som", "");
  // Converted as a whole, so one entry that is not a string makes the entire description fail.
  if (j.contains("items")) w->items = j.at("items").get<std::vector<std::string>>();
  w->tooltip = optional_text(j, "tooltip");
  w->value = optional_text(j, "value");
  w->default_value = optional_text(j, "default");
  if (j.contains("options")) {
    // Each option is an array of two strings, kept in the order given. A shorter array throws from
    // at, and entries after the second are ignored.
    for (const json& o : j.at("options")) w->kind.options.emplace_back(o.at(0).get<std::string>(), o.at(1).get<std::string>());
  }
  w->kind.list_box = flag(j, "list_box");
  w->kind.multi_select = flag(j, "multi_select");
  w->kind.editable = flag(j, "editable");
  w->kind.date_format = value_or<std::string>(j, "date_format", "");
  w->kind.on_value = value_or<std::string>(j, "on", "");
  w->kind.group_name = value_or<std::string>(j, "group", "");
  w->kind.label = value_or<std::string>(j, "label", "");
  w->kind.round = flag(j, "round");
  w->font_size = value_or(j, "font_size", 10.0);
  // Without the key the font colour the record was created with remains.
  read_colour(j, "colour", w->font_r, w->font_g, w->font_b);
  w->family = flag(j, "family");
  w->bold = flag(j, "bold");
  w->italic = flag(j, "italic");
  w->multi_line = flag(j, "multi_line");
  w->read_only = flag(j, "read_only");
  w->no_scroll = flag(j, "no_scroll");
  w->required = flag(j, "required");
  w->align = flag(j, "align");
  return w;
}

// Hands depth on unchanged; the caller adds one when it steps into a wrapper. The array check is
// needed because a range-for over a JSON object would walk its values and take them for items.
std::vector<PageItem> read_items(const json& j, int depth) {
  std::vector<PageItem> items;
  if (!j.is_array()) throw std::runtime_error("items is not an array");
  for (const json& e : j) items.push_back(read_item(e, depth));
  return items;
}

// The kind text picks the record to build. Geometry is read with at and so must be present, while
// styling mostly has defaults. Errors leave as exceptions and abandon the whole form, so no partly
// read page reaches the writer.
PageItem read_item(const json& j, int depth) {
  if (depth > max_item_depth) throw std::runtime_error("items are nested too deeply");
  const std::string kind = j.at("kind").get<std::string>();
  if (kind == "FillRect") {
    // The three zeros are the colour used when the item names none.
    FillRect f{j.at("x").get<double>(), j.at("y").get<double>(), j.at("w").get<double>(), j.at("h").get<double>(), 0, 0, 0};
    read_colour(j, "colour", f.r, f.g, f.b);
    return PageItem{f};
  }
  if (kind == "Line") {
    Line l{j.at("x1").get<double>(), j.at("y1").get<double>(), j.at("x2").get<double>(), j.at("y2").get<double>(),
           value_or(j, "thickness", 1.0), 0, 0, 0, value_or<std::uint8_t>(j, "dashed", 0)};
    read_colour(j, "colour", l.r, l.g, l.b);
    return PageItem{l};
  }
  if (kind == "RoundedBox") {
    auto b = std::make_unique<RoundedBoxRecord>();
    // The presence of the colour key is what turns filling on; there is no separate switch in the
    // JSON.
    b->fill = j.contains("fill_colour");
    read_colour(j, "fill_colour", b->fill_r, b->fill_g, b->fill_b);
    b->stroke_thickness = value_or(j, "stroke_thickness", 0.5);
    read_colour(j, "stroke_colour", b->stroke_r, b->stroke_g, b->stroke_b);
    b->stroke_style = value_or<std::uint8_t>(j, "stroke_style", 0);
    b->x = j.at("x").get<double>();
    b->y = j.at("y").get<double>();
    b->w = j.at("w").get<double>();
    b->h = j.at("h").get<double>();
    if (j.contains("radii")) {
      const auto radii = j.at("radii").get<std::vector<double>>();
      // Takes at most four radii. A shorter list sets the leading corners only: [3, 5] sets radii
      // 0 and 1 and leaves 2 and 3 at the record's defaults.
      for (std::size_t i = 0; i < 4 && i < radii.size(); ++i) b->radii[i] = radii[i];
    }
    if (j.contains("inverted")) {
      // Goes through value_or so that the numbers are checked before they are narrowed to bytes.
      // As with the radii, entries past the fourth are ignored.
      const auto inverted = value_or<std::vector<std::uint8_t>>(j, "inverted", {});
      for (std::size_t i = 0; i < 4 && i < inverted.size(); ++i) b->inverted[i] = inverted[i];
    }
    b->open_top = value_or<std::uint8_t>(j, "open_top", 0);
    b->open_bottom = value_or<std::uint8_t>(j, "open_bottom", 0);
    return PageItem{RoundedBox{std::move(b)}};
  }
  if (kind == "TextRun") {
    TextRun t;
    t.text = j.at("text").get<std::string>();
    t.font_size = value_or(j, "font_size", 10.0);
    read_colour(j, "colour", t.r, t.g, t.b);
    t.horizontal_scale = value_or(j, "horizontal_scale", 1.0);
    t.family = value_or<std::uint8_t>(j, "family", 0);
    t.bold = value_or<std::uint8_t>(j, "bold", 0);
    t.italic = value_or<std::uint8_t>(j, "italic", 0);
    t.x = j.at("x").get<double>();
    t.baseline = j.at("baseline").get<double>();
    // The link stays unset without the key, which differs from a link with an empty text.
    if (j.contains("link")) t.link = std::make_shared<const std::string>(j.at("link").get<std::string>());
    return PageItem{t};
  }
  if (kind == "Image") {
    Image i;
    i.name = value_or<std::string>(j, "name", "");
    i.x = j.at("x").get<double>();
    i.y = j.at("y").get<double>();
    i.w = j.at("w").get<double>();
    i.h = j.at("h").get<double>();
    // The picture file's bytes, base64 as in the form's own image values.
    if (j.contains("data")) {
      // Data that does not decode stops the read. An image without the key is accepted and simply
      // carries no bytes from here.
      auto bytes = base::base64_decode(j.at("data").get<std::string>());
      if (!bytes) throw std::runtime_error("an image's data is not base64");
      i.bytes = std::make_shared<const pdf::ByteBuffer>(std::move(*bytes));
    }
    return PageItem{i};
  }
  if (kind == "Widget") return PageItem{Widget{read_widget(j)}};
  if (kind == "ViewLimited") {
    // The inner item is built first and then moved to the heap, since a PageItem cannot hold
    // another one by value. It may itself be a wrapper, which is why depth grows.
    PageItem inner = read_item(j.at("item"), depth + 1);
    return PageItem{ViewLimited{std::make_unique<PageItem>(std::move(inner)),
                                value_or<std::uint8_t>(j, "screen", 1),
                                value_or<std::uint8_t>(j, "print", 1)}};
  }
  if (kind == "RotatedGroup") {
    auto g = std::make_unique<RotatedGroupRecord>();
    // The items key is required, though its array may be empty. The members sit one level deeper
    // than the group, and the anchor has no default.
    g->items = read_items(j.at("items"), depth + 1);
    g->anchor_x = j.at("anchor_x").get<double>();
    g->anchor_y = j.at("anchor_y").get<double>();
    g->top = value_or(j, "top", 0.0);
    g->bottom = value_or(j, "bottom", 0.0);
    g->quarter_turns = value_or<std::uint8_t>(j, "quarter_turns", 1);
    return PageItem{RotatedGroup{std::move(g)}};
  }
  throw std::runtime_error("unknown item kind " + kind);
}

// Lets the exceptions of json::parse and of the item readers through to the caller. The pages key
// is required; a page may lack items and is then kept as a blank page, so numbering is not
// disturbed.
LaidOutForm read_form(std::string_view text) {
  const json j = json::parse(text);
  LaidOutForm form;
  for (const json& p : j.at("pages")) {
    LaidOutPage page;
    page.width = value_or(p, "width", 612.0);
    page.height = value_or(p, "height", 792.0);
    if (p.contains("area")) page.area_name = p.at("area").get<std::string>();
    if (p.contains("items")) page.items = read_items(p.at("items"), 0);
    form.pages.push_back(std::move(page));
  }
  return form;
}

// Every image value of the template, in walk order.
void collect_images(std::vector<TemplateItem>& items, std::vector<TemplateImage*>& out, int depth);
// Stores pointers into the template itself, so the tree must neither be moved nor have its vectors
// resized while the list is in use.
void collect_value(TemplateValue& value, std::vector<TemplateImage*>& out) {
  if (auto* image = std::get_if<TemplateImage>(&value)) out.push_back(image);
}
// Page areas come before the container's own children, and this order becomes the order of the
// picture lines in the listing.
void collect_container(ContainerNode& node, std::vector<TemplateImage*>& out, int depth) {
  if (node.page_areas) {
    for (PageArea& area : *node.page_areas) collect_images(area.children, out, depth + 1);
  }
  collect_images(node.children, out, depth + 1);
}
// The field's own value goes before its caption's, as both can be pictures.
void collect_field(FieldNode& field, std::vector<TemplateImage*>& out) {
  collect_value(field.value, out);
  if (field.caption) collect_value(field.caption->value, out);
}
// Recurses through subforms and areas; fields, draws and the members of exclusion groups are
// leaves. Below the depth limit it returns without an error, so pictures deeper than that are left
// out of the listing.
void collect_images(std::vector<TemplateItem>& items, std::vector<TemplateImage*>& out, int depth) {
  if (depth > 300) return;
  for (TemplateItem& item : items) {
    if (ContainerNode* s = item.subform()) collect_container(*s, out, depth);
    if (AreaNode* a = item.area()) collect_images(a->children, out, depth + 1);
    if (FieldNode* f = item.field()) collect_field(*f, out);
    if (DrawNode* d = item.draw()) collect_value(d->value, out);
    if (ExclGroupNode* g = item.excl_group()) {
      for (FieldNode& m : g->fields) collect_field(m, out);
    }
  }
}

// Writes one compact line. The replace handler puts a replacement character for invalid UTF-8,
// where the default handler would throw in the middle of a listing.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

// The switch has no default, which lets the compiler warn about an enumerator added later. The
// return after it serves values outside the enumeration.
const char* presence_name(PresenceKind p) {
  switch (p) {
    case PresenceKind::Visible: return "visible";
    case PresenceKind::Invisible: return "invisible";
    case PresenceKind::Hidden: return "hidden";
    case PresenceKind::Inactive: return "inactive";
  }
  return "visible";
}

const char* access_name(AccessKind a) {
  switch (a) {
    case AccessKind::Open: return "open";
    case AccessKind::ReadOnly: return "readOnly";
    case AccessKind::Protected: return "protected";
    case AccessKind::NonInteractive: return "nonInteractive";
  }
  return "open";
}

}  // namespace

// Works on its own loaded copy of the template and only reads the document. Pictures are listed
// first, then warnings, then overridden objects.
Listing inputs_listing(const pdf::CosDocument& document) {
  Listing listing;
  auto packets = read_xfa_packets(document);
  // Tells apart two failures: the packets could not be read, or reading worked and found no XFA
  // form.
  if (!packets || !*packets) {
    listing.ok = false;
    listing.errors = (packets ? std::string("the document is not an XFA form") : fmt_xfa_error(packets.error())) + "\n";
    return listing;
  }
  auto loaded = load_template((*packets)->text);
  if (!loaded) {
    listing.ok = false;
    listing.errors = fmt_xfa_error(loaded.error()) + "\n";
    return listing;
  }
  // A reference, so that the images filled in below are the ones the collected pointers see. The
  // loaded result must outlive both.
  XfaForm& form = loaded->form;
  std::vector<TemplateImage*> images;
  collect_container(form.root, images, 0);
  std::vector<bool> was_empty;
  // Has to be noted before read_xfa_images runs; afterwards a picture embedded in the template
  // could not be told from one the document supplied.
  for (const TemplateImage* i : images) was_empty.push_back(i->data.empty());
  const std::vector<std::string> warnings = read_xfa_images(form, document);
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Lists a picture if it was empty, now has bytes and carries an href. An href that found
    // nothing gets no line here.
    if (was_empty[i] && !images[i]->data.empty() && images[i]->href) {
      const base::SecureBytes sum = pdf::digest(pdf::DigestKind::Sha256, {images[i]->data});
      std::string hex;
      for (std::uint8_t b : sum.span()) hex += fmt::format("{:02x}", b);
      listing.out += dump({{"picture", *images[i]->href}, {"bytes", images[i]->data.size()}, {"sha256", hex}});
    }
  }
  for (const std::string& w : warnings) listing.out += dump({{"warning", w}});
  const XfaOverrides overrides = read_xfa_overrides(document);
  const FormInstance instance = prepare_form_instance(form, overrides);
  // list_object_som_paths wants an XfaForm, so the prepared root is put into an otherwise empty
  // one.
  XfaForm prepared;
  prepared.root = instance.root;
  for (const ObjectSomPath& o : list_object_som_paths(prepared)) {
    // One override of either sort is enough to list an object. One with only an access override
    // still shows its presence, so the line gives the full outcome.
    if (!overrides.presence.contains(o.path) && !overrides.access.contains(o.path)) continue;
    json line = {{"path", o.path}, {"presence", presence_name(o.properties->presence)}};
    // The field pointer can be null for other objects, and their lines then have no access key.
    if (o.field != nullptr) line["access"] = access_name(o.field->access);
    listing.out += dump(line);
  }
  return listing;
}

// Three stages, each ending early with ok false: reading the JSON, checking that it has pages, and
// writing. The document is first touched in the third.
Listing write_form_listing(pdf::CosDocument& document, std::string_view form_json) {
  Listing listing;
  LaidOutForm form;
  // Catches std::exception, which covers both the JSON library's errors and the runtime errors
  // thrown by the readers above.
  try {
    form = read_form(form_json);
  } catch (const std::exception& e) {
    listing.ok = false;
    listing.errors = std::string("the form description could not be read: ") + e.what() + "\n";
    return listing;
  }
  if (form.pages.empty()) {
    listing.ok = false;
    listing.errors = "the template laid out to no pages\n";
    return listing;
  }
  auto summary = write_form_pages(document, form);
  if (!summary) {
    listing.ok = false;
    listing.errors = fmt_xfa_error(summary.error()) + "\n";
    return listing;
  }
  std::vector<std::string> warnings = summary->warnings;
  // Joined to the writer's own warnings before the duplicates are dropped, so it goes through the
  // same step.
  if (summary->usage_rights_removed) warnings.emplace_back(usage_rights_removed_warning);
  dedup_sorted_strings(warnings);
  const json out = {{"pages_written", summary->pages_written},
                    {"fields_written", summary->fields_written},
                    {"usage_rights_removed", summary->usage_rights_removed},
                    {"warnings", warnings}};
  listing.out = out.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  return listing;
}

}  // namespace varnosta::xfa_tool
