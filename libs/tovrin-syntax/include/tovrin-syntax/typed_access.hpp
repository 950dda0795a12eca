#pragma once

#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/object_reader.hpp"
#include "tovrin-syntax/syntax_object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading dictionary entries and array elements as values of a target type:
// a reference is resolved through the document and the object found there
// is read as the same type; whatever does not fit is absent.
namespace tovrin::syntax {

using ByteTriple = std::array<std::uint8_t, 3>;

// Reads one value of a target type at a reader position; the reader that
// resolution uses for every type (see TypedTarget).
class TargetReader {
 public:
  virtual bool read(SyntaxReader& reader, const SyntaxContext& context) = 0;

 protected:
  ~TargetReader() = default;
};

// The readers of each target type: float, double, std::int32_t,
// std::uint32_t, std::uint64_t (a size: 0 to 2^63 - 1), std::uint8_t,
// std::uint16_t, std::int64_t, bool, SyntaxName, SyntaxString, SyntaxArray,
// SyntaxDict, SyntaxStream, SyntaxObject, SyntaxRect and ByteTriple.
template <typename T>
std::optional<T> syntax_read_target(SyntaxReader& reader, const SyntaxContext& context);

template <typename T>
class TypedTarget final : public TargetReader {
 public:
  bool read(SyntaxReader& reader, const SyntaxContext& context) override {
    value = syntax_read_target<T>(reader, context);
    return value.has_value();
  }
  std::optional<T> value;
};

// Resolves a reference found in `context` (the context of the dictionary or
// array that holds it) as the target; absent without a document.
bool syntax_resolve_in_context(const SyntaxContext& context, ObjectId id, TargetReader& target);

// Reads the target at a value position: the reference form first, resolved
// through the context's document, then the value as written.
bool syntax_read_value(SyntaxReader& reader, const SyntaxContext& context, TargetReader& target);

template <typename T>
std::optional<T> syntax_dict_get_typed(const SyntaxDict& dict, std::string_view key) {
  auto reader = syntax_dict_lookup(dict, key);
  if (!reader) return std::nullopt;
  TypedTarget<T> target;
  if (!syntax_read_value(*reader, dict.context(), target)) return std::nullopt;
  return std::move(target.value);
}

// The identifier when the entry is written as a reference; nothing resolved.
std::optional<ObjectId> syntax_dict_get_ref_entry(const SyntaxDict& dict, std::string_view key);

// An iteration over the elements of an array.
struct SyntaxArrayIter {
  SyntaxArray array;
  SyntaxReader reader;
  explicit SyntaxArrayIter(SyntaxArray a) : array(std::move(a)), reader(array.body) {}
  bool at_end() {
    syntax_skip_whitespace_and_comments(reader);
    return reader.position >= reader.data.size();
  }
};

// Steps past one element; false at the end.
bool syntax_array_next_into(SyntaxArrayIter& iter, TargetReader& target);

template <typename T>
std::optional<T> syntax_array_next_typed(SyntaxArrayIter& iter) {
  TypedTarget<T> target;
  if (!syntax_array_next_into(iter, target)) return std::nullopt;
  return std::move(target.value);
}

// The name as text when it is valid UTF-8, else "{non-ascii key}".
std::string syntax_name_as_str(const SyntaxName& name);

}  // namespace tovrin::syntax
