/*
 * Turns the bytes at a reader's position into typed C++ values through specializations of one
 * template, syntax_read_target. Number targets pass a range down and then narrow the result;
 * array, dictionary and stream targets peek at the opening bytes before they parse. The functions
 * after them handle values that may be written as indirect references: a reference is tried on a
 * copy of the reader, and if found it is resolved through the context's document into the same
 * TargetReader that would have read a direct value. Failure is an empty optional or false, so
 * results must be tested before use.
 */
#include "tovrin-syntax/typed_access.hpp"

#include "base/utf8.hpp"
#include "tovrin-syntax/xref.hpp"

#include <cmath>
#include <limits>

namespace tovrin::syntax {
namespace {

// The cast checks nothing, so lo and hi must lie within what T can hold, as they do in the calls
// below.
template <typename T>
std::optional<T> read_ranged(SyntaxReader& reader, std::int64_t lo, std::int64_t hi) {
  auto v = syntax_read_integer_in(reader, lo, hi);
  if (!v) return std::nullopt;
  return static_cast<T>(*v);
}

// Opposite corners may come in either order: [10 20 5 8] gives 5, 8, 10, 20. Fewer than four
// numbers give nothing, and elements past the fourth are not looked at.
std::optional<SyntaxRect> rect_from_array(const SyntaxArray& array) {
  SyntaxArrayIter iter(array);
  double v[4];
  for (double& x : v) {
    // Coordinates pass through float, so the doubles kept here carry single precision only.
    auto f = syntax_array_next_typed<float>(iter);
    if (!f) return std::nullopt;
    x = *f;
  }
  return SyntaxRect{syntax_min_ignoring_nan(v[0], v[2]), syntax_min_ignoring_nan(v[1], v[3]),
                    syntax_max_ignoring_nan(v[0], v[2]), syntax_max_ignoring_nan(v[1], v[3])};
}

}  // namespace

template <>
std::optional<float> syntax_read_target<float>(SyntaxReader& r, const SyntaxContext&) {
  auto n = syntax_parse_number(r);
  if (!n) return std::nullopt;
  return static_cast<float>(n->as_double());
}
template <>
std::optional<double> syntax_read_target<double>(SyntaxReader& r, const SyntaxContext&) {
  auto n = syntax_parse_number(r);
  if (!n) return std::nullopt;
  return n->as_double();
}
template <>
std::optional<std::int32_t> syntax_read_target<std::int32_t>(SyntaxReader& r, const SyntaxContext&) {
  return read_ranged<std::int32_t>(r, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max());
}
template <>
std::optional<std::uint32_t> syntax_read_target<std::uint32_t>(SyntaxReader& r, const SyntaxContext&) {
  return read_ranged<std::uint32_t>(r, 0, std::numeric_limits<std::uint32_t>::max());
}
template <>
std::optional<std::uint64_t> syntax_read_target<std::uint64_t>(SyntaxReader& r, const SyntaxContext&) {
  // Bounds travel as std::int64_t, which caps this target at 2^63 - 1 although the type could hold
  // more.
  return read_ranged<std::uint64_t>(r, 0, std::numeric_limits<std::int64_t>::max());
}
template <>
std::optional<std::uint8_t> syntax_read_target<std::uint8_t>(SyntaxReader& r, const SyntaxContext&) {
  return read_ranged<std::uint8_t>(r, 0, 255);
}
template <>
std::optional<std::uint16_t> syntax_read_target<std::uint16_t>(SyntaxReader& r, const SyntaxContext&) {
  return read_ranged<std::uint16_t>(r, 0, 65535);
}
template <>
std::optional<std::int64_t> syntax_read_target<std::int64_t>(SyntaxReader& r, const SyntaxContext&) {
  return read_ranged<std::int64_t>(r, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max());
}
template <>
std::optional<bool> syntax_read_target<bool>(SyntaxReader& r, const SyntaxContext&) {
  return syntax_read_bool(r);
}
template <>
std::optional<SyntaxName> syntax_read_target<SyntaxName>(SyntaxReader& r, const SyntaxContext&) {
  return syntax_read_name(r);
}
template <>
std::optional<SyntaxString> syntax_read_target<SyntaxString>(SyntaxReader& r, const SyntaxContext& c) {
  return syntax_read_string(r, c);
}
template <>
std::optional<SyntaxArray> syntax_read_target<SyntaxArray>(SyntaxReader& r, const SyntaxContext& c) {
  if (!r.peek_is('[')) return std::nullopt;
  return syntax_read_array(r, c);
}
template <>
std::optional<SyntaxDict> syntax_read_target<SyntaxDict>(SyntaxReader& r, const SyntaxContext& c) {
  // Both brackets are needed, since a single '<' opens a hexadecimal string.
  if (!r.peek_is('<') || !r.peek_is('<', 1)) return std::nullopt;
  return syntax_read_dict(r, c);
}
template <>
std::optional<SyntaxStream> syntax_read_target<SyntaxStream>(SyntaxReader& r, const SyntaxContext& c) {
  if (!r.peek_is('<') || !r.peek_is('<', 1)) return std::nullopt;
  return syntax_read_stream(r, c);
}
template <>
std::optional<SyntaxObject> syntax_read_target<SyntaxObject>(SyntaxReader& r, const SyntaxContext& c) {
  return syntax_read_object(r, c);
}
template <>
std::optional<SyntaxRect> syntax_read_target<SyntaxRect>(SyntaxReader& r, const SyntaxContext& c) {
  auto array = syntax_read_target<SyntaxArray>(r, c);
  if (!array) return std::nullopt;
  return rect_from_array(*array);
}
template <>
std::optional<ByteTriple> syntax_read_target<ByteTriple>(SyntaxReader& r, const SyntaxContext& c) {
  auto array = syntax_read_target<SyntaxArray>(r, c);
  if (!array) return std::nullopt;
  SyntaxArrayIter iter(*array);
  ByteTriple out{};
  for (auto& b : out) {
    auto v = syntax_array_next_typed<std::uint8_t>(iter);
    if (!v) return std::nullopt;
    b = *v;
  }
  // Three elements are wanted: a further one that reads as a byte, as in [1 2 1 0], refuses the
  // array.
  if (syntax_array_next_typed<std::uint8_t>(iter)) return std::nullopt;
  return out;
}

// The reader goes back to its start only when no array could be read. An array without four
// leading numbers also gives nothing, but the reader then stays where reading the array left it.
std::optional<SyntaxRect> syntax_read_rect(SyntaxReader& reader, const SyntaxContext& context) {
  const std::size_t start = reader.position;
  auto array = syntax_read_target<SyntaxArray>(reader, context);
  if (!array) {
    reader.position = start;
    return std::nullopt;
  }
  return rect_from_array(*array);
}

bool syntax_resolve_in_context(const SyntaxContext& context, ObjectId id, TargetReader& target) {
  SyntaxXRef* doc = context.document();
  // Without a document there is nothing to look the id up in, so a reference counts as unreadable.
  if (doc == nullptr) return false;
  return syntax_resolve_into(*doc, id, context, target);
}

bool syntax_read_value(SyntaxReader& reader, const SyntaxContext& context, TargetReader& target) {
  // `12 0 R` begins like the plain integer 12, so the longer form is tried first, on a copy. Once
  // a whole reference is found the reader stays past it, even if resolving it then fails.
  SyntaxReader probe = reader;
  if (auto ref = syntax_read_reference(probe)) {
    reader.position = probe.position;
    return syntax_resolve_in_context(context, *ref, target);
  }
  return target.read(reader, context);
}

std::optional<ObjectId> syntax_dict_get_ref_entry(const SyntaxDict& dict, std::string_view key) {
  auto reader = syntax_dict_lookup(dict, key);
  if (!reader) return std::nullopt;
  // Gives the id without following it; a value written directly under the key yields nothing.
  return syntax_read_reference(*reader);
}

// False has several meanings: the end of the array, a reference that gave no value, or an element
// of another type. In the last two cases the iterator has moved on, so a caller can tell the end
// only by the reader's position.
bool syntax_array_next_into(SyntaxArrayIter& iter, TargetReader& target) {
  SyntaxReader& reader = iter.reader;
  syntax_skip_whitespace_and_comments(reader);
  if (reader.position >= reader.data.size()) return false;
  const std::size_t start = reader.position;
  SyntaxReader probe = reader;
  if (auto ref = syntax_read_reference(probe)) {
    reader.position = probe.position;
    return syntax_resolve_in_context(iter.array.context, *ref, target);
  }
  if (target.read(reader, iter.array.context)) return true;
  // An element of another type is parsed as any object and passed.
  reader.position = start;
  // Bytes that are no object at all send the iterator to the end; otherwise a loop over the array
  // could meet them again forever.
  if (!syntax_read_object(reader, iter.array.context)) reader.position = reader.data.size();
  return false;
}

std::string syntax_name_as_str(const SyntaxName& name) {
  const std::string_view t = name.text();
  // Names that are not valid UTF-8 share one placeholder, so the result cannot tell two of them
  // apart. Valid names outside ASCII come back as they are.
  if (base::is_valid_utf8(t)) return std::string(t);
  return "{non-ascii key}";
}

}  // namespace tovrin::syntax
