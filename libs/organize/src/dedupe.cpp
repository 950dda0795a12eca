/*
 * Folds objects with equal content into one and points references at the survivor. Candidates are
 * gathered first, narrowed to kinds that may be shared, grouped by a keyed hash and then confirmed
 * by a full comparison. Hashing and comparing both read references through the replacement map, so
 * one merge can make two parents equal that were not equal before; this is why the work runs in
 * passes. The document stays unchanged until the passes end: then the given objects that remain
 * are rewritten, and after them the replaced ones are deleted.
 */
#include "organize/dedupe.hpp"

#include "cos_access.hpp"

#include "base/siphash.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace varnosta::organize {
namespace {

using namespace detail;

// Nesting deeper than this is not walked when hashing or comparing; such
// objects hash alike and compare unequal, so they are never merged.
constexpr int nesting_limit = 256;

// One key for every merge of the process: a file cannot aim its objects at
// one bucket, and since groups are checked by equality the result does not
// depend on the key.
const base::SipKey& merge_hash_key() {
  // Drawn at the first call and kept until the process ends. The language runs the initialiser of
  // a local static once, even when several threads arrive here together, so they all get the same
  // key.
  static const base::SipKey key = base::random_sip_key();
  return key;
}

// Type names that let a dictionary be merged wherever it is found. excluded_from_merging reads the
// same list the other way round: a dictionary with a Type name outside it is kept apart.
constexpr std::array<std::string_view, 7> resource_types = {
    "Font", "FontDescriptor", "ExtGState", "Pattern", "Encoding", "CMap", "Halftone"};
// An array that starts with one of these names counts as a colour space, for example one that
// begins with ICCBased and goes on with a reference to the profile stream.
constexpr std::array<std::string_view, 8> colour_space_families = {
    "ICCBased", "Indexed", "Separation", "DeviceN", "CalRGB", "CalGray", "Lab", "Pattern"};

// A null value and a value that is no name both give false. References are not followed, so a Type
// that is stored as a reference to a name does not match.
bool name_in(const CosObject* value, std::span<const std::string_view> names) {
  if (value == nullptr) return false;
  const pdf::CosName* name = value->as_name();
  return name != nullptr && std::find(names.begin(), names.end(), name->bytes) != names.end();
}

// The test for an empty array has to come before front(), which needs at least one item.
bool is_colour_space_array(const CosObject& object) {
  const CosArray* array = object.as_array();
  return array != nullptr && !array->empty() && name_in(&array->front(), colour_space_families);
}

// Null is not a scalar here, so a reference to a null object stays a reference when it is hashed
// or compared.
bool is_scalar(const CosObject& object) {
  switch (object.kind()) {
    case pdf::CosKind::Boolean:
    case pdf::CosKind::Integer:
    case pdf::CosKind::Real:
    case pdf::CosKind::String:
    case pdf::CosKind::Name:
      return true;
    default:
      return false;
  }
}

// Hash and equality under the merges known so far. The two have to agree: whatever equal() accepts
// must hash alike, or equal objects land in different groups and are not compared at all. A change
// to how one of them reads a kind of value therefore needs the same change in the other.
class Canonical {
 public:
  // The document and the map are held by reference and must outlive this object, while the key is
  // copied. Entries added to the map later are seen by the next call.
  Canonical(const pdf::CosDocument& document, const ReplacementMap& map,
            const base::SipKey& key = merge_hash_key())
      : document_(document), map_(map), key_(key) {}

  // Equal hashes are a hint that equal() has to confirm. A hash holds for the present state of the
  // map: once a referenced object is merged, the same object can hash differently.
  std::uint64_t hash(const CosObject& object) const {
    base::Siphash13Writer state(key_, base::Siphash13Writer::Output::Bits64);
    feed(state, object, 0);
    return state.finish64();
  }

