// The property patch of one field: its checks in their order, then the
// steps that write it.
#include "forms/field_patch.hpp"

#include "forms/calculation_order.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/form_fill.hpp"
#include "forms/notation.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/widget_look.hpp"
#include "pdf/text_string.hpp"
#include "text_util.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

// Masks for the field's Ff entry, apart from annotation_locked, which belongs to the F entry of a
// single widget.
constexpr std::uint32_t flag_required = 2;
constexpr std::uint32_t flag_multiline = 4096;
constexpr std::uint32_t flag_password = 8192;
constexpr std::uint32_t flag_file_select = 1048576;
constexpr std::uint32_t flag_comb = 16777216;
constexpr std::uint32_t annotation_locked = 128;
// Counted in bytes of the text, not characters. The refusal in check_export_value spells the
// number out, so the two change together.
constexpr std::size_t export_value_limit = 4096;

FormError refused(std::string text) { return FormError::refused(std::move(text)); }

// Both ends count, so 0 and 1 pass; NaN and the infinities fail.
bool in_unit(double c) { return std::isfinite(c) && c >= 0 && c <= 1; }
bool rgb_in_unit(const RgbColour& rgb) { return std::all_of(rgb.begin(), rgb.end(), in_unit); }
// The rgb member is looked at only when the kind is Rgb; the other kinds pass without a check.
bool colour_in_unit(const PatchColour& colour) {
  return colour.kind != PatchColourKind::Rgb || rgb_in_unit(colour.rgb);
}

// Keeps order and repeats but drops the other token kinds, so check_notation notices a lost, added
// or moved name and not a change in spacing.
std::vector<std::string> notation_names(std::string_view notation) {
  std::vector<std::string> names;
  for (const NotationToken& token : parse_simplified_field_notation(notation)) {
    if (token.kind == NotationTokenKind::Name) names.push_back(token.name);
  }
  return names;
}

// The refusal of a notation that would not read back as written.
std::optional<FormError> check_notation(const FieldPatch& patch) {
  if (!patch.calculate_script) return std::nullopt;
  // Only a notation makes the round trip; a script of another kind passes here unchecked.
  const auto* notation = std::get_if<calculate_form::Notation>(&*patch.calculate_script);
  if (notation == nullptr) return std::nullopt;
  const FormError failure =
      refused("the notation can't be stored as written: it is empty, or holds EVCALC or */, or ends in a lone \\");
  // The round trip: the text that would be stored is made, classified as a reader would classify
  // it, and its names compared with those given. Nothing is written yet.
  const std::optional<std::string> stored = calculate_script_text(*patch.calculate_script);
  if (!stored) return failure;
  const CalculateScript read = classify_calculate_script(*stored);
  const auto* recognised = std::get_if<NotationCalculation>(&read);
  if (recognised == nullptr) return failure;
  const std::vector<std::string> given = notation_names(notation->text);
  // The empty test comes first because a notation without a single name would otherwise compare
  // equal to its own empty reading.
  if (given.empty() || notation_names(recognised->notation) != given) return failure;
  return std::nullopt;
}

// Whether every member but the one `keep` copies is absent or keep.
template <typename Copy>
bool nothing_but(const FieldPatch& patch, Copy&& keep) {
  // Starts from a patch that changes nothing, lets `keep` copy one member and compares the whole.
  // A patch that asks for nothing at all passes too. A new member of FieldPatch has to take part
  // in its equality, or it would go unnoticed here.
  FieldPatch only;
  keep(only);
  return patch == only;
}

// Holds a whole new Opt array with one entry per widget, or nothing when the patch sets no export
// value.
struct ExportCheck {
  std::optional<pdf::CosArray> options;
};

