#pragma once

#include "forms/field_lifecycle.hpp"
#include "forms/field_value_input.hpp"
#include "forms/form_error.hpp"
#include "forms/form_field.hpp"
#include "forms/script_host.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Filling fields by name, clearing a form, the typed passwords, and the
// scripts stored in a document.
namespace varnosta::forms {

// --- Filling -------------------------------------------------------------------------------

// All fields of a document and, per fully qualified name, the ascending
// positions of the fields that carry it.
struct FieldNameIndex {
  std::vector<FormField> fields;
  std::unordered_map<std::string, std::vector<std::size_t>, base::SipHasher> positions;
  const std::vector<std::size_t>& positions_of(std::string_view name) const;
};

FieldNameIndex build_field_name_index(const pdf::CosDocument& document);
// Writes the value into the field chosen among `positions` and copies it to
// the other fields of the same name and kind.
std::expected<void, FormError> set_field_values(pdf::CosDocument& document, std::span<const FormField> fields,
                                                std::span<const std::size_t> positions, std::string_view name,
                                                const FieldValueInput& value, const ScriptHost& host);
// The same over the index's fields of `name`, which are read again once
// written, so that one index serves a whole batch of names.
std::expected<void, FormError> set_field_values(pdf::CosDocument& document, FieldNameIndex& index,
                                                std::string_view name, const FieldValueInput& value,
                                                const ScriptHost& host);
// set_field_values for every field of the name, then the recalculation.
std::expected<void, FormError> fill_fields_by_name(pdf::CosDocument& document, std::string_view name,
                                                   const FieldValueInput& value, const ScriptHost& host);
// The nodes named `name` above one of the given kids.
std::vector<pdf::CosObjectId> find_named_parents(const pdf::CosDocument& document, std::string_view name,
                                                 std::span<const pdf::CosObjectId> ids);

// Computes every calculated field once, in calculation order, and writes
// the values that changed; the number written. With `changed`, the ids of
// the written fields go into it and no appearance is redrawn.
std::expected<std::uint64_t, FormError> recalculate_fields(pdf::CosDocument& document, const ScriptHost& host,
                                                           ObjectIdSet* changed);

// --- Clearing ------------------------------------------------------------------------------

struct ClearCounts {
  std::uint64_t reset = 0;
  std::uint64_t recalculated = 0;
  friend bool operator==(const ClearCounts&, const ClearCounts&) = default;
};

// Puts the fields (all, or the named ones) back to their defaults; read-only
// fields keep their values.
std::expected<ClearCounts, FormError> clear_form(pdf::CosDocument& document,
                                                 const std::optional<std::vector<std::string>>& names,
                                                 const ScriptHost& host, bool recalculate_with_host);
std::expected<std::uint64_t, FormError> clear_form_inert(pdf::CosDocument& document,
                                                         const std::optional<std::vector<std::string>>& names);
// The first dictionary on the field's Parent chain that holds `key` has a
// stream there with data.
bool has_nonempty_stream_value(const pdf::CosDocument& document, pdf::CosObjectId field, std::string_view key);
// The password text fields that hold a typed value.
std::vector<FormField> collect_filled_password_fields(const pdf::CosDocument& document);

// --- Scripts -------------------------------------------------------------------------------

struct NamedScript {
  std::string name;
  std::string script;
  friend bool operator==(const NamedScript&, const NamedScript&) = default;
};

// The script budget of a whole run of document scripts.
inline constexpr std::uint64_t named_script_budget = 1048576;

std::expected<void, FormError> set_field_script(pdf::CosDocument& document, std::string_view name,
                                                std::string_view event, const std::optional<std::string>& script);
// Adds or replaces (a script) or deletes (none) one document script.
std::expected<void, FormError> edit_document_javascript(pdf::CosDocument& document, std::string_view name,
                                                        const std::optional<std::string>& script);
std::expected<void, FormError> run_javascript(pdf::CosDocument& document, std::span<const ScriptFieldChange> changes,
                                              const ScriptHost& host);
// Appends the readable (name, script) pairs of a name tree's Names array;
// `budget` is what the run has left of its script text.
void collect_named_scripts(const pdf::CosDocument& document, std::uint64_t budget, std::vector<NamedScript>& out,
                           std::span<const pdf::CosObject> items);
// Key texts compared as UTF-8 bytes.
bool javascript_name_order(const std::pair<std::string, pdf::CosObject>& a,
                           const std::pair<std::string, pdf::CosObject>& b);

}  // namespace varnosta::forms
