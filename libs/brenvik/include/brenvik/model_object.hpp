#pragma once

#include "brenvik/model_error.hpp"
#include "brenvik/object_id.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The values of the structure model: ten kinds of object, insertion-ordered
// dictionaries and streams whose content is still encoded. Every object owns
// its whole tree; copying an object copies the tree.
namespace brenvik {

using ModelBytes = std::vector<std::uint8_t>;

// The kinds in their fixed order; the order is the kind's index.
enum class ModelObjectKind : std::uint8_t {
  Null,
  Boolean,
  Integer,
  Real,
  Name,
  String,
  Array,
  Dictionary,
  Stream,
  Reference,
};

// How a String was written: between parentheses or between angle brackets.
enum class ModelStringForm : std::uint8_t { Literal, Hexadecimal };

class ModelObject;
using ModelArray = std::vector<ModelObject>;

// An insertion-ordered map from key bytes (a Name without its slash) to an
// object. Setting a present key replaces the value in place; a new key is
// appended. Large dictionaries look keys up through a keyed hash index.
class ModelDictionary {
 public:
  ModelDictionary();
  ModelDictionary(const ModelDictionary&);
  ModelDictionary(ModelDictionary&&) noexcept;
  ModelDictionary& operator=(const ModelDictionary&);
  ModelDictionary& operator=(ModelDictionary&&) noexcept;
  ~ModelDictionary();

  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  std::optional<std::size_t> find(std::string_view key) const;
  const ModelObject* get(std::string_view key) const;
  ModelObject* get(std::string_view key);
  void set(std::string_view key, ModelObject value);
  // Removes the key; the others keep their order. False when it was absent.
  bool remove(std::string_view key);

  std::string_view key(std::size_t i) const { return keys_[i]; }
  const ModelObject& value(std::size_t i) const;
  ModelObject& value(std::size_t i);

  friend bool operator==(const ModelDictionary& a, const ModelDictionary& b);

 private:
  void index_position(std::size_t position);
  void rebuild_index();

  std::vector<std::string> keys_;
  std::vector<ModelObject> values_;
  // Open addressing over positions + 1 (0 marks a free slot); empty while
  // the dictionary is small enough for a linear search.
  std::vector<std::uint32_t> index_;
};

struct ModelName {
  std::string bytes;  // escapes resolved
  friend bool operator==(const ModelName&, const ModelName&) = default;
};

struct ModelString {
  std::string bytes;  // escapes resolved
  ModelStringForm form = ModelStringForm::Literal;
  friend bool operator==(const ModelString&, const ModelString&) = default;
};

// A stream: its dictionary and its still-encoded content. `content_start`
// is set only for a stream whose length could not be settled when it was
// parsed: the content is then empty and the offset tells where it begins.
struct ModelStream {
  ModelDictionary dictionary;
  ModelBytes content;
  std::optional<std::uint64_t> content_start;
  friend bool operator==(const ModelStream&, const ModelStream&) = default;
};

namespace detail {
// A heap cell with value semantics, keeping the object variant small.
template <class T>
class Box {
 public:
  explicit Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : p_(std::make_unique<T>(*other.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) p_ = std::make_unique<T>(*other.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  friend bool operator==(const Box& a, const Box& b) { return *a.p_ == *b.p_; }

 private:
  std::unique_ptr<T> p_;
};
}  // namespace detail

class ModelObject {
 public:
  ModelObject() = default;
  ModelObject(const ModelObject&) = default;
  ModelObject& operator=(const ModelObject&) = default;
  // A moved-from object is Null.
  ModelObject(ModelObject&& other) noexcept : v_(std::move(other.v_)) { other.v_ = std::monostate{}; }
  ModelObject& operator=(ModelObject&& other) noexcept {
    if (this != &other) {
      v_ = std::move(other.v_);
      other.v_ = std::monostate{};
    }
    return *this;
  }

  static ModelObject null() { return {}; }
  static ModelObject boolean(bool v) { return ModelObject(std::in_place_index<1>, v); }
  static ModelObject integer(std::int64_t v) { return ModelObject(std::in_place_index<2>, v); }
  static ModelObject real(float v) { return ModelObject(std::in_place_index<3>, v); }
  static ModelObject name(std::string bytes) {
    return ModelObject(std::in_place_index<4>, ModelName{std::move(bytes)});
  }
  static ModelObject string(std::string bytes, ModelStringForm form = ModelStringForm::Literal) {
    return ModelObject(std::in_place_index<5>, ModelString{std::move(bytes), form});
  }
  static ModelObject array(ModelArray items) {
    return ModelObject(std::in_place_index<6>, std::move(items));
  }
  static ModelObject dictionary(ModelDictionary d) {
    return ModelObject(std::in_place_index<7>, detail::Box<ModelDictionary>(std::move(d)));
  }
  static ModelObject stream(ModelStream s) {
    return ModelObject(std::in_place_index<8>, detail::Box<ModelStream>(std::move(s)));
  }
  static ModelObject reference(ObjectId id) { return ModelObject(std::in_place_index<9>, id); }

  ModelObjectKind kind() const { return static_cast<ModelObjectKind>(v_.index()); }
  bool is(ModelObjectKind k) const { return kind() == k; }

