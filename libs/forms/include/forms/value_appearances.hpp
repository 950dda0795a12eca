#pragma once

#include "forms/appearance.hpp"
#include "forms/form_error.hpp"
#include "forms/form_field.hpp"
#include "forms/script_host.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A field's widgets drawn again after its value, look or widgets changed.
namespace varnosta::forms {

// Which annotations of the pages draw with each appearance stream (under
// N, D or R, or through one of their state dictionaries).
struct AppearanceStreamUsers {
  std::map<pdf::CosObjectId, std::vector<pdf::CosObjectId>> annotations;
};
AppearanceStreamUsers appearance_stream_users(const pdf::CosDocument& document);

// New normal appearances for every widget of a text, combo or list field,
// the shown text of a single value decided by the field's format script
// through the host. A password field's look overwrites its widget's stream
// unless another annotation draws with it; `users`, where the caller keeps
// one index for several fields, tells which, and is kept up to date with
// the new looks (without it the pages are read for each password field).
std::expected<void, FormError> refresh_value_appearances(pdf::CosDocument& document, const FormField& field,
                                                         std::span<const std::string> values,
                                                         const ScriptHost& host);
std::expected<void, FormError> refresh_value_appearances(pdf::CosDocument& document, const FormField& field,
                                                         std::span<const std::string> values,
                                                         const ScriptHost& host, AppearanceStreamUsers* users);
// Sets NeedAppearances, unless it is set already, the metadata declares
// PDF/A conformance or the form is signed (the catalog holds permissions,
// or a signature field a signature with contents): a signed form keeps its
// settings, and the look drawn stands.
std::expected<void, FormError> mark_need_appearances(pdf::CosDocument& document);

// The character a widget's look could not draw: the widget's own VNUndrawn
// marker, or that of its normal appearance stream (where a signed form keeps
// it); none when neither has one.
std::optional<char32_t> read_widget_undrawn_marker(const pdf::CosDocument& document, const pdf::CosDictionary& widget);

// What the document is told, after a text field's full name, when its look
// is drawn from a value written as an array: the first entry is drawn, where
// other readers draw nothing.
inline constexpr std::string_view array_text_value_notice =
    ": the value is written as a list, and its first entry was drawn; other readers show the field "
    "empty";

// Every widget of the field (or only the one at `position`) drawn by the
// builder of its kind. A signature field that holds a value keeps its look.
std::expected<void, FormError> regenerate_field_appearance(pdf::CosDocument& document, const FormField& field,
                                                           bool only_one, std::size_t position);
std::expected<void, FormError> regenerate_field_appearance_by_name(pdf::CosDocument& document,
                                                                   std::string_view name,
                                                                   std::optional<pdf::CosObjectId> id,
                                                                   bool only_one, std::size_t position);

// The blank appearance of a signature widget: its box (turned for rotated
// widgets) and an empty content text.
struct SignatureLook {
  AppearanceBox box;
  std::string content;
};
SignatureLook signature_widget_look(const pdf::CosDocument& document, const FieldWidget& widget);

}  // namespace varnosta::forms
