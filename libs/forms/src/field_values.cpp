/*
 * Reads what a field holds from the document: its value texts, its selected positions and its
 * options. For choice fields, read_field_options and read_selected_indices supply the lists that
 * selected_option_indices reconciles with the values, since the document states the selection
 * twice and the two can disagree. Malformed entries are dropped or make a result absent instead of
 * raising an error.
 */
#include "forms/field_values.hpp"

#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/siphash.hpp"

namespace varnosta::forms {

using pdf::CosObject;
using pdf::SharedObject;

// The list is empty for a missing value, for an empty text and for a lone "Off", the state of a
// button that is not on. Inside an array, empty texts and "Off" are kept, as they may be real
// choices there.
std::vector<std::string> read_value_strings(const pdf::CosDocument& document, const CosObject* value,
                                            pdf::DecodeBudget& budget) {
  std::vector<std::string> texts;
  if (value == nullptr) return texts;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  if (const pdf::CosArray* items = resolved->as_array()) {
    for (const CosObject& item : *items) {
      if (auto text = text_of_string_or_name(*pdf::resolve_object(document, item))) texts.push_back(std::move(*text));
    }
    return texts;
  }
  if (auto text = text_of_string_or_name(*resolved)) {
    if (!text->empty() && *text != "Off") texts.push_back(std::move(*text));
    return texts;
  }
  // A long value may be held in a stream. Its bytes are decoded as a text string, and a decode
  // that fails or exceeds the budget reads as no value.
  if (const pdf::CosStream* stream = resolved->as_stream()) {
    auto decoded = pdf::decode_stream_budgeted(budget, document, *stream);
    if (!decoded) return texts;
    std::string text = pdf::decode_text_string(std::span<const std::uint8_t>(decoded->data(), decoded->size()));
    if (!text.empty() && text != "Off") texts.push_back(std::move(text));
  }
  return texts;
}

// Accepts the list as a whole or not at all: every entry must be an integer within the options and
// greater than the one before. With 3 options, [0, 2] is taken, while [2, 0], [1, 1] and [3] are
// refused. An empty array gives an empty list, which differs from no result.
std::optional<std::vector<std::int64_t>> read_selected_indices(const pdf::CosDocument& document,
                                                               const pdf::CosDictionary& field,
                                                               std::size_t option_count) {
  const CosObject* value = field.get("I");
  if (value == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosArray* items = resolved->as_array();
  if (items == nullptr || items->size() > option_count) return std::nullopt;
  std::vector<std::int64_t> indices;
  for (const CosObject& item : *items) {
    const auto index = pdf::object_as_integer(*pdf::resolve_object(document, item));
    if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= option_count) return std::nullopt;
    if (!indices.empty() && *index <= indices.back()) return std::nullopt;
    indices.push_back(*index);
  }
  return indices;
}

bool value_is_array(const pdf::CosDocument& document, const CosObject* value) {
  return value != nullptr && pdf::resolve_object(document, *value)->as_array() != nullptr;
}

// The positions are trusted only if the options they name have exactly the same texts as the
// values, in whatever order. This matters when export values repeat: with options A, B, B, the
// value B and the index 2, the answer is 2, while the lookup by text alone would give 1.
std::vector<std::uint64_t> selected_option_indices(std::span<const FieldOption> options,
                                                   std::span<const std::string> values,
                                                   const std::optional<std::vector<std::int64_t>>& indices) {
  if (indices) {
    bool usable = true;
    std::vector<std::string> named;
    for (std::int64_t index : *indices) {
      if (index < 0 || static_cast<std::uint64_t>(index) >= options.size()) {
        usable = false;
        break;
      }
      named.push_back(options[static_cast<std::size_t>(index)].export_value);
    }
    if (usable) {
      // Both sides are sorted copies, so the comparison ignores order but still counts repeats.
      std::vector<std::string> wanted(values.begin(), values.end());
      std::sort(named.begin(), named.end());
      std::sort(wanted.begin(), wanted.end());
      if (named == wanted) return std::vector<std::uint64_t>(indices->begin(), indices->end());
    }
  }
  // The keys are views into options, which outlives the map, so no text is copied.
  std::unordered_map<std::string_view, std::uint64_t, base::SipHasher> first_of(
      options.size(), base::SipHasher{base::random_sip_key()});
  // emplace leaves an existing key alone, so a repeated export value keeps its first position.
  for (std::size_t i = 0; i < options.size(); ++i) first_of.emplace(options[i].export_value, i);
  std::vector<std::uint64_t> found;
  for (const std::string& value : values) {
    if (const auto it = first_of.find(value); it != first_of.end()) found.push_back(it->second);
  }
  // Repeated values lead to the same position, so duplicates are removed after sorting;
  // std::unique drops only neighbours.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

bool has_widget_kid(const pdf::CosDocument& document, std::span<const pdf::CosObjectId> kids) {
  for (const pdf::CosObjectId& kid : kids) {
    const SharedObject object = pdf::get_object(document, kid.number, kid.generation);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const CosObject* subtype = dict->get("Subtype");
    if (subtype != nullptr && subtype->is_name("Widget")) return true;
  }
  return false;
}

// The caller passes the same claimed set for field after field, so a widget listed by two fields
// goes to the one asked first. Repeats within one list are dropped as well.
std::vector<pdf::CosObjectId> claim_new_widgets(std::span<const pdf::CosObjectId> widgets, ObjectIdSet& claimed) {
  std::vector<pdf::CosObjectId> kept;
  for (const pdf::CosObjectId& id : widgets) {
    if (claimed.insert(id).second) kept.push_back(id);
  }
  return kept;
}

// An option is either a pair of export value and shown text or a single text that serves as both.
// A pair is kept only if both halves can be read.
std::vector<FieldOption> read_field_options(const pdf::CosDocument& document, const pdf::CosArray& opt) {
  std::vector<FieldOption> options;
  for (const CosObject& element : opt) {
    const SharedObject entry = pdf::resolve_object(document, element);
    if (const pdf::CosArray* pair = entry->as_array(); pair != nullptr && pair->size() >= 2) {
      auto exported = text_of_string_or_name(*pdf::resolve_object(document, (*pair)[0]));
      auto shown = text_of_string_or_name(*pdf::resolve_object(document, (*pair)[1]));
      if (exported && shown) options.push_back({std::move(*exported), std::move(*shown)});
      continue;
    }
    if (auto text = text_of_string_or_name(*entry)) options.push_back({*text, *text});
  }
  return options;
}

}  // namespace varnosta::forms
