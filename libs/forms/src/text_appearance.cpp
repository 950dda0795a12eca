#include "forms/appearance.hpp"

#include "forms/displayed_value.hpp"
#include "forms/field_values.hpp"
#include "fonts/text_lines.hpp"
#include "pdf/filters.hpp"
#include "text_util.hpp"

#include <fmt/format.h>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;

namespace {

std::string n(double v) { return format_appearance_number(v); }

std::string shown_text(const FormField& field, std::span<const std::string> values, bool format_values) {
  if (format_values && (field.kind == FieldKind::Text || field.kind == FieldKind::ComboBox) && values.size() == 1 &&
      field.scripts.format && !af_formats_equal(*field.scripts.format, AfNoFormat{})) {
    // The shared date names are the English lists, which Helvetica and
    // every Western font draw, so no second formatting with the built-in
    // names is needed.
    return displayed_value(field.scripts, values[0], shared_date_names());
  }
  if (field.kind == FieldKind::ComboBox) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ", ";
      const FieldOption* found = nullptr;
      for (const FieldOption& option : field.options) {
        if (option.export_value == values[i]) {
          found = &option;
          break;
        }
      }
      out += found != nullptr ? found->display_text : values[i];
    }
    return out;
  }
  return values.empty() ? std::string() : values[0];
}

std::int64_t read_quadding(const pdf::CosDocument& document, const CosDictionary& widget, std::int64_t fallback) {
  if (const CosObject* q = widget.get("Q")) {
    if (const auto value = pdf::object_as_integer(*pdf::resolve_object(document, *q))) return *value;
  }
  return fallback;
}

}  // namespace

pdf::CosStream new_form_xobject_stream(const AppearanceBox& box, CosDictionary resources, std::string_view content) {
  CosDictionary dict;
  pdf::dict_set(dict, "Type", CosObject::name("XObject"));
  pdf::dict_set(dict, "Subtype", CosObject::name("Form"));
  set_form_bbox(dict, box);
  pdf::dict_set(dict, "Resources", CosObject::dictionary(std::move(resources)));
  return pdf::new_flate_stream(std::move(dict), std::span(reinterpret_cast<const std::uint8_t*>(content.data()),
                                                            content.size()));
}

TextAppearance build_text_appearance(const pdf::CosDocument& document, const FormField& field,
                                     const FieldWidget& widget, std::span<const std::string> values,
                                     bool format_values) {
  const CosDictionary dict = widget_dictionary_copy(document, widget.id);
  std::string text = shown_text(field, values, format_values);
  if ((field.flags & field_flag_password) != 0) {
    std::size_t count = 0;
    for (std::size_t p = 0; p < text.size(); ++count) detail::next_char(text, p);
    text.assign(count, '*');
  }
  const AppearanceBox box = appearance_box(widget.rect, widget.rotation);
  const double W = box.w;
  const double H = box.h;
  const DefaultAppearance da = parse_default_appearance(widget_default_appearance(document, dict, field.default_appearance));

  std::optional<ResolvedFont> resolved = resolve_appearance_font(document, da.font_name);
  std::string font_name = "Helv";
  AppearanceFont font = StandardAppearanceFont{};
  CosObject font_entry = CosObject::dictionary(builtin_helvetica_font());
  if (resolved && font_can_encode_field_text(field, resolved->font, text)) {
    font_name = da.font_name;
    font = std::move(resolved->font);
    font_entry = std::move(resolved->entry);
  }

  const BorderAppearance border = build_widget_border(document, dict, W, H);
  const double b = border.inset;

  LayoutInput in;
  in.field = &field;
  in.widget = &dict;
  if (field.kind == FieldKind::ListBox) {
    if (std::equal(values.begin(), values.end(), field.values.begin(), field.values.end())) {
      in.selected_rows = field.selected;
    } else {
      in.selected_rows = selected_option_indices(field.options, values, std::nullopt);
    }
  }
  in.text = text;
  in.font = &font;
  in.da_size = da.font_size;
  in.w = W;
  in.h = H;
  in.b = b;
  in.quadding = read_quadding(document, dict, field.quadding);
  const TextLayout layout = layout_field_text(document, in);

  std::string content = fmt::format("/Tx BMC\nq\n{}{}{} {} {} {} re W n\nBT\n/{} {} Tf\n{}\n", border.text,
                                    layout.extra_frame_text, n(b), n(b), n(W - 2 * b), n(H - 2 * b), font_name,
                                    n(layout.font_size), da.colour_operator);
  TextAppearance result;
  for (const PositionedLine& line : layout.lines) {
    content += fmt::format("1 0 0 1 {} {} Tm ", n(line.x), n(line.y));
    content += fonts::pdf_literal_string(encode_for_appearance(font, line.text));
    content += " Tj\n";
    if (!result.unencodable) result.unencodable = first_unencodable_char(font, line.text);
  }
  content += "ET\nQ\nEMC\n";

  CosDictionary font_resources;
  pdf::dict_set(font_resources, font_name, std::move(font_entry));
  CosDictionary resources;
  pdf::dict_set(resources, "Font", CosObject::dictionary(std::move(font_resources)));
  result.stream = new_form_xobject_stream(box, std::move(resources), content);
  result.fit = layout.fit;
  result.font_size = layout.font_size;
  return result;
}

}  // namespace varnosta::forms
