/*
 * Lays an XFA form out as pages, writes them into the open document and sums the run up as a
 * Listing. Control runs through a fixed chain of stages, from reading the packets to writing the
 * pages, and a stage that fails ends it with a refused Listing holding its error. The document is
 * changed in memory and saving it is left to the caller. On request the laid-out form also becomes
 * JSON, with each page item an object tagged by its kind and nested items reached by recursion.
 */
#include "layout_form_command.hpp"

#include "base/base64.hpp"
#include "xfa/form_inputs.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/load_template.hpp"
#include "xfa/packets.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <vector>

namespace varnosta::xfa_tool {

namespace {

using json = nlohmann::ordered_json;
using namespace varnosta::xfa;

json colour(double r, double g, double b) { return json::array({r, g, b}); }
json colour(const XfaColor& c) { return colour(c.r, c.g, c.b); }

// These names are data for whoever reads the dump, and some differ from the enumerator: DateTime
// gives "date", CheckBox "check". There is no default case, so a compiler that checks switches can
// point out a new kind; until then it prints as "text".
const char* widget_kind_name(WidgetKind k) {
  switch (k) {
    case WidgetKind::Text: return "text";
    case WidgetKind::Password: return "password";
    case WidgetKind::Choice: return "choice";
    case WidgetKind::Signature: return "signature";
    case WidgetKind::Image: return "image";
    case WidgetKind::DateTime: return "date";
    case WidgetKind::CheckBox: return "check";
    case WidgetKind::Radio: return "radio";
    case WidgetKind::PushButton: return "button";
  }
  return "text";
}

const char* action_name(ButtonActionKind k) {
  switch (k) {
    case ButtonActionKind::Reset: return "reset";
    case ButtonActionKind::Print: return "print";
    case ButtonActionKind::SaveAs: return "saveas";
    case ButtonActionKind::OpenUrl: return "url";
    case ButtonActionKind::Script: return "script";
    case ButtonActionKind::None: return "none";
  }
  return "none";
}

// An optional that is not set leaves its key out, while one that is set but empty is kept: a value
// of "" prints as "value": "", no value prints no key. The plain strings of the kind, such as the
// date format, are left out when empty. The flags are written even when false.
json widget_json(const WidgetRecord& w) {
  json j = {{"kind", "Widget"}, {"x", w.x}, {"y", w.y}, {"w", w.w}, {"h", w.h}, {"screen", w.screen},
            {"print", w.print}, {"field", widget_kind_name(w.kind.kind)}};
  if (w.max_length) j["max_length"] = *w.max_length;
  json border = {{"thickness", w.border.thickness}, {"mode", w.border.mode}};
  if (w.border.stroke) border["stroke"] = colour(*w.border.stroke);
  if (w.border.fill) border["fill"] = colour(*w.border.fill);
  j["border"] = border;
  if (w.action.kind != ButtonActionKind::None) j["action"] = {{"kind", action_name(w.action.kind)}, {"text", w.action.text}};
  j["name"] = w.field_name;
  j["som"] = w.som_path;
  if (!w.items.empty()) j["items"] = w.items;
  if (w.tooltip) j["tooltip"] = *w.tooltip;
  if (w.value) j["value"] = *w.value;
  if (w.default_value) j["default"] = *w.default_value;
  if (!w.kind.options.empty()) {
    json options = json::array();
    // Each option is a pair of saved and shown text in list order; ("1", "Yes") becomes
    // ["1","Yes"].
    for (const auto& [save, display] : w.kind.options) options.push_back(json::array({save, display}));
    j["options"] = options;
  }
  j["list_box"] = w.kind.list_box;
  j["multi_select"] = w.kind.multi_select;
  j["editable"] = w.kind.editable;
  if (!w.kind.date_format.empty()) j["date_format"] = w.kind.date_format;
  if (!w.kind.on_value.empty()) j["on"] = w.kind.on_value;
  if (!w.kind.group_name.empty()) j["group"] = w.kind.group_name;
  if (!w.kind.label.empty()) j["label"] = w.kind.label;
  j["round"] = w.kind.round;
  j["font_size"] = w.font_size;
  j["colour"] = colour(w.font_r, w.font_g, w.font_b);
  j["family"] = w.family;
  j["bold"] = w.bold;
  j["italic"] = w.italic;
  j["multi_line"] = w.multi_line;
  j["read_only"] = w.read_only;
  j["no_scroll"] = w.no_scroll;
  j["required"] = w.required;
  j["align"] = w.align;
  return j;
}

json items_json(const std::vector<PageItem>& items);

// Tries the alternatives one after another; whatever is left is taken to be a RotatedGroup, and
// std::get throws std::bad_variant_access if it is not, so a new item kind needs its own branch
// before that. The box, record, inner item and group must be non-null, as they are dereferenced
// directly.
json item_json(const PageItem& item) {
  if (const auto* f = std::get_if<FillRect>(&item.item)) {
    return {{"kind", "FillRect"}, {"x", f->x}, {"y", f->y}, {"w", f->w}, {"h", f->h}, {"colour", colour(f->r, f->g, f->b)}};
  }
  if (const auto* l = std::get_if<Line>(&item.item)) {
    return {{"kind", "Line"}, {"x1", l->x1}, {"y1", l->y1}, {"x2", l->x2}, {"y2", l->y2}, {"thickness", l->thickness},
            {"colour", colour(l->r, l->g, l->b)}, {"dashed", l->dashed}};
  }
  if (const auto* rb = std::get_if<RoundedBox>(&item.item)) {
    const RoundedBoxRecord& b = *rb->box;
    json j = {{"kind", "RoundedBox"}};
    if (b.fill) j["fill_colour"] = colour(b.fill_r, b.fill_g, b.fill_b);
    j["stroke_thickness"] = b.stroke_thickness;
    j["stroke_colour"] = colour(b.stroke_r, b.stroke_g, b.stroke_b);
    j["stroke_style"] = b.stroke_style;
    j["x"] = b.x;
    j["y"] = b.y;
    j["w"] = b.w;
    j["h"] = b.h;
    j["radii"] = std::vector<double>(std::begin(b.radii), std::end(b.radii));
    j["inverted"] = std::vector<int>(std::begin(b.inverted), std::end(b.inverted));
    j["open_top"] = b.open_top;
    j["open_bottom"] = b.open_bottom;
    return j;
  }
  if (const auto* t = std::get_if<TextRun>(&item.item)) {
    json j = {{"kind", "TextRun"}, {"text", t->text}, {"font_size", t->font_size}, {"colour", colour(t->r, t->g, t->b)},
              {"horizontal_scale", t->horizontal_scale}, {"family", t->family}, {"bold", t->bold},
              {"italic", t->italic}, {"x", t->x}, {"baseline", t->baseline}};
    if (t->link) j["link"] = *t->link;
    return j;
  }
  if (const auto* i = std::get_if<Image>(&item.item)) {
    json j = {{"kind", "Image"}, {"name", i->name}, {"x", i->x}, {"y", i->y}, {"w", i->w}, {"h", i->h}};
    // JSON cannot hold raw bytes, so the picture is Base64 text, four characters for three bytes:
    // 300 bytes become 400 characters. Without bytes the name and box are still written.
    if (i->bytes) j["data"] = base::base64_encode(std::span<const std::uint8_t>(i->bytes->data(), i->bytes->size()));
    return j;
  }
  if (const auto* w = std::get_if<Widget>(&item.item)) return widget_json(*w->record);
  if (const auto* v = std::get_if<ViewLimited>(&item.item)) {
    return {{"kind", "ViewLimited"}, {"item", item_json(*v->inner)}, {"screen", v->screen}, {"print", v->print}};
  }
  const RotatedGroupRecord& g = *std::get<RotatedGroup>(item.item).group;
  return {{"kind", "RotatedGroup"}, {"items", items_json(g.items)}, {"anchor_x", g.anchor_x}, {"anchor_y", g.anchor_y},
          {"top", g.top}, {"bottom", g.bottom}, {"quarter_turns", g.quarter_turns}};
}

json items_json(const std::vector<PageItem>& items) {
  json out = json::array();
  for (const PageItem& item : items) out.push_back(item_json(item));
  return out;
}

Listing refused(std::string text) {
  Listing l;
  l.ok = false;
  l.errors = std::move(text) + "\n";
  return l;
}

}  // namespace

std::string laid_out_form_json(const LaidOutForm& form) {
  json pages = json::array();
  for (const LaidOutPage& p : form.pages) {
    json page = {{"width", p.width}, {"height", p.height}};
    if (p.area_name) page["area"] = *p.area_name;
    page["items"] = items_json(p.items);
    pages.push_back(page);
  }
  const json j = {{"pages", pages}, {"warnings", form.warnings}};
  // Bytes that are not valid UTF-8 are replaced with U+FFFD; with the default handler dump would
  // throw on them.
  return j.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

Listing layout_form_listing(pdf::CosDocument& document, std::string* dump) {
  auto packets = read_xfa_packets(document);
  if (!packets) return refused(fmt_xfa_error(packets.error()));
  // Two levels: the outer result holds a read error, the inner one is empty when the document has
  // no XFA form.
  if (!*packets) return refused(fmt_xfa_error(XfaError::not_xfa_form()));
  auto loaded = load_template((*packets)->text);
  if (!loaded) return refused(fmt_xfa_error(loaded.error()));
  std::vector<std::string> warnings = loaded->warnings;
  // Done before the instance is prepared, since that is built from the same loaded form.
  for (std::string& w : read_xfa_images(loaded->form, document)) warnings.push_back(std::move(w));
  const std::optional<XfaDataNode> data = parse_datasets_packet((*packets)->text);
  const XfaOverrides overrides = read_xfa_overrides(document);
  const FormInstance instance = prepare_form_instance(loaded->form, overrides);
  // Without a datasets packet to parse, the layout gets a null data pointer and still runs.
  auto laid = layout_form(instance, data ? &*data : nullptr, overrides);
  if (!laid) return refused(fmt_xfa_error(laid.error()));
  if (laid->pages.empty()) return refused("the form lays out to no page");
  // Filled before the write, so it can hold JSON even when the Listing comes back refused; the
  // caller has to look at ok first.
  if (dump != nullptr) *dump = laid_out_form_json(*laid);
  auto written = write_form_pages(document, *laid);
  if (!written) return refused(fmt_xfa_error(written.error()));
  for (const std::string& w : laid->warnings) warnings.push_back(w);
  for (const std::string& w : written->warnings) warnings.push_back(w);
  if (written->usage_rights_removed) warnings.emplace_back(usage_rights_removed_warning);
  // Has to follow the last addition; a warning appended after it could appear twice.
  dedup_sorted_strings(warnings);
  Listing listing;
  // Tab-separated lines; here the warnings follow the counts in out, not in errors.
  listing.out = fmt::format("pages\t{}\nfields\t{}\n", written->pages_written, written->fields_written);
  for (const std::string& w : warnings) listing.out += "warning\t" + w + "\n";
  return listing;
}

}  // namespace varnosta::xfa_tool
