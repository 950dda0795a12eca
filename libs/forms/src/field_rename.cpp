// Renaming a field: a new partial name, a move in the field tree, joining
// another radio group, and the calculate scripts that name the field.
#include "forms/field_patch.hpp"

#include "forms/calculation_order.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/field_lifecycle.hpp"
#include "forms/field_scripts.hpp"
#include "forms/notation.hpp"
#include "forms/script_lexer.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/text_string.hpp"
#include "forms/read_form_fields.hpp"
#include "text_util.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

constexpr std::size_t ancestor_limit = 65;
constexpr std::array<std::string_view, 8> inheritable_keys = {"FT", "Ff", "V", "DV", "DA", "Q", "MaxLen", "Opt"};

std::string_view parent_path(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(0, dot);
}

// The ancestors' dictionaries through Parent, nearest first.
template <typename Visit>
void walk_ancestors(const pdf::CosDocument& document, CosObjectId field, Visit&& visit) {
  std::set<CosObjectId> visited{field};
  const SharedObject start = pdf::get_object(document, field.number, field.generation);
  const CosDictionary* dict = start->dictionary_or_stream_dict();
  if (dict == nullptr) return;
  const CosObject* parent = dict->get("Parent");
  SharedObject holder;
  for (std::size_t n = 0; n < ancestor_limit && parent != nullptr; ++n) {
    const CosObjectId* id = parent->as_reference();
    if (id == nullptr || !visited.insert(*id).second) return;
    holder = pdf::get_object(document, id->number, id->generation);
    const CosDictionary* ancestor = holder->dictionary_or_stream_dict();
    if (ancestor == nullptr) return;
    if (!visit(*ancestor)) return;
    parent = ancestor->get("Parent");
  }
}

bool has_own_opt(const pdf::CosDocument& document, pdf::CosObjectId id) {
  const SharedObject object = pdf::get_object(document, id.number, id.generation);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  return dict != nullptr && dict_has_value(document, *dict, "Opt");
}

std::expected<void, FormError> check_radio_group(const pdf::CosDocument& document, const FormField& field) {
  if (has_own_opt(document, field.id) || parent_has_key(document, field.id, "Opt")) {
    return std::unexpected(FormError::refused(
        fmt::format("{} lists its export values in /Opt, so its buttons can't move between groups", field.full_name)));
  }
  if (field.widgets.empty()) return std::unexpected(FormError::refused(fmt::format("{} has no button", field.full_name)));
  return {};
}

std::expected<void, FormError> check_conflicts(std::span<const FormField> fields, const FormField& field,
                                               std::string_view target) {
  for (const FormField& other : fields) {
    if (other.id == field.id) continue;
    if (std::optional<std::string> message = name_conflict_message(target, other.full_name)) {
      return std::unexpected(FormError::refused(std::move(*message)));
    }
  }
  return {};
}

// The values of inheritable keys that an ancestor holds and the field
// lacks, the nearest ancestor's first.
DictEntryList gather_inherited_keys(const pdf::CosDocument& document, const FormField& field) {
  const SharedObject object = pdf::get_object(document, field.id.number, field.id.generation);
  const CosDictionary* own = object->dictionary_or_stream_dict();
  DictEntryList gathered;
  walk_ancestors(document, field.id, [&](const CosDictionary& ancestor) {
    for (std::string_view key : inheritable_keys) {
      if (own != nullptr && dict_has_value(document, *own, key)) continue;
      if (std::any_of(gathered.begin(), gathered.end(), [&](const auto& entry) { return entry.first == key; })) {
        continue;
      }
      if (dict_has_value(document, ancestor, key)) gathered.emplace_back(std::string(key), *ancestor.get(key));
    }
    return true;
  });
  const bool button = field.kind == FieldKind::CheckBox || field.kind == FieldKind::RadioButton;
  if (!button) std::erase_if(gathered, [](const auto& entry) { return entry.first == "Opt"; });
  return gathered;
}

}  // namespace

