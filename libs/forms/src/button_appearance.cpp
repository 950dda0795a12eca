#include "forms/button_appearance.hpp"

#include "fallback_text.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/text_lines.hpp"
#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"
#include "text_util.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

namespace {

std::string n(double v) { return format_appearance_number(v); }
std::string fixed3(double v) { return fmt::format("{:.3f}", std::isfinite(v) ? v : 0.0); }

std::optional<std::string> mk_caption(const pdf::CosDocument& document, const CosDictionary* mk) {
  if (mk == nullptr) return std::nullopt;
  const CosObject* ca = mk->get("CA");
  if (ca == nullptr) return std::nullopt;
  const SharedObject value = pdf::resolve_object(document, *ca);
  if (const pdf::CosString* s = value->as_string()) return pdf::decode_text_string(s->bytes);
  return std::nullopt;
}

bool icon_only(const pdf::CosDocument& document, const CosDictionary* mk) {
  if (mk == nullptr) return false;
  const CosObject* tp = mk->get("TP");
  if (tp == nullptr) return false;
  const auto value = pdf::object_as_integer(*pdf::resolve_object(document, *tp));
  return value && *value == 1;
}

double caption_default_size(double h) { return std::min(14.0, std::max(4.0, (h - 4) * 0.6)); }

}  // namespace

// --- State queries --------------------------------------------------------------------------

std::optional<std::string_view> find_button_state(const FormField& field, std::string_view value) {
  for (const FieldWidget& widget : field.widgets) {
    if (widget.on_state && *widget.on_state == value) return std::string_view(*widget.on_state);
  }
  for (std::size_t i = 0; i < field.widgets.size(); ++i) {
    const std::optional<std::string> exported = widget_export_value(field, i);
    if (exported && *exported == value && field.widgets[i].on_state) return std::string_view(*field.widgets[i].on_state);
  }
  return std::nullopt;
}

ButtonValue button_value_of(const FormField& field, const std::optional<std::string>& value) {
  if (!value || value->empty() || *value == "Off") return ButtonOff{};
  if (const std::optional<std::string_view> state = find_button_state(field, *value)) {
    return ButtonState{std::string(*state)};
  }
  return ButtonNoMatch{};
}

bool widget_is_on(const FormField& field, std::size_t index) {
  if (index >= field.widgets.size()) return false;
  const FieldWidget& widget = field.widgets[index];
  if (!widget.on_state) return false;
  if (widget.appearance_state) return *widget.appearance_state == *widget.on_state;
  if (field.values.empty() || field.values[0] != *widget.on_state) return false;
  if (field.kind != FieldKind::RadioButton || (field.flags & field_flag_radios_in_unison) != 0) return true;
  const std::string& name = *widget.on_state;
  for (const FieldWidget& other : field.widgets) {
    if (other.on_state == name && other.appearance_state == name) return false;
  }
  for (std::size_t i = 0; i < field.widgets.size(); ++i) {
    const FieldWidget& other = field.widgets[i];
    if (other.on_state == name && !other.appearance_state) return i == index;
  }
  return false;
}

// --- Marks for edits ---------------------------------------------------------------------

std::string filled_polygon(std::string_view colour, std::span<const std::pair<double, double>> points) {
  std::string out = fmt::format("{}\n", colour);
  bool first = true;
  for (const auto& [x, y] : points) {
    out += fmt::format("{} {} {} ", n(x), n(y), first ? "m" : "l");
    first = false;
  }
  out += "h f\n";
  return out;
}

