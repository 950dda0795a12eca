// A field in its box: its border, its caption drawn as text, and a widget
// for the writer or a static drawing of its value.
#include "derived_tables.hpp"

#include "base/base64.hpp"
#include "base/checked.hpp"
#include "base/utf8.hpp"
#include "xfa/data_dates.hpp"
#include "xfa/data_lookup.hpp"
#include "xfa/layout_admission.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/layout_pages.hpp"
#include "xfa/layout_draws.hpp"
#include "xfa/layout_fields.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/layout_lookup.hpp"
#include "xfa/layout_measure.hpp"
#include "xfa/picture_probe.hpp"

#include <cmath>
#include <string>

namespace varnosta::xfa {

namespace {

// Base64 of 32 MiB.
inline constexpr std::size_t max_picture_text = 44'739'245;

// Room that would come out negative is held at zero, but the origin still moves by the full left
// and top margins: a box 10 wide with side margins of 8 and 8 comes back 0 wide and 8 further
// right.
TextBox inset(const TextBox& box, const Margin& m) {
  return TextBox{box.x + m.left, box.y + m.top, std::fmax(box.w - (m.left + m.right), 0.0),
                 std::fmax(box.h - (m.top + m.bottom), 0.0)};
}

// Blank text counts as no value, so a caller needs one test before it falls back on something
// else. The trimmed view points into the local string, hence the copy on return.
std::optional<std::string> trimmed_text(const TemplateValue& value) {
  std::optional<std::string> text = content_value_text(value);
  if (!text) return std::nullopt;
  const std::string_view t = base::trim_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Base64 inside XML is often wrapped and indented. Taking these five characters out first keeps
// line breaks from counting towards the size limit in data_picture or reaching its decoder.
std::string without_ascii_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') out.push_back(c);
  }
  return out;
}

// Code 1 is centred and 2 is right, as the check button code below reads them; a code above 2
// falls back to 0.
std::uint8_t widget_alignment(const ParaSpec& para) { return para.h_align <= 2 ? para.h_align : 0; }

void set_font(WidgetRecord& w, const FontMetrics& f) {
  // fmax and fmin take the other operand when one is not a number, so a NaN size ends as 1, as
  // does 0, while 400 ends as 300.
  w.font_size = std::fmin(std::fmax(f.size, 1.0), 300.0);
  w.font_r = f.r;
  w.font_g = f.g;
  w.font_b = f.b;
  w.family = static_cast<std::uint8_t>(f.family);
  w.bold = f.weight;
  w.italic = f.posture;
}

// The picture of an image field's data, or none with the warning that says why.
std::shared_ptr<const pdf::ByteBuffer> data_picture(LayoutState& state, std::string_view text, const std::string& name) {
  const std::string compact = without_ascii_space(text);
  // The encoded text is measured so that an oversized picture is refused before memory is spent on
  // decoding it. 32 MiB is 33'554'432 bytes, which encode to 44'739'244 characters: that length
  // still passes, one more does not.
  if (compact.size() >= max_picture_text) {
    add_warning(state, name + ": the picture in the data is larger than 32 MB and is left out");
    return nullptr;
  }
  std::optional<std::vector<std::uint8_t>> bytes = base::base64_decode(compact);
  if (!bytes) {
    add_warning(state, name + ": the data holds no readable picture (not base64) and is left out");
    return nullptr;
  }
  // Decoding proves only that the text was base64. The kind is read from the bytes themselves, so
  // other data stops here and is not handed to place_image.
  if (sniff_form_image_kind(*bytes) == FormImageKind::Other) {
    add_warning(state, name + ": the picture in the data is not a JPEG, PNG, GIF, BMP or TIFF and is left out");
    return nullptr;
  }
  return std::make_shared<const pdf::ByteBuffer>(std::move(*bytes));
}

// The runs arrive already placed by break_text_into_lines, so this only converts them and draws
// them in one call.
LayoutResult push_text_lines(LayoutState& state, const TextBlockLayout& block) {
  std::vector<DrawnTextRun> runs;
  std::uint64_t chars = 0;
  for (const PlacedTextRun& r : block.runs) {
    TextRun run;
    run.text = r.text;
    run.font_size = r.font.size;
    run.r = r.font.r;
    run.g = r.font.g;
    run.b = r.font.b;
    run.horizontal_scale = r.font.scale;
    run.family = static_cast<std::uint8_t>(r.font.family);
    run.bold = r.font.weight;
    run.italic = r.font.posture;
    run.x = r.x;
    run.baseline = r.y;
    run.link = r.link;
    chars = base::saturating_add<std::uint64_t>(chars, r.text.size());
    runs.push_back(DrawnTextRun{std::move(run), r.font.underline != 0});
  }
  // The document's total is raised and checked before anything is drawn, so text over the budget
  // leaves no runs behind. The sum saturates, since a wrapped total would look small and pass the
  // check.
  state.drawn_chars = base::saturating_add(state.drawn_chars, chars);
  if (auto budget = check_text_budget(state.drawn_chars); !budget) return budget;
  return draw_text_runs(state, std::move(runs));
}

// The mark the pages' numbering replaces once every page exists, for a
// field that a layoutReady script numbers; none for any other field.
std::optional<std::string> page_number_mark(const FieldNode& field) {
  // The first layoutReady script classified as 0 or 1 decides. One of another kind is passed over
  // and the search goes on through the later events.
  for (const EventScript& e : field.events) {
    if (e.activity != "layoutReady") continue;
    const std::uint8_t kind = detail::classify_page_number_script(e.script, e.is_formcalc);
    if (kind == 0) return std::string(page_number_text_mark);
    if (kind == 1) return std::string(page_count_text_mark);
  }
  return std::nullopt;
}

}  // namespace