  bool equal(const CosObject& a, const CosObject& b, int depth = 0) const {
    if (depth > nesting_limit) return false;
    // These holders keep a loaded scalar alive for the whole comparison, because x and y may refer
    // into them.
    SharedObject held_a;
    SharedObject held_b;
    const CosObject& x = through_scalar_reference(a, held_a);
    const CosObject& y = through_scalar_reference(b, held_b);
    // Kinds are compared after scalar references are followed. The integer 5 equals a reference to
    // an object holding the integer 5, but not the real 5.0.
    if (x.kind() != y.kind()) return false;
    switch (x.kind()) {
      // Two references are compared by their final target, not by what the targets contain. Loops
      // between objects therefore cannot cause endless recursion, and two parents become equal
      // once their children have been merged.
      case pdf::CosKind::Reference:
        return canonical_object_id(map_, *x.as_reference()) ==
               canonical_object_id(map_, *y.as_reference());
      // Reals are compared by their bits, as feed() hashes them: 0.0 and -0.0 differ, and a NaN
      // equals another NaN with the same bits.
      case pdf::CosKind::Real:
        return std::bit_cast<std::uint64_t>(*x.as_real()) ==
               std::bit_cast<std::uint64_t>(*y.as_real());
      case pdf::CosKind::String:
        return x.as_string()->bytes == y.as_string()->bytes;
      case pdf::CosKind::Array: {
        const CosArray& p = *x.as_array();
        const CosArray& q = *y.as_array();
        if (p.size() != q.size()) return false;
        for (std::size_t i = 0; i < p.size(); ++i) {
          if (!equal(p[i], q[i], depth + 1)) return false;
        }
        return true;
      }
      case pdf::CosKind::Dictionary:
        return dictionaries_equal(*x.as_dictionary(), *y.as_dictionary(), depth);
      case pdf::CosKind::Stream: {
        const pdf::CosStream& p = *x.as_stream();
        const pdf::CosStream& q = *y.as_stream();
        if (!pdf::stream_data_eq(p.data, q.data)) return false;
        return dictionaries_equal(p.dict, q.dict, depth);
      }
      default:
        return pdf::object_eq(x, y);
    }
  }

 private:
  // A reference whose canonical target is a scalar stands for that value.
  const CosObject& through_scalar_reference(const CosObject& object, SharedObject& holder) const {
    const CosObjectId* id = object.as_reference();
    if (id == nullptr) return object;
    const CosObjectId target = canonical_object_id(map_, *id);
    // The caller's holder takes the loaded object, so the reference returned below stays valid
    // after this method ends.
    holder = load(document_, target);
    if (is_scalar(*holder)) return *holder;
    return object;
  }

  // With equal sizes it is enough to find each key of one dictionary in the other with an equal
  // value. The order of the entries plays no part, which feed_dictionary has to match.
  bool dictionaries_equal(const CosDictionary& a, const CosDictionary& b, int depth) const {
    if (a.size() != b.size()) return false;
    for (const pdf::DictEntry& entry : a.entries()) {
      const CosObject* other = b.get(entry.key);
      if (other == nullptr || !equal(entry.value, *other, depth + 1)) return false;
    }
    return true;
  }

  static void write_byte(base::Siphash13Writer& state, std::uint8_t byte) {
    state.write(std::span<const std::uint8_t>(&byte, 1));
  }
  // The length goes first so that neighbouring strings cannot run together: "ab" then "c" feeds
  // different data from "a" then "bc".
  static void write_bytes(base::Siphash13Writer& state, std::string_view bytes) {
    state.write_u64(bytes.size());
    state.write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }

  // Each entry is hashed by itself and the results are added up. A sum does not depend on order,
  // so two dictionaries with the same entries in another order hash alike; unsigned overflow
  // simply wraps.
  void feed_dictionary(base::Siphash13Writer& state, const CosDictionary& dict, int depth) const {
    std::uint64_t sum = 0;
    for (const pdf::DictEntry& entry : dict.entries()) {
      base::Siphash13Writer one(key_, base::Siphash13Writer::Output::Bits64);
      write_bytes(one, entry.key);
      feed(one, entry.value, depth + 1);
      sum += one.finish64();
    }
    write_byte(state, 7);
    state.write_u64(dict.size());
    state.write_u64(sum);
  }

