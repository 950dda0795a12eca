#pragma once

#include "base/siphash.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/field_edit_records.hpp"
#include "forms/form_error.hpp"
#include "forms/form_field.hpp"
#include "pdf/document.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// A field's life in the form: its name and place in the field tree, its
// creation on a page, its removal, copies of its widget on other pages and
// the picture of an image button.
namespace varnosta::forms {

// The most parts a fully qualified name may have.
inline constexpr std::size_t field_name_part_limit = 32;

// A set of names under the keyed hash, so that names from a file cannot
// make it slow.
using ObjectNameSet = std::unordered_set<std::string, base::SipHasher>;

// --- Names and the field tree --------------------------------------------------------------

// The parts of a fully qualified name, untrimmed views into it.
std::expected<std::vector<std::string_view>, FormError> split_field_name(std::string_view name);
// Why a new field can't be named `new_name` beside the field `existing`.
std::optional<std::string> name_conflict_message(std::string_view new_name, std::string_view existing);
// The first child of the parent (or top-level node) whose T is `part`.
std::optional<pdf::CosObjectId> find_child_by_partial_name(const pdf::CosDocument& document, pdf::CosObjectId form,
                                                           std::optional<pdf::CosObjectId> parent,
                                                           std::string_view part);
// Whether the field, with `entries` set on it, may be hung in at the name.
std::expected<void, FormError> check_field_placement(const pdf::CosDocument& document, pdf::CosObjectId form,
                                                     pdf::CosObjectId field, std::span<const std::string_view> parts,
                                                     const DictEntryList& entries);
// Hangs an unlinked field node into the tree at the name, making the inner
// nodes that are missing.
std::expected<void, FormError> place_field(pdf::CosDocument& document, pdf::CosObjectId form, pdf::CosObjectId field,
                                           std::span<const std::string_view> parts);
std::expected<void, FormError> attach_node(pdf::CosDocument& document, pdf::CosObjectId form,
                                           std::optional<pdf::CosObjectId> parent, pdf::CosObjectId node);
// Takes every reference to the node out of its parent's Kids, or out of
// Fields for a top-level node.
std::expected<void, FormError> detach_field(pdf::CosDocument& document, pdf::CosObjectId node);
// The first value of every field named `name` or under it.
inline std::vector<std::string> values_under_name(std::span<const FormField> fields, std::string_view name) {
  return first_values_of_matching_fields(fields, name);
}

// Every name a default field name must not be: the top-level T texts, the
// fully qualified names and each of their leading parts before a period.
ObjectNameSet taken_field_names(std::span<const std::string> top_level, std::span<const FormField> fields);
// The first free prefix1, prefix2 ...; the bare prefix when every counter is
// taken.
std::string default_field_name(std::string_view prefix, const ObjectNameSet& taken);

// --- Creating ------------------------------------------------------------------------------

// A JavaScript action: S JavaScript, JS the script.
pdf::CosDictionary javascript_action(std::string_view script);
// Appends the widget to the page's Annots; an Annots array that other
// pages list too is left to them.
std::expected<void, FormError> add_widget_to_page(pdf::CosDocument& document, pdf::CosObjectId page,
                                                  pdf::CosObjectId widget);
// The rotation each page is shown with, its own or inherited: 0, 90, 180
// or 270, by page object, from one walk of the page tree. A widget made on
// a page turns with it (MK R), so that it reads upright as the page is
// shown.
using PageRotations = std::unordered_map<pdf::CosObjectId, int, pdf::CosObjectIdHash>;
PageRotations page_shown_rotations(const pdf::CosDocument& document);
// The page at an index of the pages as readers number them, which a new
// widget goes on; refused for an index past the last page, and for a page
// object the tree lists at another index too, where the widget would show
// as well.
std::expected<pdf::CosObjectId, FormError> page_for_new_widget(std::span<const pdf::CosObjectId> pages,
                                                               std::uint64_t page);
// Adds one field with one widget on the page; the fully qualified name of
// the field that got the widget.
std::expected<std::string, FormError> create_field(pdf::CosDocument& document, std::uint64_t page,
                                                   const std::array<double, 4>& rect, const NewFieldKind& kind,
                                                   const std::optional<std::string>& name);

// --- Deleting ------------------------------------------------------------------------------

std::expected<void, FormError> remove_annotation_references(pdf::CosDocument& document, const ObjectIdSet& ids);
std::expected<void, FormError> remove_from_calculation_order(pdf::CosDocument& document, pdf::CosObjectId id);
// The calculation order without the fields the test rejects; nothing is
// written when none goes.
std::expected<void, FormError> filter_calculation_order(pdf::CosDocument& document,
                                                        const std::function<bool(pdf::CosObjectId)>& drop);
// The field, its widgets, and the ancestors it leaves empty, out of the
// tree, the pages and the calculation order.
std::expected<void, FormError> remove_field(pdf::CosDocument& document, const FormField& field);
std::expected<void, FormError> delete_field(pdf::CosDocument& document, std::string_view name);
std::expected<void, FormError> delete_widget(pdf::CosDocument& document, std::string_view name,
                                             std::size_t position);
std::expected<void, FormError> delete_field_by_id(pdf::CosDocument& document, pdf::CosObjectId id);
// "ObjRef { num: 12, generation: 0 }".
std::string object_id_debug_text(pdf::CosObjectId id);

// --- Copying and pictures ------------------------------------------------------------------

// (widget triggers, field triggers) of an additional-actions dictionary.
std::pair<std::optional<pdf::CosDictionary>, std::optional<pdf::CosDictionary>> split_widget_actions(
    const std::optional<pdf::CosDictionary>& actions);
// Splits a field that is its own widget into a field and a widget kid.
std::expected<pdf::CosObjectId, FormError> split_merged_widget(pdf::CosDocument& document, const FormField& field,
                                                               std::optional<std::uint64_t> page);
// Puts a copy of the field's first widget on each page it isn't on yet;
// the number of copies.
std::expected<std::uint64_t, FormError> duplicate_field(pdf::CosDocument& document, std::string_view name,
                                                        std::span<const std::uint64_t> pages);
// "q {w} 0 0 {h} 0 0 cm /Im0 Do Q".
std::string button_image_content(std::uint32_t width, std::uint32_t height);
// Makes the image the normal icon of every widget of the push button.
std::expected<void, FormError> set_button_image(pdf::CosDocument& document, std::string_view name,
                                                std::optional<pdf::CosObjectId> field, pdf::CosObjectId image,
                                                std::uint32_t width, std::uint32_t height);

}  // namespace varnosta::forms