LayoutResult lay_out_field(LayoutState& state, const FieldNode& field, const TextBox& box,
                           const InheritedStyle& parent, const std::optional<RadioContext>& radio,
                           std::uint64_t som_index) {
  const UiKind ui = field.ui_kind;
  // 1. The border around the whole field (a button's is its widget's).
  if (field.properties.border && ui != UiKind::Button) {
    // The item indexes before and after the drawing mark out the border on the last page.
    // lay_out_item_instance uses that range to erase the border and draw it anew around each piece
    // when the field is cut.
    const std::uint64_t before = state.pages.empty() ? 0 : state.pages.back().items.size();
    if (auto drawn = draw_border(state, *field.properties.border, box); !drawn) return drawn;
    const std::uint64_t after = state.pages.empty() ? 0 : state.pages.back().items.size();
    state.field_border_range = FieldBorderRange{true, before, after};
  }
  const InheritedStyle style = inherit_style(parent, field.properties);
  const ReferenceResolver resolver = measure_reference_resolver(state);
  // The border was drawn on the full box; the caption and the value share what the margins leave.
  TextBox area = inset(box, field.properties.margin);

  // SOM path, also the key of the field's data.
  const std::string& own_name = field.properties.name ? *field.properties.name : std::string();
  // An unnamed field still needs a step of its own in the path. With a parent path of "a[0]", a
  // field "total" at index 2 becomes "a[0].total[2]", and an unnamed one "a[0].field[2]".
  const std::string step = (field.properties.name ? own_name : std::string("field")) + "[" + std::to_string(som_index) + "]";
  const std::string som_path = parent.som_path.empty() ? step : parent.som_path + "." + step;
  std::optional<std::string> bound;
  if (state.data != nullptr && state.form != nullptr) {
    // The node the field's <bind> names, as the data writer binds it; a
    // reference that is not followed reads the field's own node.
    SomPath own = resolve_som_path(*state.form, som_path);
    std::optional<SomPath> data_path = field_bound_data_path(field, own, state.data);
    // There are three cases: no path means the field's own node is read, a path with steps is read
    // in its place, and an empty path means the field takes nothing from the data.
    if (!data_path || !data_path->empty()) bound = bound_data_text(state.data, data_path ? *data_path : own);
  }
  // A field whose layoutReady script writes the page number or the page
  // count into itself shows what the layout knows of both.
  if (std::optional<std::string> mark = page_number_mark(field)) bound = std::move(mark);

  // 4. The caption and the room it takes.
  std::optional<CaptionSize> caption = measure_caption(field, style, parent.para, area.w, resolver);
  if (caption) {
    // With no reserve given, the caption gets all the room the check box leaves. In an area 200
    // wide and 20 high with a box of 10, a caption at the side gets 190 and one above or below
    // gets 10.
    if (ui == UiKind::CheckButton && !field.caption->reserve) {
      const double side = std::fmin(std::fmin(field.check_size.value_or(10), std::fmax(area.w, 1.0)), std::fmax(area.h, 1.0));
      const bool vertical = caption->placement == CaptionPlacement::Top || caption->placement == CaptionPlacement::Bottom;
      caption->size = vertical ? std::fmax(area.h - side, 0.0) : std::fmax(area.w - side, 0.0);
    }
    const bool vertical = caption->placement == CaptionPlacement::Top || caption->placement == CaptionPlacement::Bottom;
    const double extent = vertical ? area.h : area.w;
    // A size that is not a number takes no room, and a caption can't take more than the area has,
    // so the subtractions below don't push the value's box below zero.
    const double reserve = std::isnan(caption->size) ? 0.0 : std::fmin(std::fmax(caption->size, 0.0), extent);
    TextBox caption_box = area;
    // Each case places the caption box from the area's old size and only then shrinks the area;
    // the other order would shift the caption. With x 10, width 200 and a reserve of 60 on the
    // right, the caption starts at 150 and the value keeps 140.
    switch (caption->placement) {
      case CaptionPlacement::Right:
        caption_box.x = area.x + area.w - reserve;
        caption_box.w = reserve;
        area.w -= reserve;
        break;
      case CaptionPlacement::Top:
        caption_box.h = reserve;
        area.y += reserve;
        area.h -= reserve;
        break;
      case CaptionPlacement::Bottom:
        caption_box.y = area.y + area.h - reserve;
        caption_box.h = reserve;
        area.h -= reserve;
        break;
      default:
        caption_box.w = reserve;
        area.x += reserve;
        area.w -= reserve;
        break;
    }
    area.w = std::fmax(area.w, 0.0);
    area.h = std::fmax(area.h, 0.0);
    // Only the drawing depends on presence. A caption that is not visible has already taken its
    // room above, so the value stays where it would be beside a visible one.
    if (field.caption->presence == PresenceKind::Visible) {
      InheritedStyle caption_style = style;
      caption_style.font = inherit_font(style.font, field.caption->font);
      // The paragraph settings build on the container's, not on the field's own, which belong to
      // the value; measure_caption was given the same base.
      caption_style.para = inherit_para(parent.para, field.caption->para);
      if (auto drawn = lay_out_text_draw(state, field.caption->value, caption_box, caption_style); !drawn) return drawn;
    }
  }
  TextBox value_box = area;
  // Static drawings go into this inner box, while a widget gets value_box without the widget
  // margin taken off.
  const TextBox drawing_box = inset(value_box, field.widget_margin);

  // 5. What the kind draws instead of (or beside) a widget.
  if (ui == UiKind::Image) {
    const std::string display = field.properties.name ? own_name : std::string("an image field");
    std::shared_ptr<const pdf::ByteBuffer> picture;
    // A picture from the data comes first. If there is none, or data_picture refused it, the
    // template's own image is drawn.
    if (bound) picture = data_picture(state, *bound, display);
    if (picture) {
      if (auto placed = place_image(state, std::move(picture), std::string(), drawing_box); !placed) return placed;
    } else if (const auto* own = std::get_if<TemplateImage>(&field.value)) {
      auto bytes = std::make_shared<const pdf::ByteBuffer>(own->data);
      if (auto placed = place_image(state, std::move(bytes), own->href.value_or(""), drawing_box); !placed) return placed;
    }
    // An image field that can be used goes on to get a widget as well, over the picture just
    // placed.
    if (field.access == AccessKind::NonInteractive) return {};
  } else if (ui == UiKind::Barcode) {
    add_warning(state, "barcode fields show their value as text, not as bars");
    const std::optional<std::string> text = bound ? bound : trimmed_text(field.value);
    if (!text) return {};
    InheritedStyle centred = style;
    centred.para.h_align = 1;
    return lay_out_text_draw(state, TemplateValue(*text), drawing_box, centred);
  } else if (ui == UiKind::Unknown) {
    add_warning(state, "a field of an unknown kind is left blank");
    return {};
  } else if (field.access == AccessKind::NonInteractive && ui != UiKind::Button) {
    // The data shows when there is some, as it does in a widget.
    if (bound) return lay_out_text_draw(state, TemplateValue(*bound), drawing_box, style);
    return lay_out_text_draw(state, field.value, drawing_box, style);
  } else if (ui == UiKind::Text && field.multi_line && !field.properties.h) {
    const double area_h = state.area.state == 2 ? 792.0 : state.area.h;
    // A widget sits on one page, so a filled field taller than a content area is drawn as lines of
    // text that the flow can cut between. An empty one goes on to become a widget, which
    // lay_out_item_instance can split.
    if (box.h > area_h + layout_tolerance) {
      const std::optional<std::string> text = bound ? bound : trimmed_text(field.value);
      if (text) {
        add_warning(state, (field.properties.name ? own_name : std::string("a text field")) +
                               ": its text is longer than a page; it is shown across pages and can't be edited here");
        const TextBox lines_box{drawing_box.x + 2, drawing_box.y + 2, std::fmax(drawing_box.w - 4, 0.0),
                                std::fmax(drawing_box.h - 4, 0.0)};
        const TextBlockLayout block = break_text_into_lines(split_paragraphs(*text), lines_box, style.para,
                                                            field_font_metrics(field, style.font), resolver);
        return push_text_lines(state, block);
      }
    }
  }

  // 6. The widget.
  auto record = std::make_unique<WidgetRecord>();
  WidgetRecord& w = *record;
  w.field_name = field.properties.name ? unique_field_name(state, own_name, false) : unique_field_name(state, "field", true);
  w.som_path = som_path;
  w.read_only = static_cast<std::uint8_t>(field.access == AccessKind::Protected || field.access == AccessKind::ReadOnly);
  std::optional<std::string> default_text;
  // The template's value may be a save value, so it is turned into the text shown for it before it
  // serves as the default.
  if (std::optional<std::string> own = trimmed_text(field.value)) {
    std::string shown = choice_display_text(field, *own);
    if (!shown.empty()) default_text = std::move(shown);
  }
  w.default_value = default_text;
  // Data wins over the template's default, even when the data is an empty text.
  w.value = bound ? bound : default_text;
  w.max_length = field.max_chars;
  w.multi_line = static_cast<std::uint8_t>(field.multi_line);
  w.no_scroll = static_cast<std::uint8_t>(field.no_scroll);
  w.required = static_cast<std::uint8_t>(field.required);
  w.align = widget_alignment(style.para);
  w.tooltip = field.tool_tip ? field.tool_tip : (radio ? radio->tooltip : std::nullopt);
  set_font(w, field_font_metrics(field, style.font));
  w.border = ui == UiKind::Image ? WidgetBorderStyle{} : resolve_border_style(field.widget_border, false);

  switch (ui) {
    case UiKind::DateTime: {
      w.kind.kind = WidgetKind::DateTime;
      // The format picture is preferred to the one of the input control. The value below must be
      // written in this same format, which is why it is settled first.
      w.kind.date_format = acroform_date_format(field.format_picture ? field.format_picture : field.ui_picture);
      if (bound) {
        std::string stored = *bound;
        // The data may be stored in a pattern of its own, so it is read with that pattern first.
        // If it can't be read, the stored text goes to the formatter as it is.
        if (const std::optional<std::string> data_pattern = date_picture_of_field(field)) {
          if (auto read = parse_date_with_pattern(stored, *data_pattern)) stored = std::move(*read);
        }
        w.value = format_date_with_picture(stored, w.kind.date_format);
      }
      break;
    }
    case UiKind::CheckButton: {
      // This is the same measure as the one used for the caption above, so that caption and box
      // together fill the area.
      const double side = std::fmin(std::fmin(field.check_size.value_or(10), std::fmax(value_box.w, 1.0)),
                                    std::fmax(value_box.h, 1.0));
      double sx = value_box.x;
      // Without a caption the box goes to the right end whatever the alignment says. In a value
      // box at x 100 that is 40 wide, a side of 10 starts at 130; with a caption it starts at 100,
      // 115 or 130 for left, centre or right.
      if (!caption) {
        sx = value_box.x + value_box.w - side;
      } else if (style.para.h_align == 1) {
        sx = value_box.x + (value_box.w - side) / 2;
      } else if (style.para.h_align == 2) {
        sx = value_box.x + value_box.w - side;
      }
      double sy = value_box.y;
      if (style.para.v_align == 1) {
        sy = value_box.y + (value_box.h - side) / 2;
      } else if (style.para.v_align == 2) {
        sy = value_box.y + value_box.h - side;
      }
      value_box = TextBox{sx, sy, side, side};
      // On and off values are what the data holds: the saved items when
      // the items are saved apart from the shown ones.
      const std::vector<std::string>& items = data_items(field);
      const std::string_view first = items.empty() ? std::string_view() : base::trim_white_space(items[0]);
      // A check box needs a value that means on, so "1" serves when the field has no items or a
      // blank first one.
      const std::string on = first.empty() ? std::string("1") : std::string(first);
      w.kind.on_value = on;
      w.kind.round = static_cast<std::uint8_t>(field.round_check);
      if (!radio) {
        w.kind.kind = WidgetKind::CheckBox;
        w.items.push_back(on);
        if (items.size() > 1) w.items.push_back(items[1]);
        // The value ends as exactly the on value or as none, so other spellings that count as on
        // don't reach the widget.
        const bool checked = w.value && check_value_is_on(*w.value, on);
        w.value = checked ? std::optional<std::string>(on) : std::nullopt;
      } else {
        w.kind.kind = WidgetKind::Radio;
        w.kind.group_name = radio->group_name;
        // In a group, the on value comes from the radio context and replaces the one taken from
        // the field's own items.
        w.kind.on_value = radio->on_value;
        w.items.push_back(radio->on_value);
        w.value = radio->selected ? std::optional<std::string>(radio->on_value) : std::nullopt;
      }
      break;
    }
    case UiKind::ChoiceList: {
      w.kind.kind = WidgetKind::Choice;
      for (std::size_t i = 0; i < field.display_items.size(); ++i) {
        const std::string& display = field.display_items[i];
        // Each option pairs the save value with the shown text; an item without a save value is
        // saved as what it shows.
        w.kind.options.emplace_back(i < field.save_items.size() ? field.save_items[i] : display, display);
      }
      w.kind.list_box = static_cast<std::uint8_t>(field.list_open);
      w.kind.multi_select = static_cast<std::uint8_t>(field.multi_select);
      w.kind.editable = static_cast<std::uint8_t>(field.text_entry);
      // The choices the data selects, as their save values: the field's V
      // names the export value of each Opt pair, and the data reads it back.
      if (w.value) w.value = value_for_data(field, choice_display_text(field, *w.value));
      break;
    }
    case UiKind::Button: {
      w.kind.kind = WidgetKind::PushButton;
      if (field.caption) {
        w.kind.label = trimmed_text(field.caption->value).value_or("");
        FontSpec font = inherit_font(style.font, field.caption->font);
        set_font(w, field_font_metrics(field, font));
        w.align = widget_alignment(inherit_para(parent.para, field.caption->para));
      }
      // A button's caption is its label and its border belongs to the widget, so it takes the
      // whole box and not what the margins and caption left.
      value_box = box;
      w.border = resolve_border_style(field.properties.border, false);
      w.action = button_action_from_scripts(field);
      break;
    }
    case UiKind::Signature:
      w.kind.kind = WidgetKind::Signature;
      break;
    case UiKind::Password:
      w.kind.kind = WidgetKind::Password;
      break;
    case UiKind::Image:
      w.kind.kind = WidgetKind::Image;
      break;
    default:
      w.kind.kind = WidgetKind::Text;
      break;
  }
  // A box under 1 unit either way gets no widget. That is not a failure, and what was drawn for
  // the field before this stays.
  if (value_box.w < 1 || value_box.h < 1) return {};
  w.x = value_box.x;
  w.y = value_box.y;
  w.w = value_box.w;
  w.h = value_box.h;
  state.field_widgets = base::saturating_add<std::uint64_t>(state.field_widgets, 1);
  return push_page_item(state, PageItem{Widget{std::move(record)}});
}

}  // namespace varnosta::xfa
