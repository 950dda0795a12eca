/*
 * Exposes date conversion, image probing, data lookup and template measuring as text listings, so
 * that the layout code's intermediate answers can be read directly. Each command builds its own
 * Listing; probe_listing and data_listing put one line of JSON in it, the others plain lines.
 * data_listing and measure_listing parse the template and the datasets packet from the same text
 * and work without data when there is no such packet. measure_listing walks the item tree through
 * measure_children, which carries one LayoutState and one Listing down the recursion.
 */
#include "layout_commands.hpp"

#include "xfa/data_dates.hpp"
#include "xfa/data_lookup.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/layout_lookup.hpp"
#include "xfa/layout_measure.hpp"
#include "xfa/load_template.hpp"
#include "xfa/packets.hpp"
#include "xfa/picture_probe.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace varnosta::xfa_tool {

using namespace varnosta::xfa;
using json = nlohmann::json;

namespace {

Listing refused(std::string text) {
  Listing l;
  l.errors = std::move(text) + "\n";
  l.ok = false;
  return l;
}

// An indent of -1 keeps the JSON on a single line, and invalid UTF-8 is replaced instead of making
// dump throw.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

Listing af_date_listing(std::string_view mode, std::string_view value, std::string_view pattern, std::istream& in) {
  const bool format = mode == "format";
  if (!format && mode != "parse") return refused("af-date wants format or parse");
  const auto one = [&](std::string_view v) -> std::optional<std::string> {
    if (format) return format_date_with_picture(v, pattern);
    return parse_date_with_pattern(v, pattern);
  };
  Listing l;
  // A value of "-" means that the values come from the stream, one per line.
  if (value != "-") {
    const std::optional<std::string> answer = one(value);
    if (!answer) return refused("the value does not read in the pattern");
    l.out = *answer + "\n";
    return l;
  }
  std::string line;
  while (std::getline(in, line)) {
    // getline removes only the line feed, so a file with CRLF endings would otherwise pass the
    // carriage return on as part of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line that fails gives an empty line and leaves ok alone, unlike the single value above.
    // Output line N thus always answers input line N: if the second of three fails, three lines
    // still come out.
    l.out += one(line).value_or("");
    l.out += '\n';
  }
  return l;
}

Listing probe_listing(std::span<const std::uint8_t> bytes) {
  // Indexed by the enum value that sniff_form_image_kind returns, so the order must match the
  // enumerators.
  static const char* kinds[] = {"jpeg", "png", "gif", "bmp", "tiff", "other"};
  json out = json::object();
  out["kind"] = kinds[static_cast<std::size_t>(sniff_form_image_kind(bytes))];
  const std::optional<PixelSize> size = probe_form_image_size(bytes);
  out["size"] = size ? json::array({size->width, size->height}) : json(nullptr);
  const std::optional<PixelSize> checked = checked_image_pixel_size(bytes);
  out["accepted"] = checked.has_value();
  if (const std::optional<JpegHeader> jpeg = read_jpeg_header(bytes)) {
    out["jpeg"] = {{"width", jpeg->width}, {"height", jpeg->height}, {"components", jpeg->components},
                   {"adobe", jpeg->adobe != 0}};
  } else {
    out["jpeg"] = nullptr;
  }
  if (const auto fixed = fix_bmp_data_offset(bytes)) {
    const auto& f = *fixed;
    // Reads bytes 10 to 13 of the returned bytes, where a BMP header keeps its pixel data offset,
    // lowest byte first: 36 04 00 00 in hex gives 54 + 4 * 256 = 1078. The casts come before the
    // shifts so that a high top byte does not shift into the sign bit of an int.
    out["bmp_offset"] = static_cast<std::uint32_t>(f[10]) | static_cast<std::uint32_t>(f[11]) << 8 |
                        static_cast<std::uint32_t>(f[12]) << 16 | static_cast<std::uint32_t>(f[13]) << 24;
  } else {
    out["bmp_offset"] = nullptr;
  }
  Listing l;
  l.out = dump(out) + "\n";
  return l;
}

namespace {

// The subform a SOM path names in the template, walking from the root.
const ContainerNode* subform_at(const XfaForm& form, const SomPath& steps) {
  // The first step has to name the root itself, and only its name is compared. A path of one step
  // therefore returns the root, and an empty path returns null.
  if (steps.empty() || form.root.properties.name != steps[0].name) return nullptr;
  const ContainerNode* current = &form.root;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const std::optional<TemplateChild> child = find_template_child(form, current->children, steps[i].name,
                                                                   steps[i].index);
    // Each step must land on a subform, the last one included; a field or an area on the way ends
    // the search. The pointer returned points into form and is valid only as long as it.
    if (!child || child->item->subform() == nullptr) return nullptr;
    current = child->item->subform();
  }
  return current;
}

}  // namespace

