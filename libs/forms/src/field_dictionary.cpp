// The field-level keys a patch writes (Ff, TU, MaxLen, Opt, I, Q, DV, DA)
// and the default appearance text it builds.
#include "forms/field_patch.hpp"

#include "forms/button_appearance.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/widget_look.hpp"
#include "pdf/text_string.hpp"
#include "text_util.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

constexpr std::uint32_t flag_sort = 524288;

CosObject text_string(std::string_view text) { return CosObject(pdf::encode_text_string(text)); }

bool is_choice(FieldKind kind) { return kind == FieldKind::ComboBox || kind == FieldKind::ListBox; }

// Splits at Unicode white space and drops empty tokens, so runs of spaces, tabs and line breaks
// all act as one separator.
std::vector<std::string> split_unicode_space(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = detail::next_char(text, pos);
    if (detail::is_unicode_space(c)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(start, pos - start));
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// "-.5" and "5." pass; ".", "+" and "1e3" do not, as PDF numbers have no exponent.
bool reads_as_number(std::string_view token) {
  if (token.empty()) return false;
  std::string_view digits = token;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  bool any = false;
  bool point = false;
  for (char c : digits) {
    if (c >= '0' && c <= '9') {
      any = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return any;
}

}  // namespace

std::string_view patch_font_resource(PatchFont font) {
  switch (font) {
    case PatchFont::Helvetica: return "Helv";
    case PatchFont::Times: return "TiRo";
    case PatchFont::Courier: return "Cour";
  }
  return "Helv";
}

double effective_font_size(bool size_given, std::string_view default_appearance, double size) {
  return size_given ? size : parse_default_appearance(default_appearance).font_size;
}

std::string look_default_appearance(PatchFont font, const RgbColour& text_colour, double size) {
  // NaN is handled first because `std::clamp` would hand it through and it would end up in the
  // text.
  const double clamped = std::isnan(size) ? 0 : std::clamp(size, 0.0, 100.0);
  return fmt::format("/{} {} Tf {} {} {} rg", patch_font_resource(font), format_appearance_number(clamped),
                     format_appearance_number(text_colour[0]), format_appearance_number(text_colour[1]),
                     format_appearance_number(text_colour[2]));
}

// Edits the text token by token, so operators other than the font and colour ones survive. Tokens
// are joined again with single spaces.
std::string rewrite_default_appearance(std::string_view default_appearance, bool size_given,
                                       const AppearancePatch* appearance, double size) {
  const std::optional<PatchFont> font = appearance != nullptr ? appearance->font : std::nullopt;
  const std::optional<RgbColour> colour = appearance != nullptr ? appearance->text_colour : std::nullopt;
  // With nothing to change, the text comes back byte for byte, its spacing included.
  if (!font && !size_given && !colour) return std::string(default_appearance);
  std::vector<std::string> tokens = split_unicode_space(default_appearance);
  if (font || size_given) {
    // Tf takes a name and a size together, so whichever of the two the patch leaves out is taken
    // from the old text.
    const DefaultAppearance parsed = parse_default_appearance(default_appearance);
    const std::string font_name = font ? std::string(patch_font_resource(*font)) : parsed.font_name;
    double new_size = size_given ? size : parsed.font_size;
    new_size = std::isnan(new_size) ? 0 : std::clamp(new_size, 0.0, 300.0);
    const std::string size_text = format_appearance_number(new_size);
    bool replaced = false;
    // The search runs backwards because the last Tf is the one in force. With Courier and size 9,
    // "/Helv 12 Tf 0 g" becomes "/Cour 9 Tf 0 g".
    for (std::size_t i = tokens.size(); i-- > 0;) {
      if (tokens[i] == "Tf" && i >= 2) {
        tokens[i - 2] = "/" + font_name;
        tokens[i - 1] = size_text;
        replaced = true;
        break;
      }
    }
    // With no usable Tf, one is added at the end.
    if (!replaced) {
      tokens.push_back("/" + font_name);
      tokens.push_back(size_text);
      tokens.push_back("Tf");
    }
  }
  if (colour) {
    std::vector<std::string> replacement = {format_appearance_number((*colour)[0]),
                                            format_appearance_number((*colour)[1]),
                                            format_appearance_number((*colour)[2]), "rg"};
    bool replaced = false;
    for (std::size_t i = tokens.size(); i-- > 0;) {
      // The last fill colour is replaced whether it is grey, RGB or CMYK, and its operator becomes
      // rg. Red turns "0 g" into "1 0 0 rg".
      std::size_t operands = 0;
      if (tokens[i] == "g") operands = 1;
      if (tokens[i] == "rg") operands = 3;
      if (tokens[i] == "k") operands = 4;
      // An operator with too few tokens before it, or with operands that are not numbers, is
      // passed over and the search goes on towards the front.
      if (operands == 0 || i < operands) continue;
      bool numbers = true;
      for (std::size_t k = i - operands; k < i; ++k) numbers = numbers && reads_as_number(tokens[k]);
      if (!numbers) continue;
      // Operands and operator go together. The new tokens are then put in at index i - operands,
      // which the removal leaves valid even at the end of the list.
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i - operands),
                   tokens.begin() + static_cast<std::ptrdiff_t>(i + 1));
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i - operands), replacement.begin(),
                    replacement.end());
      replaced = true;
      break;
    }
    if (!replaced) tokens.insert(tokens.end(), replacement.begin(), replacement.end());
  }
  std::string joined;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined += tokens[i];
  }
  return joined;
}