// The calculate action of every field rewritten once for the new name.
std::expected<void, FormError> rename_in_calculate_scripts(pdf::CosDocument& document, std::span<const FormField> fields,
                                                           std::string_view old_name, std::string_view new_name) {
  std::set<CosObjectId> done;
  pdf::DecodeBudget budget = pdf::new_decode_budget(form_read_decode_budget, pdf::default_decode_budget_streams);
  for (const FormField& field : fields) {
    CosObjectId holder = field.id;
    std::optional<CosDictionary> aa = get_additional_actions(document, field.id);
    if (!aa) {
      const SharedObject object = pdf::get_object(document, field.id.number, field.id.generation);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      const bool has_aa_key = dict != nullptr && dict->get("AA") != nullptr;
      if (!has_aa_key && field.widgets.size() == 1) {
        holder = field.widgets.front().id;
        aa = get_additional_actions(document, holder);
      }
    }
    if (!aa) continue;
    const CosObject* calculate = aa->get("C");
    if (calculate == nullptr) continue;
    const CosObjectId* reference = calculate->as_reference();
    if (reference != nullptr && !done.insert(*reference).second) continue;
    const std::optional<std::string> script = action_javascript_text(document, *calculate, budget);
    if (!script) continue;
    const std::optional<std::string> renamed = rename_field_in_script(*script, old_name, new_name);
    if (!renamed) continue;
    if (reference != nullptr) {
      auto action = load_dictionary_object(document, *reference);
      if (!action) return std::unexpected(action.error());
      pdf::dict_set(dictionary_of(*action), "JS", CosObject(pdf::encode_text_string(*renamed)));
      if (auto stored = store_object(document, *reference, std::move(*action)); !stored) return stored;
      continue;
    }
    const SharedObject direct = pdf::resolve_object(document, *calculate);
    const CosDictionary* direct_dict = direct->dictionary_or_stream_dict();
    if (direct_dict == nullptr) continue;
    CosDictionary action = *direct_dict;
    pdf::dict_set(action, "JS", CosObject(pdf::encode_text_string(*renamed)));
    pdf::dict_set(*aa, "C", CosObject::dictionary(std::move(action)));
    if (auto stored = set_additional_actions(document, holder, std::move(*aa)); !stored) return stored;
  }
  return {};
}

namespace {

bool is_notation_escaped(char32_t c) {
  switch (c) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '(':
    case ')':
    case '\\':
      return true;
    default:
      return detail::is_unicode_space(c);
  }
}

std::vector<std::string> reference_names(const std::vector<ScriptFieldRef>& references) {
  std::vector<std::string> names;
  for (const ScriptFieldRef& reference : references) {
    for (std::string& name : names_of_reference(reference)) names.push_back(std::move(name));
  }
  return names;
}

// Whether the position falls on the start of a UTF-8 character.
bool on_boundary(std::string_view text, std::size_t position) {
  return position == text.size() ||
         (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) != 0x80);
}

}  // namespace

bool parent_has_key(const pdf::CosDocument& document, CosObjectId field, std::string_view key) {
  bool found = false;
  walk_ancestors(document, field, [&](const CosDictionary& ancestor) {
    found = dict_has_value(document, ancestor, key);
    return !found;
  });
  return found;
}

std::string notation_name_text(std::string_view name) {
  std::string out;
  std::size_t pos = 0;
  bool first = true;
  while (pos < name.size()) {
    const std::size_t start = pos;
    const char32_t c = detail::next_char(name, pos);
    const bool leading = first && ((c >= '0' && c <= '9') || c == '.');
    if (leading || is_notation_escaped(c)) out.push_back('\\');
    out.append(name.substr(start, pos - start));
    first = false;
  }
  return out;
}

std::optional<std::string> rename_field_in_script(std::string_view script, std::string_view old_name,
                                                  std::string_view new_name) {
  const std::vector<ScriptFieldRef> references = collect_calculate_references(script);
  struct Edit {
    std::size_t start;
    std::size_t end;
    std::string text;
  };
  std::vector<Edit> edits;
  for (const ScriptFieldRef& reference : references) {
    switch (reference.kind) {
      case ScriptFieldRefKind::GetField:
        if (reference.text == old_name) {
          edits.push_back({reference.start, reference.end, quote_script_string(new_name)});
        }
        break;
      case ScriptFieldRefKind::NameList: {
        std::vector<std::string> pieces;
        std::size_t from = 0;
        const std::string& list = reference.text;
        while (true) {
          const std::size_t comma = list.find(',', from);
          pieces.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
          if (comma == std::string::npos) break;
          from = comma + 1;
        }
        bool matched = false;
        for (std::string& piece : pieces) {
          if (trim_unicode_space(piece) != old_name) continue;
          matched = true;
          std::string rebuilt;
          std::size_t at = 0;
          while (true) {
            const std::size_t hit = piece.find(old_name, at);
            if (hit == std::string::npos || old_name.empty()) break;
            rebuilt.append(piece, at, hit - at);
            rebuilt.append(new_name);
            at = hit + old_name.size();
          }
          rebuilt.append(piece, at, std::string::npos);
          piece = std::move(rebuilt);
        }
        if (!matched) break;
        std::string joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
          if (i > 0) joined.push_back(',');
          joined += pieces[i];
        }
        edits.push_back({reference.start, reference.end, quote_script_string(joined)});
        break;
      }
      case ScriptFieldRefKind::Notation:
        if (reference.text == old_name) edits.push_back({reference.start, reference.end, notation_name_text(new_name)});
        break;
      case ScriptFieldRefKind::Unresolved:
        break;
    }
  }
  if (edits.empty()) return std::nullopt;
  std::string out;
  std::size_t position = 0;
  for (const Edit& edit : edits) {
    if (edit.start < position || edit.end < edit.start || edit.end > script.size() ||
        !on_boundary(script, edit.start) || !on_boundary(script, edit.end)) {
      continue;
    }
    out.append(script.substr(position, edit.start - position));
    out += edit.text;
    position = edit.end;
  }
  out.append(script.substr(position));
  // A list entry that only matched as white space names no field.
  std::vector<std::string> expected = reference_names(references);
  bool named = false;
  for (std::string& name : expected) {
    if (name != old_name) continue;
    name = std::string(new_name);
    named = true;
  }
  if (!named || reference_names(collect_calculate_references(out)) != expected) return std::nullopt;
  return out;
}

