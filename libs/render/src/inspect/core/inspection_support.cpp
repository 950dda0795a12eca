/*
 * Converts objects of the object layer into the structure model's types and offers small helpers
 * for reading numbers, text, references, quads and field links from them. Conversion recurses
 * through arrays, dictionaries and streams but copies references as ids, so a cycle between
 * objects cannot trap it. The helpers that take a view follow references through it; those without
 * one look only at the value in hand. Most of them answer bad input with an empty result or false
 * instead of an error.
 */
#include "render/inspect/inspection_support.hpp"

#include "base/utf8.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::render {
namespace {

using brenvik::ModelArray;

// One value that cannot be converted fails the whole dictionary. Values count one level deeper
// than the dictionary holding them.
std::expected<ModelDictionary, ModelError> dictionary_from_cos(const pdf::CosDictionary& dict, std::uint32_t depth) {
  ModelDictionary out;
  for (const pdf::DictEntry& entry : dict.entries()) {
    // Skipped at each nesting level, before conversion, so nothing under this key can make the
    // dictionary fail.
    if (entry.key == "PieceInfo") continue;
    auto value = model_object_from_cos(entry.value, depth + 1);
    if (!value) return std::unexpected(std::move(value.error()));
    out.set(entry.key, std::move(*value));
  }
  return out;
}

// The value a reference names, or the value itself when it is not one or
// cannot be followed.
const ModelObject& resolved(DocumentView& view, const ModelObject& object) {
  // May return the argument itself, so the result must not outlive `object` or the view.
  auto target = view.resolve(object);
  return target ? **target : object;
}

std::optional<float> as_number(const ModelObject& object) {
  // A float holds whole numbers exactly only up to 16777216; 16777217 comes back as 16777216.
  if (const std::int64_t* i = object.as_integer()) return static_cast<float>(*i);
  if (const float* f = object.as_real()) return *f;
  return std::nullopt;
}

// Tells whether some three of the four corners span a triangle with real thickness. Trying all
// four triples matters because one of them can be flat, for instance when two corners coincide,
// while the quad still has area.
bool solid(const Quad& q) {
  static constexpr int triples[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  const double thickness = 0.01f;
  for (const auto& t : triples) {
    const double ax = q[2 * t[0]], ay = q[2 * t[0] + 1];
    const double bx = q[2 * t[1]], by = q[2 * t[1] + 1];
    const double cx = q[2 * t[2]], cy = q[2 * t[2] + 1];
    const double cross = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    const double longest =
        std::max({std::hypot(bx - ax, by - ay), std::hypot(cx - bx, cy - by), std::hypot(ax - cx, ay - cy)});
    // The cross product is the longest side times the height over it, so this asks for a height
    // above about 0.01. Corners (0,0), (10,0), (0,1) give 10 against about 0.1 and pass; with a
    // height of 0.005 it is 0.05 against 0.1. Four equal points give 0 > 0, and a NaN compares
    // false, so neither is solid.
    if (std::fabs(cross) > thickness * longest) return true;
  }
  return false;
}

}  // namespace

// Nesting is bounded so that a hostile direct object cannot exhaust the
// stack.
std::expected<ModelObject, ModelError> model_object_from_cos(const pdf::CosObject& object, std::uint32_t depth) {
  // The limit itself is still allowed; the first level beyond it fails, and that error travels up
  // and fails the outermost object too.
  if (depth > cos_conversion_depth_limit) {
    return std::unexpected(ModelError::simple(brenvik::ModelErrorKind::TraversalDepthLimit));
  }
  switch (object.kind()) {
    case pdf::CosKind::Null: return ModelObject::null();
    case pdf::CosKind::Boolean: return ModelObject::boolean(*object.as_boolean());
    case pdf::CosKind::Integer: return ModelObject::integer(*object.as_integer());
    case pdf::CosKind::Real: {
      // The structure model refuses a real it cannot hold in 32 bits; so
      // does this conversion, and both readers then read the file alike.
      const double d = *object.as_real();
      // A value such as 1e39 is finite as a double but beyond the float range. Refusing it fails
      // the object around it, which the lazy view then records as failed.
      if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
        return std::unexpected(ModelError::number_cast("a real number does not fit in 32 bits"));
      }
      return ModelObject::real(static_cast<float>(d));
    }
    case pdf::CosKind::String: {
      const pdf::CosString& s = *object.as_string();
      return ModelObject::string(s.bytes, s.hex ? brenvik::ModelStringForm::Hexadecimal
                                                : brenvik::ModelStringForm::Literal);
    }
    case pdf::CosKind::Name: return ModelObject::name(object.as_name()->bytes);
    case pdf::CosKind::Array: {
      ModelArray items;
      items.reserve(object.as_array()->size());
      for (const pdf::CosObject& item : *object.as_array()) {
        auto value = model_object_from_cos(item, depth + 1);
        if (!value) return std::unexpected(std::move(value.error()));
        items.push_back(std::move(*value));
      }
      return ModelObject::array(std::move(items));
    }
    case pdf::CosKind::Dictionary: {
      auto dict = dictionary_from_cos(*object.as_dictionary(), depth);
      if (!dict) return std::unexpected(std::move(dict.error()));
      return ModelObject::dictionary(std::move(*dict));
    }
    case pdf::CosKind::Stream: {
      const pdf::CosStream& stream = *object.as_stream();
      auto dict = dictionary_from_cos(stream.dict, depth);
      if (!dict) return std::unexpected(std::move(dict.error()));
      const auto bytes = stream.data.bytes();
      brenvik::ModelStream out;
      out.dictionary = std::move(*dict);
      // Copies the data, so the model's stream does not depend on the source object staying alive.
      out.content.assign(bytes.begin(), bytes.end());
      return ModelObject::stream(std::move(out));
    }
    case pdf::CosKind::Reference: {
      const pdf::CosObjectId& id = *object.as_reference();
      // Only number and generation are taken; the target is read later, when a view resolves it.
      return ModelObject::reference({id.number, id.generation});
    }
  }
  return ModelObject::null();
}