  // Each kind writes a tag byte of its own before its content, so an integer and a real with the
  // same 64 bits feed different data. The tag values need to be distinct and have no other
  // meaning.
  void feed(base::Siphash13Writer& state, const CosObject& object, int depth) const {
    if (depth > nesting_limit) {
      write_byte(state, 10);
      return;
    }
    switch (object.kind()) {
      case pdf::CosKind::Null:
        write_byte(state, 0);
        break;
      case pdf::CosKind::Boolean:
        write_byte(state, 1);
        write_byte(state, *object.as_boolean() ? 1 : 0);
        break;
      case pdf::CosKind::Integer:
        write_byte(state, 2);
        state.write_u64(static_cast<std::uint64_t>(*object.as_integer()));
        break;
      case pdf::CosKind::Real:
        write_byte(state, 3);
        state.write_u64(std::bit_cast<std::uint64_t>(*object.as_real()));
        break;
      case pdf::CosKind::String:
        write_byte(state, 4);
        write_bytes(state, object.as_string()->bytes);
        break;
      case pdf::CosKind::Name:
        write_byte(state, 5);
        write_bytes(state, object.as_name()->bytes);
        break;
      case pdf::CosKind::Array: {
        const CosArray& array = *object.as_array();
        write_byte(state, 6);
        // The item count keeps nestings apart: [[1] 2] feeds the counts 2 and 1, [[1 2]] the
        // counts 1 and 2.
        state.write_u64(array.size());
        for (const CosObject& item : array) feed(state, item, depth + 1);
        break;
      }
      case pdf::CosKind::Dictionary:
        feed_dictionary(state, *object.as_dictionary(), depth);
        break;
      case pdf::CosKind::Stream: {
        const pdf::CosStream& stream = *object.as_stream();
        write_byte(state, 8);
        feed_dictionary(state, stream.dict, depth);
        const std::span<const std::uint8_t> data = stream.data.bytes();
        state.write_u64(data.size());
        state.write(data);
        break;
      }
      case pdf::CosKind::Reference: {
        // A reference to a scalar feeds the scalar itself, at the same depth and without a
        // reference tag. It then hashes like the direct value, as equal() demands.
        const CosObjectId target = canonical_object_id(map_, *object.as_reference());
        const SharedObject loaded = load(document_, target);
        if (is_scalar(*loaded)) {
          feed(state, *loaded, depth);
          break;
        }
        write_byte(state, 9);
        // The id is written byte by byte, lowest first, four bytes for the number and two for the
        // generation. Object 258 with generation 0 gives 2, 1, 0, 0, 0, 0.
        const std::array<std::uint8_t, 6> id = {
            static_cast<std::uint8_t>(target.number), static_cast<std::uint8_t>(target.number >> 8),
            static_cast<std::uint8_t>(target.number >> 16),
            static_cast<std::uint8_t>(target.number >> 24),
            static_cast<std::uint8_t>(target.generation),
            static_cast<std::uint8_t>(target.generation >> 8)};
        state.write(id);
        break;
      }
    }
  }

