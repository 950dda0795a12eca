// What a patch writes on a field's widgets: MK colours and marks, BS, the
// rectangle, the DA of widgets that carry their own, the rotation and the
// captions; and the selection the field dictionary step worked out.
#include "forms/field_patch.hpp"

#include "forms/field_dict_helpers.hpp"
#include "forms/field_value_input.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

CosObject colour_array(const RgbColour& rgb, bool clamp) {
  pdf::CosArray items;
  for (double c : rgb) items.push_back(CosObject::real(clamp ? (std::isnan(c) ? 0 : std::clamp(c, 0.0, 1.0)) : c));
  return CosObject::array(std::move(items));
}

std::string_view border_style_name(BorderStyle style) {
  switch (style) {
    case BorderStyle::Solid: return "S";
    case BorderStyle::Dashed: return "D";
    case BorderStyle::Beveled: return "B";
    case BorderStyle::Inset: return "I";
    case BorderStyle::Underline: return "U";
  }
  return "S";
}

std::string_view check_style_code(CheckStyle style) {
  switch (style) {
    case CheckStyle::Check: return "4";
    case CheckStyle::Circle: return "l";
    case CheckStyle::Cross: return "8";
    case CheckStyle::Diamond: return "u";
    case CheckStyle::Square: return "n";
    case CheckStyle::Star: return "H";
  }
  return "4";
}

void apply_colour(CosDictionary& mk, std::string_view key, const PatchColour& colour) {
  if (colour.kind == PatchColourKind::Transparent) pdf::dict_remove(mk, key);
  if (colour.kind == PatchColourKind::Rgb) pdf::dict_set(mk, std::string(key), colour_array(colour.rgb, false));
}

// Edits the sub-dictionary under `key` where it lives: a referenced object
// in its own place (stored at once), or a direct one in the widget.
template <typename Edit>
std::expected<void, FormError> edit_in_place(pdf::CosDocument& document, CosDictionary& widget, std::string_view key,
                                             Edit&& edit) {
  const CosObject* value = widget.get(key);
  if (value != nullptr) {
    if (const CosObjectId* id = value->as_reference()) {
      const SharedObject target = pdf::get_object(document, id->number, id->generation);
      CosObject copy = target->dictionary_or_stream_dict() != nullptr ? *target : CosObject::dictionary({});
      edit(dictionary_of(copy));
      pdf::set_object(document, id->number, id->generation, std::move(copy));
      return {};
    }
  }
  CosDictionary direct;
  if (value != nullptr && value->as_dictionary() != nullptr) direct = *value->as_dictionary();
  edit(direct);
  pdf::dict_set(widget, std::string(key), CosObject::dictionary(std::move(direct)));
  return {};
}

// A copy of the widget's MK, resolved; empty when missing or not a
// dictionary.
CosDictionary mk_copy(const pdf::CosDocument& document, const CosDictionary& widget) {
  SharedObject holder;
  const CosDictionary* mk = pdf::resolve_to_dictionary(document, widget.get("MK"), holder);
  return mk != nullptr ? *mk : CosDictionary{};
}

}  // namespace

std::expected<void, FormError> apply_appearance_patch(pdf::CosDocument& document, CosObjectId widget,
                                                      const AppearancePatch& appearance) {
  const bool colours = appearance.border_colour.kind != PatchColourKind::Unchanged ||
                       appearance.fill_colour.kind != PatchColourKind::Unchanged;
  const bool border = appearance.border_width.has_value() || appearance.border_style.has_value();
  if (!colours && !border) return {};
  const SharedObject object = pdf::get_object(document, widget.number, widget.generation);
  if (object->dictionary_or_stream_dict() == nullptr) {
    return std::unexpected(FormError::refused("the widget is not a dictionary"));
  }
  CosObject copy = *object;
  CosDictionary& dict = dictionary_of(copy);
  if (colours) {
    (void)edit_in_place(document, dict, "MK", [&](CosDictionary& mk) {
      apply_colour(mk, "BC", appearance.border_colour);
      apply_colour(mk, "BG", appearance.fill_colour);
    });
  }
  if (border) {
    (void)edit_in_place(document, dict, "BS", [&](CosDictionary& bs) {
      if (appearance.border_width) pdf::dict_set(bs, "W", CosObject::real(*appearance.border_width));
      if (appearance.border_style) {
        pdf::dict_set(bs, "S", CosObject::name(std::string(border_style_name(*appearance.border_style))));
        if (*appearance.border_style == BorderStyle::Dashed && bs.get("D") == nullptr) {
          pdf::dict_set(bs, "D", CosObject::array({CosObject::integer(3)}));
        }
      }
    });
  }
  return store_object(document, widget, std::move(copy));
}