std::expected<ModelDictionary, ModelError> model_dictionary_from_cos(const pdf::CosDocument& document) {
  return dictionary_from_cos(document.trailer(), 0);
}

// Looks at the items themselves only; references inside a nested array or dictionary are not
// collected.
void collect_model_reference_ids(std::span<const ModelObject> items, brenvik::ObjectIdSet& ids) {
  for (const ModelObject& item : items) {
    if (const ObjectId* id = item.as_reference()) ids.insert(*id);
  }
}

std::optional<ObjectId> reference_id(const ModelObject& object) {
  if (const ObjectId* id = object.as_reference()) return *id;
  return std::nullopt;
}

brenvik::ObjectIdSet single_id_set(ObjectId id) { return brenvik::ObjectIdSet{id}; }

std::string text_of_pdf_string(std::string_view bytes) { return pdf::decode_text_string(bytes); }

// Gives nothing for a value that is not a string and also for text that is blank after trimming,
// so a caller need not test for empty text.
std::optional<std::string> string_text(DocumentView& view, const ModelObject& object) {
  const brenvik::ModelString* s = resolved(view, object).as_string();
  if (s == nullptr) return std::nullopt;
  const std::string text = text_of_pdf_string(s->bytes);
  const std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  // `trimmed` points into the local `text`, so the characters have to be copied before returning.
  return std::string(trimmed);
}

// Keeps one entry per item, so positions still match the array: [1 /X 3] gives (true, 1), (false,
// 0), (true, 3). For the same items resolved_numbers gives nothing at all.
std::vector<std::pair<bool, float>> numbers_of_array(DocumentView& view, std::span<const ModelObject> items) {
  std::vector<std::pair<bool, float>> out;
  out.reserve(items.size());
  for (const ModelObject& item : items) {
    const auto n = as_number(resolved(view, item));
    out.emplace_back(n.has_value(), n.value_or(0));
  }
  return out;
}

