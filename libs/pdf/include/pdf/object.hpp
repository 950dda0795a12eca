#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

// The values of the PDF object model: one value type, CosObject, over the ten
// kinds of PDF object, with dictionaries that keep insertion order and stream
// data held as views into shared buffers.
namespace varnosta::pdf {

using ByteBuffer = std::vector<std::uint8_t>;
// A shared, reference-counted byte buffer that nobody changes once shared.
using SharedBuffer = std::shared_ptr<const ByteBuffer>;

// An indirect object's number and generation.
struct CosObjectId {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;

  friend auto operator<=>(const CosObjectId&, const CosObjectId&) = default;
  // "12 0 R"
  std::string text() const;
};

// A keyed hash of object identifiers, which come from files: every table
// gets a fresh key, so that a hostile file cannot make lookups quadratic.
struct CosObjectIdHash {
  CosObjectIdHash();
  std::size_t operator()(const CosObjectId& id) const noexcept;

 private:
  std::uint64_t k0_;
  std::uint64_t k1_;
};

// A view (buffer, start, end) into a shared buffer. The view is empty when
// start exceeds end or end exceeds the buffer.
class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(SharedBuffer buffer, std::uint64_t start, std::uint64_t end)
      : buffer_(std::move(buffer)), start_(start), end_(end) {}
  // A fresh buffer holding the bytes, viewed whole.
  static SharedBytes from_bytes(ByteBuffer bytes);

  std::span<const std::uint8_t> bytes() const;
  std::size_t size() const { return bytes().size(); }
  bool empty() const { return bytes().empty(); }
  // Whether start <= end <= buffer length.
  bool valid_range() const;
  const SharedBuffer& buffer() const { return buffer_; }
  std::uint64_t start() const { return start_; }
  std::uint64_t end() const { return end_; }

 private:
  SharedBuffer buffer_;
  std::uint64_t start_ = 0;
  std::uint64_t end_ = 0;
};

// The payload of a String object; `hex` is set when the string was read in
// hexadecimal form, so that the writer writes it that way again.
struct CosString {
  std::string bytes;
  bool hex = false;
  friend bool operator==(const CosString&, const CosString&) = default;
};

// A Name: its bytes without the slash, #xx escapes decoded.
struct CosName {
  std::string bytes;
  friend bool operator==(const CosName&, const CosName&) = default;
};

struct CosObject;
struct DictEntry;
struct DictIndex;

// A PDF dictionary. Entries stay in insertion order; replacing a value keeps
// its position; a keyed hash index is built once the dictionary grows past
// 31 entries and is kept from then on.
class CosDictionary {
 public:
  CosDictionary();
  CosDictionary(const CosDictionary& other);
  CosDictionary(CosDictionary&& other) noexcept;
  CosDictionary& operator=(const CosDictionary& other);
  CosDictionary& operator=(CosDictionary&& other) noexcept;
  ~CosDictionary();

  const std::vector<DictEntry>& entries() const { return entries_; }
  std::size_t size() const;
  bool empty() const;
  bool has_index() const { return index_ != nullptr; }

  // The value of a key, unresolved; nullptr when the key is missing.
  const CosObject* get(std::string_view key) const;
  CosObject* get_mut(std::string_view key);
  const CosObject* value_at(std::size_t position) const;

  // The index's hash key {k0, k1}; nothing while there is no index.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> index_key_for_testing() const;

 private:
  friend std::optional<std::size_t> dict_find(const CosDictionary& dict, std::string_view key);
  friend void dict_set(CosDictionary& dict, std::string key, CosObject value);
  friend std::optional<CosObject> dict_remove(CosDictionary& dict, std::string_view key);
  friend CosDictionary clone_dict_entries(const CosDictionary& dict);

  std::vector<DictEntry> entries_;
  std::unique_ptr<DictIndex> index_;
};

// A stream: its dictionary and its still-encoded data.
struct CosStream {
  CosDictionary dict;
  SharedBytes data;
};

using CosArray = std::vector<CosObject>;

// Variant numbers of CosObject, in the model's order.
enum class CosKind : std::uint8_t {
  Null,
  Boolean,
  Integer,
  Real,
  String,
  Name,
  Array,
  Dictionary,
  Stream,
  Reference,
};

// One PDF object. It owns its payload; copying it copies deeply, except
// stream data, which is shared.
struct CosObject {
  using Value = std::variant<std::monostate, bool, std::int64_t, double, CosString, CosName,
                             CosArray, CosDictionary, CosStream, CosObjectId>;
  Value value;

  CosObject() = default;
  CosObject(Value v) : value(std::move(v)) {}  // NOLINT: implicit by design
  // Builds the payload in place (no temporary Value to move from).
  template <typename T, typename... Args>
  explicit CosObject(std::in_place_type_t<T> type, Args&&... args)
      : value(type, std::forward<Args>(args)...) {}