  const pdf::CosDocument& document_;
  const ReplacementMap& map_;
  base::SipKey key_;
};

// Looks through the direct content of one object without entering what it refers to, so that
// objects with nothing to rewrite are not stored again. It stops at the same depth at which
// rewrite_references begins to copy unchanged.
bool mentions_replaced_object(const ReplacementMap& map, const CosObject& object, int depth = 0) {
  if (depth > nesting_limit) return false;
  if (const CosObjectId* id = object.as_reference()) return map.contains(*id);
  if (const CosArray* array = object.as_array()) {
    return std::any_of(array->begin(), array->end(), [&](const CosObject& item) {
      return mentions_replaced_object(map, item, depth + 1);
    });
  }
  if (const CosDictionary* dict = object.dictionary_or_stream_dict()) {
    return std::any_of(dict->entries().begin(), dict->entries().end(), [&](const pdf::DictEntry& e) {
      return mentions_replaced_object(map, e.value, depth + 1);
    });
  }
  return false;
}

// Builds a copy in which each reference names its final target; a reference whose id is not in the
// map comes out unchanged.
CosObject rewrite_references(const ReplacementMap& map, const CosObject& object, int depth = 0) {
  if (depth > nesting_limit) return pdf::clone_object(object);
  if (const CosObjectId* id = object.as_reference()) {
    const CosObjectId target = canonical_object_id(map, *id);
    return CosObject::reference(target.number, target.generation);
  }
  if (const CosArray* array = object.as_array()) {
    CosArray out;
    out.reserve(array->size());
    for (const CosObject& item : *array) out.push_back(rewrite_references(map, item, depth + 1));
    return CosObject::array(std::move(out));
  }
  auto rewrite_dict = [&](const CosDictionary& dict) {
    CosDictionary out;
    for (const pdf::DictEntry& entry : dict.entries()) {
      pdf::dict_set(out, entry.key, rewrite_references(map, entry.value, depth + 1));
    }
    return out;
  };
  if (const CosDictionary* dict = object.as_dictionary()) return CosObject::dictionary(rewrite_dict(*dict));
  if (const pdf::CosStream* stream = object.as_stream()) {
    // Only the stream's dictionary can hold references, so its data is passed on as it is.
    return CosObject::stream(pdf::CosStream{rewrite_dict(stream->dict), stream->data});
  }
  return pdf::clone_object(object);
}

// A bare name must be one of the four below, while an array must start with a listed family. The
// name DeviceRGB passes; an array holding just that name does not.
bool accepted_colour_space(const CosObject& value) {
  static constexpr std::array<std::string_view, 4> device = {"Pattern", "DeviceRGB", "DeviceCMYK",
                                                             "DeviceGray"};
  return is_colour_space_array(value) || name_in(&value, device);
}

// Whether every value of one resource category may be merged.
bool category_acceptable(const pdf::CosDocument& document, std::string_view category,
                         const CosDictionary& entries) {
  // One unsuitable value rejects the whole category, because the category dictionary itself
  // becomes a merge candidate along with its values.
  for (const pdf::DictEntry& entry : entries.entries()) {
    const Held value = resolve_held(document, &entry.value);
    if (!value) return false;
    if (category == "ColorSpace") {
      if (!accepted_colour_space(*value)) return false;
      continue;
    }
    const CosDictionary* dict = value.dict();
    if (dict == nullptr || excluded_from_merging(*dict)) return false;
    const bool stream = value->as_stream() != nullptr;
    if ((category == "Font" || category == "ExtGState") && stream) return false;
    if (category == "XObject" && !stream) return false;
  }
  return true;
}

// A direct value has no id of its own and adds nothing; it is compared as part of the object that
// contains it.
void add_reference(const CosObject* value, ObjectIdSet& ids) {
  if (value == nullptr) return;
  if (const CosObjectId* id = value->as_reference()) ids.insert(*id);
}

void collect_from_resources(const pdf::CosDocument& document, const CosObject& value,
                            ObjectIdSet& ids, ObjectIdSet& seen_resources) {
  // Resources that thousands of pages share are looked at once.
  if (const CosObjectId* id = value.as_reference(); id != nullptr && !seen_resources.insert(*id).second) return;
  add_reference(&value, ids);
  const Held resources = resolve_held(document, &value);
  const CosDictionary* dict = resources.dict();
  if (dict == nullptr) return;
  static constexpr std::array<std::string_view, 6> categories = {
      "ExtGState", "ColorSpace", "Pattern", "Shading", "XObject", "Font"};
  for (std::string_view category : categories) {
    const CosObject* entry = dict->get(category);
    if (entry == nullptr) continue;
    // The category may be a direct value inside the resources, so their holder is passed on to
    // keep it alive.
    const Held held = resolve_held(document, entry, resources.holder);
    const CosDictionary* names = held.dict();
    if (names == nullptr || excluded_from_merging(*names)) continue;
    if (!category_acceptable(document, category, *names)) continue;
    add_reference(entry, ids);
    for (const pdf::DictEntry& item : names->entries()) add_reference(&item.value, ids);
  }
}

// Searches the nested arrays and dictionaries of one object for Resources entries. References
// under other keys are not entered; a referenced object is searched in its own right when it is a
// candidate.
void collect_resource_ids(const pdf::CosDocument& document, const CosObject& object,
                          ObjectIdSet& ids, ObjectIdSet& seen_resources, int depth = 0) {
  if (depth > nesting_limit) return;
  if (const CosArray* array = object.as_array()) {
    for (const CosObject& item : *array) collect_resource_ids(document, item, ids, seen_resources, depth + 1);
    return;
  }
  const CosDictionary* dict = object.dictionary_or_stream_dict();
  if (dict == nullptr) return;
  for (const pdf::DictEntry& entry : dict->entries()) {
    if (entry.key == "Resources") {
      collect_from_resources(document, entry.value, ids, seen_resources);
    } else if (entry.value.as_array() != nullptr || entry.value.as_dictionary() != nullptr) {
      collect_resource_ids(document, entry.value, ids, seen_resources, depth + 1);
    }
  }
}

// Streams qualify unless they carry the file's own cross-reference or object-stream structure.
// Dictionaries qualify by Type or by a ShadingType or FunctionType key, arrays as colour spaces.
// Anything else that is not null qualifies only by the place it was found in, through
// resource_ids.
bool mergeable(const CosObject& object, CosObjectId id, const ObjectIdSet& resource_ids) {
  if (const pdf::CosStream* stream = object.as_stream()) {
    const CosObject* type = stream->dict.get("Type");
    return type == nullptr || !(type->is_name("XRef") || type->is_name("ObjStm"));
  }
  if (const CosDictionary* dict = object.as_dictionary()) {
    if (name_in(dict->get("Type"), resource_types)) return true;
    if (dict->get("ShadingType") != nullptr || dict->get("FunctionType") != nullptr) return true;
  }
  if (is_colour_space_array(object)) return true;
  return !object.is_null() && resource_ids.contains(id);
}

// An object taking part in the merge, kept loaded through all passes. One that is not `given` can
// be the target of a merge but is not replaced itself.
struct Candidate {
  CosObjectId id;
  SharedObject object;
  bool given = false;
};

}  // namespace

