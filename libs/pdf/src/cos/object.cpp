/*
 * Stores dictionaries as an ordered entry list with an optional hash index, and supplies the
 * copying, typed lookup, equality, reference collection and renumbering that work on whole object
 * trees. Every lookup by key goes through dict_find, while dict_set and dict_remove change the
 * list and the index together. Once an index exists, it must hold exactly the keys of entries_
 * with their current positions. Equality, collection and renumbering recurse through arrays,
 * dictionaries and stream dictionaries, but stop at a reference without following it.
 */
#include "pdf/object.hpp"

#include "base/siphash.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

namespace varnosta::pdf {

// Each default-constructed hasher draws its own random key, so two of them give different hashes
// for the same id. Hashes can only be compared within one hasher or its copies.
CosObjectIdHash::CosObjectIdHash() {
  base::SipKey key = base::random_sip_key();
  k0_ = key.k0;
  k1_ = key.k1;
}

std::size_t CosObjectIdHash::operator()(const CosObjectId& id) const noexcept {
  std::uint8_t bytes[6];
  // The id is laid out byte by byte, lowest byte first, so neither padding nor the machine's byte
  // order reaches the hash. Number 258, generation 1 becomes 02 01 00 00 01 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(id.number >> (8 * i));
  bytes[4] = static_cast<std::uint8_t>(id.generation);
  bytes[5] = static_cast<std::uint8_t>(id.generation >> 8);
  return static_cast<std::size_t>(base::siphash13(base::SipKey{k0_, k1_}, bytes));
}

// The hash index of a large dictionary: key bytes -> position in entries_.
// Keys are hashed with SipHash-1-3 under a key of the dictionary's own, so a
// hostile file cannot make the lookups quadratic.
struct DictIndex {
  // Looks keys up as string_views, without building a std::string.
  struct Hash {
    using is_transparent = void;
    base::SipHasher hasher;
    std::size_t operator()(std::string_view bytes) const { return hasher(bytes); }
  };
  using Map = std::unordered_map<std::string, std::uint64_t, Hash, std::equal_to<>>;
  Map map;

