/*
 * Builds the form XObject stream that a text field, combo box or list box widget draws for its
 * value. The shown text is settled first (display format, option names, password stars), then the
 * font, then the border, whose inset goes into layout_field_text; the lines it places are written
 * out as PDF text operators. Widths and encoding come from the same font, so the font has to be
 * final before the layout runs. Characters that font lacks go to fallback fonts or, for Thai, to a
 * shaped Type 3 font, and the first one left undrawn is reported in `unencodable`.
 */
#include "forms/appearance.hpp"

#include "fallback_text.hpp"
#include "fonts/text_lines.hpp"
#include "fonts/thai_shaping.hpp"
#include "forms/displayed_value.hpp"
#include "forms/field_values.hpp"
#include "pdf/filters.hpp"
#include "text_util.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;

namespace {

std::string n(double v) { return format_appearance_number(v); }

// AfNoFormat counts as having no format, so such a combo box still gets its option's display text.
// Exactly one value is required because only values[0] is formatted.
bool has_display_format(const FormField& field, std::span<const std::string> values, bool format_values) {
  return format_values && (field.kind == FieldKind::Text || field.kind == FieldKind::ComboBox) && values.size() == 1 &&
         field.scripts.format && !af_formats_equal(*field.scripts.format, AfNoFormat{});
}

// A display format wins over the option lookup: a formatted combo box shows its formatted value,
// not the display text of the matching option.
std::string shown_text(const FormField& field, std::span<const std::string> values, bool format_values,
                       const DateNames& names) {
  if (has_display_format(field, values, format_values)) return displayed_value(field.scripts, values[0], names);
  if (field.kind == FieldKind::ComboBox) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ", ";
      const FieldOption* found = nullptr;
      for (const FieldOption& option : field.options) {
        // The first option with the export value wins, and a value without an option is shown as
        // it is. With one option "1" displayed as "One", the values "1" and "x" give "One, x".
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

// Whether a formatted date or time holds a character the field's font
// cannot draw; it is then written again with the English names.
bool needs_english_date_names(const pdf::CosDocument& document, std::string_view da_text, std::string_view formatted) {
  const DefaultAppearance da = parse_default_appearance(da_text);
  if (std::optional<ResolvedFont> resolved = resolve_appearance_font(document, da.font_name);
      resolved && font_can_encode(resolved->font, formatted)) {
    return first_unencodable_char(resolved->font, formatted).has_value();
  }
  // Without a usable field font the text ends up in the built-in Helvetica, so the WinAnsi
  // characters set the limit here.
  return fonts::first_non_win_ansi_char(formatted).has_value();
}

std::string without_thai(std::string_view text) {
  std::string out;
  for (std::size_t p = 0; p < text.size();) {
    const std::size_t start = p;
    const char32_t c = detail::next_char(text, p);
    if (c < 0x0E00 || c > 0x0E7F) out.append(text.substr(start, p - start));
  }
  return out;
}

// Has to agree with the comb test in layout_field_text, which measures each cell's character
// unshaped. If the two differed, Thai text could be marked as shaped while being placed cell by
// cell.
bool comb_layout(const FormField& field) {
  return (field.flags & 0x1000000u) != 0 && (field.flags & (0x1000u | 0x2000u)) == 0 && field.max_len.has_value();
}

// The widget's own Q goes before the field's; a Q that is not an integer falls back too. The range
// is not checked here, as the layout aligns left for values other than 1 and 2.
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

// The document is only read. Streams nested in the returned resources are still direct, so a
// caller makes them indirect before it stores the result.
TextAppearance build_text_appearance(const pdf::CosDocument& document, const FormField& field,
                                     const FieldWidget& widget, std::span<const std::string> values,
                                     bool format_values) {
  const CosDictionary dict = widget_dictionary_copy(document, widget.id);
  const std::string da_text = widget_default_appearance(document, dict, field.default_appearance);
  std::string text = shown_text(field, values, format_values, shared_date_names());
  if (has_display_format(field, values, format_values) && is_date_or_time_format(field.scripts.format) &&
      needs_english_date_names(document, da_text, text)) {
    text = shown_text(field, values, format_values, english_date_names());
  }
  // One star per character, not per byte: "é" takes two bytes and gives one star. This comes
  // before the font choice, so fonts are tested against the stars and not the hidden value.
  if ((field.flags & field_flag_password) != 0) {
    std::size_t count = 0;
    for (std::size_t p = 0; p < text.size(); ++count) detail::next_char(text, p);
    text.assign(count, '*');
  }
  const AppearanceBox box = appearance_box(widget.rect, widget.rotation);
  const double W = box.w;
  const double H = box.h;
  const DefaultAppearance da = parse_default_appearance(da_text);

  std::optional<ResolvedFont> resolved = resolve_appearance_font(document, da.font_name);
  // Thai characters that the field font cannot draw are shaped with the
  // Thai face and drawn with its Type 3 font; the field font then only needs
  // the rest of the text.
  bool thai_shaped = false;
  std::string tested = text;
  if ((field.kind == FieldKind::Text || field.kind == FieldKind::ComboBox) && !comb_layout(field) && holds_thai(text)) {
    const bool loaded_draws_all = resolved && std::holds_alternative<fonts::PdfFont>(resolved->font) &&
                                  font_can_encode_field_text(field, resolved->font, text);
    if (!loaded_draws_all && !fonts::check_thai_text(text)) {
      thai_shaped = true;
      tested = without_thai(text);
    }
  }
  // Helvetica stands until the field's font proves able to encode the tested text. Name, font and
  // entry change together, because the name in the Tf operator must be the key of that entry in
  // the resources.
  std::string font_name = "Helv";
  AppearanceFont font = StandardAppearanceFont{};
  CosObject font_entry = CosObject::dictionary(builtin_helvetica_font());
  if (resolved && font_can_encode_field_text(field, resolved->font, tested)) {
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
    // The stored row numbers belong to the stored value; for other values the rows are looked up
    // among the options.
    if (std::equal(values.begin(), values.end(), field.values.begin(), field.values.end())) {
      in.selected_rows = field.selected;
    } else {
      in.selected_rows = selected_option_indices(field.options, values, std::nullopt);
    }
  }
  // The layout input points at the local dictionary and font, so both must stay alive and unmoved
  // until layout_field_text returns.
  in.text = text;
  in.font = &font;
  in.thai_shaped = thai_shaped;
  in.da_size = da.font_size;
  in.w = W;
  in.h = H;
  in.b = b;
  in.quadding = read_quadding(document, dict, field.quadding);
  const TextLayout layout = layout_field_text(document, in);

  CosDictionary font_resources;
  pdf::dict_set(font_resources, font_name, std::move(font_entry));
  fonts::ShapedLines segments;
  if (thai_shaped) {
    std::vector<std::string> line_texts;
    line_texts.reserve(layout.lines.size());
    for (const PositionedLine& line : layout.lines) line_texts.push_back(line.text);
    segments = fonts::add_thai_type3_font(line_texts, font_resources);
  }
  // A list box draws its options, not its value: theirs are the characters
  // the fallback fonts must hold.
  std::string drawn_text;
  if (field.kind == FieldKind::ListBox) {
    for (const PositionedLine& line : layout.lines) drawn_text += line.text + '\n';
  }
  const detail::FallbackDrawing fallback = detail::add_fallback_fonts(
      font, field.kind == FieldKind::ListBox ? drawn_text : text, font_resources);

  // Border and extra frame text come before the clip, so the clip does not cut them. A box of 100
  // by 20 with an inset of 1 clips the text to "1 1 98 18 re".
  std::string content = fmt::format("/Tx BMC\nq\n{}{}{} {} {} {} re W n\nBT\n/{} {} Tf\n{}\n", border.text,
                                    layout.extra_frame_text, n(b), n(b), n(W - 2 * b), n(H - 2 * b), font_name,
                                    n(layout.font_size), da.colour_operator);
  TextAppearance result;
  const double fs = layout.font_size;
  // Tracks whether the last selected font is still the field font, which the Tf above has set.
  // After a shaped run the field font must be selected again before its next text.
  fonts::TextFontState current;
  auto field_font_run = [&](std::string_view segment, double& x, double y) {
    if (current.shaped) {
      content += fmt::format("/{} {} Tf ", font_name, n(fs));
      current = fonts::TextFontState{};
    }
    // Tm sets an absolute position, so a run does not depend on where the one before it ended.
    content += fmt::format("1 0 0 1 {} {} Tm ", n(x), n(y));
    content += fonts::pdf_literal_string(encode_for_appearance(font, segment));
    content += " Tj\n";
    // Only the first character found over all runs is kept. A right-to-left character counts as
    // well, even where the font can encode it.
    if (!result.unencodable) result.unencodable = first_unencodable_char(font, segment);
    if (!result.unencodable) result.unencodable = detail::first_right_to_left_char(segment);
    // `x` is the caller's variable: moving it on lets the next run of the line start where this
    // one ends.
    x += appearance_text_width(font, segment, fs);
  };
  // Runs of the field font, broken where a character is drawn from a
  // fallback face.
  auto plain = [&](std::string_view segment, double& x, double y) {
    detail::draw_with_fallback(
        fallback, segment, x, y, fs, content, current,
        [&](std::string_view run, double& run_x) { field_font_run(run, run_x, y); });
  };
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    const PositionedLine& line = layout.lines[i];
    double x = line.x;
    // A line without shaped segments is drawn as plain text rather than dropped.
    if (!thai_shaped || i >= segments.lines.size()) {
      plain(line.text, x, line.y);
      continue;
    }
    for (const fonts::ShapedRun& run : segments.lines[i]) {
      if (const auto* text_run = std::get_if<fonts::PlainRun>(&run)) {
        plain(text_run->text, x, line.y);
      } else {
        x = fonts::write_text_line(segments.font_set, content, std::get<std::vector<fonts::ShapedCluster>>(run),
                                   current, x, line.y, fs, 0, 0);
      }
    }
  }
  content += "ET\nQ\nEMC\n";

  CosDictionary resources;
  pdf::dict_set(resources, "Font", CosObject::dictionary(std::move(font_resources)));
  result.stream = new_form_xobject_stream(box, std::move(resources), content);
  result.fit = layout.fit;
  result.font_size = layout.font_size;
  return result;
}

}  // namespace varnosta::forms