std::expected<void, FormError> apply_look_and_rectangle(pdf::CosDocument& document, const FormField& field,
                                                        std::string_view name, const FieldPatch& patch) {
  if (patch.look) {
    const FieldLook& look = *patch.look;
    for (const FieldWidget& widget : field.widgets) {
      auto object = load_dictionary_object(document, widget.id);
      if (!object) return std::unexpected(object.error());
      CosDictionary& dict = dictionary_of(*object);
      CosDictionary mk = mk_copy(document, dict);
      if (look.border_colour) {
        pdf::dict_set(mk, "BC", colour_array(*look.border_colour, true));
      } else {
        pdf::dict_remove(mk, "BC");
      }
      if (look.background_colour) {
        pdf::dict_set(mk, "BG", colour_array(*look.background_colour, true));
      } else {
        pdf::dict_remove(mk, "BG");
      }
      pdf::dict_set(dict, "MK", CosObject::dictionary(std::move(mk)));
      CosDictionary bs;
      const double width = std::isnan(look.border_width) ? 0 : std::clamp(look.border_width, 0.0, 12.0);
      pdf::dict_set(bs, "W", CosObject::real(width));
      pdf::dict_set(bs, "S", CosObject::name(std::string(border_style_name(look.border_style))));
      if (look.border_style == BorderStyle::Dashed) pdf::dict_set(bs, "D", CosObject::array({CosObject::integer(3)}));
      pdf::dict_set(dict, "BS", CosObject::dictionary(std::move(bs)));
      if (auto stored = store_object(document, widget.id, std::move(*object)); !stored) return stored;
    }
  }
  if (patch.check_style) {
    for (const FieldWidget& widget : field.widgets) {
      auto object = load_dictionary_object(document, widget.id);
      if (!object) return std::unexpected(object.error());
      CosDictionary& dict = dictionary_of(*object);
      CosDictionary mk = mk_copy(document, dict);
      pdf::dict_set(mk, "CA", CosObject(pdf::encode_text_string(check_style_code(*patch.check_style))));
      pdf::dict_set(dict, "MK", CosObject::dictionary(std::move(mk)));
      if (auto stored = store_object(document, widget.id, std::move(*object)); !stored) return stored;
    }
  }
  if (patch.widget_rect) {
    const WidgetRect& target = *patch.widget_rect;
    if (target.widget >= field.widgets.size()) {
      return std::unexpected(FormError::refused(fmt::format("{} has no widget {}", name, target.widget + 1)));
    }
    const auto& r = target.rect;
    const double x0 = std::min(r[0], r[2]);
    const double x1 = std::max(r[0], r[2]);
    const double y0 = std::min(r[1], r[3]);
    const double y1 = std::max(r[1], r[3]);
    const bool finite = std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); });
    if (!finite || !(x1 - x0 >= 4) || !(y1 - y0 >= 4)) return std::unexpected(FormError::refused("the field is too small"));
    const CosObjectId id = field.widgets[target.widget].id;
    auto object = load_dictionary_object(document, id);
    if (!object) return std::unexpected(object.error());
    pdf::dict_set(dictionary_of(*object), "Rect",
                  CosObject::array({CosObject::real(x0), CosObject::real(y0), CosObject::real(x1), CosObject::real(y1)}));
    if (auto stored = store_object(document, id, std::move(*object)); !stored) return stored;
  }
  return {};
}

std::optional<CosObject> widget_default_appearance(const CosDictionary& widget) {
  const CosObject* da = widget.get("DA");
  if (da == nullptr) return std::nullopt;
  return *da;
}

std::optional<std::string> widget_appearance_text(const std::optional<CosObject>& value) {
  if (!value) return std::nullopt;
  const pdf::CosString* s = value->as_string();
  if (s == nullptr) return std::nullopt;
  return pdf::decode_text_string(s->bytes);
}

std::expected<void, FormError> write_widget_default_appearance(pdf::CosDocument& document, CosObjectId widget,
                                                               std::string_view text) {
  auto object = load_dictionary_object(document, widget);
  if (!object) return std::unexpected(object.error());
  pdf::dict_set(dictionary_of(*object), "DA", CosObject::string(std::string(text)));
  return store_object(document, widget, std::move(*object));
}