Listing data_listing(std::string_view text, std::string_view path) {
  auto loaded = load_template(text);
  if (!loaded) return refused(fmt_xfa_error(loaded.error()));
  const std::optional<XfaDataNode> data = parse_datasets_packet(text);
  // Points into data, which must stay alive until the last lookup. It is null without a datasets
  // packet, and then value is null because data_node_value needs a real node.
  const XfaDataNode* root = data ? &*data : nullptr;
  const SomPath data_path = resolve_som_path(loaded->form, path);
  json out = json::object();
  out["data_path"] = som_path_text(data_path);
  const std::optional<std::string> value = root != nullptr ? data_node_value(*root, data_path) : std::nullopt;
  out["value"] = value ? json(*value) : json(nullptr);
  const std::optional<std::string> bound = bound_data_text(root, data_path);
  out["bound"] = bound ? json(*bound) : json(nullptr);
  const SomPath steps = som_path_from_text(path);
  if (const ContainerNode* subform = subform_at(loaded->form, steps)) {
    // Dropping the last step is possible because subform_at returns null for an empty path. For
    // steps a, b, c the parent is a, b; for the root alone it is empty.
    SomPath parent(steps.begin(), steps.end() - 1);
    out["instances"] = data_instance_count(loaded->form, root, *subform, som_path_text(parent));
  } else {
    out["instances"] = nullptr;
  }
  Listing l;
  l.out = dump(out) + "\n";
  return l;
}

namespace {

const char* kind_name(TemplateItemKind kind) {
  // There is no default case, so compilers that check enum switches can point out a kind that is
  // not handled.
  switch (kind) {
    case TemplateItemKind::Subform: return "subform";
    case TemplateItemKind::Area: return "area";
    case TemplateItemKind::Field: return "field";
    case TemplateItemKind::Draw: return "draw";
    case TemplateItemKind::ExclGroup: return "exclGroup";
  }
  return "item";
}

void measure_children(LayoutState& state, const std::vector<TemplateItem>& items, const InheritedStyle& parent,
                      double width, std::uint32_t depth, Listing& l) {
  // Items at exactly the limit are still measured; only deeper ones are left out, without an
  // error.
  if (depth > layout_depth_limit) return;
  const std::vector<std::uint64_t> occurrences = som_occurrence_indexes(items);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TemplateItem& item = items[i];
    const ItemSize size = measure_item(state, item, parent, depth, occurrences[i], width);
    const InheritedStyle style = child_style(parent, item.properties(), occurrences[i]);
    // The line is written before the children are visited, so a parent always precedes its
    // contents in the listing.
    l.out += fmt::format("{}\t{}\t{}\t{}\n", style.som_path, kind_name(item.kind()), fmt_pdf_real_trimmed(size.width),
                         fmt_pdf_real_trimmed(size.height));
    // Only clears the flag and goes on, so the rest of the tree is still listed; measure_listing
    // adds the message once at the end.
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) l.ok = false;
    const Margin& m = item.properties().margin;
    // Children get the width inside the margins, but at least 1: 200 with margins of 10 and 10
    // leaves 180, while 15 would leave -5 and becomes 1. fmax also ignores a NaN operand, so a NaN
    // width passes on 1 and does not spread to the children.
    const double inner = std::fmax(size.width - m.left - m.right, 1.0);
    if (const ContainerNode* s = item.subform()) measure_children(state, s->children, style, inner, depth + 1, l);
    if (const AreaNode* a = item.area()) measure_children(state, a->children, style, inner, depth + 1, l);
    if (const ExclGroupNode* g = item.excl_group()) {
      measure_children(state, exclgroup_member_items(*g), style, inner, depth + 1, l);
    }
  }
}

}  // namespace

Listing measure_listing(std::string_view text) {
  auto loaded = load_template(text);
  if (!loaded) return refused(fmt_xfa_error(loaded.error()));
  const std::optional<XfaDataNode> data = parse_datasets_packet(text);
  LayoutState state;
  // The state holds plain pointers to the form and the data, so both locals must outlive the walk.
  state.form = &loaded->form;
  state.data = data ? &*data : nullptr;
  double width = 612;
  if (const auto& areas = loaded->form.root.page_areas; areas && !areas->empty()) {
    // The first content area of the first page area decides the width, then that page area's own
    // width; 612 stays when the root has no page areas.
    width = areas->front().content_areas.empty() ? areas->front().width : areas->front().content_areas.front().w;
  }
  Listing l;
  std::vector<TemplateItem> root;
  // Wrapping the root in a list of one lets it be measured and listed by the same code as its
  // descendants.
  root.emplace_back(loaded->form.root);
  measure_children(state, root, InheritedStyle{}, width, 0, l);
  if (!l.ok) l.errors += "an item measured to a size that is not a number\n";
  // Checked once after the walk; on an error the lines already measured stay in out and only ok
  // and errors change.
  if (auto budget = check_work_budget(state, 0); !budget) {
    l.errors += fmt_xfa_error(budget.error()) + "\n";
    l.ok = false;
  }
  return l;
}

}  // namespace varnosta::xfa_tool
