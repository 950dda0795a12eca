/*
 * Edits, runs and collects scripts at document level, and sets the script of a field found by
 * name. The document's scripts are a name tree under the catalog's Names, stored as a flat array
 * of alternating keys and actions. edit_document_javascript rebuilds that array as a whole, and
 * collect_named_scripts reads such an array within a decoding budget. run_javascript applies a
 * script's field changes and then recalculates.
 */
#include "forms/event_scripts.hpp"
#include "forms/field_scripts.hpp"
#include "forms/form_fill.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/script_changes.hpp"

#include "pdf/decode_budget.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

// Returns a copy because the resolved object lives only as long as holder. A missing or unsuitable
// value becomes an empty dictionary, so callers can look up keys without a null test.
CosDictionary resolved_dictionary(const pdf::CosDocument& document, const CosObject* value) {
  SharedObject holder;
  const CosDictionary* dict = pdf::resolve_to_dictionary(document, value, holder);
  return dict != nullptr ? *dict : CosDictionary{};
}

// A key that isn't a string yields empty text, which sorts ahead of the named entries.
std::string key_text(const pdf::CosDocument& document, const CosObject& key) {
  const SharedObject resolved = pdf::resolve_object(document, key);
  const pdf::CosString* string = resolved->as_string();
  return string != nullptr ? pdf::decode_text_string(string->bytes) : std::string();
}

}  // namespace

// Compares the decoded text byte by byte, not the key objects as stored.
bool javascript_name_order(const std::pair<std::string, CosObject>& a, const std::pair<std::string, CosObject>& b) {
  return a.first < b.first;
}

std::expected<void, FormError> set_field_script(pdf::CosDocument& document, std::string_view name,
                                                std::string_view event, const std::optional<std::string>& script) {
  const FormFields read = read_form_fields(document);
  for (const FormField& field : read.fields) {
    if (field.full_name == name) return set_field_event_script(document, field, event, script);
  }
  return std::unexpected(FormError::no_such_field(std::string(name)));
}

// Adds, replaces or removes one named script; nullopt removes it. Replacing works by leaving out
// each entry with that name and appending the new one, so duplicates collapse into one. Entries
// that stay keep their original key and value objects.
std::expected<void, FormError> edit_document_javascript(pdf::CosDocument& document, std::string_view name,
                                                        const std::optional<std::string>& script) {
  const std::optional<CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::unexpected(FormError::no_form_fields());
  const SharedObject catalog_object = pdf::get_object(document, root->number, root->generation);
  const CosDictionary* catalog_dict = catalog_object->dictionary_or_stream_dict();
  CosDictionary names = resolved_dictionary(document, catalog_dict != nullptr ? catalog_dict->get("Names") : nullptr);
  const CosDictionary tree = resolved_dictionary(document, names.get("JavaScript"));
  // Only a tree whose entries sit in a single Names array is edited. Refusing here, before any
  // object is created, leaves the document untouched.
  if (tree.get("Kids") != nullptr) {
    return std::unexpected(
        FormError::refused("the document's JavaScript name tree has kids; edit it with a full editor"));
  }
  if (catalog_dict == nullptr) {
    return std::unexpected(FormError::from_pdf(pdf::PdfError::not_a_dictionary(*root)));
  }
  std::vector<CosObject> items;
  if (const CosObject* array = tree.get("Names")) {
    const SharedObject resolved = pdf::resolve_object(document, *array);
    items = array_items(resolved.get()).value_or(std::vector<CosObject>{});
  }
  // keyed and values run in parallel, index for index. A trailing key without a value is dropped
  // by the loop bound below.
  std::vector<std::pair<std::string, CosObject>> keyed;  // (key text, key)
  std::vector<CosObject> values;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const SharedObject key = pdf::resolve_object(document, items[i]);
    if (key->as_string() != nullptr && pdf::decode_text_string(key->as_string()->bytes) == name) continue;
    keyed.emplace_back(key_text(document, items[i]), items[i]);
    values.push_back(items[i + 1]);
  }
  if (script) {
    // The action becomes a new object in the document, so it is created only once the checks above
    // have passed.
    const CosObject action = new_javascript_action(document, *script);
    keyed.emplace_back(std::string(name), CosObject::string(pdf::encode_text_string(name).bytes));
    values.push_back(action);
  }
  // Sorts indexes instead of the two vectors, which keeps each key with its value: keys "b", "a"
  // give the order 1, 0. A name tree needs sorted keys for lookup, and the stable sort keeps equal
  // keys as they were.
  std::vector<std::size_t> order(keyed.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return javascript_name_order(keyed[a], keyed[b]); });
  pdf::CosArray flat;
  for (std::size_t i : order) {
    flat.push_back(keyed[i].second);
    flat.push_back(values[i]);
  }
  CosDictionary new_tree;
  pdf::dict_set(new_tree, "Names", CosObject::array(std::move(flat)));
  pdf::dict_set(names, "JavaScript", CosObject::dictionary(std::move(new_tree)));
  CosObject catalog = *catalog_object;
  // Names is stored directly in the catalog, even if it was reached through a reference before.
  // Its other entries survive because names began as a copy of the old dictionary.
  pdf::dict_set(dictionary_of(catalog), "Names", CosObject::dictionary(std::move(names)));
  return store_object(document, *root, std::move(catalog));
}

// Recalculation runs after all changes are applied, so calculations see the complete set of new
// values. It is skipped when no change carries a value. An error from the first step returns
// before any recalculation.
std::expected<void, FormError> run_javascript(pdf::CosDocument& document, std::span<const ScriptFieldChange> changes,
                                              const ScriptHost& host) {
  if (auto applied = apply_script_field_changes(document, changes, "", std::nullopt, host); !applied) return applied;
  const bool any_value = std::any_of(changes.begin(), changes.end(),
                                     [](const ScriptFieldChange& change) { return change.value.has_value(); });
  if (!any_value) return {};
  if (auto recalculated = recalculate_fields(document, host, nullptr); !recalculated) {
    return std::unexpected(recalculated.error());
  }
  return {};
}

// budget is a running allowance for the whole array, passed by value so the caller's figure stays
// as it is. Pairs whose key isn't a string, or whose action yields no script text, are skipped.
void collect_named_scripts(const pdf::CosDocument& document, std::uint64_t budget, std::vector<NamedScript>& out,
                           std::span<const CosObject> items) {
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const SharedObject key = pdf::resolve_object(document, items[i]);
    const pdf::CosString* string = key->as_string();
    if (string == nullptr) continue;
    const SharedObject action = pdf::resolve_object(document, items[i + 1]);
    // Each script gets a fresh decoder limited to what is left of the allowance, and to one
    // stream.
    pdf::DecodeBudget decode;
    decode.limit = budget;
    decode.remaining = budget;
    decode.streams_left = 1;
    std::optional<std::string> text = action_script_text(document, *action, decode);
    if (!text) continue;
    // Charges the larger of the text's size and the bytes decoded. With 1000 left, a script that
    // decodes 300 bytes into 280 bytes of text costs 300 and leaves 700. The outer minimum keeps
    // the unsigned subtraction from wrapping.
    budget -= std::min<std::uint64_t>(budget, std::max<std::uint64_t>(text->size(), budget - decode.remaining));
    out.push_back({pdf::decode_text_string(string->bytes), std::move(*text)});
  }
}

}  // namespace varnosta::forms