std::expected<ExportCheck, FormError> check_export_value(const FormField& field, const FieldPatch& patch) {
  ExportCheck out;
  if (!patch.export_value || !patch.export_value->text) return out;
  const std::string& text = *patch.export_value->text;
  if (field.kind != FieldKind::CheckBox && field.kind != FieldKind::RadioButton) {
    return std::unexpected(refused("only check boxes and radio buttons have an export value"));
  }
  if (text.empty() || text.size() > export_value_limit || text == "Off") {
    return std::unexpected(refused("export value must be non-empty, at most 4096 bytes, and not Off"));
  }
  const std::uint64_t chosen = patch.export_value->widget;
  // The index counts from 0, so a field with two widgets takes 0 and 1.
  if (chosen >= field.widgets.size()) return std::unexpected(refused("button widget index is out of range"));
  const FieldWidget& chosen_widget = field.widgets[chosen];
  if (!chosen_widget.on_state) return std::unexpected(refused("button has no on appearance state"));
  // Opt entries belong to widgets by position, so a list of another length can't be matched to
  // them. An empty list is fine: the new one is built from the widgets.
  if (!field.options.empty() && field.options.size() != field.widgets.size()) {
    return std::unexpected(refused("button export options do not match its widgets"));
  }
  const std::optional<std::string> chosen_value = widget_export_value(field, chosen);
  pdf::CosArray options;
  for (std::size_t i = 0; i < field.widgets.size(); ++i) {
    const std::optional<std::string> current = widget_export_value(field, i);
    if (!current) return std::unexpected(refused("button has no on appearance state"));
    const FieldWidget& widget = field.widgets[i];
    // Widgets that share the chosen on state are one choice and change together. With states A, A,
    // B, export values x, x, y and the new text z, choosing widget 0 gives z, z, y.
    if (widget.on_state == chosen_widget.on_state) {
      // One state with two different export values leaves no single old value to replace, so it is
      // refused rather than evened out.
      if (current != chosen_value) {
        return std::unexpected(refused("widgets with the same appearance state have conflicting export values"));
      }
      options.push_back(CosObject(pdf::encode_text_string(text)));
    } else {
      // The text may equal neither the export value nor the state name of another choice, or two
      // choices would be told apart no longer.
      if (*current == text || widget.on_state == text) {
        return std::unexpected(refused("export value conflicts with another button choice"));
      }
      // Untouched widgets are written with their present value, because the array replaces Opt as
      // a whole.
      options.push_back(CosObject(pdf::encode_text_string(*current)));
    }
  }
  out.options = std::move(options);
  return out;
}

// Loads, changes and stores one widget at a time and stops at the first failure; widgets stored
// before it keep their new flag.
std::expected<void, FormError> set_locked_flags(pdf::CosDocument& document, const FormField& field, bool locked) {
  for (const FieldWidget& widget : field.widgets) {
    auto object = load_dictionary_object(document, widget.id);
    if (!object) return std::unexpected(object.error());
    CosDictionary& dict = dictionary_of(*object);
    std::int64_t flags = 0;
    if (const CosObject* f = dict.get("F")) {
      if (const std::int64_t* i = f->as_integer()) flags = *i;
    }
    // The mask is widened before it is inverted: a 32-bit complement would clear the upper half of
    // the 64-bit flags. The other bits stay, so 132 unlocked becomes 4.
    flags = locked ? (flags | annotation_locked) : (flags & ~static_cast<std::int64_t>(annotation_locked));
    pdf::dict_set(dict, "F", CosObject::integer(flags));
    if (auto stored = store_object(document, widget.id, std::move(*object)); !stored) return stored;
  }
  return {};
}

}  // namespace