EffectiveOptions effective_options(const pdf::CosDocument& document, const FormField& field, const FieldPatch& patch) {
  EffectiveOptions out;
  if (patch.options) {
    // Options from a patch are plain texts, each serving as export value and display text. The old
    // selection is not carried over, since its indices belonged to the old list.
    for (const std::string& text : *patch.options) out.options.push_back(FieldOption{text, text});
    return out;
  }
  out.options = field.options;
  const SharedObject object = pdf::get_object(document, field.id.number, field.id.generation);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  const CosObject* indices = dict != nullptr ? dict->get("I") : nullptr;
  if (indices == nullptr) return out;
  const SharedObject resolved = pdf::resolve_object(document, *indices);
  if (const pdf::CosArray* items = resolved->as_array()) {
    for (const CosObject& item : *items) {
      const std::int64_t* i = item.as_integer();
      // Negative indices and those past the end are dropped here, so callers may index `options`
      // with `selected` unchecked.
      if (i != nullptr && *i >= 0 && static_cast<std::uint64_t>(*i) < out.options.size()) {
        out.selected.push_back(static_cast<std::uint64_t>(*i));
      }
    }
  }
  return out;
}

std::expected<std::optional<SelectionOutcome>, FormError> update_field_dictionary(pdf::CosDocument& document,
                                                                                  CosObjectId field,
                                                                                  const FieldDictionaryInputs& inputs) {
  const FieldPatch& patch = *inputs.patch;
  auto object = load_dictionary_object(document, field);
  if (!object) return std::unexpected(object.error());
  CosDictionary& dict = dictionary_of(*object);
  pdf::dict_set(dict, "Ff", CosObject::integer(inputs.flags));
  if (patch.tooltip) {
    // An empty tooltip means none, so the key is removed and not set to an empty string.
    if (patch.tooltip->empty()) {
      pdf::dict_remove(dict, "TU");
    } else {
      pdf::dict_set(dict, "TU", text_string(*patch.tooltip));
    }
  }
  if (patch.max_len.mode == PatchMode::Set) {
    // The value is capped because a PDF integer is held here as a signed 64-bit number.
    pdf::dict_set(dict, "MaxLen",
                  CosObject::integer(static_cast<std::int64_t>(std::min<std::uint64_t>(patch.max_len.value, INT64_MAX))));
  } else if (patch.max_len.mode == PatchMode::Remove) {
    // MaxLen is inherited. Removing the key would bring the parent's limit into force, so a 0 is
    // written over it.
    if (inputs.parent_has_max_len) {
      pdf::dict_set(dict, "MaxLen", CosObject::integer(0));
    } else {
      pdf::dict_remove(dict, "MaxLen");
    }
  }
  if (inputs.button_options) pdf::dict_set(dict, "Opt", CosObject::array(*inputs.button_options));
  bool options_written = false;
  if (patch.options) {
    pdf::CosArray opt;
    for (const std::string& text : *patch.options) opt.push_back(text_string(text));
    pdf::dict_set(dict, "Opt", CosObject::array(std::move(opt)));
    options_written = true;
  }
  std::vector<FieldOption> options = inputs.options.options;
  std::vector<std::uint64_t> selected = inputs.options.selected;
  // A sorted choice field has its Opt rewritten in order even if the patch brings no options. If
  // it does, this replaces the array written just above.
  if ((inputs.flags & flag_sort) != 0 && is_choice(inputs.kind)) {
    std::vector<ChoiceOption> choices;
    for (const FieldOption& option : options) choices.push_back({option.export_value, option.display_text});
    std::vector<std::size_t> order(options.size());
    std::iota(order.begin(), order.end(), 0);
    // The sort is stable, so options whose texts differ only in case keep their given order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return option_text_order(choices, a, b); });
    std::vector<FieldOption> sorted;
    std::vector<std::uint64_t> position(options.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      sorted.push_back(options[order[i]]);
      // `order` maps new to old places and `position` old to new. For Pear, Apple the order is 1,
      // 0, so a selected 0 (Pear) becomes 1.
      position[order[i]] = i;
    }
    // The selected indices must lie inside the option list, as `effective_options` ensures; there
    // is no check here.
    for (std::uint64_t& index : selected) index = position[index];
    options = std::move(sorted);
    pdf::CosArray opt;
    for (const FieldOption& option : options) {
      // In Opt an option is a single string if both texts agree, else a pair of export value and
      // display text.
      if (option.export_value == option.display_text) {
        opt.push_back(text_string(option.export_value));
      } else {
        opt.push_back(CosObject::array({text_string(option.export_value), text_string(option.display_text)}));
      }
    }
    pdf::dict_set(dict, "Opt", CosObject::array(std::move(opt)));
    options_written = true;
  }
  std::optional<SelectionOutcome> outcome;
  if (options_written && is_choice(inputs.kind)) {
    std::vector<std::uint64_t> kept;
    // The old selection goes first because several options can share an export value, and only the
    // index tells which one was chosen.
    for (std::uint64_t index : selected) {
      if (index < options.size() &&
          std::find(inputs.values.begin(), inputs.values.end(), options[index].export_value) != inputs.values.end()) {
        kept.push_back(index);
      }
    }
    for (const std::string& value : inputs.values) {
      // A value that no kept index stands for selects the first option with that export value. A
      // value that matches no option adds no index.
      const bool covered = std::any_of(kept.begin(), kept.end(),
                                       [&](std::uint64_t i) { return options[i].export_value == value; });
      if (covered) continue;
      for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].export_value == value) {
          kept.push_back(i);
          break;
        }
      }
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    if (kept.empty()) {
      pdf::dict_remove(dict, "I");
    } else {
      pdf::CosArray items;
      for (std::uint64_t index : kept) items.push_back(CosObject::integer(static_cast<std::int64_t>(index)));
      pdf::dict_set(dict, "I", CosObject::array(std::move(items)));
    }
    // `kept` is moved away here, after the array has been built from it.
    outcome = SelectionOutcome{std::move(kept), options.size()};
  }
  if (patch.alignment) pdf::dict_set(dict, "Q", CosObject::integer(static_cast<std::int64_t>(*patch.alignment)));
  const bool button = inputs.kind == FieldKind::CheckBox || inputs.kind == FieldKind::RadioButton;
  if (patch.default_value.mode == PatchMode::Set) {
    pdf::dict_set(dict, "DV",
                  button ? CosObject::name(decode_name_escapes(patch.default_value.text))
                         : text_string(patch.default_value.text));
  } else if (patch.default_value.mode == PatchMode::Remove) {
    // As with MaxLen, an inherited default has to be covered by a neutral one: Off for buttons, an
    // empty string otherwise.
    if (inputs.parent_has_default) {
      pdf::dict_set(dict, "DV", button ? CosObject::name("Off") : CosObject::string(""));
    } else {
      pdf::dict_remove(dict, "DV");
    }
  }
  const bool font_or_colour =
      patch.appearance && (patch.appearance->font.has_value() || patch.appearance->text_colour.has_value());
  // DA is written only if the patch touches the font size, the look, the font or the text colour,
  // so other patches leave the entry alone.
  if (patch.font_size || patch.look || font_or_colour) {
    pdf::dict_set(dict, "DA", CosObject::string(inputs.default_appearance));
  }
  // `dict` refers into the object moved away here, so every edit has to come before this line.
  if (auto stored = store_object(document, field, std::move(*object)); !stored) return std::unexpected(stored.error());
  return outcome;
}

}  // namespace varnosta::forms
