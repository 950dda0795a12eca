#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The signature fields of a form, and the two small readers of field and
// signature dictionaries that the validators share.
//
// The walk over the form is iterative, remembers what it visited and runs
// under fixed budgets, so that a hostile form (large, deep or cyclic) costs
// bounded work. Whatever it has to leave out that could hide a signature
// clears `complete`; an incomplete listing is treated as signed.
namespace varnosta::sign {

// The budgets of one listing.
inline constexpr std::size_t listing_array_entry_budget = 100'000;
inline constexpr std::size_t listing_node_budget = 20'000;
inline constexpr std::size_t listing_name_budget = 4'194'304;
// Fully qualified names longer than this drop their field.
inline constexpr std::size_t listing_name_limit = 4096;
// Partial names stored in this many bytes or more are not decoded.
inline constexpr std::size_t listing_partial_name_bytes_limit = 8195;

// One widget annotation of a signature field.
struct SignatureWidget {
  bool indirect = false;
  pdf::CosObjectId object_id;  // meaningful when `indirect`
  // The same widget object gives the same shared dictionary within one
  // listing, so fields that name one widget share one copy.
  std::shared_ptr<const pdf::CosDictionary> dictionary;
};

// One listed signature field.
struct SignatureField {
  std::string name;  // fully qualified, parts joined by ".", possibly empty
  // The field's own dictionary as it states itself (inherited entries are
  // not merged in).
  pdf::CosDictionary dictionary;
  // The field's own dictionary first when it is also a widget, then its
  // widget kids in /Kids order.
  std::vector<SignatureWidget> widgets;
  // Present when the field was reached through an indirect reference.
  std::optional<pdf::CosObjectId> object_id;
};

struct SignatureFieldListing {
  // Depth-first pre-order of the form tree, in /Fields and /Kids order.
  std::vector<SignatureField> fields;
  // False when some part of the form that could hold a signature was left
  // out (a budget, a name too long, an unusable form structure, or a
  // signature-like object no listed field owns).
  bool complete = true;
};

// Never fails: what cannot be read is skipped or clears `complete`.
SignatureFieldListing list_signature_fields(const pdf::CosDocument& document);

// Annotations of the pages' lists examined at most for signature fields
// that the form does not reach.
inline constexpr std::size_t listing_page_annotation_budget = 100'000;

// Appends the signature fields that the pages' annotation lists hold and
// the form does not reach (a widget with /FT /Sig and a value of its own,
// left out of a damaged /Fields, or in a file without a form), in page and
// list order; readers list and check those too. A widget with a signature
// value and no field type of its own, which the form does not reach either,
// clears `complete`, as does the budget running out.
void add_fields_outside_the_form(const pdf::CosDocument& document, SignatureFieldListing& listing);

// The entry resolved as text: a String decoded as a PDF text string, a Name
// as UTF-8 (ill-formed bytes replaced); NULs and then Unicode white space
// trimmed at both ends; none when missing, of another kind, or empty.
std::optional<std::string> read_text_entry(const pdf::CosDocument& document,
                                           const pdf::CosDictionary& dictionary,
                                           std::string_view key);

// Whether the field dictionary has /V resolving to a dictionary or a stream
// (the field is signed; its signature dictionary is that value).
bool has_signature_value(const pdf::CosDocument& document, const pdf::CosDictionary& field);

}  // namespace varnosta::sign