// Chains arise when a target is itself replaced in a later pass: with 9 mapped to 7 and then 7
// mapped to 3, looking up 9 gives 3. An id that is not in the map comes back unchanged.
CosObjectId canonical_object_id(const ReplacementMap& map, CosObjectId id) {
  // Keys always map onto earlier candidates, so the chain ends.
  for (auto found = map.find(id); found != map.end(); found = map.find(id)) id = found->second;
  return id;
}

bool objects_equal_canonical(const pdf::CosDocument& document, const ReplacementMap& map,
                             const CosObject& a, const CosObject& b) {
  return Canonical(document, map).equal(a, b);
}

// Annotations, form fields and tree nodes are tied to one place in the document, so two that look
// the same must stay two. A listed Type name does not settle the matter alone: any one of the keys
// below still excludes the dictionary.
bool excluded_from_merging(const CosDictionary& dict) {
  if (const CosObject* type = dict.get("Type"); type != nullptr && type->as_name() != nullptr) {
    if (!name_in(type, resource_types)) return true;
  }
  for (std::string_view key : {"Rect", "Popup", "IRT", "FT", "Parent"}) {
    if (dict.get(key) != nullptr) return true;
  }
  return false;
}

void dedupe_objects(pdf::CosDocument& document, std::span<const CosObjectId> ids,
                    bool include_existing) {
  dedupe_objects_with_key(document, ids, include_existing, merge_hash_key());
}

void dedupe_objects_with_key(pdf::CosDocument& document, std::span<const CosObjectId> ids,
                             bool include_existing, const base::SipKey& key) {
  // Sorting makes the result independent of the caller's order. Duplicates must go, because an id
  // listed twice would be found equal to itself and mapped onto itself, and canonical_object_id
  // would then not end.
  std::vector<CosObjectId> given(ids.begin(), ids.end());
  std::sort(given.begin(), given.end());
  given.erase(std::unique(given.begin(), given.end()), given.end());
  if (given.empty() && !include_existing) return;
  const ObjectIdSet given_set(given.begin(), given.end());

  // Existing objects come before the given ones, so a given object folds onto an existing one. Map
  // entries point from a later candidate to an earlier one.
  std::vector<Candidate> candidates;
  if (include_existing) {
    for (std::uint32_t number : pdf::list_object_numbers(document)) {
      const CosObjectId id{number, pdf::object_generation(document, number)};
      if (given_set.contains(id)) continue;
      candidates.push_back({id, load(document, id), false});
    }
  }
  for (CosObjectId id : given) candidates.push_back({id, load(document, id), true});

  ObjectIdSet resource_ids;
  ObjectIdSet seen_resources;
  // All candidates are searched before the filter below runs. A page is usually not mergeable
  // itself, yet its Resources decide which other objects are.
  for (const Candidate& c : candidates) collect_resource_ids(document, *c.object, resource_ids, seen_resources);
  std::erase_if(candidates,
                [&](const Candidate& c) { return !mergeable(*c.object, c.id, resource_ids); });

  ReplacementMap replaced;
  const Canonical canonical(document, replaced, key);
  bool merged = true;
  // Suppose two fonts differ only in naming descriptor 5 or its twin 8. If the fonts are met
  // before 8 is folded into 5, they still differ in this pass and merge in the next. A pass that
  // merges nothing ends the loop early.
  for (int pass = 0; pass < dedupe_pass_limit && merged; ++pass) {
    merged = false;
    // Rebuilt for each pass, because the merges of the previous one change the hashes of the
    // objects that refer to them.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const Candidate& candidate = candidates[i];
      if (replaced.contains(candidate.id)) continue;
      std::vector<std::size_t>& group = groups[canonical.hash(*candidate.object)];
      bool folded = false;
      for (std::size_t member : group) {
        if (!canonical.equal(*candidate.object, *candidates[member].object)) continue;
        // An existing object equal to a member is left alone; it stays unfolded and joins the
        // group.
        if (candidate.given) {
          replaced.emplace(candidate.id, candidates[member].id);
          merged = true;
          folded = true;
        }
        break;
      }
      if (!folded) group.push_back(i);
    }
  }
  if (replaced.empty()) return;

  for (CosObjectId id : given) {
    if (replaced.contains(id)) continue;
    const SharedObject object = load(document, id);
    if (!mentions_replaced_object(replaced, *object)) continue;
    pdf::set_object(document, id.number, id.generation, rewrite_references(replaced, *object));
  }
  // Every key of the map is a given id, so no existing object is deleted here.
  for (const auto& [id, kept] : replaced) pdf::delete_object(document, id.number, id.generation);
}

}  // namespace varnosta::organize