std::expected<WidgetSelection, FormError> write_widget_texts(pdf::CosDocument& document, const FormField& field,
                                                             const FieldPatch& patch,
                                                             std::string_view default_appearance) {
  if (patch.look) {
    for (const FieldWidget& widget : field.widgets) {
      if (widget.id == field.id) continue;
      auto object = load_dictionary_object(document, widget.id);
      if (!object) return std::unexpected(object.error());
      if (dictionary_of(*object).get("DA") == nullptr) continue;
      pdf::dict_set(dictionary_of(*object), "DA", CosObject::string(std::string(default_appearance)));
      if (auto stored = store_object(document, widget.id, std::move(*object)); !stored) {
        return std::unexpected(stored.error());
      }
    }
  }
  const auto set_mk = [&](CosObjectId id, auto&& edit) -> std::expected<void, FormError> {
    auto object = load_dictionary_object(document, id);
    if (!object) return std::unexpected(object.error());
    CosDictionary& dict = dictionary_of(*object);
    CosDictionary mk = mk_copy(document, dict);
    edit(mk);
    if (!mk.empty()) {
      pdf::dict_set(dict, "MK", CosObject::dictionary(std::move(mk)));
    } else {
      pdf::dict_remove(dict, "MK");
    }
    return store_object(document, id, std::move(*object));
  };
  if (patch.rotation && patch.rotation->widget < field.widgets.size()) {
    const std::int64_t degrees = patch.rotation->degrees;
    auto set = set_mk(field.widgets[patch.rotation->widget].id, [&](CosDictionary& mk) {
      if (degrees == 0) {
        pdf::dict_remove(mk, "R");
      } else {
        pdf::dict_set(mk, "R", CosObject::integer(degrees));
      }
    });
    if (!set) return std::unexpected(set.error());
  }
  const auto caption = [&](const std::string& text) {
    return [&text](CosDictionary& mk) { pdf::dict_set(mk, "CA", CosObject(pdf::encode_text_string(text))); };
  };
  if (patch.widget_caption && patch.widget_caption->text && patch.widget_caption->widget < field.widgets.size()) {
    auto set = set_mk(field.widgets[patch.widget_caption->widget].id, caption(*patch.widget_caption->text));
    if (!set) return std::unexpected(set.error());
  }
  if (patch.caption) {
    for (const FieldWidget& widget : field.widgets) {
      auto set = set_mk(widget.id, caption(*patch.caption));
      if (!set) return std::unexpected(set.error());
    }
  }
  if (patch.widget_caption && patch.widget_caption->text) {
    FieldPatch only;
    only.widget_caption = patch.widget_caption;
    return WidgetSelection{patch == only, static_cast<std::size_t>(patch.widget_caption->widget)};
  }
  return WidgetSelection{};
}

std::expected<void, FormError> store_selection_value(pdf::CosDocument& document, const FormField& field,
                                                     std::span<const std::uint64_t> selected,
                                                     std::uint64_t option_count) {
  auto object = load_dictionary_object(document, field.id);
  if (!object) return std::unexpected(object.error());
  CosDictionary& dict = dictionary_of(*object);
  std::vector<std::string> values;
  for (std::uint64_t index : selected) {
    if (index < option_count && index < field.options.size()) values.push_back(field.options[index].export_value);
  }
  if (values.empty()) {
    pdf::dict_remove(dict, "V");
    pdf::dict_remove(dict, "I");
  } else {
    if (values.size() == 1) {
      pdf::dict_set(dict, "V", CosObject(pdf::encode_text_string(values.front())));
    } else {
      pdf::CosArray items;
      for (const std::string& value : values) items.push_back(CosObject(pdf::encode_text_string(value)));
      pdf::dict_set(dict, "V", CosObject::array(std::move(items)));
    }
    pdf::CosArray indices;
    for (std::uint64_t index : selected) indices.push_back(CosObject::integer(static_cast<std::int64_t>(index)));
    pdf::dict_set(dict, "I", CosObject::array(std::move(indices)));
  }
  return store_object(document, field.id, std::move(*object));
}

std::expected<void, FormError> store_selection(pdf::CosDocument& document, CosObjectId field,
                                               const std::optional<SelectionOutcome>& selection) {
  if (!selection) return {};
  const FormFields fields = read_form_fields(document);
  const auto found = std::find_if(fields.fields.begin(), fields.fields.end(),
                                  [&](const FormField& f) { return f.id == field; });
  if (found == fields.fields.end()) return {};
  if (found->kind == FieldKind::ListBox && !found->widgets.empty()) {
    const FieldWidget& first = found->widgets.front();
    if (const auto top = list_top_index(first, selection->selected, selection->option_count)) {
      const std::int64_t current = first.list_metrics ? first.list_metrics->top_index : 0;
      if (static_cast<std::int64_t>(top->second) != current) {
        auto object = load_dictionary_object(document, field);
        if (!object) return std::unexpected(object.error());
        pdf::dict_set(dictionary_of(*object), "TI",
                      CosObject::integer(static_cast<std::int64_t>(std::min<std::uint64_t>(top->second, INT64_MAX))));
        if (auto stored = store_object(document, field, std::move(*object)); !stored) return stored;
      }
    }
  }
  return store_selection_value(document, *found, selection->selected, selection->option_count);
}

}  // namespace varnosta::forms
