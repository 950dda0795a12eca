#pragma once

#include "render/inspect/document_view.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace varnosta::pdf {
struct CosObject;
}

// Small routines the structure inspection shares: converting values of the
// object layer into model objects, collecting ids from model arrays,
// reading numbers and strings, and filtering quadrilaterals. Where a
// routine takes a view it follows references through it, and uses the
// value itself when a reference cannot be followed.
namespace varnosta::render {

// The deepest nesting `model_object_from_cos` converts: a value below
// depth 128 fails with the nesting-depth error.
inline constexpr std::uint32_t cos_conversion_depth_limit = 128;

// One value of the object layer as a model object, converted at `depth`
// (array elements and dictionary values at depth + 1). Dictionaries leave
// out their /PieceInfo entry; a stream keeps its still-encoded bytes.
std::expected<ModelObject, ModelError> model_object_from_cos(const pdf::CosObject& object, std::uint32_t depth = 0);

// Inserts the id of every Reference among the items.
void collect_model_reference_ids(std::span<const ModelObject> items, brenvik::ObjectIdSet& ids);
std::optional<ObjectId> reference_id(const ModelObject& object);
brenvik::ObjectIdSet single_id_set(ObjectId id);

// A String decoded as a PDF text string and trimmed of Unicode white space;
// nothing for an empty result or another kind.
std::optional<std::string> string_text(DocumentView& view, const ModelObject& object);
std::string text_of_pdf_string(std::string_view bytes);

// For each item: whether it reads as a number, and its value (0 if not).
std::vector<std::pair<bool, float>> numbers_of_array(DocumentView& view, std::span<const ModelObject> items);
// Whether every item is a number (Integer or Real), references not followed.
bool all_numbers(std::span<const ModelObject> items);
// The items as numbers; nothing at the first item that is not one.
std::optional<std::vector<float>> resolved_numbers(DocumentView& view, std::span<const ModelObject> items);
// The first Reference among the items.
std::optional<ObjectId> has_reference(std::span<const ModelObject> items);
// Whether element i + 2 exists and reads as a number (a destination's
// coordinates follow its page and view name).
bool number_at(DocumentView& view, std::span<const ModelObject> items, std::size_t i);

// The index the map gives a Reference, else nothing.
std::optional<std::uint64_t> mapped_index(const std::map<ObjectId, std::uint64_t>& map, const ModelObject& object);
// The smallest of `start` and the indexes the map gives the References
// among `first` and the items.
std::uint64_t smallest_mapped_index(const ModelObject* first, std::span<const ModelObject> items,
                                    const std::map<ObjectId, std::uint64_t>& map, std::uint64_t start);

using Quad = std::array<float, 8>;
// Takes quadrilaterals off the front of `quads` until one is solid (some
// corner triple is thicker than 0.01 across its longest side) and gives it;
// nothing once they run out.
std::optional<Quad> next_solid_quad(std::span<const Quad>& quads);

// Whether the form walk takes the candidate as a kid of the current field:
// direct kids always; not the field itself nor an object already on the
// path; a known (top-level) field only when its /Parent names the current
// field.
bool is_parent_link(DocumentView& view, const ModelObject& current, std::span<const ObjectId> path,
                    const brenvik::ObjectIdSet& known_fields, const ModelObject& candidate);

}  // namespace varnosta::render