// Does not follow references, so a reference to a number counts as no number. An empty span gives
// true.
bool all_numbers(std::span<const ModelObject> items) {
  return std::all_of(items.begin(), items.end(), [](const ModelObject& item) { return as_number(item).has_value(); });
}

std::optional<std::vector<float>> resolved_numbers(DocumentView& view, std::span<const ModelObject> items) {
  std::vector<float> out;
  out.reserve(items.size());
  for (const ModelObject& item : items) {
    const auto n = as_number(resolved(view, item));
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

std::optional<ObjectId> has_reference(std::span<const ModelObject> items) {
  for (const ModelObject& item : items) {
    if (const ObjectId* id = item.as_reference()) return *id;
  }
  return std::nullopt;
}

bool number_at(DocumentView& view, std::span<const ModelObject> items, std::size_t i) {
  // Tests the item two places after i: with five items, i = 2 looks at the last one and i = 3 is
  // false. The first comparison is needed because i + 2 can wrap around for a huge i and would
  // then pass the second.
  return i < items.size() && i + 2 < items.size() && as_number(resolved(view, items[i + 2])).has_value();
}

std::optional<std::uint64_t> mapped_index(const std::map<ObjectId, std::uint64_t>& map, const ModelObject& object) {
  const ObjectId* id = object.as_reference();
  if (id == nullptr) return std::nullopt;
  if (auto found = map.find(*id); found != map.end()) return found->second;
  return std::nullopt;
}

// `start` is the upper bound and the answer when nothing smaller is mapped: with start 9 and
// mapped indices 4 and 12 the result is 4. Values that are not references, or not in the map, do
// not count.
std::uint64_t smallest_mapped_index(const ModelObject* first, std::span<const ModelObject> items,
                                    const std::map<ObjectId, std::uint64_t>& map, std::uint64_t start) {
  std::uint64_t smallest = start;
  if (first != nullptr) {
    if (auto index = mapped_index(map, *first)) smallest = std::min(smallest, *index);
  }
  for (const ModelObject& item : items) {
    if (auto index = mapped_index(map, item)) smallest = std::min(smallest, *index);
  }
  return smallest;
}

// Advances the caller's span past the quads it rejects and the one it returns, so repeated calls
// go through the solid quads in order.
std::optional<Quad> next_solid_quad(std::span<const Quad>& quads) {
  while (!quads.empty()) {
    const Quad q = quads.front();
    quads = quads.subspan(1);
    if (solid(q)) return q;
  }
  return std::nullopt;
}

// Decides whether `candidate` may be followed from `current`. A direct value may be, since it has
// no id to loop on; the current object and those on the path may not, as they would close a cycle.
// A reference outside the known fields is accepted without further checks.
bool is_parent_link(DocumentView& view, const ModelObject& current, std::span<const ObjectId> path,
                    const brenvik::ObjectIdSet& known_fields, const ModelObject& candidate) {
  const ObjectId* id = candidate.as_reference();
  if (id == nullptr) return true;
  const ObjectId* current_id = current.as_reference();
  if (current_id != nullptr && *current_id == *id) return false;
  if (std::find(path.begin(), path.end(), *id) != path.end()) return false;
  if (!known_fields.contains(*id)) return true;
  // The candidate's /Parent matters only here, so it is read only here.
  if (current_id == nullptr) return false;
  const ModelDictionary* dict = DocumentView::dictionary_of(&resolved(view, candidate));
  const ModelObject* parent = dict ? dict->get("Parent") : nullptr;
  // A known field counts only if its own /Parent names the current object: from 10 0, candidate 12
  // 0 passes with /Parent 10 0 and fails with /Parent 11 0 or none.
  return parent != nullptr && reference_id(*parent) == *current_id;
}

}  // namespace varnosta::render
