#pragma once

#include "forms/form_field.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the fields of a document: the one reader of the field tree.
namespace varnosta::forms {

// The deepest field tree that is walked.
inline constexpr std::size_t form_tree_depth_limit = 64;
// The decode budget of a read, for values and for scripts each.
inline constexpr std::uint64_t form_read_decode_budget = 67108864;

// Every field of a known kind, with inherited attributes, widgets and tab
// order. Never fails. The document keeps its last reading with a snapshot
// of itself and gives a copy of it while it is unchanged; after an edit it
// reads again only the fields the edit changed, where it can. The reading
// goes with the document, its texts wiped.
FormFields read_form_fields(const pdf::CosDocument& document);

// The first field of that fully qualified name (and of that id when one is
// given) as read_form_fields reads it, without copying the others; none
// when the form has no such field.
std::optional<FormField> read_form_field(const pdf::CosDocument& document, std::string_view name,
                                         std::optional<pdf::CosObjectId> id = std::nullopt);

// How many times the field tree of this document has been walked (cached
// answers and fields read again alone do not count).
std::uint64_t form_field_readings(const pdf::CosDocument& document);

// Reads again, for one field already read, what writing a value changes:
// its options, values, default values and selection, and each widget's
// appearance state and list metrics. The value and default value are the
// nearest up the field's Parent chain. False when the field's object is no
// longer a dictionary.
bool reread_field_values(const pdf::CosDocument& document, FormField& field);

// The text fields whose Password flag (bit 14) is set.
std::vector<FormField> password_fields(const pdf::CosDocument& document);

// Whether the AcroForm's NeedAppearances entry is true.
bool read_need_appearances(const pdf::CosDocument& document);

// The topmost ancestor by Parent links; none on a loop, a visited node or a
// chain of more than 64 nodes.
std::optional<pdf::CosObjectId> find_field_root(const pdf::CosDocument& document, pdf::CosObjectId id,
                                                const ObjectIdSet& visited);

// The T texts of the referenced dictionaries that have one.
std::vector<std::string> partial_names_of(const pdf::CosDocument& document, std::span<const pdf::CosObject> references);
inline std::vector<std::string> top_level_field_names(const pdf::CosDocument& document,
                                                      std::span<const pdf::CosObject> references) {
  return partial_names_of(document, references);
}

bool any_password_field(const pdf::CosDocument& document, std::span<const pdf::CosObjectId> ids);
std::optional<pdf::CosObjectId> last_dictionary_id(const pdf::CosDocument& document,
                                                   std::span<const pdf::CosObjectId> ids);

}  // namespace varnosta::forms