// Returns the name the field has afterwards, which is `name` itself on the early returns. Steps 1
// to 10 only read, so a refusal there leaves the document untouched; writing starts at step 11.
// The numbered order matters, since later steps use what earlier ones stored.
std::expected<std::string, FormError> patch_field(pdf::CosDocument& document, std::string_view name,
                                                  std::optional<CosObjectId> id, const FieldPatch& patch) {
  // 1, 2: numbers.
  if (patch.font_size && !(std::isfinite(*patch.font_size) && *patch.font_size >= 0)) {
    return std::unexpected(refused("font size must be a finite, non-negative number"));
  }
  if (patch.appearance) {
    const AppearancePatch& a = *patch.appearance;
    if (patch.look) return std::unexpected(refused("give an appearance patch or a complete look, not both"));
    if ((a.text_colour && !rgb_in_unit(*a.text_colour)) || !colour_in_unit(a.border_colour) ||
        !colour_in_unit(a.fill_colour)) {
      return std::unexpected(refused("appearance colours must be finite RGB values between 0 and 1"));
    }
    // Both 0 and 12 are accepted.
    if (a.border_width && !(std::isfinite(*a.border_width) && *a.border_width >= 0 && *a.border_width <= 12)) {
      return std::unexpected(refused("border width must be between 0 and 12 points"));
    }
  }
  // 3: a notation must read back as written.
  if (std::optional<FormError> failure = check_notation(patch)) return std::unexpected(std::move(*failure));

  // 4: the field.
  // Only a rename looks at the other fields.
  const FormFields all = patch.name ? read_form_fields(document) : FormFields{};
  // Without an id the first field of that name is taken; the id tells fields with the same full
  // name apart.
  const std::optional<FormField> found = read_form_field(document, name, id);
  if (!found) return std::unexpected(FormError::no_such_field(std::string(name)));
  // This copy shows the field before any write. Later steps work from it and the patch, so it
  // doesn't follow the changes they make.
  const FormField field = *found;

  // 5, 6: export values.
  auto exported = check_export_value(field, patch);
  if (!exported) return std::unexpected(exported.error());
  if (patch.export_value && patch.export_value->text && patch.options) {
    return std::unexpected(refused("give export_value or options, not both"));
  }
  // 7, 8: captions.
  if (patch.widget_caption && patch.widget_caption->text) {
    if (field.kind != FieldKind::PushButton) return std::unexpected(refused("only push buttons have a caption"));
    if (patch.widget_caption->widget >= field.widgets.size()) {
      // The patch counts widgets from 0 and the message from 1: index 2 on a field with two
      // widgets reports that there is no widget 3.
      return std::unexpected(refused(fmt::format("{} has no widget {}", name, patch.widget_caption->widget + 1)));
    }
  }
  if (patch.caption) {
    if (field.kind != FieldKind::PushButton) return std::unexpected(refused("only push buttons have a caption"));
    if (field.widgets.empty()) return std::unexpected(refused(fmt::format("{} has no widgets", name)));
    if (patch.widget_caption && patch.widget_caption->text) {
      return std::unexpected(refused("give a field caption or a widget caption, not both"));
    }
  }
  // 9: rotation.
  if (patch.rotation) {
    const std::int64_t degrees = patch.rotation->degrees;
    // Other turns are refused, not reduced: neither -90 nor 450 is taken for its equivalent.
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) {
      return std::unexpected(refused("rotation must be 0, 90, 180 or 270 degrees"));
    }
    if (patch.rotation->widget >= field.widgets.size()) {
      return std::unexpected(refused(fmt::format("{} has no widget {}", name, patch.rotation->widget + 1)));
    }
  }
  // 10: a locked field takes nothing but a change of the lock.
  const bool locked = std::any_of(field.widgets.begin(), field.widgets.end(), [](const FieldWidget& w) { return w.locked; });
  // A patch that unlocks may carry other changes along, as the first test lets it through. Locking
  // a locked field again passes only when the patch asks for nothing else.
  if (locked && patch.locked != std::optional<bool>(false) &&
      !nothing_but(patch, [&](FieldPatch& only) { only.locked = patch.locked; })) {
    return std::unexpected(refused(fmt::format("{} is locked: unlock it first", name)));
  }
  // 11: the export values alone.
  if (exported->options && nothing_but(patch, [&](FieldPatch& only) { only.export_value = patch.export_value; })) {
    auto object = load_dictionary_object(document, field.id);
    if (!object) return std::unexpected(object.error());
    pdf::dict_set(dictionary_of(*object), "Opt", CosObject::array(std::move(*exported->options)));
    if (auto stored = store_object(document, field.id, std::move(*object)); !stored) {
      return std::unexpected(stored.error());
    }
    return std::string(name);
  }
  // 12: the lock.
  if (patch.locked) {
    if (auto set = set_locked_flags(document, field, *patch.locked); !set) return std::unexpected(set.error());
    // With the lock as the only change there is nothing to rewrite or redraw. Otherwise the patch
    // goes on with the lock already stored.
    if (nothing_but(patch, [&](FieldPatch& only) { only.locked = patch.locked; })) return std::string(name);
  }
  // 13: widget actions.
  if (patch.actions) {
    // Runs before the rename, while the field can still be looked up under `name`.
    if (auto set = set_field_actions(document, name, *patch.actions); !set) return std::unexpected(set.error());
  }
  // 14: the name.
  auto renamed = rename_field(document, all.fields, field, name, patch);
  if (!renamed) return std::unexpected(renamed.error());

  // 15: the default appearance.
  const double size = effective_font_size(patch.font_size.has_value(), field.default_appearance,
                                          patch.font_size.value_or(0));
  std::string default_appearance;
  if (patch.look) {
    default_appearance = look_default_appearance(patch.look->font, patch.look->text_colour, size);
    // Only a failure matters here; the returned form is not used. The same holds for the call in
    // the other branch.
    if (auto form = default_form_resources(document); !form) return std::unexpected(form.error());
  } else {
    // Without a complete look the field's present text is rewritten, so parts the patch doesn't
    // name have something to come from.
    default_appearance = rewrite_default_appearance(field.default_appearance, patch.font_size.has_value(),
                                                    patch.appearance ? &*patch.appearance : nullptr, size);
    if (patch.appearance && patch.appearance->font) {
      if (auto form = default_form_resources(document); !form) return std::unexpected(form.error());
    }
  }

  // 16: flags and the late checks.
  std::uint32_t flags = field.flags;
  // Works on a local number: the flags reach the document only through step 17.
  const auto set_bit = [&](std::uint32_t mask, bool on) { flags = on ? (flags | mask) : (flags & ~mask); };
  if (patch.read_only) set_bit(field_flag_read_only, *patch.read_only);
  if (patch.required) set_bit(flag_required, *patch.required);
  // On a field that isn't text the request is passed over without a refusal.
  if (patch.multiline && field.kind == FieldKind::Text) set_bit(flag_multiline, *patch.multiline);
  // Applied after the named members and in order, so the last change to a bit wins, even over
  // `required` or `multiline`.
  for (const FlagChangeBits& change : patch.flag_changes) set_bit(change.mask, change.on);
  // Judges the limit the field will have, not the one it has: with a limit of 8 and a patch that
  // removes it, the comb is refused.
  if (field.kind == FieldKind::Text && (flags & flag_comb) != 0) {
    std::optional<std::int64_t> limit = field.max_len;
    // Capped before the cast, since a larger unsigned value would come out negative.
    if (patch.max_len.mode == PatchMode::Set) limit = static_cast<std::int64_t>(std::min<std::uint64_t>(patch.max_len.value, INT64_MAX));
    if (patch.max_len.mode == PatchMode::Remove) limit.reset();
    if (!limit || *limit == 0) return std::unexpected(refused("a comb of characters needs a character limit"));
    // A comb has meaning only without these three flags, so they go even when this very patch set
    // them.
    flags &= ~(flag_multiline | flag_password | flag_file_select);
  }
  // A limit is one the value keeps, as a fill is refused a longer value:
  // one below the length of the value the field holds is refused too (the
  // value would stay longer than its limit, and readers differ on whether
  // they show it whole or cut).
  if (field.kind == FieldKind::Text && patch.max_len.mode == PatchMode::Set &&
      patch.max_len.value > 0) {
    // Checked only when the patch sets a limit. A field holding "hello" is refused a limit of 4
    // and takes 5.
    for (const std::string& value : field.values) {
      if (const std::size_t length = detail::char_count(value); length > patch.max_len.value) {
        return std::unexpected(
            refused(fmt::format("{} holds a value of {} characters, longer than a limit of {}",
                                field.full_name, length, patch.max_len.value)));
      }
    }
  }
  if (patch.alignment && *patch.alignment > 2) {
    return std::unexpected(refused("alignment is 0 (left), 1 (centre) or 2 (right)"));
  }
  // Other kinds pass with an empty list, as they don't need a choice to offer.
  if (patch.options && patch.options->empty() &&
      (field.kind == FieldKind::ComboBox || field.kind == FieldKind::ListBox)) {
    return std::unexpected(refused("a list needs at least one option"));
  }
  if (patch.check_style && field.kind != FieldKind::CheckBox && field.kind != FieldKind::RadioButton) {
    return std::unexpected(refused("only check boxes and radio buttons have a check style"));
  }

  // 17: the field dictionary.
  FieldDictionaryInputs inputs;
  inputs.flags = flags;
  inputs.patch = &patch;
  // Readers hand MaxLen and DV down from parent to kid, so taking out the field's own entry can
  // bring a parent's back. These two tell the dictionary writer whether one stands above.
  inputs.parent_has_max_len = parent_has_key(document, field.id, "MaxLen");
  inputs.parent_has_default = parent_has_key(document, field.id, "DV");
  inputs.button_options = exported->options;
  inputs.kind = field.kind;
  inputs.values = field.values;
  inputs.options = effective_options(document, field, patch);
  inputs.default_appearance = default_appearance;
  // The selection is kept until step 21, where it is stored after the widget texts.
  auto selection = update_field_dictionary(document, field.id, inputs);
  if (!selection) return std::unexpected(selection.error());

  // 18: the widgets' borders, colours and own default appearances.
  if (patch.appearance || (!patch.look && patch.font_size)) {
    const AppearancePatch none;
    const AppearancePatch& appearance = patch.appearance ? *patch.appearance : none;
    // Border and fill changes don't touch the text's appearance, so the widgets' own DA is left
    // alone for them.
    const bool rewrite_da = patch.font_size.has_value() || appearance.font.has_value() || appearance.text_colour.has_value();
    for (const FieldWidget& widget : field.widgets) {
      if (auto applied = apply_appearance_patch(document, widget.id, appearance); !applied) {
        return std::unexpected(applied.error());
      }
      // A widget merged with its field shares the field's dictionary, which step 17 has already
      // given the new default appearance.
      if (widget.id == field.id || !rewrite_da) continue;
      const SharedObject object = pdf::get_object(document, widget.id.number, widget.id.generation);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr) continue;
      const std::optional<std::string> own = widget_appearance_text(widget_default_appearance(*dict));
      // A widget without its own DA takes the field's; writing one would cut it off from later
      // changes there.
      if (!own) continue;
      // Starts from the widget's own text, so a widget set in another size than the field is not
      // judged by the field's.
      const double widget_size = effective_font_size(patch.font_size.has_value(), *own, patch.font_size.value_or(0));
      const std::string rewritten =
          rewrite_default_appearance(*own, patch.font_size.has_value(), &appearance, widget_size);
      if (auto written = write_widget_default_appearance(document, widget.id, rewritten); !written) {
        return std::unexpected(written.error());
      }
    }
  }
  // 19: the complete look, the marks and the rectangle.
  if (auto applied = apply_look_and_rectangle(document, field, name, patch); !applied) {
    return std::unexpected(applied.error());
  }
  // 20: the scripts.
  if (patch.calculate_script || patch.format_script || patch.validate_script.mode != PatchMode::Keep) {
    if (auto written = write_field_scripts(document, field, patch); !written) return std::unexpected(written.error());
  }
  // 21: widget texts, the selection, the group and the redraw.
  auto widgets = write_widget_texts(document, field, patch, default_appearance);
  if (!widgets) return std::unexpected(widgets.error());
  if (auto stored = store_selection(document, field.id, *selection); !stored) return std::unexpected(stored.error());
  // Gets both names because a field bound for a group is redrawn under its old name and then found
  // under the new one.
  if (auto joined = join_radio_group(document, field, name, renamed->name, renamed->radio_group, *widgets); !joined) {
    return std::unexpected(joined.error());
  }
  // 22: the fields that depend on a changed calculation.
  if (patch.calculate_script) {
    // Comes last so that the calculation sees the stored script, the final names and the joined
    // group.
    if (auto recalculated = recalculate_fields(document, inert_script_host(), nullptr); !recalculated) {
      return std::unexpected(recalculated.error());
    }
  }
  return renamed->name;
}

}  // namespace varnosta::forms