pdf::CosObjectId new_state_xobject(pdf::CosDocument& document, const AppearanceBox& box, std::string_view content) {
  CosDictionary dict;
  pdf::dict_set(dict, "Type", CosObject::name("XObject"));
  pdf::dict_set(dict, "Subtype", CosObject::name("Form"));
  set_form_bbox(dict, box);
  pdf::CosStream stream = pdf::new_flate_stream(
      std::move(dict), std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  return pdf::add_new_object(document, CosObject::stream(std::move(stream)));
}

std::string decode_name_escapes(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

CosDictionary build_button_appearance(pdf::CosDocument& document, const FieldWidget& widget, FieldKind kind,
                                      std::string_view on_state, std::string_view default_appearance) {
  const CosDictionary dict = widget_dictionary_copy(document, widget.id);
  const AppearanceBox box = appearance_box(widget.rect, widget.rotation);
  const double W = box.w;
  const double H = box.h;
  const std::string frame = build_widget_border(document, dict, W, H).text;
  SharedObject mk_holder;
  const CosDictionary* mk = pdf::resolve_to_dictionary(document, dict.get("MK"), mk_holder);
  const std::optional<std::string> ca = mk_caption(document, mk);
  char style = kind == FieldKind::RadioButton ? 'l' : '4';
  if (ca && ca->size() == 1 && std::string_view("4l8unH").find((*ca)[0]) != std::string_view::npos) style = (*ca)[0];
  const DefaultAppearance da = parse_default_appearance(widget_default_appearance(document, dict, default_appearance));
  const std::string& fill = da.colour_operator;
  const std::string stroke = stroke_colour_operator(fill);
  double s = std::min(W, H);
  if (std::isnan(s)) s = W;
  const double cx = W / 2;
  const double cy = H / 2;
  const double lw = std::max(0.1 * s, 1.0);
  std::string mark;
  switch (style) {
    case '4':
      mark = fmt::format("{}\n{} w 1 J 1 j\n{} {} m {} {} l {} {} l S\n", stroke, n(lw), n(cx - 0.28 * s), n(cy),
                         n(cx - 0.08 * s), n(cy - 0.22 * s), n(cx + 0.3 * s), n(cy + 0.25 * s));
      break;
    case 'l': mark = fmt::format("{}\n{}f\n", fill, circle_path(cx, cy, 0.25 * s)); break;
    case '8': {
      const double d = 0.25 * s;
      mark = fmt::format("{}\n{} w 1 J\n{} {} m {} {} l S\n{} {} m {} {} l S\n", stroke, n(lw), n(cx - d), n(cy - d),
                         n(cx + d), n(cy + d), n(cx - d), n(cy + d), n(cx + d), n(cy - d));
      break;
    }
    case 'u': {
      const double d = 0.3 * s;
      const std::pair<double, double> pts[] = {{cx, cy + d}, {cx + d, cy}, {cx, cy - d}, {cx - d, cy}};
      mark = filled_polygon(fill, pts);
      break;
    }
    case 'n': {
      const double h = 0.22 * s;
      mark = fmt::format("{}\n{} {} {} {} re f\n", fill, n(cx - h), n(cy - h), n(2 * h), n(2 * h));
      break;
    }
    default: {
      const double R = 0.32 * s;
      const double r = 0.382 * R;
      std::vector<std::pair<double, double>> pts;
      for (int j = 0; j < 10; ++j) {
        const double angle = j * std::numbers::pi / 5 + std::numbers::pi / 2;
        const double radius = j % 2 == 0 ? R : r;
        pts.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
      }
      mark = filled_polygon(fill, pts);
      break;
    }
  }
  const pdf::CosObjectId on = new_state_xobject(document, box, frame + mark);
  const pdf::CosObjectId off = new_state_xobject(document, box, frame);
  CosDictionary states;
  pdf::dict_set(states, decode_name_escapes(on_state), CosObject::reference(on.number, on.generation));
  pdf::dict_set(states, "Off", CosObject::reference(off.number, off.generation));
  CosDictionary ap;
  pdf::dict_set(ap, "N", CosObject::dictionary(std::move(states)));
  return ap;
}

// --- Display builders ----------------------------------------------------------------------

pdf::CosStream build_check_mark_appearance(const pdf::CosDocument& document, const FormField& field,
                                           const FieldWidget& widget, const CosDictionary& widget_dict,
                                           std::string_view state) {
  const AppearanceBox box = appearance_box(widget.rect, widget.rotation);
  const double W = box.w;
  const double H = box.h;
  const BorderAppearance border = build_widget_border(document, widget_dict, W, H);
  std::string content = border.text;
  CosDictionary resources;
  if (state != "Off") {
    SharedObject mk_holder;
    const CosDictionary* mk = pdf::resolve_to_dictionary(document, widget_dict.get("MK"), mk_holder);
    std::uint8_t mark = field.kind == FieldKind::RadioButton ? 'l' : '4';
    if (const std::optional<std::string> ca = mk_caption(document, mk); ca && !ca->empty()) {
      std::size_t p = 0;
      const char32_t c = detail::next_char(*ca, p);
      if (c < 256 && fonts::standard_width(fonts::zapf_dingbats, static_cast<std::uint8_t>(c)) != 0) {
        mark = static_cast<std::uint8_t>(c);
      }
    }
    const DefaultAppearance da =
        parse_default_appearance(widget_default_appearance(document, widget_dict, field.default_appearance));
    const double g = fonts::standard_width(fonts::zapf_dingbats, mark) / 1000.0;
    const double b = border.inset;
    double s = da.font_size;
    if (!(s > 0)) {
      const double a = std::max(W - 2 * b - 2, 1.0);
      const double c = std::max(H - 2 * b - 2, 1.0);
      s = std::min(a * 0.8 / std::max(g, 0.1), c * 0.8 / 0.75);
      s = std::clamp(std::isfinite(s) ? s : 1.0, 1.0, 300.0);
    }
    const double x = (W - g * s) / 2;
    const double y = (H - 0.75 * s) / 2 + 0.05 * s;
    content += fmt::format("q\nBT\n/ZaDb {} Tf\n{}\n{} {} Td\n", n(s), da.colour_operator, n(x), n(y));
    content += fonts::pdf_literal_string(std::string(1, static_cast<char>(mark)));
    content += " Tj\nET\nQ\n";
    CosDictionary zadb;
    pdf::dict_set(zadb, "Type", CosObject::name("Font"));
    pdf::dict_set(zadb, "Subtype", CosObject::name("Type1"));
    pdf::dict_set(zadb, "BaseFont", CosObject::name("ZapfDingbats"));
    CosDictionary font;
    pdf::dict_set(font, "ZaDb", CosObject::dictionary(std::move(zadb)));
    pdf::dict_set(resources, "Font", CosObject::dictionary(std::move(font)));
  }
  return new_form_xobject_stream(box, std::move(resources), content);
}

CaptionText build_caption_text(const pdf::CosDocument& document, std::string_view appearance_text,
                               std::string_view caption, double W, double H, double default_size) {
  const DefaultAppearance da = parse_default_appearance(appearance_text);
  CaptionText out;
  AppearanceFont font = StandardAppearanceFont{};
  std::string font_name = "Helv";
  CosObject font_entry = CosObject::dictionary(builtin_helvetica_font());
  if (std::optional<ResolvedFont> resolved = resolve_appearance_font(document, da.font_name);
      resolved && font_can_encode(resolved->font, caption)) {
    font_name = da.font_name;
    font_entry = std::move(resolved->entry);
    font = std::move(resolved->font);
  }
  pdf::dict_set(out.fonts, font_name, std::move(font_entry));
  // The characters the field font cannot draw come from the fallback
  // fonts, as a filled value's do.
  const detail::FallbackDrawing fallback = detail::add_fallback_fonts(font, caption, out.fonts);
  const double size = da.font_size > 0 ? da.font_size : default_size;
  const std::string size_text = fmt::format("{:.2f}", std::isfinite(size) ? size : 0.0);
  const double w = detail::fallback_text_width(font, fallback, caption, size);
  double x = (W - w) / 2;
  const double y = (H - 0.7 * size) / 2;
  out.content = fmt::format("BT /{} {} Tf {} ", font_name, size_text, da.colour_operator);
  fonts::TextFontState current;
  detail::draw_with_fallback(
      fallback, caption, x, y, size, out.content, current,
      [&](std::string_view run, double& run_x) {
        if (current.shaped) {
          out.content += fmt::format("/{} {} Tf ", font_name, size_text);
          current = fonts::TextFontState{};
        }
        out.content += fmt::format("1 0 0 1 {} {} Tm ", fixed3(run_x), fixed3(y));
        out.content += fonts::pdf_literal_string(encode_for_appearance(font, run));
        out.content += " Tj ";
        if (!out.undrawn) out.undrawn = first_unencodable_char(font, run);
        // Right-to-left letters the font holds are drawn left to right and
        // unjoined, as a value's are: told as undrawn all the same.
        if (!out.undrawn) out.undrawn = detail::first_right_to_left_char(run);
        run_x += appearance_text_width(font, run, size);
      });
  out.content += "ET\n";
  return out;
}

pdf::CosStream build_plain_button_appearance(const pdf::CosDocument& document, const FormField& field,
                                             const FieldWidget& widget, const CosDictionary& widget_dict) {
  const AppearanceBox box = appearance_box(widget.rect, widget.rotation);
  std::string content = build_widget_border(document, widget_dict, box.w, box.h).text;
  SharedObject mk_holder;
  const CosDictionary* mk = pdf::resolve_to_dictionary(document, widget_dict.get("MK"), mk_holder);
  CosDictionary font_dict;
  std::optional<std::string> caption = mk_caption(document, mk);
  if (caption && !caption->empty() && !icon_only(document, mk)) {
    const std::string da = widget_default_appearance(document, widget_dict, field.default_appearance);
    CaptionText text = build_caption_text(document, da, *caption, box.w, box.h, caption_default_size(box.h));
    content += text.content;
    font_dict = std::move(text.fonts);
  }
  CosDictionary resources;
  pdf::dict_set(resources, "Font", CosObject::dictionary(std::move(font_dict)));
  return new_form_xobject_stream(box, std::move(resources), content);
}

std::optional<std::string> format_mk_colour(const pdf::CosDocument&, const CosDictionary& mk, std::string_view key) {
  const CosObject* value = mk.get(key);
  if (value == nullptr) return std::nullopt;
  const pdf::CosArray* items = value->as_array();
  if (items == nullptr) return std::nullopt;
  std::vector<double> numbers;
  for (const CosObject& item : *items) {
    if (const std::int64_t* i = item.as_integer()) numbers.push_back(static_cast<double>(*i));
    if (const double* d = item.as_real()) numbers.push_back(*d);
  }
  if (numbers.size() != 3) return std::nullopt;
  return fmt::format("{} {} {}", n(numbers[0]), n(numbers[1]), n(numbers[2]));
}

ButtonBox build_button_box(const pdf::CosDocument& document, const FieldWidget& widget) {
  ButtonBox out;
  out.box = appearance_box(widget.rect, widget.rotation);
  const CosDictionary dict = widget_dictionary_copy(document, widget.id);
  // MK and its colours are read as every other builder reads them
  // (indirect objects, gray and CMYK included), so that a push button keeps
  // its frame when it shows an icon.
  SharedObject mk_holder;
  const CosDictionary* mk = pdf::resolve_to_dictionary(document, dict.get("MK"), mk_holder);
  if (const std::optional<std::string> bg = colour_operator(document, mk, "BG")) {
    out.content += fmt::format("{} 0 0 {} {} re f\n", *bg, fixed3(out.box.w), fixed3(out.box.h));
  }
  if (const std::optional<std::string> bc = colour_operator(document, mk, "BC")) {
    out.content += fmt::format("{} 1 w 0.5 0.5 {} {} re S\n", stroke_colour_operator(*bc), fixed3(out.box.w - 1),
                               fixed3(out.box.h - 1));
  }
  return out;
}

std::pair<pdf::CosStream, std::optional<char32_t>> build_push_button_appearance(const pdf::CosDocument& document,
                                                                                const FieldWidget& widget,
                                                                                std::string_view default_appearance) {
  ButtonBox frame = build_button_box(document, widget);
  const double W = frame.box.w;
  const double H = frame.box.h;
  std::string content = std::move(frame.content);
  const CosDictionary dict = widget_dictionary_copy(document, widget.id);
  SharedObject mk_holder;
  const CosDictionary* mk = pdf::resolve_to_dictionary(document, dict.get("MK"), mk_holder);
  CosDictionary xobjects;
  if (mk != nullptr) {
    if (const std::optional<pdf::CosObjectId> icon = pdf::dict_get_reference(*mk, "I")) {
      const SharedObject stream = pdf::get_object(document, icon->number, icon->generation);
      const pdf::CosStream* s = stream->as_stream();
      const pdf::CosArray* bbox = s != nullptr && s->dict.get("BBox") != nullptr ? s->dict.get("BBox")->as_array() : nullptr;
      std::vector<double> v;
      if (bbox != nullptr) {
        for (const CosObject& item : *bbox) {
          if (const std::int64_t* i = item.as_integer()) v.push_back(static_cast<double>(*i));
          if (const double* d = item.as_real()) v.push_back(*d);
        }
      }
      if (v.size() == 4 && v[0] < v[2] && v[1] < v[3]) {
        double p = 2;
        SharedObject if_holder;
        if (const CosDictionary* fit = pdf::resolve_to_dictionary(document, mk->get("IF"), if_holder)) {
          if (const CosObject* fb = fit->get("FB")) {
            const SharedObject value = pdf::resolve_object(document, *fb);
            if (value->as_boolean() != nullptr && *value->as_boolean()) p = 0;
          }
        }
        const double k = std::max(0.0, std::min((W - p) / (v[2] - v[0]), (H - p) / (v[3] - v[1])));
        const double tx = (W - (v[2] - v[0]) * k) / 2 - v[0] * k;
        const double ty = (H - (v[3] - v[1]) * k) / 2 - v[1] * k;
        if (std::isfinite(k) && std::isfinite(tx) && std::isfinite(ty)) {
          content += fmt::format("q {:.6f} 0 0 {:.6f} {:.3f} {:.3f} cm /Icon Do Q\n", k, k, tx, ty);
          pdf::dict_set(xobjects, "Icon", CosObject::reference(icon->number, icon->generation));
        }
      }
    }
  }
  std::optional<char32_t> undrawn;
  CosDictionary font_dict;
  std::optional<std::string> caption = mk_caption(document, mk);
  if (caption && !caption->empty() && !icon_only(document, mk)) {
    const std::string da = widget_default_appearance(document, dict, default_appearance);
    CaptionText text = build_caption_text(document, da, *caption, W, H, caption_default_size(H));
    content += text.content;
    undrawn = text.undrawn;
    font_dict = std::move(text.fonts);
  }
  CosDictionary resources;
  pdf::dict_set(resources, "Font", CosObject::dictionary(std::move(font_dict)));
  if (!xobjects.empty()) pdf::dict_set(resources, "XObject", CosObject::dictionary(std::move(xobjects)));
  return {new_form_xobject_stream(frame.box, std::move(resources), content), undrawn};
}

}  // namespace varnosta::forms