  static CosObject null() { return {}; }
  static CosObject boolean(bool b) { return CosObject(std::in_place_type<bool>, b); }
  static CosObject integer(std::int64_t i) { return CosObject(std::in_place_type<std::int64_t>, i); }
  static CosObject real(double d) { return CosObject(std::in_place_type<double>, d); }
  static CosObject string(std::string bytes, bool hex = false) {
    return CosObject(std::in_place_type<CosString>, CosString{std::move(bytes), hex});
  }
  static CosObject name(std::string bytes) {
    return CosObject(std::in_place_type<CosName>, CosName{std::move(bytes)});
  }
  static CosObject array(CosArray items) {
    return CosObject(std::in_place_type<CosArray>, std::move(items));
  }
  static CosObject dictionary(CosDictionary dict) {
    return CosObject(std::in_place_type<CosDictionary>, std::move(dict));
  }
  static CosObject stream(CosStream s) {
    return CosObject(std::in_place_type<CosStream>, std::move(s));
  }
  static CosObject reference(std::uint32_t number, std::uint16_t generation) {
    return CosObject(std::in_place_type<CosObjectId>, CosObjectId{number, generation});
  }

  CosKind kind() const { return static_cast<CosKind>(value.index()); }
  bool is_null() const { return kind() == CosKind::Null; }

  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <typename T>
  T* get_if() {
    return std::get_if<T>(&value);
  }

  const bool* as_boolean() const { return get_if<bool>(); }
  const std::int64_t* as_integer() const { return get_if<std::int64_t>(); }
  const double* as_real() const { return get_if<double>(); }
  const CosString* as_string() const { return get_if<CosString>(); }
  const CosName* as_name() const { return get_if<CosName>(); }
  const CosArray* as_array() const { return get_if<CosArray>(); }
  const CosDictionary* as_dictionary() const { return get_if<CosDictionary>(); }
  const CosStream* as_stream() const { return get_if<CosStream>(); }
  const CosObjectId* as_reference() const { return get_if<CosObjectId>(); }
  CosArray* as_array() { return get_if<CosArray>(); }
  CosDictionary* as_dictionary() { return get_if<CosDictionary>(); }
  CosStream* as_stream() { return get_if<CosStream>(); }

  // A Name whose bytes equal `bytes`.
  bool is_name(std::string_view bytes) const;
  // The dictionary of a Dictionary, or of a Stream; nullptr otherwise.
  const CosDictionary* dictionary_or_stream_dict() const;
};

struct DictEntry {
  std::string key;
  CosObject value;
};

// A loaded object shared between holders; immutable while shared.
using SharedObject = std::shared_ptr<const CosObject>;

SharedObject share_object(CosObject object);

// Construction and copies.
CosObject new_name_object(std::string_view bytes);
CosStream new_stream(CosDictionary dict, ByteBuffer data);
CosObject clone_object(const CosObject& object);
std::vector<CosObject> clone_objects(std::span<const CosObject> objects);
std::optional<CosDictionary> clone_optional_dictionary(const CosDictionary* dict);
CosDictionary clone_dict_entries(const CosDictionary& dict);

// Lookups; none resolves references.
std::optional<std::size_t> dict_find(const CosDictionary& dict, std::string_view key);
std::optional<std::string_view> dict_get_name(const CosDictionary& dict, std::string_view key);
std::optional<CosObjectId> dict_get_reference(const CosDictionary& dict, std::string_view key);
std::optional<std::int64_t> dict_get_integer(const CosDictionary& dict, std::string_view key);
std::optional<std::int64_t> object_as_integer(const CosObject& object);

// Changes.
void dict_set(CosDictionary& dict, std::string key, CosObject value);
// dict_set with a String object of the payload.
void dict_set_string(CosDictionary& dict, std::string key, CosString value);
std::optional<CosObject> dict_remove(CosDictionary& dict, std::string_view key);

// Equality: variant-sensitive, order-sensitive for dictionaries, the hex flag
// of strings counts.
bool object_eq(const CosObject& a, const CosObject& b);
bool dict_entries_eq(std::span<const DictEntry> a, std::span<const DictEntry> b, std::size_t count);
bool stream_data_eq(const SharedBytes& a, const SharedBytes& b);
inline bool operator==(const CosObject& a, const CosObject& b) { return object_eq(a, b); }

// Walks over object trees.
void collect_references(const CosObject& object, std::deque<CosObjectId>& queue);
using RenumberMap = std::unordered_map<CosObjectId, std::uint32_t, CosObjectIdHash>;
CosObject renumber_references(const CosObject& object, const RenumberMap& map);

}  // namespace varnosta::pdf