  const bool* as_boolean() const { return std::get_if<1>(&v_); }
  const std::int64_t* as_integer() const { return std::get_if<2>(&v_); }
  const float* as_real() const { return std::get_if<3>(&v_); }
  const ModelName* as_name() const { return std::get_if<4>(&v_); }
  const ModelString* as_string() const { return std::get_if<5>(&v_); }
  const ModelArray* as_array() const { return std::get_if<6>(&v_); }
  const ModelDictionary* as_dictionary() const {
    const auto* b = std::get_if<7>(&v_);
    return b ? &**b : nullptr;
  }
  const ModelStream* as_stream() const {
    const auto* b = std::get_if<8>(&v_);
    return b ? &**b : nullptr;
  }
  const ObjectId* as_reference() const { return std::get_if<9>(&v_); }

  ModelString* as_string() { return std::get_if<5>(&v_); }
  ModelArray* as_array() { return std::get_if<6>(&v_); }
  ModelDictionary* as_dictionary() {
    auto* b = std::get_if<7>(&v_);
    return b ? &**b : nullptr;
  }
  ModelStream* as_stream() {
    auto* b = std::get_if<8>(&v_);
    return b ? &**b : nullptr;
  }

  friend bool operator==(const ModelObject&, const ModelObject&) = default;

 private:
  using Value = std::variant<std::monostate, bool, std::int64_t, float, ModelName, ModelString,
                             ModelArray, detail::Box<ModelDictionary>, detail::Box<ModelStream>,
                             ObjectId>;
  template <std::size_t I, class... Args>
  explicit ModelObject(std::in_place_index_t<I> kind, Args&&... args)
      : v_(kind, std::forward<Args>(args)...) {}

  Value v_;
};

// The loaded objects of one document, ordered by id.
using ModelObjectMap = std::map<ObjectId, ModelObject>;

// Kind names: "Null", "Boolean", "Integer", "Real", "Name", "String",
// "Array", "Dictionary", "Stream", "Reference".
std::string_view object_kind_name(ModelObjectKind kind);
std::string_view object_variant_name(const ModelObject& object);

// A deep copy (a String keeps its form, a Stream its content start).
inline ModelObject model_object_clone(const ModelObject& object) { return object; }

// WrongObjectKind with `expected` and the object's kind name.
ModelError model_wrong_kind(std::string_view expected, const ModelObject& found);

// An Integer as the nearest float, a Real as it is.
std::expected<float, ModelError> model_as_float(const ModelObject& object);
std::expected<std::int64_t, ModelError> model_as_integer(const ModelObject& object);
std::expected<std::string_view, ModelError> model_as_name(const ModelObject& object);
std::expected<const ModelDictionary*, ModelError> model_as_dictionary(const ModelObject& object);
std::expected<const ModelStream*, ModelError> model_as_stream(const ModelObject& object);

// Dictionaries.
std::optional<std::size_t> model_dict_find(const ModelDictionary& d, std::string_view key);
std::expected<const ModelObject*, ModelError> model_dict_get(const ModelDictionary& d,
                                                             std::string_view key);
void model_dict_set(ModelDictionary& d, std::string_view key, ModelObject value);
// /Type when it is a Name; else "Linearized" when the key is present; else
// the MissingKey error of /Linearized.
std::expected<std::string_view, ModelError> model_dict_type_name(const ModelDictionary& d);
bool model_dict_has_type(const ModelDictionary& d, std::string_view type);

// Reference following: at most 128 references resolve.
struct Dereferenced {
  std::optional<ObjectId> last_id;  // the last reference followed
  const ModelObject* object = nullptr;
};
inline constexpr std::uint32_t model_dereference_limit = 128;
std::expected<Dereferenced, ModelError> model_dereference(const ModelObjectMap& objects,
                                                          const ModelObject& object);
std::expected<const ModelObject*, ModelError> model_get_object(const ModelObjectMap& objects,
                                                               ObjectId id);
std::expected<const ModelDictionary*, ModelError> model_get_dictionary(
    const ModelObjectMap& objects, ObjectId id);

// Streams.
ModelStream model_stream_new(ModelDictionary dictionary, ModelBytes content);
// Replaces the content and sets /Length to its length.
void model_stream_set_content(ModelStream& stream, ModelBytes content);
std::expected<std::vector<std::string>, ModelError> model_stream_filters(const ModelStream& stream);
std::expected<ModelBytes, ModelError> model_stream_content(const ModelStream& stream);
std::expected<ModelBytes, ModelError> model_stream_content_limited(const ModelStream& stream,
                                                                   std::uint64_t limit);

// The page's own referenced /Resources and each ancestor's, nearest first.
// At most 100 ancestors are visited.
inline constexpr std::size_t model_page_tree_depth_limit = 100;
std::expected<void, ModelError> model_page_resources(const ModelDictionary& node,
                                                     std::vector<ObjectId>& out,
                                                     const ModelObjectMap& objects,
                                                     ObjectIdSet& visited);
// The font dictionaries of a resource dictionary by name; a name already in
// `out` keeps its first dictionary.
using ModelFontMap = std::map<std::string, const ModelDictionary*, std::less<>>;
void model_page_fonts(const ModelDictionary& resources, ModelFontMap& out,
                      const ModelObjectMap& objects);

}  // namespace brenvik
