#pragma once

#include "forms/form_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Small edits and readers of field and widget dictionaries shared by the
// authoring operations.
namespace varnosta::forms {

// The items of the array under `key` (a reference followed); empty when
// there is none.
std::vector<pdf::CosObject> array_of_key(const pdf::CosDocument& document, pdf::CosObjectId id, std::string_view key);
std::optional<std::vector<pdf::CosObject>> array_items(const pdf::CosObject* object);
// The dictionary `value` stands for: an inline one where it stands, without
// the copy resolve_to_dictionary makes of it; a referenced one kept alive by
// `holder`.
const pdf::CosDictionary* dictionary_in_place(const pdf::CosDocument& document, const pdf::CosObject* value,
                                              pdf::SharedObject& holder);
// The key is present and does not resolve to null.
bool dict_has_value(const pdf::CosDocument& document, const pdf::CosDictionary& dict, std::string_view key);

using DictEntryList = std::vector<std::pair<std::string, pdf::CosObject>>;
std::expected<void, FormError> set_dict_entries(pdf::CosDocument& document, pdf::CosObjectId id,
                                                const DictEntryList& entries);
std::optional<pdf::CosDictionary> get_additional_actions(const pdf::CosDocument& document, pdf::CosObjectId id);
std::expected<void, FormError> set_additional_actions(pdf::CosDocument& document, pdf::CosObjectId id,
                                                      pdf::CosDictionary actions);
std::expected<void, FormError> replace_dictionary(pdf::CosDocument& document, pdf::CosObjectId id,
                                                  pdf::CosDictionary dictionary);
std::expected<void, FormError> set_co_array(pdf::CosDocument& document, pdf::CosObjectId id,
                                            std::vector<pdf::CosObject> items);
// Drops every reference to `target` from the array under `key` of the
// holder, which is stored back with the array inline.
void remove_reference_from_key(pdf::CosDocument& document, pdf::CosObjectId holder, std::string_view key,
                               pdf::CosObjectId target);
std::optional<std::string> file_spec_text(const pdf::CosDocument& document, const pdf::CosObject* object);
std::optional<std::string> lossy_text(const std::optional<std::string>& bytes);
bool is_false(const pdf::CosDocument& document, const pdf::CosObject* object);

struct ChoiceOption {
  std::string export_value;
  std::string display_text;
};
// Whether option a sorts before option b by its lower-cased display text.
bool option_text_order(std::span<const ChoiceOption> options, std::size_t a, std::size_t b);

// The field or an ancestor through Parent holds a non-null value for `key`.
bool ancestor_has_key(const pdf::CosDocument& document, pdf::CosObjectId field, std::string_view key);

// The dictionary copy of a dictionary or stream object; the object layer's
// "not a dictionary" error otherwise.
std::expected<pdf::CosObject, FormError> load_dictionary_object(const pdf::CosDocument& document,
                                                                pdf::CosObjectId id);
pdf::CosDictionary& dictionary_of(pdf::CosObject& object);
std::expected<void, FormError> store_object(pdf::CosDocument& document, pdf::CosObjectId id, pdf::CosObject object);

}  // namespace varnosta::forms