  DictIndex(std::size_t buckets, base::SipKey key) : map(buckets, Hash{base::SipHasher{key}}) {}
  base::SipKey key() const { return map.hash_function().hasher.key; }
};

namespace {

// Dictionaries that hold this many entries build their index when the next
// new key arrives.
constexpr std::size_t index_threshold = 31;

std::unique_ptr<DictIndex> alloc_dict_index(std::size_t buckets, base::SipKey key) {
  return std::make_unique<DictIndex>(buckets, key);
}

// A new index with the same keys, positions and hash key.
std::unique_ptr<DictIndex> copy_index(const DictIndex& index) {
  // Reusing the hash key saves drawing a new random one; the positions stay right because the
  // caller copies entries_ in the same order.
  auto copy = alloc_dict_index(index.map.size() + 1, index.key());
  for (const auto& [key, position] : index.map) copy->map.emplace(key, position);
  return copy;
}

}  // namespace

std::string CosObjectId::text() const { return fmt::format("{} {} R", number, generation); }

// --- SharedBytes -------------------------------------------------------------

SharedBytes SharedBytes::from_bytes(ByteBuffer bytes) {
  auto buffer = std::make_shared<const ByteBuffer>(std::move(bytes));
  // The size is read before the buffer pointer is moved into the result.
  const auto size = static_cast<std::uint64_t>(buffer->size());
  return SharedBytes(std::move(buffer), 0, size);
}

// The range is half-open, from start_ up to but not including end_. Without a buffer only 0 to 0
// is valid.
bool SharedBytes::valid_range() const {
  const std::uint64_t length = buffer_ ? buffer_->size() : 0;
  return start_ <= end_ && end_ <= length;
}

// A missing buffer or an invalid range gives an empty span rather than a read out of bounds. The
// span does not keep the buffer alive.
std::span<const std::uint8_t> SharedBytes::bytes() const {
  if (!buffer_ || !valid_range()) return {};
  return std::span<const std::uint8_t>(*buffer_).subspan(static_cast<std::size_t>(start_),
                                                         static_cast<std::size_t>(end_ - start_));
}

// --- CosDictionary -----------------------------------------------------------

CosDictionary::CosDictionary() = default;

// An index cannot be shared between copies, since later insertions and removals change positions
// in one dictionary only.
CosDictionary::CosDictionary(const CosDictionary& other)
    : entries_(other.entries_), index_(other.index_ ? copy_index(*other.index_) : nullptr) {}

CosDictionary::CosDictionary(CosDictionary&& other) noexcept = default;

CosDictionary& CosDictionary::operator=(const CosDictionary& other) {
  if (this != &other) {
    // The full copy is made before anything is replaced. If copying throws, this dictionary is
    // unchanged, and `other` may even be a dictionary nested inside this one.
    CosDictionary copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CosDictionary& CosDictionary::operator=(CosDictionary&& other) noexcept = default;

// Defined here, like the moves above, because destroying the index needs the complete DictIndex
// type.
CosDictionary::~CosDictionary() = default;

std::size_t CosDictionary::size() const { return entries_.size(); }

bool CosDictionary::empty() const { return entries_.empty(); }

// Null means the key is absent; a key stored with a null object gives a non-null pointer. The
// pointer goes into entries_, so adding a new key or removing one can invalidate it.
const CosObject* CosDictionary::get(std::string_view key) const {
  const auto position = dict_find(*this, key);
  return position ? &entries_[*position].value : nullptr;
}

CosObject* CosDictionary::get_mut(std::string_view key) {
  const auto position = dict_find(*this, key);
  return position ? &entries_[*position].value : nullptr;
}

const CosObject* CosDictionary::value_at(std::size_t position) const {
  return position < entries_.size() ? &entries_[position].value : nullptr;
}

// Gives nothing until the dictionary has grown enough to build its index.
std::optional<std::pair<std::uint64_t, std::uint64_t>> CosDictionary::index_key_for_testing() const {
  if (!index_) return std::nullopt;
  const auto key = index_->key();
  return std::pair{key.k0, key.k1};
}

CosDictionary clone_dict_entries(const CosDictionary& dict) { return CosDictionary(dict); }

// Without an index the entries are scanned in order; with one, the map alone decides, so a key
// missing from it counts as absent even if entries_ holds it.
std::optional<std::size_t> dict_find(const CosDictionary& dict, std::string_view key) {
  if (!dict.index_) {
    for (std::size_t i = 0; i < dict.entries_.size(); ++i) {
      if (dict.entries_[i].key == key) return i;
    }
    return std::nullopt;
  }
  if (dict.index_->map.empty()) return std::nullopt;
  const auto it = dict.index_->map.find(key);
  if (it == dict.index_->map.end()) return std::nullopt;
  return static_cast<std::size_t>(it->second);
}

// An existing key keeps its position and only its value changes. A new key goes to the end of the
// list.
void dict_set(CosDictionary& dict, std::string key, CosObject value) {
  if (const auto position = dict_find(dict, key)) {
    dict.entries_[*position].value = std::move(value);
    return;
  }
  const std::size_t count = dict.entries_.size();
  if (dict.index_) {
    // `count` is the position the new entry gets from the push_back below. The key is copied here,
    // before it is moved into the entry.
    dict.index_->map.emplace(key, count);
  } else if (count >= index_threshold) {
    // With 31 entries present, the 32nd key triggers this: positions 0 to 30 are indexed from the
    // list, then the new key is added at 31.
    auto index = alloc_dict_index(count + 1, base::random_sip_key());
    for (std::size_t i = 0; i < count; ++i) index->map.emplace(dict.entries_[i].key, i);
    index->map.emplace(key, count);
    dict.index_ = std::move(index);
  }
  dict.entries_.push_back(DictEntry{std::move(key), std::move(value)});
}

void dict_set_string(CosDictionary& dict, std::string key, CosString value) {
  dict_set(dict, std::move(key), CosObject(std::in_place_type<CosString>, std::move(value)));
}

// Returns the removed value, or nothing when the key is absent. The order of the other entries is
// kept, so the cost grows with the size of the dictionary. An index stays in use even when few
// entries remain.
std::optional<CosObject> dict_remove(CosDictionary& dict, std::string_view key) {
  const auto position = dict_find(dict, key);
  if (!position) return std::nullopt;
  if (dict.index_) {
    dict.index_->map.erase(dict.index_->map.find(key));
    // Entries behind the removed one move down by one, and their indexed positions must follow:
    // after removing position 1 of three, the entry at 2 is found at 1.
    for (auto& [k, p] : dict.index_->map) {
      if (p > *position) --p;
    }
  }
  CosObject value = std::move(dict.entries_[*position].value);
  // Erasing comes last because `key` may be a view of the very key stored in this entry.
  dict.entries_.erase(dict.entries_.begin() + static_cast<std::ptrdiff_t>(*position));
  return value;
}

// --- CosObject ---------------------------------------------------------------

bool CosObject::is_name(std::string_view bytes) const {
  const auto* n = as_name();
  return n && n->bytes == bytes;
}

const CosDictionary* CosObject::dictionary_or_stream_dict() const {
  if (const auto* d = as_dictionary()) return d;
  if (const auto* s = as_stream()) return &s->dict;
  return nullptr;
}

SharedObject share_object(CosObject object) {
  return std::make_shared<const CosObject>(std::move(object));
}

CosObject new_name_object(std::string_view bytes) { return CosObject::name(std::string(bytes)); }

// The dictionary is taken as given; no /Length is set from the data.
CosStream new_stream(CosDictionary dict, ByteBuffer data) {
  return CosStream{std::move(dict), SharedBytes::from_bytes(std::move(data))};
}

CosObject clone_object(const CosObject& object) { return object; }

std::vector<CosObject> clone_objects(std::span<const CosObject> objects) {
  return std::vector<CosObject>(objects.begin(), objects.end());
}

std::optional<CosDictionary> clone_optional_dictionary(const CosDictionary* dict) {
  if (!dict) return std::nullopt;
  return clone_dict_entries(*dict);
}

// The view points into the name stored in `dict`, so it must not outlive that entry or be kept
// across changes to the dictionary.
std::optional<std::string_view> dict_get_name(const CosDictionary& dict, std::string_view key) {
  const auto* value = dict.get(key);
  if (!value) return std::nullopt;
  const auto* n = value->as_name();
  if (!n) return std::nullopt;
  return std::string_view(n->bytes);
}

std::optional<CosObjectId> dict_get_reference(const CosDictionary& dict, std::string_view key) {
  const auto* value = dict.get(key);
  if (!value) return std::nullopt;
  const auto* r = value->as_reference();
  if (!r) return std::nullopt;
  return *r;
}

// A value stored as a reference gives nothing, as no document is at hand to resolve it.
std::optional<std::int64_t> dict_get_integer(const CosDictionary& dict, std::string_view key) {
  const auto* value = dict.get(key);
  if (!value) return std::nullopt;
  return object_as_integer(*value);
}

// Accepts a Real only when it is finite and has no fraction: 3.0 gives 3, 3.5 gives nothing. Whole
// values beyond the 64-bit range are clamped, so 1e300 gives the largest integer.
std::optional<std::int64_t> object_as_integer(const CosObject& object) {
  if (const auto* i = object.as_integer()) return *i;
  const auto* r = object.as_real();
  if (!r) return std::nullopt;
  const double d = *r;
  if (!std::isfinite(d) || d - std::trunc(d) != 0.0) return std::nullopt;
  // 2^63 is the first double beyond the signed 64-bit range; -2^63 is in it.
  constexpr double two_63 = 9223372036854775808.0;
  // The clamps must precede the cast, which is undefined for a double outside the target range.
  if (d >= two_63) return std::numeric_limits<std::int64_t>::max();
  if (d < -two_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// --- Equality ------------------------------------------------------------------

bool stream_data_eq(const SharedBytes& a, const SharedBytes& b) {
  // The same range of the same buffer is equal without comparing its bytes.
  if (a.buffer() == b.buffer() && a.start() == b.start() && a.end() == b.end()) return true;
  const auto x = a.bytes();
  const auto y = b.bytes();
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
}

// Compares the first `count` entries pairwise, so order matters: /A 1 /B 2 differs from /B 2 /A 1.
// A count beyond either list gives false.
bool dict_entries_eq(std::span<const DictEntry> a, std::span<const DictEntry> b, std::size_t count) {
  if (count > a.size() || count > b.size()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (a[i].key != b[i].key || !object_eq(a[i].value, b[i].value)) return false;
  }
  return true;
}

namespace {

bool dict_eq(const CosDictionary& a, const CosDictionary& b) {
  return a.size() == b.size() && dict_entries_eq(a.entries(), b.entries(), a.size());
}

}  // namespace

bool object_eq(const CosObject& a, const CosObject& b) {
  // Both sides must hold the same alternative, which is why the accessors below can be
  // dereferenced unchecked. Integer 1 and Real 1.0 are therefore unequal.
  if (a.value.index() != b.value.index()) return false;
  switch (a.kind()) {
    case CosKind::Null:
      return true;
    case CosKind::Boolean:
      return *a.as_boolean() == *b.as_boolean();
    case CosKind::Integer:
      return *a.as_integer() == *b.as_integer();
    case CosKind::Real:
      // Plain double comparison: a NaN is unequal even to itself, and 0.0 equals -0.0.
      return *a.as_real() == *b.as_real();
    case CosKind::String:
      return *a.as_string() == *b.as_string();
    case CosKind::Name:
      return a.as_name()->bytes == b.as_name()->bytes;
    case CosKind::Array: {
      const auto& x = *a.as_array();
      const auto& y = *b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!object_eq(x[i], y[i])) return false;
      }
      return true;
    }
    case CosKind::Dictionary:
      return dict_eq(*a.as_dictionary(), *b.as_dictionary());
    case CosKind::Stream:
      return dict_eq(a.as_stream()->dict, b.as_stream()->dict) &&
             stream_data_eq(a.as_stream()->data, b.as_stream()->data);
    case CosKind::Reference:
      return *a.as_reference() == *b.as_reference();
  }
  return false;
}

// --- Walks ---------------------------------------------------------------------

void collect_references(const CosObject& object, std::deque<CosObjectId>& queue) {
  // Ids are appended in the order they are met and duplicates are kept, so a caller walking a
  // document has to track which ones it has visited.
  if (const auto* r = object.as_reference()) {
    queue.push_back(*r);
  } else if (const auto* a = object.as_array()) {
    for (const auto& item : *a) collect_references(item, queue);
  } else if (const auto* d = object.dictionary_or_stream_dict()) {
    for (const auto& entry : d->entries()) collect_references(entry.value, queue);
  }
}

namespace {

CosDictionary renumber_dict(const CosDictionary& dict, const RenumberMap& map) {
  CosDictionary out;
  for (const auto& entry : dict.entries()) {
    // An entry whose reference is not in the map stays in the dictionary with a null value.
    dict_set(out, entry.key, renumber_references(entry.value, map));
  }
  return out;
}

}  // namespace

// Builds a new tree and leaves the input alone. With a map from 7 0 to 3, "7 0 R" becomes "3 0 R",
// while "8 0 R", which is not mapped, becomes null.
CosObject renumber_references(const CosObject& object, const RenumberMap& map) {
  switch (object.kind()) {
    case CosKind::Reference: {
      if (map.empty()) return CosObject::null();
      const auto it = map.find(*object.as_reference());
      if (it == map.end()) return CosObject::null();
      // The generation is always written as 0, whatever the old reference had.
      return CosObject::reference(it->second, 0);
    }
    case CosKind::Array: {
      CosArray out;
      out.reserve(object.as_array()->size());
      for (const auto& item : *object.as_array()) out.push_back(renumber_references(item, map));
      return CosObject::array(std::move(out));
    }
    case CosKind::Dictionary:
      return CosObject::dictionary(renumber_dict(*object.as_dictionary(), map));
    case CosKind::Stream: {
      const auto& s = *object.as_stream();
      // Only the stream's dictionary is rewritten; references are not looked for in its data.
      return CosObject::stream(CosStream{renumber_dict(s.dict, map), s.data});
    }
    default:
      return object;
  }
}

}  // namespace varnosta::pdf