std::expected<RenameOutcome, FormError> rename_field(pdf::CosDocument& document, std::span<const FormField> fields,
                                                     const FormField& field, std::string_view found_by,
                                                     const FieldPatch& patch) {
  if (!patch.name) return RenameOutcome{std::string(found_by), std::nullopt};
  const std::string trimmed(trim_unicode_space(*patch.name));
  if (trimmed == field.full_name) return RenameOutcome{std::string(found_by), std::nullopt};
  const std::string_view current_parent = parent_path(field.full_name);
  std::string candidate = trimmed;
  if (trimmed.find('.') != std::string::npos && parent_path(trimmed) == current_parent) {
    candidate = trimmed.substr(trimmed.rfind('.') + 1);
  }
  const bool plain = candidate.find('.') == std::string::npos;
  std::string target;
  if (plain) {
    if (trim_unicode_space(candidate).empty()) return std::unexpected(FormError::refused("field names can't be empty"));
    target = current_parent.empty() ? candidate : fmt::format("{}.{}", current_parent, candidate);
  } else {
    target = candidate;
  }

  RenameOutcome outcome;
  outcome.name = target;
  const auto group = std::find_if(fields.begin(), fields.end(), [&](const FormField& other) {
    return other.id != field.id && other.kind == FieldKind::RadioButton && other.full_name == target;
  });
  if (group != fields.end() && field.kind == FieldKind::RadioButton) {
    if (auto checked = check_radio_group(document, field); !checked) return std::unexpected(checked.error());
    if (auto checked = check_radio_group(document, *group); !checked) return std::unexpected(checked.error());
    if (std::any_of(group->widgets.begin(), group->widgets.end(), [](const FieldWidget& w) { return w.locked; })) {
      return std::unexpected(FormError::refused(fmt::format("{} is locked: unlock it first", group->full_name)));
    }
    outcome.radio_group = *group;
  } else if (plain) {
    if (auto checked = check_conflicts(fields, field, target); !checked) return std::unexpected(checked.error());
    if (auto form = default_form_resources(document); !form) return std::unexpected(form.error());
    auto object = load_dictionary_object(document, field.id);
    if (!object) return std::unexpected(object.error());
    pdf::dict_set(dictionary_of(*object), "T", CosObject(pdf::encode_text_string(candidate)));
    if (auto stored = store_object(document, field.id, std::move(*object)); !stored) return std::unexpected(stored.error());
  } else {
    auto parts = split_field_name(candidate);
    if (!parts) return std::unexpected(parts.error());
    if (auto checked = check_conflicts(fields, field, candidate); !checked) return std::unexpected(checked.error());
    auto form = default_form_resources(document);
    if (!form) return std::unexpected(form.error());
    const DictEntryList inherited = gather_inherited_keys(document, field);
    if (auto checked = check_field_placement(document, *form, field.id, *parts, inherited); !checked) {
      return std::unexpected(checked.error());
    }
    if (auto stored = set_dict_entries(document, field.id, inherited); !stored) return std::unexpected(stored.error());
    if (auto detached = detach_field(document, field.id); !detached) return std::unexpected(detached.error());
    if (auto placed = place_field(document, *form, field.id, *parts); !placed) return std::unexpected(placed.error());
  }

  const auto same_name = std::count_if(fields.begin(), fields.end(),
                                       [&](const FormField& other) { return other.full_name == field.full_name; });
  if (same_name == 1) {
    if (auto renamed = rename_in_calculate_scripts(document, fields, field.full_name, outcome.name); !renamed) {
      return std::unexpected(renamed.error());
    }
  }
  return outcome;
}

}  // namespace varnosta::forms
